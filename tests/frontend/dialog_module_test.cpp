// The run dialog's module: loaded only for the dialog, and refused with a clear message when
// it is missing or is not one.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/dialog_module.hpp"
#include "temp_folder.hpp"
#include "test_run.hpp"

namespace zor::frontend {
namespace {

namespace fs = std::filesystem;

struct Finished {
    int status = -1;
    std::string output;  // standard output and error
};

// Reads to the end before pclose, so that the command is never left blocked on a full pipe. A
// status of -1 means that the pipe could not be opened or that the shell did not exit normally.
Finished run_command(const std::string& command)
{
    Finished f;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return f;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        f.output.append(buffer, n);
    int status = pclose(pipe);
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

// Keeps the shell from splitting or expanding a path; the text itself must hold no single quote.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

TEST(DialogModule, RefusedWithAMessageAndStatus2)
{
    testing::TempFolder folder;
    const std::string missing = folder.path() + "/zor76-dialog.so";
    const std::string garbage = folder.path() + "/garbage.so";
    folder.write("garbage.so", "not a shared library\n");
    struct Case {
        const char* name;
        std::vector<std::string> candidates;
        std::string message;  // up to the loader's own words, which end it
    };
    // The first two cases both begin with a missing file. With nothing there the message names the
    // first candidate; with garbage.so second it names that one, so the search goes past a missing
    // file but reports one that exists and does not load.
    const Case CASES[] = {
        {"none there", {missing, folder.path() + "/lib/zor76-dialog.so"},
         "zor76: the run dialog module " + missing +
             " is missing; give a DECK to run without it"},
        {"not a shared library", {missing, garbage},
         "zor76: the run dialog module cannot be loaded: " + garbage + ": "},
        {"a module without the dialog", {ZOR_NOT_A_DIALOG_MODULE},
         std::string("zor76: ") + ZOR_NOT_A_DIALOG_MODULE +
             " is not a run dialog module of this zor76 (no zor76_dialog_app_v2); give a DECK"
             " to run without it"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        testing::TestRun run;
        bool driver_called = false;
        RunActions actions{{}, [&](zor::Run&) { driver_called = true; }};
        char name[] = "zor76";
        char* argv[] = {name, nullptr};
        EXPECT_EQ(open_run_dialog(1, argv, *run, actions, c.candidates), 2);
        // An assertion that stops the test, because the next line takes element 0.
        ASSERT_EQ(run->console.captured().size(), 1u);
        const std::string& line = run->console.captured()[0];
        // Only the start is compared, since the loader's own wording follows it in the second
        // case; the check of the ending covers the advice after that wording.
        EXPECT_EQ(line.substr(0, c.message.size()), c.message);
        EXPECT_TRUE(line.ends_with("; give a DECK to run without it")) << line;
        EXPECT_FALSE(driver_called);
    }
}

TEST(DialogModule, LookedForBesideTheProgramFirst)
{
    std::vector<std::string> candidates = dialog_module_candidates();
    ASSERT_EQ(candidates.size(), 2u);
    // The link leads to the test program itself, as the search runs in this process. For
    // /a/bin/test the candidates are /a/bin/zor76-dialog.so and then /a/lib/zor76/zor76-dialog.so.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(candidates[0], (exe.parent_path() / "zor76-dialog.so").string());
    EXPECT_EQ(candidates[1],
              (exe.parent_path().parent_path() / "lib/zor76/zor76-dialog.so").string());
}

// The dynamic loader names every library it loads when LD_DEBUG=files, dlopen included.
TEST(DialogModule, CommandLineRunLoadsNoQtLibrary)
{
    testing::TempFolder folder;
    folder.write("SOD.ZOR", "TITLE NOTHING TO REFINE\nEND\nFINISH\n");
    const std::string binary = quoted(ZOR_BINARY);

    // ldd shows only what is linked in; a library opened during the run shows up only in the
    // loader's trace below.
    Finished ldd = run_command("ldd " + binary);
    EXPECT_EQ(ldd.status, 0) << ldd.output;
    EXPECT_EQ(ldd.output.find("libQt"), std::string::npos) << ldd.output;

    Finished deck = run_command("LD_DEBUG=files " + binary + " " + quoted(folder.path() + "/SOD.ZOR"));
    EXPECT_EQ(deck.status, 0);
    EXPECT_NE(deck.output.find("ZOR Run Complete"), std::string::npos) << deck.output;
    EXPECT_EQ(deck.output.find("libQt6"), std::string::npos) << deck.output;

    // The same check sees the module and Qt come in when the dialog is opened: here it
    // finds no display and gives up.
    Finished dialog = run_command("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "
                                  "LD_DEBUG=files " + binary);
    EXPECT_EQ(dialog.status, 2);
    EXPECT_NE(dialog.output.find("zor76-dialog.so"), std::string::npos) << dialog.output;
    EXPECT_NE(dialog.output.find("libQt6Widgets"), std::string::npos) << dialog.output;
    EXPECT_NE(dialog.output.find("zor76: no display can be opened for the run dialog"),
              std::string::npos)
        << dialog.output;
}

// A program copied without its module: the dialog cannot open, a deck still runs.
TEST(DialogModule, ProgramWithoutItsModule)
{
    testing::TempFolder folder;
    const std::string copy = folder.path() + "/zor76";
    fs::copy_file(ZOR_BINARY, copy);
    folder.write("SOD.ZOR", "FINISH\n");

    Finished dialog = run_command(quoted(copy));
    EXPECT_EQ(dialog.status, 2);
    // The whole output is compared, so nothing else may be printed, and the path shows that the
    // search starts from where the copy stands.
    EXPECT_EQ(dialog.output, "zor76: the run dialog module " + folder.path() +
                                 "/zor76-dialog.so is missing; give a DECK to run without it\n");

    Finished deck = run_command(quoted(copy) + " " + quoted(folder.path() + "/SOD.ZOR"));
    EXPECT_EQ(deck.status, 0) << deck.output;
}

}  // namespace
}  // namespace zor::frontend
