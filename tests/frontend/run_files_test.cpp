// The run's files: experiment name, opens in order, banner and the open-failure message.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "frontend/run_files.hpp"
#include "temp_folder.hpp"
#include "test_run.hpp"

namespace zor::frontend {
namespace {

namespace fs = std::filesystem;

// Checks how a run's files are named, found and opened, using real files in a temporary folder.
// Each opening test first writes decks there, then passes the folder and a bare name to
// open_run_files, and judges the result by the returned failure, the records read from unit 7 and
// the files left on disk. Listings are read back only after close_all on the run's units. The
// failure tests also fix the order of opening: deck, then listing, then the .NEW file.
class RunFilesTest : public ::testing::Test {
protected:
    void put(const std::string& name, const std::string& bytes) { folder.write(name, bytes); }
    std::string get(const std::string& name) { return folder.read(name); }

    testing::TempFolder folder;
    // Must stay below folder: members are initialized in declaration order, and this one reads
    // folder.path().
    fs::path dir{folder.path()};
    std::unique_ptr<zor::Run> run = std::make_unique<zor::Run>();
};

TEST(ExperimentName, TextBeforeTheFirstDot)
{
    struct Case {
        const char* bare;
        const char* name;
    };
    // The first dot ends the name, so A.B.ZOR gives A and .ZOR gives an empty name. A single blank
    // stays part of it, as in MY DECK, while the three blanks in AB   CD end it.
    const Case CASES[] = {
        {"SAMPLE.ZOR", "SAMPLE"}, {"SAMPLE.DAT", "SAMPLE"}, {"A.B.ZOR", "A"},
        {"SAMPLE", "SAMPLE"},     {".ZOR", ""},             {"MY DECK", "MY DECK"},
        {"AB   CD", "AB"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.bare);
        EXPECT_EQ(experiment_name(c.bare), c.name);
    }
}

// When <name>.ZOR does not exist, a file whose name differs from it only in the case of the
// extension is the deck; the outputs keep their names. Two such files are an error.
TEST(DeckName, OtherCaseOfTheExtensionIsTheDeckWhenItIsTheOnlyOne)
{
    struct Case {
        std::vector<const char*> files;
        const char* named;
        const char* reads;    // the deck that runs, "" when none does
        const char* message;  // what the open says then, up to its reason
    };
    // SAMPLE.ZOR wins over SAMPLE.zor even when the latter is named. In the last row neither file
    // counts: Mine.zor differs in the name itself and mine.zorro has a longer extension. The rows
    // with two spellings need a file system that distinguishes case.
    const Case CASES[] = {
        {{"lower.zor"}, "lower.zor", "lower.zor", ""},
        {{"Mixed.Zor"}, "Mixed.Zor", "Mixed.Zor", ""},
        {{"mine.zor"}, "mine.DAT", "mine.zor", ""},
        {{"SAMPLE.ZOR", "SAMPLE.zor"}, "SAMPLE.zor", "SAMPLE.ZOR", ""},
        {{"two.zor", "two.Zor"}, "two.zor", "",
         "***** ERROR OPENING FILE: two.ZOR does not exist, and two.Zor and two.zor both differ "
         "from it only in case"},
        {{"Mine.zor", "mine.zorro"}, "mine.zor", "", "***** ERROR OPENING FILE: mine.ZOR"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.named);
        testing::TempFolder folder;
        // Each deck carries its own file name in its first record, so the record read later shows
        // which file was opened.
        for (const char* f : c.files)
            folder.write(f, std::string("TITLE ") + f + "\nFINISH\n");
        auto run = std::make_unique<zor::Run>();
        const std::optional<OpenFailure> failure = open_run_files(*run, folder.path(), c.named);
        const std::string message = failure ? failure->message() : "";
        const std::string base = experiment_name(c.named);
        if (*c.reads == '\0') {
            // Cuts the message at its first double blank, where the padding before the reason
            // starts; without one, the whole message is compared.
            EXPECT_EQ(message.substr(0, message.find("  ")), c.message);
            EXPECT_FALSE(fs::exists(fs::path(folder.path()) / (base + ".OUT")));
            continue;
        }
        ASSERT_EQ(message, "");
        std::string card;
        ASSERT_TRUE(run->units.for_reading(7)->read_record(card));
        EXPECT_EQ(card, std::string("TITLE ") + c.reads);
        run->units.close_all();
        // The fixed text before the name is 28 characters long. The listing shows the deck's real
        // spelling, although the file itself is named from base: mine.DAT reads mine.zor and
        // writes mine.OUT.
        EXPECT_EQ(testing::lines_of(folder.read(base + ".OUT"))[13].substr(0, 28 + std::strlen(c.reads)),
                  std::string(" CONTROL FILE FOR THIS RUN: ") + c.reads);
        for (const char* ext : {".NEW", ".CNT"})
            EXPECT_TRUE(fs::exists(fs::path(folder.path()) / (base + ext))) << ext;
    }
}

TEST(DeckName, RunOfTheFileReadsItWhenItIsNameDotZorInAnyCase)
{
    for (const char* name : {"sod.ZOR", "sod.zor", "SOD.Zor"})
        EXPECT_TRUE(runs_as_deck(name)) << name;
    // sod.b.ZOR is refused because its name ends at the first dot, which would lead to sod.ZOR, a
    // different file.
    for (const char* name : {"sod.deck", "sod.b.ZOR", "SOD", "sod.ZOR.txt", "sod.zo"})
        EXPECT_FALSE(runs_as_deck(name)) << name;
}

TEST_F(RunFilesTest, OpensTheFourFilesAndWritesTheBanner)
{
    put("SAMPLE.ZOR", "FINISH\n");
    // If the old listing were appended to, the line count and the first lines checked below would
    // be wrong.
    put("SAMPLE.OUT", "an older listing that must go\r\n");
    ASSERT_EQ(open_run_files(*run, dir.string(), "SAMPLE.DAT"), std::nullopt);
    EXPECT_EQ(run->model.input_unit, 7);
    EXPECT_EQ(run->model.listing_unit, 12);
    EXPECT_EQ(run->model.nfilea, 8);
    std::string card;
    ASSERT_TRUE(run->units.for_reading(7)->read_record(card));
    EXPECT_EQ(card, "FINISH");
    run->units.close_all();

    std::vector<std::string> lines = testing::lines_of(get("SAMPLE.OUT"));
    ASSERT_EQ(lines.size(), 15u);
    // Box lines are 75 characters wide: a star, 72 columns, a star and a trailing blank.
    const std::string edge = "*" + std::string(72, '*') + "* ";
    const std::string side = "*" + std::string(72, ' ') + "* ";
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], edge);
    EXPECT_EQ(lines[3], side);
    EXPECT_EQ(lines[4], side);
    // The 72 inner columns are 28 blanks, the 9 characters of the program name and 35 blanks.
    EXPECT_EQ(lines[5], "*" + std::string(11 + 17, ' ') + "ZOR76-02A" + std::string(23 + 12, ' ') + "* ");
    // Only the width and left margin of these three lines are fixed here, not their text.
    for (int i = 6; i <= 8; ++i) {
        EXPECT_EQ(lines[static_cast<std::size_t>(i)].size(), 75u);
        EXPECT_EQ(lines[static_cast<std::size_t>(i)].substr(0, 12), "*" + std::string(11, ' '));
    }
    EXPECT_EQ(lines[9], side);
    EXPECT_EQ(lines[10], edge);
    EXPECT_EQ(lines[11], "");
    EXPECT_EQ(lines[12], "");
    // The name is padded to 64 columns, so the 10 characters of SAMPLE.ZOR leave 54 blanks.
    EXPECT_EQ(lines[13], " CONTROL FILE FOR THIS RUN: SAMPLE.ZOR" + std::string(64 - 10, ' '));
    EXPECT_EQ(lines[14], "");
    EXPECT_EQ(get("SAMPLE.NEW"), "");
    EXPECT_EQ(get("SAMPLE.CNT"), "");
}

