// The interatomic distance listing and the tetrahedral parameters.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "deck/connectivity_deck.hpp"
#include "geometry/distance_angle.hpp"
#include "geometry/tetrahedral_angles.hpp"
#include "geometry/tetrahedral_distances.hpp"
#include "io/layout.hpp"
#include "listing/distances.hpp"
#include "listing/listing_rows.hpp"
#include "test_run.hpp"

namespace zor::listing {
namespace {

using model::JobModel;
using model::Label;
using testing::field;
using testing::find_line;
using testing::is_page_header;
using testing::lines_of;
using testing::row;
using testing::slice;
using testing::TestRun;

// Each pair gives a field its column in the printed record. Column 1 holds the carriage control,
// which does not reach the listing line, so a field at column c starts at index c - 2: the one at
// 47 starts at index 45. The substring checks further down rely on the same shift.
const std::string HEADING =
    row({{1, " ATOM 1 ATOM 2 CALCULATED D PRESCRIBED DO"}, {47, "DO-D    WEIGHT     W*(DO-D)"}});

// Three atoms and two distances that share one prescribed distance; the second has the
// stored weight 16.
void two_distances(JobModel& m)
{
    m.atom_count = 3;
    m.total_atoms = 3;
    m.atom_label[1] = Label("SI1");
    m.atom_label[2] = Label("O1");
    m.atom_label[3] = Label("O2LONG");
    m.distance_count = 2;
    m.dist_atom1[1] = 1;
    m.dist_atom2[1] = 2;
    m.dist_atom1[2] = 1;
    m.dist_atom2[2] = 3;
    // dist_do holds an index into do_value, not a distance, so 1.61 is stored once and found
    // through entry 1 by both rows.
    m.dist_do[1] = 1;
    m.dist_do[2] = 1;
    m.do_count = 1;
    m.do_value[1] = 1.61f;
    m.dist_weight[1] = 1.0f;
    m.dist_weight[2] = 16.0f;
    m.dist_computed[1] = 1.6234f;
    // The residual is prescribed minus computed, here 1.61 - 1.6234 = -0.0134. The fixture fills
    // it by hand, so a changed distance needs its residual changed with it.
    m.dist_residual[1] = 1.61f - 1.6234f;
    m.dist_computed[2] = 1.5912f;
    // 1.61 - 1.5912 = 0.0188; with the root weight 4 the last column becomes 0.0752.
    m.dist_residual[2] = 1.61f - 1.5912f;
    m.printed_cycle = 3;
}

TEST(DistanceListing, EveryDistanceWithItsPrescribedValueAndWeight)
{
    TestRun t;
    JobModel& m = t.model();
    two_distances(m);
    distance_listing(*t);
    // The float from the model goes through the same format as the listing, so the expected text
    // follows the stored value and not a decimal rounded by hand.
    const float r2 = m.dist_residual[2];
    EXPECT_EQ(lines_of(t.listing()),
              (std::vector<std::string>{
                  "", "", "", row({{1, " INTERATOMIC DISTANCES BEFORE CYCLE"}, {36, "   3"}}), "",
                  "", HEADING,
                  row({{2, "SI1"},
                       {9, "O1"},
                       {15, "    1.6234"},
                       {25, "        1.6100"},
                       {39, "     -0.0134"},
                       {51, "    1.0000"},
                       {61, "     -0.0134"}}),
                  // Both share the one prescribed distance; the weight is the root of 16.
                  row({{2, "SI1"},
                       {9, "O2LONG"},
                       {15, "    1.5912"},
                       {25, "        1.6100"},
                       {39, field("(F12.4)", r2)},
                       {51, "    4.0000"},
                       {61, field("(F12.4)", 4.0f * r2)}}),
                  "", "", ""}));
    // 2 + 4 + 2 distances + 1, and the closing 1.
    EXPECT_EQ(m.line_count, 10);
}

TEST(DistanceListing, TitleKeptWithItsHeading)
{
    struct Case {
        int line_count;
        bool new_page;
    };
    // With the 2 + 4 lines counted for the title block, 45 reaches 51 and stays on the page, while
    // 50 reaches 56 and moves to the next one.
    for (const Case& c : {Case{45, false}, Case{50, true}}) {
        SCOPED_TRACE(c.line_count);
        TestRun t;
        JobModel& m = t.model();
        two_distances(m);
        m.line_count = c.line_count;
        distance_listing(*t);
        const std::vector<std::string> lines = lines_of(t.listing());
        const std::size_t title = find_line(lines, "INTERATOMIC DISTANCES BEFORE CYCLE");
        // On a new page the title stands five lines after the page header: header at index 6,
        // title at 11. Without a break just three empty lines come before it.
        EXPECT_EQ(title, c.new_page ? 11u : 3u);
        EXPECT_EQ(is_page_header(lines[6]), c.new_page);
    }
}

TEST(DistanceListing, ADistanceThatStartsANewPageIsNotCountedOnIt)
{
    TestRun t;
    JobModel& m = t.model();
    two_distances(m);
    m.line_count = 48;  // 48 + 2 + 4 = 54, the first distance makes 55, the second 56
    distance_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    // The first distance is at index 7. The page header follows four lines later, and the second
    // distance five lines after that, at index 16.
    EXPECT_TRUE(is_page_header(lines[11]));
    EXPECT_EQ(lines[16].substr(0, 13), row({{2, "SI1"}, {9, "O2LONG"}}));
    // The page break resets the count, and the 2 are the lines that close the listing. Had the
    // second distance been counted on its new page, this would be 3.
    EXPECT_EQ(m.line_count, 2);
}

TEST(DistanceListing, ApidCycleNumberPrintedOnTheTitleLine)
{
    TestRun t;
    JobModel& m = t.model();
    two_distances(m);
    m.current_apid_cycle = 2;
    distance_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    // The "+" record follows the title after a bare carriage return.
    EXPECT_EQ(lines[3], row({{1, " INTERATOMIC DISTANCES BEFORE CYCLE"}, {36, "   3"}}) + "\r" +
                            row({{41, "OF APID CYCLE"}, {54, "  2"}}));
    // The heading keeps index 6, as in a listing without an APID cycle, because the overprinted
    // record adds no line of its own.
    EXPECT_EQ(lines[6], HEADING);
}

// ---------------------------------------------------------------------------------------
// Tetrahedral parameters.

// Alpha-cristobalite with its connection table and distances, D computed for the
// coordinates as read.
void cristobalite(TestRun& t)
{
    using namespace testing;
    feed(*t, cards({cristobalite_atoms(),
                    cristobalite_images(),
                    {cristobalite_tetcon(), silicon_bondis()}}));
    JobModel& m = t.model();
    geometry::build_tetrahedral_distances(*t);
    // ASSERT_EQ leaves the enclosing function with a plain return, so this helper has to be void
    // and hands its results over through t.
    ASSERT_EQ(m.fatal_errors, 0);
    // The distance tables count from 1. The computed value has to be stored first, since the
    // residual is taken from it.
    for (int k = 1; k <= m.distance_count; ++k) {
        m.dist_computed[k] = geometry::atom_distance(m, m.dist_atom1[k], m.dist_atom2[k]);
        m.dist_residual[k] = m.do_value[m.dist_do[k]] - m.dist_computed[k];
    }
    m.printed_cycle = 1;
}

// The angle at b between a and c in degrees, from Cartesian coordinates in double precision.
double cartesian_angle(const JobModel& m, int a, int b, int c)
{
    // Multiplying each fractional difference by its cell edge gives Cartesian components only when
    // the axes are at right angles, which holds for the tetragonal cell used here. An oblique cell
    // would need the cell angles as well.
    const std::array<double, 3> edge{m.cell[0], m.cell[1], m.cell[2]};
    std::array<double, 3> u{};
    std::array<double, 3> v{};
    for (std::size_t i = 0; i < 3; ++i) {
        u[i] = (double{m.atom_xyz[a][i]} - double{m.atom_xyz[b][i]}) * edge[i];
        v[i] = (double{m.atom_xyz[c][i]} - double{m.atom_xyz[b][i]}) * edge[i];
    }
    const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    const double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The dot product divided by both lengths is the cosine, and the last factor turns radians
    // into degrees.
    return std::acos(dot / (lu * lv)) * 180.0 / 3.14159265358979;
}

TEST(TetrahedralParameters, BridgeAndEdgeAnglesAgreeWithTheCoordinates)
{
    TestRun t;
    cristobalite(t);
    JobModel& m = t.model();
    geometry::compute_bridge_angles(m);
    geometry::compute_edge_angles(m);
    const std::array<int, 10>& row_atoms = m.tetcon_neighbour[1];
    const int si1 = m.tetcon_centre[1];
    // Slot s holds an anion and slot s + 4 the tetrahedral atom beyond it. Slots 0 and 2 are
    // checked because the bonds in 1 and 3 are images of these and get no bridge angle in the
    // listing.
    for (std::size_t s : {0u, 2u}) {
        SCOPED_TRACE(s);
        // The vertex is the anion for a bridge angle and the central atom for an edge angle. The
        // tolerance leaves room for the model's single precision against the double precision of
        // the check.
        EXPECT_NEAR(m.bridge_angle[1][s], cartesian_angle(m, si1, row_atoms[s], row_atoms[s + 4]),
                    0.002);
    }
    for (std::size_t p = 0; p < 6; ++p) {
        SCOPED_TRACE(p);
        const geometry::SlotPair pair = geometry::EDGE_SLOTS[p];
        EXPECT_NEAR(m.edge_angle[1][p],
                    cartesian_angle(m, row_atoms[static_cast<std::size_t>(pair.first)], si1,
                                    row_atoms[static_cast<std::size_t>(pair.second)]),
                    0.002);
    }
}

TEST(TetrahedralParameters, BondsBridgesAndEdgesOfEveryTetrahedron)
{
    TestRun t;
    cristobalite(t);
    JobModel& m = t.model();
    // The listing prints the angles it finds in the model, so both calculations have to run before
    // it.
    geometry::compute_bridge_angles(m);
    geometry::compute_edge_angles(m);
    distance_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    const std::size_t title = find_line(lines, "   TETRAHEDRAL PARAMETERS BEFORE CYCLE");
    ASSERT_LT(title, lines.size());
    const auto d = [&](int k) { return field("(F10.4)", m.dist_computed[k]); };
    const auto angle = [&](float a) { return field("(F10.3)", a); };
    const std::array<int, 4>& bond = m.row_bond_distance[1];
    const std::array<int, 4>& tt = m.row_tt_distance[1];
    const std::array<int, 6>& edge = m.row_edge_distance[1];
    const std::array<float, 4>& bridge = m.bridge_angle[1];
    const std::array<float, 6>& edge_angle = m.edge_angle[1];
    const std::vector<std::string> expected = {
        "",
        row({{1, "    TETRAHEDRAL PARAMETERS BEFORE CYCLE "}, {41, "   1"}}),
        "",
        row({{1, "    CENTRAL ATOM: "}, {19, "SI1     "}}),
        row({{1, "      ANION       D(T-X)    T2         T-X-T2     D(T-T2)"}}),
        row({{7, "O1      "},
             {15, d(bond[0])},
             {29, "SI2     "},
             {37, angle(bridge[0])},
             {47, d(tt[0])}}),
        // Bonds that are images of earlier ones: no T' of their own.
        row({{7, "O2      "}, {15, d(bond[1])}}),
        row({{7, "O3      "},
             {15, d(bond[2])},
             {29, "SI4     "},
             {37, angle(bridge[2])},
             {47, d(tt[2])}}),
        row({{7, "O4      "}, {15, d(bond[3])}}),
        "",
        row({{1, "          EDGE            D(X-X)    X-T-X"}}),
        row({{7, "O1      O2      "}, {23, d(edge[0])}, {33, angle(edge_angle[0])}}),
        row({{7, "O1      O3      "}, {23, d(edge[1])}, {33, angle(edge_angle[1])}}),
        row({{7, "O1      O4      "}, {23, d(edge[2])}, {33, angle(edge_angle[2])}}),
        row({{7, "O2      O3      "}, {23, d(edge[3])}, {33, angle(edge_angle[3])}}),
        row({{7, "O2      O4      "}, {23, d(edge[4])}, {33, angle(edge_angle[4])}}),
        row({{7, "O3      O4      "}, {23, d(edge[5])}, {33, angle(edge_angle[5])}}),
    };
    EXPECT_EQ(slice(lines, title - 1, expected.size()), expected);
    // Equal sizes show that nothing follows the last edge, neither a second tetrahedron nor
    // closing lines.
    EXPECT_EQ(lines.size(), title - 1 + expected.size());
    // What a crystallographer expects of cristobalite: Si-O 1.60, O-O 2.6, Si-Si 3.07 and a
    // Si-O-Si angle near 146.5 degrees.
    EXPECT_NEAR(m.dist_computed[bond[0]], 1.6035f, 0.0005f);
    // The triangle Si-O-Si links the three values: with both bonds near 1.6035 and an angle of
    // 146.5 degrees, 2 * 1.6035 * sin(73.25) is about 3.07.
    EXPECT_NEAR(m.dist_computed[tt[0]], 3.0699f, 0.0005f);
    EXPECT_NEAR(bridge[0], 146.5f, 0.5f);
    // An ideal tetrahedron has edges of 1.633 times the bond, here about 2.62, which is well
    // inside the tolerance.
    EXPECT_NEAR(m.dist_computed[edge[0]], 2.6f, 0.1f);
}

TEST(TetrahedralParameters, AnglesListedAsTheModelHoldsThem)
{
    TestRun t;
    cristobalite(t);
    JobModel& m = t.model();
    // Angles no coordinates give: the listing shows them and leaves them.
    m.bridge_angle[1] = {101.25f, 0.0f, 102.5f, 0.0f};
    m.edge_angle[1] = {91.0f, 92.0f, 93.0f, 94.0f, 95.0f, 96.0f};
    const auto bridge_before = m.bridge_angle[1];
    const auto edge_before = m.edge_angle[1];
    distance_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    const std::size_t centre = find_line(lines, "   CENTRAL ATOM: ");
    ASSERT_LT(centre + 11, lines.size());
    // The angle field is at column 37 and ten characters wide, hence index 35. Offsets count from
    // the central atom line: 1 is the heading, 2 to 5 are the bonds, 8 to 13 the edges.
    const auto bridge = [&](std::size_t at) { return lines[centre + at].substr(35, 10); };
    EXPECT_EQ(bridge(2), "   101.250");
    EXPECT_EQ(bridge(4), "   102.500");
    for (std::size_t p = 0; p < 6; ++p)
        EXPECT_EQ(lines[centre + 8 + p].substr(31, 10),
                  field("(F10.3)", 91.0f + static_cast<float>(p)));
    // Exact comparison is right here: a listing that recalculated the angles from the coordinates
    // would replace these invented values.
    EXPECT_EQ(m.bridge_angle[1], bridge_before);
    EXPECT_EQ(m.edge_angle[1], edge_before);
}

TEST(TetrahedralParameters, ApidCycleCompletesTheTitleLine)
{
    TestRun t;
    cristobalite(t);
    t.model().current_apid_cycle = 3;
    // Called directly, the section starts with one empty line, so its title is at index 1. No
    // angles are computed because just the title is checked.
    tetrahedral_parameters(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    EXPECT_EQ(lines[1], row({{1, "    TETRAHEDRAL PARAMETERS BEFORE CYCLE "}, {41, "   1"}}) +
                            "\r" + row({{41, " OF APID CYCLE"}, {55, "  3"}}));
}

}  // namespace
}  // namespace zor::listing
