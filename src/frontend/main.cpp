// Entry point of zor76: a deck on the command line, or the run dialog.
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "driver/job_driver.hpp"
#include "frontend/command_line.hpp"
#include "frontend/deck_runs.hpp"
#include "frontend/import_command.hpp"
#include "frontend/program_end.hpp"
#include "frontend/dialog_module.hpp"
#include "frontend/run_files.hpp"
#include "io/files.hpp"

namespace {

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
    if (parsed.options.decks.empty()) {
        // The model is large and lives for the whole process.
        auto run = std::make_unique<zor::Run>();
        apply_options(*run, parsed.options);
        return open_run_dialog(argc, argv, *run, {open_run_files, [](zor::Run& r) { zor::driver::job_driver(r); }});
    }
    return run_decks(parsed.options);
}

}  // namespace

int main(int argc, char** argv)
{
    // Before any file is opened, so that none takes the number of a closed standard stream.
    zor::io::make_standard_streams_valid();
    zor::io::flush_outputs_on_interrupt();
    try {
        return run_main(argc, argv);
    } catch (const zor::io::Error& failure) {
        std::fprintf(stderr, "%s%s\n", zor::frontend::PROGRAM_PREFIX, failure.what());
        return zor::frontend::EXIT_OPEN_FAILED;
    } catch (const std::bad_alloc&) {
        std::fputs("zor76: stopped: out of memory\n", stderr);
        return zor::frontend::EXIT_STOPPED;
    }
}
