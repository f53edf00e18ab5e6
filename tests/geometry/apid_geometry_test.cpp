// New prescribed distances after an APID cycle, the range marks and their listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "deck/datin.hpp"
#include "deck/deck_test_support.hpp"
#include "geometry/apid_geometry.hpp"
#include "test_run.hpp"

namespace zor::geometry {
namespace {

using testing::join;
using testing::lines_of;
using testing::page_header;
using testing::TestRun;

// The sodalite framework made by the symmetry search: one tetrahedron, whose four bonds are
// images of one. Its distances: 1 the T-O bond, 2 and 3 the two kinds of O-O edge, 4 T-T'.
constexpr int BOND = 1;
constexpr int EDGE_A = 2;  // slot pairs (1,2) and (3,4), O-T-O 109.697 degrees
constexpr int EDGE_B = 3;  // the other four pairs, 109.359 degrees
constexpr int TT = 4;

// a = 1.61 whatever the angle.
constexpr const char* CONSTANT_FUNCTION =
    "BONDIS SI  O   SI         1.61       0.0       0.0     145.0  2.0 0.61 0.23";
// 1.60 at 140 degrees, shorter as the angle opens.
constexpr const char* SLOPED_FUNCTION =
    "BONDIS SI  O   SI         1.60   -0.0035   0.00005     140.0  2.0 0.61 0.23";

struct Sodalite {
    TestRun t;
    model::JobModel& m = t.model();

    explicit Sodalite(const char* bondis)
        : t({"TITLE SODALITE",
             "CELL   CUB               8.965     8.965     8.965      90.0      90.0      90.0",
             "ATOM   O1      0.1467     0.5  0.8533  O   X,1/2,-X+1",
             "ATOM   T1        0.25     0.5     0.0  SI  1/4,1/2,0", bondis,
             "GENER       229   10    0", "END"})
    {
        deck::datin(*t);
        EXPECT_EQ(m.fatal_errors, 0);
        EXPECT_EQ(m.distance_count, 4);
    }

    void cycle() { after_apid_cycle(*t); }
    std::vector<std::string> lines() const { return lines_of(t.listing()); }

