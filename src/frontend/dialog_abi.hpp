// How the program and the run dialog's module speak: in plain C. The program carries its own
// C++ runtime and the module the shared one Qt brings, so no C++ object, exception or
// allocation may pass between them: only these structs, C strings, texts as bytes with their
// length, and functions that return instead of throwing. Every text handed over is valid for
// the call only.
#pragma once

#include <cstddef>

extern "C" {

struct ZorFileFilter {
    const char* name;     // "ZOR Control"
    const char* pattern;  // "*.zor"
};

struct ZorOpenFileRequest {
    const char* title;
    const ZorFileFilter* filters;
    int filter_count;
    int selected_filter;  // counted from 1
    int file_must_exist;
    int read_only_checked;
    const char* default_extension;  // without the "."
    const char* preset_path;        // "" for none
};

// Receives a text the module hands back (a control's text, the chosen path).
typedef void (*ZorTakeText)(void* to, const char* text, std::size_t size);
// A control fired; returns 0, or 1 when its callback failed, which ends the modal run.
typedef int (*ZorControlFired)(void* context, int id);

// The module's window system: dialogs made from the resources (dialog.hpp says what each
// operation does) and the open-file chooser.
struct ZorDialogWindow {
    void* self;
    // A dialog of the resource, or nullptr when it cannot be made; destroy releases it.
    void* (*create)(void* self, int resource_id);
    void (*destroy)(void* dialog);
    void (*set_text)(void* dialog, int id, const char* text, std::size_t size);
    void (*text)(void* dialog, int id, ZorTakeText take, void* to);
    void (*set_enabled)(void* dialog, int id, int enabled);
    void (*on_control)(void* dialog, int id, ZorControlFired fired, void* context);
    // 0 once closed; 1 when a callback failed and ended it, 2 when the window itself failed.
    int (*run_modal)(void* dialog);
    void (*set_busy)(void* dialog, int busy);
    // 1 with the chosen path given to `take`, 0 when the user cancelled.
    int (*choose)(void* self, const ZorOpenFileRequest* request, ZorTakeText take, void* to);
};

// The program's side: runs the dialog's logic over the window system.
struct ZorDialogHost {
    int (*run)(void* context, const ZorDialogWindow* window);
    void* context;
};

// The one symbol a module exports. Its name carries the version of these structs, so that a
// module built against another shape of them is refused instead of called.
typedef int (*ZorDialogModuleEntry)(int argc, char** argv, const ZorDialogHost* host);
}

namespace zor::frontend {
inline constexpr const char* DIALOG_MODULE_ENTRY = "zor76_dialog_app_v2";
}  // namespace zor::frontend
