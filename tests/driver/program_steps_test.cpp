// The job driver with the routines of the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck/card_columns.hpp"
#include "driver/job_driver.hpp"
#include "test_run.hpp"

namespace zor::driver {
namespace {

using testing::card;
using testing::lines_of;
using testing::TestRun;

int refined_jobs = 0;

// The code from column 44 decides what may vary: "X,1/2,1/2" leaves x of O1 free, while
// "1/4,1/2,1/2" holds all three coordinates as constants.
std::string atom_o1(const char* code)
{
    return card({{1, "ATOM"},
                 {8, "O1"},
                 {14, "0.1"},
                 {22, "0.5"},
                 {30, "0.5"},
                 {40, "O"},
                 {44, code}})
        .str();
}

TEST(ProgramSteps, EveryJobGetsItsSpecificationsAndTheVariablesCheck)
{
    const std::string cell = card({{1, "CELL"}, {8, "CUB"}, {21, "10.0"}}).str();
    // One job with more variables (x of O1) than distances (none), one without variables.
    TestRun t({"TITLE  MORE VARIABLES", cell, atom_o1("X,1/2,1/2"), "END",
               "TITLE  NOTHING TO REFINE", cell, atom_o1("1/4,1/2,1/2"), "END"});
    JobSteps steps;
    ASSERT_NE(steps.specifications_listing, nullptr);
    refined_jobs = 0;
    // Only the refinement is replaced, so the specifications listing and the variables check that
    // run here are the program's own.
    steps.refine_cycles = [](zor::Run&, const zor::refine::CycleHooks&) { ++refined_jobs; };
    job_driver(*t, steps);

    const std::vector<std::string> lines = lines_of(t.listing());
    int specifications = 0;
    int stopped = 0;
    for (const std::string& line : lines) {
        specifications += line == "PROGRAM SPECIFICATIONS";
        stopped += line == "** ERROR: THERE ARE MORE VARIABLES THAN EQUATION/";
    }
    EXPECT_EQ(specifications, 2);
    EXPECT_EQ(stopped, 1);
    // The first job has one variable and no distance, so it stops before the refinement; the
    // second has no variable, passes the check and is counted.
    EXPECT_EQ(refined_jobs, 1);
    EXPECT_EQ(lines[lines.size() - 3], "** ZOR 76 FINISHED ***");
}

}  // namespace
}  // namespace zor::driver
