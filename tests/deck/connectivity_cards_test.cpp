// TETCON and BONDIS cards.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "deck/connectivity_deck.hpp"
#include "deck/deck_test_support.hpp"
#include "geometry/tetrahedral_distances.hpp"

namespace zor::deck {
namespace {

using testing::atom;
using testing::bondis;
using testing::card;
using testing::card_image;
using testing::cards;
using testing::cristobalite_atoms;
using testing::cristobalite_images;
using testing::distan;
using testing::feed;
using testing::join;
using testing::lines_of;
using testing::tetcon;
using testing::TestRun;

using Slots = std::array<int, 10>;

// Atoms 1-3 independent (SI1, O1, AL1), 4-9 SYMEQ images.
std::vector<std::string> framework()
{
    // Atoms are numbered in card order: SI1, O1 and AL1 take 1 to 3, O2 to O4 take 4 to 6 and SI2
    // to SI5 take 7 to 10. AL1 has to come before the images, since an ATOM card after a SYMEQ
    // card is refused.
    return cards({cristobalite_atoms(), {atom("AL1", "0.5", "0.5", "0.5", "AL")},
                  cristobalite_images()});
}

// The central atom goes into its own array and the other eight labels go, as atom numbers, into
// the neighbour slots of the same row.
TEST(TetconCard, FillsTheRowOfTheCentralAtom)
{
    struct Case {
        const char* name;
        std::array<std::string_view, 9> labels;
        int centre;
        Slots slots;
    };
    // A label keeps the slot of its place on the card, and a blank one leaves 0 there: with O1,
    // blank, O3, blank, SI2 the row starts 2, 0, 5, 0, 7. The card has eight neighbour labels, so
    // the last two of the ten slots stay 0.
    const Case CASES[] = {
        {"full card",
         {"SI1", "O1", "O2", "O3", "O4", "SI2", "SI3", "SI4", "SI5"},
         1,
         {2, 4, 5, 6, 7, 8, 9, 10, 0, 0}},
        {"centre and two O neighbours", {"AL1", "O1", "O3"}, 3, {2, 5, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"blank labels between others", {"SI1", "O1", "", "O3", "", "SI2"}, 1,
         {2, 0, 5, 0, 7, 0, 0, 0, 0, 0}},
        {"a SYMEQ atom as centre", {"SI2", "O1"}, 7, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t;
        feed(*t, framework());
        // Slots of an earlier job must not show through.
        t.model().tetcon_neighbour[1].fill(99);
        tetcon_card(*t, model::CardImage(tetcon(c.labels)));
        const model::JobModel& m = t.model();
        EXPECT_EQ(m.connectivity_state, 1);
        EXPECT_EQ(m.tetcon_count, 1);
        EXPECT_EQ(m.tetcon_centre[1], c.centre);
        EXPECT_EQ(m.tetcon_neighbour[1], c.slots);
        EXPECT_EQ(m.fatal_errors, 0);
        EXPECT_EQ(t.listing(), "");
    }
}

// A bad central atom costs the whole card, while a bad neighbour costs just its own slot.
TEST(TetconCard, RejectedCardsAndUnknownNeighbours)
{
    const std::string unknown_centre = tetcon({"SI9", "O1", "O2"});
    const std::string twice = tetcon({"SI1", "O3", "O4"});
    const std::string unknown_neighbours =
        tetcon({"AL1", "O1", "XX", "O3", "O4", "SI2", "SI3", "SI4", "YY"});
    struct Case {
        const char* name;
        std::vector<std::string> deck;
        int tetcon_count;
        int errors;
        std::vector<std::string> listing;
    };
    const std::string first = testing::cristobalite_tetcon();
    // The number in a message is that of the card being read, one more than the rows stored so
    // far, so it is 1 although the first case stores nothing. The repeated centre names both cards
    // and leaves the first row in place. In the last case the card counts as stored and each of
    // the two unknown labels adds an error of its own.
    const Case CASES[] = {
        {"unknown central atom",
         {unknown_centre},
         0,
         1,
         {"", "",
          "**ERROR ON TETCON CARD NO  1: CENTRAL ATOM NOT SUPPLIED ON AN ATOM OR SYMEQ CARD, "
          "CARD IGNORED",
          card_image(unknown_centre)}},
        {"central atom twice",
         {first, twice},
         1,
         1,
         {"", "",
          "** ERROR: ATOM SI1    APPEARS TWICE AS CENTRA ATOM, ON A TETCON CARD (TETCON CARD "
          "NO  1 AND  2)",
          "    CARD IGNORED", card_image(twice)}},
        {"unknown neighbours",
         {unknown_neighbours},
         1,
         2,
         {"", "", "** ERROR ON TETCON CARD NO  1: UNKNOWN LABE ,XX    ",
          "    CARD IMAGE: AL1    O1     XX     O3     O4     SI2    SI3    SI4    YY    ",
          "", "", "** ERROR ON TETCON CARD NO  1: UNKNOWN LABE ,YY    ",
          "    CARD IMAGE: AL1    O1     XX     O3     O4     SI2    SI3    SI4    YY    "}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t;
        feed(*t, framework());
        // The framework prints nothing itself, so the whole listing comes from these cards.
        feed(*t, c.deck);
        EXPECT_EQ(t.model().tetcon_count, c.tetcon_count);
        EXPECT_EQ(t.model().fatal_errors, c.errors);
        EXPECT_EQ(lines_of(t.listing()), c.listing);
    }
}

TEST(TetconCard, UnknownNeighbourLeavesItsSlotEmptyAndTheRestIsRead)
{
    TestRun t;
    feed(*t, framework());
    feed(*t, {tetcon({"AL1", "O1", "XX", "O3", "O4", "SI2", "SI3", "SI4", "YY"})});
    // XX and YY stood second and eighth among the neighbours, so slots 1 and 7, counted from 0,
    // are empty. The labels between them have not moved up.
    EXPECT_EQ(t.model().tetcon_neighbour[1], (Slots{2, 0, 5, 6, 7, 8, 9, 0, 0, 0}));
}

// The 41st card is dropped with one error and the 40 rows before it remain.
TEST(TetconCard, MoreThanFortyCardsAreSkipped)
{
    TestRun t;
    std::vector<std::string> deck = {card({{1, "CELL"}, {8, "CUB"}, {21, "10.0"}}).str()};
    // Each card needs a central atom of its own, because a repeated one would be refused for that
    // reason first. An ATOM card may follow a TETCON card, so the two can alternate.
    for (int n = 1; n <= 41; ++n) {
        const std::string label = "T" + std::to_string(n);
        deck.push_back(atom(label, "0.1", "0.2", "0.3", "SI"));
        deck.push_back(tetcon({label}));
    }
    feed(*t, deck);
    EXPECT_EQ(t.model().tetcon_count, 40);
    EXPECT_EQ(t.model().fatal_errors, 1);
    EXPECT_EQ(lines_of(t.listing()),
              (std::vector<std::string>{"", "",
                                        "** DIMENSION CHECK: NUMBER OF TETCON CARDS LIMITD TO,  40"}));
}

// A TETCON card that comes after a DISTAN card is refused, whether or not connectivity cards stood
// before that one.
TEST(ConnectivityCard, AfterADistanCardIsAnError)
{
    struct Case {
        const char* name;
        std::vector<std::string> before;
    };
    const Case CASES[] = {
        {"after the expansion", {testing::cristobalite_tetcon(), testing::silicon_bondis(),
                                 distan("SI1", "AL1", "3.0")}},
        {"after a DISTAN distance", {distan("SI1", "AL1", "3.0")}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t;
        feed(*t, framework());
        feed(*t, c.before);
        // Taken after the DISTAN cards have run, so the checks below compare with what those left
        // behind and do not depend on the values themselves.
        const int rows = t.model().tetcon_count;
        const int state = t.model().connectivity_state;
        // AL1 is a known atom and has no TETCON row yet, so the order of the cards is all that can
        // be wrong here.
        const std::string late = tetcon({"AL1", "O1"});
        tetcon_card(*t, model::CardImage(late));
        EXPECT_EQ(t.model().tetcon_count, rows);
        EXPECT_EQ(t.model().connectivity_state, state);
        // A total of one also shows that the cards before it were accepted.
        EXPECT_EQ(t.model().fatal_errors, 1);
        EXPECT_EQ(lines_of(t.listing()),
                  (std::vector<std::string>{
                      "", "",
                      "** ERROR: TETCON CARD FOLLOWS A DISTAN CARD. ALL CONNECTIVITY CARDS "
                      "MUST COME BEFORE THE DISTAN CARDS",
                      card_image(late)}));
    }
}

// The coefficients are stored in card order, a, b, d, c. A blank c becomes 145 degrees; the other
// blank numbers become zero.
TEST(BondisCard, StoresFunctionWeightsAndKey)
{
    struct Case {
        const char* name;
        std::string card;
        std::array<float, 4> coef;
        model::Vec3 weight;
        int key;
    };
    // Types in order of the ATOM cards: SI 1, O 2, AL 3.
    const Case CASES[] = {
        {"SI-O-AL, c blank",
         bondis("SI", "O", "AL", "1.61", "-0.001", "0.0002", "", "10.", "5.", "2."),
         {1.61f, -0.001f, 0.0002f, 145.0f},
         {10.0f, 5.0f, 2.0f},
         3226},
        {"AL-O-SI, c given", bondis("AL", "O", "SI", "1.75", "", "", "140.0", "1", "", ""),
         {1.75f, 0.0f, 0.0f, 140.0f},
         {1.0f, 0.0f, 0.0f},
         ((1 + 2) * 25 + 2 + 2) * 25 + 3},
        {"implied decimals", bondis("SI", "O", "SI", "16100", "", "", "1450000", "3", "", ""),
         {1.61f, 0.0f, 0.0f, 145.0f},
         {3.0f, 0.0f, 0.0f},
         ((1 + 2) * 25 + 2 + 2) * 25 + 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t;
        feed(*t, framework());
        bondis_card(*t, model::CardImage(c.card));
        const model::JobModel& m = t.model();
        EXPECT_EQ(m.bondis_present, 1);
        EXPECT_EQ(m.bondis_count, 1);
        EXPECT_EQ(m.bondis_coef[1], c.coef);
        EXPECT_EQ(m.bondis_weight[1], c.weight);
        EXPECT_EQ(m.bondis_key[1], c.key);
        EXPECT_EQ(m.fatal_errors, 0);
        EXPECT_EQ(t.listing(), "");
    }
}

// An unknown type gets number 0 and a warning. The card is stored all the same and the job has no
// fatal error.
TEST(BondisCard, TypeNotOnAnAtomCardIsAWarning)
{
    TestRun t;
    feed(*t, framework());
    // A known start, so the lines counted for the warnings can be checked: the two together bring
    // it from 10 to 14.
    t.model().line_count = 10;
    feed(*t, {testing::silicon_bondis(),
              bondis("GE", "O", "XX", "1.75", "", "", "", "1", "1", "1")});
    const model::JobModel& m = t.model();
    EXPECT_EQ(m.bondis_count, 2);
    // With 0 for both GE and XX the key is (2 * 25 + 4) * 25 + 0 = 1350.
    EXPECT_EQ(m.bondis_key[2], ((0 + 2) * 25 + 2 + 2) * 25 + 0);
    EXPECT_EQ(m.fatal_errors, 0);
    EXPECT_EQ(m.line_count, 14);
    EXPECT_EQ(lines_of(t.listing()),
              (std::vector<std::string>{
                  "", "",
                  "** WARNING: ATOM TYPE GE  PUNCHED ON BONDISCARD NO,  2 DOES NOT APPEAR ON AN "
                  "ATOM CARD",
                  "", "",
                  "** WARNING: ATOM TYPE XX  PUNCHED ON BONDISCARD NO,  2 DOES NOT APPEAR ON AN "
                  "ATOM CARD"}));
}

// Covers a card with an unreadable number and one card more than the table holds.
TEST(BondisCard, RejectedCards)
{
    TestRun t;
    feed(*t, framework());
    const std::string bad = bondis("SI", "O", "SI", "1.6I", "", "", "", "1", "1", "1");
    feed(*t, {bad});
    EXPECT_EQ(t.model().bondis_count, 0);
    // The card was there: no second error for a job without BONDIS cards.
    EXPECT_EQ(t.model().bondis_present, 1);
    EXPECT_EQ(t.model().fatal_errors, 1);
    EXPECT_EQ(lines_of(t.listing()),
              (std::vector<std::string>{"", "",
                                        "*** ERROR ON BONDIS CARD: THE NUMERIC FIELD FROM COLUMN "
                                        "21 HOLDS CHARACTERS THAT ARE NOT PART OF A NUMBER",
                                        card_image(bad)}));

    // A separate job, so the error and listing of the first do not mix with this one.
    TestRun full;
    feed(*full, framework());
    // The same types may be punched again: 15 equal cards are stored, and the sixteenth is refused
    // for want of room.
    for (int n = 1; n <= 16; ++n)
        feed(*full, {testing::silicon_bondis()});
    EXPECT_EQ(full.model().bondis_count, 15);
    EXPECT_EQ(full.model().fatal_errors, 1);
    EXPECT_EQ(lines_of(full.listing()),
              (std::vector<std::string>{
                  "", "", "** DIMENSION CHECK: NUMBER OF BONDIS CARDS LIMITD TO,   15"}));
}

// The key packs three type numbers in base 25. Two of them are raised by 2, and the highest type,
// 20, then gives 22, still below 25, so no digit spills into the next. From 3226 the remainder by
// 25 is 1; the quotient 129 leaves 4, which is type 2, and 5, which is type 3.
TEST(BondTypeKey, DecodesToItsThreeTypes)
{
    // Zero is the number of an unknown type and 20 the highest one the ATOM cards can reach. The
    // last case has three different numbers with a zero in the middle.
    const geometry::BondTypes CASES[] = {{1, 2, 3}, {0, 0, 0}, {20, 20, 20}, {3, 0, 7}};
    for (const geometry::BondTypes& c : CASES) {
        SCOPED_TRACE(std::to_string(c.t1) + "-" + std::to_string(c.t2) + "-" +
                     std::to_string(c.t3));
        const int key = geometry::bond_type_key(c);
        const geometry::BondTypes back = geometry::bond_types_of_key(key);
        EXPECT_EQ(back.t1, c.t1);
        EXPECT_EQ(back.t2, c.t2);
        EXPECT_EQ(back.t3, c.t3);
    }
    // Going there and back would also succeed with another layout of the key, so one value is
    // pinned down here, the same one the SI-O-AL card has to give.
    EXPECT_EQ(geometry::bond_type_key({1, 2, 3}), 3226);
}

}  // namespace
}  // namespace zor::deck
