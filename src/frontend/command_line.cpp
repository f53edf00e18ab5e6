// Options of the command line and a run of one deck from it.
#include "frontend/command_line.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <filesystem>
#include <fstream>

#include "driver/job_driver.hpp"
#include "frontend/progress_line.hpp"
#include "exchange/cif_export.hpp"
#include "exchange/cif_import.hpp"
#include "frontend/run_files.hpp"
#include "geometry/generation.hpp"
#include "report/run_picture.hpp"
#include "report/run_record.hpp"
#include "io/files.hpp"

namespace zor::frontend {

const char* const USAGE =
    "usage: zor76 [options] [--] DECK...\n"
    "       zor76                (opens the run dialog)\n"
    "       zor76 import FILE.cif [--output DECK] [--block NAME] [--bond EL=LENGTH]\n"
    "\n"
    "Refines the jobs of the card deck DECK. The run reads <name>.ZOR and replaces\n"
    "<name>.OUT (listing), <name>.NEW (refined deck) and <name>.CNT (structure file)\n"
    "in the deck's folder, where <name> is the deck's file name up to its first \".\".\n"
    "Several decks run one after another, each with its own files.\n"
    "\n"
    "options:\n"
    "  --date TEXT            print TEXT (9 characters, e.g. \" 1-JAN-27\") as the date\n"
    "                         in every page header\n"
    "  --symmetry-file PATH   the space-group file (unit 10); default: fort.10 in the\n"
    "                         deck's folder if it exists, else the shipped file\n"
    "  --unit N=PATH          the file behind unit N (for FILES cards); default fort.N\n"
    "                         in the deck's folder\n"
    "  --summary              write a line of JSON for every job and APID set to\n"
    "                         standard output as it ends\n"
    "  --svg                  also write <name>.svg, a picture of every final model\n"
    "  --cif                  also write <name>.cif, a CIF data block for the final model\n"
    "                         of every job and APID set\n"
    "  --help                 show this text\n"
    "  --version              show the version\n"
    "  --                     ends the options (for a DECK whose name starts with \"-\")\n"
    "\n"
    "exit status: 0 run finished, 1 a file could not be opened, read or written,\n"
    "2 usage error, 3 the run was stopped; of several decks, the highest\n"
    "\n"
    "zor76 import writes a deck that refines the framework of a CIF data block: the\n"
    "block's cell, space group and sites, T-O bonds of the usual length for each T\n"
    "element (--bond EL=LENGTH sets one, in A), symmetry generated from the group number.\n"
    "The deck is DECK, by default <name>_refined.ZOR beside FILE.cif; exit status 1 when the\n"
    "structure cannot become a deck (nothing is written then).\n";

namespace {

// Why the picture cannot be written at `path`, or "". It must not be a file the run reads
// or writes otherwise (`kept`), under any name.
std::string picture_file_problem(const std::filesystem::path& path,
                                 const std::vector<std::string>& kept, bool& created)
{
    std::error_code error;
    io::FileIdentity picture, other;
    if (io::identity_of(path.string(), picture))
        for (const std::string& k : kept)
            if (io::identity_of(k, other) && other == picture)
                return "the picture " + path.string() + " would replace " + k;
    if (std::filesystem::is_directory(path, error))
        return "cannot open " + path.string() + ": it is a folder";
    created = !std::filesystem::exists(path, error);
    // Appending leaves an earlier picture as it is until the run has drawn its own.
    std::ofstream probe(path, std::ios::binary | std::ios::app);
    if (!probe)
        return "cannot open " + path.string();
    return "";
}

bool write_picture(const std::filesystem::path& path, const std::string& name,
                   const std::vector<report::FinalModel>& models)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << report::run_picture_svg(name, models);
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

// The folder and experiment name of a deck's files, as one text to compare; "" when the
// deck gives none (its run reports that).
std::string experiment_files(const std::filesystem::path& deck)
{
    const std::string name = experiment_name(deck.filename().string());
    if (name.empty())
        return "";
    std::error_code error;
    const std::filesystem::path folder = deck.has_parent_path() ? deck.parent_path() : ".";
    std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
    if (error)
        canonical = std::filesystem::absolute(folder, error);
    return (canonical / name).string();
}

// Units the run opens itself cannot be redirected.
bool is_run_unit(int n)
{
    return n == model::INPUT_FILE_UNIT || n == model::REFINED_DECK_UNIT ||
           n == model::LISTING_FILE_UNIT || n == model::STRUCTURE_FILE_UNIT;
}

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
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* option) -> const std::string* {
            if (i + 1 < args.size())
                return &args[++i];
            parsed.error = std::string(option) + " needs a value";
            return nullptr;
        };
        if (options_ended || a.empty() || a == "-" || a[0] != '-') {
            if (a.empty())
                parsed.error = "the deck name is empty";
            else
                o.decks.push_back(a);
        } else if (a == "--") {
            options_ended = true;
        } else if (a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--date") {
            if (const std::string* v = value("--date")) {
                o.date = *v;
                if (o.date.size() != 9)
                    parsed.error = "--date takes a text of 9 characters, e.g. \" 1-JAN-27\"";
            }
        } else if (a == "--summary") {
            o.summary = true;
        } else if (a == "--svg") {
            o.svg = true;
        } else if (a == "--cif") {
            o.cif = true;
        } else if (a == "--symmetry-file") {
            if (const std::string* v = value("--symmetry-file"))
                o.symmetry_file = *v;
        } else if (a == "--unit") {
            if (const std::string* v = value("--unit"))
                parsed.error = parse_unit(*v, o);
        } else {
            parsed.error = "unknown option " + a;
        }
        if (!parsed.error.empty())
            break;
    }
    if (!o.decks.empty())
        o.deck = o.decks.front();
    if (parsed.error.empty() && o.decks.empty() && !o.help && !o.version) {
        if (o.summary)
            parsed.error = "--summary needs a DECK";
        else if (o.svg)
            parsed.error = "--svg needs a DECK";
        else if (o.cif)
            parsed.error = "--cif needs a DECK";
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

int run_deck(Run& run, const Options& options, const std::string& progress_name)
{
    namespace fs = std::filesystem;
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
    // The picture is checked with the run's files, before any of them is replaced.
    const fs::path svg_path = fs::path(folder) / (name + ".svg");
    bool svg_created = false;
    if (options.svg) {
        std::vector<std::string> kept{options.deck, options.symmetry_file};
        for (const char* extension : {".ZOR", ".OUT", ".NEW", ".CNT", ".cif"})
            kept.push_back((fs::path(folder) / (name + extension)).string());
        for (const auto& unit : options.units)
            kept.push_back(unit.second);
        const std::string problem = picture_file_problem(svg_path, kept, svg_created);
        if (!problem.empty()) {
            run.console.line("zor76: " + problem);
            return EXIT_OPEN_FAILED;
        }
    }
    // A run refused after the check leaves no empty picture behind.
    auto refused = [&](int status) {
        std::error_code ignored;
        if (svg_created)
            fs::remove(svg_path, ignored);
        return status;
    };
    // --cif replaces only a CIF of an earlier run, never one the user brought (the
    // structure a deck was imported from, say).
    std::error_code error;
    const fs::path cif_path = fs::path(folder) / (name + ".cif");
    if (options.cif && fs::exists(cif_path, error) && fs::file_size(cif_path, error) > 0 &&
        !exchange::is_run_cif(cif_path.string())) {
        run.console.line("zor76: " + cif_path.string() +
                         " was not written by zor76 --cif and is not replaced");
        return refused(EXIT_OPEN_FAILED);
    }
    std::string message = open_run_files(run, folder, bare);
    if (!message.empty()) {
        message.erase(message.find_last_not_of(' ') + 1);
        // The reason of a failed open stands after a run of blanks.
        std::size_t gap = message.find("     ");
        if (gap != std::string::npos)
            message = message.substr(0, gap) + " " + message.substr(message.find_first_not_of(' ', gap));
        run.console.line("zor76: " + message);
        return refused(EXIT_OPEN_FAILED);
    }
    // The CIF of --cif is opened with the run's files and holds the models reached even
    // when the run is stopped.
    exchange::CifExport cif(name);
    std::ofstream cif_file;
    if (options.cif) {
        cif_file.open(cif_path, std::ios::binary | std::ios::trunc);
        if (!cif_file) {
            run.units.close_all();
            run.console.line("zor76: cannot open " + cif_path.string());
            return refused(EXIT_OPEN_FAILED);
        }
        run.final_model = [&cif](const Run& r) { cif.add_final_model(r); };
    }
    auto finish_cif = [&]() {
        run.final_model = nullptr;
        if (!options.cif)
            return true;
        cif_file << cif.text();
        cif_file.close();
        if (cif_file)
            return true;
        run.console.line("zor76: cannot write " + cif_path.string());
        return false;
    };
    io::FileIdentity named, runs;
    const std::string deck_run = folder + "/" + name + ".ZOR";
    if (!io::identity_of(options.deck, named) || !io::identity_of(deck_run, runs) ||
        !(named == runs))
        run.console.line("zor76: the deck that runs is " + deck_run);
    std::optional<report::RunRecorder> recorder;
    bool summary_failed = false;
    if (options.summary || options.svg) {
        report::RunRecorder::Wants wants;
        if (options.summary)
            wants.summary_line = [&run, &summary_failed](const std::string& text) {
                // On a terminal the progress line makes room for the summary.
                if (run.console.before_line)
                    run.console.before_line();
                summary_failed |= !write_summary_line(text);
            };
        wants.final_models = options.svg;
        recorder.emplace(run, options.deck, std::move(wants));
    }
    run.console.line("ZOR Started");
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
            [&recorder](const std::string& stop) {
                if (recorder)
                    recorder->stopped(stop);
            });
    }
    // Stopped or not, the models reached are written and drawn.
    if (!finish_cif())
        status = std::max(status, EXIT_OPEN_FAILED);
    if (options.svg && !write_picture(svg_path, name, recorder->final_models())) {
        run.console.line("zor76: cannot write " + svg_path.string());
        status = std::max(status, EXIT_OPEN_FAILED);
    }
    if (summary_failed) {
        run.console.line("zor76: the summaries could not be written to standard output");
        status = std::max(status, EXIT_OPEN_FAILED);
    }
    if (status == EXIT_RUN_FINISHED)
        run.console.line("ZOR Run Complete");
    return status;
}

