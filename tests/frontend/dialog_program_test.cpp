// The run dialog's program: started only for the dialog, told from any other file by its note,
// and refused with a clear message when it is missing or cannot be started.
#include <gtest/gtest.h>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/dialog_program.hpp"
#include "program_in_folder.hpp"
#include "temp_folder.hpp"

namespace zor::frontend {
namespace {

namespace fs = std::filesystem;

struct Finished {
    int status = -1;
    std::string output;  // standard output and error
};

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

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DialogProgram, KnownByTheNoteOfThisVersion)
{
    testing::TempFolder folder;
    const std::string dialog = slurp(ZOR_DIALOG_PROGRAM);
    const std::string note = std::string("zor76\0\0\0", 8) + ZOR_VERSION;
    const std::size_t at = dialog.find(note);
    ASSERT_NE(at, std::string::npos);
    std::string other_version = dialog;
    other_version[at + note.size() - 1] ^= 1;
    folder.write("other_version", other_version);
    folder.write("cut_short", dialog.substr(0, 100));
    folder.write("text", "#!/bin/sh\necho zor76\n");
    struct Case {
        const char* name;
        std::string path;
        bool dialog;
    };
    const Case CASES[] = {
        {"the dialog program", ZOR_DIALOG_PROGRAM, true},
        {"zor76 itself", ZOR_BINARY, false},
        {"the dialog of another version", folder.path() + "/other_version", false},
        {"an ELF header without its segments", folder.path() + "/cut_short", false},
        {"a script", folder.path() + "/text", false},
        {"a folder", folder.path(), false},
        {"nothing", folder.path() + "/missing", false},
    };
    for (const Case& c : CASES)
        EXPECT_EQ(is_dialog_program(c.path), c.dialog) << c.name;
}

TEST(DialogProgram, RefusedWithAMessageAndStatus2)
{
    testing::TempFolder folder;
    const std::string missing = folder.path() + "/zor76-dialog";
    const std::string script = folder.path() + "/script";
    const std::string not_executable = folder.path() + "/not_executable";
    folder.write("script", "#!/bin/sh\nexit 0\n");
    fs::permissions(script, fs::perms::owner_all);
    fs::copy_file(ZOR_DIALOG_PROGRAM, not_executable);
    fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
    const std::string end = "; give a DECK to run without it\n";
    struct Case {
        const char* name;
        std::vector<std::string> candidates;
        std::string message;
    };
    const Case CASES[] = {
        {"none there", {missing, folder.path() + "/lib/zor76-dialog"},
         "zor76: the run dialog program " + missing + " is missing" + end},
        {"another program", {missing, ZOR_BINARY},
         std::string("zor76: ") + ZOR_BINARY + " is not the run dialog program of this zor76" + end},
        {"a script", {script}, "zor76: " + script + " is not the run dialog program of this zor76" + end},
        {"not executable", {not_executable},
         "zor76: the run dialog program " + not_executable + " cannot be started: Permission denied" +
             end},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        char name[] = "zor76";
        char* argv[] = {name, nullptr};
        ::testing::internal::CaptureStderr();
        const int status = start_run_dialog(argv, c.candidates);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(status, 2);
    }
}

TEST(DialogProgram, LookedForBesideTheProgramFirst)
{
    std::vector<std::string> candidates = dialog_program_candidates();
    ASSERT_EQ(candidates.size(), 2u);
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(candidates[0], (exe.parent_path() / "zor76-dialog").string());
    EXPECT_EQ(candidates[1], (exe.parent_path().parent_path() / "lib/zor76/zor76-dialog").string());
}

// The files a run of zor76 has mapped when it is about to exit (it is stopped there), and
// its exit status.
std::set<std::string> files_mapped_at_exit(std::vector<std::string> args, int& status)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
#ifndef ZOR_STATIC_PROGRAM
        // The leak checker of a sanitizer build refuses to run under a tracer.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
        std::FILE* null = std::fopen("/dev/null", "w");
        ::dup2(fileno(null), 1);
        ::dup2(fileno(null), 2);
        testing::exec_program(args);
    }
    std::set<std::string> files;
    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);  // stopped at the start of the program
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    while (::waitpid(pid, &wait_status, 0) == pid && WIFSTOPPED(wait_status)) {
        int signal = WSTOPSIG(wait_status);
        if (wait_status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::istringstream maps(
                slurp("/proc/" + std::to_string(pid) + "/maps"));
            for (std::string line; std::getline(maps, line);)
                if (std::size_t slash = line.find('/'); slash != std::string::npos)
                    files.insert(line.substr(slash));
            signal = 0;
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return files;
}

// zor76 is linked statically: a run maps no library at all, no GUI library, no module the C
// library would load for users, hosts or character sets. A sanitizer build is linked
// dynamically and maps the C library, but still no GUI library.
TEST(DialogProgram, CommandLineRunMapsNoLibrary)
{
    testing::TempFolder folder;
    fs::copy_file(std::string(ZOR_SOURCE_DIR) + "/examples/SOD.ZOR", folder.path() + "/SOD.ZOR");
    fs::copy_file(std::string(ZOR_SOURCE_DIR) + "/tests/data/cif/FAU.cif",
                  folder.path() + "/FAU.cif");
    const std::set<std::string> program{fs::canonical(ZOR_BINARY).string()};
    const std::vector<std::string> RUNS[] = {
        {"--cif", "--svg", "--summary", folder.path() + "/SOD.ZOR"},
        {"import", folder.path() + "/FAU.cif"},
    };
    for (const std::vector<std::string>& args : RUNS) {
        SCOPED_TRACE(args.front());
        int status = -1;
        const std::set<std::string> files = files_mapped_at_exit(args, status);
#ifdef ZOR_STATIC_PROGRAM
        EXPECT_EQ(files, program);
#else
        EXPECT_TRUE(files.contains(*program.begin()));
        for (const std::string& file : files)
            EXPECT_EQ(file.find("libQt"), std::string::npos) << file;
#endif
        EXPECT_EQ(status, 0);
    }
    EXPECT_TRUE(fs::exists(folder.path() + "/SOD.cif"));
    EXPECT_TRUE(fs::exists(folder.path() + "/FAU_refined.ZOR"));
}

// The dynamic loader names every library it loads when LD_DEBUG=files (zor76 itself has no
// loader): the dialog program that zor76 becomes brings Qt, here to find no display.
TEST(DialogProgram, DialogProgramBringsQt)
{
    Finished dialog = run_command("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "
                                  "LD_DEBUG=files " + quoted(ZOR_BINARY) + " --date ' 1-JAN-27'");
    EXPECT_EQ(dialog.status, 2);
    EXPECT_NE(dialog.output.find("libQt6Widgets"), std::string::npos) << dialog.output;
    EXPECT_NE(dialog.output.find("zor76: no display can be opened for the run dialog"),
              std::string::npos)
        << dialog.output;
}

// A program copied without its dialog: the dialog cannot open, a deck still runs.
TEST(DialogProgram, ProgramWithoutItsDialog)
{
    testing::TempFolder folder;
    const std::string copy = folder.path() + "/zor76";
    fs::copy_file(ZOR_BINARY, copy);
    folder.write("SOD.ZOR", "FINISH\n");

    Finished dialog = run_command(quoted(copy));
    EXPECT_EQ(dialog.status, 2);
    EXPECT_EQ(dialog.output, "zor76: the run dialog program " + folder.path() +
                                 "/zor76-dialog is missing; give a DECK to run without it\n");

    Finished deck = run_command(quoted(copy) + " " + quoted(folder.path() + "/SOD.ZOR"));
    EXPECT_EQ(deck.status, 0) << deck.output;
}

}  // namespace
}  // namespace zor::frontend
