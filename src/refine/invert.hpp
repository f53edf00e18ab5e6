// Inversion of the packed normal matrix in place.
#pragma once

#include "run/run.hpp"

namespace zor::refine {

// Replaces normal_matrix by its inverse (symmetric Gauss-Jordan with diagonal pivoting, or
// the diagonal alone when asked) and keeps the pivots. A pivot of exactly zero stops the
// program.
void invert(Run& run);

}  // namespace zor::refine
