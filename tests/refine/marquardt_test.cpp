// Marquardt steps: a framework whose Newton-Gauss steps drift away from the minimum stays
// there, steps that raise the sum are taken back whole, and the esds are those of the
// unscaled matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "deck/datin.hpp"
#include "driver/job_driver.hpp"
#include "refine/marquardt.hpp"
#include "refine/normal_equations.hpp"
#include "refine/refine_cycles.hpp"
#include "test_run.hpp"

namespace zor::refine {
namespace {

using testing::lines_of;
using testing::TestRun;

// The imported JST framework (refined cell, 10 cycles), its ZOR-76 card replaced by
// `zor76` when given and `method` added before END.
std::vector<std::string> jst(const std::string& method, const std::string& zor76 = "")
{
    std::ifstream in(std::string(ZOR_SOURCE_DIR) + "/tests/refine/data/JST.ZOR");
    std::vector<std::string> deck;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("ZOR-76", 0) == 0 && !zor76.empty())
            line = zor76;
        if (line.rfind("END", 0) == 0 && !method.empty())
            deck.push_back(method);
        deck.push_back(line);
    }
    return deck;
}

std::vector<float> r_records(const std::string& listing)
{
    std::vector<float> r;
    for (const std::string& line : lines_of(listing))
        if (line.rfind("R=SQRT(", 0) == 0)
            r.push_back(std::stof(line.substr(43, 13)));
    return r;
}

std::vector<std::string> refined(TestRun& t)
{
    deck::datin(*t);
    EXPECT_EQ(t.model().deck_finished, 0) << t.listing();
    refine_cycles(*t, driver::JobSteps{}.cycle);
    return lines_of(t.listing());
}

// The minimum of the JST deck's distances as a float64 least-squares fit gives it.
constexpr float JST_MINIMUM = 0.0076191f;

TEST(MarquardtSteps, DriftingFrameworkReachesItsMinimumAndRNeverRises)
{
    TestRun plain(jst(""));
    refined(plain);
    const std::vector<float> drift = r_records(plain.listing());
    ASSERT_EQ(drift.size(), 11u);
    // The fault shown: Newton-Gauss passes the minimum and moves away again.
    EXPECT_GT(*std::max_element(drift.begin() + 2, drift.end()), 2.0f * JST_MINIMUM);

    TestRun t(jst("METHOD        1"));
    const std::vector<std::string> lines = refined(t);
    const std::vector<float> r = r_records(t.listing());
    ASSERT_GE(r.size(), 2u);
    for (std::size_t i = 1; i < r.size(); ++i)
        EXPECT_LE(r[i], r[i - 1]) << "cycle " << i + 1;
    EXPECT_LE(r.back(), 1.0001f * JST_MINIMUM);
    EXPECT_EQ(t.model().refinement_state, model::REFINEMENT_CONVERGED);
    // One Marquardt record per cycle, right after the cycle's step.
    const auto records = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("MARQUARDT LAMBDA = ", 0) == 0 && l.find("   STEPS TAKEN BACK:") == 29;
    });
    EXPECT_EQ(static_cast<std::size_t>(records), r.size() - 1);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "MARQUARDT LAMBDA = 0.1000E-02   STEPS TAKEN BACK:  0"),
              lines.end());
}

TEST(MarquardtSteps, StepsThatRaiseTheSumAreTakenBackWholeUntilTheMinimumIsDeclared)
{
    TestRun t(jst("METHOD        1"));
    deck::datin(*t);
    model::JobModel& m = t.model();
    m.current_cycle = 1;
    normal_equations(*t);
    // A vector pointing uphill: no factor makes a step that lowers the sum.
    for (int v = 1; v <= m.nv; ++v)
        m.normal_vector[v] = -m.normal_vector[v];
    const model::JobModel before = m;
    m.marquardt_lambda = MARQUARDT_START;

    const MarquardtStep step = marquardt_step(*t);
    EXPECT_TRUE(step.minimum);
    EXPECT_EQ(step.taken_back, MARQUARDT_TRIES);
    EXPECT_FLOAT_EQ(step.lambda, 1.0E6f);
    for (int n = 1; n <= m.total_atoms; ++n)
        EXPECT_EQ(m.atom_xyz[n], before.atom_xyz[n]) << n;
    EXPECT_EQ(m.cell, before.cell);
    EXPECT_EQ(m.metric_tensor, before.metric_tensor);
    for (int v = 1; v <= m.nv; ++v)
        EXPECT_EQ(m.shifts[v], 0.0f);
    EXPECT_EQ(m.r_factor, before.r_factor);

    // The right direction is kept at once, and the factor divided by ten.
    for (int v = 1; v <= m.nv; ++v)
        m.normal_vector[v] = -m.normal_vector[v];
    normal_equations(*t);
    m.marquardt_lambda = MARQUARDT_START;
    const MarquardtStep good = marquardt_step(*t);
    EXPECT_FALSE(good.minimum);
    EXPECT_EQ(good.taken_back, 0);
    EXPECT_FLOAT_EQ(good.lambda, MARQUARDT_START);
    EXPECT_FLOAT_EQ(m.marquardt_lambda, MARQUARDT_START / 10.0f);
    EXPECT_NE(m.atom_xyz[1], before.atom_xyz[1]);
}

TEST(MarquardtSteps, EsdsAndCorrelationsComeFromTheUnscaledMatrix)
{
    // One cycle with esds and correlations after it: the same matrix either way, where the
    // inverse of the scaled one would give other correlations.
    //                          1         2         3         4         5
    //                 12345678901234567890123456789012345678901234567890
    const std::string card = "ZOR-76   0 0 0 1 0 0 1 0 0 0 0 0 0 0 0   0 0 0 1 1";
    auto statistics = [](const std::vector<std::string>& lines) {
        // The esds scale with the sum of the model after the step, which differs a little.
        auto first = std::find(lines.begin(), lines.end(),
                               "ELEMENTS OF CORRELATION MATRIX IN MAGNITUDE GREATER THAN 0.50");
        auto last = std::find_if(first, lines.end(),
                            [](const std::string& l) { return l.find("DISTANCES") != std::string::npos; });
        return std::vector<std::string>(first, last);
    };
    TestRun plain(jst("", card));
    TestRun marquardt(jst("METHOD        1", card));
    const std::vector<std::string> a = statistics(refined(plain));
    const std::vector<std::string> b = statistics(refined(marquardt));
    ASSERT_GT(a.size(), 10u);
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace zor::refine
