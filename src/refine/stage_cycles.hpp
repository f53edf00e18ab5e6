// The cycles of one stage of an APID start: refinement without listings.
#pragma once

#include "run/run.hpp"

namespace zor::refine {

struct StageEnd {
    float r = 0.0f;  // R of the model the stage ends with
    int cycles = 0;  // cycles whose step was taken
    bool diverged = false;  // a step or the model was not finite; the model is as before it
};

// Up to the job's cycle count of cycles of the variables as numbered now, with the step rule
// of the METHOD card, ending at convergence or at the minimum. Only the messages of the
// normal equations reach the listing. Leaves the cycle counters at 0.
StageEnd stage_cycles(Run& run);

}  // namespace zor::refine
