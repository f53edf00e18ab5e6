// Page headers, dates and the line counting of the listing.
#include <gtest/gtest.h>

#include "io/layout.hpp"
#include "page/pages.hpp"
#include "test_run.hpp"

namespace zor::page {
namespace {

using zor::testing::lines_of;
using zor::testing::TestRun;

const io::Layout LINE{"(' LINE',I3)"};

// Spelled out here so the test does not lean on new_page. The widths are 16 for the fixed lead, 72
// for the title, 8 and 9 for the date, 11 up to PAGE and 4 for the number: 120 characters.
std::string header_line(std::string_view title, int page)
{
    std::string title72(title);
    title72.resize(72, ' ');
    std::string number = std::to_string(page);
    // Besides giving the expected asterisks, this keeps 4 - number.size() from wrapping round, as
    // the sizes are unsigned.
    if (number.size() > 4)
        number = "****";
    return "  ZOR-76-02A    " + title72 + "  DATE: " + zor::testing::TEST_DATE + "       PAGE" +
           std::string(4 - number.size(), ' ') + number;
}

// Eight records with the header as the fourth, so two bare pages have their headers at indexes 3
// and 11.
std::vector<std::string> header_block(std::string_view title, int page)
{
    return {"", "", "", header_line(title, page), "", "", "", ""};
}

TEST(DateText, DayBlankPaddedYearTwoDigits)
{
    struct Case {
        io::Date date;
        const char* text;
    };
    const Case CASES[] = {
        {{2002, 3, 5}, " 5-MAR-02"},
        {{2026, 12, 21}, "21-DEC-26"},
        {{2000, 1, 1}, " 1-JAN-00"},
        {{1999, 10, 31}, "31-OCT-99"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(date_text(c.date), c.text);
    }
}

TEST(DateText, TodayHasTheFixedShape)
{
    io::Clock clock;
    std::string today = get_date(clock);
    ASSERT_EQ(today.size(), 9u);
    EXPECT_EQ(today[2], '-');
    EXPECT_EQ(today[6], '-');
}

TEST(NewPage, HeaderBlockColumnsAndCounters)
{
    TestRun run;
    run.model().job_title = model::JobTitle("SODALITE FRAMEWORK");
    // A count left from an earlier page, so that the reset to 0 shows.
    run.model().line_count = 17;
    new_page(*run);
    EXPECT_EQ(lines_of(run.listing()), header_block("SODALITE FRAMEWORK", 1));
    EXPECT_EQ(run.model().page_number, 1);
    EXPECT_EQ(run.model().line_count, 0);
    EXPECT_EQ(run.model().line_limit, 55);
    EXPECT_EQ(run.model().page_date.view(), zor::testing::TEST_DATE);

    std::string header = header_line("SODALITE FRAMEWORK", 1);
    EXPECT_EQ(header.size(), 120u);  // columns 2-121 of the record
    EXPECT_EQ(header.substr(16, 18), "SODALITE FRAMEWORK");
}

TEST(NewPage, PageNumberAbove9999IsAsterisks)
{
    TestRun run;
    run.model().page_number = 9998;
    new_page(*run);
    new_page(*run);
    std::vector<std::string> lines = lines_of(run.listing());
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[3], header_line("", 9999));
    EXPECT_EQ(lines[11], header_line("", 10000));
    EXPECT_EQ(lines[11].substr(116), "****");
}

// Sixty lines on a fresh page, counted before or after each is written.
TEST(CountLine, SixtyLinesBeforeAndAfter)
{
    for (bool count_before : {true, false}) {
        SCOPED_TRACE(count_before ? "count before" : "count after");
        TestRun run;
        new_page(*run);
        for (int i = 1; i <= 60; ++i) {
            if (count_before)
                count_line(*run);
            write(*run, LINE, i);
            if (!count_before)
                count_line(*run);
        }
        std::vector<std::string> lines = lines_of(run.listing());
        int first_page = count_before ? 55 : 56;
        std::vector<std::string> expected = header_block("", 1);
        for (int i = 1; i <= 60; ++i) {
            if (i == first_page + 1)
                for (const std::string& h : header_block("", 2))
                    expected.push_back(h);
            char text[16];
            std::snprintf(text, sizeof text, "LINE%3d", i);
            expected.push_back(text);
        }
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(run.model().line_count, 4);
    }
}

TEST(LineIdioms, ReserveFreshPageAndAddOnly)
{
    TestRun run;
    new_page(*run);
    fresh_page(*run);  // a page just headed is reused
    EXPECT_EQ(run.model().page_number, 1);
    add_only(*run, 50);
    // 50 + 5 is exactly the limit of 55, which reserve still allows; reserve_to_limit with the
    // same 5 moves on to page 2.
    reserve(*run, 5);
    EXPECT_EQ(run.model().page_number, 1);
    reserve_to_limit(*run, 5);
    EXPECT_EQ(run.model().page_number, 2);
    // A count above 0 means the page is no longer fresh, so fresh_page has to head page 3.
    set_lines(*run, 7);
    EXPECT_EQ(run.model().line_count, 7);
    fresh_page(*run);
    EXPECT_EQ(run.model().page_number, 3);
    add_only(*run, 60);
    EXPECT_EQ(run.model().page_number, 3);
    write_then_check(*run, 1, LINE, 1);
    EXPECT_EQ(run.model().page_number, 4);
}

TEST(Listing, CarriageControlOfRecords)
{
    TestRun run;
    const io::Layout HEADING{"(' HEADING')"};
    const io::Layout OVER{"('+',TR20,'APID CYCLE')"};
    const io::Layout SKIP{"('0SKIPPED')"};
    const io::Layout STARS{"('*** ERROR')"};
    write(*run, HEADING);
    write(*run, OVER);
    write(*run, SKIP);
    write(*run, STARS);
    // The '+' ends the record before it with \r alone, so both share a line. The '0' puts an empty
    // line first. The first '*' is consumed as the control character, which leaves two of the
    // three.
    EXPECT_EQ(run.listing(), "HEADING\r" + std::string(20, ' ') + "APID CYCLE\r\n\r\nSKIPPED\r\n** ERROR\r\n");
}

TEST(Listing, CardImageShowsEightyColumns)
{
    TestRun run;
    // 7 + 70 + 3 = 80 characters: END fills the last columns and would be lost if the image were
    // cut short.
    std::string card = "TITLE  " + std::string(70, 'X') + "END";
    write_card_image(*run, model::CardImage(card));
    EXPECT_EQ(run.listing(), "CARD IMAGE: " + card + "\r\n");
}

}  // namespace
}  // namespace zor::page
