// The four files of a run, named from the chosen deck, and the run banner.
#pragma once

#include <string>
#include <string_view>

#include "run/run.hpp"

namespace zor::frontend {

// Opens <name>.ZOR, <name>.OUT, <name>.NEW and <name>.CNT in `folder`, where <name> is the
// text of `bare_name` before its first ".", and writes the banner. Returns "" on success,
// else the message "***** ERROR OPENING FILE: ..." of the first open that failed (its reason
// after a run of five blanks), or why the run was refused; then nothing was replaced.
std::string open_run_files(Run& run, const std::string& folder, std::string_view bare_name);

}  // namespace zor::frontend

namespace zor::frontend {

// The space-group file shipped with the program.
std::string shipped_space_group_file();

// Unit 10 is `given` when a path was given, else fort.10 of the run folder when it exists,
// else the shipped file.
void connect_symmetry_file(Run& run, const std::string& given);

// The experiment name: the text of the bare name before its first ".".
std::string experiment_name(std::string_view bare_name);

// Whether a run of the file reads that file: its name is <name>.ZOR in any case of ZOR.
bool runs_as_deck(const std::string& file_name);

// The deck of experiment `base` in `folder`, as `deck`: <base>.ZOR, or when that does not
// exist the file whose name differs from it only in the case of the extension (base.zor).
// Returns "", or the message naming the files when more than one does.
std::string find_deck(const std::string& folder, const std::string& base, std::string& deck);

}  // namespace zor::frontend
