// The METHOD card: its fields, the checks made when the job's input is complete, and its
// line in the specifications listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "deck/datin.hpp"
#include "deck_test_support.hpp"
#include "listing/job_parameters.hpp"

namespace zor::deck {
namespace {

using testing::card_image;
using testing::lines_of;
using testing::TestRun;

// The sodalite example with `apid_sets` in columns 13-14 of its ZOR-76 card and `extra`
// cards before its END card; without its GENER card when `connectivity` is false.
std::vector<std::string> sodalite(int apid_sets, std::vector<std::string> extra,
                                  bool connectivity = true)
{
    // The path comes from the build's source folder, so the test does not depend on the working
    // directory. A file that cannot be opened gives an empty deck, not a failure here.
    std::ifstream in(std::string(ZOR_SOURCE_DIR) + "/examples/SOD.ZOR");
    std::vector<std::string> deck;
    for (std::string line; std::getline(in, line);) {
        // Index 13 is column 14, the right-hand digit of the field; column 13 stays as the example
        // has it. The line must reach column 14, and apid_sets must lie in 0 to 9, since 2 becomes
        // the character '2' but 10 would not become a digit.
        if (line.rfind("ZOR-76", 0) == 0)
            line[13] = static_cast<char>('0' + apid_sets);  // columns 13-14, one digit
        if (line.rfind("GENER", 0) == 0 && !connectivity)
            continue;
        // The extra cards go in before END itself is copied, so they belong to the job that END
        // closes.
        if (line.rfind("END", 0) == 0)
            deck.insert(deck.end(), extra.begin(), extra.end());
        deck.push_back(line);
    }
    return deck;
}

// Compares whole lines, so a message with anything before or after it does not count as found.
bool has_line(const std::string& listing, const std::string& text)
{
    const std::vector<std::string> lines = lines_of(listing);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST(MethodCard, FieldsHoldForTheirJobAndAreCheckedWhenItsInputIsComplete)
{
    // Kept as a named string because rows of CASES hold its c_str() pointer; it must outlive the
    // table.
    const std::string ignored =
        "** WARNING: COLUMNS 16-25 OF THE METHOD CARD APPLY TO APID SETS ONLY. THEY ARE IGNORED";
    struct Case {
        int apid_sets;
        const char* card;
        bool connectivity;
        // Expected values of the fields whose numbers end in columns 15, 20 and 25. They are
        // compared only in rows that expect no error message; a warning row expects 0 for the two
        // ignored fields.
        int step_rule, apid_start, starts_per_set;
        const char* message;  // the error or warning listed, or ""
        // An exact total when the GENER card is kept and a lower bound when it is dropped; -1
        // leaves the count unchecked.
        int errors;
    };
    //                   1         2
    //          1234567890123456789012345
    const Case CASES[] = {
        {0, "METHOD        1", true, 1, 0, 0, "", 0},
        {0, "METHOD", true, 0, 0, 0, "", 0},
        {2, "METHOD        1    1    5", true, 1, 1, 5, "", 0},
        {2, "METHOD        0    0   20", true, 0, 0, 20, "", 0},
        {0, "METHOD        1    1    5", true, 1, 0, 0, ignored.c_str(), 0},
        {0, "METHOD        1         1", true, 1, 0, 0, ignored.c_str(), 0},
        {0, "METHOD        2", true, 2, 0, 0,
         "** ERROR ON METHOD CARD: STEP RULE    2 IS NEITHER 0 NOR 1", 1},
        {2, "METHOD       -1", true, -1, 0, 0,
         "** ERROR ON METHOD CARD: STEP RULE   -1 IS NEITHER 0 NOR 1", 1},
        {2, "METHOD             2", true, 0, 2, 0,
         "** ERROR ON METHOD CARD: START OF AN APID SET    2 IS NEITHER 0 NOR 1", 1},
        {2, "METHOD                 21", true, 0, 0, 21,
         "** ERROR ON METHOD CARD: STARTS PER APID SET   21 NOT BETWEEN 0 AND 20", 1},
        {2, "METHOD                 -1", true, 0, 0, -1,
         "** ERROR ON METHOD CARD: STARTS PER APID SET   -1 NOT BETWEEN 0 AND 20", 1},
        {2, "METHOD        1    1", false, 1, 1, 0,
         "** ERROR ON METHOD CARD: A STAGED START NEEDS CONNECTIVITY CARDS (TETCON OR GENER)", 1},
        // Random starts need no connection table of their own.
        {2, "METHOD        1    0    3", false, 1, 0, 3, "", -1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.card);
        TestRun t(sodalite(c.apid_sets, {c.card}, c.connectivity));
        int errors = 0;
        // Must be set before datin runs, which is when the count is reported. Each call overwrites
        // errors, so the last unit end decides.
        t->unit_end = [&](const zor::Run&, const zor::UnitEnd& end) { errors = end.errors; };
        deck::datin(*t);
        // A job given up for its errors is followed by the next (none): only a job
        // delivered keeps its fields.
        const model::JobModel& m = t.model();
        // The second half lets in the row for random starts without GENER: its -1 is not 0, yet
        // its fields must still hold 1, 0 and 3.
        if (c.errors == 0 || (!c.connectivity && *c.message == '\0')) {
            EXPECT_EQ(m.method_present, 1);
            EXPECT_EQ(m.step_rule, c.step_rule);
            EXPECT_EQ(m.apid_start, c.apid_start);
            EXPECT_EQ(m.starts_per_set, c.starts_per_set);
        }
        const std::string listing = t.listing();
        if (*c.message != '\0') {
            EXPECT_TRUE(has_line(listing, c.message)) << listing;
            // card_image pads the card to 80 columns, which the whole-line comparison needs.
            EXPECT_TRUE(has_line(listing, card_image(c.card))) << listing;
        } else {
            // Both the warning and the error texts contain "METHOD CARD", so this one search rules
            // them all out. The card's own image would not match, as blanks or the end of the word
            // follow METHOD there.
            EXPECT_EQ(listing.find("METHOD CARD"), std::string::npos) << listing;
        }
        // Without the GENER card the job has no prescribed distances: count only ours.
        if (c.connectivity) {
            EXPECT_EQ(errors, c.errors) << listing;
        } else if (c.errors > 0) {
            EXPECT_GE(errors, c.errors) << listing;
        }
    }
}

TEST(MethodCard, EveryJobStartsWithoutIt)
{
    // Two jobs in one deck: the first sets the step rule to 1, the second has no METHOD card. Only
    // a nonzero value in the first can show that something was carried over.
    std::vector<std::string> deck = sodalite(0, {"METHOD        1"});
    deck.pop_back();  // FINISH
    // The second copy brings its own closing cards, so the joined deck still ends with FINISH.
    for (const std::string& line : sodalite(0, {}))
        deck.push_back(line);
    TestRun t(deck);
    deck::datin(*t);
    EXPECT_EQ(t.model().step_rule, 1);
    // Reads on in the same run, so the model still holds the first job's values when this call
    // starts.
    deck::datin(*t);
    // Guards the two checks below: their zeros should come from a second job, not from the end of
    // the deck.
    EXPECT_EQ(t.model().deck_finished, 0);
    EXPECT_EQ(t.model().method_present, 0);
    EXPECT_EQ(t.model().step_rule, 0);
}

TEST(MethodCard, SpecificationsNameWhatItAsksForInPlaceOfTwoEmptyRecords)
{
    struct Case {
        int apid_sets;
        const char* card;
        const char* line;  // "" for no line
    };
    // The row without a card must stay first, because it sets plain_lines for the rows after it.
    const Case CASES[] = {
        {0, nullptr, ""},
        {0, "METHOD        1", "METHOD: MARQUARDT STEPS"},
        {0, "METHOD", "METHOD: FULL STEPS"},
        {2, "METHOD        1    1    5", "METHOD: MARQUARDT STEPS, STAGED STARTS, BEST OF 5 STARTS PER SET"},
        {2, "METHOD        0    0    1", "METHOD: FULL STEPS, RANDOM STARTS, ONE START PER SET"},
    };
    std::size_t plain_lines = 0;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> extra;
        if (c.card != nullptr)
            extra.push_back(c.card);
        TestRun t(sodalite(c.apid_sets, extra));
        deck::datin(*t);
        // Taken after datin, so that the difference below counts only what specifications_listing
        // writes and not the lines from reading the deck.
        const std::size_t before = lines_of(t.listing()).size();
        listing::specifications_listing(*t);
        const std::vector<std::string> lines = lines_of(t.listing());
        const std::size_t written = lines.size() - before;
        // Finds the first line that starts with this row of factors; the method line is expected
        // at a fixed distance below it.
        const auto factors = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("   1.000     1.000", 0) == 0;
        });
        // Stops the test here if the row is missing, since stepping past end() below would be
        // undefined.
        ASSERT_NE(factors, lines.end());
        // The five lines after the row. The heading must be the fifth in either case, so the
        // method line takes the place of an empty one: the second of the four.
        const std::vector<std::string> after(factors + 1, factors + 6);
        if (c.card == nullptr) {
            plain_lines = written;
            EXPECT_EQ(after, (std::vector<std::string>{"", "", "", "", "PRELIMINARY STATISTICS"}));
        } else {
            EXPECT_EQ(after, (std::vector<std::string>{"", c.line, "", "", "PRELIMINARY STATISTICS"}));
        }
        // The page keeps its length (an APID job lists its sets above the row).
        if (c.apid_sets == 0) {
            EXPECT_EQ(written, plain_lines);
        }
    }
}

}  // namespace
}  // namespace zor::deck
