// Finding, loading and entering the run dialog's module.
#include "frontend/dialog_module.hpp"

#include <dlfcn.h>

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "frontend/dialog_abi.hpp"
#include "frontend/dialog_bridge.hpp"
#include "frontend/program_end.hpp"

namespace zor::frontend {

namespace {

// Finds the dialog's shared module, loads it and hands it control through the one C function it
// exports. Control then comes back: the module calls run_session with its window system, and that
// runs the dialog's logic over the bridge objects. The Session on the stack of open_run_dialog
// carries the run and actions in and a caught exception out.
const char* const WITHOUT_IT = "; give a DECK to run without it";

struct Session {
    Run& run;
    RunActions actions;
    std::exception_ptr failure;  // thrown on this side of the module, thrown again past it
};

// Called from inside the module, so nothing may be thrown out of it. EXIT_STOPPED only gives the
// module a status to return; open_run_dialog throws the kept exception instead of using it.
int run_session(void* context, const ZorDialogWindow* window)
{
    auto& session = *static_cast<Session*>(context);
    try {
        BridgedDialogFacility facility(*window);
        BridgedFileChooser chooser(*window);
        return run_dialog(session.run, facility, chooser, std::move(session.actions));
    } catch (...) {
        session.failure = std::current_exception();
        return EXIT_STOPPED;
    }
}

std::string last_load_error()
{
    const char* text = dlerror();
    return text ? text : "unknown error";
}

}  // namespace

// The link names the running executable, so the search does not depend on the working directory:
// /opt/bin/zor76 gives /opt/bin and /opt/lib/zor76. When the link cannot be read, the bare file
// name is left.
std::vector<std::string> dialog_module_candidates()
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {DIALOG_MODULE_FILE};
    return {(exe.parent_path() / DIALOG_MODULE_FILE).string(),
            (exe.parent_path() / "../lib/zor76" / DIALOG_MODULE_FILE).lexically_normal().string()};
}

int open_run_dialog(int argc, char** argv, Run& run, RunActions actions,
                    const std::vector<std::string>& candidates)
{
    std::error_code error;
    const std::string* found = nullptr;
    // The first file that exists decides: if it fails to load, later candidates are not tried.
    // With the error code, a path that cannot be examined counts as absent instead of throwing.
    for (const std::string& path : candidates) {
        if (std::filesystem::exists(path, error)) {
            found = &path;
            break;
        }
    }
    if (!found) {
        run.console.line("zor76: the run dialog module " +
                         (candidates.empty() ? std::string(DIALOG_MODULE_FILE) : candidates[0]) +
                         " is missing" + WITHOUT_IT);
        return EXIT_USAGE;
    }
    // Never unloaded: the window system's libraries are not made to be taken out of a
    // running process, and the program ends soon after the dialog anyway.
    void* module = dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        run.console.line("zor76: the run dialog module cannot be loaded: " + last_load_error() +
                         WITHOUT_IT);
        return EXIT_USAGE;
    }
    auto entry = reinterpret_cast<ZorDialogModuleEntry>(dlsym(module, DIALOG_MODULE_ENTRY));
    if (!entry) {
        run.console.line("zor76: " + *found + " is not a run dialog module of this zor76 (no " +
                         DIALOG_MODULE_ENTRY + ")" + WITHOUT_IT);
        return EXIT_USAGE;
    }
    // The module gets only pointers to these two locals, which stay alive until entry returns.
    Session session{run, std::move(actions), nullptr};
    const ZorDialogHost host{run_session, &session};
    const int status = entry(argc, argv, &host);
    if (session.failure)
        std::rethrow_exception(session.failure);
    return status;
}

}  // namespace zor::frontend
