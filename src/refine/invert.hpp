// Inversion of the packed normal matrix in place.
#pragma once

#include "run/run.hpp"

namespace zor::refine {

// Replaces normal_matrix by its inverse (symmetric Gauss-Jordan with diagonal pivoting, or
// the diagonal alone when asked) and keeps the pivots (the diagonal elements for the diagonal
// alone). A pivot of exactly zero stops the job or APID set.
void invert(Run& run);

}  // namespace zor::refine
