// The CIF, the picture and the summary lines of a run from the command line.
#include "frontend/run_outputs.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "frontend/program_end.hpp"
#include "io/files.hpp"
#include "report/run_picture.hpp"

namespace zor::frontend {
namespace {

namespace fs = std::filesystem;

// Whether a write to `resolved` (a resolved path) would reach the file at `path`.
bool reaches(const std::string& resolved, const std::string& path)
{
    // An unset path matches nothing, so an optional file left out cannot cause a refusal.
    if (path.empty())
        return false;
    // Comparing the resolved names also works for a file that does not exist yet, such as an
    // output of this run.
    if (resolved == io::resolved_path(path))
        return true;
    io::FileIdentity a, b;
    // Two different resolved names can still be one file, as hard links are. The identities are
    // compared only when both could be read.
    return io::identity_of(resolved, a) && io::identity_of(path, b) && a == b;
}

// Each line on its way as soon as its unit ends, so that a pipe sees it then, and in one
// write: runs that share standard output (xargs -P) never mix their lines.
bool write_summary_line(const std::string& text)
{
    const std::string line = text + "\n";
    // The write below goes past stdio's buffer, so text already waiting there goes out first;
    // otherwise it would appear after this line.
    if (std::fflush(stdout) != 0)
        return false;
    // A write may take just part of the line: `done` counts the bytes gone and the next pass sends
    // the rest. A signal that came before any byte was written means trying again, while a result
    // of 0 counts as failure, so the loop cannot spin.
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

// Joins names for a message: a, b, c gives "a, b and c", and a, b gives "a and b". A single name
// stands alone, because i == 0 is tested before the last position.
std::string listed(const std::vector<std::string>& names)
{
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return out;
}

}  // namespace

// `cif_` is built from the member `name_`, as the parameter has been moved from by then. This
// relies on `name_` being declared before `cif_` in the class.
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

// The listeners set by attach() hold `this`, so they must leave the run before the object goes,
// also when finish() was not reached.
RunOutputs::~RunOutputs()
{
    if (attached_ != nullptr)
        detach(*attached_);
    io::defer_interrupts(false);
}

std::string RunOutputs::cif_path() const { return (fs::path(folder_) / (name_ + ".cif")).string(); }

std::string RunOutputs::svg_path() const { return (fs::path(folder_) / (name_ + ".svg")).string(); }

std::string RunOutputs::check(const std::string& symmetry_file,
                              const std::vector<std::pair<int, std::string>>& units)
{
    if (!to_files() || !(wanted_.cif || wanted_.svg))
        return "";
    struct Kept {
        std::string name;
        std::string path;
    };
    // The first match gives the message its name, so the deck comes first. The list below still
    // has <name>.ZOR, since the deck's own path may be spelt differently, as <name>.zor.
    std::vector<Kept> kept{{deck_, deck_}};
    if (!symmetry_file.empty())
        kept.push_back({symmetry_file + " (unit 10)", symmetry_file});
    for (const char* extension : {".ZOR", ".OUT", ".NEW", ".CNT"}) {
        const std::string path = (fs::path(folder_) / (name_ + extension)).string();
        kept.push_back({path, path});
    }
    for (const auto& [n, path] : units)
        kept.push_back({path + " (unit " + std::to_string(n) + ")", path});
    // `file` refers to the member pointer itself, so the opening loop at the end fills `cif_file_`
    // and `svg_file_` through it.
    struct Output {
        bool wanted;
        const char* what;
        std::string path;
        std::unique_ptr<io::ReplacedFile>& file;
    };
    const Output outputs[] = {{wanted_.cif, "the CIF", cif_path(), cif_file_},
                              {wanted_.svg, "the picture", svg_path(), svg_file_}};
    for (const Output& o : outputs) {
        if (!o.wanted)
            continue;
        const std::string target = io::resolved_path(o.path);
        if (target.empty())
            return "cannot write " + o.path + ": its links go round in a circle";
        for (const Kept& k : kept)
            if (reaches(target, k.path))
                return std::string(o.what) + " " + o.path + " would replace " + k.name +
                       ": nothing was replaced";
        // Added only after its own test, or the output would clash with itself. The picture is
        // then compared with the CIF too: <name>.svg may be a link to <name>.cif.
        kept.push_back({o.path, o.path});
    }
    // --cif replaces only a CIF of an earlier run, never one the user brought (the
    // structure a deck was imported from, say).
    std::error_code error;
    const std::string cif_target = io::resolved_path(cif_path());
    // A missing or empty target passes. When the size cannot be read, file_size() returns the
    // largest value, so the file still has to pass is_run_cif().
    if (wanted_.cif && fs::is_regular_file(cif_target, error) &&
        fs::file_size(cif_target, error) > 0 && !exchange::is_run_cif(cif_target))
        return cif_path() + " was not written by zor76 --cif and is not replaced";
    // Temporary files are made only after all the refusals above, so those have nothing to clear
    // away.
    for (const Output& o : outputs) {
        if (!o.wanted)
            continue;
        std::string why;
        o.file = io::ReplacedFile::open(o.path, why);
        if (!o.file) {
            // The CIF's temporary file may already be open when the picture's fails.
            refused();
            return "cannot write " + o.path + ": " + why + ": nothing was replaced";
        }
    }
    return "";
}

// Does nothing for an output that has no file, so it may be called at any stage and more than
// once.
void RunOutputs::refused()
{
    if (cif_file_)
        cif_file_->discard();
    if (svg_file_)
        svg_file_->discard();
    cif_file_.reset();
    svg_file_.reset();
}

void RunOutputs::attach(Run& run)
{
    attached_ = &run;
    if (wanted_.cif) {
        if (to_files()) {
            // Needs a check() that returned "", which is what opened `cif_file_`.
            cif_file_->write(exchange::CifExport::first_line());
            run.units.protect(cif_file_->target());
        } else {
            cif_text_ = exchange::CifExport::first_line();
        }
        // Block by block as the models come: the CIF never waits in memory. A listener the
        // caller attached first keeps being called.
        run.final_model = [this, earlier = std::move(run.final_model)](const Run& r) {
            if (earlier)
                earlier(r);
            cif_.add_final_model(r);
            const std::string blocks = cif_.take_blocks();
            if (!to_files()) {
                cif_text_ += blocks;
                return;
            }
            cif_file_->write(blocks);
            // Marked after the model's blocks are written in full, not between them.
            cif_file_->mark_whole();
        };
    }
    if (svg_file_)
        run.units.protect(svg_file_->target());
    if (wanted_.summary || wanted_.svg) {
        // finish() takes the picture's models from this recorder, so it must exist whenever the
        // picture is wanted, even without summaries.
        report::RunRecorder::Wants wants;
        if (wanted_.summary)
            wants.summary_line = [this, &run](const std::string& text) {
                if (!to_files()) {
                    summary_lines_.push_back(text);
                    return;
                }
                // On a terminal the progress line makes room for the summary.
                if (run.console.before_line)
                    run.console.before_line();
                // One failure is remembered to the end, yet later lines are still tried, as |=
                // evaluates its right side each time. finish() reports it once.
                summary_failed_ |= !write_summary_line(text);
            };
        wants.final_models = wanted_.svg;
        wants.most_final_models = report::MAX_PANELS;
        recorder_.emplace(run, deck_, std::move(wants));
    }
    // An interrupt ends the run where a job starts, a cycle is evaluated or a unit has ended,
    // so that the CIF and the picture can be finished for the units that ended.
    earlier_progress_ = std::exchange(run.progress.listener, [this](const Progress& p) {
        io::interrupt_point();
        if (earlier_progress_)
            earlier_progress_(p);
    });
    earlier_unit_end_ = std::exchange(run.unit_end, [this](const Run& r, const UnitEnd& end) {
        if (earlier_unit_end_)
            earlier_unit_end_(r, end);
        // Counted before the interrupt point: an interrupt taken there must find this unit among
        // those ended, or interrupted() would discard the outputs.
        ++units_ended_;
        io::interrupt_point();
    });
    // Summary lines and outputs in memory have no file to put in place, so interrupts are not held
    // back for them.
    if (to_files() && (wanted_.cif || wanted_.svg))
        io::defer_interrupts(true);
}

void RunOutputs::detach(Run& run)
{
    // A second call must do nothing: the earlier listeners have been moved out, and restoring them
    // again would leave the run with empty ones.
    if (attached_ == nullptr)
        return;
    run.final_model = nullptr;
    run.progress.listener = std::move(earlier_progress_);
    run.unit_end = std::move(earlier_unit_end_);
    attached_ = nullptr;
}

void RunOutputs::stopped(const std::string& message)
{
    if (recorder_)
        recorder_->stopped(message);
}

bool RunOutputs::put_in_place(Run& run, std::unique_ptr<io::ReplacedFile>& file,
                              const std::string& path)
{
    std::string why;
    const bool done = file->commit(why);
    // The file is let go whether or not the commit succeeded; a failure becomes a console line and
    // a false result, which finish() turns into the status.
    file.reset();
    if (!done)
        run.console.line("zor76: cannot write " + path + ": " + why);
    return done;
}

int RunOutputs::finish(Run& run, int status)
{
    detach(run);
    // A CIF that fails does not stop the picture from being tried. The status is raised with max,
    // so a higher one from the run stays.
    if (wanted_.cif && to_files() && !put_in_place(run, cif_file_, cif_path()))
        status = std::max(status, EXIT_OPEN_FAILED);
    if (wanted_.svg) {
        std::string picture = report::run_picture_svg(name_, recorder_->final_models(),
                                                      recorder_->final_models_left_out(),
                                                      recorder_->first_final_models());
        if (!to_files()) {
            picture_text_ = std::move(picture);
        } else {
            bool done = false;
            // A failed write throws; caught here, it costs just the picture, and the steps below
            // still run.
            try {
                svg_file_->write(picture);
                done = put_in_place(run, svg_file_, svg_path());
            } catch (const io::Error& e) {
                run.console.line(PROGRAM_PREFIX + std::string(e.what()));
            }
            if (!done)
                status = std::max(status, EXIT_OPEN_FAILED);
        }
    }
    // Released only now, because the picture above is drawn from its models.
    recorder_.reset();
    if (summary_failed_) {
        run.console.line("zor76: the summaries could not be written to standard output");
        status = std::max(status, EXIT_OPEN_FAILED);
    }
    // Until here an interrupt waits: the caller ends the program after it if one came.
    io::defer_interrupts(false);
    return status;
}

void RunOutputs::interrupted(Run& run)
{
    std::vector<std::string> mine;
    for (const char* extension : {".OUT", ".NEW", ".CNT"})
        mine.push_back((fs::path(folder_) / (name_ + extension)).string());
    std::vector<std::string> extra;
    if (wanted_.cif)
        extra.push_back(cif_path());
    if (wanted_.svg)
        extra.push_back(svg_path());
    // With no unit ended there is nothing whole to show, so the temporary files are discarded and
    // an earlier CIF or picture stays.
    if (units_ended_ == 0) {
        detach(run);
        refused();
        recorder_.reset();
        io::defer_interrupts(false);
        run.console.line("zor76: interrupted before a job or set ended: " + listed(mine) +
                         " are from this run, up to the interrupt; " + listed(extra) +
                         (extra.size() == 1 ? " is left as it was" : " are left as they were"));
        return;
    }
    finish(run, EXIT_RUN_FINISHED);
    // Comes after finish(), so any message about an output that failed stands before it. One unit
    // reads "the job or set that ended", three read "the 3 jobs and sets that ended".
    run.console.line("zor76: interrupted: " + listed(mine) +
                     " are from this run, up to the interrupt; " + listed(extra) + " hold " +
                     (units_ended_ == 1 ? std::string("the job or set that ended")
                                        : "the " + std::to_string(units_ended_) +
                                              " jobs and sets that ended"));
}

}  // namespace zor::frontend
