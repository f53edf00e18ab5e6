// Distances of the connection table, bond-distance functions and the equivalence test.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "deck/connectivity_deck.hpp"
#include "deck/deck_test_support.hpp"
#include "geometry/distance_angle.hpp"
#include "geometry/tetrahedral_distances.hpp"

namespace zor::geometry {
namespace {

using testing::atom;
using testing::bondis;
using testing::card;
using testing::cards;
using testing::cristobalite_atoms;
using testing::cristobalite_images;
using testing::cristobalite_tetcon;
using testing::feed;
using testing::lines_of;
using testing::silicon_bondis;
using testing::symeq;
using testing::tetcon;
using testing::TestRun;

// Atom numbers of the cristobalite cards.
enum : int { SI1 = 1, O1, O2, O3, O4, SI2, SI3, SI4, SI5 };

// The edge of two 1.61 A bonds at the tetrahedral angle, 1.61 sqrt(8/3), and the Si-Si
// distance across two of them at 145 degrees, to the digits the listings print.
constexpr float EDGE = 2.629f;
constexpr float SI_SI = 3.071f;
constexpr float PRINTED = 0.0005f;

TEST(BondFunction, IsQuadraticInTheAngleAboutTheReferenceAngle)
{
    auto m = std::make_unique<model::JobModel>();
    m->bondis_coef[2] = {1.61f, 0.01f, 0.001f, 145.0f};
    EXPECT_EQ(bond_function(*m, 2, 145.0f), 1.61f);
    EXPECT_NEAR(bond_function(*m, 2, 150.0f), 1.61f + 0.05f + 0.025f, 1.0e-6f);
    EXPECT_NEAR(bond_function(*m, 2, 135.0f), 1.61f - 0.1f + 0.1f, 1.0e-6f);
}

// Distances set by hand between the cristobalite atoms, tested in pairs.
TEST(BondsEquivalent, SourcesLengthAndGenericPoint)
{
    struct Case {
        const char* name;
        std::array<int, 4> atoms;  // distance 1, then distance 2
        int expected;
    };
    const Case CASES[] = {
        {"bonds across the twofold axis", {SI1, O1, SI1, O2}, 1},
        {"the same, atoms crossed", {SI1, O1, O2, SI1}, 1},
        {"two bonds of different length", {SI1, O1, SI1, O3}, 0},
        {"edges related by the axis", {O1, O3, O2, O4}, 1},
        {"edges of chance-equal sources only", {O1, O3, O1, O4}, 0},
        {"different sources", {SI1, O1, O1, O3}, 0},
        {"Si-Si across inverse operators", {SI1, SI2, SI1, SI4}, 1},
        {"a distance and itself", {O1, O3, O1, O3}, 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t;
        feed(*t, cards({cristobalite_atoms(), cristobalite_images()}));
        model::JobModel& m = t.model();
        for (int k = 1; k <= 2; ++k) {
            const int a1 = c.atoms[static_cast<std::size_t>(2 * k - 2)];
            const int a2 = c.atoms[static_cast<std::size_t>(2 * k - 1)];
            m.dist_atom1[k] = a1;
            m.dist_atom2[k] = a2;
            m.dist_source1[k] = m.parent_atom[a1];
            m.dist_source2[k] = m.parent_atom[a2];
        }
        m.equivalence_found = 1 - c.expected;
        EXPECT_EQ(bonds_equivalent(m, 1, 2), c.expected);
        EXPECT_EQ(m.equivalence_found, c.expected);
    }
}

// Equal lengths by accident: B2 = (y, x, z) of B1 is as far from A as B1 only while A stands
// on the plane x = y; only an A whose site keeps it there makes the two bonds equivalent.
TEST(BondsEquivalent, GenericTestTellsChanceFromSymmetry)
{
    for (const char* code : {"", "X,X,Z"}) {
        SCOPED_TRACE(code);
        TestRun t;
        feed(*t, {card({{1, "CELL"}, {8, "CUB"}, {21, "10.0"}}).str(),
                  atom("A", "0.2", "0.2", "0.3", "SI", code),
                  atom("B1", "0.3", "0.1", "0.3", "O"), symeq("B1", "B2", "Y,X,Z")});
        model::JobModel& m = t.model();
        m.dist_atom1[1] = 1;
        m.dist_atom2[1] = 2;
        m.dist_atom1[2] = 1;
        m.dist_atom2[2] = 3;
        for (int k = 1; k <= 2; ++k) {
            m.dist_source1[k] = 1;
            m.dist_source2[k] = 2;
        }
        EXPECT_EQ(bonds_equivalent(m, 1, 2), code[0] == '\0' ? 0 : 1);
    }
}

struct Distance {
    int atom1;
    int atom2;
    float value;
    float weight;
};

void expect_distances(const model::JobModel& m, const std::vector<Distance>& expected)
{
    ASSERT_EQ(m.distance_count, static_cast<int>(expected.size()));
    for (int k = 1; k <= m.distance_count; ++k) {
        SCOPED_TRACE("distance " + std::to_string(k));
        const Distance& e = expected[static_cast<std::size_t>(k - 1)];
        EXPECT_EQ(m.dist_atom1[k], e.atom1);
        EXPECT_EQ(m.dist_atom2[k], e.atom2);
        EXPECT_EQ(m.dist_source1[k], m.parent_atom[e.atom1]);
        EXPECT_EQ(m.dist_source2[k], m.parent_atom[e.atom2]);
        EXPECT_EQ(m.dist_do[k], k);
        EXPECT_EQ(m.dist_state[k], 1);
        EXPECT_NEAR(m.do_value[k], e.value, PRINTED);
        EXPECT_EQ(m.do_reference[k], m.do_value[k]);
        EXPECT_TRUE(m.do_mark[k].is_blank());
        EXPECT_EQ(m.do_variable[k], 0);
        EXPECT_EQ(m.dist_weight[k], e.weight);
    }
}

// The twofold axis through SI1 pairs its bonds, its edges and the Si atoms across them.
TEST(BuildTetrahedralDistances, TwofoldAxisEntersEachIndependentDistanceOnce)
{
    TestRun t;
    feed(*t, cards({cristobalite_atoms(), cristobalite_images(),
                    {cristobalite_tetcon(), silicon_bondis()}}));
    model::JobModel& m = t.model();
    // Left by an earlier job: a generated distance is never a refined prescribed distance.
    m.do_variable[3] = 2;
    m.do_mark[3] = model::Word("C");
    build_tetrahedral_distances(*t);

    expect_distances(m, {
                            {SI1, O1, 1.61f, 1.0f},
                            {SI1, O3, 1.61f, 1.0f},
                            {O1, O2, EDGE, 0.5f},
                            {O1, O3, EDGE, 0.5f},
                            {O1, O4, EDGE, 0.5f},
                            {O3, O4, EDGE, 0.5f},
                            {SI1, SI2, SI_SI, 0.2f},
                        });
    EXPECT_EQ(m.do_value[1], 1.61f);
    EXPECT_EQ(m.tetcon_neighbour[1], (std::array<int, 10>{O1, O2, O3, O4, SI2, -SI3, SI4,
                                                           -SI5, 2, 4}));
    EXPECT_EQ(m.row_bond_distance[1], (std::array<int, 4>{1, 1, 2, 2}));
    EXPECT_EQ(m.row_bond_function[1], (std::array<int, 4>{1, 1, 1, 1}));
    EXPECT_EQ(m.row_edge_distance[1], (std::array<int, 6>{3, 4, 5, 5, 4, 6}));
    // Si and O are joined by two bonds that are not images of each other, and each O atom
    // has one of each: the bond from SI2 across O1 is the image of SI1-O3, the one from SI4
    // across O3 that of SI1-O1.
    EXPECT_EQ(m.row_outer_distance[1], (std::array<int, 4>{2, 0, 1, 0}));
    for (std::size_t s : {0u, 2u}) {
        const int outer = m.tetcon_neighbour[1][s + 4];
        const int o = m.tetcon_neighbour[1][s];
        const int k = m.row_outer_distance[1][s];
        EXPECT_NEAR(atom_distance(m, outer, o), atom_distance(m, m.dist_atom1[k], m.dist_atom2[k]),
                    0.00005f);
    }
    EXPECT_EQ(m.row_tt_distance[1], (std::array<int, 4>{7, 0, 7, 0}));
    const float expected_sum = 2 * (1.0f * 1.61f) * (1.0f * 1.61f) +
                               4 * (0.5f * EDGE) * (0.5f * EDGE) + (0.2f * SI_SI) * (0.2f * SI_SI);
    EXPECT_NEAR(m.sum_wdo_sq, expected_sum, 0.001f);
    EXPECT_EQ(m.fatal_errors, 0);
    EXPECT_EQ(t.listing(), "");
}

// A second row for SI2, the image of SI1 by (1/2-y, -1/2+x, 1/4+z), with the images of
// SI1's oxygen atoms by the same operator: every bond and edge is one of the first row's,
// and the bonds take their function from there.
TEST(BuildTetrahedralDistances, RowOfAnImageAddsNothing)
{
    TestRun t;
    feed(*t, cards({cristobalite_atoms(), cristobalite_images(),
                    {symeq("O1", "O5", "1/2-Y,-1/2+X,1/4+Z"), symeq("O1", "O6", "1/2-X,-1/2+Y,1/4-Z"),
                     symeq("O1", "O7", "-Y,-X,1/2-Z"), cristobalite_tetcon(),
                     tetcon({"SI2", "O5", "O6", "O1", "O7"}), silicon_bondis()}}));
    model::JobModel& m = t.model();
    m.row_bond_function[2] = {9, 9, 9, 9};
    build_tetrahedral_distances(*t);
    EXPECT_EQ(m.distance_count, 7);
    EXPECT_EQ(m.row_bond_distance[2], (std::array<int, 4>{1, 1, 2, 2}));
    EXPECT_EQ(m.row_bond_function[2], (std::array<int, 4>{1, 1, 1, 1}));
    EXPECT_EQ(m.row_edge_distance[2], (std::array<int, 6>{3, 4, 5, 5, 4, 6}));
    EXPECT_EQ(m.tetcon_neighbour[2][model::ROW_BONDS_WITH_FUNCTION], 0);
    EXPECT_EQ(m.tetcon_neighbour[2][model::ROW_SLOTS_TAKEN], 4);
    EXPECT_EQ(m.fatal_errors, 0);
    EXPECT_EQ(t.listing(), "");
}

// A row whose counts the symmetry search left incomplete is counted afresh.
TEST(BuildTetrahedralDistances, RowCountsStartFromZero)
{
    TestRun t;
    feed(*t, cards({cristobalite_atoms(), cristobalite_images(),
                    {cristobalite_tetcon(), silicon_bondis()}}));
    std::array<int, 10>& row = t.model().tetcon_neighbour[1];
    row[model::ROW_O_FOUND] = 4;
    row[model::ROW_T_FOUND] = 3;
    build_tetrahedral_distances(*t);
    EXPECT_EQ(t.model().distance_count, 7);
    EXPECT_EQ(row[model::ROW_BONDS_WITH_FUNCTION], 2);
    EXPECT_EQ(row[model::ROW_SLOTS_TAKEN], 4);
}

TEST(BuildTetrahedralDistances, FailuresAreListedAndCounted)
{
    struct Case {
        const char* name;
        std::vector<std::string> cards;
        int distances;
        int errors;
        std::vector<std::string> listing;
    };
    const Case CASES[] = {
        {"O missing beside a T atom",
         {tetcon({"SI1", "O1", "", "O3", "O4", "SI2", "SI3", "SI4", "SI5"}), silicon_bondis()},
         // SI1-O1, SI1-O3, O1-O3 and SI1-SI2.
         4,
         2,
         {"", "",
          "** ERROR ON TETCON CARD NO   1 : NUMBER OF BRIDGING ATOMS < NUMBER OF T - ATOMS",
          "", "",
          "** ERROR ON TETCON CARD NO  1 : ALL 4 O - AOMS ARE REQUIRED TO SPECIFY ALL "
          "INDEPENDENT, O - O DISTANCES"}},
        {"no function for the bond type: the bonds leave the list",
         {cristobalite_tetcon(), bondis("O", "SI", "SI", "1.61", "", "", "", "1", "1", "1")},
         0,
         4,
         {"", "",
          "** ERROR: NO DISTANCE FUNCTION SUPPLIED FOR BONDTYPE ,SI  - O   - SI ",
          "            SPECIFIED ON TETCON CARD NO  1 (SI1   - O1    ... SI2    BOND)",
          "", "",
          "** ERROR: NO DISTANCE FUNCTION SUPPLIED FOR BONDTYPE ,SI  - O   - SI ",
          "            SPECIFIED ON TETCON CARD NO  1 (SI1   - O2    ... SI3    BOND)",
          "", "",
          "** ERROR: NO DISTANCE FUNCTION SUPPLIED FOR BONDTYPE ,SI  - O   - SI ",
          "            SPECIFIED ON TETCON CARD NO  1 (SI1   - O3    ... SI4    BOND)",
          "", "",
          "** ERROR: NO DISTANCE FUNCTION SUPPLIED FOR BONDTYPE ,SI  - O   - SI ",
          "            SPECIFIED ON TETCON CARD NO  1 (SI1   - O4    ... SI5    BOND)"}},
        {"outer T atom missing",
         {tetcon({"SI1", "O1", "O2", "O3", "O4", "", "SI3", "SI4", "SI5"}), silicon_bondis()},
         // SI1-O2, SI1-O3, the three edges without O1 and one Si-Si.
         6,
         1,
         {"", "", "** ERROR ON TETCON CARD NO  1 : MISSIN OUTER T-ATOM FOR BOND ,SI1   - O1    "}},
        {"three O atoms",
         {tetcon({"SI1", "O1", "O2", "O3", "", "SI2", "SI3", "SI4"}), silicon_bondis()},
         6,
         1,
         {"", "",
          "** ERROR ON TETCON CARD NO  1 : ALL 4 O - AOMS ARE REQUIRED TO SPECIFY ALL "
          "INDEPENDENT, O - O DISTANCES"}},
        {"outer atom without a row of its own",
         {atom("AL1", "0.5", "0.5", "0.5", "AL"),
          tetcon({"SI1", "O1", "O2", "O3", "O4", "AL1", "SI3", "SI4", "SI5"}), silicon_bondis(),
          bondis("SI", "O", "AL", "1.61", "", "", "", "1", "1", "1")},
         // Everything but SI1-AL1, which has no prescribed value without AL1-O1.
         7,
         1,
         {"", "",
          "** ERROR: EQUIVALENT BOND IN ASYMMETRIC UNIT TO HE ,AL1   - O1     BOND IS NOT "
          "SPECIFIED ON A TETCON CARD"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t;
        // AL1, when there, comes before the SYMEQ cards.
        std::vector<std::string> deck = cristobalite_atoms();
        if (c.cards.front().rfind("ATOM", 0) == 0)
            deck.push_back(c.cards.front());
        feed(*t, cards({deck, cristobalite_images()}));
        for (const std::string& text : c.cards)
            if (text.rfind("ATOM", 0) != 0)
                feed(*t, {text});
        const int errors = t.model().fatal_errors;
        build_tetrahedral_distances(*t);
        EXPECT_EQ(t.model().distance_count, c.distances);
        EXPECT_EQ(t.model().fatal_errors - errors, c.errors);
        EXPECT_EQ(lines_of(t.listing()), c.listing);
        // Whatever stayed in the list has its prescribed value.
        for (int k = 1; k <= t.model().distance_count; ++k)
            EXPECT_GT(t.model().do_value[k], 1.0f) << "distance " << k;
    }
}

TEST(BuildTetrahedralDistances, FullListEndsTheExpansion)
{
    TestRun t;
    feed(*t, cards({cristobalite_atoms(), cristobalite_images(),
                    {cristobalite_tetcon(), silicon_bondis()}}));
    model::JobModel& m = t.model();
    // A bond is added before it is found equivalent: the fourth finds no room.
    m.distance_count = model::MAX_DISTANCES - 2;
    build_tetrahedral_distances(*t);
    EXPECT_EQ(m.distance_count, model::MAX_DISTANCES);
    EXPECT_EQ(m.fatal_errors, 1);
    EXPECT_EQ(m.row_bond_distance[1], (std::array<int, 4>{399, 399, 400, 0}));
    EXPECT_EQ(m.row_edge_distance[1], (std::array<int, 6>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m.row_tt_distance[1], (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(lines_of(t.listing()),
              (std::vector<std::string>{"", "", "*** DIMENSION CHECK : NUMBER LIMITED TO *  400"}));
}

}  // namespace
}  // namespace zor::geometry
