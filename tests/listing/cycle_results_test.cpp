// The cycle results listing: after a cycle, in APID sets, and at the end of a job.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/metric_tensor.hpp"
#include "io/layout.hpp"
#include "listing/cycle_results.hpp"
#include "listing/listing_rows.hpp"
#include "test_run.hpp"

namespace zor::listing {
namespace {

using model::JobModel;
using model::Label;
using model::Word;
using testing::count_headers;
using testing::field;
using testing::find_line;
using testing::is_page_header;
using testing::lines_of;
using testing::row;
using testing::slice;
using testing::TestRun;

// Each pair is a column, counted from 1, and its text. Column 1 is the control column and is not
// printed, so column c stands at index c - 2 of the line. The right half repeats the left one 61
// columns further on: 5 becomes 66, and 43 becomes 104.
const std::string CYCLE_HEADING = row({{5, " PARAMETER"},
                                       {21, "OLD"},
                                       {31, "CHANGE"},
                                       {43, "NEW"},
                                       {66, " PARAMETER"},
                                       {82, "OLD"},
                                       {92, "CHANGE"},
                                       {104, "NEW"}});

// A cubic cell of 10 and n refined atoms A1, A2, ... with x = k/10 + 0.01, y = 0.2,
// z = 0.3 + k/100, moved by (0.001, -0.002, 0) in the cycle; input coordinates as old.
void refined_atoms(JobModel& m, int n)
{
    testing::cubic_cell(m, 10.0f);
    // The metric is computed from the cell, so the cell must be set first. A test that changes the
    // cell afterwards has to build it again.
    geometry::build_metric_tensor(m);
    m.atom_count = n;
    // total_atoms also counts generated atoms, which follow the refined ones. There are none until
    // a test raises it.
    m.total_atoms = n;
    for (int k = 1; k <= n; ++k) {
        m.atom_label[k] = Label("A" + std::to_string(k));
        const float f = static_cast<float>(k);
        m.x_old[k] = {f / 10.0f + 0.01f, 0.2f, 0.3f + f / 100.0f};
        m.atom_xyz_input[k] = m.x_old[k];
        // For A1 this takes 0.11, 0.2, 0.31 to 0.111, 0.198, 0.31, the numbers that stand as plain
        // text in several expected records below.
        m.atom_xyz[k] = {m.x_old[k][0] + 0.001f, m.x_old[k][1] - 0.002f, m.x_old[k][2]};
        m.atom_status[k] = {Word("R"), Word("R"), Word("R")};
    }
    // Three variables for each atom, x, y and z. A test that sets coord_var_count to 0 gets a
    // listing without atom blocks.
    m.coord_var_count = 3 * n;
    m.model_var_count = 3 * n;
    m.nv = 3 * n;
    m.current_cycle = 2;
}

// The three axis records of an atom block as `values` gives them, each F10.5.
std::string axis_record(const char* axis, const JobModel& m, int a, int b, std::size_t c)
{
    const auto f = [](float v) { return field("(F10.5)", v); };
    const float old_a = m.x_old[a][c];
    const float new_a = m.atom_xyz[a][c];
    // The change is the difference of the two floats, formatted afterwards, and not the difference
    // of the two rounded texts.
    std::string s = row({{9, axis}, {16, f(old_a)}, {27, f(new_a - old_a)}, {38, f(new_a)}});
    // b is 0 when atom a has no partner. The record then ends after the left half, without blanks
    // to fill the right one.
    if (b != 0) {
        const float old_b = m.x_old[b][c];
        const float new_b = m.atom_xyz[b][c];
        s = row({{9, axis},
                 {16, f(old_a)},
                 {27, f(new_a - old_a)},
                 {38, f(new_a)},
                 {70, axis},
                 {77, f(old_b)},
                 {88, f(new_b - old_b)},
                 {99, f(new_b)}});
    }
    return s;
}

TEST(CycleResults, FiveAtomsInThreeBlocksTheLastAlone)
{
    TestRun t;
    JobModel& m = t.model();
    refined_atoms(m, 5);
    parameter_listing(*t);
    // Ten lines stand before the first block, the title at index 6 and the column heading at index
    // 8. Later tests start their slices at 10 for this reason.
    std::vector<std::string> expected = {"",
                                         "",
                                         "",
                                         "",
                                         "",
                                         "",
                                         row({{1, " PARAMETERS AFTER CYCLE "}, {25, "   2"}}),
                                         "",
                                         CYCLE_HEADING,
                                         ""};
    // Atoms go two to a block: 1 with 2, 3 with 4, and 5 alone, for which b is 0.
    for (int a = 1; a <= 5; a += 2) {
        const int b = a < 5 ? a + 1 : 0;
        // Labels fill their 6 columns.
        expected.push_back(b != 0 ? row({{2, "ATOM"},
                                         {7, "A" + std::to_string(a)},
                                         {63, "ATOM"},
                                         {68, "A" + std::to_string(b) + "    "}})
                                  : row({{2, "ATOM"}, {7, "A5    "}}));
        expected.push_back(axis_record("X   ", m, a, b, 0));
        expected.push_back(axis_record("Y   ", m, a, b, 1));
        expected.push_back(axis_record("Z   ", m, a, b, 2));
    }
    EXPECT_EQ(lines_of(t.listing()), expected);
    // Index 13 is the last line of the first block: ten heading lines, then ATOM, X and Y.
    // Spelling it out in digits checks the layout apart from axis_record, which built the expected
    // lines.
    EXPECT_EQ(expected[13], row({{9, "Z   "},
                                 {16, "   0.31000"},
                                 {27, "   0.00000"},
                                 {38, "   0.31000"},
                                 {70, "Z   "},
                                 {77, "   0.32000"},
                                 {88, "   0.00000"},
                                 {99, "   0.32000"}}));
    // line_count is not the number of lines: the ten heading lines count as 8 and each block as 4,
    // which gives 20 for 22 lines.
    EXPECT_EQ(m.line_count, 8 + 3 * 4);
}

TEST(CycleResults, HeadingStartsANewPageWhenFourMoreLinesReachTheLimit)
{
    struct Case {
        int line_count;
        bool new_page;
        // The count after the heading and the one block of four lines. From 42 it is 42 + 8 + 4 =
        // 54, still under 55. From 43 it starts over on the new page and ends at 5 + 4 = 9.
        int after;
    };
    // 43 + 8 = 51 and 51 + 4 reaches 55: a new page, on which the heading counts 5.
    for (const Case& c : {Case{42, false, 50 + 4}, Case{43, true, 5 + 4}}) {
        SCOPED_TRACE(c.line_count);
        TestRun t;
        JobModel& m = t.model();
        refined_atoms(m, 1);
        m.line_count = c.line_count;
        parameter_listing(*t);
        const std::vector<std::string> lines = lines_of(t.listing());
        EXPECT_EQ(count_headers(lines), c.new_page ? 1 : 0);
        EXPECT_EQ(lines[c.new_page ? 4 + 8 + 2 : 6],
                  row({{1, " PARAMETERS AFTER CYCLE "}, {25, "   2"}}));
        EXPECT_EQ(m.line_count, c.after);
    }
}

TEST(CycleResults, CellOnlyRefinementListsTheCellAndItsVolume)
{
    TestRun t;
    JobModel& m = t.model();
    refined_atoms(m, 2);
    // With no coordinate variables the two atoms get no blocks, so the cell records follow the
    // heading directly.
    m.coord_var_count = 0;
    m.refine_cell = 1;
    // The old cell has to be copied before the two changes below, or the listed changes would be
    // zero.
    m.cell_old = m.cell;
    m.cell[0] = 10.01f;
    m.cell[4] = 91.5f * model::DEG_TO_RAD;
    parameter_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    // The model holds angles in radians and the listing shows degrees. The expected values take
    // the same way there and back in float, so that rounding in the last digit agrees; a plain 90
    // or 91.5 might not.
    const float beta_old = 90.0f * model::DEG_TO_RAD * 57.295776f;
    const float beta_new = 91.5f * model::DEG_TO_RAD * 57.295776f;
    // cell_volume takes its angles in degrees. The old cell is a cube of 10, so its volume is
    // close to 1000.
    const float v_old = geometry::cell_volume(10.0f, 10.0f, 10.0f, beta_old, beta_old, beta_old);
    const float v_new = geometry::cell_volume(10.01f, 10.0f, 10.0f, beta_old, beta_new, beta_old);
    const auto f = [](float v) { return field("(F10.5)", v); };
    // Volumes get a field one wider than the edges and start one column earlier, so both end in
    // the same column: 16 + 10 and 15 + 11 are both 26.
    const auto g = [](float v) { return field("(F11.5)", v); };
    EXPECT_EQ(
        slice(lines, 10, lines.size()),
        (std::vector<std::string>{
            row({{9, "A   "}, {16, "  10.00000"}, {27, f(10.01f - 10.0f)}, {38, "  10.01000"}}),
            row({{9, "B   "}, {16, "  10.00000"}, {27, "   0.00000"}, {38, "  10.00000"}}),
            row({{9, "C   "}, {16, "  10.00000"}, {27, "   0.00000"}, {38, "  10.00000"}}),
            row({{9, "ALFA"}, {16, f(beta_old)}, {27, "   0.00000"}, {38, f(beta_old)}}),
            row({{9, "BETA"}, {16, f(beta_old)}, {27, f(beta_new - beta_old)}, {38, f(beta_new)}}),
            row({{9, "GAMA"}, {16, f(beta_old)}, {27, "   0.00000"}, {38, f(beta_old)}}),
            row({{9, "VOLUME"}, {15, g(v_old)}, {26, g(v_new - v_old)}, {37, g(v_new)}}), ""}));
    // The heading counts 8. The eight lines after it, the last of them empty, count 7.
    EXPECT_EQ(m.line_count, 8 + 6 + 1);
}

TEST(CycleResults, DependentAtomsAfterTheBlocks)
{
    TestRun t;
    JobModel& m = t.model();
    refined_atoms(m, 1);
    m.generation_count = 1;
    // Atom 2 lies beyond atom_count, which stays 1. It is therefore listed as a dependent atom and
    // gets no block with old value and change.
    m.total_atoms = 2;
    m.atom_label[2] = Label("A1B");
    m.atom_xyz[2] = {-0.111f, 0.8f, 0.25f};
    m.line_count = 40;  // 40 + 8 + 4 = 52, and 52 + 1 + 6 passes 55
    parameter_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    const std::size_t title = find_line(lines, "SYMMETRICALLY DEPENDENT ATOMS");
    // The title stands seven lines below the page header, so the whole section has moved to the
    // new page and is not split from its heading.
    EXPECT_TRUE(is_page_header(lines[title - 7]));
    EXPECT_EQ(slice(lines, title, 5),
              (std::vector<std::string>{
                  "SYMMETRICALLY DEPENDENT ATOMS", "",
                  row({{2, "ATOM"}, {12, "X"}, {21, "Y"}, {30, "Z"}}), "",
                  row({{2, "A1B"}, {8, "-0.11100"}, {17, " 0.80000"}, {26, " 0.25000"}})}));
    EXPECT_EQ(lines.size(), title + 5);
    // The count starts over on the new page: 6 for the heading and 1 for the single dependent
    // atom.
    EXPECT_EQ(m.line_count, 7);
}

// Restrictions as a LINRES card leaves them: weights stored as (factor * weight) squared.
void restrictions(JobModel& m, const std::vector<int>& hard)
{
    // The model's arrays are counted from 1 and the vector from 0, hence the r - 1 below.
    m.nlinres = static_cast<int>(hard.size());
    m.nhard = 0;
    m.linres_weight_factor = 2.0f;
    for (int r = 1; r <= m.nlinres; ++r) {
        m.r_hard[r] = hard[static_cast<std::size_t>(r - 1)];
        // r_hard is 1 or 0, so the sum is the number of hard restrictions, and nlinres - nhard
        // that of the soft ones.
        m.nhard += m.r_hard[r];
        // A soft restriction with card weight 5 and factor 2 is stored as 10 * 10 = 100. A hard
        // one has weight 0.
        m.r_weight[r] = m.r_hard[r] == 1 ? 0.0f : (2.0f * 5.0f) * (2.0f * 5.0f);
        m.r_terms[r] = 2;
        // A different constant for each restriction, 0.001 for the first and 0.003 for the third,
        // so a value listed under the wrong number would show.
        m.r_constant[r] = 0.001f * static_cast<float>(r);
    }
}

TEST(CycleResults, DifferenceVectorsAndSoftRestrictionValues)
{
    struct Case {
        const char* name;
        std::vector<int> hard;
        bool vectors;
        // The numbers of the restrictions expected in the list, which are the soft ones. They keep
        // their original numbers: with the second one hard, the rows are 1 and 3.
        std::vector<int> listed;
    };
    // One restriction of either kind brings the difference vectors, but the list of values needs a
    // soft one. "only hard" thus ends after the vectors, and "none" after the atom blocks.
    const Case CASES[] = {
        {"none", {}, false, {}},
        {"only hard", {1, 1}, true, {}},
        {"second hard", {0, 1, 0}, true, {1, 3}},
        {"all soft", {0}, true, {1}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t;
        JobModel& m = t.model();
        refined_atoms(m, 2);
        // Moves z of A2 from 0.32 to 0.5, so that its difference vector is not the same as that of
        // A1.
        m.atom_xyz[2][2] = 0.5f;
        restrictions(m, c.hard);
        parameter_listing(*t);
        const std::vector<std::string> lines = lines_of(t.listing());
        // Ten heading lines and one block of four lines for the two atoms.
        const std::size_t end_of_blocks = 10 + 4;
        if (!c.vectors) {
            EXPECT_EQ(lines.size(), end_of_blocks);
            continue;
        }
        EXPECT_EQ(
            slice(lines, end_of_blocks, 7),
            (std::vector<std::string>{
                "", "", "DIFFERENCE VECTORS TO INITIAL COORDINATES", "",
                row({{2, "ATOM"}, {17, "DX"}, {28, "DY"}, {39, "DZ"}}), "",
                row({{2, "A1"}, {10, "    0.00100"}, {21, "   -0.00200"}, {32, "    0.00000"}})}));
        EXPECT_EQ(lines[end_of_blocks + 7], row({{2, "A2"},
                                                 {10, "    0.00100"},
                                                 {21, "   -0.00200"},
                                                 {32, field("(F11.5)", 0.5f - 0.32f)}}));
        // The vectors take six heading lines and one line for each of the two atoms.
        const std::size_t after_vectors = end_of_blocks + 8;
        if (c.listed.empty()) {
            EXPECT_EQ(lines.size(), after_vectors);
            continue;
        }
        std::vector<std::string> expected = {
            "", "", row({{1, " LINEAR RESTRICTIONS AFTER CYCLE "}, {34, "   2"}})};
        // The remark about omitted hard restrictions appears when the list really leaves some out,
        // as in "second hard".
        if (m.nhard != 0) {
            expected.push_back("");
            expected.push_back("");
            expected.push_back("(HARD RESTRICTIONS ARE OMITTED FROM THIS LIST)");
        }
        expected.push_back(row(
            {{1, " NO OF CONDITION"}, {26, "C"}, {39, "WEIGHT*C"}, {49, "WEIGHT*C/NO OF TERMS"}}));
        expected.push_back("");
        for (int r : c.listed) {
            // For restriction 3 the row shows C = 0.00300, the weighted value 5 * 0.003 = 0.01500,
            // and that divided by the two terms, 0.00750. The weight is recovered as the root of
            // 100 divided by the factor 2.
            const float value = 0.001f * static_cast<float>(r);
            // The card's weight 5 from the stored (2 * 5)^2.
            expected.push_back(row({{6, std::string(3, ' ') + std::to_string(r)},
                                    {14, field("(F16.5)", value)},
                                    {30, field("(F16.5)", 5.0f * value)},
                                    {46, field("(F16.5)", 5.0f * value / 2.0f)}}));
        }
        EXPECT_EQ(slice(lines, after_vectors, lines.size()), expected);
    }
}

TEST(CycleResults, PrescribedDistancesOfConstantRatioCycles)
{
    TestRun t;
    JobModel& m = t.model();
    refined_atoms(m, 1);
    // Set above zero, this adds the prescribed distances after the atom block. No restrictions are
    // set here, so no difference vectors come between them.
    m.const_ratio_cycles = 1;
    m.do_count = 2;
    m.do_old[1] = 1.61f;
    m.do_value[1] = 1.6125f;
    // The second distance has not changed. It is still listed, with a change of zero.
    m.do_old[2] = 3.07f;
    m.do_value[2] = 3.07f;
    parameter_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    EXPECT_EQ(
        slice(lines, 14, lines.size()),
        (std::vector<std::string>{
            "", "", "PRESCRIBED DISTANCES", "", "", row({{8, "OLD"}, {18, "CHANGE"}, {30, "NEW"}}),
            "",
            row({{2, "    1.61000"}, {13, field("(F11.5)", 1.6125f - 1.61f)}, {24, "    1.61250"}}),
            row({{2, "    3.07000"}, {13, "    0.00000"}, {24, "    3.07000"}})}));
    // 12 for the heading and the atom block, 3 for the seven heading lines of this section, and 1
    // for each distance.
    EXPECT_EQ(m.line_count, 12 + 3 + 2);
}

// ---------------------------------------------------------------------------------------
// APID form.

TEST(ApidSetListing, RandomStartingCoordinatesOnAPageOfTheirOwn)
{
    TestRun t;
    JobModel& m = t.model();
    refined_atoms(m, 2);
    m.apid_sets = 3;
    m.current_set = 2;
    // Cycle 0 of a set stands for its starting values, before anything was refined.
    m.current_cycle = 0;
    m.random_start = 12396758;
    // One line already on the page is enough for this listing to start a new one.
    m.line_count = 1;
    parameter_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    EXPECT_TRUE(is_page_header(lines[3]));
    // One record for each atom with its present coordinates, atom_xyz, and neither old value nor
    // change: x of A1 is 0.111 and not 0.11. Atoms are not paired as in the cycle listing.
    EXPECT_EQ(slice(lines, 8, lines.size()),
              (std::vector<std::string>{
                  "", "", row({{1, " RANDOM COORDINATES (STARTING VALUES) OF SET"}, {45, "  2"}}),
                  "----------------------------------------------", "",
                  row({{1, " GENERATOR STARTING NUMBER WAS"}, {31, "    12396758"}}), "",
                  row({{2, "ATOM"},
                       {7, "A1"},
                       {13, "   0.11100"},
                       {23, "   0.19800"},
                       {33, "   0.31000"}}),
                  row({{2, "ATOM"},
                       {7, "A2"},
                       {13, "   0.21100"},
                       {23, "   0.19800"},
                       {33, "   0.32000"}})}));
    // The count starts over with the page: 4 for the heading and 1 for each atom.
    EXPECT_EQ(m.line_count, 4 + 2);
}

TEST(ApidSetListing, SetRecordWithTheAgreementAfterEachCycle)
{
    struct Case {
        int cycle;
        // There is one restriction in each case. With nhard 0 it is soft and RHO is shown; with
        // nhard 1 no soft one is left and RHO is omitted.
        int nhard;
        bool new_page;
    };
    // The first cycle of a set starts a page when the page holds anything; RHO is shown
    // when there are soft restrictions.
    for (const Case& c : {Case{1, 0, true}, Case{2, 0, false}, Case{3, 1, false}}) {
        SCOPED_TRACE(c.cycle);
        TestRun t;
        JobModel& m = t.model();
        refined_atoms(m, 1);
        m.apid_sets = 2;
        m.current_set = 1;
        m.current_cycle = c.cycle;
        m.nlinres = 1;
        m.nhard = c.nhard;
        m.r_hard[1] = c.nhard;
        m.line_count = 20;
        // The agreement as the caller left it, which the coordinates do not give.
        m.r_factor = 0.125f;
        m.sigma = 0.25f;
        m.rho = 0.5f;
        parameter_listing(*t);
        const std::vector<std::string> lines = lines_of(t.listing());
        EXPECT_EQ(count_headers(lines), c.new_page ? 1 : 0);
        // Listing must leave the agreement values as they were. Computing them again from these
        // coordinates would give other numbers.
        EXPECT_EQ(m.r_factor, 0.125f);
        EXPECT_EQ(m.sigma, 0.25f);
        EXPECT_EQ(m.rho, 0.5f);
        const std::size_t set = find_line(lines, "SET   1:");
        // find_line gives a position past the end if the text is not there. Without this check the
        // lines below would index outside the vector.
        ASSERT_LT(set, lines.size());
        std::string expected = row({{1, " SET"},
                                    {5, "   1"},
                                    {9, ":"},
                                    {12, "AFTER CYCLE NUMBER"},
                                    {30, "    " + std::to_string(c.cycle)},
                                    {46, "R ="},
                                    {49, field("(F13.8)", m.r_factor)},
                                    {65, "SIGMA="},
                                    {71, field("(F13.8)", m.sigma)}});
        // RHO comes as a second record printed over the same line, so a CR and not a line end
        // separates them. Its text starts at column 87, clear of the SIGMA value, which ends at
        // column 83.
        if (c.nhard == 0)
            expected += "\r" + row({{87, "RHO="}, {91, field("(F13.8)", m.rho)}});
        EXPECT_EQ(lines[set], expected);
        EXPECT_EQ(lines[set + 1], "");
        EXPECT_EQ(lines[set + 2], row({{2, "ATOM"},
                                       {7, "A1"},
                                       {13, "   0.11100"},
                                       {23, "   0.19800"},
                                       {33, "   0.31000"}}));
        // Three for the set record and its surroundings and one for the atom, added to the 20
        // already there or, on a new page, to zero.
        EXPECT_EQ(m.line_count, (c.new_page ? 0 : 20) + 3 + 1);
    }
}

// ---------------------------------------------------------------------------------------
// Final form.

TEST(FinalListing, TotalShiftsWithTheirLengthsThroughTheMetric)
{
    TestRun t;
    JobModel& m = t.model();
    refined_atoms(m, 3);
    // A monoclinic cell: the length of a shift has a cross term in x and z.
    m.cell = {8.0f,
              9.0f,
              10.0f,
              90.0f * model::DEG_TO_RAD,
              100.0f * model::DEG_TO_RAD,
              90.0f * model::DEG_TO_RAD};
    // refined_atoms built the metric of the cubic cell. Without this call the magnitudes would
    // still be those of a cube of 10.
    geometry::build_metric_tensor(m);
    // A3 alone moves along z as well, so it is the atom whose length depends on the cross term.
    m.atom_xyz[3][2] += 0.003f;
    m.refinement_state = 2;
    parameter_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    EXPECT_TRUE(is_page_header(lines[3]));
    const auto f = [](float v) { return field("(F10.5)", v); };
    EXPECT_EQ(slice(lines, 8, 4),
              (std::vector<std::string>{
                  row({{1, " TOTAL PARAMETER SHIFTS AFTER "}, {31, "LAST CYCLE      "}}), "",
                  row({{5, " PARAMETER"},
                       {19, "INITIAL"},
                       {31, "CHANGE"},
                       {43, "FINAL"},
                       {54, "SHIFT"},
                       {66, " PARAMETER"},
                       {80, "INITIAL"},
                       {92, "CHANGE"},
                       {104, "FINAL"},
                       {115, "SHIFT"}}),
                  ""}));
    EXPECT_EQ(lines[12], row({{2, "ATOM"}, {7, "A1"}, {63, "ATOM"}, {68, "A2    "}}));
    // The shifts are taken from the stored floats, not as 0.001 and -0.002, so that their rounding
    // follows the listing. dx serves for A1 and A2, whose x shifts agree to the five decimals
    // shown.
    const float dx = m.atom_xyz[1][0] - m.atom_xyz_input[1][0];
    const float dy2 = m.atom_xyz[2][1] - m.atom_xyz_input[2][1];
    // SHIFT is the change in fractional coordinates times the cell edge, with its sign: 0.001 * 8
    // gives 0.00800 along x.
    EXPECT_EQ(lines[13], row({{9, "X   "},
                              {16, "   0.11000"},
                              {27, f(dx)},
                              {38, "   0.11100"},
                              {49, f(dx * 8.0f)},
                              {70, "X   "},
                              {77, "   0.21000"},
                              {88, f(dx)},
                              {99, "   0.21100"},
                              {110, f(dx * 8.0f)}}));
    // The value in column 110 starts at index 108. It is -0.002 * 9 = -0.01800.
    EXPECT_EQ(lines[14].substr(108), f(dy2 * 9.0f));
    // |(dx, dy, 0)| in the monoclinic metric, and with dz for A3: in double precision.
    const double x = dx;
    const double y = dy2;
    // The root of 0.000064 + 0.000324, about 0.01970. A1 and A2 do not move along z, so no cross
    // term enters.
    const double length12 = std::sqrt(64.0 * x * x + 81.0 * y * y);
    // The first block starts at index 12 with its ATOM line; X, Y and Z follow, and the magnitude
    // is its fifth line.
    const std::size_t magnitude12 = 16;
    EXPECT_EQ(lines[magnitude12].substr(0, 16), row({{9, "MAGNITUDE"}}));
    EXPECT_NEAR(std::stod(lines[magnitude12].substr(47, 10)), length12, 0.00002);
    EXPECT_EQ(lines[magnitude12].substr(68, 9), "MAGNITUDE");
    const std::size_t magnitude3 = magnitude12 + 5;
    const double z = double{m.atom_xyz[3][2]} - double{m.atom_xyz_input[3][2]};
    const double cos_beta = std::cos(100.0 * 3.14159265358979 / 180.0);
    // With z moved by 0.003 the cross term is about -0.000083 and the length about 0.03471.
    // Without that term it would be about 0.03589, far outside the tolerance below.
    const double length3 =
        std::sqrt(64.0 * x * x + 81.0 * y * y + 100.0 * z * z + 2.0 * 80.0 * cos_beta * x * z);
    ASSERT_EQ(lines.size(), magnitude3 + 1);
    EXPECT_EQ(lines[magnitude3].size(), 57u);  // a lone atom's record ends after its value
    // The tolerance covers the rounding to five decimals and the float arithmetic behind the
    // listed value.
    EXPECT_NEAR(std::stod(lines[magnitude3].substr(47, 10)), length3, 0.00002);
    // 5 for the heading and 5 for each of the two blocks, which are a line longer than those of a
    // cycle because of the magnitude.
    EXPECT_EQ(m.line_count, 5 + 2 * 5);
}

TEST(FinalListing, WhichFormEndsTheJob)
{
    struct Case {
        const char* name;
        int state;
        int refine_cell;
        bool zero_input;
        int apid_sets;
        const char* first_line;  // after the page header; "" for nothing at all
    };
    // All-zero inputs or a refined cell turn the shifts into a plain list of final parameters.
    // After a translation with zero inputs there is nothing to list.
    const Case CASES[] = {
        {"after the last cycle", 2, 0, false, 0, "TOTAL PARAMETER SHIFTS AFTER LAST CYCLE"},
        {"after a translation", 3, 0, false, 0, "TOTAL PARAMETER SHIFTS AFTER THIS TRANSLATION"},
        {"inputs all zero", 2, 0, true, 0, "FINAL PARAMETERS"},
        {"refined cell", 2, 1, false, 0, "FINAL PARAMETERS"},
        {"translation, inputs zero", 3, 0, true, 0, ""},
        {"APID run", 2, 0, false, 2, "TOTAL PARAMETER SHIFTS AFTER LAST CYCLE"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t;
        JobModel& m = t.model();
        refined_atoms(m, 1);
        m.cell_status.fill(Word("I"));
        m.refinement_state = c.state;
        m.refine_cell = c.refine_cell;
        m.apid_sets = c.apid_sets;
        m.current_cycle = 4;
        // Each case has a soft restriction, so where the difference vectors are absent it is
        // because of the form and not for want of restrictions.
        restrictions(m, {0});
        // Inputs of 1e-11 in size still count as zero: the comparison allows a small margin and is
        // not exact.
        if (c.zero_input)
            m.atom_xyz_input[1] = {0.0f, 1e-11f, -1e-11f};
        m.line_count = 10;
        parameter_listing(*t);
        const std::vector<std::string> lines = lines_of(t.listing());
        // Nothing at all means no page header either, although the page already holds ten lines.
        if (*c.first_line == '\0') {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_GT(lines.size(), 8u);
        EXPECT_TRUE(is_page_header(lines[3]));
        // Compares just the length of the expected text, since the title line may carry more after
        // it.
        EXPECT_EQ(lines[8].substr(0, std::string_view(c.first_line).size()), c.first_line);
        // Difference vectors and restriction values follow the shifts of an APID run only.
        const bool vectors = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l == "DIFFERENCE VECTORS TO INITIAL COORDINATES";
        });
        EXPECT_EQ(vectors, c.apid_sets != 0);
    }
}

}  // namespace
}  // namespace zor::listing
