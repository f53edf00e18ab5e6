// A dialog facility driven by a script of user steps, and a chooser answering from a queue;
// both record what the program did to them.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frontend/dialog.hpp"

namespace zor::testing {

struct UserStep {
    enum Kind { Click, Type };
    Kind kind;
    int control;
    std::string text;  // what the user leaves in the box, for Type
    int resource = frontend::RUN_DIALOG;
    bool during_run = false;  // given while the dialog is busy, taken in at its next set_text
};

inline UserStep click(int control, int resource = frontend::RUN_DIALOG)
{
    return {UserStep::Click, control, "", resource};
}

inline UserStep type(int control, std::string text)
{
    return {UserStep::Type, control, std::move(text)};
}

inline UserStep while_running(UserStep step)
{
    step.during_run = true;
    return step;
}

// A running dialog takes the script's steps in order. A step meant for another dialog
// throws, so a test notices an error dialog that did or did not appear. A click on a
// disabled control is lost; a click on a push button without a callback closes the dialog,
// and so does the end of the script. Steps given during a run are taken in while the dialog
// is busy, at its set_text calls and when it stops being busy; one still left when no run
// goes on throws.
class ScriptedFacility : public frontend::DialogFacility {
public:
    std::deque<UserStep> steps;
    std::set<int> missing;  // resources that cannot be made into a dialog

    // Every change the program made, in order: "101 1002 text=Select a File",
    // "101 1000 disabled", "101 busy", "101 idle", and what the user typed:
    // "101 1001 typed=X".
    std::vector<std::string> changes;
    // Called after each change is recorded, with the change.
    std::function<void(const std::string&)> on_change;

    std::string text(int resource, int control) const;
    bool enabled(int resource, int control) const;
    int created(int resource) const;
    int released(int resource) const;

    std::unique_ptr<frontend::Dialog> create(int resource_id) override;

private:
    friend class ScriptedDialog;
    struct Control {
        frontend::ControlKind kind;
        std::string text;
        bool enabled = true;
        std::function<void(int)> callback;
    };
    Control& control(int resource, int id);
    const Control& control(int resource, int id) const;

    std::map<int, std::map<int, Control>> controls_;  // kept after release, for the test
    std::map<int, int> created_;
    std::map<int, int> released_;
};

class ScriptedChooser : public frontend::FileChooser {
public:
    std::deque<std::optional<std::string>> answers;  // nothing: the user cancels
    std::vector<frontend::OpenFileRequest> requests;

    std::optional<std::string> choose(const frontend::OpenFileRequest& request) override;
};

}  // namespace zor::testing
