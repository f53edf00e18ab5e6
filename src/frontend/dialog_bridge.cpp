// Dialogs of the module's window system as Dialog objects of the program. What the program's
// callbacks throw stays on this side: it is kept, the module is told that the callback failed
// and ends the modal run, and run_modal throws it here.
#include "frontend/dialog_bridge.hpp"

#include <exception>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zor::frontend {

namespace {

// Wraps the window system's table of C functions in C++ objects: the facility puts a BridgedDialog
// around a handle the module made, and the chooser turns a request into C structs and the answer
// into an optional path. Calls go out through the table with the handle; control events come back
// through the static function fired, which finds its object in the context pointer. Texts coming
// back pass through take_text, which copies them by length into the caller's string.
void take_text(void* to, const char* text, std::size_t size)
{
    static_cast<std::string*>(to)->assign(text, size);
}

// Owns the handle: the destructor gives it back once, and copying is deleted because a second
// owner would destroy it again. The module also receives this object's address as callback
// context.
class BridgedDialog : public Dialog {
public:
    BridgedDialog(const ZorDialogWindow& window, void* handle) : window_(window), handle_(handle)
    {
    }
    ~BridgedDialog() override { window_.destroy(handle_); }
    BridgedDialog(const BridgedDialog&) = delete;
    BridgedDialog& operator=(const BridgedDialog&) = delete;

    void set_text(int id, std::string_view text) override
    {
        window_.set_text(handle_, id, text.data(), text.size());
    }

    std::string text(int id) const override
    {
        std::string text;
        window_.text(handle_, id, take_text, &text);
        return text;
    }

    void set_enabled(int id, bool enabled) override
    {
        window_.set_enabled(handle_, id, enabled ? 1 : 0);
    }

    void on_control(int id, std::function<void(int)> callback) override
    {
        // Stored before the module is told, so that an event finds it from the start. A second
        // callback for the same id replaces the first.
        callbacks_[id] = std::move(callback);
        window_.on_control(handle_, id, fired, this);
    }

    void run_modal() override
    {
        const int ended = window_.run_modal(handle_);
        // Tested before the status, because a failed callback also ends the run with a nonzero
        // status and its own exception says more than the general error below. The exchange
        // empties failure_, so a later run does not throw it again.
        if (failure_) {
            std::exception_ptr failure = std::exchange(failure_, nullptr);
            std::rethrow_exception(failure);
        }
        if (ended != 0)
            throw std::runtime_error("the run dialog's window failed");
    }

    void set_busy(bool busy) override { window_.set_busy(handle_, busy ? 1 : 0); }

private:
    static int fired(void* self, int id)
    {
        auto& dialog = *static_cast<BridgedDialog*>(self);
        try {
            // A control without a callback counts as handled and returns 0.
            auto it = dialog.callbacks_.find(id);
            if (it != dialog.callbacks_.end()) {
                // A copy: the callback may register another one for its own control.
                std::function<void(int)> callback = it->second;
                callback(id);
            }
            return 0;
        } catch (...) {
            dialog.failure_ = std::current_exception();
            return 1;
        }
    }

    const ZorDialogWindow& window_;
    void* handle_;
    std::map<int, std::function<void(int)>> callbacks_;
    std::exception_ptr failure_;
};

}  // namespace

std::unique_ptr<Dialog> BridgedDialogFacility::create(int resource_id)
{
    void* handle = window_.create(window_.self, resource_id);
    if (!handle)
        return nullptr;
    return std::make_unique<BridgedDialog>(window_, handle);
}

std::optional<std::string> BridgedFileChooser::choose(const OpenFileRequest& request)
{
    // These structs only borrow the characters of the request's strings, so the loop takes each
    // filter by reference: pointers into a copy would dangle before the chooser reads them.
    std::vector<ZorFileFilter> filters;
    for (const FileFilter& f : request.filters)
        filters.push_back({f.name.c_str(), f.pattern.c_str()});
    const ZorOpenFileRequest c_request{request.title.c_str(),
                                       filters.data(),
                                       static_cast<int>(filters.size()),
                                       request.selected_filter,
                                       request.file_must_exist ? 1 : 0,
                                       request.read_only_checked ? 1 : 0,
                                       request.default_extension.c_str(),
                                       request.preset_path.c_str()};
    std::string path;
    if (window_.choose(window_.self, &c_request, take_text, &path) == 0)
        return std::nullopt;
    return path;
}

}  // namespace zor::frontend
