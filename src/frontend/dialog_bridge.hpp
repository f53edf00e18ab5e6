// The dialog facility and the open-file chooser of a module's window system, spoken to
// through its plain C interface.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "frontend/dialog.hpp"
#include "frontend/dialog_abi.hpp"

namespace zor::frontend {

// Both keep a reference to the window system, which must outlive them and their dialogs.
class BridgedDialogFacility : public DialogFacility {
public:
    explicit BridgedDialogFacility(const ZorDialogWindow& window) : window_(window) {}
    std::unique_ptr<Dialog> create(int resource_id) override;

private:
    const ZorDialogWindow& window_;
};

class BridgedFileChooser : public FileChooser {
public:
    explicit BridgedFileChooser(const ZorDialogWindow& window) : window_(window) {}
    std::optional<std::string> choose(const OpenFileRequest& request) override;

private:
    const ZorDialogWindow& window_;
};

}  // namespace zor::frontend
