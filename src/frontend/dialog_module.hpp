// Loading the run dialog's window from its module, only when the dialog is opened.
#pragma once

#include <string>
#include <vector>

#include "frontend/run_dialog.hpp"
#include "run/run.hpp"

namespace zor::frontend {

// Where the module is looked for, in order: beside the program, then ../lib/zor76.
std::vector<std::string> dialog_module_candidates();

// zor76 without a deck: loads the first candidate that exists and runs the dialog through it.
// Returns the exit status of run_dialog, or EXIT_USAGE after a line on the console when no
// module is there or the one found cannot be loaded.
int open_run_dialog(int argc, char** argv, Run& run, RunActions actions,
                    const std::vector<std::string>& candidates = dialog_module_candidates());

}  // namespace zor::frontend
