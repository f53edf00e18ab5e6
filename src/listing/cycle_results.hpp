// The cycle results listing: parameters after a cycle, the coordinates of an APID set, and
// the total shifts or final parameters at the end of a job.
#pragma once

#include "run/run.hpp"

namespace zor::listing {

// Picks its form from the job: the final form from refinement state 2 on (total shifts
// from the input coordinates, or the final parameters), the APID form in an APID run,
// otherwise old value, change and new value of every refined parameter after the cycle.
void parameter_listing(Run& run);

// True when the listing takes the APID form after a cycle, whose R, SIGMA and RHO are of
// the coordinates after the cycle's shifts: the caller recomputes the residuals first.
bool lists_apid_set_after_cycle(const model::JobModel& m);

}  // namespace zor::listing
