// Runs every job of the deck.
#pragma once

#include "model/run.hpp"

namespace zor::driver {

// The listing and refinement routines the driver and the cycle loop call for a job or set.
// One that is not there is not called; without refinement there is nothing to decide at the
// end of a set.
struct JobSteps {
    void (*specifications_listing)(Run&) = nullptr;
    void (*parameter_listing)(Run&) = nullptr;
    void (*refine_cycles)(Run&, const JobSteps&) = nullptr;
    void (*after_apid_cycle)(Run&) = nullptr;
    bool (*translate_model)(Run&) = nullptr;  // true when an axis was translated
    // Called from inside the cycles.
    void (*statistics_listing)(Run&, int correlation_flag, int& converged_flag) = nullptr;
    void (*distance_listing)(Run&) = nullptr;
    void (*write_refined_deck)(Run&) = nullptr;  // ends with the structure-plot file
};

// The routines of the program.
JobSteps program_steps();

void job_driver(Run& run, const JobSteps& steps);
inline void job_driver(Run& run) { job_driver(run, program_steps()); }

}  // namespace zor::driver
