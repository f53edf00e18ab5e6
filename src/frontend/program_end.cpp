// The end of the program, normal or stopped.
#include "frontend/program_end.hpp"

#include <exception>

#include "listing/program_stop.hpp"

namespace zor::frontend {

int run_program(Run& run, const std::function<int()>& work,
                const std::function<void(const std::string&)>& show)
{
    std::string message;
    try {
        const int status = work();
        run.units.close_all();
        return status;
    } catch (const listing::ProgramStop& stop) {
        message = stop.message;
    } catch (const std::exception& fault) {
        message = std::string("zor76: stopped by an internal error: ") + fault.what();
    }
    run.units.close_all();
    run.console.line(message);
    if (show)
        show(message);
    return EXIT_STOPPED;
}

}  // namespace zor::frontend
