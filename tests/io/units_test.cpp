// Numbered units over files: record ends, read back after writing, fort.N defaults.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "io/units.hpp"
#include "temp_folder.hpp"

namespace zor::io {
namespace {

namespace fs = std::filesystem;

class UnitsTest : public ::testing::Test {
protected:
    // Units that no test opens or connects are looked up as fort.N in this folder, so it is set
    // before the test body runs.
    void SetUp() override { units.set_folder(folder.path()); }

    void put(const std::string& name, const std::string& bytes) { folder.write(name, bytes); }
    std::string get(const std::string& name) { return folder.read(name); }
    // Reads from the unit's present position to its end, so after an earlier read_record it
    // returns the rest and not the whole file.
    std::vector<std::string> read_all(Unit& u)
    {
        std::vector<std::string> out;
        std::string r;
        while (u.read_record(r))
            out.push_back(r);
        return out;
    }

    // The order of these members matters: dir is built from folder, and units, declared last, is
    // destroyed first, while the folder still exists.
    zor::testing::TempFolder folder;
    fs::path dir{folder.path()};
    Units units;
};

TEST_F(UnitsTest, ReadsLfCrLfAndALastLineWithoutEnd)
{
    // Four records for each of the three forms: a last line without an end still counts, and an
    // end after CARD 4 does not add an empty fifth record.
    const std::vector<std::string> expected{"CARD 1", "", "CARD 3", "CARD 4"};
    for (const char* bytes : {"CARD 1\n\nCARD 3\nCARD 4\n", "CARD 1\r\n\r\nCARD 3\r\nCARD 4",
                              "CARD 1\n\r\nCARD 3\r\nCARD 4\n"}) {
        SCOPED_TRACE(bytes);
        put("deck.ZOR", bytes);
        // Opening unit 7 again in each pass replaces its former file position, so reading starts
        // at the first record.
        ASSERT_TRUE(units.open_old(7, (dir / "deck.ZOR").string()));
        EXPECT_EQ(read_all(*units.for_reading(7)), expected);
    }
}

TEST_F(UnitsTest, MissingFileCannotBeOpenedOrRead)
{
    EXPECT_FALSE(units.open_old(7, (dir / "none.ZOR").string()));
    // Unit 9 was neither opened nor connected, and the run folder holds no fort.9, so there is
    // nothing to fall back on.
    EXPECT_EQ(units.for_reading(9), nullptr);
}

TEST_F(UnitsTest, WrittenRecordsAreReadBackAndRewound)
{
    ASSERT_TRUE(units.open_replace(8, (dir / "x.NEW").string()));
    Unit& u = *units.for_writing(8);
    u.write_record("CYCLE   1");
    u.write_record("FILES   7");
    std::string r;
    // Reading after writing on the same unit starts at the first record and must see records that
    // were still buffered.
    ASSERT_TRUE(units.for_reading(8)->read_record(r));
    EXPECT_EQ(r, "CYCLE   1");
    // A write goes to the end of the file and leaves the reading position alone. One record has
    // been read, so the next reads give FILES 7 and then CYCLE 2.
    u.write_record("CYCLE   2");
    EXPECT_EQ(read_all(*units.for_reading(8)), (std::vector<std::string>{"FILES   7", "CYCLE   2"}));
    units.for_reading(8)->rewind();
    EXPECT_EQ(read_all(*units.for_reading(8)).size(), 3u);
    // Written records end with CR LF. The file is complete without a close, because the reads
    // above made the unit write out its buffer.
    EXPECT_EQ(get("x.NEW"), "CYCLE   1\r\nFILES   7\r\nCYCLE   2\r\n");
}

TEST_F(UnitsTest, UnconnectedUnitIsFortNInTheRunFolder)
{
    put("fort.9", "FILES   7\n");
    Unit* u = units.for_reading(9);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(read_all(*u), std::vector<std::string>{"FILES   7"});
    // Writing to a unit the run did not open appends: what the file held is kept.
    units.for_writing(9)->write_record("CYCLE   1");
    units.close_all();
    // The old record keeps its bare LF and the added one gets CR LF: appending does not rewrite
    // what was there.
    EXPECT_EQ(get("fort.9"), "FILES   7\nCYCLE   1\r\n");
    // With no fort.11 in the folder, writing creates it.
    units.for_writing(11)->write_record("X");
    units.close_all();
    EXPECT_EQ(get("fort.11"), "X\r\n");
}

TEST_F(UnitsTest, ConnectedPathTakesPrecedence)
{
    put("groups.dat", "  229\n");
    units.connect(10, (dir / "groups.dat").string());
    // for_reading opens the connected path by itself; no open_old comes first.
    ASSERT_NE(units.for_reading(10), nullptr);
    EXPECT_EQ(read_all(*units.for_reading(10)), std::vector<std::string>{"  229"});
}

TEST_F(UnitsTest, ReplaceEmptiesAnExistingFile)
{
    put("x.OUT", "old listing\r\n");
    // With the last argument true, the first column of a record is a control column and not text:
    // " NEW" arrives in the file as "NEW".
    ASSERT_TRUE(units.open_replace(12, (dir / "x.OUT").string(), true));
    units.for_writing(12)->write_record(" NEW");
    units.close_all();
    EXPECT_EQ(get("x.OUT"), "NEW\r\n");
}

}  // namespace
}  // namespace zor::io

