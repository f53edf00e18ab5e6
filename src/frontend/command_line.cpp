// The options of the command line.
#include "frontend/command_line.hpp"

#include <charconv>

#include "frontend/run_files.hpp"

namespace zor::frontend {

// Turns the words of a command line into an Options value and, as a separate step, puts those
// options on a Run. The words are walked once from left to right, with an index that option_value
// also moves on when an option takes the next word as its value. The first error ends the walk and
// comes back beside whatever was gathered before it, so a caller has to look at the error before
// it uses the options.
const char* const USAGE =
    "usage: zor76 [options] [--] DECK...\n"
    "       zor76                (opens the run dialog)\n"
    "       zor76 import FILE.cif [--output DECK] [--block NAME] [--bond EL=LENGTH]\n"
    "                             [--keep-all]\n"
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
    "2 usage error, 3 a job or set was stopped; of several decks, the highest\n"
    "\n"
    "zor76 import writes a deck that refines the framework of a CIF data block: the\n"
    "block's cell, space group and sites, T-O bonds of the usual length for each T\n"
    "element (--bond EL=LENGTH sets one, in A), symmetry generated from the group number.\n"
    "The deck is DECK, by default <name>_refined.ZOR beside FILE.cif; exit status 1 when the\n"
    "structure cannot become a deck (nothing is written then).\n";

namespace {

// Units the run opens itself cannot be redirected.
bool is_run_unit(int n)
{
    return n == model::INPUT_FILE_UNIT || n == model::REFINED_DECK_UNIT ||
           n == model::LISTING_FILE_UNIT || n == model::STRUCTURE_FILE_UNIT;
}

// Returns the error text, or "" once the pair is in options.units; a refused text adds nothing.
// The split is at the first "=", so "12=a=b" gives unit 12 and the path "a=b".
std::string parse_unit(const std::string& text, Options& options)
{
    std::size_t eq = text.find('=');
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + (eq == std::string::npos ? 0 : eq), n);
    // The number must end exactly at the "=": "12x=p" is refused although 12 was read from it.
    // "=p" has no number, and "12=" has no path because eq + 1 is then the size of the text.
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

// The pointer is into `args` and lasts only as long as that vector is left alone. The next word is
// taken whatever it looks like: "--symmetry-file --cif" makes "--cif" the path.
const std::string* option_value(const std::vector<std::string>& args, std::size_t& i,
                                const char* option, std::string& error)
{
    if (i + 1 < args.size())
        return &args[++i];
    error = std::string(option) + " needs a value";
    return nullptr;
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& args)
{
    ParsedCommandLine parsed;
    Options& o = parsed.options;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* option) {
            return option_value(args, i, option, parsed.error);
        };
        // The test for an empty word comes before a[0] is read. A lone "-" counts as a deck, and
        // after "--" so does every word that is not empty, even "--help".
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
                // The size counts bytes, leading blank included: " 1-JAN-27" has 9.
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
            // This assignment cannot lose an earlier message, since the loop stops at the first
            // error.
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
    // No deck at all is accepted, even with --date or --unit, but an output option then has
    // nothing to write about. Only the first such option is named, and --help or --version lifts
    // the demand.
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

// run_deck calls this before it checks the outputs and opens the run's files, so both steps come
// after the units are connected.
void apply_options(Run& run, const Options& options)
{
    run.clock.fixed_text = options.date;
    connect_symmetry_file(run, options.symmetry_file);
    for (const auto& [n, path] : options.units)
        run.units.connect(n, path);
}

}  // namespace zor::frontend
