// A run of one deck from the command line, and of several one after another.
#include "frontend/deck_runs.hpp"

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

namespace zor::frontend {
namespace {

namespace fs = std::filesystem;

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
    RunOutputs outputs({options.cif, options.svg, options.summary}, folder, name, options.deck);
    // The outputs are checked with the run's files, before any of them is replaced.
    std::string problem = outputs.check(options.symmetry_file, options.units);
    if (!problem.empty()) {
        run.console.line("zor76: " + problem);
        return EXIT_OPEN_FAILED;
    }
    std::string message = open_run_files(run, folder, bare);
    if (!message.empty()) {
        message.erase(message.find_last_not_of(' ') + 1);
        // The reason of a failed open stands after a run of blanks.
        std::size_t gap = message.find("     ");
        if (gap != std::string::npos)
            message = message.substr(0, gap) + " " + message.substr(message.find_first_not_of(' ', gap));
        run.console.line("zor76: " + message);
        outputs.refused();
        return EXIT_OPEN_FAILED;
    }
    problem = outputs.open();
    if (!problem.empty()) {
        run.units.close_all();
        run.console.line("zor76: " + problem);
        return EXIT_OPEN_FAILED;
    }
    io::FileIdentity named, runs;
    std::string deck_file;
    find_deck(folder, name, deck_file);
    const std::string deck_run = folder + "/" + deck_file;
    if (!io::identity_of(options.deck, named) || !io::identity_of(deck_run, runs) ||
        !(named == runs))
        run.console.line("zor76: the deck that runs is " + deck_run);
    outputs.attach(run);
    // Among several decks the status texts say which one they belong to.
    const std::string which = options.decks.size() > 1 ? " (" + options.deck + ")" : "";
    run.console.line("ZOR Started" + which);
    int status = EXIT_RUN_FINISHED;
    {
        std::optional<ProgressLine> progress;
        if (!progress_name.empty() && stderr_is_terminal())
            progress.emplace(run, progress_name, stderr);
        status = run_program(
            run,
            [&run] {
                driver::job_driver(run);
                return EXIT_RUN_FINISHED;
            },
            [&outputs](const std::string& stop) { outputs.stopped(stop); });
    }
    // Stopped or not, the models reached are written and drawn.
    status = outputs.finish(run, status);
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
        const std::string files = experiment_files(deck);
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
