// Whole runs in a folder of their own against what a file system can do to them: outputs
// that are the deck or each other, full disks, a second run, closed standard streams,
// inputs that are not files, decks that are not text, and a memory limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/program_in_folder.hpp"
#include "temp_folder.hpp"

namespace zor::frontend {
namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process in a folder of its own and checks the exit status, the
// messages on standard error and the files left behind. A test puts a deck in the folder, sets up
// an obstacle such as a link, a lock, a closed stream or a memory limit, runs the program and
// reads the outcome from an Ended. The status expected is 0 for a finished run, 1 for a refused or
// failed one, 2 for a usage error and 3 when memory runs out. Where a run is refused, the tests
// also compare the old files byte for byte, because the refusal must come before an output is
// emptied.
const std::string DECK_TEXT = "TITLE A SMALL DECK\n"
                              "CELL   CUB               8.965     8.965     8.965      90.0"
                              "      90.0      90.0\n"
                              "ATOM   O1      0.1467     0.5  0.8533  O   \n"
                              "END\n"
                              "FINISH\n";

using testing::Ended;

// The program run in a folder of its own.
class FileSafetyTest : public testing::ProgramInFolder {};

TEST_F(FileSafetyTest, AnOutputThatIsAFileTheRunKeepsIsRefusedAndNothingChanges)
{
    struct Case {
        const char* what;
        std::function<void(FileSafetyTest&)> setup;
        std::vector<std::string> args;
        const char* message;
    };
    // Naming SOD.NEW still runs the experiment SOD, whose refined deck is SOD.NEW, so the first
    // case would overwrite the very file that was named. Each message is looked for as a part of
    // standard error.
    const std::vector<Case> CASES{
        {"the file named is the refined deck", [](FileSafetyTest& t) { t.put("SOD.NEW", "MINE\n"); },
         {"SOD.NEW"}, "SOD.NEW is the same file as the file named to run"},
        {"listing a link to the deck",
         [](FileSafetyTest& t) { fs::create_symlink("SOD.ZOR", t.path("SOD.OUT")); }, {"SOD.ZOR"},
         "SOD.OUT is the same file as SOD.ZOR"},
        {"listing a hard link to the deck",
         [](FileSafetyTest& t) { fs::create_hard_link(t.path("SOD.ZOR"), t.path("SOD.OUT")); },
         {"SOD.ZOR"}, "SOD.OUT is the same file as SOD.ZOR"},
        {"two outputs one file",
         [](FileSafetyTest& t) {
             // A hard link leaves two equal names and no link to follow, so only the identity of
             // the file shows that both outputs would go to one place.
             t.put("SOD.NEW", "OLD NEW\n");
             fs::create_hard_link(t.path("SOD.NEW"), t.path("SOD.CNT"));
         },
         {"SOD.ZOR"}, "SOD.CNT is the same file as SOD.NEW"},
        {"an output a connected unit",
         [](FileSafetyTest& t) { t.put("SOD.CNT", "OLD CNT\n"); },
         {"--unit", "9=SOD.CNT", "SOD.ZOR"}, "SOD.CNT is the same file as SOD.CNT (unit 9)"},
        {"an output cannot be opened",
         [](FileSafetyTest& t) {
             // The old listing could be opened without trouble; it must survive although the
             // failure comes from another output.
             t.put("SOD.OUT", "AN OLD LISTING\n");
             fs::create_directory(t.path("SOD.CNT"));
         },
         {"SOD.ZOR"},
         "ERROR OPENING FILE: SOD.CNT (Is a directory)"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        // Links and directories of the case before would otherwise stand in the way of this one's
        // setup.
        fresh_folder();
        put("SOD.ZOR", DECK_TEXT);
        c.setup(*this);
        std::vector<std::pair<std::string, std::string>> before;
        // The test for a regular file follows links, so a SOD.OUT that links to the deck is
        // recorded too, with the deck's bytes.
        for (const auto& e : fs::directory_iterator(folder->path()))
            if (e.is_regular_file())
                before.emplace_back(e.path().filename().string(), get(e.path().filename().string()));
        Ended e = run(c.args);
        EXPECT_EQ(e.status, 1);
        EXPECT_NE(e.err.find(c.message), std::string::npos) << e.err;
        EXPECT_EQ(e.err.find("ZOR Started"), std::string::npos);
        std::size_t files = 0;
        for (const auto& f : fs::directory_iterator(folder->path()))
            files += f.is_regular_file() ? 1 : 0;
        // The count shows a file that was added; the loop after it shows one whose bytes changed.
        EXPECT_EQ(files, before.size()) << "a file was made";
        for (const auto& [name, bytes] : before)
            EXPECT_EQ(get(name), bytes) << name;
    }
}

TEST_F(FileSafetyTest, ADeckOtherThanTheOneNamedIsSaid)
{
    put("SOD.ZOR", DECK_TEXT);
    // This text could not run as a deck, so status 0 also shows that SOD.ZOR was read in its
    // place.
    put("SOD.DAT", "not a deck\n");
    Ended e = run({"SOD.DAT"});
    EXPECT_EQ(e.status, 0);
    EXPECT_NE(e.err.find("zor76: the deck that runs is ./SOD.ZOR\n"), std::string::npos) << e.err;
    e = run({"SOD.ZOR"});
    EXPECT_EQ(e.err.find("the deck that runs"), std::string::npos) << e.err;
}

TEST_F(FileSafetyTest, AFailedWriteEndsTheRunWithStatus1AndNoCompletion)
{
    put("SOD.ZOR", DECK_TEXT);
    // /dev/full opens normally and fails each write with "No space left on device", so the error
    // comes up while the listing is written and not when it is opened.
    fs::create_symlink("/dev/full", path("SOD.OUT"));
    Ended e = run({"SOD.ZOR"});
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.err.find("zor76: cannot write ./SOD.OUT: No space left on device"),
              std::string::npos)
        << e.err;
    EXPECT_EQ(e.err.find("Run Complete"), std::string::npos);
}

TEST_F(FileSafetyTest, ASecondRunOfTheExperimentIsRefusedWhileTheListingIsHeld)
{
    put("SOD.ZOR", DECK_TEXT);
    put("SOD.OUT", "THE OTHER RUN'S LISTING\n");
    // Opened without O_TRUNC to keep the text. A flock belongs to the open file and not to the
    // process or the name, so the program's own open of SOD.OUT conflicts with this one.
    int held = ::open(path("SOD.OUT").c_str(), O_WRONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Ended e = run({"SOD.ZOR"});
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.err.find("SOD.OUT is in use by another run of SOD"), std::string::npos) << e.err;
    // The listing may be emptied only after its lock is obtained; otherwise the refused run would
    // destroy the other run's text.
    EXPECT_EQ(get("SOD.OUT"), "THE OTHER RUN'S LISTING\n");
    ::close(held);
    // The lock goes when its descriptor is closed, so the same command now succeeds.
    EXPECT_EQ(run({"SOD.ZOR"}).status, 0);
}

// Two real runs at once: the first is held up writing "ZOR Started" to a full pipe while it
// holds its listing; the second is refused at once and the first ends with its own listing.
TEST_F(FileSafetyTest, TwoRunsAtOnceNeverShareAListing)
{
    put("SOD.ZOR", DECK_TEXT);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::fcntl(p[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    // Without O_NONBLOCK the write that finds no room would hang the test. With a pipe of 64 KiB,
    // 16 blocks fit and the 17th write fails, which ends the loop. The flag is cleared afterwards
    // because the child shares it, and its write has to wait rather than fail.
    while (::write(p[1], block.data(), block.size()) > 0) {
    }
    ::fcntl(p[1], F_SETFL, 0);
    // The child changes folder and standard error for itself alone. Exit codes 120 and 121 tell a
    // failed chdir from a failed exec, and _exit leaves the test's own buffers and exit handlers
    // alone.
    pid_t first = ::fork();
    if (first == 0) {
        ::close(p[0]);
        if (::chdir(folder->path().c_str()) != 0)
            ::_exit(120);
        ::dup2(p[1], 2);
        ::execl(ZOR_BINARY, ZOR_BINARY, "--date", " 1-JAN-27", "SOD.ZOR", nullptr);
        ::_exit(121);
    }
    ::close(p[1]);
    // Wait until the first run holds its listing, as the kernel's table of locks shows it
    // (trying the lock here could take it from the run for a moment).
    auto held = [&] {
        struct stat s;
        if (::stat(path("SOD.OUT").c_str(), &s) != 0)
            return false;
        // The colon before and the space after make the whole number match: inode 567 is not found
        // in an entry that ends in :5678 or :1567.
        const std::string inode = ":" + std::to_string(s.st_ino) + " ";
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
            if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
                return true;
        return false;
    };
    // Waits at most 500 times 10 ms, about 5 seconds, before the assertion gives up.
    for (int i = 0; i < 500 && !held(); ++i)
        ::usleep(10000);
    ASSERT_TRUE(held());
    // The first run is still stuck on the full pipe here, so the two really overlap.
    Ended second = run({"SOD.ZOR"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("SOD.OUT is in use by another run of SOD"), std::string::npos)
        << second.err;
    char drain[4096];
    // Emptying the pipe lets the first run go on. The loop ends when that run exits, because this
    // process has already closed its own writing end.
    while (::read(p[0], drain, sizeof drain) > 0) {
    }
    ::close(p[0]);
    int status = 0;
    ::waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string listing = get("SOD.OUT");
    // Equal first and last positions mean at most one finish line; the next check rules out none,
    // where both would be npos.
    EXPECT_EQ(listing.find("ZOR 76 FINISHED"), listing.rfind("ZOR 76 FINISHED"));
    EXPECT_NE(listing.find("ZOR 76 FINISHED"), std::string::npos);
    // If a second run emptied the file while the first kept writing at its old offset, the gap
    // would read as NUL bytes.
    EXPECT_EQ(listing.find('\0'), std::string::npos);
}

TEST_F(FileSafetyTest, ClosedOrBrokenStandardStreamsNeverReachTheFiles)
{
    put("SOD.ZOR", DECK_TEXT);
    struct Case {
        const char* what;
        std::function<void()> in_child;
    };
    // A newly opened file takes the lowest free descriptor. With 2 closed, an output could become
    // standard error and receive the messages, which is why the listing is searched for "ZOR
    // Started" below.
    const Case CASES[] = {
        {"standard error closed", [] { ::close(2); }},
        {"all three closed",
         [] {
             ::close(0);
             ::close(1);
             ::close(2);
         }},
        {"standard error a pipe nobody reads",
         [] {
             // With the reading end closed, a write to standard error raises SIGPIPE or fails with
             // EPIPE; the run must still end with status 0.
             int p[2];
             if (::pipe(p) == 0) {
                 ::dup2(p[1], 2);
                 ::close(p[0]);
                 ::close(p[1]);
             }
         }},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        Ended e = run({"SOD.ZOR"}, c.in_child);
        EXPECT_EQ(e.status, 0);
        const std::string listing = get("SOD.OUT");
        EXPECT_NE(listing.find("ZOR 76 FINISHED"), std::string::npos);
        EXPECT_EQ(listing.find("ZOR Started"), std::string::npos);
        // This deck refines nothing and both files stay empty, so a stray message in either would
        // show.
        EXPECT_EQ(get("SOD.NEW") + get("SOD.CNT"), "");
    }
}

TEST_F(FileSafetyTest, ADeckThatIsNotAFileOrNotTextIsRefusedBeforeAnythingIsReplaced)
{
    struct Case {
        const char* what;
        std::function<void(FileSafetyTest&)> setup;
        const char* message;
    };
    // The NUL case gives its length, 17, because a plain literal would end at the first NUL: 7
    // bytes for TITLE, 6 for CELL and 4 for END, line ends included. Two of these three lines hold
    // a NUL, as the message says.
    const std::vector<Case> CASES{
        {"a directory", [](FileSafetyTest& t) { fs::create_directory(t.path("SOD.ZOR")); },
         "(it is a directory)"},
        {"a FIFO", [](FileSafetyTest& t) { ::mkfifo(t.path("SOD.ZOR").c_str(), 0644); },
         "(it is a FIFO)"},
        {"a device", [](FileSafetyTest& t) { fs::create_symlink("/dev/zero", t.path("SOD.ZOR")); },
         "(it is a device)"},
        {"UTF-16",
         [](FileSafetyTest& t) {
             // The little-endian byte order mark, then each ASCII character followed by a zero
             // byte, so "T" becomes 54 00.
             std::string bytes = "\xFF\xFE";
             for (char ch : DECK_TEXT)
                 bytes += std::string{ch, '\0'};
             t.put("SOD.ZOR", bytes);
         },
         "the deck SOD.ZOR cannot be run: it is UTF-16 or UTF-32 text"},
        {"NUL bytes",
         [](FileSafetyTest& t) { t.put("SOD.ZOR", std::string("TITLE\0\nCELL\0\nEND\n", 17)); },
         "it is not a text file (NUL bytes in 2 of 3 lines)"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        // The directory, FIFO or link of the case before has to go first, since mkfifo and
        // create_symlink fail on a name that is taken.
        fs::remove(path("SOD.ZOR"), ignored);
        fs::remove_all(path("SOD.ZOR"), ignored);
        c.setup(*this);
        // The file named on the command line is a good deck, so the refusal can only be about
        // SOD.ZOR, the one that would run.
        put("SOD.DAT", DECK_TEXT);
        put("SOD.OUT", "AN OLD LISTING\n");
        Ended e = run({"SOD.DAT"});
        EXPECT_EQ(e.status, 1);
        EXPECT_NE(e.err.find(c.message), std::string::npos) << e.err;
        EXPECT_EQ(get("SOD.OUT"), "AN OLD LISTING\n");
        EXPECT_FALSE(fs::exists(path("SOD.NEW")));
    }
}

TEST_F(FileSafetyTest, AFilesUnitThatIsNotAFileCannotBeRead)
{
    // Column 1 of a listing record is its carriage control: the first "*" is not printed.
    put("SOD.ZOR", "TITLE CARDS FROM UNIT 9\nFILES   9\nEND\nFINISH\n");
    // Opening a FIFO to read normally waits for a writer, and none ever comes here; the run has to
    // notice the kind of file or it would hang.
    for (const char* kind : {"directory", "FIFO"}) {
        SCOPED_TRACE(kind);
        std::error_code ignored;
        fs::remove_all(path("fort.9"), ignored);
        if (std::string(kind) == "directory")
            fs::create_directory(path("fort.9"));
        else
            ::mkfifo(path("fort.9").c_str(), 0644);
        Ended e = run({"SOD.ZOR"});
        // A bad FILES card is reported in the listing and does not fail the run.
        EXPECT_EQ(e.status, 0);
        EXPECT_NE(get("SOD.OUT").find("** ERROR ON FILES CARD: FILE  9 CANNOT BE READ"),
                  std::string::npos);
    }
}

TEST_F(FileSafetyTest, CrOnlyLineEndsReadLikeLf)
{
    put("LF.ZOR", DECK_TEXT);
    std::string cr = DECK_TEXT;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    put("CR.ZOR", cr);
    ASSERT_EQ(run({"LF.ZOR"}).status, 0);
    ASSERT_EQ(run({"CR.ZOR"}).status, 0);
    // Makes sure that the listing used for comparison is a complete one, so that two equally
    // broken listings cannot pass.
    EXPECT_NE(get("LF.OUT").find("ZOR 76 FINISHED"), std::string::npos);
    std::string expected = get("LF.OUT");
    std::string actual = get("CR.OUT");
    const std::string lf_name = "LF.ZOR", cr_name = "CR.ZOR";
    // The listing names its deck, the one difference allowed. Both names have six characters, so
    // the columns stay in place.
    expected.replace(expected.find(lf_name), lf_name.size(), cr_name);
    EXPECT_EQ(actual, expected);
}

TEST_F(FileSafetyTest, DashesEndTheOptionsAndAnEmptyDeckNameIsAUsageError)
{
    put("-X.ZOR", DECK_TEXT);
    Ended e = run({"--", "-X.ZOR"});
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_TRUE(fs::exists(path("-X.OUT")));
    e = run({""});
    EXPECT_EQ(e.status, 2);
    EXPECT_NE(e.err.find("zor76: the deck name is empty"), std::string::npos);
    // Without the dashes the same name is taken for an option and refused, although the file
    // exists.
    EXPECT_EQ(run({"-X.ZOR"}).status, 2);
}

// How finely the address-space limits are tried: the program's own needs lie in a window
// of about a megabyte between what the libraries need and what a run needs.
constexpr rlim_t STEP = rlim_t{64} << 10;

// The smallest address-space limit under which the program starts at all, found by halving.
rlim_t smallest_limit_that_starts(const std::function<Ended(rlim_t)>& run_under)
{
    // The search keeps high at a limit that works and low at one that does not. The 4 GiB end is
    // tried first, and 0 is returned if even that fails; the 1 MiB end is taken to be too small
    // without a try.
    rlim_t low = 1 << 20, high = rlim_t{4} << 30;
    if (run_under(high).status != 0)
        return 0;
    // Each pass halves the gap, so about 16 runs bring 4 GiB down to 64 KiB.
    while (high - low > STEP) {
        rlim_t mid = low + (high - low) / 2;
        (run_under(mid).status == 0 ? high : low) = mid;
    }
    // Returns the end that was seen to work, at most one STEP above the true threshold.
    return high;
}

TEST_F(FileSafetyTest, MemoryIsBoundedByTheProgramNotByItsInput)
{
    // The limit is set by the function returned, which runs in the child, so the test itself is
    // never limited. The number is captured by value because that function outlives this call.
    auto limited = [](rlim_t bytes) {
        return [bytes] {
            struct rlimit r{bytes, bytes};
            ::setrlimit(RLIMIT_AS, &r);
        };
    };
    auto version_under = [&](rlim_t bytes) { return run({"--version"}, limited(bytes)); };
    put("SMALL.ZOR", "FINISH\n");
    auto small_under = [&](rlim_t bytes) { return run({"SMALL.ZOR"}, limited(bytes)); };
    // Measured with a whole run of the smallest deck and not with --version, so it includes what a
    // run allocates.
    const rlim_t floor = smallest_limit_that_starts(small_under);
    if (floor == 0)
        GTEST_SKIP() << "the program does not start in 4 GiB of address space (a sanitizer build)";

    // A deck of 512 MiB, most of it one line without an end, runs under a limit a few
    // megabytes above what an empty deck needs.
    {
        int fd = ::open(path("BIG.ZOR").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string head = "TITLE A HUGE LAST LINE\nEND\n";
        ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        // Extending the file this way leaves a hole that takes up next to no disk space, and the
        // hole has no line end in it.
        ASSERT_EQ(::ftruncate(fd, off_t{512} << 20), 0);  // the rest reads as NUL bytes
        ::close(fd);
    }
    // Only 8 MiB more than the smallest deck needs, against 512 MiB of input: holding the file or
    // its last line in memory would fail.
    Ended big = run({"BIG.ZOR"}, limited(floor + (rlim_t{8} << 20)));
    EXPECT_EQ(big.status, 0) << big.err << " signal " << big.signal;
    EXPECT_NE(get("BIG.OUT").find("ZOR 76 FINISHED"), std::string::npos);

    // Below what the program needs, allocation fails: a message and status 3, never a crash.
    bool stopped_with_message = false;
    // Goes down in steps of 64 KiB from a limit known to work until a run reports that memory ran
    // out. Stopping at half the floor keeps the loop finite and the unsigned number from wrapping.
    for (rlim_t bytes = floor; bytes > floor / 2 && !stopped_with_message; bytes -= STEP) {
        if (version_under(bytes).status != 0)
            break;  // no longer even starts: the limit is below the libraries themselves
        Ended e = small_under(bytes);
        EXPECT_EQ(e.signal, 0) << "killed at a limit of " << bytes;
        if (e.status == 3) {
            EXPECT_NE(e.err.find("zor76: stopped: out of memory"), std::string::npos) << e.err;
            stopped_with_message = true;
        }
    }
    // Without this the loop could end without having met a limit at which the program starts but
    // cannot finish a run, and nothing would have been tested.
    EXPECT_TRUE(stopped_with_message);
}

}  // namespace
}  // namespace zor::frontend
