// A run of one deck from the command line, and of several one after another.
#include "frontend/deck_runs.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "driver/job_driver.hpp"
#include "frontend/program_end.hpp"
#include "frontend/progress_line.hpp"
#include "frontend/run_files.hpp"
#include "frontend/run_outputs.hpp"
#include "io/files.hpp"
#include "io/layout.hpp"
#include "page/pages.hpp"

namespace zor::frontend {
namespace {

namespace fs = std::filesystem;

const io::Layout DECK_CHANGED{"(/,/,'*** ERROR: THE DECK ',A,' WAS CHANGED WHILE THE RUN READ IT')"};

// What tells a deck rewritten in place or replaced: its file, size and time of change.
struct DeckState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec changed{};
    bool operator==(const DeckState& o) const
    {
        return device == o.device && inode == o.inode && size == o.size &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

std::optional<DeckState> deck_state(const std::string& path)
{
    struct stat s;
    if (::stat(path.c_str(), &s) != 0)
        return std::nullopt;
    return DeckState{s.st_dev, s.st_ino, s.st_size, s.st_mtim};
}

// The folder and experiment name of a deck's files, as one text to compare; "" when the
// deck gives none (its run reports that).
std::string experiment_files(const fs::path& deck)
{
    const std::string name = experiment_name(deck.filename().string());
    if (name.empty())
        return "";
    std::error_code error;
    const fs::path folder = deck.has_parent_path() ? deck.parent_path() : ".";
    fs::path canonical = fs::weakly_canonical(folder, error);
    if (error)
        canonical = fs::absolute(folder, error);
    return (canonical / name).string();
}

}  // namespace

int run_deck(Run& run, const Options& options, const std::string& progress_name)
{
    const fs::path deck(options.deck);
    const std::string folder = deck.has_parent_path() ? deck.parent_path().string() : ".";
    RunOutputs outputs({options.cif, options.svg, options.summary}, folder,
                       experiment_name(deck.filename().string()), options.deck);
    return run_deck(run, options, outputs, progress_name);
}

int run_deck(Run& run, const Options& options, RunOutputs& outputs,
             const std::string& progress_name)
{
    const fs::path deck(options.deck);
    std::string why;
    if (!io::InputFile::open(options.deck, why)) {
        run.console.line("zor76: cannot read the deck " + options.deck + ": " + why);
        return EXIT_OPEN_FAILED;
    }
    const std::string bare = deck.filename().string();
    const std::string name = experiment_name(bare);
    if (name.empty()) {
        run.console.line("zor76: the deck name " + bare +
                         " gives no experiment name (nothing before its first \".\")");
        return EXIT_OPEN_FAILED;
    }
    apply_options(run, options);
    const std::string folder = deck.has_parent_path() ? deck.parent_path().string() : ".";
    // The outputs are checked with the run's files, before any of them is replaced.
    std::string problem = outputs.check(options.symmetry_file, options.units);
    if (!problem.empty()) {
        run.console.line("zor76: " + problem);
        return EXIT_OPEN_FAILED;
    }
    if (const std::optional<OpenFailure> failure = open_run_files(run, folder, bare)) {
        run.console.line("zor76: " + failure->console_line());
        outputs.refused();
        return EXIT_OPEN_FAILED;
    }
    io::FileIdentity named, runs;
    std::string deck_file;
    find_deck(folder, name, deck_file);
    const std::string deck_run = folder + "/" + deck_file;
    // The same name in the same folder is the same file.
    if (deck_file != bare && (!io::identity_of(options.deck, named) ||
                              !io::identity_of(deck_run, runs) || !(named == runs)))
        run.console.line("zor76: the deck that runs is " + deck_run);
    for (const char* extension : {".OUT", ".CNT"})
        run.units.protect(folder + "/" + name + extension);
    // Among several decks the status texts say which one they belong to.
    const std::string which = options.decks.size() > 1 ? " (" + options.deck + ")" : "";
    return run_with_outputs(run, outputs, progress_name, which, deck_run);
}

int run_with_outputs(Run& run, RunOutputs& outputs, const std::string& progress_name,
                     const std::string& which, const std::string& deck)
{
    const std::optional<DeckState> deck_at_start = deck_state(deck);
    outputs.attach(run);
    run.console.line("ZOR Started" + which);
    int status = EXIT_RUN_FINISHED;
    try {
        std::optional<ProgressLine> progress;
        if (!progress_name.empty() && stderr_is_terminal())
            progress.emplace(run, progress_name, stderr);
        status = run_program(
            run,
            [&] {
                driver::job_driver(run);
                // A deck cut or rewritten while it was read ends the run early, or with cards
                // that are no longer there: the listing is not the deck's.
                if (deck.empty() || deck_state(deck) == deck_at_start)
                    return EXIT_RUN_FINISHED;
                page::write(run, DECK_CHANGED, deck);
                run.console.line("zor76: the deck " + deck +
                                 " was changed while the run read it: the run is not the "
                                 "deck's as it now stands");
                return EXIT_OPEN_FAILED;
            },
            [&outputs](const std::string& stop) { outputs.stopped(stop); });
    } catch (const io::Interrupted& interrupt) {
        outputs.interrupted(run);
        io::end_by_signal(interrupt.signal);
    }
    // Stopped or not, the models reached are written and drawn.
    status = outputs.finish(run, status);
    if (const int signal = io::pending_interrupt(); signal != 0) {
        run.console.line("zor76: interrupted as the run ended: its files are complete");
        io::end_by_signal(signal);
    }
    if (status == EXIT_RUN_FINISHED)
        run.console.line("ZOR Run Complete" + which);
    return status;
}

int run_decks(const Options& options)
{
    int worst = EXIT_RUN_FINISHED;
    // Two decks that name the same experiment in one folder would replace each other's files.
    std::vector<std::pair<std::string, std::string>> experiments;
    const bool several = options.decks.size() > 1;
    for (std::size_t i = 0; i < options.decks.size(); ++i) {
        Options one = options;
        one.deck = options.decks[i];
        // Every deck starts as if run alone; the model is large and lives on the heap, made
        // as `new Run` so that it touches only what the deck's jobs use.
        std::unique_ptr<Run> run(new Run);
        const fs::path deck(one.deck);
        // Alone, a deck has no earlier one to meet.
        const std::string files = several ? experiment_files(deck) : "";
        auto earlier = std::find_if(experiments.begin(), experiments.end(),
                                    [&](const auto& e) { return e.first == files; });
        if (!files.empty() && earlier != experiments.end()) {
            run->console.line("zor76: " + one.deck + " has the files of " + earlier->second +
                              ", run before it; it is not run");
            worst = std::max(worst, EXIT_OPEN_FAILED);
            continue;
        }
        if (!files.empty())
            experiments.emplace_back(files, one.deck);
        std::string name = deck.filename().string();
        if (several)
            name += " (" + std::to_string(i + 1) + " of " + std::to_string(options.decks.size()) + ")";
        worst = std::max(worst, run_deck(*run, one, name));
    }
    return worst;
}

}  // namespace zor::frontend
