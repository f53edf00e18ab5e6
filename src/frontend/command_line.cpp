// Options of the command line and a run of one deck from it.
#include "frontend/command_line.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>

#include "driver/job_driver.hpp"
#include "frontend/run_files.hpp"

namespace zor::frontend {

const char* const USAGE =
    "usage: zor76 [options] DECK\n"
    "       zor76                (opens the run dialog)\n"
    "\n"
    "Refines the jobs of the card deck DECK. The run reads <name>.ZOR and replaces\n"
    "<name>.OUT (listing), <name>.NEW (refined deck) and <name>.CNT (structure file)\n"
    "in the deck's folder, where <name> is the deck's file name up to its first \".\".\n"
    "\n"
    "options:\n"
    "  --date TEXT            print TEXT (9 characters, e.g. \" 1-JAN-27\") as the date\n"
    "                         in every page header\n"
    "  --symmetry-file PATH   the space-group file (unit 10); default: fort.10 in the\n"
    "                         deck's folder if it exists, else the shipped file\n"
    "  --unit N=PATH          the file behind unit N (for FILES cards); default fort.N\n"
    "                         in the deck's folder\n"
    "  --help                 show this text\n"
    "  --version              show the version\n"
    "\n"
    "exit status: 0 run finished, 1 a file could not be opened, 2 usage error,\n"
    "3 the run was stopped\n";

namespace {

// Units the run opens itself cannot be redirected.
bool is_run_unit(int n) { return n == 7 || n == 8 || n == 12 || n == 50; }

std::string parse_unit(const std::string& text, Options& options)
{
    std::size_t eq = text.find('=');
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + (eq == std::string::npos ? 0 : eq), n);
    if (eq == std::string::npos || ec != std::errc() || end != text.data() + eq || n < 1 ||
        n > 999 || eq + 1 == text.size())
        return "--unit takes N=PATH with a unit number N from 1 to 999";
    if (is_run_unit(n))
        return "--unit " + std::to_string(n) + ": the run opens unit " + std::to_string(n) +
               " itself";
    options.units.emplace_back(n, text.substr(eq + 1));
    return "";
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& args)
{
    ParsedCommandLine parsed;
    Options& o = parsed.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* option) -> const std::string* {
            if (i + 1 < args.size())
                return &args[++i];
            parsed.error = std::string(option) + " needs a value";
            return nullptr;
        };
        if (a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--date") {
            if (const std::string* v = value("--date")) {
                o.date = *v;
                if (o.date.size() != 9)
                    parsed.error = "--date takes a text of 9 characters, e.g. \" 1-JAN-27\"";
            }
        } else if (a == "--symmetry-file") {
            if (const std::string* v = value("--symmetry-file"))
                o.symmetry_file = *v;
        } else if (a == "--unit") {
            if (const std::string* v = value("--unit"))
                parsed.error = parse_unit(*v, o);
        } else if (a.size() > 1 && a[0] == '-') {
            parsed.error = "unknown option " + a;
        } else if (o.deck.empty()) {
            o.deck = a;
        } else {
            parsed.error = "only one deck can be given";
        }
        if (!parsed.error.empty())
            break;
    }
    return parsed;
}

void apply_options(Run& run, const Options& options)
{
    run.clock.fixed_text = options.date;
    connect_symmetry_file(run, options.symmetry_file);
    for (const auto& [n, path] : options.units)
        run.units.connect(n, path);
}

int run_deck(Run& run, const Options& options)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path deck(options.deck);
    if (!fs::is_regular_file(deck, error) || !std::ifstream(deck)) {
        run.console.line("zor76: cannot read the deck " + options.deck);
        return EXIT_OPEN_FAILED;
    }
    const std::string bare = deck.filename().string();
    if (experiment_name(bare).empty()) {
        run.console.line("zor76: the deck name " + bare +
                         " gives no experiment name (nothing before its first \".\")");
        return EXIT_OPEN_FAILED;
    }
    apply_options(run, options);
    const std::string folder = deck.has_parent_path() ? deck.parent_path().string() : ".";
    std::string message = open_run_files(run, folder, bare);
    if (!message.empty()) {
        message.erase(message.find_last_not_of(' ') + 1);
        run.console.line("zor76: " + message);
        return EXIT_OPEN_FAILED;
    }
    run.console.line("ZOR Started");
    const int status = run_program(run, [&run] {
        driver::job_driver(run);
        return EXIT_RUN_FINISHED;
    });
    if (status == EXIT_RUN_FINISHED)
        run.console.line("ZOR Run Complete");
    return status;
}

}  // namespace zor::frontend
