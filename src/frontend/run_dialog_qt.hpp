// The run dialog as a window: the dialog facility and the open-file chooser over Qt Widgets.
#pragma once

#include <optional>
#include <string>

#include "frontend/dialog.hpp"

namespace zor::frontend {

// Both need a QApplication.
class QtDialogFacility : public DialogFacility {
public:
    std::unique_ptr<Dialog> create(int resource_id) override;
};

class QtFileChooser : public FileChooser {
public:
    std::optional<std::string> choose(const OpenFileRequest& request) override;
};

// The module's entry: opens the display and runs the host's dialog over the window until
// Exit. Returns what the host returns, or 2 (after a line on standard error) when no display
// can be opened.
int run_dialog_app(int argc, char** argv, const DialogHost& host);

}  // namespace zor::frontend
