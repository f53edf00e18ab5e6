// The card deck reader: gathering, dispatch, CYCLE selection, FILES and job completion.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "deck/datin.hpp"
#include "deck_test_support.hpp"
#include "geometry/random_start.hpp"
#include "page/program_stop.hpp"

namespace zor::deck {
namespace {

using testing::card_image;
using testing::finished;
using testing::join;
using testing::lines_of;
using testing::no_atom_and_cell_cards;
using testing::no_atom_cards;
using testing::no_cell_card;
using testing::not_allowed;
using testing::page_header;
using testing::TempFolder;
using testing::terminated;
using testing::TestRun;

// Options of a ZOR-76 card that only asks for starting parameters of cycle 5, APID run 1
// and set 2 (columns 23-24, 25-26, 27-28).
//                                                  1         2
//                                         12345678901234567890123456789
constexpr const char* ZOR76_START_5_1_2 = "ZOR-76   0 0 0 0 0 0 0 5 1 2";

// Compares the whole listing as one string, so it pins the CR LF line ends and the blank lines
// around the closing message. A run without cards counts as a finished deck and not as a job: no
// message about a lack of atoms or cell appears.
TEST(Datin, EmptyDeckFinishesAtOnce)
{
    TestRun t;
    datin(*t);
    EXPECT_EQ(t.model().deck_finished, 1);
    EXPECT_EQ(t.listing(), "\r\n\r\n** ZOR 76 FINISHED ***\r\n\r\n\r\n");
}

// A job counts only once its END card is read. Neither the title nor the message for XXXXXX may
// reach the listing here, because the deck ends or a FINISH card comes while these cards are still
// being gathered.
TEST(Datin, UnfinishedJobIsDroppedAtTheEndOfTheDeck)
{
    struct Case {
        const char* name;
        std::vector<std::string> deck;
        const char* next_card;  // what the deck still holds after the call, "" for nothing
    };
    // FINISH is itself consumed, and nothing behind it is touched. In the last case even an END
    // directly after FINISH must still be waiting on the unit, so FINISH ends the run and not just
    // the job.
    const Case CASES[] = {
        {"end of file", {"TITLE  NEVER LISTED", "XXXXXX"}, ""},
        {"finish card", {"TITLE  NEVER LISTED", "XXXXXX", "FINISH", "TITLE  LATER"},
         "TITLE  LATER"},
        {"finish first", {"FINISH", "END"}, "END"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t(c.deck);
        datin(*t);
        EXPECT_EQ(t.model().deck_finished, 1);
        EXPECT_EQ(lines_of(t.listing()), finished());
        std::string record;
        // Unit 7 is the deck. Reading it directly after the call shows where datin stopped. An
        // exhausted deck and an empty card would both compare as "", so the cases put only cards
        // with text behind FINISH.
        bool more = t->units.for_reading(7)->read_record(record);
        EXPECT_EQ(more ? record : "", c.next_card);
    }
}

// A keyword is all six first columns, blanks included, and in capitals. TITLE1 fails for its sixth
// column, " TITLE" for being shifted, and "END" followed by a tab for not having a blank there, so
// that card does not end the job either.
TEST(Datin, CardsOutsideTheKeywordTableAreNotAllowed)
{
    const std::vector<std::string> bad = {
        "TITLE1 TITLE WITH A SIXTH COLUMN",
        "",
        "title  LOWER CASE",
        " TITLE SHIFTED",
        "END\t",
        "TITLE\tTAB IN THE KEYWORD",
        "ZOR76",
    };
    std::vector<std::string> deck = bad;
    deck.push_back("END");
    TestRun t(deck);
    datin(*t);

    // A card with a tab is warned about first, naming the column of the tab.
    std::vector<std::string> expected;
    for (const std::string& card : bad) {
        // find counts from 0 and the message counts columns from 1, in a field two wide. The tab
        // of "END\t" is at index 3 and is listed as " 4"; the one behind TITLE is at index 5 and
        // is listed as " 6".
        const std::size_t tab = card.find('\t');
        if (tab != std::string::npos)
            expected.push_back("*** WARNING: TAB CHARACTER IN COLUMN " +
                               std::string(tab + 1 < 10 ? " " : "") + std::to_string(tab + 1) +
                               " OF CARD: " + card);
        expected = join({expected, not_allowed(card)});
    }
    // The number in the closing message is the count of fatal errors: seven cards not allowed, no
    // atom cards and no cell card make 9. The two tab warnings are listed but do not count.
    expected = join({expected, no_atom_and_cell_cards(), terminated(9), finished()});
    EXPECT_EQ(lines_of(t.listing()), expected);
    EXPECT_EQ(t.model().deck_finished, 1);
}

// Nearly all these cards are blank behind the keyword and may draw errors of their own, so only
// the absence of the "not allowed" message is checked. The second check shows that the job was
// carried through to its completion, so the cards really were dispatched. FINISH is left out
// because it would drop the job before END.
TEST(Datin, EveryKeywordOfTheTableIsRecognised)
{
    TestRun t({"TITLE", "ZOR-76", "CELL", "ATOM", "SYMEQ", "LINRES", "NOREF", "DISTAN",
               "BONDIS", "TETCON", "FACTOR", "CYCLE", "NATOM", "RANGES", "GENER         1", "FILES",
               "END"});
    datin(*t);
    EXPECT_EQ(t.listing().find("NOT ALLOWED"), std::string::npos);
    EXPECT_NE(t.listing().find("FATAL ERRORS"), std::string::npos);
}

TEST(Datin, CardsAreTakenAsTheirFirstEightyColumns)
{
    // JUNK01 and 74 dashes fill exactly columns 1 to 80, so the text behind them must vanish from
    // the listed card. A second END is needed in the deck because "END  \r" does not end the job.
    // The count of 4 is two bad cards plus the lack of atoms and of a cell.
    const std::string long_card = "JUNK01" + std::string(74, '-') + "COLUMNS PAST EIGHTY";
    TestRun t({long_card, "END  \r", "END"});
    datin(*t);
    // "END  \r" is a card whose fifth column holds a carriage return: not END.
    EXPECT_EQ(lines_of(t.listing()),
              join({not_allowed(long_card.substr(0, 80)), not_allowed("END  \r"),
                    no_atom_and_cell_cards(), terminated(4), finished()}));
}

// A job with fatal errors is never returned to the caller; datin goes straight on to the next one.
// The error count starts afresh with each job: 3 for the first, with its bad card, and 2 for the
// second, which only lacks atoms and a cell.
TEST(Datin, AJobGivenUpForItsErrorsIsFollowedByTheNextInTheSameCall)
{
    TestRun t({"TITLE  FIRST", "XXXXXX", "END", "TITLE  SECOND", "END", "FINISH"});
    datin(*t);
    EXPECT_EQ(t.model().deck_finished, 1);
    // Each job numbers its pages from 1.
    EXPECT_EQ(lines_of(t.listing()),
              join({page_header(" FIRST", 1), not_allowed("XXXXXX"), no_atom_and_cell_cards(),
                    terminated(3), page_header(" SECOND", 1), no_atom_and_cell_cards(),
                    terminated(2), finished()}));
}

// The messages must come out in deck order with none lost or doubled where one batch of 200 ends
// and the next begins. The 450 bad cards and the two completion errors give 452; the TITLE cards
// add nothing to the count.
TEST(Datin, BatchesOfMoreThanTwoHundredCardsKeepOrderAndTitlePage)
{
    std::vector<std::string> deck = {"TITLE  LONG JOB"};
    std::vector<std::string> expected = page_header(" LONG JOB", 1);
    for (int i = 1; i <= 450; ++i) {
        std::string card = "BAD" + std::to_string(1000 + i);
        deck.push_back(card);
        expected = join({expected, not_allowed(card)});
        // This title follows the first title and 300 bad cards, so it is card 302 of the job and
        // lies between cards 201 and 400. Only a title in the first batch heads a page, hence no
        // second page header is expected.
        if (i == 300)
            deck.push_back("TITLE  SECOND TITLE");  // in the second batch: no new page
    }
    deck.push_back("END");
    TestRun t(deck);
    datin(*t);
    expected = join({expected, no_atom_and_cell_cards(), terminated(452), finished()});
    EXPECT_EQ(lines_of(t.listing()), expected);
}

TEST(Datin, MatchingCycleCardIsNotGathered)
{
    // Without a ZOR-76 card the requested starting parameters are all 0.
    TestRun t({"CYCLE", "TITLE  AFTER CYCLE", "CYCLE    0    0    0", "END"});
    // Both CYCLE cards match, since a blank field reads as 0 just like a punched one. They select
    // what follows and are then dropped: the count stays at the 2 completion errors.
    datin(*t);
    EXPECT_EQ(lines_of(t.listing()), join({page_header(" AFTER CYCLE", 1), no_atom_and_cell_cards(),
                                           terminated(2), finished()}));
}

// A CYCLE card is read while the job's cards are gathered: its tab is warned about then,
// before the card's own message.
TEST(Datin, TabOnACycleCardIsWarnedAboutAsItIsRead)
{
    // The tab sits in column 7, the first column of the first numeric field, so one character
    // causes both the warning and the error. The other text of the listing is not compared, only
    // the order of these two lines.
    TestRun t({"CYCLE \t  0    0    0", "TITLE  AFTER CYCLE", "END"});
    datin(*t);
    std::vector<std::string> lines;
    // The blank lines in front of messages are dropped, so that the warning and the error are the
    // first two entries whatever the spacing between them.
    for (const std::string& line : lines_of(t.listing()))
        if (!line.empty())
            lines.push_back(line);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "*** WARNING: TAB CHARACTER IN COLUMN  7 OF CARD: CYCLE \t  0    0    0");
    // rfind with start position 0 can match only at the beginning of the line, so this tests the
    // prefix and leaves the rest of the message open.
    EXPECT_EQ(lines[1].rfind("*** ERROR ON CYCLE  CARD: THE NUMERIC FIELD FROM COLUMN  7", 0), 0u)
        << lines[1];
}

// The ZOR-76 card asks for cycle 5, run 1, set 2, and all three numbers must agree with a CYCLE
// card for its section to be read. Section 5 1 1 differs only in the set and is passed over. The
// FILES card of the matching section leads back to the deck, whose END completes the job before
// section 6 is reached.
TEST(Datin, CycleCardsSelectTheirSectionOfAParameterFile)
{
    TestRun t({ZOR76_START_5_1_2, "FILES   8", "END"});
    // The first section holds END and FINISH cards. While a section is passed over they have no
    // effect; if they were obeyed, the job or the whole deck would end before cycle 5 was found.
    t->units.open_memory(8, {
                                "CYCLE    4    1    2",
                                "TITLE  FOURTH",
                                "END",
                                "FINISH",
                                "FILES   7",
                                "CYCLE    5    1    1",
                                "TITLE  WRONG SET",
                                "FILES   7",
                                "CYCLE    5    1    2",
                                "TITLE  FIFTH",
                                "FILES   7",
                                "CYCLE    6    1    2",
                                "TITLE  SIXTH",
                                "FILES   7",
                            });
    datin(*t);
    EXPECT_EQ(lines_of(t.listing()), join({page_header(" FIFTH", 1), no_atom_and_cell_cards(),
                                           terminated(2), finished()}));
}

// The FILES card in the wrong section is passed over with it, so the search runs to the end of
// unit 8. That end does not finish the deck as the end of unit 7 would: it adds one fatal error,
// and reading goes on with the deck card behind FILES, which gives 1 + 2 = 3.
TEST(Datin, CycleNotOnFileIsAnErrorAndReadingReturnsToTheDeck)
{
    TestRun t({ZOR76_START_5_1_2, "FILES   8", "TITLE  BACK IN THE DECK", "END"});
    t->units.open_memory(8, {"CYCLE    5    1    1", "TITLE  WRONG SET", "FILES   7"});
    datin(*t);
    EXPECT_EQ(
        lines_of(t.listing()),
        join({{"", "",
               "** ERROR: PARAMETERS OF CYCLE  5 OF APID RU NO,  1 AND SET  2 ARE NOT ON FILE  8"},
              page_header(" BACK IN THE DECK", 1),
              no_atom_and_cell_cards(),
              terminated(3),
              finished()}));
}

TEST(Datin, CycleCardWithoutNumbersIsReportedAndPassedOver)
{
    // The second field begins in column 11 and the letter A stands in column 14, which is why the
    // message names column 11. A card in error selects nothing and skips nothing: the TITLE card
    // behind it is read as usual.
    const std::string bad = "CYCLE    1   A1    0";
    TestRun t({bad, "TITLE  STILL READ", "END"});
    datin(*t);
    EXPECT_EQ(lines_of(t.listing()),
              join({{"", "",
                     "*** ERROR ON CYCLE  CARD: THE NUMERIC FIELD FROM COLUMN 11 HOLDS CHARACTERS "
                     "THAT ARE NOT PART OF A NUMBER"},
                    {card_image(bad)},
                    page_header(" STILL READ", 1),
                    no_atom_and_cell_cards(),
                    terminated(3),
                    finished()}));
}

TEST(Datin, FilesCardRewindsEveryUnitButNineTenAndTheDeck)
{
    struct Case {
        int unit;
        bool rewound;
    };
    // The expected counts follow from the rewinding. A rewound unit gives XXXXXX twice, so 2 bad
    // cards and 2 completion errors make 4. A unit that is not rewound has nothing left at the
    // second FILES card, so the END card of the deck is never reached and no count is listed.
    const Case CASES[] = {{8, true}, {9, false}, {10, false}, {11, true}, {50, true}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.unit);
        char files[16];
        // The unit number belongs in columns 8 and 9, right-justified: unit 8 gives "FILES   8"
        // and unit 50 gives "FILES  50".
        std::snprintf(files, sizeof files, "FILES  %2d", c.unit);
        // The unit is selected twice: a rewound unit gives its cards again and the job
        // ends at its END card; a unit read on from its end finishes the deck.
        TestRun t({files, files, "END"});
        // The FILES card without a number returns to the deck, as FILES 7 would. Without it the
        // first pass over the unit would already run into its end.
        t->units.open_memory(c.unit, {"XXXXXX", "FILES"});
        datin(*t);
        std::vector<std::string> expected =
            c.rewound ? join({not_allowed("XXXXXX"), not_allowed("XXXXXX"),
                              no_atom_and_cell_cards(), terminated(4), finished()})
                      : join({not_allowed("XXXXXX"), finished()});
        EXPECT_EQ(lines_of(t.listing()), expected);
    }
}

// Unit 7 must not be rewound, whether named outright or by a blank field. A rewind would bring
// XXXXXX back and list it again; read once, it gives 1 + 2 = 3 errors.
TEST(Datin, FilesCardNamingTheDeckReadsOnFromWhereItStands)
{
    for (const char* files : {"FILES", "FILES   7"}) {
        SCOPED_TRACE(files);
        TestRun t({"XXXXXX", files, "END"});
        datin(*t);
        EXPECT_EQ(lines_of(t.listing()), join({not_allowed("XXXXXX"), no_atom_and_cell_cards(),
                                               terminated(3), finished()}));
    }
}

// The second field ends in column 15. The first card sets it to 21, and the 0 on the second card
// counts as not given, so 21 stays. The first field is blank or 0 on these cards and names the
// deck, which is why END is still found.
TEST(Datin, FilesCardSetsNfileaWhenItsSecondFieldIsGiven)
{
    TempFolder folder;
    //                   1
    //          123456789012345
    TestRun t({"FILES        21", "FILES   0     0", "END"});
    t->units.set_folder(folder.path());
    datin(*t);
    EXPECT_EQ(t.model().nfilea, 21);
}

// The unit is refused without ending the job: the error is listed together with the card, reading
// goes on with the next card of the deck, and the job is given up only at its END with 1 + 2 = 3
// errors. The empty run folder makes sure that no stray fort.33 is found.
TEST(Datin, FilesCardNamingAnUnreadableUnitIsAFatalErrorOfTheJob)
{
    TempFolder folder;
    struct Case {
        const char* files;
        const char* unit;
    };
    // No fort.33 or fort.-4 exists; the listing unit 12 is never read back as cards.
    const Case CASES[] = {{"FILES  33", " 33"}, {"FILES  12", " 12"}, {"FILES  -4", " -4"}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.files);
        TestRun t({c.files, "TITLE  DECK GOES ON", "END"});
        t->units.set_folder(folder.path());
        datin(*t);
        EXPECT_EQ(lines_of(t.listing()),
                  join({{"", "",
                         std::string("** ERROR ON FILES CARD: FILE") + c.unit + " CANNOT BE READ",
                         card_image(c.files)},
                        page_header(" DECK GOES ON", 1),
                        no_atom_and_cell_cards(),
                        terminated(3),
                        finished()}));
    }
}

