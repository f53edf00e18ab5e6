// Parameter shifts and the quantities that follow the refined coordinates.
#pragma once

#include "model/job_model.hpp"

namespace zor::refine {

// Brings everything that depends on the refined coordinates into line, without a shift:
// the restriction values and the coordinates eliminated by hard restrictions, the atoms in
// special positions and the generated atoms.
void update_dependent_coordinates(model::JobModel& m);

}  // namespace zor::refine
