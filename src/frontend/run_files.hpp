// The four files of a run, named from the chosen deck, and the run banner.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "run/run.hpp"

namespace zor::frontend {

// Why the files of a run are not open: the first open that failed, with the file it named
// and the system's reason, or a refusal of the run as a whole (no file, its whole text).
struct OpenFailure {
    std::string file;
    std::string reason;

    // "***** ERROR OPENING FILE: " with the name in 60 columns, five blanks and the reason in
    // parentheses, as the error dialog takes it; a refusal as it is.
    std::string message() const;
    // The same on one line for the console: the name and the reason one blank apart.
    std::string console_line() const;
};

// Opens <name>.ZOR, <name>.OUT, <name>.NEW and <name>.CNT in `folder`, where <name> is the
// text of `bare_name` before its first ".", and writes the banner. Returns nothing on
// success, else why not; then nothing was replaced.
std::optional<OpenFailure> open_run_files(Run& run, const std::string& folder,
                                          std::string_view bare_name);

// The banner of the listing and the line naming the deck that runs.
void write_banner(Run& run, const std::string& deck_file);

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
