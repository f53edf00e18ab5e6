// The CIF, the picture and the summary lines of a run from the command line.
#include "frontend/run_outputs.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "frontend/program_end.hpp"
#include "io/files.hpp"
#include "report/run_picture.hpp"

namespace zor::frontend {
namespace {

namespace fs = std::filesystem;

// Why the picture cannot be written at `path`, or "". It must not be a file the run reads
// or writes otherwise (`kept`), under any name.
std::string picture_file_problem(const fs::path& path, const std::vector<std::string>& kept,
                                 bool& created)
{
    std::error_code error;
    io::FileIdentity picture, other;
    if (io::identity_of(path.string(), picture))
        for (const std::string& k : kept)
            if (io::identity_of(k, other) && other == picture)
                return "the picture " + path.string() + " would replace " + k;
    if (fs::is_directory(path, error))
        return "cannot open " + path.string() + ": it is a folder";
    created = !fs::exists(path, error);
    // Appending leaves an earlier picture as it is until the run has drawn its own.
    std::ofstream probe(path, std::ios::binary | std::ios::app);
    if (!probe)
        return "cannot open " + path.string();
    return "";
}

bool write_picture(const fs::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    return static_cast<bool>(file);
}

// Each line on its way as soon as its unit ends, so that a pipe sees it then, and in one
// write: runs that share standard output (xargs -P) never mix their lines.
bool write_summary_line(const std::string& text)
{
    const std::string line = text + "\n";
    if (std::fflush(stdout) != 0)
        return false;
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

RunOutputs::RunOutputs(Wanted wanted, std::string folder, std::string name, std::string deck,
                       Destination destination)
    : wanted_(wanted),
      folder_(std::move(folder)),
      name_(std::move(name)),
      deck_(std::move(deck)),
      destination_(destination),
      cif_(name_)
{
}

RunOutputs::~RunOutputs() = default;

std::string RunOutputs::cif_path() const { return (fs::path(folder_) / (name_ + ".cif")).string(); }

std::string RunOutputs::svg_path() const { return (fs::path(folder_) / (name_ + ".svg")).string(); }

std::string RunOutputs::check(const std::string& symmetry_file,
                              const std::vector<std::pair<int, std::string>>& units)
{
    if (destination_ == Destination::memory)
        return "";
    if (wanted_.svg) {
        std::vector<std::string> kept{deck_, symmetry_file};
        for (const char* extension : {".ZOR", ".OUT", ".NEW", ".CNT", ".cif"})
            kept.push_back((fs::path(folder_) / (name_ + extension)).string());
        for (const auto& unit : units)
            kept.push_back(unit.second);
        const std::string problem = picture_file_problem(svg_path(), kept, svg_created_);
        if (!problem.empty())
            return problem;
    }
    // --cif replaces only a CIF of an earlier run, never one the user brought (the
    // structure a deck was imported from, say).
    std::error_code error;
    if (wanted_.cif && fs::exists(cif_path(), error) && fs::file_size(cif_path(), error) > 0 &&
        !exchange::is_run_cif(cif_path())) {
        refused();
        return cif_path() + " was not written by zor76 --cif and is not replaced";
    }
    return "";
}

std::string RunOutputs::open()
{
    if (!wanted_.cif || destination_ == Destination::memory)
        return "";
    // Opened with the run's files, it holds the models reached even when the run is stopped.
    cif_file_ = std::make_unique<std::ofstream>(cif_path(), std::ios::binary | std::ios::trunc);
    if (*cif_file_)
        return "";
    cif_file_.reset();
    refused();
    return "cannot open " + cif_path();
}

void RunOutputs::refused()
{
    std::error_code ignored;
    if (svg_created_)
        fs::remove(svg_path(), ignored);
    svg_created_ = false;
}

void RunOutputs::attach(Run& run)
{
    // A listener the caller attached first keeps being called.
    if (wanted_.cif)
        run.final_model = [this, earlier = std::move(run.final_model)](const Run& r) {
            if (earlier)
                earlier(r);
            cif_.add_final_model(r);
        };
    if (!wanted_.summary && !wanted_.svg)
        return;
    report::RunRecorder::Wants wants;
    if (wanted_.summary)
        wants.summary_line = [this, &run](const std::string& text) {
            if (destination_ == Destination::memory) {
                summary_lines_.push_back(text);
                return;
            }
            // On a terminal the progress line makes room for the summary.
            if (run.console.before_line)
                run.console.before_line();
            summary_failed_ |= !write_summary_line(text);
        };
    wants.final_models = wanted_.svg;
    recorder_.emplace(run, deck_, std::move(wants));
}

void RunOutputs::stopped(const std::string& message)
{
    if (recorder_)
        recorder_->stopped(message);
}

int RunOutputs::finish(Run& run, int status)
{
    run.final_model = nullptr;
    const bool memory = destination_ == Destination::memory;
    if (wanted_.cif) {
        cif_text_ = cif_.text();
        if (!memory) {
            *cif_file_ << cif_text_;
            cif_file_->close();
            cif_text_.clear();
            if (!*cif_file_) {
                run.console.line("zor76: cannot write " + cif_path());
                status = std::max(status, EXIT_OPEN_FAILED);
            }
            cif_file_.reset();
        }
    }
    if (wanted_.svg) {
        picture_text_ = report::run_picture_svg(name_, recorder_->final_models());
        if (!memory) {
            if (!write_picture(svg_path(), picture_text_)) {
                run.console.line("zor76: cannot write " + svg_path());
                status = std::max(status, EXIT_OPEN_FAILED);
            }
            picture_text_.clear();
        }
    }
    recorder_.reset();
    if (summary_failed_) {
        run.console.line("zor76: the summaries could not be written to standard output");
        status = std::max(status, EXIT_OPEN_FAILED);
    }
    return status;
}

}  // namespace zor::frontend
