// Ending the program from the symmetry generation: the message goes to the listing, and the
// front end shows it on the console when it catches the stop.
#pragma once

#include <string>
#include <vector>

#include "io/layout.hpp"
#include "listing/pages.hpp"
#include "model/run.hpp"

namespace zor::geometry {

template <class... Args>
[[noreturn]] void stop_program(Run& run, const io::Layout& layout, const Args&... args)
{
    const std::vector<std::string> records = io::format_records(layout, args...);
    listing::write_records(run, records);
    std::string message;
    for (const std::string& r : records) {
        if (r.empty())
            continue;
        if (!message.empty())
            message += '\n';
        message += r;
    }
    throw ProgramStop{message};
}

}  // namespace zor::geometry
