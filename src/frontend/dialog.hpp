// The dialog facility and open-file chooser the run dialog is written against, and the two
// dialog resources as data.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zor::frontend {

// Resource ids.
inline constexpr int RUN_DIALOG = 101;
inline constexpr int ERROR_DIALOG = 102;

// Control ids. Static labels that nothing refers to carry NO_ID.
inline constexpr int NO_ID = -1;
inline constexpr int ID_CANCEL = 2;
inline constexpr int ID_EXIT = 3;
inline constexpr int ID_BROWSE = 4;
inline constexpr int ID_GO = 1000;
inline constexpr int ID_EXPNAME = 1001;
inline constexpr int ID_STATUS = 1002;
inline constexpr int ID_OK = 1003;
inline constexpr int ID_MESSAGE = 1004;

enum class ControlKind {
    DefaultPushButton,  // pressed by Enter
    PushButton,         // closes the dialog unless a callback is registered for it
    StaticText,
    CentredStaticText,
    Edit,               // one line, scrolls horizontally
};

// Positions and sizes are in dialog units: a quarter of the font's average character
// width across, an eighth of its height down.
struct ControlResource {
    int id;
    ControlKind kind;
    std::string_view text;
    int x, y, width, height;
};

struct DialogResource {
    int id;
    std::string_view caption;
    int width, height;
    std::string_view font;
    int point_size;
    std::span<const ControlResource> controls;
};

inline constexpr ControlResource RUN_DIALOG_CONTROLS[] = {
    {ID_GO, ControlKind::DefaultPushButton, "Go", 7, 68, 50, 14},
    {ID_CANCEL, ControlKind::PushButton, "Cancel", 63, 68, 50, 14},
    {ID_EXIT, ControlKind::PushButton, "Exit", 119, 68, 50, 14},
    {NO_ID, ControlKind::StaticText, "Expname:", 15, 24, 31, 10},
    {ID_EXPNAME, ControlKind::Edit, "", 49, 23, 78, 11},
    {ID_BROWSE, ControlKind::PushButton, "Browse", 129, 22, 50, 14},
    {ID_STATUS, ControlKind::CentredStaticText, "Nothing", 50, 41, 77, 12},
};

inline constexpr ControlResource ERROR_DIALOG_CONTROLS[] = {
    {ID_OK, ControlKind::DefaultPushButton, "OK", 66, 74, 50, 14},
    {ID_MESSAGE, ControlKind::StaticText, "", 19, 19, 152, 34},
};

inline constexpr DialogResource DIALOG_RESOURCES[] = {
    {RUN_DIALOG, "ZOR76 for Windows", 186, 95, "MS Sans Serif", 8, RUN_DIALOG_CONTROLS},
    {ERROR_DIALOG, "Error", 186, 95, "MS Sans Serif", 8, ERROR_DIALOG_CONTROLS},
};

// The resource with that id, or nullptr.
inline const DialogResource* find_dialog_resource(int id)
{
    for (const DialogResource& r : DIALOG_RESOURCES)
        if (r.id == id)
            return &r;
    return nullptr;
}

// A dialog made from a resource. Destroying it releases it.
//
// Callbacks fire on what the user does (a click, an edit of the text), never on the
// program's own set_text or set_enabled. A disabled control does not fire. An exception
// thrown by a callback ends the modal run and leaves run_modal.
class Dialog {
public:
    virtual ~Dialog() = default;
    virtual void set_text(int id, std::string_view text) = 0;
    virtual std::string text(int id) const = 0;
    virtual void set_enabled(int id, bool enabled) = 0;
    // The callback is given the id of the control that fired.
    virtual void on_control(int id, std::function<void(int id)> callback) = 0;
    // Shows the dialog and returns when it is closed.
    virtual void run_modal() = 0;
    // Busy while a run goes on inside a callback: a busy cursor, no closing, and at every
    // set_text the dialog is brought up to date on the screen and what the user did meanwhile
    // reaches its controls as they stand, so that the disabled ones drop it. Leaving the busy
    // state first hands over, the same way, what the user did since.
    virtual void set_busy(bool busy) = 0;
};

class DialogFacility {
public:
    virtual ~DialogFacility() = default;
    // nullptr when the resource cannot be made into a dialog.
    virtual std::unique_ptr<Dialog> create(int resource_id) = 0;
};

struct FileFilter {
    std::string name;     // "ZOR Control"
    std::string pattern;  // "*.zor"
};

struct OpenFileRequest {
    std::string title;
    std::vector<FileFilter> filters;
    int selected_filter = 1;  // counted from 1
    bool file_must_exist = false;
    bool read_only_checked = false;
    std::string default_extension;  // without the "."
    std::string preset_path;        // "" for none
};

// The open-file chooser. A chooser used interactively leaves the process in the chosen
// file's folder, so that the next choice starts there.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<std::string> choose(const OpenFileRequest& request) = 0;
};

}  // namespace zor::frontend
