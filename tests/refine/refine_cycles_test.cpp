// The cycle loop on whole jobs: the example frameworks refine to the figures of an
// independent float64 fit, and the loop's records follow the cycles.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deck/datin.hpp"
#include "driver/job_driver.hpp"
#include "page/program_stop.hpp"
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
        ASSERT_EQ(m.deck_finished, 0) << t.listing();
        refine_cycles(*t, driver::JobSteps{}.cycle);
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

// What the listings and the deck writer were called for, with the cycle of each call.
std::vector<std::string> calls;

void record(const std::string& what, const Run& run)
{
    calls.push_back(what + std::to_string(run.model.current_cycle));
}

const CycleHooks RECORDING_HOOKS = [] {
    CycleHooks hooks;
    hooks.parameter_listing = [](Run& run) { record("P", run); };
    hooks.distance_listing = [](Run& run) { record("D", run); };
    hooks.write_refined_deck = [](Run& run) { record("W", run); };
    hooks.statistics_listing = [](Run& run, int correlation_flag, int& converged_flag) {
        record("S" + std::to_string(correlation_flag) + "/" + std::to_string(converged_flag) +
                   " ",
               run);
        converged_flag = 0;
    };
    return hooks;
}();

// Sodalite through SYMEQ cards: x of O1 and a refined, four distances; `extra` is a FACTOR
// or a BONDIS card.
std::vector<std::string> sodalite(const std::string& zor76, const std::string& extra,
                                  const std::string& x)
{
    return {"TITLE  CYCLES",
            zor76,
            extra,
            "CELL   CUB          8.965     8.965     8.965     90.0      90.0      90.0",
            "ATOM   O1    " + x + "  0.5     0.8533    O   X,1/2,-X+1",
            "ATOM   T1    0.25    0.5     0.0       SI  1/4,1/2,0",
            "SYMEQ  O1     O1A    X,Y,Z-1",
            "SYMEQ  O1     O1B    X,Y,1-Z",
            "SYMEQ  O1     O1C    1/2-X,3/2-Z,Y-1/2",
            "SYMEQ  T1     T1B    Y,X,Z",
            "DISTAN T1     O1A    1.61      1.0",
            "DISTAN O1A    O1B    2.63      1.0",
            "DISTAN O1A    O1C    2.63      1.0",
            "DISTAN T1     T1B    3.07      0.5",
            "END"};
}

