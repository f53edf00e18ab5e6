// The refined deck and the structure-plot file written from the model as it stands.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "driver/refined_deck.hpp"
#include "driver/structure_file.hpp"
#include "temp_folder.hpp"
#include "test_run.hpp"

namespace zor::driver {
namespace {

using testing::lines_of;
using testing::TestRun;

// Resizing pads a short text with blanks but would also cut one longer than the width.
std::string padded(std::string s, std::size_t width)
{
    s.resize(width, ' ');
    return s;
}

// Two atoms of a refined cubic cell after the closing pass of five cycles.
void two_atoms(model::JobModel& m)
{
    // Atom arrays are filled from index 1. Cycle 6 of 5 is the state after the closing pass, which
    // the CYCLE card shows as 5. The second label has six characters to show where each file cuts
    // it, and its negative y fills the eight columns of its field, leaving no blank before it.
    m.job_title = "SODALITE REFINED";
    m.cycle_count = 5;
    m.current_cycle = 6;
    m.crystal_system = "CUB";
    m.cell = {8.965f, 8.965f, 8.965f, 90.0f * model::DEG_TO_RAD, 90.0f * model::DEG_TO_RAD,
              90.0f * model::DEG_TO_RAD};
    m.atom_count = 2;
    m.total_atoms = 2;
    m.atom_label[1] = "SI1A";
    m.atom_label[2] = "SI1B56";
    m.atom_xyz[1] = {0.25f, 0.5f, 0.0f};
    m.atom_xyz[2] = {0.1467f, -0.5f, 0.8533f};
}

// Distances between the two atoms: entry 1 in group A (ratio 0.8), entry 2 outside any group,
// the third distance's weight multiplied by the out-of-range factor 3.
void three_distances(model::JobModel& m)
{
    m.distance_count = 3;
    for (int d = 1; d <= 3; ++d) {
        m.dist_atom1[d] = 1;
        m.dist_atom2[d] = 2;
        m.dist_state[d] = 1;
    }
    // Distances 1 and 3 share entry 1 of the DO table, so both cards must show the same DO, 1.6,
    // and the same mark.
    m.dist_do[1] = 1;
    m.dist_do[2] = 2;
    m.dist_do[3] = 1;
    m.dist_weight[1] = 4.0f;
    m.dist_weight[2] = 1.0f;
    // The cards carry the square root of the weight, after the out-of-range factor has been taken
    // out: 36 / 9 = 4 gives 2.0, the same as distance 1 with its plain weight of 4. State 2 is
    // what tells this distance from the other two, which have state 1 and keep their weight as it
    // is.
    m.dist_weight[3] = 36.0f;
    m.dist_state[3] = 2;
    m.range_weight_factor_sq = 9.0f;
    m.do_count = 2;
    m.do_value[1] = 1.6f;
    m.do_ratio[1] = 0.8f;
    m.do_variable[1] = 1;
    m.do_value[2] = 2.62f;
    // Zero puts entry 2 outside any group although it has a mark, C. The two kinds of DISTAN block
    // treat that mark differently, which the tests below rely on.
    m.do_variable[2] = 0;
    m.ndov = 1;
    m.do_mark[1] = "A";
    m.do_mark[2] = "C";
}

const std::string NATOM_1 = "NATOM  SI1A   0.25000 0.50000 0.00000";
const std::string NATOM_2 = "NATOM  SI1B56 0.14670-0.50000 0.85330";

// With no refined cell, no constant-ratio cycles and no APID cycle, neither CELL nor DISTAN cards
// are due. The first FILES card follows the atoms and the second closes the block, so they stand
// next to each other.
TEST(RefinedDeck, BlockWithoutCellOrDistancesEndsWithTwoFilesCards)
{
    TestRun t;
    two_atoms(t.model());
    write_refined_deck(*t);
    EXPECT_EQ(lines_of(t.unit_text(8)),
              (std::vector<std::string>{padded("TITLE SODALITE REFINED", 78),
                                        "CYCLE    5    0    0", NATOM_1, NATOM_2, "FILES   7",
                                        "FILES   7"}));
    EXPECT_EQ(t.listing(), "");
}

TEST(RefinedDeck, CycleCardShowsTheCycleInProgressUntilTheCountIsReached)
{
    struct Case {
        int count, current, shown;
    };
    // The shown number is the smaller of the current cycle and the count: 3 of 5 gives 3, 6 of 5
    // gives 5, and a job without cycles, at 1 of 0, gives 0.
    for (const Case c : {Case{5, 3, 3}, Case{5, 5, 5}, Case{5, 6, 5}, Case{0, 1, 0}}) {
        SCOPED_TRACE(c.current);
        TestRun t;
        two_atoms(t.model());
        t.model().cycle_count = c.count;
        t.model().current_cycle = c.current;
        t.model().current_apid_cycle = 2;
        t.model().current_set = 13;
        char expected[32];
        std::snprintf(expected, sizeof expected, "CYCLE %4d    2   13", c.shown);
        EXPECT_EQ(lines_of(t.unit_text(8)).size(), 0u);
        write_refined_deck(*t);
        EXPECT_EQ(lines_of(t.unit_text(8)).at(1), expected);
    }
}

// The CELL card goes between the CYCLE card and the atoms, so the block grows from six lines to
// seven. Edges have five decimals and angles six in fields of ten columns; an angle of 100 degrees
// or more fills its field and touches the one before it.
TEST(RefinedDeck, RefinedCellGetsACellCardInDegrees)
{
    TestRun t;
    two_atoms(t.model());
    t.model().refine_cell = 1;
    t.model().crystal_system = "HEX";
    t.model().cell = {13.5f, 13.5f, 5.25f, 90.0f * model::DEG_TO_RAD,
                      90.0f * model::DEG_TO_RAD, 120.0f * model::DEG_TO_RAD};
    write_refined_deck(*t);
    const std::vector<std::string> lines = lines_of(t.unit_text(8));
    ASSERT_EQ(lines.size(), 7u);
    // 120 degrees do not survive the trip to single-precision radians and back exactly.
    EXPECT_EQ(lines[2],
              "CELL   HEX            13.50000  13.50000   5.25000 90.000000 90.000000120.000008");
    EXPECT_EQ(lines[3], NATOM_1);
}

// The last number on a DISTAN card is DO divided by the ratio of its group, 1.6 / 0.8 = 2.0 for
// entry 1. Entry 2 belongs to no group, so it gets 0.0 and its mark C is left out.
TEST(RefinedDeck, ConstantRatioBlockCarriesTheDistancesWithTheirGroups)
{
    TestRun t;
    model::JobModel& m = t.model();
    two_atoms(m);
    three_distances(m);
    m.const_ratio_cycles = 3;
    write_refined_deck(*t);
    EXPECT_EQ(lines_of(t.unit_text(8)),
              (std::vector<std::string>{
                  padded("TITLE SODALITE REFINED", 78), "CYCLE    5    0    0", NATOM_1, NATOM_2,
                  "FILES   7",
                  // Group A's value is DO / ratio = 2.0; the entry outside a group has no mark.
                  "DISTAN SI1A   SI1B56    1.60000   2.00000A   2.00000",
                  "DISTAN SI1A   SI1B56    2.62000   1.00000    0.00000",
                  "DISTAN SI1A   SI1B56    1.60000   2.00000A   2.00000", "FILES   7"}));
}

// In an APID cycle the mark is written whether or not the entry belongs to a group, so C appears
// here, and the last number is 0.0 on all three cards, even for group A.
TEST(RefinedDeck, ApidCycleBlockCarriesTheMarkOfEveryPrescribedDistance)
{
    TestRun t;
    model::JobModel& m = t.model();
    two_atoms(m);
    three_distances(m);
    m.current_apid_cycle = 1;
    write_refined_deck(*t);
    const std::vector<std::string> lines = lines_of(t.unit_text(8));
    // The six lines of a plain block and three DISTAN cards, which stand between the two FILES
    // cards.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[5], "DISTAN SI1A   SI1B56    1.60000   2.00000A   0.00000");
    EXPECT_EQ(lines[6], "DISTAN SI1A   SI1B56    2.62000   1.00000C   0.00000");
    EXPECT_EQ(lines[7], "DISTAN SI1A   SI1B56    1.60000   2.00000A   0.00000");
}

TEST(RefinedDeck, EveryCallAppendsOneBlockToEachFile)
{
    TestRun t;
    two_atoms(t.model());
    write_refined_deck(*t);
    t.model().atom_xyz[1][0] = 0.26f;
    t.model().current_cycle = 2;
    write_refined_deck(*t);
    const std::vector<std::string> deck = lines_of(t.unit_text(8));
    ASSERT_EQ(deck.size(), 12u);
    EXPECT_EQ(deck[6], deck[0]);
    EXPECT_EQ(deck[7], "CYCLE    2    0    0");
    EXPECT_EQ(deck[8], "NATOM  SI1A   0.26000 0.50000 0.00000");
    EXPECT_EQ(lines_of(t.unit_text(50)).size(), 22u);
}

TEST(RefinedDeck, ValueTooWideForItsFieldIsWrittenAsAsterisksWithAWarning)
{
    TestRun t;
    model::JobModel& m = t.model();
    two_atoms(m);
    // With five decimals -12.5 needs nine columns and 1234.5 needs ten, but a NATOM coordinate has
    // eight. The cell edge of 1.0E9 is too wide for the ten columns of either file. The structure
    // file writes four decimals in ten columns, so 1234.5000 still fits there.
    m.atom_xyz[1][1] = -12.5f;
    m.atom_xyz[2][2] = 1234.5f;
    m.refine_cell = 1;
    m.cell[0] = 1.0E9f;
    write_refined_deck(*t);
    const std::vector<std::string> deck = lines_of(t.unit_text(8));
    ASSERT_EQ(deck.size(), 7u);
    EXPECT_EQ(deck[2].substr(20, 10), "**********");
    EXPECT_EQ(deck[3], "NATOM  SI1A   0.25000******** 0.00000");
    EXPECT_EQ(deck[4], "NATOM  SI1B56 0.14670-0.50000********");
    // The structure file's wider fields hold all but the cell edge.
    const std::vector<std::string> structure = lines_of(t.unit_text(50));
    EXPECT_EQ(structure[0].substr(1, 10), "**********");
    EXPECT_EQ(structure[4], "a SI1B    0.1467   -0.5000 1234.5000");
    EXPECT_EQ(lines_of(t.listing()),
              (std::vector<std::string>{
                  "",
                  "*** WARNING: A OF THE CELL DOES NOT FIT THE CELL CARD ON FILE  8 AND CANNOT BE "
                  "READ BACK",
                  "",
                  "*** WARNING: Y OF SI1A DOES NOT FIT THE NATOM CARD ON FILE  8 AND CANNOT BE "
                  "READ BACK",
                  "",
                  "*** WARNING: Z OF SI1B56 DOES NOT FIT THE NATOM CARD ON FILE  8 AND CANNOT BE "
                  "READ BACK",
                  "",
                  "*** WARNING: A OF THE CELL DOES NOT FIT THE STRUCTURE FILE 50"}));
    // Each of the four warnings takes a blank line and a text line, and both count towards the
    // page.
    EXPECT_EQ(m.line_count, 8);
}

// A model that fails the check must leave both files exactly as they were, with no half block
// behind the good one. A good block is written first, so the comparison would also notice a file
// that was emptied.
TEST(RefinedDeck, ModelThatIsNoStructureIsNotWrittenAndEarlierBlocksStay)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*spoil)(model::JobModel&);
    };
    const Case CASES[] = {
        {"a coordinate that is not a number",
         [](model::JobModel& m) { m.atom_xyz[2][2] = std::numeric_limits<float>::quiet_NaN(); }},
        {"an infinite cell edge",
         [](model::JobModel& m) { m.cell[1] = std::numeric_limits<float>::infinity(); }},
        {"a negative cell edge", [](model::JobModel& m) { m.cell[0] = -8.0f; }},
        {"an angle of 180 degrees",
         [](model::JobModel& m) { m.cell[4] = 180.0f * model::DEG_TO_RAD; }},
        {"an angle of 0 degrees", [](model::JobModel& m) { m.cell[5] = 0.0f; }},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // A new run for each case keeps one spoiled model from hiding the effect of the next.
        TestRun t;
        two_atoms(t.model());
        write_refined_deck(*t);
        const std::string deck = t.unit_text(8);
        const std::string structure = t.unit_text(50);
        c.spoil(t.model());
        write_refined_deck(*t);
        EXPECT_EQ(t.unit_text(8), deck);
        EXPECT_EQ(t.unit_text(50), structure);
    }
}

