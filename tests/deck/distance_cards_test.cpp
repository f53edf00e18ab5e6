// DISTAN cards and the completion of the distance list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck/connectivity_deck.hpp"
#include "deck/deck_test_support.hpp"

namespace zor::deck {
namespace {

using model::Word;
using testing::atom;
using testing::card;
using testing::card_image;
using testing::cards;
using testing::cristobalite_atoms;
using testing::cristobalite_images;
using testing::cristobalite_tetcon;
using testing::distan;
using testing::feed;
using testing::lines_of;
using testing::silicon_bondis;
using testing::tetcon;
using testing::TestRun;

// One-based atom numbers in the order the framework's cards store their atoms. The tests compare
// dist_atom2 with them directly, so a change in the order of the atom or image cards must be
// repeated here.
enum : int { SI1 = 1, O1, O2, O3, O4, SI2, SI3, SI4, SI5 };

// Listing left by a first DISTAN card with a blank prescribed distance. Both tables below that
// include such a card share it. The two empty strings are the blank lines printed ahead of the
// message.
const std::vector<std::string> MISSING_FIRST = {
    "", "", "** ERROR ON DISTAN CARD NO 1: MISSING FIRST PRESCRIBED DISTANCE"};

// Must be fed before the DISTAN cards, since a card with an unknown atom label is rejected and
// adds no distance.
std::vector<std::string> framework()
{
    return cards({cristobalite_atoms(), cristobalite_images()});
}

// Each distance: its prescribed-distance entry and its weight as read.
struct Entry {
    // One-based index into do_value, not the distance itself, so two distances that inherit from
    // each other show the same number here.
    int dist_do;
    float weight;
};

// Checks what a new distance stores when fields are blank. A blank DO reuses the entry of the
// distance before it, so two cards can leave do_count at 1. A blank weight is copied only when the
// DO is blank too; beside a DO of its own it becomes 1.0.
TEST(DistanCard, PrescribedValueAndWeightOfNewDistances)
{
    struct Case {
        const char* name;
        std::vector<std::string> cards;
        std::vector<Entry> distances;
        std::vector<float> values;  // of the entries
        int errors;
    };
    // In the implied-decimals case the fields have no decimal point and are scaled by 10^-5: 161
    // reads as 0.00161 and 2 as 0.00002. The card without any DO to inherit still adds its
    // distance and an entry of 0.0, besides counting one fatal error.
    const Case CASES[] = {
        {"blank DO and weight: both from the distance before",
         {distan("SI1", "O1", "2.0", "3.0"), distan("SI1", "O3", "", "")},
         {{1, 3.0f}, {1, 3.0f}},
         {2.0f},
         0},
        {"blank DO with a weight of its own",
         {distan("SI1", "O1", "2.0", "3.0"), distan("SI1", "O3", "", "4.0")},
         {{1, 3.0f}, {1, 4.0f}},
         {2.0f},
         0},
        {"blank weights with a DO: 1.0 on the first card and later ones",
         {distan("SI1", "O1", "2.0", ""), distan("SI1", "O3", "2.1", "-1.0")},
         {{1, 1.0f}, {2, 1.0f}},
         {2.0f, 2.1f},
         0},
        {"implied decimals", {distan("SI1", "O1", "161", "2")}, {{1, 0.00002f}}, {0.00161f}, 0},
        {"no DO on the first card", {distan("SI1", "O1", "", "2.0")}, {{1, 2.0f}}, {0.0f}, 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t;
        feed(*t, framework());
        feed(*t, c.cards);
        const model::JobModel& m = t.model();
        ASSERT_EQ(m.distan_distances, static_cast<int>(c.distances.size()));
        EXPECT_EQ(m.distance_count, m.distan_distances);
        float sum = 0.0f;
        // The model's arrays count from 1 and the expected vectors from 0, hence the shift by one
        // here and in the loops below.
        for (int d = 1; d <= m.distance_count; ++d) {
            const Entry& e = c.distances[static_cast<std::size_t>(d - 1)];
            EXPECT_EQ(m.dist_do[d], e.dist_do) << "distance " << d;
            EXPECT_EQ(m.dist_weight[d], e.weight) << "distance " << d;
            EXPECT_EQ(m.dist_state[d], 1);
            // The weight is still as read at this stage; complete_distances squares it later. In
            // the first case each distance gives 3.0 * 2.0 = 6, so the sum is 36 + 36 = 72. The
            // comparison below is exact, so the terms are added in distance order with the same
            // float arithmetic.
            const float wdo = m.dist_weight[d] * m.do_value[m.dist_do[d]];
            sum += wdo * wdo;
        }
        EXPECT_EQ(m.last_distance, m.distance_count);
        EXPECT_EQ(m.sum_wdo_sq, sum);
        ASSERT_EQ(m.do_count, static_cast<int>(c.values.size()));
        for (int k = 1; k <= m.do_count; ++k) {
            EXPECT_EQ(m.do_value[k], c.values[static_cast<std::size_t>(k - 1)]);
            // With no reference value on the card, the reference is the prescribed distance
            // itself.
            EXPECT_EQ(m.do_reference[k], m.do_value[k]);
        }
        EXPECT_EQ(m.fatal_errors, c.errors);
        EXPECT_EQ(lines_of(t.listing()),
                  c.errors == 0 ? std::vector<std::string>{} : MISSING_FIRST);
    }
}

// With const_ratio_cycles left at its initial value, equal prescribed distances are not merged:
// two cards with 1.6 make two entries. do_mark is then indexed by entry, including the blank one,
// and ndov stays 0.
TEST(DistanCard, MarksWithoutConstantRatioRefinementBelongToEntries)
{
    TestRun t;
    feed(*t, framework());
    feed(*t, {distan("SI1", "O1", "1.6", "", "C"), distan("SI1", "O3", "1.6", "", "")});
    const model::JobModel& m = t.model();
    EXPECT_EQ(m.do_count, 2);
    EXPECT_EQ(m.dist_do[2], 2);
    EXPECT_EQ(m.do_mark[1], Word("C"));
    EXPECT_TRUE(m.do_mark[2].is_blank());
    EXPECT_EQ(m.ndov, 0);
}

// With constant-ratio refinement on, equal prescribed distances share one entry, and entries with
// the same mark share one variable. do_mark is then indexed by variable instead of by entry.
TEST(DistanCard, ConstantRatioGroupsPrescribedDistances)
{
    struct Group {
        float value;
        int variable;
        float ratio;
    };
    struct Case {
        const char* name;
        std::vector<std::string> cards;
        std::vector<int> dist_do;
        std::vector<Group> entries;
        std::vector<const char*> variable_marks;
    };
    // In the first case the second card's 1.60 finds entry 1, so its mark B is dropped and makes
    // no variable. In the second the ratio is DO over reference: 1.60 / 1.0 = 1.60 and 2.62 / 2.0
    // = 1.31. In the third the unmarked entry has variable 0 and uses up no number, so B becomes
    // variable 2.
    const Case CASES[] = {
        {"equal DO shares the first entry and its mark",
         {distan("SI1", "O1", "1.60", "", "A"), distan("SI1", "O3", "1.60", "", "B"),
          distan("O1", "O3", "2.62", "", "A")},
         {1, 1, 2},
         {{1.60f, 1, 1.0f}, {2.62f, 1, 1.0f}},
         {"A"}},
        {"reference values give the ratios",
         {distan("SI1", "O1", "1.60", "", "A", "1.0"), distan("O1", "O3", "2.62", "", "A", "2.0")},
         {1, 2},
         {{1.60f, 1, 1.60f}, {2.62f, 1, 1.31f}},
         {"A"}},
        {"a blank mark is not refined, two marks two variables",
         {distan("SI1", "O1", "1.60", "", "A"), distan("O1", "O3", "2.62", "", ""),
          distan("O1", "O4", "2.70", "", "B")},
         {1, 2, 3},
         {{1.60f, 1, 1.0f}, {2.62f, 0, 0.0f}, {2.70f, 2, 1.0f}},
         {"A", "B"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t;
        // Has to be set before the cards are fed, because entries and variables are assigned while
        // each card is read.
        t.model().const_ratio_cycles = 2;
        feed(*t, framework());
        feed(*t, c.cards);
        const model::JobModel& m = t.model();
        ASSERT_EQ(m.distance_count, static_cast<int>(c.dist_do.size()));
        for (int d = 1; d <= m.distance_count; ++d)
            EXPECT_EQ(m.dist_do[d], c.dist_do[static_cast<std::size_t>(d - 1)]);
        ASSERT_EQ(m.do_count, static_cast<int>(c.entries.size()));
        for (int k = 1; k <= m.do_count; ++k) {
            const Group& e = c.entries[static_cast<std::size_t>(k - 1)];
            EXPECT_EQ(m.do_value[k], e.value);
            EXPECT_EQ(m.do_variable[k], e.variable);
            // An entry with variable 0 is not refined, so its ratio is left unchecked and the 0.0
            // in the table is only a filler.
            if (e.variable != 0) {
                EXPECT_EQ(m.do_ratio[k], e.ratio);
            }
        }
        ASSERT_EQ(m.ndov, static_cast<int>(c.variable_marks.size()));
        for (int v = 1; v <= m.ndov; ++v)
            EXPECT_EQ(m.do_mark[v], Word(c.variable_marks[static_cast<std::size_t>(v - 1)]));
    }
}

// A card whose pair is symmetrically equivalent to an earlier DISTAN distance adds neither a
// distance nor an entry, and is not an error. The notice is printed only while cycle_seen is 0;
// the model ends up the same either way.
TEST(DistanCard, EquivalentToAnEarlierDistanDistanceIsIgnored)
{
    for (int cycle_seen : {0, 1}) {
        SCOPED_TRACE(cycle_seen);
        TestRun t;
        feed(*t, framework());
        model::JobModel& m = t.model();
        m.cycle_seen = cycle_seen;
        m.line_count = 5;
        // SI1-O2 is SI1-O1 across the twofold axis; SI1-O3 then inherits from SI1-O1.
        feed(*t, {distan("SI1", "O1", "1.6", "2.0"), distan("SI1", "O2", "1.7", "3.0"),
                  distan("SI1", "O3", "", "")});
        // Three cards leave two distances. The ignored card still sets last_do to 1.7, but the
        // blank third card inherits through the last stored distance, so it gets entry 1 and
        // weight 2.0, not 1.7 and 3.0.
        EXPECT_EQ(m.distan_distances, 2);
        EXPECT_EQ(m.distance_count, 2);
        EXPECT_EQ(m.dist_atom2[2], O3);
        EXPECT_EQ(m.dist_do[2], 1);
        EXPECT_EQ(m.dist_weight[2], 2.0f);
        EXPECT_EQ(m.last_do, 1.7f);
        EXPECT_EQ(m.do_count, 1);
        EXPECT_EQ(m.fatal_errors, 0);
        EXPECT_EQ(m.redefined_flag, 0);
        if (cycle_seen == 0) {
            EXPECT_EQ(m.line_count, 7);
            EXPECT_EQ(lines_of(t.listing()),
                      (std::vector<std::string>{
                          "", "",
                          "DISTANCE SI1   - O2     IS SYMMETRICALLY EQUIVALENT TO DISTANCE SI1   "
                          "- O1     ALREADY SPECIFIED. IT IS IGNORED."}));
        } else {
            EXPECT_EQ(m.line_count, 5);
            EXPECT_EQ(t.listing(), "");
        }
    }
}

// The generated distances of the cristobalite row: 1 SI1-O1, 2 SI1-O3, 3-6 edges (4 is
// O1-O3), 7 SI1-SI2.
TEST(DistanCard, RedefinesAGeneratedDistance)
{
    struct Case {
        const char* name;
        int cycle_seen;
        std::vector<std::string> cards;
        // The bond pair is checked on distance 1 and the edge pair on distance 4, the two
        // generated distances that the cards redefine.
        float bond_value, bond_weight, edge_value, edge_weight;
        int distan_distances, last_distance, redefined_flag;
        std::vector<std::string> listing;
    };
    // The second case shows the difference a real DISTAN distance makes: O1-SI5 is new and becomes
    // distance 8, so the blank O2-O4 card takes its 3.5 and 5.0. In the last case the atoms are in
    // reverse order and still match distance 1, but without a DO the card's weight of 2.0 is
    // dropped as well. The untouched edge is that of a regular tetrahedron: 1.61 * sqrt(8/3) =
    // 2.6291.
    const Case CASES[] = {
        // A card without weight takes 1.0 while it is the job's first DISTAN distance.
        {"DO and weight, then a weight of 1.0",
         0,
         {distan("SI1", "O2", "1.62", "2.0"), distan("O2", "O4", "", "")},
         1.62f, 2.0f, 1.62f, 1.0f, 0, 4, 1, {}},
        {"DO and weight from the DISTAN distance before",
         0,
         {distan("SI1", "O2", "1.62", "2.0"), distan("O1", "SI5", "3.5", "5.0"),
          distan("O2", "O4", "", "")},
         1.62f, 2.0f, 3.5f, 5.0f, 1, 4, 1, {}},
        {"read through a CYCLE card",
         1,
         {distan("SI1", "O2", "1.62", "2.0"), distan("O2", "O4", "", "")},
         1.62f, 2.0f, 1.62f, 1.0f, 0, 4, 0, {}},
        {"no DO yet: the distance keeps its own",
         0,
         {distan("O2", "SI1", "", "2.0")},
         1.61f, 1.0f, 2.6291f, 0.5f, 0, 1, 1, MISSING_FIRST},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t;
        feed(*t, framework());
        model::JobModel& m = t.model();
        // Set before the connectivity and DISTAN cards are fed, since redefined_flag is raised
        // only when cycle_seen is 0 as the card is read.
        m.cycle_seen = c.cycle_seen;
        feed(*t, {cristobalite_tetcon(), silicon_bondis()});
        feed(*t, c.cards);
        EXPECT_EQ(m.connectivity_state, 2);
        EXPECT_EQ(m.connectivity_distances, 7);
        // Each of the 7 generated distances has an entry of its own. That lets a card change one
        // value without moving another, and a new DISTAN distance adds exactly one more.
        EXPECT_EQ(m.do_count, 7 + c.distan_distances);
        EXPECT_EQ(m.distan_distances, c.distan_distances);
        EXPECT_EQ(m.distance_count, 7 + c.distan_distances);
        EXPECT_EQ(m.do_value[1], c.bond_value);
        EXPECT_EQ(m.do_reference[1], c.bond_value);
        EXPECT_EQ(m.dist_weight[1], c.bond_weight);
        // A generated edge is computed rather than read from a card, so it is compared with a
        // tolerance.
        EXPECT_NEAR(m.do_value[4], c.edge_value, 0.0001f);
        EXPECT_EQ(m.dist_weight[4], c.edge_weight);
        EXPECT_EQ(m.last_distance, c.last_distance);
        EXPECT_EQ(m.redefined_flag, c.redefined_flag);
        EXPECT_EQ(lines_of(t.listing()), c.listing);
    }
}

// The first DISTAN card turns the TETCON and BONDIS cards into distances before it stores its own,
// so generated distances take 1 to 7 and DISTAN distances start at 8. The second card must not
// expand again, or the total would exceed 9.
TEST(DistanCard, FirstCardExpandsTheConnectivity)
{
    TestRun t;
    feed(*t, framework());
    feed(*t, {cristobalite_tetcon(), silicon_bondis(), distan("O1", "SI5", "3.5", "1.0"),
              distan("O3", "SI2", "3.6", "1.0")});
    const model::JobModel& m = t.model();
    EXPECT_EQ(m.connectivity_distances, 7);
    EXPECT_EQ(m.distan_distances, 2);
    EXPECT_EQ(m.distance_count, 9);
    EXPECT_EQ(m.dist_atom2[8], SI5);
    EXPECT_EQ(m.dist_do[8], 8);
    EXPECT_EQ(m.dist_do[9], 9);
    EXPECT_EQ(m.do_value[9], 3.6f);
}

// Connectivity that cannot be expanded for lack of BONDIS cards is reported once, at the first
// DISTAN card. The state still moves to 2, so the second card does not repeat the error, and both
// cards are stored as distances 1 and 2.
TEST(DistanCard, ConnectivityWithoutBondisCards)
{
    TestRun t;
    feed(*t, framework());
    feed(*t, {cristobalite_tetcon(), distan("SI1", "O1", "1.6"), distan("SI1", "O3", "1.6")});
    const model::JobModel& m = t.model();
    EXPECT_EQ(m.connectivity_state, 2);
    EXPECT_EQ(m.connectivity_distances, 0);
    EXPECT_EQ(m.distance_count, 2);
    EXPECT_EQ(m.fatal_errors, 1);
    EXPECT_EQ(lines_of(t.listing()),
              (std::vector<std::string>{"", "", "** ERROR: NO BONDIS CARDS SUPPLIED"}));
}

// A rejected card counts one fatal error and is echoed in the listing, but leaves the counts and
// last_distance at the good card before it. The card number in the label messages includes the
// rejected card, hence NO 2.
TEST(DistanCard, RejectedCardsAddNoDistance)
{
    const std::string first_unknown = distan("SI9", "O1", "1.6");
    const std::string second_unknown = distan("SI1", "O9", "1.6");
    // The weight ends in the letter O instead of a zero, which makes the field unreadable as a
    // number.
    const std::string bad_number = distan("SI1", "O3", "1.6", "1.O");
    struct Case {
        const char* name;
        std::vector<std::string> cards;
        std::vector<std::string> listing;
    };
    const Case CASES[] = {
        {"first label unknown",
         {distan("SI1", "O1", "1.6"), first_unknown},
         {"", "", "*** ERROR ON DISTAN CARD NO  2: UNKNOWN ATOM LABEL SI9   ",
          card_image(first_unknown)}},
        {"second label unknown",
         {distan("SI1", "O1", "1.6"), second_unknown},
         {"", "", "*** ERROR ON DISTAN CARD NO  2: UNKNOWN ATOM LABEL O9    ",
          card_image(second_unknown)}},
        {"a weight that is no number",
         {distan("SI1", "O1", "1.6"), bad_number},
         {"", "",
          "*** ERROR ON DISTAN CARD: THE NUMERIC FIELD FROM COLUMN 32 HOLDS CHARACTERS THAT "
          "ARE NOT PART OF A NUMBER",
          card_image(bad_number)}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t;
        feed(*t, framework());
        feed(*t, c.cards);
        EXPECT_EQ(t.model().distan_distances, 1);
        EXPECT_EQ(t.model().distance_count, 1);
        EXPECT_EQ(t.model().last_distance, 1);
        EXPECT_EQ(t.model().fatal_errors, 1);
        EXPECT_EQ(lines_of(t.listing()), c.listing);
    }
}

// Cards beyond a full table are refused one by one, each with its own message and fatal error: 402
// cards against a limit of 400 give two.
TEST(DistanCard, DimensionChecks)
{
    TestRun t;
    feed(*t, testing::pair_distances(30, 402));
    EXPECT_EQ(t.model().distan_distances, 400);
    EXPECT_EQ(t.model().distance_count, 400);
    EXPECT_EQ(t.model().fatal_errors, 2);
    const std::vector<std::string> full = {
        "", "", "** DIMENSION CHECK: NUMBER OF DISTAN CARDS IMITED TO, 400"};
    EXPECT_EQ(lines_of(t.listing()), testing::join({full, full}));

    // With constant-ratio refinement on, the table of prescribed distances fills first, at 40. The
    // 41st card then adds no distance either, and last_distance stays at 40.
    TestRun ratios;
    ratios.model().const_ratio_cycles = 1;
    feed(*ratios, testing::pair_distances(10, 41));
    EXPECT_EQ(ratios.model().do_count, 40);
    EXPECT_EQ(ratios.model().distan_distances, 40);
    EXPECT_EQ(ratios.model().last_distance, 40);
    EXPECT_EQ(ratios.model().fatal_errors, 1);
    EXPECT_EQ(lines_of(ratios.listing()),
              (std::vector<std::string>{
                  "", "", "** DIMENSION CHECK: NUMBER OF PRESCRIBED RAIOS LIMITED TO, 40"}));
}

// complete_distances squares each weight in place and classifies each pair. A positive
// dist_symmetry is the index of a matrix in symsig; 0 and -1 mean that the distance has none, as
// for the pair O1-O1.
TEST(CompleteDistances, SquaredWeightsAndSymmetryClasses)
{
    TestRun t;
    feed(*t, cards({cristobalite_atoms(), {atom("AL1", "0.5", "0.5", "0.5", "AL")},
                    cristobalite_images()}));
    feed(*t, {distan("O1", "AL1", "3.0", "2.0"), distan("SI1", "O1", "1.6", "3.0"),
              distan("O2", "O1", "2.6", "0.5"), distan("SI1", "SI2", "3.1", "1.0"),
              distan("O1", "O1", "1.0")});
    model::JobModel& m = t.model();
    complete_distances(*t);
    EXPECT_EQ(m.dist_weight[1], 4.0f);
    EXPECT_EQ(m.dist_weight[2], 9.0f);
    EXPECT_EQ(m.dist_weight[3], 0.25f);
    EXPECT_EQ(m.dist_weight[5], 1.0f);
    EXPECT_EQ(m.dist_symmetry[1], 0);
    EXPECT_EQ(m.dist_symmetry[2], -1);
    EXPECT_EQ(m.dist_symmetry[3], 1);
    EXPECT_EQ(m.dist_symmetry[4], 2);
    EXPECT_EQ(m.dist_symmetry[5], 0);
    // Each matrix gives the first atom minus the second in terms of the source coordinates, with
    // translations dropped. For O2-O1 the rows are y - x, x - y and -2z. For SI1-SI2, with y = x
    // and z = 0, they are x - (-x) = 2x, x - x = 0 and 0.
    EXPECT_EQ(m.symsig_count, 2);
    // O2 = (y, x, -z) of O1, which has no map of its own.
    EXPECT_EQ(m.symsig[1], (model::Mat3{{{-1, 1, 0}, {1, -1, 0}, {0, 0, -2}}}));
    // SI1 on (x, x, 0); SI2 = (1/2 - y, -1/2 + x, 1/4 + z) of it.
    EXPECT_EQ(m.symsig[2], (model::Mat3{{{2, 0, 0}, {0, 0, 0}, {0, 0, 0}}}));
    EXPECT_EQ(m.fatal_errors, 0);
}

// Fills the distance arrays directly, because repeated cards for one pair would be ignored as
// equivalent. Completion does not share matrices between identical pairs, so each distance takes a
// symsig entry and the 41st finds the table full.
TEST(CompleteDistances, SymsigTableFull)
{
    TestRun t;
    feed(*t, framework());
    model::JobModel& m = t.model();
    // Of the 42 distances, 40 fit, one fails and one shows that nothing after the failure is
    // touched.
    m.distance_count = 42;
    for (int d = 1; d <= m.distance_count; ++d) {
        m.dist_atom1[d] = O1;
        m.dist_atom2[d] = O2;
        // Both atoms have O1 as their source, which is what makes the pair need a symsig matrix.
        m.dist_source1[d] = O1;
        m.dist_source2[d] = O1;
        m.dist_weight[d] = 2.0f;
    }
    complete_distances(*t);
    EXPECT_EQ(m.symsig_count, 40);
    EXPECT_EQ(m.dist_symmetry[40], 40);
    // The weight is squared before room in symsig is sought, so the failing distance already holds
    // 4.0.
    EXPECT_EQ(m.dist_weight[41], 4.0f);
    // The completion stops at the distance that found no room.
    EXPECT_EQ(m.dist_weight[42], 2.0f);
    EXPECT_EQ(m.fatal_errors, 1);
    EXPECT_EQ(lines_of(t.listing()),
              (std::vector<std::string>{
                  "", "", "**DIMENSION CHECK: INCREASE DIMENSION OF SYMSIG SEE, SUBROUTINE DATIN)",
                  ""}));
}

}  // namespace
}  // namespace zor::deck
