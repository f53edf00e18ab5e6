// The cycle loop on whole jobs: the example frameworks refine to the figures of an
// independent float64 fit, and the loop's records follow the cycles.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deck/datin.hpp"
#include "driver/job_driver.hpp"
#include "refine/refine_cycles.hpp"
#include "test_run.hpp"

namespace zor::refine {
namespace {

using testing::TestRun;

std::vector<std::string> example_deck(const std::string& name)
{
    std::ifstream in(std::string(ZOR_SOURCE_DIR) + "/examples/" + name + ".ZOR");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The R values of the listing's R records, in order.
std::vector<float> r_records(const std::string& listing)
{
    std::vector<float> r;
    for (const std::string& line : testing::lines_of(listing))
        if (line.rfind("R=SQRT(", 0) == 0)
            r.push_back(std::stof(line.substr(43, 13)));
    return r;
}

TEST(RefineCycles, ExampleFrameworksReachTheFiguresOfADoublePrecisionFit)
{
    struct Case {
        const char* deck;
        float r_before;
        float r_after;
        std::array<float, 6> cell;  // angles in degrees
    };
    const Case CASES[] = {
        {"SOD", 0.005758f, 0.005751f, {8.9618f, 8.9618f, 8.9618f, 90.0f, 90.0f, 90.0f}},
        {"LTA", 0.003353f, 0.003343f, {11.9162f, 11.9162f, 11.9162f, 90.0f, 90.0f, 90.0f}},
        {"PTY", 0.003527f, 0.003489f, {7.1111f, 9.1747f, 9.1081f, 84.693f, 83.827f, 86.626f}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.deck);
        TestRun t(example_deck(c.deck));
        deck::datin(*t);
        const model::JobModel& m = t.model();
        ASSERT_EQ(m.fatal_errors, 0);
        refine_cycles(*t, driver::JobSteps{});
        const std::vector<float> r = r_records(t.listing());
        ASSERT_GE(r.size(), 2u);
        // The figures are given to four digits.
        EXPECT_NEAR(r.front(), c.r_before, 5e-7f);
        EXPECT_NEAR(r.back(), c.r_after, 5e-7f);
        EXPECT_NEAR(m.r_factor, c.r_after, 5e-7f);
        EXPECT_EQ(m.refinement_state, 1);
        for (std::size_t p = 0; p < 3; ++p) {
            EXPECT_NEAR(m.cell[p], c.cell[p], 5e-5f) << p;
            EXPECT_NEAR(m.cell[p + 3] / model::DEG_TO_RAD, c.cell[p + 3], 5e-4f) << p + 3;
        }
    }
}

TEST(RefineCycles, VanishingPivotEndsTheRunWithItsMessageInTheListing)
{
    // Two distances whose derivatives point the same way: the second pivot is exactly 0.
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zor_zero_pivot_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::path(ZOR_SOURCE_DIR) / "tests/refine/data/zero_pivot.ZOR", dir / "ZP.ZOR");
    const std::string command = std::string("'") + ZOR_BINARY + "' --date '" + testing::TEST_DATE +
                                "' '" + (dir / "ZP.ZOR").string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    std::ifstream in(dir / "ZP.OUT", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::vector<std::string> lines = testing::lines_of(bytes.str());
    ASSERT_GE(lines.size(), 5u);
    const std::vector<std::string> last(lines.end() - 5, lines.end());
    EXPECT_EQ(last, (std::vector<std::string>{"", "", "*** WARNING: DIAGONAL ELEMENT   2 VANISHES ***",
                                              "", "JOB KILLED BY INVERT"}));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zor::refine