    bool has_line(const std::string& text) const
    {
        for (const std::string& l : lines())
            if (l == text)
                return true;
        return false;
    }
};

// The T-O-T' angle at the O atom of the first slot, from the coordinates, in a cubic cell.
double bridge_angle_by_hand(const model::JobModel& m)
{
    const std::array<int, 10>& row = m.tetcon_neighbour[1];
    const model::Vec3& t = m.atom_xyz[m.tetcon_centre[1]];
    const model::Vec3& o = m.atom_xyz[row[0]];
    const model::Vec3& outer = m.atom_xyz[row[4]];
    double dot = 0, n1 = 0, n2 = 0;
    for (int c = 0; c < 3; ++c) {
        const double v1 = double(t[c]) - double(o[c]);
        const double v2 = double(outer[c]) - double(o[c]);
        dot += v1 * v2;
        n1 += v1 * v1;
        n2 += v2 * v2;
    }
    return std::acos(dot / std::sqrt(n1 * n2)) * 180.0 / M_PI;
}

TEST(AfterApidCycle, ConstantFunctionChangesNoPrescribedValue)
{
    Sodalite s(CONSTANT_FUNCTION);
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        s.cycle();
        EXPECT_EQ(s.m.current_apid_cycle, cycle);
        for (int k = 1; k <= 4; ++k) {
            EXPECT_EQ(s.m.do_value[k], s.m.do_reference[k]) << k;
            EXPECT_EQ(s.m.previous_do[k], s.m.do_reference[k]) << k;
            EXPECT_EQ(s.m.dist_state[k], 1) << k;
        }
    }
    EXPECT_FALSE(s.has_line("THE DISTANCES MARKED WITH AN ASTERISK ARE OUTSIDE THE FOLLOWING "
                            "RANGES:"));
}

TEST(AfterApidCycle, NewValuesFollowTheObservedAngles)
{
    Sodalite s(SLOPED_FUNCTION);
    model::JobModel& m = s.m;
    s.cycle();
    const double theta = bridge_angle_by_hand(m);
    EXPECT_NEAR(m.bridge_angle[1][0], theta, 1e-3);
    const double delta = theta - 140.0;
    const double bond = 1.60 - 0.0035 * delta + 0.00005 * delta * delta;
    EXPECT_NEAR(m.do_value[BOND], bond, 2e-5);
    // Every edge joins two bonds of one length: d * sqrt(8/3).
    EXPECT_NEAR(m.do_value[EDGE_A], bond * std::sqrt(8.0 / 3.0), 5e-5);
    EXPECT_NEAR(m.do_value[EDGE_B], bond * std::sqrt(8.0 / 3.0), 5e-5);
    // T-T' across the reference angle of the function, both bonds of the new length.
    EXPECT_NEAR(m.do_value[TT], bond * std::sqrt(2.0 * (1.0 - std::cos(140.0 * M_PI / 180.0))),
                5e-5);
    EXPECT_EQ(m.previous_do[BOND], 1.60f);
    EXPECT_NEAR(m.dist_computed[BOND], 8.965 * std::hypot(0.25 - 0.1467, 0.1467), 1e-4);
    // 1.6085 observed against 1.5495 prescribed is 3.8 %, beyond 3 %.
    EXPECT_EQ(m.dist_state[BOND], 2);
    EXPECT_EQ(m.dist_weight[BOND], 4.0f);  // F = 1: marked, not reweighted
    EXPECT_EQ(m.dist_state[EDGE_A], 1);
    EXPECT_EQ(m.dist_state[TT], 1);
}

// The values that lie exactly on a limit, taken from a first call; a second call with the
// limit there marks the distance, with the limit one float step away it does not.
TEST(AfterApidCycle, RangeLimitsAreStrict)
{
    struct Case {
        const char* name;
        std::size_t range;  // index of R1..R5
        float (*value_on_limit)(const model::JobModel&);
        float inward;  // the direction that takes the limit off the value into the range
        int distance;
    };
    const Case CASES[] = {
        {"R1 bond deviation", 0,
         [](const model::JobModel& m) {
             return std::fabs(m.do_value[BOND] - m.dist_computed[BOND]) / m.do_value[BOND];
         },
         1.0f, BOND},
        {"R2 lower edge angle", 1,
         [](const model::JobModel& m) {
             const std::array<float, 6>& a = m.edge_angle[1];
             return *std::min_element(a.begin(), a.end());
         },
         -1.0f, EDGE_B},
        {"R3 upper edge angle", 2,
         [](const model::JobModel& m) {
             const std::array<float, 6>& a = m.edge_angle[1];
             return *std::max_element(a.begin(), a.end());
         },
         1.0f, EDGE_A},
        {"R4 lower bridge angle", 3, [](const model::JobModel& m) { return m.bridge_angle[1][0]; },
         -1.0f, TT},
        {"R5 upper bridge angle", 4, [](const model::JobModel& m) { return m.bridge_angle[1][0]; },
         1.0f, TT},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Sodalite s(CONSTANT_FUNCTION);
        s.cycle();
        for (int k = 1; k <= 4; ++k)
            ASSERT_EQ(s.m.dist_state[k], 1);
        const float limit = c.value_on_limit(s.m);
        s.m.angle_ranges[c.range] = limit;
        s.cycle();
        for (int k = 1; k <= 4; ++k)
            EXPECT_EQ(s.m.dist_state[k], k == c.distance ? 2 : 1) << k;
        s.m.angle_ranges[c.range] =
            std::nextafter(limit, c.inward * std::numeric_limits<float>::infinity());
        s.cycle();
        for (int k = 1; k <= 4; ++k)
            EXPECT_EQ(s.m.dist_state[k], 1) << k;
    }
}

TEST(AfterApidCycle, WeightChangeNeverAccumulates)
{
    Sodalite s(SLOPED_FUNCTION);
    model::JobModel& m = s.m;
    m.range_weight_factor_sq = 9.0f;
    const float weight = m.dist_weight[BOND];
    for (int cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE(cycle);
        s.cycle();
        EXPECT_EQ(m.dist_state[BOND], 2);
        EXPECT_EQ(m.dist_weight[BOND], weight * 9.0f);
        EXPECT_EQ(m.dist_weight[TT], 0.0529f);
    }
    EXPECT_TRUE(s.has_line("THEIR WEIGHTS HAVE BEEN MULTIPLIED BY       3.0"));
    m.angle_ranges[0] = 0.5f;  // the bond is back in range
    s.cycle();
    EXPECT_EQ(m.dist_state[BOND], 1);
    EXPECT_EQ(m.dist_weight[BOND], weight);
}

// The bridge angle, 160.3 degrees, above R5 = 150.
TEST(AfterApidCycle, BridgeAngleOutOfRangeWithAndWithoutWeightFactor)
{
    struct Case {
        float f_sq;
        bool bond_changes;
        float tt_weight;
    };
    const Case CASES[] = {{1.0f, true, 0.0529f}, {4.0f, false, 0.0529f * 4.0f}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.f_sq);
        Sodalite s(SLOPED_FUNCTION);
        model::JobModel& m = s.m;
        m.range_weight_factor_sq = c.f_sq;
        m.angle_ranges[4] = 150.0f;
        s.cycle();
        EXPECT_EQ(m.dist_state[TT], 2);
        EXPECT_EQ(m.dist_weight[TT], c.tt_weight);
        EXPECT_EQ(m.do_value[BOND] != m.previous_do[BOND], c.bond_changes);
        EXPECT_EQ(m.do_value[EDGE_A] != m.previous_do[EDGE_A], c.bond_changes);
        EXPECT_EQ(m.do_value[TT] != m.previous_do[TT], c.bond_changes);
    }
}

