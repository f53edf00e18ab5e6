// The scripted dialog facility and chooser.
#include "frontend/scripted_dialog.hpp"

#include <stdexcept>
#include <utility>

namespace zor::testing {

using frontend::ControlKind;

// Plays the user's part for a dialog by feeding queued steps to its controls and logging what
// changes. Control state, the step queue and the log live in the ScriptedFacility, which must
// outlive its dialogs; the dialog itself holds only its resource number and two flags. run_modal
// pops a step and take applies it, calling the control's callback, which may call back into
// set_text or set_busy. While busy, those calls take further steps from the same queue, nested
// inside the first callback.
class ScriptedDialog : public frontend::Dialog {
public:
    ScriptedDialog(ScriptedFacility& facility, int resource)
        : facility_(facility), resource_(resource)
    {
    }
    ~ScriptedDialog() override { ++facility_.released_[resource_]; }

    void set_text(int id, std::string_view text) override
    {
        // The text is stored and logged before any step is taken, so a callback started from here
        // already sees it.
        facility_.control(resource_, id).text = text;
        record(id, "text=" + std::string(text));
        if (busy_)
            take_steps_during_run();
    }

    std::string text(int id) const override { return facility_.control(resource_, id).text; }

    void set_enabled(int id, bool enabled) override
    {
        facility_.control(resource_, id).enabled = enabled;
        record(id, enabled ? "enabled" : "disabled");
    }

    void on_control(int id, std::function<void(int)> callback) override
    {
        facility_.control(resource_, id).callback = std::move(callback);
    }

    void set_busy(bool busy) override
    {
        if (busy) {
            busy_ = true;
            record_dialog("busy");
        }
        // Runs for both values: waiting steps are taken right after "busy" is logged, and again
        // before "idle" while busy_ is still true.
        take_steps_during_run();
        if (!busy) {
            busy_ = false;
            record_dialog("idle");
        }
    }

    void run_modal() override
    {
        while (!closed_ && !facility_.steps.empty()) {
            UserStep step = facility_.steps.front();
            if (step.resource != resource_)
                throw std::logic_error("script step for dialog " + std::to_string(step.resource) +
                                       " while dialog " + std::to_string(resource_) + " runs");
            // Steps meant for a run are consumed inside the callback that runs it; one that
            // reaches this loop came too early or was left over.
            if (step.during_run)
                throw std::logic_error("script step for a run while no run goes on");
            // Popped before it is taken, because the callback may read the same queue through a
            // nested call and must find the next step at the front.
            facility_.steps.pop_front();
            take(step);
        }
    }

private:
    // What the user did reaches the control: nothing when it is disabled.
    void take(const UserStep& step)
    {
        auto& c = facility_.control(resource_, step.control);
        if (!c.enabled)
            return;
        if (step.kind == UserStep::Type) {
            c.text = step.text;
            record(step.control, "typed=" + step.text);
        }
        // A copy, so the function stays alive if the callback replaces itself or the facility
        // clears these controls.
        std::function<void(int)> callback = c.callback;
        // A callback takes precedence: a push button that has one does not close the dialog by
        // itself. A close during a run takes effect only when control returns to the loop in
        // run_modal.
        if (callback)
            callback(step.control);
        else if (step.kind == UserStep::Click && (c.kind == ControlKind::PushButton ||
                                                  c.kind == ControlKind::DefaultPushButton))
            closed_ = true;
    }

    void take_steps_during_run()
    {
        // Stops at the first step that is not for a run or belongs to another dialog, which keeps
        // the script in order.
        while (!facility_.steps.empty() && facility_.steps.front().during_run &&
               facility_.steps.front().resource == resource_) {
            UserStep step = facility_.steps.front();
            facility_.steps.pop_front();
            take(step);
        }
    }

    void record(int id, const std::string& what)
    {
        record_dialog(std::to_string(id) + " " + what);
    }

    void record_dialog(const std::string& what)
    {
        facility_.changes.push_back(std::to_string(resource_) + " " + what);
        if (facility_.on_change)
            facility_.on_change(facility_.changes.back());
    }

    ScriptedFacility& facility_;
    int resource_;
    bool busy_ = false;
    // Not reset, so a second run_modal on a closed dialog returns at once.
    bool closed_ = false;
};

std::unique_ptr<frontend::Dialog> ScriptedFacility::create(int resource_id)
{
    const frontend::DialogResource* resource = frontend::find_dialog_resource(resource_id);
    if (!resource || missing.count(resource_id))
        return nullptr;
    auto& controls = controls_[resource_id];
    // Drops the texts and callbacks of an earlier dialog with this resource; the new controls
    // start enabled and without a callback.
    controls.clear();
    for (const frontend::ControlResource& c : resource->controls)
        controls[c.id] = Control{c.kind, std::string(c.text), true, {}};
    ++created_[resource_id];
    return std::make_unique<ScriptedDialog>(*this, resource_id);
}

ScriptedFacility::Control& ScriptedFacility::control(int resource, int id)
{
    // as_const selects the const overload; without it this function would call itself without end.
    return const_cast<Control&>(std::as_const(*this).control(resource, id));
}

const ScriptedFacility::Control& ScriptedFacility::control(int resource, int id) const
{
    auto dialog = controls_.find(resource);
    if (dialog == controls_.end())
        throw std::logic_error("dialog " + std::to_string(resource) + " was never made");
    auto c = dialog->second.find(id);
    if (c == dialog->second.end())
        throw std::logic_error("dialog " + std::to_string(resource) + " has no control " +
                               std::to_string(id));
    return c->second;
}

std::string ScriptedFacility::text(int resource, int control_id) const
{
    return control(resource, control_id).text;
}

bool ScriptedFacility::enabled(int resource, int control_id) const
{
    return control(resource, control_id).enabled;
}

int ScriptedFacility::created(int resource) const
{
    auto it = created_.find(resource);
    // A resource that was not counted gives 0, and the lookup adds no entry.
    return it == created_.end() ? 0 : it->second;
}

int ScriptedFacility::released(int resource) const
{
    auto it = released_.find(resource);
    return it == released_.end() ? 0 : it->second;
}

std::optional<std::string> ScriptedChooser::choose(const frontend::OpenFileRequest& request)
{
    // Logged before the check, so an unexpected request is still in the list when this throws.
    requests.push_back(request);
    if (answers.empty())
        throw std::logic_error("the chooser was opened more often than the test expected");
    // An empty optional is an answer, the user's cancel, and differs from an empty queue.
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace zor::testing
