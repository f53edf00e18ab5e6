// Entry point of zor76: a deck on the command line, or the run dialog.
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/command_line.hpp"
#include "frontend/deck_runs.hpp"
#include "frontend/dialog_program.hpp"
#include "frontend/import_command.hpp"
#include "frontend/program_end.hpp"

namespace {

// Decides what the command line asks for and passes its exit status on. "import" counts only as
// the first word and takes the rest unparsed; otherwise an error comes before help, help before
// version, and no deck means the dialog.
int run_main(int argc, char** argv)
{
    using namespace zor::frontend;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "import")
        return run_import({args.begin() + 1, args.end()});
    ParsedCommandLine parsed = parse_command_line(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "zor76: %s\n%s", parsed.error.c_str(), USAGE);
        return EXIT_USAGE;
    }
    if (parsed.options.help) {
        std::fputs(USAGE, stdout);
        return EXIT_RUN_FINISHED;
    }
    if (parsed.options.version) {
        std::printf("zor76 %s\n", ZOR_VERSION);
        return EXIT_RUN_FINISHED;
    }
    // The original argv goes along, not args: exec needs the null-terminated array.
    if (parsed.options.decks.empty())
        return start_run_dialog(argv);
    return run_decks(parsed.options);
}

}  // namespace

// program_main prepares the standard streams first and turns escaping I/O and memory errors into
// exit statuses.
int main(int argc, char** argv) { return zor::frontend::program_main(argc, argv, run_main); }
