// How the program ends: its exit statuses, and the one place where whatever escapes the work
// is caught, for the command line and the dialog alike.
#pragma once

#include <functional>
#include <string>

#include "run/run.hpp"

namespace zor::frontend {

inline constexpr int EXIT_RUN_FINISHED = 0;
inline constexpr int EXIT_OPEN_FAILED = 1;  // a file of the run could not be opened, read or written
inline constexpr int EXIT_USAGE = 2;        // also: no dialog can be made
inline constexpr int EXIT_STOPPED = 3;

// What the program says for itself on the console starts with its name.
inline constexpr const char* PROGRAM_PREFIX = "zor76: ";

// Runs the program's work (one deck from the command line, or the dialog until Exit) and
// returns its exit status: EXIT_STOPPED also when a stop ended a job or set and the work went
// on. A program stop that escapes the work, running out of memory, or a fault of the program
// itself ends the work at once with EXIT_STOPPED, a file that fails to be read or written
// with EXIT_OPEN_FAILED: what was written is kept, the message goes to the console and to
// `show` when given (the dialog's error box). The files are closed either way, which
// flushes them and ends the listing's last line.
int run_program(Run& run, const std::function<int()>& work,
                const std::function<void(const std::string&)>& show = nullptr);

// The main of zor76 and of the dialog program: the standard streams made valid and the
// outputs flushed on an interrupt before `body` runs; a file that fails or memory that runs
// out past it ends the program with its message and status.
int program_main(int argc, char** argv, int (*body)(int argc, char** argv));

}  // namespace zor::frontend