// The folder does not exist, so opening unit 33 for writing fails. That costs only the parameter
// cards: a warning takes their place and the structure file on unit 50 still gets its 11 lines.
TEST(RefinedDeck, UnitThatCannotBeOpenedIsReportedInTheListing)
{
    TestRun t;
    two_atoms(t.model());
    t.model().nfilea = 33;
    t->units.connect(33, "/nonexistent-zor-test-folder/parameters");
    write_refined_deck(*t);
    EXPECT_EQ(lines_of(t.listing()),
              (std::vector<std::string>{"", "*** WARNING: PARAMETER CARDS CANNOT BE WRITTEN ON "
                                            "FILE 33"}));
    EXPECT_EQ(lines_of(t.unit_text(50)).size(), 11u);
}

// The block goes to disk with the call, so a full disk shows at once, not at the end of the run.
TEST(RefinedDeck, WriteThatFailsIsNotPassedOverSilently)
{
    TestRun t;
    two_atoms(t.model());
    // On Linux this device opens normally and refuses the data with a "no space" error, so the
    // failure can only appear when the records are really written out.
    ASSERT_TRUE(t->units.open_replace(8, "/dev/full"));
    EXPECT_THROW(write_refined_deck(*t), io::FileError);
}

// A later job reads the block straight back, and a stop of the program after it must not
// take it away: every record is on disk as soon as it is written.
TEST(RefinedDeck, BlockIsOnDiskWhenTheCallReturns)
{
    // Declared before the run so that it is destroyed after it, when the run no longer holds files
    // in the folder.
    testing::TempFolder folder;
    TestRun t;
    ASSERT_TRUE(t->units.open_replace(8, folder.path() + "/RUN.NEW"));
    ASSERT_TRUE(t->units.open_replace(50, folder.path() + "/RUN.CNT"));
    two_atoms(t.model());
    write_refined_deck(*t);
    const std::vector<std::string> on_disk = lines_of(folder.read("RUN.NEW"));
    ASSERT_EQ(on_disk.size(), 6u);
    EXPECT_EQ(on_disk[2], NATOM_1);
    // Records end with carriage return and line feed on disk; the comparison of whole lines above
    // does not show this, so the last two bytes are checked by themselves.
    EXPECT_EQ(folder.read("RUN.NEW").substr(folder.read("RUN.NEW").size() - 2), "\r\n");
    EXPECT_EQ(lines_of(folder.read("RUN.CNT")).size(), 11u);

    // The same unit is read without being closed or reopened, as it would be by a later job of the
    // run. The record comes back without its line ending.
    t->units.for_reading(8)->rewind();
    std::string record;
    ASSERT_TRUE(t->units.for_reading(8)->read_record(record));
    EXPECT_EQ(record, on_disk[0]);
}

// Angles are turned back from radians to degrees, and each atom gets its own bond line. Called
// directly, the function writes to unit 50 only and leaves the parameter file empty.
TEST(StructureFile, CellAtomsAndBondSettingsWithLabelsCutToFour)
{
    TestRun t;
    two_atoms(t.model());
    write_structure_file(*t);
    EXPECT_EQ(lines_of(t.unit_text(50)),
              (std::vector<std::string>{
                  "c    8.9650    8.9650    8.9650   90.0000   90.0000   90.0000", "z", "z",
                  "a SI1A    0.2500    0.5000    0.0000", "a SI1B    0.1467   -0.5000    0.8533",
                  "z", "z", "b bmax 2.8", "b bmin 1.0", "b both SI1A", "b both SI1B"}));
    EXPECT_EQ(t.unit_text(8), "");
}

}  // namespace
}  // namespace zor::driver
