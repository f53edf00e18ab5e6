// The refinement cycles of a job or APID cycle, with their listings and convergence test.
#pragma once

#include "model/run.hpp"

namespace zor::driver {
struct JobSteps;
}

namespace zor::refine {

// Runs the cycles of the ZOR-76 card, then the constant-ratio cycles, and a closing pass
// that evaluates and lists the final parameters. The listings and the refined deck are
// called through `steps`.
void refine_cycles(Run& run, const driver::JobSteps& steps);

}  // namespace zor::refine
