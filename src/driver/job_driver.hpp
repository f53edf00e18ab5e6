// Runs every job of the deck.
#pragma once

#include "driver/cycle_listings.hpp"
#include "driver/refined_deck.hpp"
#include "driver/translate_model.hpp"
#include "geometry/apid_geometry.hpp"
#include "listing/job_parameters.hpp"
#include "run/run.hpp"
#include "refine/refine_cycles.hpp"

namespace zor::driver {

// The listing and refinement routines the driver and the cycle loop call for a job or set:
// the program's own, unless a test puts another in the place of one.
struct JobSteps {
    void (*specifications_listing)(Run&) = listing::specifications_listing;
    void (*refine_cycles)(Run&, const refine::CycleHooks&) = refine::refine_cycles;
    void (*after_apid_cycle)(Run&) = geometry::after_apid_cycle;
    bool (*translate_model)(Run&) = driver::translate_model;  // true when an axis moved
    // Called from inside the cycles, the parameter listing and refined deck also after them.
    refine::CycleHooks cycle{driver::statistics_listing, driver::distance_listing,
                             driver::parameter_listing, driver::write_refined_deck};
};

void job_driver(Run& run, const JobSteps& steps);
inline void job_driver(Run& run) { job_driver(run, JobSteps{}); }

}  // namespace zor::driver
