// The listings the cycle loop and the driver call, each after the routine that owns the
// values it shows has brought them up to date: the listings themselves only write.
#pragma once

#include "run/run.hpp"

namespace zor::driver {

// The esds are scaled by the residuals of the model as it stands.
void statistics_listing(Run& run, int correlation_flag, int& converged_flag);

// The tetrahedral parameters show the angles of the current coordinates.
void distance_listing(Run& run);

// An APID set after a cycle shows the agreement of the shifted coordinates.
void parameter_listing(Run& run);

}  // namespace zor::driver
