// The outputs that options add beside a run's own files: the CIF of --cif, the picture of
// --svg and the summary lines of --summary, checked, attached to a run and finished as one.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exchange/cif_export.hpp"
#include "run/run.hpp"
#include "report/run_record.hpp"

namespace zor::frontend {

class RunOutputs {
public:
    struct Wanted {
        bool cif = false;
        bool svg = false;
        bool summary = false;
    };
    // Files go to <name>.cif and <name>.svg in `folder`; summary lines to standard output.
    enum class Destination { files, memory };

    RunOutputs(Wanted wanted, std::string folder, std::string name, std::string deck,
               Destination destination = Destination::files);
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    bool any() const { return wanted_.cif || wanted_.svg || wanted_.summary; }
    std::string cif_path() const;
    std::string svg_path() const;

    // Before the run's files are opened: why an output cannot be written ("" when it can).
    // No output may replace the deck, the space-group file, a connected unit or another
    // file of the run.
    std::string check(const std::string& symmetry_file,
                      const std::vector<std::pair<int, std::string>>& units);
    // After the run's files are opened: opens the CIF; why it cannot be, or "".
    std::string open();
    // A run refused after check() leaves nothing that check() made.
    void refused();
    // Listens to the run for the final models and the end of every job or set.
    void attach(Run& run);
    // The run was stopped: the job or set it was in ends with the stop's message.
    void stopped(const std::string& message);
    // Writes what the run left and lets go of it; returns the run's `status`, raised to
    // EXIT_OPEN_FAILED when an output could not be written (the message on the console).
    int finish(Run& run, int status);

    // With Destination::memory, what finish() kept.
    const std::string& cif_text() const { return cif_text_; }
    const std::string& picture_text() const { return picture_text_; }
    const std::vector<std::string>& summary_lines() const { return summary_lines_; }

private:
    Wanted wanted_;
    std::string folder_;
    std::string name_;
    std::string deck_;
    Destination destination_;
    bool svg_created_ = false;
    bool summary_failed_ = false;
    exchange::CifExport cif_;
    std::unique_ptr<std::ofstream> cif_file_;
    std::optional<report::RunRecorder> recorder_;
    std::string cif_text_;
    std::string picture_text_;
    std::vector<std::string> summary_lines_;
};

}  // namespace zor::frontend
