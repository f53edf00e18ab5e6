// Connectivity and distance cards read through the deck reader: the expansion at the first
// DISTAN card or at END, the completion, and every message where a run puts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "deck/connectivity_deck.hpp"
#include "deck/datin.hpp"
#include "deck/deck_test_support.hpp"
#include "geometry/tetrahedral_distances.hpp"
#include "io/units.hpp"

namespace zor::deck {
namespace {

using testing::atom;
using testing::bondis;
using testing::card;
using testing::card_image;
using testing::cards;
using testing::cristobalite_atoms;
using testing::cristobalite_images;
using testing::cristobalite_tetcon;
using testing::distan;
using testing::lines_of;
using testing::silicon_bondis;
using testing::symeq;
using testing::tetcon;
using testing::TestRun;

// Atom numbers as the model gives them for the cristobalite deck, counted from 1: SI1 is 1, O4 is
// 5 and SI5 is 9. The tests compare dist_atom1 and dist_atom2 with these values directly, so the
// order has to follow the order in which the deck enters its atoms.
enum : int { SI1 = 1, O1, O2, O3, O4, SI2, SI3, SI4, SI5 };

// Takes the deck by value, so END is added to a copy and a case's own list stays as it was. A deck
// passed in must not end with its own END, or the second one would close a further, empty job.
std::vector<std::string> job(std::vector<std::string> deck)
{
    deck.push_back("END");
    return deck;
}

// The atoms come before the images made from them. A deck that needs another atom in between, such
// as the AL1 case below, joins the two parts itself.
std::vector<std::string> cristobalite() { return cards({cristobalite_atoms(), cristobalite_images()}); }

// With no DISTAN card in the deck the expansion waits for END. One TETCON card then yields seven
// distances: two independent bonds, four edges and one T-T' distance.
TEST(ConnectivityRun, TetconDeckIsExpandedAtEnd)
{
    TestRun t(job(cards({cristobalite(), {cristobalite_tetcon(), silicon_bondis()}})));
    datin(*t);
    const model::JobModel& m = t.model();
    // Asserted, not expected: without a delivered job the distance arrays below would have nothing
    // to compare.
    ASSERT_EQ(m.deck_finished, 0);
    EXPECT_EQ(m.connectivity_distances, 7);
    EXPECT_EQ(m.distance_count, 7);
    // Only the expansion at a DISTAN card counts the generated distances' entries.
    EXPECT_EQ(m.do_count, 0);
    // One generated distance in list order: bonds, then O-O edges, then T-T'. The symmetry value
    // is -1 for the two bonds and runs from 1 to 5 for the others, in step with the five SYMSIG
    // entries checked at the end.
    struct Expected {
        int atom1, atom2;
        float value, weight;
        int symmetry;
    };
    // Weights squared; SI1 sits on its special position, every O atom is an image of O1.
    const Expected EXPECTED[] = {
        {SI1, O1, 1.61f, 1.0f, -1},         {SI1, O3, 1.61f, 1.0f, -1},
        {O1, O2, 2.629f, 0.25f, 1},         {O1, O3, 2.629f, 0.25f, 2},
        {O1, O4, 2.629f, 0.25f, 3},         {O3, O4, 2.629f, 0.25f, 4},
        {SI1, SI2, 3.071f, 0.2f * 0.2f, 5},
    };
    // The model counts distances from 1 and the table from 0, hence the k - 1 below.
    for (int k = 1; k <= 7; ++k) {
        SCOPED_TRACE("distance " + std::to_string(k));
        const Expected& e = EXPECTED[k - 1];
        EXPECT_EQ(m.dist_atom1[k], e.atom1);
        EXPECT_EQ(m.dist_atom2[k], e.atom2);
        // A distance holds no value itself: dist_do[k] is the index of its DO in do_value. The
        // tolerance covers table values rounded to three decimals.
        EXPECT_NEAR(m.do_value[m.dist_do[k]], e.value, 0.0005f);
        // Exact comparison works because the table squares the weight in single precision as well;
        // 0.2f * 0.2f need not be the same float as 0.04f.
        EXPECT_EQ(m.dist_weight[k], e.weight);
        EXPECT_EQ(m.dist_symmetry[k], e.symmetry);
    }
    EXPECT_EQ(m.symsig_count, 5);
    EXPECT_EQ(lines_of(t.listing()), std::vector<std::string>{});
}

TEST(ConnectivityRun, DistanCardsFollowTheGeneratedDistances)
{
    // The first DISTAN card starts the expansion, so both cards meet a list that already holds
    // seven distances. SI1 - O2 is an image of the generated SI1 - O1 and only replaces its DO; O1
    // - SI5 is new and becomes number 8.
    TestRun t(job(cards({cristobalite(),
                         {cristobalite_tetcon(), silicon_bondis(), distan("SI1", "O2", "1.62"),
                          distan("O1", "SI5", "3.5", "2.0")}})));
    datin(*t);
    const model::JobModel& m = t.model();
    ASSERT_EQ(m.deck_finished, 0);
    EXPECT_EQ(m.connectivity_distances, 7);
    EXPECT_EQ(m.distan_distances, 1);
    EXPECT_EQ(m.distance_count, 8);
    // Seven entries counted by the expansion at the DISTAN card plus one for O1 - SI5. The 1.62
    // adds none, since it overwrites entry 1.
    EXPECT_EQ(m.do_count, 8);
    EXPECT_EQ(m.do_value[1], 1.62f);
    EXPECT_EQ(m.dist_atom2[8], SI5);
    // The card's weight of 2.0 is stored squared.
    EXPECT_EQ(m.dist_weight[8], 4.0f);
    EXPECT_EQ(m.redefined_flag, 1);
}

// The decks of the examples folder, and cristobalite both ways, with one bond function
// (1.61 A at 145 degrees; weights 2.0, 0.61, 0.23). Site symmetry decides how many of the
// four bonds, six edges and four T-T' distances of a tetrahedron are independent: the -4m2
// site of sodalite leaves 1, 2 and 1, the mirror of LTA 3, 4 and 3, the twofold axis of
// cristobalite 2, 4 and 1; in P-1 every bond and edge counts, and each T-O-T' bridge once.
TEST(ConnectivityRun, GeneratedDistancesOfFrameworks)
{
    // The weights are for bond, edge and T-T' distance in that order. They differ from one
    // another, so a weight given to the wrong kind of distance shows up in the loop below.
    const std::string bondis_card =
        bondis("SI", "O", "SI", "1.61", "0.0", "0.0", "145.0", "2.0", "0.61", "0.23");
    // Only the ATOM cards go in: the images and the connectivity have to come from GENER with
    // space group 92. The expected counts are the same as for the deck that spells them out with
    // SYMEQ and TETCON cards.
    std::vector<std::string> gener_cristobalite = cristobalite_atoms();
    gener_cristobalite.push_back(bondis_card);
    gener_cristobalite.push_back("GENER        92");
    struct Case {
        const char* name;
        std::vector<std::string> deck;
        int bonds, edges, tt;
        // Number of TETCON slots whose bond is an image of another one. For a single tetrahedron
        // it is four less the independent bonds: 4 - 1 = 3 for sodalite, 4 - 3 = 1 for LTA, 4 - 2
        // = 2 for cristobalite. PTY has 20 bonds and 30 edges, which is five full tetrahedra, so
        // no slot is left over.
        int equivalent_slots;
    };
    // Example decks are used as they stand, without job(), so their END card has to be in the
    // file.
    auto example = [](const char* name) {
        std::vector<std::string> deck;
        io::read_text_records(std::string(ZOR_SOURCE_DIR "/examples/") + name, deck);
        return deck;
    };
    const Case CASES[] = {
        {"sodalite", example("SOD.ZOR"), 1, 2, 1, 3},
        {"LTA", example("LTA.ZOR"), 3, 4, 3, 1},
        {"PTY", example("PTY.ZOR"), 20, 30, 11, 0},
        {"cristobalite, GENER", job(gener_cristobalite), 2, 4, 1, 2},
        {"cristobalite, TETCON and SYMEQ",
         job(cards({cristobalite(), {cristobalite_tetcon(), bondis_card}})), 2, 4, 1, 2},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t(c.deck);
        // The symmetry file must be on unit 10 before the deck is read, because a GENER card looks
        // up its group there.
        t->units.connect(10, ZOR_SOURCE_DIR "/data/space_groups.dat");
        datin(*t);
        model::JobModel& m = t.model();
        ASSERT_EQ(m.deck_finished, 0);
        // No deck here adds a DISTAN distance, so the whole list has to come from the expansion.
        // The counts below rely on that.
        ASSERT_EQ(m.connectivity_distances, m.distance_count);
        int bonds = 0, edges = 0, tt = 0;
        for (int k = 1; k <= m.distance_count; ++k) {
            SCOPED_TRACE("distance " + std::to_string(k));
            // The kind of distance follows from the first letter of the type names of its two
            // source atoms: two O atoms make an edge, one makes a bond, none makes a T-T'
            // distance.
            const bool o1 = m.atom_type_names[m.atom_type[m.dist_source1[k]]][0] == 'O';
            const bool o2 = m.atom_type_names[m.atom_type[m.dist_source2[k]]][0] == 'O';
            const float value = m.do_value[m.dist_do[k]];
            if (o1 && o2) {
                ++edges;
                // The edge of a regular tetrahedron around the bond length: 1.61 times the square
                // root of 8/3 is 2.629.
                EXPECT_NEAR(value, 2.629f, 0.0005f);
                EXPECT_EQ(m.dist_weight[k], 0.61f * 0.61f);
            } else if (o1 || o2) {
                ++bonds;
                // The bond length is taken from the card unchanged, so it is compared exactly,
                // unlike the two derived lengths.
                EXPECT_EQ(value, 1.61f);
                EXPECT_EQ(m.dist_weight[k], 4.0f);
            } else {
                ++tt;
                // Two bonds of 1.61 at an angle of 145 degrees span 2 * 1.61 * sin(72.5) = 3.071.
                EXPECT_NEAR(value, 3.071f, 0.0005f);
                EXPECT_EQ(m.dist_weight[k], 0.23f * 0.23f);
            }
            // Entered once: no distance is the image of one before it.
            for (int h = 1; h < k; ++h)
                EXPECT_EQ(geometry::bonds_equivalent(m, h, k), 0) << "and distance " << h;
        }
        EXPECT_EQ(bonds, c.bonds);
        EXPECT_EQ(edges, c.edges);
        EXPECT_EQ(tt, c.tt);
        int equivalent_slots = 0;
        for (int row = 1; row <= m.tetcon_count; ++row)
            for (std::size_t s = 0; s < 4; ++s)
                if (m.tetcon_neighbour[row][s + 4] < 0) {
                    // The second four neighbours of a row belong to the outer T atoms, and a
                    // negative entry marks a bond equivalent to another. Such a slot must still
                    // carry the number of its bond function, here 1, as the deck has one BONDIS
                    // card.
                    ++equivalent_slots;
                    EXPECT_EQ(m.row_bond_function[row][s], 1);
                }
        EXPECT_EQ(equivalent_slots, c.equivalent_slots);
        EXPECT_EQ(m.fatal_errors, 0);
    }
}

// A redefinition without DO in the second job finds no DO of the first.
TEST(ConnectivityRun, ReaderStateStartsAgainWithEveryJob)
{
    // Leaves a DO of 1.6 behind in the reader, which the second job could wrongly pick up.
    const std::vector<std::string> first = job(cards({cristobalite(), {distan("SI1", "O1", "1.6")}}));
    // The blank DO is on the first DISTAN card of this job. The seven generated distances do not
    // stand in for it either, so the card is an error even after the expansion.
    const std::vector<std::string> second =
        job(cards({cristobalite(), {cristobalite_tetcon(), silicon_bondis(), distan("SI1", "O2", "")}}));
    TestRun t(cards({first, second}));
    datin(*t);
    ASSERT_EQ(t.model().deck_finished, 0);
    // Shows that a DO was really remembered; otherwise the error of the second job would prove
    // nothing.
    EXPECT_EQ(t.model().last_do, 1.6f);
    // The second job is given up for its one error and the deck ends there, so this single call
    // lists both the error and the finish.
    datin(*t);
    EXPECT_EQ(lines_of(t.listing()),
              testing::join({{"", "", "** ERROR ON DISTAN CARD NO 1: MISSING FIRST PRESCRIBED DISTANCE"},
                             testing::terminated(1), testing::finished()}));
}

// A cell of distinct edges, an independent atom A and its images A1, A2, ... by translations
// of distinct lengths, each with a DISTAN card from A.
std::vector<std::string> images_of_one_atom(int n)
{
    // Edges of 10.0, 11.0 and 12.3 keep the axes apart. Equal lengths on two axes would need a
    // factor of 11 or 41 in the fractions, and numerators and denominators up to 9 have neither.
    std::vector<std::string> deck = {
        card({{1, "CELL"}, {8, "ORT"}, {21, "10.0"}, {31, "11.0"}, {41, "12.3"}}).str(),
        atom("A", "0.1", "0.2", "0.3", "SI")};
    const char* AXES[] = {"X+%s,Y,Z", "X,Y+%s,Z", "X,Y,Z+%s"};
    int made = 0;
    // The fractions k/d in lowest terms with d up to 9 number 27, enough for 81 images on three
    // axes. For n = 41 the first 13 fractions give 39 images, and 3/7 gives the last two, along X
    // and Y.
    for (int d = 2; d <= 9 && made < n; ++d)
        for (int k = 1; k < d && made < n; ++k) {
            // A fraction such as 2/4 would repeat the image already made with 1/2.
            if (std::gcd(k, d) != 1)
                continue;
            for (const char* axis : AXES) {
                // The conditions of the outer loops are not tested between axes, so the limit is
                // checked here too.
                if (made == n)
                    break;
                ++made;
                char text[32];
                const std::string fraction = std::to_string(k) + "/" + std::to_string(d);
                // The axis string is the format, with the fraction filled in: the first card gets
                // X+1/2,Y,Z.
                std::snprintf(text, sizeof text, axis, fraction.c_str());
                const std::string label = "A" + std::to_string(made);
                deck.push_back(symeq("A", label, text));
            }
        }
    // A loop of its own, so that every label stands on a card before a DISTAN card names it.
    for (int k = 1; k <= made; ++k)
        deck.push_back(distan("A", "A" + std::to_string(k), "1.0"));
    return deck;
}

// Forty tetrahedra T1..T40 of their own O atoms: 4 bonds and 6 edges each fill the list
// before the first T-T' distance.
std::vector<std::string> forty_tetrahedra()
{
    // The cell carries no symmetry cards, so no bond or edge is an image of another and each one
    // takes a place in the list.
    std::vector<std::string> deck = {card({{1, "CELL"}, {8, "CUB"}, {21, "50.0"}}).str()};
    // Labels and coordinates are built from the numbers: T1 is at x = 0.102 with O1 to O4, T40 at
    // x = 0.180 with O157 to O160. 100 + 2 * t always has three digits, so no leading zero is lost
    // after the point.
    for (int t = 1; t <= 40; ++t) {
        const std::string x = "0." + std::to_string(100 + 2 * t);
        deck.push_back(atom("T" + std::to_string(t), x, "0.5", "0.5", "SI"));
        for (int o = 1; o <= 4; ++o) {
            const std::string y = "0." + std::to_string(500 + o);
            deck.push_back(atom("O" + std::to_string(4 * t - 4 + o), x, y, "0.5", "O"));
        }
    }
    // Each card adds 4 + 6 = 10 distances before T-T' distances are entered, and forty cards make
    // exactly 400. The first T-T' distance is then one too many.
    for (int t = 1; t <= 40; ++t) {
        const std::string c = "T" + std::to_string(t);
        auto o = [&](int k) { return "O" + std::to_string(4 * t - 4 + k); };
        const std::string o1 = o(1), o2 = o(2), o3 = o(3), o4 = o(4);
        // The T atom across each O is the central atom itself.
        deck.push_back(tetcon({c, o1, o2, o3, o4, c, c, c, c}));
    }
    deck.push_back(silicon_bondis());
    return deck;
}

// True when the block stands in the listing as consecutive lines, wherever it begins. Other
// messages may come before or after, which lets a case check one message of several.
bool has_block(const std::vector<std::string>& lines, const std::vector<std::string>& block)
{
    return std::search(lines.begin(), lines.end(), block.begin(), block.end()) != lines.end();
}

TEST(ConnectivityRun, EveryMessageInItsPlace)
{
    // These cards are named because the message repeats the card image, so deck and expectation
    // must use the same text.
    const std::string unknown_centre = tetcon({"SI9", "O1"});
    const std::string twice = tetcon({"SI1", "O3"});
    const std::string late = tetcon({"SI2", "O1"});
    const std::string late_gener = "GENER";
    const std::string unknown_distan = distan("SI1", "XX", "1.6");
    // Every one of the 41 TETCON cards needs a central atom of its own: an unknown or repeated one
    // would be reported as such and not as the card over the limit.
    std::vector<std::string> many_tetcon = {card({{1, "CELL"}, {8, "CUB"}, {21, "10.0"}}).str()};
    for (int n = 1; n <= 41; ++n)
        many_tetcon.push_back(atom("T" + std::to_string(n), "0.1", "0.2", "0.3", "SI"));
    for (int n = 1; n <= 41; ++n)
        many_tetcon.push_back(tetcon({"T" + std::to_string(n)}));
    many_tetcon.push_back(silicon_bondis());
    std::vector<std::string> many_bondis = cristobalite();
    for (int n = 1; n <= 16; ++n)
        many_bondis.push_back(silicon_bondis());
    // 401 is one above the limit of 400, just as 41 in the next deck is one above 40.
    const std::vector<std::string> many_distan = testing::pair_distances(30, 401);
    // Constant-ratio refinement from a ZOR-76 card: columns 17-18 hold its cycles.
    const std::vector<std::string> many_ratios =
        cards({{card({{1, "ZOR-76"}, {18, "1"}}).str()}, testing::pair_distances(10, 41)});

    struct Case {
        const char* name;
        std::vector<std::string> deck;
        std::vector<std::string> message;
        int errors;  // -1: the job is delivered
    };
    // The decks have no END, as job() adds it. The error count is that of the whole job, so it
    // includes what follows from the first mistake: a deck with no function for the bond type
    // gives 4, one for each bond of its TETCON card.
    const Case CASES[] = {
        {"more than forty TETCON cards",
         many_tetcon,
         {"", "", "** DIMENSION CHECK: NUMBER OF TETCON CARDS LIMITD TO,  40"},
         1},
        {"unknown central atom",
         cards({cristobalite(), {unknown_centre, silicon_bondis()}}),
         {"", "",
          "**ERROR ON TETCON CARD NO  1: CENTRAL ATOM NOT SUPPLIED ON AN ATOM OR SYMEQ CARD, "
          "CARD IGNORED",
          card_image(unknown_centre)},
         1},
        {"central atom twice",
         cards({cristobalite(), {cristobalite_tetcon(), twice, silicon_bondis()}}),
         {"", "",
          "** ERROR: ATOM SI1    APPEARS TWICE AS CENTRA ATOM, ON A TETCON CARD (TETCON CARD "
          "NO  1 AND  2)",
          "    CARD IGNORED", card_image(twice)},
         1},
        {"unknown neighbour",
         cards({cristobalite(), {tetcon({"SI1", "O1", "O2", "O3", "O9", "SI2", "SI3", "SI4",
                                         "SI5"}),
                                 silicon_bondis()}}),
         {"", "", "** ERROR ON TETCON CARD NO  1: UNKNOWN LABE ,O9    ",
          "    CARD IMAGE: SI1    O1     O2     O3     O9     SI2    SI3    SI4    SI5   "},
         3},  // and the empty slot beside SI5, and the incomplete tetrahedron
        {"TETCON after DISTAN",
         cards({cristobalite(), {distan("SI1", "O1", "1.6"), late}}),
         {"", "",
          "** ERROR: TETCON CARD FOLLOWS A DISTAN CARD. ALL CONNECTIVITY CARDS MUST COME "
          "BEFORE THE DISTAN CARDS",
          card_image(late)},
         1},
        {"GENER after DISTAN",
         cards({cristobalite(), {distan("SI1", "O1", "1.6"), late_gener}}),
         {"", "",
          "** ERROR: GENER  CARD FOLLOWS A DISTAN CARD. ALL CONNECTIVITY CARDS MUST COME "
          "BEFORE THE DISTAN CARDS",
          card_image(late_gener)},
         1},
        {"more than fifteen BONDIS cards",
         many_bondis,
         {"", "", "** DIMENSION CHECK: NUMBER OF BONDIS CARDS LIMITD TO,   15"},
         1},
        {"type not on an ATOM card",
         cards({cristobalite(), {bondis("SI", "O", "GE", "1.7", "", "", "", "1", "1", "1")}}),
         {"", "",
          "** WARNING: ATOM TYPE GE  PUNCHED ON BONDISCARD NO,  1 DOES NOT APPEAR ON AN ATOM "
          "CARD"},
         -1},
        {"no BONDIS card at the first DISTAN card",
         cards({cristobalite(), {cristobalite_tetcon(), distan("SI1", "O1", "1.6")}}),
         {"", "", "** ERROR: NO BONDIS CARDS SUPPLIED"},
         1},
        {"no BONDIS card at END",
         cards({cristobalite(), {cristobalite_tetcon()}}),
         {"", "", "** ERROR: NO BONDIS CARDS SUPPLIED"},
         1},
        {"more than 400 DISTAN distances",
         many_distan,
         {"", "", "** DIMENSION CHECK: NUMBER OF DISTAN CARDS IMITED TO, 400"},
         1},
        {"unknown DISTAN label",
         cards({cristobalite(), {unknown_distan}}),
         {"", "", "*** ERROR ON DISTAN CARD NO  1: UNKNOWN ATOM LABEL XX    ",
          card_image(unknown_distan)},
         1},
        {"missing first DO",
         cards({cristobalite(), {distan("SI1", "O1", "")}}),
         {"", "", "** ERROR ON DISTAN CARD NO 1: MISSING FIRST PRESCRIBED DISTANCE"},
         1},
        {"more than forty ratios",
         many_ratios,
         {"", "", "** DIMENSION CHECK: NUMBER OF PRESCRIBED RAIOS LIMITED TO, 40"},
         1},
        {"more than forty SYMSIG entries",
         images_of_one_atom(41),
         {"", "", "**DIMENSION CHECK: INCREASE DIMENSION OF SYMSIG SEE, SUBROUTINE DATIN)", ""},
         1},
        {"equivalent to an earlier DISTAN distance",
         cards({cristobalite(), {distan("SI1", "O1", "1.6"), distan("SI1", "O2", "1.6")}}),
         {"", "",
          "DISTANCE SI1   - O2     IS SYMMETRICALLY EQUIVALENT TO DISTANCE SI1   - O1     "
          "ALREADY SPECIFIED. IT IS IGNORED."},
         -1},
        {"O atom missing beside a T atom",
         cards({cristobalite(), {tetcon({"SI1", "O1", "O2", "", "O4", "SI2", "SI3", "SI4",
                                         "SI5"}),
                                 silicon_bondis()}}),
         {"", "",
          "** ERROR ON TETCON CARD NO   1 : NUMBER OF BRIDGING ATOMS < NUMBER OF T - ATOMS"},
         2},  // and the incomplete tetrahedron
        {"no function for the bond type",
         cards({cristobalite(),
                {cristobalite_tetcon(), bondis("O", "SI", "SI", "1.6", "", "", "", "1", "1", "1")}}),
         {"", "", "** ERROR: NO DISTANCE FUNCTION SUPPLIED FOR BONDTYPE ,SI  - O   - SI ",
          "            SPECIFIED ON TETCON CARD NO  1 (SI1   - O1    ... SI2    BOND)"},
         4},
        {"outer T atom missing",
         cards({cristobalite(), {tetcon({"SI1", "O1", "O2", "O3", "O4", "SI2", "SI3", "",
                                         "SI5"}),
                                 silicon_bondis()}}),
         {"", "", "** ERROR ON TETCON CARD NO  1 : MISSIN OUTER T-ATOM FOR BOND ,SI1   - O3    "},
         1},
        {"incomplete tetrahedron",
         cards({cristobalite(), {tetcon({"SI1", "O1", "O2", "O3", "", "SI2", "SI3", "SI4"}),
                                 silicon_bondis()}}),
         {"", "",
          "** ERROR ON TETCON CARD NO  1 : ALL 4 O - AOMS ARE REQUIRED TO SPECIFY ALL "
          "INDEPENDENT, O - O DISTANCES"},
         1},
        {"outer bond not in the list",
         cards({cristobalite_atoms(), {atom("AL1", "0.5", "0.5", "0.5", "AL")},
                cristobalite_images(),
                {tetcon({"SI1", "O1", "O2", "O3", "O4", "AL1", "SI3", "SI4", "SI5"}),
                 silicon_bondis(), bondis("SI", "O", "AL", "1.7", "", "", "", "1", "1", "1")}}),
         {"", "",
          "** ERROR: EQUIVALENT BOND IN ASYMMETRIC UNIT TO HE ,AL1   - O1     BOND IS NOT "
          "SPECIFIED ON A TETCON CARD"},
         1},
        {"more than 400 connectivity distances",
         forty_tetrahedra(),
         {"", "", "*** DIMENSION CHECK : NUMBER LIMITED TO *  400"},
         2},  // and the 600 coordinates of the 200 atoms, more than 300 variables
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t(job(c.deck));
        datin(*t);
        const std::vector<std::string> lines = lines_of(t.listing());
        EXPECT_TRUE(has_block(lines, c.message));
        // A warning or note alone must not stop the job, so the message is listed and the error
        // count stays at zero.
        if (c.errors < 0) {
            EXPECT_EQ(t.model().deck_finished, 0);
            EXPECT_EQ(t.model().fatal_errors, 0);
        } else {
            // The closing block names the total, so an additional or missing error fails the case
            // even when its own message is right.
            EXPECT_TRUE(has_block(lines, testing::terminated(c.errors)));
        }
    }
}

// A job read through a CYCLE card lists no equivalence.
TEST(ConnectivityRun, NoEquivalenceMessageAfterACycleCard)
{
    // The same two DISTAN cards give the equivalence message in the table above. Here the CYCLE
    // card comes first, and only the message may disappear.
    TestRun t(job(cards({{"CYCLE"}, cristobalite(),
                         {distan("SI1", "O1", "1.6"), distan("SI1", "O2", "1.6")}})));
    datin(*t);
    ASSERT_EQ(t.model().deck_finished, 0);
    EXPECT_EQ(t.model().cycle_seen, 1);
    // The second distance is still recognised as an image of the first and left out, although
    // nothing is listed.
    EXPECT_EQ(t.model().distan_distances, 1);
    EXPECT_EQ(t.listing(), "");
}

}  // namespace
}  // namespace zor::deck
