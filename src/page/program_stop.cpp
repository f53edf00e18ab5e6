// Writing a program stop's text and ending the computation with it.
#include "page/program_stop.hpp"

#include "page/pages.hpp"

namespace zor::page {
namespace {

const io::Layout JOB_STOPPED{"(/,/,' *** THIS JOB IS STOPPED. EXECUTION CONTINUES')"};
const io::Layout SET_STOPPED{"(/,/,' *** APID SET',I4,' IS STOPPED. EXECUTION CONTINUES')"};

}  // namespace

std::string stop_message(const std::vector<std::string>& records)
{
    std::string message;
    for (const std::string& r : records) {
        // A record of its carriage-control character alone is an empty line too.
        if (r.size() <= 1)
            continue;
        if (!message.empty())
            message += '\n';
        message += r;
    }
    return message;
}

void stop_program_with(Run& run, const std::vector<std::string>& records)
{
    write_records(run, records);
    throw ProgramStop{stop_message(records)};
}

UnitEnd end_stopped_unit(Run& run, const ProgramStop& stop, int set)
{
    if (set > 0)
        write_then_check(run, 2, SET_STOPPED, set);
    else
        write_then_check(run, 2, JOB_STOPPED);
    run.console.line(stop.message);
    ++run.stops;
    run.last_stop = stop.message;
    UnitEnd end;
    end.outcome = Outcome::stopped;
    end.message = stop.message;
    return end;
}

}  // namespace zor::page