int run_decks(const Options& options)
{
    namespace fs = std::filesystem;
    int worst = EXIT_RUN_FINISHED;
    // Two decks that name the same experiment in one folder would replace each other's files.
    std::vector<std::pair<std::string, std::string>> experiments;
    const bool several = options.decks.size() > 1;
    for (std::size_t i = 0; i < options.decks.size(); ++i) {
        Options one = options;
        one.deck = options.decks[i];
        // Every deck starts as if run alone; the model is large and lives on the heap.
        auto run = std::make_unique<Run>();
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

namespace {

struct ImportCommand {
    std::string cif;
    std::string output;
    exchange::ImportOptions options;
    std::string error;
};

ImportCommand parse_import(const std::vector<std::string>& args)
{
    ImportCommand c;
    for (std::size_t i = 0; i < args.size() && c.error.empty(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* option) -> const std::string* {
            if (i + 1 < args.size())
                return &args[++i];
            c.error = std::string(option) + " needs a value";
            return nullptr;
        };
        if (a == "--output") {
            if (const std::string* v = value("--output"))
                c.output = *v;
        } else if (a == "--block") {
            if (const std::string* v = value("--block"))
                c.options.block = *v;
        } else if (a == "--bond") {
            const std::string* v = value("--bond");
            if (v == nullptr)
                break;
            std::size_t eq = v->find('=');
            float length = 0;
            bool ok = eq != std::string::npos && eq > 0;
            if (ok) {
                const char* first = v->data() + eq + 1;
                const char* last = v->data() + v->size();
                auto [end, ec] = std::from_chars(first, last, length);
                ok = ec == std::errc() && end == last && length > 0 &&
                     length < geometry::GENER_BOND_RANGE;
            }
            if (!ok)
                c.error = "--bond takes EL=LENGTH, an element and a T-O length in A below 2.65";
            else
                c.options.bonds.emplace_back(v->substr(0, eq), length);
        } else if (a.size() > 1 && a[0] == '-') {
            c.error = "unknown option " + a + " of import";
        } else if (c.cif.empty()) {
            c.cif = a;
        } else {
            c.error = "import takes one CIF file";
        }
    }
    if (c.error.empty() && c.cif.empty())
        c.error = "import needs a CIF file";
    return c;
}

}  // namespace

int run_import(const std::vector<std::string>& args)
{
    namespace fs = std::filesystem;
    ImportCommand c = parse_import(args);
    if (!c.error.empty()) {
        std::fprintf(stderr, "zor76: %s\n%s", c.error.c_str(), USAGE);
        return EXIT_USAGE;
    }
    // The deck is checked by the program's reader with the space-group file a run finds.
    std::error_code missing;
    if (fs::is_regular_file(shipped_space_group_file(), missing))
        c.options.symmetry_file = shipped_space_group_file();
    exchange::ImportResult result = exchange::import_cif_file(c.cif, c.options);
    for (const std::string& w : result.warnings)
        std::fprintf(stderr, "zor76 import: warning: %s\n", w.c_str());
    if (!result.error.empty()) {
        std::fprintf(stderr, "zor76 import: %s\n", result.error.c_str());
        return EXIT_OPEN_FAILED;
    }
    // By default <name>_refined.ZOR: a run of <name>.ZOR with --cif would write <name>.cif,
    // the file imported.
    fs::path out = c.output;
    if (out.empty()) {
        const fs::path cif(c.cif);
        std::string name = experiment_name(cif.filename().string());
        if (name.empty())
            name = "IMPORT";
        out = cif.parent_path() / (name + "_refined.ZOR");
    }
    std::error_code same_error;
    if (fs::equivalent(out, c.cif, same_error)) {
        std::fprintf(stderr, "zor76 import: the deck would replace %s itself\n", c.cif.c_str());
        return EXIT_OPEN_FAILED;
    }
    std::string text;
    for (const std::string& card : result.cards)
        text += card + "\r\n";
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::error_code ignored;
        fs::remove(out, ignored);
        std::fprintf(stderr, "zor76 import: cannot write %s\n", out.string().c_str());
        return EXIT_OPEN_FAILED;
    }
    std::fprintf(stderr, "zor76 import: wrote %s\n", out.string().c_str());
    return EXIT_RUN_FINISHED;
}

}  // namespace zor::frontend
