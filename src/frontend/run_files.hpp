// The four files of a run, named from the chosen deck, and the run banner.
#pragma once

#include <string>
#include <string_view>

#include "model/run.hpp"

namespace zor::frontend {

// Opens <name>.ZOR, <name>.OUT, <name>.NEW and <name>.CNT in `folder`, where <name> is the
// text of `bare_name` before its first ".", and writes the banner. Returns "" on success,
// else the message "***** ERROR OPENING FILE: ..." of the first open that failed.
std::string open_run_files(Run& run, const std::string& folder, std::string_view bare_name);

}  // namespace zor::frontend
