// The refinement cycles of a job or APID cycle, with their listings and convergence test.
#pragma once

#include "run/run.hpp"

namespace zor::refine {

// The listings and the refined deck that the cycle loop calls: the program puts its own in
// place, a test may put others.
struct CycleHooks {
    void (*statistics_listing)(Run&, int correlation_flag, int& converged_flag) = nullptr;
    void (*distance_listing)(Run&) = nullptr;
    void (*parameter_listing)(Run&) = nullptr;
    void (*write_refined_deck)(Run&) = nullptr;  // then the structure file
};

// Runs the cycles of the ZOR-76 card, then the constant-ratio cycles, and a closing pass
// that evaluates and lists the final parameters. The listings and the refined deck are
// called through `hooks`.
void refine_cycles(Run& run, const CycleHooks& hooks);

}  // namespace zor::refine
