// Marquardt steps: a cycle's step is taken back and tried again with a larger diagonal
// whenever it would raise the weighted sum of squares.
#pragma once

#include "run/run.hpp"

namespace zor::refine {

inline constexpr float MARQUARDT_START = 1.0E-3f;
inline constexpr int MARQUARDT_TRIES = 10;

struct MarquardtStep {
    float lambda = 0.0f;  // the factor of the step kept, or of the last try
    int taken_back = 0;
    bool minimum = false;  // no try lowered the sum: the model is as before the cycle
};

// The step of one cycle from the normal equations just built: the matrix is kept, its
// diagonal scaled by 1 + lambda, inverted and the shifts applied (fixed and variable damping
// as ever); a step that raises the sum is taken back whole and tried again with lambda ten
// times larger, a step kept divides lambda by ten. Leaves the kept matrix in kept_matrix.
MarquardtStep marquardt_step(Run& run);

// Replaces normal_matrix by the inverse of the unscaled matrix of the cycle, for the esds.
void invert_unscaled(Run& run);

}  // namespace zor::refine