TEST(RefineCycles, ListingsAndDeckComeWhereTheCyclesCallThem)
{
    struct Case {
        const char* name;
        const char* zor76;
        const char* extra;
        const char* x;
        std::vector<std::string> calls;
        int remember;  // REMEMBER records about constant-ratio cycles
    };
    const char* slow = "FACTOR    0.1";
    const char* loose = "FACTOR                            0.0005";
    const char* never = "FACTOR                           1.0E-12";
    const Case CASES[] = {
        {"three cycles, no convergence, deck at the end",
         "ZOR-76   0 0 0 3 0 0 1 0 0 0 0 0 0 0 0   0 0 0 0 1", slow, "0.16  ",
         {"D1", "P1", "P3", "D4", "W4"}, 0},
        {"convergence after cycle 2 of 5 with correlations after the last",
         "ZOR-76   0 0 0 5 0 0 1 0 0 0 0 0 0 0 0   0 0 0 1 1", loose, "0.1467",
         {"D1", "P1", "S0/1 2", "S1/0 2", "P2", "D2", "W2"}, 0},
        {"correlations not calculated in constant-ratio cycles",
         "ZOR-76   0 0 0 2 3 0 0 0 0 0 0 0 0 0 0   0 0 0 1 0", never, "0.16  ",
         {"D1", "P1", "P2", "S1/0 2", "P5", "D6"}, 1},
        {"Newton-Raphson after 3 cycles: a least-squares pass for the correlations",
         "ZOR-76  -3 0 0 6 0 0 1 0 0 0 0 0 0 0 0   0 0 0-1 0", "FACTOR", "0.17  ",
         {"D1", "P1", "S0/1 4", "P4", "D4", "S1/0 4"}, 0},
        {"everything listed every cycle, deck every cycle",
         "ZOR-76   0 0 0 2 0 0 1 0 0 0 0 0 0 0 0   1 1 2 0 2", slow, "0.16  ",
         {"S0/0 1", "D1", "P1", "W1", "S0/0 2", "D2", "P2", "W2", "D3"}, 0},
        // O1 far from its place: the first pass is above R = 0.5 and lists nothing, and the
        // first cycle of an APID run has no parameter listing anyway.
        {"APID set starting far off",
         "ZOR-76   0 0 1 4 0 0 0 0 0 0 0 0 0 0 0   0 0 0 0 0",
         "BONDIS SI  O   SI         1.61       0.0       0.0     145.0  2.0 0.61 0.23", "0.03  ",
         {"P4", "S0/1 4", "D4"}, 0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun t(sodalite(c.zor76, c.extra, c.x));
        deck::datin(*t);
        // A job with input errors is skipped by the reader, which then reports the deck's end.
        ASSERT_EQ(t.model().deck_finished, 0) << t.listing();
        calls.clear();
        refine_cycles(*t, RECORDING_HOOKS);
        EXPECT_EQ(calls, c.calls);
        int remember = 0;
        for (const std::string& line : testing::lines_of(t.listing()))
            remember += line.find("REMEMBER: THE CORRELATION MATRIX IS NOT") != std::string::npos;
        EXPECT_EQ(remember, c.remember);
    }
}

TEST(RefineCycles, VanishingPivotEndsItsJobAndTheNextJobRuns)
{
    // Two distances whose derivatives point the same way: the second pivot is exactly 0.
    // A sodalite job follows it in the deck.
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("zor_zero_pivot_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        std::ifstream pivot(fs::path(ZOR_SOURCE_DIR) / "tests/refine/data/zero_pivot.ZOR");
        std::ofstream deck(dir / "ZP.ZOR");
        for (std::string line; std::getline(pivot, line) && line != "FINISH";)
            deck << line << "\n";
        for (const std::string& line : example_deck("SOD"))
            deck << line << "\n";
    }
    const std::string command = std::string("'") + ZOR_BINARY + "' --date '" + testing::TEST_DATE +
                                "' '" + (dir / "ZP.ZOR").string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    std::ifstream in(dir / "ZP.OUT", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::vector<std::string> lines = testing::lines_of(bytes.str());
    auto at = std::find(lines.begin(), lines.end(), "*** WARNING: DIAGONAL ELEMENT   2 VANISHES ***");
    ASSERT_NE(at, lines.end());
    ASSERT_GE(lines.end() - at, 6);
    EXPECT_EQ(std::vector<std::string>(at, at + 6),
              (std::vector<std::string>{"*** WARNING: DIAGONAL ELEMENT   2 VANISHES ***", "",
                                        "JOB KILLED BY INVERT", "", "",
                                        "*** THIS JOB IS STOPPED. EXECUTION CONTINUES"}));
    // The sodalite job after it is refined to its final parameters.
    const auto final_listing = std::find_if(at, lines.end(), [](const std::string& line) {
        return line.rfind("FINAL PARAMETERS", 0) == 0;
    });
    EXPECT_NE(final_listing, lines.end()) << bytes.str();
    EXPECT_EQ(lines.end()[-3], "** ZOR 76 FINISHED ***");
    fs::remove_all(dir);
}

TEST(RefineCycles, DiagonalOnlyEigenvaluesAreTheDiagonalOfEachJobsLastMatrix)
{
    // Two jobs with the diagonal-only inversion and the normal matrix listed in every cycle.
    std::ifstream in(std::string(ZOR_SOURCE_DIR) + "/tests/refine/data/diagonal_only.ZOR");
    std::vector<std::string> cards;
    for (std::string line; std::getline(in, line);)
        cards.push_back(line);
    TestRun t(cards);
    driver::job_driver(*t);
    const std::vector<std::string> lines = testing::lines_of(t.listing());

    std::vector<std::vector<std::string>> eigenvalues;
    std::vector<std::string> diagonal;  // of the matrix listed last
    for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
        if (lines[i] == "NORMAL MATRIX")
            diagonal.clear();
        if (lines[i].rfind("ROW", 0) == 0)
            diagonal.push_back(lines[i + 1].substr(1, 10));
        if (lines[i].rfind("APPROXIMATE EIGENVALUES", 0) == 0) {
            std::istringstream values(lines[i + 2]);
            std::vector<std::string> listed;
            for (std::string v; values >> v;)
                listed.push_back(v);
            EXPECT_EQ(listed, diagonal);
            eigenvalues.push_back(listed);
        }
    }
    ASSERT_EQ(eigenvalues.size(), 2u);
    EXPECT_EQ(eigenvalues[0].size(), 2u);
    EXPECT_NE(eigenvalues[0], eigenvalues[1]);
}

TEST(RefineCycles, StopPutsBackWhatTheCyclesChanged)
{
    // Constant-ratio cycles take the prescribed-distance variable out of NV for the first
    // phase; the vanishing pivot of cycle 1 stops them there.
    std::ifstream in(std::string(ZOR_SOURCE_DIR) + "/tests/refine/data/zero_pivot_ratio.ZOR");
    std::vector<std::string> cards;
    for (std::string line; std::getline(in, line);)
        cards.push_back(line);
    TestRun t(cards);
    deck::datin(*t);
    model::JobModel& m = t.model();
    ASSERT_EQ(m.deck_finished, 0) << t.listing();
    const int nv = m.nv, cycle_count = m.cycle_count, ratio = m.const_ratio_cycles;
    const int nr_mode = m.nr_mode;
    ASSERT_EQ(ratio, 2);
    EXPECT_THROW(refine_cycles(*t, driver::JobSteps{}.cycle), page::ProgramStop);
    EXPECT_EQ(m.nv, nv);
    EXPECT_EQ(m.cycle_count, cycle_count);
    EXPECT_EQ(m.const_ratio_cycles, ratio);
    EXPECT_EQ(m.nr_mode, nr_mode);
    EXPECT_EQ(m.refinement_state, model::REFINEMENT_CYCLING);
}

}  // namespace
}  // namespace zor::refine
