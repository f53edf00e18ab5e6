// Parameter shifts and the quantities that follow the refined coordinates.
#pragma once

#include "run/run.hpp"

namespace zor::refine {

// Shifts from the inverted normal matrix and the normal vector, with the fixed damping of
// each group and, when asked, the step halved until RHO no longer rises; then the model
// follows them. Shifts that are not all finite leave the model as it is, are reported, and
// set refinement_diverged.
void apply_shifts(Run& run);

// Brings everything that depends on the refined coordinates into line, without a shift:
// the restriction values and the coordinates eliminated by hard restrictions, the atoms in
// special positions and the generated atoms.
void update_dependent_coordinates(model::JobModel& m);

}  // namespace zor::refine
