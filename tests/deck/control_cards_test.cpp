// Control cards: title page, options, factors, ranges, symmetry generation parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck/control_cards.hpp"
#include "deck_test_support.hpp"

namespace zor::deck {
namespace {

using testing::card_image;
using testing::join;
using testing::lines_of;
using testing::page_header;
using testing::TestRun;

// Only the first card writes to the listing. The second must change the stored title and leave the
// page number at 1, so a title further down a deck cannot start a new page.
TEST(TitleCard, FirstCardStartsThePageAndLaterOnesOnlyReplaceTheTitle)
{
    TestRun t;
    title_card(*t, model::CardImage("TITLE FIRST TITLE"));
    EXPECT_EQ(t.model().title_page_done, 1);
    // The line count starts again with the new page, and the header itself is not counted.
    EXPECT_EQ(t.model().line_count, 0);
    // Columns 79 and 80 are not part of the title.
    const std::string second = "TITLE " + std::string(72, '=') + "79";
    title_card(*t, model::CardImage(second));
    // The keyword takes columns 1 to 6, so 72 title characters end at column 78 and the 79 behind
    // them falls away.
    EXPECT_EQ(t.model().job_title.str(), std::string(72, '='));
    EXPECT_EQ(t.model().page_number, 1);
    EXPECT_EQ(lines_of(t.listing()), page_header("FIRST TITLE", 1));
}

// The ZOR-76 cards below carry 99 in columns 39-40, which are not read.

TEST(Zor76Card, ReadsAllTwentyFields)
{
    // Every field is two columns wide from column 9 on, and neighbours may touch: 212 in columns
    // 14 to 16 is 2 APID sets followed by 12 cycles. The values are mostly distinct to reveal a
    // shifted column.
    TestRun t;
    //                                        1         2         3         4         5
    //                               12345678901234567890123456789012345678901234567890
    zor76_card(*t, model::CardImage("ZOR-76  -3 1 212 4 0 1 7 8 9 1 3 1 0 199 1 0 3-3 2"));
    const model::JobModel& m = t.model();
    EXPECT_EQ(m.nr_mode, -3);
    // A negative mode also names the cycle where it starts, by its absolute value. The next test
    // shows 0 for modes that are zero or positive.
    EXPECT_EQ(m.nr_start_cycle, 3);
    EXPECT_EQ(m.diagonal_only, 1);
    EXPECT_EQ(m.apid_sets, 2);
    EXPECT_EQ(m.cycle_count, 12);
    EXPECT_EQ(m.const_ratio_cycles, 4);
    EXPECT_EQ(m.apid_cycles, 0);
    EXPECT_EQ(m.refine_cell, 1);
    EXPECT_EQ(m.start_cycle, 7);
    EXPECT_EQ(m.start_apid_run, 8);
    EXPECT_EQ(m.start_set, 9);
    EXPECT_EQ(m.no_conv_test, 1);
    EXPECT_EQ(m.variable_damping, 3);
    EXPECT_EQ(m.translate_xyz, (model::IVec3{1, 0, 1}));
    EXPECT_EQ(m.list_parameters, 1);
    EXPECT_EQ(m.list_distances, 0);
    EXPECT_EQ(m.matrix_list_mode, 3);
    EXPECT_EQ(m.correlation_mode, -3);
    EXPECT_EQ(m.deck_mode, 2);
    EXPECT_EQ(t.listing(), "");
}

// With a mode other than 0, a correlation mode of 2 becomes 1 and -2 becomes -1, keeping its sign,
// and the reminder is listed. The values 3, -1 and 0 stay as they are, and so does 2 when the mode
// is 0.
TEST(Zor76Card, NewtonRaphsonHalvesCorrelationEveryCycleWithAReminder)
{
    struct Case {
        const char* card;
        int nr_start_cycle;
        int correlation_after;
        bool reminder;
    };
    const Case CASES[] = {
       //          1         2         3         4         5
       // 12345678901234567890123456789012345678901234567890
        {"ZOR-76  -3 0 0 5 0 0 0 0 0 0 0 0 0 0 099 0 0 0-2 0", 3, -1, true},
        {"ZOR-76   0 0 0 5 0 0 0 0 0 0 0 0 0 0 099 0 0 0 2 0", 0, 2, false},
        {"ZOR-76   1 0 0 5 0 0 0 0 0 0 0 0 0 0 099 0 0 0 2 0", 0, 1, true},
        {"ZOR-76   1 0 0 5 0 0 0 0 0 0 0 0 0 0 099 0 0 0 3 0", 0, 3, false},
        {"ZOR-76   2 0 0 5 0 0 0 0 0 0 0 0 0 0 099 0 0 0-1 0", 0, -1, false},
        {"ZOR-76  -1 0 0 5 0 0 0 0 0 0 0 0 0 0 099 0 0 0 0 0", 1, 0, false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.card);
        TestRun t;
        // Starting from 5 shows that the reminder adds two to the running line count and does not
        // set it.
        t.model().line_count = 5;
        zor76_card(*t, model::CardImage(c.card));
        EXPECT_EQ(t.model().nr_start_cycle, c.nr_start_cycle);
        EXPECT_EQ(t.model().correlation_mode, c.correlation_after);
        EXPECT_EQ(t.model().cycle_count, 5);
        EXPECT_EQ(t.model().line_count, c.reminder ? 7 : 5);
        std::vector<std::string> expected;
        if (c.reminder)
            expected = {"*** REMEMBER: WHEN USING NEWTON-RAPHSON REFINEMENT THE CORRELATION "
                        "MATRIX IS ONLY CALCULATED AFTER THE FINAL CYCLE"};
        EXPECT_EQ(lines_of(t.listing()), expected);
    }
}

TEST(Zor76Card, ConstantRatioIsSwitchedOffInAnApidRun)
{
    // The card asks for 3 constant-ratio cycles in columns 17-18 and 2 APID cycles in columns
    // 19-20. The two exclude each other and the APID cycles win; the message is not counted as an
    // error, so the job can go on.
    TestRun t;
    //                                        1         2         3         4         5
    //                               12345678901234567890123456789012345678901234567890
    zor76_card(*t, model::CardImage("ZOR-76   0 0 0 5 3 2 0 0 0 0 0 0 0 0 099 0 0 0 0 0"));
    EXPECT_EQ(t.model().const_ratio_cycles, 0);
    EXPECT_EQ(t.model().apid_cycles, 2);
    EXPECT_EQ(t.model().cycle_count, 5);
    EXPECT_EQ(t.model().fatal_errors, 0);
    EXPECT_EQ(lines_of(t.listing()),
              (std::vector<std::string>{
                  "",
                  "",
                  "**   REFINEMENT OF PRESCRIBED DISTANCES IS NOT POSSIBLE IN AN APID-RUN",
              }));
}

TEST(Zor76Card, BadFieldIsReportedAndLeavesTheOptionsAlone)
{
    TestRun t;
    // Differs from the 9 on the card. Mode and cycle count are both readable there, so if they
    // keep their old values, nothing was stored before the whole card had been checked.
    t.model().cycle_count = 4;
    //                                 1         2         3         4         5
    //                        12345678901234567890123456789012345678901234567890
    const std::string card = "ZOR-76   1 0 0 9 0 0 0 0 0 0 0 0 0 0 099 0 0 0 0 X";
    zor76_card(*t, model::CardImage(card));
    EXPECT_EQ(t.model().nr_mode, 0);
    EXPECT_EQ(t.model().cycle_count, 4);
    // The X is in column 50, but the message names column 49, where its field begins.
    EXPECT_EQ(t.model().fatal_errors, 1);
    EXPECT_EQ(lines_of(t.listing()),
              (std::vector<std::string>{
                  "",
                  "",
                  "*** ERROR ON ZOR-76 CARD: THE NUMERIC FIELD FROM COLUMN 49 HOLDS CHARACTERS "
                  "THAT ARE NOT PART OF A NUMBER",
                  card_image(card),
              }));
}

// One FACTOR card with what the model holds afterwards. The range factor is listed squared, as the
// model stores it: 3.0 on the card gives 9.0.
struct FactorCase {
    const char* card;
    model::Vec3 damping;
    int random_start;
    float conv_eps;
    float linres_weight_factor;
    float range_weight_factor_sq;
    float correlation_test;
};

TEST(FactorCard, FieldsAndTheirDefaults)
{
    // Damping without a decimal point has two implied decimals, so 5 is read as 0.05. Values that
    // are blank, zero, negative or too small fall back to the default: 1.0E-14 for the convergence
    // limit becomes 1.0E-4, while 1.0E-13 is kept. The random start is the exception and stays at
    // -123.
    const FactorCase CASES[] = {
       //          1         2         3         4         5         6         7
       // 1234567890123456789012345678901234567890123456789012345678901234567890
        {"FACTOR", {1.0f, 1.0f, 1.0f}, 0, 1.0E-4f, 1.0f, 1.0f, 0.5f},
        {"FACTOR        5  0.5  1.5  777    1.0E-3       2.5       3.0       0.8",
         {0.05f, 0.5f, 1.5f}, 777, 1.0E-3f, 2.5f, 9.0f, 0.8f},
        {"FACTOR     -0.3  0.0 0.00 -123   -1.0E-3   1.0E-10    1.0E-6   1.0E-10",
         {1.0f, 1.0f, 1.0f}, -123, 1.0E-4f, 1.0f, 1.0f, 0.5f},
        // A negative range factor counts by its square; the other negative values do not.
        {"FACTOR                           1.0E-14      -2.0      -3.0      -0.8",
         {1.0f, 1.0f, 1.0f}, 0, 1.0E-4f, 1.0f, 9.0f, 0.5f},
        // 1.0E-5 squared in single precision falls just below 1.0E-10.
        {"FACTOR                           1.0E-13              1.0E-5",
         {1.0f, 1.0f, 1.0f}, 0, 1.0E-13f, 1.0f, 1.0f, 0.5f},
    };
    for (const FactorCase& c : CASES) {
        SCOPED_TRACE(c.card);
        TestRun t;
        factor_card(*t, model::CardImage(c.card));
        const model::JobModel& m = t.model();
        EXPECT_EQ(m.damping, c.damping);
        EXPECT_EQ(m.random_start, c.random_start);
        EXPECT_EQ(m.conv_eps, c.conv_eps);
        EXPECT_EQ(m.linres_weight_factor, c.linres_weight_factor);
        EXPECT_EQ(m.range_weight_factor_sq, c.range_weight_factor_sq);
        EXPECT_EQ(m.correlation_test, c.correlation_test);
        EXPECT_EQ(t.listing(), "");
    }
}

// The first damping field, columns 11 to 15, holds 0.5X. The readable 0.5 in front must not be
// used: damping stays at 1.0 and the card counts as one fatal error.
TEST(FactorCard, BadFieldIsReportedAndTheDefaultsStay)
{
    TestRun t;
    const std::string card = "FACTOR     0.5X";
    factor_card(*t, model::CardImage(card));
    EXPECT_EQ(t.model().damping[0], 1.0f);
    EXPECT_EQ(t.model().fatal_errors, 1);
    EXPECT_EQ(lines_of(t.listing()),
              (std::vector<std::string>{
                  "",
                  "",
                  "*** ERROR ON FACTOR CARD: THE NUMERIC FIELD FROM COLUMN 11 HOLDS CHARACTERS "
                  "THAT ARE NOT PART OF A NUMBER",
                  card_image(card),
              }));
}

TEST(RangesCard, ValuesAndTheirDefaults)
{
    struct Case {
        const char* card;
        std::array<float, 5> ranges;
    };
    // Fields are five columns wide and may touch. On the last card 5 is read as 0.05 and 12000 as
    // 120.00, both with two implied decimals, while -10.0, 0.0 and the blank field take their
    // defaults.
    const Case CASES[] = {
       //          1         2         3
       // 12345678901234567890123456789012345
        {"RANGES", {0.03f, 104.5f, 114.5f, 115.5f, 175.5f}},
        {"RANGES     0.05100.0120.0110.0170.0", {0.05f, 100.0f, 120.0f, 110.0f, 170.0f}},
        {"RANGES        5-10.0  0.012000", {0.05f, 104.5f, 114.5f, 120.0f, 175.5f}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.card);
        TestRun t;
        ranges_card(*t, model::CardImage(c.card));
        EXPECT_EQ(t.model().angle_ranges, c.ranges);
        EXPECT_EQ(t.listing(), "");
    }
}

TEST(GenerCard, StoresItsFieldsWithTheSymmetryFileOnUnitTen)
{
    TestRun t;
    //                                 1         2
    //                        1234567890123456789012345
    const std::string card = "GENER       229   33    1";
    gener_card(*t, model::CardImage(card));
    const model::JobModel& m = t.model();
    EXPECT_EQ(m.space_group, 229);
    // The card says 33 in this field, but unit 10 is stored regardless.
    EXPECT_EQ(m.symmetry_unit, 10);
    EXPECT_EQ(m.gener_print, 1);
    EXPECT_EQ(m.connectivity_state, 1);
    // The card must leave the reading of the deck alone: both units still point to 7.
    EXPECT_EQ(m.input_unit, 7);
    EXPECT_EQ(m.reading_unit, 7);
}

TEST(FilesCard, SelectsTheReadingUnitAndRewindsIt)
{
    TestRun t;
    t->units.open_memory(8, {"FIRST", "SECOND"});
    std::string record;
    // Moves the unit past its first card. Without this read the test could not tell a rewound unit
    // from one never touched.
    t->units.for_reading(8)->read_record(record);
    files_card(*t, model::CardImage("FILES   8"));
    EXPECT_EQ(t.model().reading_unit, 8);
    // The second field is blank, which leaves 8 as the unit for parameters.
    EXPECT_EQ(t.model().nfilea, 8);
    ASSERT_TRUE(t->units.for_reading(8)->read_record(record));
    EXPECT_EQ(record, "FIRST");
    EXPECT_EQ(t.listing(), "");
}

TEST(FilesCard, ParametersAreNeverWrittenIntoTheRunsOtherFiles)
{
    struct Case {
        const char* card;
        int nfilea;
        int errors;
    };
    // A 0 in the second field keeps unit 8. Units 7, 10, 12 and 50 are refused with an error and
    // also leave 8 in place, while 9 and 51 are accepted. A first field of 0 means the deck, unit
    // 7.
    const Case CASES[] = {
        {"FILES   0     9", 9, 0}, {"FILES   0     0", 8, 0}, {"FILES   0     7", 8, 1},
        {"FILES   0    10", 8, 1}, {"FILES   0    12", 8, 1}, {"FILES   0    50", 8, 1},
        {"FILES   7    51", 51, 0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.card);
        TestRun t;
        files_card(*t, model::CardImage(c.card));
        EXPECT_EQ(t.model().nfilea, c.nfilea);
        EXPECT_EQ(t.model().fatal_errors, c.errors);
        EXPECT_EQ(t.model().reading_unit, 7);
        // The message shows the unit as it stands in columns 14-15, blank included, so the text is
        // cut from the card and not formatted from a number.
        const std::vector<std::string> expected =
            c.errors == 0 ? std::vector<std::string>{}
                          : std::vector<std::string>{
                                "", "",
                                "** ERROR ON FILES CARD: PARAMETERS CANNOT BE WRITTEN ON FILE " +
                                    std::string(c.card).substr(13, 2),
                                card_image(c.card)};
        EXPECT_EQ(lines_of(t.listing()), expected);
    }
}

}  // namespace
}  // namespace zor::deck
