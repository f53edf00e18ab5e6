// Files replaced as a whole: through their links, with their mode, or not at all.
#include "io/replaced_file.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "io/files.hpp"
#include "temp_folder.hpp"

namespace zor::io {
namespace {

namespace fs = std::filesystem;

// Counts the entries directly inside the folder. The iterator leaves out "." and ".." and does not
// descend, and a symbolic link counts as one entry. The tests compare this number to see that no
// helper file stays behind.
int entries(const testing::TempFolder& folder)
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path()))
        ++n;
    return n;
}

TEST(ResolvedPath, FollowsLinksWhetherOrNotTheirTargetExists)
{
    testing::TempFolder folder;
    // The temporary folder may itself lie behind a link. Taking its canonical path first keeps the
    // expected strings free of links, as the results of resolved_path are.
    const std::string base = fs::canonical(folder.path()).string();
    fs::create_directory(base + "/sub");
    fs::create_symlink("sub/missing.cif", base + "/dangling");
    // Two links in a row with relative targets, each taken from the folder of its link: chain
    // leads to dangling, and that to sub/missing.cif, which does not exist.
    fs::create_symlink("dangling", base + "/chain");
    fs::create_symlink(base + "/sub", base + "/folder_link");
    fs::create_symlink("loop", base + "/loop");
    EXPECT_EQ(resolved_path(base + "/chain"), base + "/sub/missing.cif");
    EXPECT_EQ(resolved_path(base + "/folder_link/x.svg"), base + "/sub/x.svg");
    EXPECT_EQ(resolved_path(base + "/sub/../plain"), base + "/plain");
    // A link to itself has no end to reach, so the result is the empty string.
    EXPECT_EQ(resolved_path(base + "/loop"), "");
}

TEST(ReplacedFile, CommitReplacesTheLinkedFileWholeAndKeepsItsMode)
{
    testing::TempFolder folder;
    folder.write("old.cif", "OLD\n");
    ::chmod((folder.path() + "/old.cif").c_str(), 0640);
    fs::create_symlink("old.cif", folder.path() + "/run.cif");
    std::string why;
    auto file = ReplacedFile::open(folder.path() + "/run.cif", why);
    ASSERT_TRUE(file) << why;
    file->write("NEW ");
    file->mark_whole();
    // Text written after mark_whole still belongs to the file: the commit delivers both pieces,
    // "NEW WHOLE\n".
    file->write("WHOLE\n");
    EXPECT_EQ(folder.read("old.cif"), "OLD\n");  // nothing is seen before the commit
    ASSERT_TRUE(file->commit(why)) << why;
    EXPECT_TRUE(fs::is_symlink(folder.path() + "/run.cif"));
    EXPECT_EQ(folder.read("old.cif"), "NEW WHOLE\n");
    EXPECT_EQ(fs::status(folder.path() + "/old.cif").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The two entries are old.cif and its link run.cif. A temporary file left by the commit would
    // make three.
    EXPECT_EQ(entries(folder), 2);
}

TEST(ReplacedFile, ANewFileGetsTheModeTheUmaskGives)
{
    testing::TempFolder folder;
    // The umask belongs to the whole process, so it is put back right after the open, before an
    // assertion can leave the test. The new file's mode must therefore come from the mask in force
    // at the open: 0666 without 027 is 0640.
    const mode_t old_mask = ::umask(027);
    std::string why;
    auto file = ReplacedFile::open(folder.path() + "/new.svg", why);
    ::umask(old_mask);
    ASSERT_TRUE(file) << why;
    ASSERT_TRUE(file->commit(why)) << why;
    EXPECT_EQ(fs::status(folder.path() + "/new.svg").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(ReplacedFile, AnythingButACommitLeavesTheFileAsItWas)
{
    testing::TempFolder folder;
    folder.write("kept.cif", "KEPT\n");
    const std::string path = folder.path() + "/kept.cif";
    std::string why;
    {
        // The inner block destroys the object without a commit, which must discard what was
        // written.
        auto dropped = ReplacedFile::open(path, why);
        ASSERT_TRUE(dropped);
        dropped->write("NEVER SEEN\n");
    }
    EXPECT_EQ(folder.read("kept.cif"), "KEPT\n");
    EXPECT_EQ(entries(folder), 1);

    // A write that fails (here at a file-size limit) ends with the old file and no other.
    pid_t child = ::fork();
    // The child takes the limit and the ignored signal, so the test process keeps its own. With
    // SIGXFSZ ignored, a write past the limit fails with an error instead of killing the child.
    // _exit skips destructors, so the child does not clean up the parent's folder.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit r{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &r);
        auto file = ReplacedFile::open(path, why);
        try {
            // 200000 bytes against a limit of 1000. Both calls stand in the try block, as the
            // error may come from either. Exit code 0 means that it came and commit then refused,
            // 2 that commit succeeded, 3 that no error came.
            file->write(std::string(200000, 'x'));
            file->mark_whole();
        } catch (const FileError&) {
            ::_exit(file->commit(why) ? 2 : 0);
        }
        ::_exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(folder.read("kept.cif"), "KEPT\n");
    EXPECT_EQ(entries(folder), 1);
}

TEST(ReplacedFile, WhatIsNotARegularFileIsNeverReplaced)
{
    testing::TempFolder folder;
    fs::create_directory(folder.path() + "/dir");
    ::mkfifo((folder.path() + "/fifo").c_str(), 0644);
    struct Case {
        std::string path;
        const char* why;
    };
    // The FIFO has no process at its other end, so a plain blocking open would hang the test here
    // instead of giving a reason.
    const Case CASES[] = {
        {folder.path() + "/dir", "it is a folder"},
        {folder.path() + "/fifo", "it is a FIFO"},
        {"/dev/null", "it is a device"},
        {folder.path() + "/no/such/folder", "No such file or directory"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.path);
        std::string why;
        EXPECT_FALSE(ReplacedFile::open(c.path, why));
        EXPECT_EQ(why, c.why);
    }
    // Just dir and fifo: a refused open leaves no file of its own.
    EXPECT_EQ(entries(folder), 2);
}

}  // namespace
}  // namespace zor::io
