// The run dialog is a program of its own, zor76-dialog, which zor76 becomes (exec) when it
// opens the dialog: zor76 is linked statically and never loads the GUI libraries, which
// bring their own C library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zor::frontend {

// Its file, beside the program (or in ../lib/zor76 of an installed one).
inline constexpr const char* DIALOG_PROGRAM_FILE = "zor76-dialog";

// The dialog program carries an ELF note of this name and type whose descriptor is the
// version it was built as, so that zor76 starts no other program in its place.
inline constexpr char DIALOG_NOTE_NAME[] = "zor76";
inline constexpr std::uint32_t DIALOG_NOTE_TYPE = 1;

// Where the dialog program is looked for, in order: beside the program, then ../lib/zor76.
std::vector<std::string> dialog_program_candidates();

// Whether the file is an ELF program with the note of this version's dialog.
bool is_dialog_program(const std::string& path);

// zor76 without a deck: replaces the process with the first candidate that exists, with the
// same arguments. Returns only when it cannot: EXIT_USAGE, after a line on standard error
// saying that the dialog program is missing, is not one, or cannot be started.
int start_run_dialog(char** argv,
                     const std::vector<std::string>& candidates = dialog_program_candidates());

}  // namespace zor::frontend
