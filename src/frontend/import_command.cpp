// The import command: its options, the importer, and the deck written beside the CIF.
#include "frontend/import_command.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "exchange/cif_import.hpp"
#include "frontend/command_line.hpp"
#include "frontend/program_end.hpp"
#include "frontend/run_files.hpp"
#include "geometry/generation.hpp"
#include "io/files.hpp"
#include "io/replaced_file.hpp"

namespace zor::frontend {
namespace {

// Turns a CIF into a deck file in one pass: parse_import reads the arguments into an
// ImportCommand, and run_import settles the output name, has the importer make the cards and
// writes them. The output is compared with the CIF before it is opened, and opened before the
// import, so that a place that cannot be written is reported before the work is done. Only the
// commit at the end puts the deck under its name, so each failure before it simply returns.
const char* const IMPORT_USAGE =
    "usage: zor76 import FILE.cif [--output DECK] [--block NAME] [--bond EL=LENGTH]\n"
    "                    [--keep-all]\n"
    "\n"
    "Writes a deck that refines the framework of a CIF data block: its cell, space group\n"
    "and sites, T-O bonds of the usual length for each T element, symmetry generated\n"
    "from the group number.\n"
    "\n"
    "options:\n"
    "  --output DECK    the deck to write; default <name>_refined.ZOR beside FILE.cif\n"
    "  --block NAME     the data block to read when the file has several (any case)\n"
    "  --bond EL=LENGTH the T-O length in A for the element EL\n"
    "  --keep-all       refuse the file rather than leave out sites that are not part of\n"
    "                   the framework\n"
    "  --help           show this text\n"
    "\n"
    "exit status: 0 deck written, 1 the structure cannot become a deck (nothing is\n"
    "written then), 2 usage error\n";

// What the arguments ask for. The other fields count only while error is empty; an empty output
// means the default name.
struct ImportCommand {
    std::string cif;
    std::string output;
    exchange::ImportOptions options;
    std::string error;
    bool help = false;
};

// Stops at the first error, so that is the one reported. --help returns at once, before the check
// for a missing CIF, and so needs no file.
ImportCommand parse_import(const std::vector<std::string>& args)
{
    ImportCommand c;
    for (std::size_t i = 0; i < args.size() && c.error.empty(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* option) { return option_value(args, i, option, c.error); };
        if (a == "--help") {
            c.help = true;
            return c;
        }
        if (a == "--keep-all") {
            c.options.keep_all = true;
        } else if (a == "--output") {
            if (const std::string* v = value("--output"))
                c.output = *v;
        } else if (a == "--block") {
            if (const std::string* v = value("--block"))
                c.options.block = *v;
        } else if (a == "--bond") {
            const std::string* v = value("--bond");
            // Without a value the loop ends here, before v is used.
            if (v == nullptr)
                break;
            // Splits at the first "=": "Al=1.74" gives the element "Al" and the length 1.74. An
            // empty element, as in "=1.74", is refused.
            std::size_t eq = v->find('=');
            float length = 0;
            bool ok = eq != std::string::npos && eq > 0;
            if (ok) {
                const char* first = v->data() + eq + 1;
                const char* last = v->data() + v->size();
                // from_chars ignores the locale and stops at the first character that does not
                // fit, so end must reach last: "1.74A" is refused. An empty length gives an error
                // code, and a NaN fails the comparison with 0.
                auto [end, ec] = std::from_chars(first, last, length);
                ok = ec == std::errc() && end == last && length > 0 &&
                     length < geometry::GENER_BOND_RANGE;
            }
            if (!ok)
                c.error = "--bond takes EL=LENGTH, an element and a T-O length in A below 2.65";
            else
                c.options.bonds.emplace_back(v->substr(0, eq), length);
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" does not come here: it is taken as a file name.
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
    if (c.help) {
        std::fputs(IMPORT_USAGE, stdout);
        return EXIT_RUN_FINISHED;
    }
    if (!c.error.empty()) {
        std::fprintf(stderr, "zor76: %s\n%s", c.error.c_str(), USAGE);
        return EXIT_USAGE;
    }
    // By default <name>_refined.ZOR: a run of <name>.ZOR with --cif would write <name>.cif,
    // the file imported.
    fs::path out = c.output;
    // FAU.cif becomes FAU_refined.ZOR in the same directory. When experiment_name leaves nothing,
    // the deck is called IMPORT_refined.ZOR.
    if (out.empty()) {
        const fs::path cif(c.cif);
        std::string name = experiment_name(cif.filename().string());
        if (name.empty())
            name = "IMPORT";
        out = cif.parent_path() / (name + "_refined.ZOR");
    }
    io::FileIdentity read, written;
    const std::string target = io::resolved_path(out.string());
    // Two tests, because different paths can lead to one file, as hard links do: equal resolved
    // paths are enough, and otherwise the identities are compared, provided both could be had.
    if (target == io::resolved_path(c.cif) ||
        (io::identity_of(c.cif, read) && io::identity_of(target, written) && read == written)) {
        std::fprintf(stderr, "zor76 import: the deck would replace %s itself\n", c.cif.c_str());
        return EXIT_OPEN_FAILED;
    }
    // The deck is written beside its name and put in place only when whole: whatever stops
    // the import leaves the file that was there.
    std::string why;
    std::unique_ptr<io::ReplacedFile> file = io::ReplacedFile::open(out.string(), why);
    if (!file) {
        std::fprintf(stderr, "zor76 import: cannot write %s: %s\n", out.string().c_str(),
                     why.c_str());
        return EXIT_OPEN_FAILED;
    }
    // The deck is checked by the program's reader with the space-group file a run finds.
    std::error_code missing;
    // The error code keeps a failed lookup from throwing; without a regular file there,
    // symmetry_file keeps its default.
    if (fs::is_regular_file(shipped_space_group_file(), missing))
        c.options.symmetry_file = shipped_space_group_file();
    exchange::ImportResult result = exchange::import_cif_file(c.cif, c.options);
    // Printed before the error is looked at, so that a refused import still shows its warnings.
    for (const std::string& w : result.warnings)
        std::fprintf(stderr, "zor76 import: warning: %s\n", w.c_str());
    if (!result.error.empty()) {
        std::fprintf(stderr, "zor76 import: %s\n", result.error.c_str());
        return EXIT_OPEN_FAILED;
    }
    // A run of a deck reads <name>.ZOR, <name> being its file name up to the first ".".
    if (!runs_as_deck(out.filename().string()))
        std::fprintf(stderr, "zor76 import: warning: a run of %s reads %s.ZOR, not this file\n",
                     out.string().c_str(),
                     (out.parent_path() / experiment_name(out.filename().string())).c_str());
    try {
        // Each card becomes a line ending in CR LF. A failed write throws io::Error, and the
        // return then skips the commit.
        for (const std::string& card : result.cards)
            file->write(card + "\r\n");
    } catch (const io::Error& e) {
        std::fprintf(stderr, "%s%s\n", PROGRAM_PREFIX, e.what());
        return EXIT_OPEN_FAILED;
    }
    // The commit can still fail after every write went well, so success is reported only after it.
    if (!file->commit(why)) {
        std::fprintf(stderr, "zor76 import: cannot write %s: %s\n", out.string().c_str(),
                     why.c_str());
        return EXIT_OPEN_FAILED;
    }
    std::fprintf(stderr, "zor76 import: wrote %s\n", out.string().c_str());
    return EXIT_RUN_FINISHED;
}

}  // namespace zor::frontend
