// The cycle listings with the computations that come before them.
#include "driver/cycle_listings.hpp"

#include "geometry/tetrahedral_angles.hpp"
#include "listing/cycle_results.hpp"
#include "listing/distances.hpp"
#include "listing/statistics.hpp"
#include "refine/normal_equations.hpp"

namespace zor::driver {

void statistics_listing(Run& run, int correlation_flag, int& converged_flag)
{
    // The test comes before the listing, which takes converged_flag by reference and may change it
    // for the caller.
    if (listing::lists_esds(correlation_flag, converged_flag))
        refine::recompute_residuals(run.model);
    listing::statistics_listing(run, correlation_flag, converged_flag);
}

void distance_listing(Run& run)
{
    // When this is false neither angle routine runs, so code reading the angles later cannot count
    // on them matching the coordinates.
    if (listing::lists_tetrahedra(run.model)) {
        geometry::compute_bridge_angles(run.model);
        geometry::compute_edge_angles(run.model);
    }
    listing::distance_listing(run);
}

void parameter_listing(Run& run)
{
    // The driver also calls this outside the cycles, as in its final output, so the model's state
    // decides.
    if (listing::lists_apid_set_after_cycle(run.model))
        refine::recompute_residuals(run.model);
    listing::parameter_listing(run);
}

}  // namespace zor::driver
