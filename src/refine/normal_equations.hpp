// Observation equations of the prescribed distances, the normal matrix and vector, and the
// agreement statistics of the current model.
#pragma once

#include "run/run.hpp"

namespace zor::refine {

// Builds normal_matrix and normal_vector for the current parameters, with D, r, R and SIGMA
// of every distance; lists vanishing distances and variables forced invariant.
void normal_equations(Run& run);

// D, r and RHO for the current parameters, without equations; R and SIGMA as well outside
// the ordinary cycles.
void recompute_residuals(model::JobModel& m);

}  // namespace zor::refine
