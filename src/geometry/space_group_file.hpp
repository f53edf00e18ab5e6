// The space-group symmetry file: finding a group by its number and reading its operators.
#pragma once

#include "io/units.hpp"
#include "run/run.hpp"

namespace zor::geometry {

// Fills symmetry_set with the group model.space_group from the file on model.symmetry_unit
// and, under the GENER print flag, lists it. Stops the program when the file cannot be
// read, does not hold the group, or holds a record that does not follow its layout.
void read_space_group(Run& run);

}  // namespace zor::geometry
