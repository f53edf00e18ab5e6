// Parameter shifts and the quantities that follow the refined coordinates.
#pragma once

#include "run/run.hpp"

namespace zor::refine {

// Shifts from the inverted normal matrix and the normal vector, with the fixed damping of
// each group and, when asked, the step halved until RHO no longer rises; then the model
// follows them. Shifts that are not all finite leave the model as it is, are reported, and
// set refinement_diverged.
void apply_shifts(Run& run);

// The two halves of apply_shifts. The shifts of the inverted matrix with the fixed damping
// of each group, false when one is not finite; then the model moved by them, with the
// halvings of variable damping.
bool compute_shifts(model::JobModel& m);
void step_model(Run& run);

// Brings everything that depends on the refined coordinates into line, without a shift:
// the restriction values and the coordinates eliminated by hard restrictions, the atoms in
// special positions and the generated atoms.
void update_dependent_coordinates(model::JobModel& m);

}  // namespace zor::refine
