// The run dialog: choosing a deck with Browse and running it with Go, over the dialog
// facility, so that any backend (the window, a test script) can drive it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/dialog.hpp"
#include "frontend/run_files.hpp"
#include "run/run.hpp"

namespace zor::frontend {

inline constexpr std::string_view STATUS_SELECT_FILE = "Select a File";
inline constexpr std::string_view STATUS_READY = "GO runs the calculation";
inline constexpr std::string_view STATUS_STARTED = "ZOR Started";
inline constexpr std::string_view STATUS_COMPLETE = "ZOR Run Complete";
inline constexpr std::string_view DIALOG_NOT_FOUND = "Error: dialog not found";

// What Go does with the chosen deck; main passes open_run_files and driver::job_driver.
struct RunActions {
    std::function<std::optional<OpenFailure>(Run&, const std::string& folder,
                                             std::string_view bare_name)>
        open_run_files;
    std::function<void(Run&)> job_driver;
};

// From program entry to Exit: makes the run dialog, runs it modally and releases it.
// Returns the exit status: EXIT_RUN_FINISHED after Exit, EXIT_USAGE when the dialog cannot be
// made, EXIT_STOPPED when the computation was stopped (its message has been shown in the
// error dialog and on the console, and the files flushed).
int run_dialog(Run& run, DialogFacility& facility, FileChooser& chooser, RunActions actions);

// The status line while a run goes on: the job, and the APID set, being refined.
std::string progress_status(const Progress& progress);

// The error dialog with the message up to its first run of five blanks.
void show_error_dialog(DialogFacility& facility, std::string_view message);

}  // namespace zor::frontend
