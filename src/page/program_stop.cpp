// Writing a program stop's text and ending the computation with it.
#include "page/program_stop.hpp"

#include "page/pages.hpp"

namespace zor::page {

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

}  // namespace zor::page