TEST(AfterApidCycle, DistanceMarkedCKeepsItsValue)
{
    Sodalite s(SLOPED_FUNCTION);
    model::JobModel& m = s.m;
    m.do_mark[BOND] = model::Word("C");
    m.do_mark[EDGE_B] = model::Word("C");
    s.cycle();
    // The bond keeps its value, so the T-T' across it and the edges made from it do too.
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(m.do_value[k], m.do_reference[k]) << k;
    const std::vector<std::string> lines = s.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "T1        O1*       SI  O   SI      1.6085      1.6000  CONSTANT   "
                        "1.6000     0.0000      T1    - O1*   - T1***3   160.3"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "O1*       O1***                     2.6249      2.6128  CONSTANT   "
                        "2.6128     0.0000      O1*   - T1    - O1***    109.4"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "O1*       O1**                      2.6303      2.6128   0.0000    "
                        "2.6128     0.0000      O1*   - T1    - O1**     109.7"),
              lines.end());
}

// A function far outside its angle range: 0.1 + 1.0 * (160.3 - 175) is no distance.
TEST(AfterApidCycle, NonPositiveFunctionValueKeepsThePreviousOne)
{
    Sodalite s(SLOPED_FUNCTION);
    model::JobModel& m = s.m;
    m.bondis_coef[1] = {0.1f, 1.0f, 0.0f, 175.0f};
    m.range_weight_factor_sq = 4.0f;
    s.cycle();
    EXPECT_EQ(m.do_value[BOND], 1.60f);
    EXPECT_EQ(m.dist_state[BOND], 2);
    EXPECT_EQ(m.dist_weight[BOND], 16.0f);
    for (int k = 1; k <= 4; ++k)
        EXPECT_TRUE(std::isfinite(m.do_value[k]) && m.do_value[k] > 0.0f) << k;
}

std::vector<std::string> sloped_section()
{
    return {
        "",
        "",
        "INTERATOMIC DISTANCES AND BOND ANGLES AFTER APID CYCLE   1",
        "",
        "ATOM 1    ATOM 2    BOND  TYPE    OBSERVED D   OLD DO   CHANGE    NEW DO,  "
        "DO-DO(START)           BOND             ANGLE",
        "",
        "",
        "T1        O1*       SI  O   SI      1.6085 *    1.6000  -0.0505    1.5495    -0.0505"
        "      T1    - O1*   - T1***3   160.3",
        "",
        "O1*       O1**                      2.6303      2.6128  -0.0824    2.5304    -0.0824"
        "      O1*   - T1    - O1**     109.7",
        "O1*       O1***                     2.6249      2.6128  -0.0824    2.5304    -0.0824"
        "      O1*   - T1    - O1***    109.4",
        "O1*       O1****                    2.6249      2.6128  -0.0824    2.5304    -0.0824"
        "      O1*   - T1    - O1****   109.4",
        "O1**      O1***                     2.6249      2.6128  -0.0824    2.5304    -0.0824"
        "      O1**  - T1    - O1***    109.4",
        "O1**      O1****                    2.6249      2.6128  -0.0824    2.5304    -0.0824"
        "      O1**  - T1    - O1****   109.4",
        "O1***     O1****                    2.6303      2.6128  -0.0824    2.5304    -0.0824"
        "      O1*** - T1    - O1****   109.7",
        "",
        "T1        T1***3                    3.1696      3.0070  -0.0948    2.9122    -0.0948",
        "",
        "",
        "THE DISTANCES MARKED WITH AN ASTERISK ARE OUTSIDE THE FOLLOWING RANGES:",
        "FOR T-O BONDS: ABS(D-DO)/DO @ 0.03",
        "FOR O-O BONDS: O-T-O ANGLE: 104.5 - 114.5",
        "FOR T-T BONDS: T-O-T ANGLE: 115.5 - 175.5",
        "",
        "",
        "",
        "",
    };
}

TEST(AfterApidCycle, Listing)
{
    Sodalite s(SLOPED_FUNCTION);
    s.cycle();
    EXPECT_EQ(s.lines(), join({page_header("SODALITE", 1), sloped_section()}));
    // Counted: 4 + 1 for the heading, 2 before the row, the bond and the empty line after
    // it, six edges and the empty line after them, the T-T' line, 4 for the note and 4 at
    // the end.
    EXPECT_EQ(s.m.line_count, 25);
}

TEST(AfterApidCycle, ListingPages)
{
    struct Case {
        const char* name;
        int line_count;
        int line_limit;
        std::size_t header_at;  // index into the section's lines where a new header stands
    };
    const Case CASES[] = {
        {"a page already in use is left for a new one", 1, 55, 0},
        // 4 + 1 for the heading and 2 for the row's gap: 7 + 4 reaches a limit of 10, so
        // the bonds start a new page.
        {"a row's bonds that do not fit", 0, 10, 7},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Sodalite s(SLOPED_FUNCTION);
        s.m.line_count = c.line_count;
        s.m.line_limit = c.line_limit;
        s.cycle();
        std::vector<std::string> section = sloped_section();
        const std::vector<std::string> header = page_header("SODALITE", 2);
        section.insert(section.begin() + static_cast<std::ptrdiff_t>(c.header_at), header.begin(),
                       header.end());
        EXPECT_EQ(s.lines(), join({page_header("SODALITE", 1), section}));
    }
}

}  // namespace
}  // namespace zor::geometry
