#include "page/program_stop.hpp"

#include <gtest/gtest.h>

#include "io/layout.hpp"
#include "test_run.hpp"

namespace zor::page {
namespace {

using testing::lines_of;
using testing::TestRun;

// The stop's text reaches the listing whole, and its message is the same records, carriage
// controls included, without the empty ones (a lone carriage-control character is one).
TEST(StopProgram, WritesTheListingThenStops)
{
    static const io::Layout ZERO_PIVOT{"('O',/,/,' *** ','WARNING: DIAGONAL ELEMENT',I4,"
                                       "' VANISHES',' ***',/,/,' ','JOB KILLED BY INVERT')"};
    TestRun run;
    try {
        stop_program(*run, ZERO_PIVOT, 2);
        FAIL() << "no stop";
    } catch (const ProgramStop& stop) {
        EXPECT_EQ(stop.message,
                  " *** WARNING: DIAGONAL ELEMENT   2 VANISHES ***\n JOB KILLED BY INVERT");
    }
    EXPECT_EQ(lines_of(run.listing()),
              (std::vector<std::string>{"", "", "*** WARNING: DIAGONAL ELEMENT   2 VANISHES ***",
                                        "", "JOB KILLED BY INVERT"}));
}

// The random generator's messages are console text: the listing stays as it was, and the
// front end shows the message.
TEST(StopProgram, ConsoleStopLeavesTheListingAlone)
{
    static const io::Layout MESSAGE{"(A)"};
    TestRun run;
    try {
        stop_program_on_console(MESSAGE,
                                " The first random number seed must have a value between 0 "
                                "and 31328",
                                " The second seed must have a value between 0 and 30081");
        FAIL() << "no stop";
    } catch (const ProgramStop& stop) {
        EXPECT_EQ(stop.message,
                  " The first random number seed must have a value between 0 and 31328\n"
                  " The second seed must have a value between 0 and 30081");
    }
    EXPECT_EQ(run.listing(), "");
}

}  // namespace
}  // namespace zor::page
