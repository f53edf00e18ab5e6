// The outputs that options add beside a run's own files: the CIF of --cif, the picture of
// --svg and the summary lines of --summary, checked, attached to a run and finished as one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exchange/cif_export.hpp"
#include "io/replaced_file.hpp"
#include "report/run_record.hpp"
#include "run/run.hpp"

namespace zor::frontend {

class RunOutputs {
public:
    struct Wanted {
        bool cif = false;
        bool svg = false;
        bool summary = false;
    };
    // Files go to <name>.cif and <name>.svg in `folder`, summary lines to standard output;
    // in memory, all three are kept for the caller.
    enum class Destination { files, memory };

    RunOutputs(Wanted wanted, std::string folder, std::string name, std::string deck,
               Destination destination = Destination::files);
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    std::string cif_path() const;
    std::string svg_path() const;

    // Before the run's files are opened: why the outputs cannot be written ("" when they
    // can). The CIF and the picture, followed through their links, may not be the deck, the
    // space-group file, a connected unit, a file of the run or each other, nor a connected
    // unit a file of the run; their temporary files are made here.
    std::string check(const std::string& symmetry_file,
                      const std::vector<std::pair<int, std::string>>& units);
    // A run refused after check() leaves nothing that check() made.
    void refused();
    // Listens to the run for the final models and the end of every job or set, and holds an
    // interrupt back to the next point where the run can end with its outputs whole.
    void attach(Run& run);
    // The run was stopped: the job or set it was in ends with the stop's message.
    void stopped(const std::string& message);
    // Writes what the run left and lets go of it; returns the run's `status`, raised to
    // EXIT_OPEN_FAILED when an output could not be written (the message on the console).
    int finish(Run& run, int status);
    // After an interrupt: the CIF and the picture of the jobs and sets that ended are put in
    // place, or left as they were when none ended; the console says which files are from
    // this run.
    void interrupted(Run& run);

    // With Destination::memory, what finish() kept.
    const std::string& cif_text() const { return cif_text_; }
    const std::string& picture_text() const { return picture_text_; }
    const std::vector<std::string>& summary_lines() const { return summary_lines_; }

private:
    bool to_files() const { return destination_ == Destination::files; }
    void detach(Run& run);
    bool put_in_place(Run& run, std::unique_ptr<io::ReplacedFile>& file, const std::string& path);

    Wanted wanted_;
    std::string folder_;
    std::string name_;
    std::string deck_;
    Destination destination_;
    bool summary_failed_ = false;
    int units_ended_ = 0;
    exchange::CifExport cif_;
    std::unique_ptr<io::ReplacedFile> cif_file_;
    std::unique_ptr<io::ReplacedFile> svg_file_;
    std::optional<report::RunRecorder> recorder_;
    Run* attached_ = nullptr;
    std::function<void(const Progress&)> earlier_progress_;
    std::function<void(const Run&, const UnitEnd&)> earlier_unit_end_;
    std::string cif_text_;
    std::string picture_text_;
    std::vector<std::string> summary_lines_;
};

}  // namespace zor::frontend
