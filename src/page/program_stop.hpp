// The few stops of the computation (a vanishing pivot, the symmetry generation, the random
// generator): their text is written, then one exception type carries the message to where the
// job or APID set that met it ends; the run goes on with the next set or job.
#pragma once

#include <string>
#include <vector>

#include "io/layout.hpp"
#include "run/run.hpp"

namespace zor::page {

struct ProgramStop {
    std::string message;
};

// The records of a stop joined by line ends into its message, empty records left out.
std::string stop_message(const std::vector<std::string>& records);

// Writes the records to the listing, then throws their ProgramStop.
[[noreturn]] void stop_program_with(Run& run, const std::vector<std::string>& records);

// page::stop_program(run, ZERO_PIVOT, k): the stop's text in the listing, then the stop.
template <class... Args>
[[noreturn]] void stop_program(Run& run, const io::Layout& layout, const Args&... args)
{
    stop_program_with(run, io::format_records(layout, args...));
}

// A stop whose text belongs on the console only (the random generator's): nothing goes to
// the listing; the message goes to the console where the stop ends its job, as for every stop.
template <class... Args>
[[noreturn]] void stop_program_on_console(const io::Layout& layout, const Args&... args)
{
    throw ProgramStop{stop_message(io::format_records(layout, args...))};
}

// Ends the job (set 0) or APID set that `stop` ended: one listing line says which, the
// stop's message goes to the console, and the run counts the stop. The end to report.
UnitEnd end_stopped_unit(Run& run, const ProgramStop& stop, int set);

}  // namespace zor::page
