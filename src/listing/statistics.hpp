// The statistics listing: normal matrix and vector, esds and correlations, eigenvalues.
#pragma once

#include "run/run.hpp"

namespace zor::listing {

// With converged_flag set: the approximate eigenvalues (the pivots of the last inversion),
// and the flag is cleared. Otherwise correlation_flag 0 lists the normal matrix and vector
// as built, 1 the esds of the refined parameters and their correlations from the inverse.
void statistics_listing(Run& run, int correlation_flag, int& converged_flag);

// True when those flags ask for the esds and correlations. Their scale is RHO and SIGMA as
// the model holds them: the caller recomputes the residuals first.
bool lists_esds(int correlation_flag, int converged_flag);

}  // namespace zor::listing
