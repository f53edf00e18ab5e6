// The end of the program, normal or stopped.
#include "frontend/program_end.hpp"

#include <cstdio>
#include <exception>
#include <new>

#include "io/files.hpp"
#include "page/program_stop.hpp"

namespace zor::frontend {

int run_program(Run& run, const std::function<int()>& work,
                const std::function<void(const std::string&)>& show)
{
    std::string message;
    int status = EXIT_STOPPED;
    try {
        status = work();
        // A stop ends its job or set only: the work goes on, and its status tells of it.
        if (run.stops > 0 && status < EXIT_STOPPED)
            status = EXIT_STOPPED;
        // A record lost at the close fails the run like one lost on the way.
        run.units.close_all();
        return status;
    } catch (const io::Interrupted&) {
        // The caller finishes what the run leaves beside these files.
        run.units.close_all_quietly();
        throw;
    } catch (const io::Error& failure) {
        message = PROGRAM_PREFIX + std::string(failure.what());
        status = EXIT_OPEN_FAILED;
    } catch (const page::ProgramStop& stop) {
        message = stop.message;
        status = EXIT_STOPPED;
    } catch (const std::bad_alloc&) {
        message = "zor76: stopped: out of memory";
        status = EXIT_STOPPED;
    } catch (const std::exception& fault) {
        message = std::string("zor76: stopped by an internal error: ") + fault.what();
        status = EXIT_STOPPED;
    }
    run.units.close_all_quietly();
    run.console.line(message);
    if (show)
        show(message);
    return status;
}

int program_main(int argc, char** argv, int (*body)(int argc, char** argv))
{
    // Before any file is opened, so that none takes the number of a closed standard stream.
    io::make_standard_streams_valid();
    io::flush_outputs_on_interrupt();
    try {
        return body(argc, argv);
    } catch (const io::Error& failure) {
        std::fprintf(stderr, "%s%s\n", PROGRAM_PREFIX, failure.what());
        return EXIT_OPEN_FAILED;
    } catch (const std::bad_alloc&) {
        std::fputs("zor76: stopped: out of memory\n", stderr);
        return EXIT_STOPPED;
    }
}

}  // namespace zor::frontend