namespace zor::io {
namespace {

TEST_F(UnitsTest, FallbackOnlyWhenFortNIsMissing)
{
    put("shipped.dat", "SHIPPED\n");
    units.set_fallback(10, (dir / "shipped.dat").string());
    EXPECT_EQ(read_all(*units.for_reading(10)), std::vector<std::string>{"SHIPPED"});
    // The reset makes the unit be looked up again, so that the fort.10 written next is found
    // instead of the file already open.
    units.reset();
    put("fort.10", "OWN\n");
    EXPECT_EQ(read_all(*units.for_reading(10)), std::vector<std::string>{"OWN"});
}

}  // namespace
}  // namespace zor::io

namespace zor::io {
namespace {

TEST_F(UnitsTest, WhatIsNotARegularFileOrFailsAtOnceCannotBeRead)
{
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    struct Case {
        std::string path;
        const char* why;
    };
    const Case CASES[] = {
        {(dir / "folder").string(), "it is a directory"},
        {(dir / "fifo").string(), "it is a FIFO"},  // and no wait for a writer
        {"/dev/zero", "it is a device"},
        {"/proc/self/mem", "Input/output error"},  // a regular file whose first read fails
        {(dir / "none").string(), "No such file or directory"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.path);
        // The same unit is connected anew in each pass, so one refusal must not block the next
        // path.
        units.connect(9, c.path);
        EXPECT_EQ(units.for_reading(9), nullptr);
        // The reason is asked for right after the failed call, since the next failure brings
        // another text.
        EXPECT_EQ(units.why(), c.why);
    }
    // /dev/null is a device too, but unlike /dev/zero it is accepted and reads as an empty file.
    units.connect(9, "/dev/null");
    ASSERT_NE(units.for_reading(9), nullptr);
    EXPECT_TRUE(read_all(*units.for_reading(9)).empty());
}

TEST_F(UnitsTest, CrAloneEndsARecordAndLongLinesKeepOneColumnMore)
{
    // Longer than MAX_RECORD_KEPT: the record is cut there, the rest of the line is passed over,
    // and LAST is still the next record.
    const std::string long_line(200, 'X');
    // The two CRs in a row enclose an empty record, while the CR LF after CARD 4 is one end and
    // not two.
    put("deck.ZOR", "CARD 1\rCARD 2\r\rCARD 4\r\n" + long_line + "\nLAST");
    ASSERT_TRUE(units.open_old(7, (dir / "deck.ZOR").string()));
    EXPECT_EQ(read_all(*units.for_reading(7)),
              (std::vector<std::string>{"CARD 1", "CARD 2", "", "CARD 4",
                                        std::string(MAX_RECORD_KEPT, 'X'), "LAST"}));
}

// Skipping records ends where reading them would: every record end, empty records, a long
// line, the end of the file; one record at a time and several at once.
TEST_F(UnitsTest, SkippedRecordsEndWhereReadOnesDo)
{
    const std::string long_line(200, 'X');
    const std::string bytes = "CARD 1\rCARD 2\r\rCARD 4\r\n" + long_line + "\nLAST\n\nA\nB\r\nEND";
    const std::vector<std::string> all{"CARD 1", "CARD 2", "", "CARD 4", std::string(MAX_RECORD_KEPT, 'X'),
                                       "LAST", "", "A", "B", "END"};
    for (const bool memory : {false, true})
        for (int step = 1; step <= 4; ++step) {
            SCOPED_TRACE(::testing::Message() << "memory " << memory << ", step " << step);
            if (memory) {
                // Records held in memory take the same skips. The long one is already cut in
                // `all`, so passing over the rest of a long line is exercised by the file alone.
                units.open_memory(7, all);
            } else {
                put("deck.ZOR", bytes);
                ASSERT_TRUE(units.open_old(7, (dir / "deck.ZOR").string()));
            }
            Unit& u = *units.for_reading(7);
            // Skip `step` records, read one, and so on.
            std::vector<std::string> read, expected;
            std::string r;
            std::size_t i = 0;
            // The strict bound leaves one record to read after each skip. With step 4 of 10
            // records, the reads give records 4 and 9, counted from 0, and i ends at 10. With step
            // 3 they give 3 and 7, and two records remain.
            while (i + static_cast<std::size_t>(step) < all.size()) {
                EXPECT_TRUE(u.skip_records(step));
                i += static_cast<std::size_t>(step);
                EXPECT_TRUE(u.read_record(r));
                read.push_back(r);
                expected.push_back(all[i++]);
            }
            EXPECT_EQ(read, expected);
            // Skipping nothing succeeds even at the end of the file, where steps 1 and 4 arrive.
            EXPECT_TRUE(u.skip_records(0));
            // One more than what remains must fail, and it uses up the rest, so the read after it
            // fails too.
            EXPECT_EQ(u.skip_records(static_cast<int>(all.size() - i) + 1), false);
            EXPECT_FALSE(u.read_record(r));
        }
}

// Many short records, some empty, across the blocks the file is read in, with a CR LF
// end now and then: skips of every size end where reading ends.
TEST_F(UnitsTest, SkipsOfManyShortRecordsEndWhereReadsDo)
{
    std::string bytes;
    std::vector<std::string> all;
    for (int i = 0; i < 3000; ++i) {
        // Lengths run through 0 to 22 in a mixed order, with an empty record at each multiple of
        // 23, and the letter changes from record to record. A skip that is off by one therefore
        // shows. The whole comes to 36006 bytes.
        all.push_back(std::string(static_cast<std::size_t>(i * 7 % 23), static_cast<char>('A' + i % 26)));
        bytes += all.back() + (i % 401 == 0 ? "\r\n" : "\n");
    }
    put("groups.dat", bytes);
    for (const int step : {1, 2, 15, 16, 17, 40}) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(units.open_old(10, (dir / "groups.dat").string()));
        Unit& u = *units.for_reading(10);
        std::string r;
        std::size_t i = 0;
        while (i + static_cast<std::size_t>(step) < all.size()) {
            ASSERT_TRUE(u.skip_records(step));
            i += static_cast<std::size_t>(step);
            ASSERT_TRUE(u.read_record(r));
            // ASSERT ends the test at the first difference, as one misplaced skip would put the
            // later records out of step as well.
            ASSERT_EQ(r, all[i]) << "record " << i;
            ++i;
        }
        EXPECT_FALSE(u.skip_records(static_cast<int>(all.size() - i) + 1));
    }
}

TEST_F(UnitsTest, WritesAreBufferedUntilAFlushOrARead)
{
    ASSERT_TRUE(units.open_replace(8, (dir / "x.NEW").string()));
    units.for_writing(8)->write_record("CYCLE   1");
    // open_replace has already created the file, empty, while the record waits in the buffer.
    EXPECT_EQ(get("x.NEW"), "");
    units.flush_all();
    EXPECT_EQ(get("x.NEW"), "CYCLE   1\r\n");
    // A second unit on the same file: reading it writes out what the first one holds.
    units.for_writing(8)->write_record("CYCLE   2");
    units.connect(11, (dir / "x.NEW").string());
    EXPECT_EQ(read_all(*units.for_reading(11)), (std::vector<std::string>{"CYCLE   1", "CYCLE   2"}));
}

TEST_F(UnitsTest, AFailedWriteIsReportedNamingTheFile)
{
    // /dev/full can be opened, but writing to it fails for lack of space. The record is accepted
    // into the buffer, so the error appears at close_all and must name the file there.
    ASSERT_TRUE(units.open_replace(12, "/dev/full", true));
    units.for_writing(12)->write_record(" A RECORD");
    try {
        units.close_all();
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_STREQ(e.what(), "cannot write /dev/full: No space left on device");
    }
}

TEST_F(UnitsTest, AnInterruptWritesOutWhatIsBuffered)
{
    const std::string path = (dir / "x.OUT").string();
    pid_t pid = ::fork();
    if (pid == 0) {
        // Called in the child, so the signal handling of the test process is unchanged. The child
        // also writes through Units of its own, not the fixture's.
        flush_outputs_on_interrupt();
        Units child;
        child.open_replace(12, path, true);
        child.for_writing(12)->write_record(" WRITTEN BEFORE THE SIGNAL");
        ::raise(SIGTERM);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // After writing out the buffer, the process must still die of the signal itself, so that its
    // parent sees the cause. An exit code of 0 would mean that SIGTERM did not end it.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // No CR LF follows: in a file with a control column, the last record has no end yet when the
    // signal comes, while close_all supplies one.
    EXPECT_EQ(get("x.OUT"), "WRITTEN BEFORE THE SIGNAL");
}

}  // namespace
}  // namespace zor::io

namespace zor::io {
namespace {

TEST_F(UnitsTest, TheDeckIsNeverWrittenUnderAnyUnit)
{
    put("deck.ZOR", "TITLE\n");
    std::string why;
    units.attach_input(7, InputFile::open((dir / "deck.ZOR").string(), why), true);
    // Unit 9 reaches the same file by its path, so the refusal has to go by the file and not by
    // the unit number.
    units.connect(9, (dir / "deck.ZOR").string());
    for (int n : {7, 9}) {
        SCOPED_TRACE(n);
        EXPECT_THROW(units.for_writing(n), FileError);
    }
    // The refusal comes before anything is emptied or appended.
    EXPECT_EQ(get("deck.ZOR"), "TITLE\n");
    EXPECT_NE(units.for_writing(11), nullptr);
}

}  // namespace
}  // namespace zor::io
