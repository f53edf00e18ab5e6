// The cycle listings as the driver hands them to the cycle loop: each brings up to date what
// its listing shows, and only when the listing shows it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "deck/datin.hpp"
#include "driver/cycle_listings.hpp"
#include "geometry/tetrahedral_angles.hpp"
#include "refine/normal_equations.hpp"
#include "test_run.hpp"

namespace zor::driver {
namespace {

using model::JobModel;
using zor::testing::TestRun;

// Sodalite as read, its distances generated, with residuals and angles no coordinates give.
std::unique_ptr<TestRun> stale_sodalite()
{
    auto t = std::make_unique<TestRun>(zor::testing::source_deck("examples/SOD.ZOR"));
    deck::datin(**t);
    JobModel& m = t->model();
    // These numbers are markers: a listing that recomputes overwrites them, and one that does not
    // leaves them for the test to find.
    m.r_factor = 9.0f;
    m.sigma = 9.0f;
    m.rho = 9.0f;
    for (int k = 1; k <= m.tetcon_count; ++k) {
        m.bridge_angle[k].fill(1.0f);
        m.edge_angle[k].fill(1.0f);
    }
    return t;
}

// The model's own R, SIGMA and RHO, or those the residuals of its coordinates give.
void expect_residuals(const JobModel& m, bool recomputed)
{
    auto expected = std::make_unique<JobModel>(m);
    if (recomputed) {
        // The copy was taken after the listing ran, so it may already hold the right values.
        // Resetting them makes sure that the expected numbers come from this call of the residual
        // calculation.
        expected->r_factor = expected->sigma = expected->rho = 9.0f;
        refine::recompute_residuals(*expected);
        EXPECT_NE(m.rho, 9.0f);
    }
    EXPECT_EQ(m.r_factor, expected->r_factor);
    EXPECT_EQ(m.sigma, expected->sigma);
    EXPECT_EQ(m.rho, expected->rho);
    // Without recomputing, the copy equals the model by construction and the comparisons above
    // prove nothing; the surviving marker is the real check.
    if (!recomputed) {
        EXPECT_EQ(m.rho, 9.0f);
    }
}

TEST(CycleListings, TheEsdsAloneRecomputeTheResiduals)
{
    struct Case {
        int correlation_flag;
        int converged_flag;
        bool esds;
    };
    // The estimated standard deviations need both a correlation flag that is set and a refinement
    // not yet converged, so each of the other cases switches off one condition.
    for (const Case& c : {Case{1, 0, true}, Case{0, 0, false}, Case{1, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.correlation_flag) + "/" + std::to_string(c.converged_flag));
        const std::unique_ptr<TestRun> t = stale_sodalite();
        int converged = c.converged_flag;
        statistics_listing(**t, c.correlation_flag, converged);
        EXPECT_EQ(t->listing().find("ESTIMATED STANDARD DEVIATIONS") != std::string::npos,
                  c.esds);
        expect_residuals(t->model(), c.esds);
    }
}

TEST(CycleListings, AnApidSetAfterACycleAloneRecomputesTheResiduals)
{
    struct Case {
        int apid_sets;
        int cycle;
        bool set_record;
    };
    // Both conditions are needed: APID sets in the job and at least one cycle done. Each of the
    // last two cases removes one of them.
    for (const Case& c : {Case{2, 3, true}, Case{2, 0, false}, Case{0, 3, false}}) {
        SCOPED_TRACE(std::to_string(c.apid_sets) + " sets, cycle " + std::to_string(c.cycle));
        const std::unique_ptr<TestRun> t = stale_sodalite();
        JobModel& m = t->model();
        m.apid_sets = c.apid_sets;
        m.current_set = 1;
        m.current_cycle = c.cycle;
        parameter_listing(**t);
        EXPECT_EQ(t->listing().find("AFTER CYCLE NUMBER") != std::string::npos, c.set_record);
        expect_residuals(m, c.set_record);
    }
}

TEST(CycleListings, TheTetrahedraAreListedWithTheAnglesOfTheCoordinates)
{
    const std::unique_ptr<TestRun> t = stale_sodalite();
    JobModel& m = t->model();
    ASSERT_GT(m.tetcon_count, 0);
    // The copy is taken before the listing and its angles are computed separately, so the
    // listing's own update is compared with an independent result.
    auto expected = std::make_unique<JobModel>(m);
    geometry::compute_bridge_angles(*expected);
    geometry::compute_edge_angles(*expected);
    distance_listing(**t);
    EXPECT_NE(t->listing().find("TETRAHEDRAL PARAMETERS"), std::string::npos);
    for (int k = 1; k <= m.tetcon_count; ++k) {
        EXPECT_EQ(m.bridge_angle[k], expected->bridge_angle[k]) << k;
        EXPECT_EQ(m.edge_angle[k], expected->edge_angle[k]) << k;
        // Shows that the marker was replaced; equality alone would also hold if neither
        // calculation had touched the angles.
        EXPECT_NE(m.edge_angle[k][0], 1.0f) << k;
    }
    // The listing of distances refreshes the angles but must leave the residuals as they were.
    expect_residuals(m, false);
}

}  // namespace
}  // namespace zor::driver