// FILES cards that lead back to a unit they rewound, by itself or through another rewound
// unit, would read the same cards forever: the FILES card that closes the loop is an error
// and reading returns to the deck.
TEST(Datin, FilesCardsThatReadAUnitOverAndOverAreAFatalError)
{
    struct Case {
        const char* what;
        std::vector<std::string> unit11;
        std::vector<std::string> unit13;
    };
    // In the second case the deck leads to unit 11, which leads to 13, which leads back to 11. The
    // card that closes the circle is "FILES  11" in both cases, so the same message and card are
    // expected. XXXXXX is listed once, because the second rewind is refused before any card is
    // read again.
    const Case CASES[] = {
        {"unit naming itself", {"XXXXXX", "FILES  11"}, {}},
        {"two units naming each other", {"XXXXXX", "FILES  13"}, {"FILES  11"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        TestRun t({"FILES  11", "TITLE  DECK GOES ON", "END"});
        t->units.open_memory(11, c.unit11);
        t->units.open_memory(13, c.unit13);
        datin(*t);
        EXPECT_EQ(lines_of(t.listing()),
                  join({not_allowed("XXXXXX"),
                        {"", "", "** ERROR ON FILES CARD: FILE 11 WOULD BE READ OVER AND OVER AGAIN",
                         card_image("FILES  11")},
                        page_header(" DECK GOES ON", 1),
                        no_atom_and_cell_cards(),
                        terminated(4),
                        finished()}));
    }
}

// A card read from the deck in between makes a second rewind of the same unit read its cards
// once more, as the deck asks.
TEST(Datin, UnitRewoundAgainAfterACardOfTheDeckIsReadAgain)
{
    // The same unit is rewound twice, but here the second request comes from the deck itself. The
    // deck moves on by a card each time and must come to an end, so this is no endless loop and
    // both passes are allowed. Two bad cards and two completion errors make 4.
    TestRun t({"FILES  11", "FILES  11", "END"});
    t->units.open_memory(11, {"XXXXXX", "FILES   7"});
    datin(*t);
    EXPECT_EQ(lines_of(t.listing()), join({not_allowed("XXXXXX"), not_allowed("XXXXXX"),
                                           no_atom_and_cell_cards(), terminated(4), finished()}));
}

TEST(Datin, UnreadableUnitNamedFromAnotherUnitReturnsToTheDeck)
{
    TempFolder folder;
    TestRun t({"FILES   8", "TITLE  DECK", "END"});
    t->units.set_folder(folder.path());
    // The card listed with the error is the one from unit 8, but reading does not go on behind it.
    // The title on unit 8 must never head a page; the next card comes from the deck, behind its
    // own FILES card.
    t->units.open_memory(8, {"FILES  33", "TITLE  NOT READ AFTER THE ERROR"});
    datin(*t);
    EXPECT_EQ(lines_of(t.listing()),
              join({{"", "", "** ERROR ON FILES CARD: FILE 33 CANNOT BE READ",
                     card_image("FILES  33")},
                    page_header(" DECK", 1),
                    no_atom_and_cell_cards(),
                    terminated(3),
                    finished()}));
}

TEST(Datin, UnconnectedUnitIsTheFileFortNInTheRunFolder)
{
    TempFolder folder;
    // LF and CR LF line ends, a short card and a last line without an end.
    folder.write("fort.21", "TITLE  FROM FORT.21\r\nXXXXXX\nFILES");
    TestRun t({"FILES  21", "END"});
    t->units.set_folder(folder.path());
    datin(*t);
    EXPECT_EQ(lines_of(t.listing()), join({page_header(" FROM FORT.21", 1), not_allowed("XXXXXX"),
                                           no_atom_and_cell_cards(), terminated(3), finished()}));
}

TEST(Datin, RefinedDeckUnitIsReadBackAfterBeingWritten)
{
    TestRun t({"FILES   8", "END"});
    // The unit stands behind its second record after the writing. The FILES 8 card rewinds it, so
    // the test need not do so, and the records just written come back as cards.
    io::Unit* unit8 = t->units.for_writing(8);
    unit8->write_record("TITLE  WRITTEN IN THIS RUN");
    unit8->write_record("FILES   7");
    datin(*t);
    EXPECT_EQ(lines_of(t.listing()),
              join({page_header(" WRITTEN IN THIS RUN", 1), no_atom_and_cell_cards(), terminated(2),
                    finished()}));
    // The end of the deck rewinds NFILEA, and what was written is still there.
    std::string record;
    ASSERT_TRUE(t->units.for_reading(8)->read_record(record));
    EXPECT_EQ(record, "TITLE  WRITTEN IN THIS RUN");
}

// Completion checks the restrictions before the atoms and the cell, so this message comes first.
// It is a fatal error and counts: 1 + 2 = 3.
TEST(Datin, MissingBondisIsReportedForConnectivityWithoutDistances)
{
    TestRun t({"GENER       221   10    0", "END"});
    datin(*t);
    EXPECT_EQ(lines_of(t.listing()),
              join({{"", "", "** ERROR: NO BONDIS CARDS SUPPLIED"}, no_atom_and_cell_cards(),
                    terminated(3), finished()}));
}

TEST(Datin, ConstantRatioWithoutDistanceCardsIsSwitchedOff)
{
    //                   1         2
    //          12345678901234567890
    TestRun t({"ZOR-76   0 0 0 5 3", "END"});
    // Columns 15-16 ask for 5 cycles and columns 17-18 for 3 with constant ratio. The latter is
    // set to 0 and the cycle count is left alone. The text is only a note: it adds 2 to the line
    // count but nothing to the errors, which stay at 2. The model can still be looked at after the
    // call because the end of the deck does not clear these fields.
    datin(*t);
    EXPECT_EQ(t.model().const_ratio_cycles, 0);
    EXPECT_EQ(t.model().cycle_count, 5);
    EXPECT_EQ(t.model().line_count, 2);
    EXPECT_EQ(lines_of(t.listing()),
              join({no_atom_cards(),
                    {"", "",
                     "NOTE: THERE WERE NO DISTANCE CARDS SUPPLIED. CONSTANT RATIO REFINEMENT IS "
                     "NOT POSSIBLE"},
                    no_cell_card(), terminated(2), finished()}));
}

TEST(Datin, JobAfterAnApidJobGivenUpStartsBeforeItsFirstSet)
{
    // Both jobs ask for APID sets (columns 13-14) and lack a CELL card: the second is
    // completed and given up like the first, not taken for a further set of the first.
    //                   1
    //          1234567890123456
    TestRun t({"ZOR-76   0 0 3", "END", "ZOR-76   0 0 2", "END"});
    // A single call must deal with both jobs and reach the end of the deck. If the first job left
    // its set number behind, the second would be treated as one more set and its END card would
    // not be handled as here.
    datin(*t);
    EXPECT_EQ(t.model().deck_finished, 1);
    EXPECT_EQ(lines_of(t.listing()), join({no_atom_and_cell_cards(), terminated(2),
                                           no_atom_and_cell_cards(), terminated(2), finished()}));
}

// The state of a job between its first and second set is put into the model by hand. With sets
// still to come, datin only advances the set number and takes random_start back from random_seed;
// the deck is left for a later call.
TEST(Datin, FurtherApidSetReadsNoCard)
{
    struct Case {
        const char* name;
        int nlinres;
        int apid_cycles_after;
        bool message;
    };
    // The check runs only if there are restrictions. Without connectivity it sets the APID cycles
    // from 4 to 0 and lists a message that adds 2 to the line count, 10 becoming 12. This is not a
    // fatal error: the set is still delivered.
    const Case CASES[] = {
        {"without restrictions nothing is checked", 0, 4, false},
        {"with restrictions the connectivity is checked", 2, 0, true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t({"TITLE  NEXT JOB", "END"});
        model::JobModel& m = t.model();
        m.apid_sets = 3;
        m.current_set = 1;
        m.random_seed = 4711;
        m.random_start = 0;
        m.apid_cycles = 4;
        m.connectivity_state = model::CONNECTIVITY_NONE;
        m.nlinres = c.nlinres;
        m.line_count = 10;
        datin(*t);
        EXPECT_EQ(m.deck_finished, 0);
        EXPECT_EQ(m.current_set, 2);
        EXPECT_EQ(m.random_start, 4711);
        EXPECT_EQ(m.apid_cycles, c.apid_cycles_after);
        EXPECT_EQ(m.line_count, c.message ? 12 : 10);
        std::vector<std::string> expected;
        if (c.message)
            expected = {"", "",
                        "**NO CONNECTIVITY CARDS (E.G. TETCON CARDS) SUPPLIED. NO APID RUN "
                        "POSSIBLE"};
        EXPECT_EQ(lines_of(t.listing()), expected);
        std::string record;
        // The first card of the next job is still on the unit, which proves that the call read
        // nothing.
        ASSERT_TRUE(t->units.for_reading(7)->read_record(record));
        EXPECT_EQ(record, "TITLE  NEXT JOB");
    }
}

TEST(Datin, LastApidSetIsFollowedByTheNextJob)
{
    TestRun t({"TITLE  NEXT JOB", "END"});
    model::JobModel& m = t.model();
    // With the current set equal to the number of sets, the APID job is used up. The call must
    // clear both numbers and read cards again; otherwise the next job would inherit them.
    m.apid_sets = 3;
    m.current_set = 3;
    datin(*t);
    EXPECT_EQ(m.current_set, 0);
    EXPECT_EQ(m.apid_sets, 0);
    EXPECT_EQ(lines_of(t.listing()), join({page_header(" NEXT JOB", 1), no_atom_and_cell_cards(),
                                           terminated(2), finished()}));
}

// Whatever the bytes, one call must come to the end of the deck without an exception. None of
// these decks holds a job that could be delivered, so a single call is enough. Only the closing
// message is compared, since what the random-looking bytes provoke before it is not fixed here.
TEST(Datin, DeckFilesOfAnyBytesAreRead)
{
    TempFolder folder;
    std::string bytes;
    // The bytes come from a formula and not from a random generator, so a failure can be repeated
    // exactly. They may contain line feeds and so fall into cards of uneven length.
    for (int i = 0; i < 4096; ++i)
        bytes += static_cast<char>((i * 7919 + i / 13) % 256);
    // A lone CR does not end a line, so the third deck is one long card and its END and FINISH are
    // not seen as cards. The fourth has a line far longer than 80 columns and an END without a
    // line end.
    const std::string cases[] = {
        "",
        "\r\n\r\n\n",
        "TITLE  ONLY CR LINE ENDS\rEND\rFINISH\r",
        "TITLE  " + std::string(100000, 'X') + "\nEND",
        bytes,
        "END\n" + bytes + "\nEND\n",
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(n);
        const std::string name = "deck" + std::to_string(n) + ".ZOR";
        folder.write(name, cases[n]);
        TestRun t;
        t->units.set_folder(folder.path());
        ASSERT_TRUE(t->units.open_old(7, folder.path() + "/" + name));
        EXPECT_NO_THROW(datin(*t));
        EXPECT_EQ(t.model().deck_finished, 1);
        const std::string tail = "\r\n\r\n** ZOR 76 FINISHED ***\r\n\r\n\r\n";
        const std::string listing = t.listing();
        ASSERT_GE(listing.size(), tail.size());
        EXPECT_EQ(listing.substr(listing.size() - tail.size()), tail);
    }
}

// A cell and one atom: the least a job needs to be delivered.
const char* const CELL_CARD =
    "CELL   CUB              11.919    11.919    11.919      90.0      90.0      90.0";
// The code from column 44 keeps x at 0 and leaves y and z free. Tests that compare all three drawn
// coordinates therefore need FREE_ATOM_CARD instead.
const char* const ATOM_CARD = "ATOM   T1         0.0  0.1823  0.3684  SI  0,Y,Z";

// A complete job makes datin return with deck_finished still 0, and the end of the deck is
// reported only by a further call. Two jobs therefore take three calls. The reference m is valid
// throughout, as each job is built in the same model.
TEST(Datin, EachCallDeliversTheNextJob)
{
    TestRun t({"TITLE  ONE", CELL_CARD, ATOM_CARD, "END", "TITLE  TWO", CELL_CARD, ATOM_CARD,
               "END"});
    model::JobModel& m = t.model();
    datin(*t);
    EXPECT_EQ(m.deck_finished, 0);
    EXPECT_EQ(m.fatal_errors, 0);
    // The title begins in column 7, directly behind the six columns of the keyword, so the second
    // blank of "TITLE  ONE" belongs to it.
    EXPECT_EQ(m.job_title.str().substr(0, 4), " ONE");
    EXPECT_EQ(lines_of(t.listing()), page_header(" ONE", 1));
    datin(*t);
    EXPECT_EQ(m.deck_finished, 0);
    EXPECT_EQ(m.job_title.str().substr(0, 4), " TWO");
    EXPECT_EQ(m.page_number, 1);
    datin(*t);
    EXPECT_EQ(m.deck_finished, 1);
    EXPECT_EQ(lines_of(t.listing()),
              join({page_header(" ONE", 1), page_header(" TWO", 1), finished()}));
}

// Three sets and one ordinary job take four deliveries, and a fifth call finds the end of the
// deck. The FACTOR card without a number must give DEFAULT_SEED and not 0.
TEST(Datin, ApidJobIsDeliveredOncePerSetThenTheNextJob)
{
    struct Case {
        const char* factor;
        int seed;
    };
    const Case CASES[] = {
        //         1         2         3
        //123456789012345678901234567890
        {"FACTOR                     777", 777},
        {"FACTOR", model::DEFAULT_SEED},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.factor);
        // Three sets, five cycles, two APID cycles, but no connectivity cards.
        //                   1         2
        //          12345678901234567890
        TestRun t({"ZOR-76   0 0 3 5 0 2", c.factor, CELL_CARD, ATOM_CARD, "END",
                   "TITLE  NEXT", CELL_CARD, ATOM_CARD, "END"});
        model::JobModel& m = t.model();
        datin(*t);
        EXPECT_EQ(m.deck_finished, 0);
        EXPECT_EQ(m.current_set, 1);
        EXPECT_EQ(m.random_seed, c.seed);
        // Columns 19-20 asked for 2 APID cycles. They are set to 0 because there is no
        // connectivity, yet the job is delivered: the message is no fatal error.
        EXPECT_EQ(m.apid_cycles, 0);
        EXPECT_EQ(m.line_count, 2);
        EXPECT_EQ(lines_of(t.listing()),
                  (std::vector<std::string>{
                      "",
                      "",
                      "**NO CONNECTIVITY CARDS (E.G. TETCON CARDS) SUPPLIED. NO APID RUN POSSIBLE",
                  }));
        for (int set = 2; set <= 3; ++set) {
            // Clearing the field first makes the check below meaningful: the seed can be there
            // again only if this call put it back.
            m.random_start = 0;
            datin(*t);
            EXPECT_EQ(m.deck_finished, 0);
            EXPECT_EQ(m.current_set, set);
            EXPECT_EQ(m.random_start, c.seed);
            EXPECT_EQ(m.page_number, 0);  // no card was read: still no TITLE
        }
        datin(*t);
        EXPECT_EQ(m.deck_finished, 0);
        EXPECT_EQ(m.current_set, 0);
        EXPECT_EQ(m.apid_sets, 0);
        EXPECT_EQ(m.page_number, 1);
        datin(*t);
        EXPECT_EQ(m.deck_finished, 1);
    }
}

// Three APID sets (columns 13-14), five cycles; FACTOR with a starting number in 26-30.
//                                               1         2         3
//                                      123456789012345678901234567890
constexpr const char* ZOR76_THREE_SETS = "ZOR-76   0 0 3 5";
// The number is right-justified in its field and stands in columns 28-30; the -5 of the next card
// stands in columns 29-30.
constexpr const char* FACTOR_777 = "FACTOR                     777";
constexpr const char* FACTOR_MINUS_5 = "FACTOR                      -5";
// An atom in a general position: all three coordinates are drawn.
constexpr const char* FREE_ATOM_CARD = "ATOM   T1       0.1     0.2     0.3      SI";

// The sets of one job must not repeat each other, while the same job run twice must give the same
// starts. Hence the generator is seeded at the first set only and runs on through the others, and
// the second job begins the sequence anew.
TEST(Datin, ApidSetsContinueOneSequenceAndEachJobSeedsAgain)
{
    const std::vector<std::string> job{ZOR76_THREE_SETS, FACTOR_777, CELL_CARD, FREE_ATOM_CARD,
                                       "END"};
    TestRun t(join({job, job}));
    model::JobModel& m = t.model();
    model::RandomState s;
    // The expected numbers are made with the program's own generator, seeded with 777 for both
    // values. One atom with three free coordinates in three sets needs 3 x 3 = 9 numbers. Seeding
    // must come before drawing.
    geometry::rmarin(s, 777, 777);
    std::vector<float> u(9);
    geometry::ranmar(s, u);
    for (int job_number = 1; job_number <= 2; ++job_number) {
        for (int set = 1; set <= 3; ++set) {
            SCOPED_TRACE(::testing::Message() << "job " << job_number << " set " << set);
            datin(*t);
            ASSERT_EQ(m.deck_finished, 0);
            EXPECT_EQ(m.current_set, set);
            EXPECT_EQ(m.random_seed, 777);
            EXPECT_EQ(m.random_start, 777);
            // Set 1 uses numbers 0-2, set 2 uses 3-5 and set 3 uses 6-8. The set number alone
            // decides, not the job number, since job 2 starts again at 0. Atoms are numbered from
            // 1, so the only atom is atom_xyz[1].
            const std::size_t first = static_cast<std::size_t>(3 * (set - 1));
            EXPECT_EQ(m.atom_xyz[1], (model::Vec3{u[first], u[first + 1], u[first + 2]}));
        }
    }
    datin(*t);
    EXPECT_EQ(m.deck_finished, 1);
}

// A set that diverged leaves its cell behind; the next set starts from the deck's.
TEST(Datin, EveryApidSetStartsFromTheDecksCell)
{
    TestRun t({ZOR76_THREE_SETS, CELL_CARD, FREE_ATOM_CARD, "END"});
    model::JobModel& m = t.model();
    datin(*t);
    // These are copies and must be taken before the model is overwritten. References would follow
    // the spoilt values and make the comparison worthless.
    const std::array<float, 6> cell = m.cell;
    const model::Mat3 metric = m.metric_tensor;
    m.cell[0] = -3.0f;
    m.metric_tensor = {};
    datin(*t);
    EXPECT_EQ(m.current_set, 2);
    EXPECT_EQ(m.cell, cell);
    EXPECT_EQ(m.metric_tensor, metric);
}

// The same FACTOR card is judged by the kind of job. With APID sets it is a fatal error, and the
// call goes on to deliver the next job; without them the number is stored as it stands and nothing
// is listed.
TEST(Datin, NegativeRandomStartIsAFatalErrorOfAnApidJobOnly)
{
    const std::vector<std::string> next_job{"TITLE  NEXT", CELL_CARD, FREE_ATOM_CARD, "END"};
    {
        SCOPED_TRACE("APID job");
        TestRun t(join({{ZOR76_THREE_SETS, FACTOR_MINUS_5, CELL_CARD, FREE_ATOM_CARD, "END"},
                        next_job}));
        model::JobModel& m = t.model();
        datin(*t);
        EXPECT_EQ(m.deck_finished, 0);
        EXPECT_EQ(m.job_title.str().substr(0, 5), " NEXT");
        // The next job has no ZOR-76 card, so its atom must keep the coordinates punched on the
        // card. Drawn numbers here would mean that the rejected job had left its APID sets behind.
        EXPECT_EQ(m.atom_xyz[1], (model::Vec3{0.1f, 0.2f, 0.3f}));
        EXPECT_EQ(lines_of(t.listing()),
                  join({{"", "",
                         "** ERROR ON FACTOR CARD: THE RANDOM STARTING NUMBER MUST NOT BE "
                         "NEGATIVE FOR AN APID RUN"},
                        terminated(1), page_header(" NEXT", 1)}));
    }
    {
        SCOPED_TRACE("ordinary job");
        TestRun t({"ZOR-76   0 0 0 5", FACTOR_MINUS_5, CELL_CARD, FREE_ATOM_CARD, "END"});
        model::JobModel& m = t.model();
        datin(*t);
        EXPECT_EQ(m.deck_finished, 0);
        EXPECT_EQ(m.random_start, -5);
        EXPECT_EQ(m.atom_xyz[1], (model::Vec3{0.1f, 0.2f, 0.3f}));
        EXPECT_EQ(t.listing(), "");
    }
}

// Decks of random bytes behind real and false keywords, with every kind of line length.
TEST(Datin, NoDeckBreaksTheReader)
{
    const std::vector<std::string> starts = {
        "TITLE ", "ZOR-76", "CELL  ", "ATOM  ", "SYMEQ ", "LINRES", "NOREF ", "DISTAN",
        "FILES ", "BONDIS", "END   ", "TETCON", "FACTOR", "CYCLE ", "NATOM ", "RANGES",
        "GENER ", "",       "\t",     "FINISH"};
    TempFolder folder;
    // The fixed seed gives the same 200 decks in every run, so the deck number shown with a
    // failure is enough to find it again. Adding or removing a call of random() changes all the
    // decks that follow.
    std::mt19937 random(76);
    for (int deck_number = 0; deck_number < 200; ++deck_number) {
        SCOPED_TRACE(deck_number);
        std::vector<std::string> deck;
        const int cards = static_cast<int>(random() % 60);
        for (int i = 0; i < cards; ++i) {
            // FINISH only now and then, so that most decks are read to their end.
            std::size_t pick = random() % starts.size();
            if (starts[pick] == "FINISH" && random() % 4 != 0)
                pick = 0;
            std::string card = starts[pick];
            // Up to 129 characters are added to the start, so cards run from empty to 135 columns
            // and many go past column 80. About half the characters are blanks, a quarter digits
            // and a quarter any byte, which lets some numeric fields come out readable.
            const std::size_t length = random() % 130;
            for (std::size_t k = 0; k < length; ++k) {
                const unsigned r = random() % 4;
                card += r == 0   ? static_cast<char>(random() % 256)
                        : r == 1 ? static_cast<char>('0' + random() % 10)
                                 : ' ';
            }
            deck.push_back(card);
        }
        TestRun t(deck);
        t->units.set_folder(folder.path());
        int calls = 0;
        // A GENER card asking for a group that is not on the symmetry file ends the run.
        bool stopped = false;
        EXPECT_NO_THROW({
            try {
                // One call delivers at most one job, so it is repeated until the deck is finished.
                // The limit of 10000 catches a reader that returns without getting on; it cannot
                // interrupt a call that never returns.
                while (t.model().deck_finished != 1 && calls < 10000) {
                    datin(*t);
                    ++calls;
                }
            } catch (const page::ProgramStop&) {
                stopped = true;
            }
        });
        // ProgramStop is caught inside the macro and accepted as a regular end; any other
        // exception fails the test above. A deck that used up the calls without finishing fails
        // here.
        EXPECT_TRUE(stopped || t.model().deck_finished == 1);
    }
}

}  // namespace
}  // namespace zor::deck