TEST_F(RunFilesTest, ControlFileNameIsCutTo64Characters)
{
    // With its extension the name has 74 characters; the listing drops the last ten, yet the files
    // are opened under the full name.
    std::string base(70, 'N');
    put(base + ".ZOR", "");
    ASSERT_EQ(open_run_files(*run, dir.string(), base + ".ZOR"), std::nullopt);
    run->units.close_all();
    std::vector<std::string> lines = testing::lines_of(get(base + ".OUT"));
    ASSERT_GE(lines.size(), 14u);
    EXPECT_EQ(lines[13], " CONTROL FILE FOR THIS RUN: " + std::string(64, 'N'));
}

TEST_F(RunFilesTest, FailedOpenStopsTheSequenceWithTheFileAndItsReason)
{
    const std::optional<OpenFailure> missing = open_run_files(*run, dir.string(), "MISSING.ZOR");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->file, "MISSING.ZOR");
    EXPECT_EQ(missing->reason, "No such file or directory");
    // The message, then its reason after five blanks (the error dialog shows what is before);
    // on the console one blank apart.
    EXPECT_EQ(missing->message(), "***** ERROR OPENING FILE: MISSING.ZOR" +
                                      std::string(60 - 11, ' ') +
                                      "     (No such file or directory)");
    EXPECT_EQ(missing->console_line(),
              "***** ERROR OPENING FILE: MISSING.ZOR (No such file or directory)");
    // The deck is opened before the listing is created, so a missing deck leaves no output behind.
    EXPECT_FALSE(fs::exists(dir / "MISSING.OUT"));

    // The message gives the name 60 columns; the console the whole name, even one with five
    // blanks in it.
    const std::string base = std::string(70, 'L') + "     L";
    const std::optional<OpenFailure> long_name = open_run_files(*run, dir.string(), base + ".ZOR");
    ASSERT_TRUE(long_name);
    // 92 is 26 characters of fixed text, 60 of the name and 6 for the gap with its bracket.
    EXPECT_EQ(long_name->message().substr(0, 92),
              "***** ERROR OPENING FILE: " + std::string(60, 'L') + "     (");
    EXPECT_EQ(long_name->console_line(),
              "***** ERROR OPENING FILE: " + base + ".ZOR (No such file or directory)");
}

TEST_F(RunFilesTest, UnwritableFolderFailsAtTheListing)
{
    put("RO.ZOR", "FINISH\n");
    // A folder cannot be opened as a file for writing whatever the user's rights, so this fails
    // even for an administrator.
    fs::create_directories(dir / "RO.OUT");  // a folder where the listing should go
    const std::optional<OpenFailure> failure = open_run_files(*run, dir.string(), "RO.ZOR");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->file, "RO.OUT");
    EXPECT_FALSE(fs::exists(dir / "RO.NEW"));
}

}  // namespace
}  // namespace zor::frontend
