// Generated atoms: the symmetry expansion of the GENER card and how generated atoms follow
// their parents.
#pragma once

#include "run/run.hpp"

namespace zor::geometry {

// Two atoms are neighbours within the sum of their search radii and a margin: an oxygen
// and a T atom up to GENER_BOND_RANGE.
inline constexpr float OXYGEN_RADIUS = 0.2f;
inline constexpr float OTHER_RADIUS = 2.2f;
inline constexpr float NEIGHBOUR_MARGIN = 0.25f;
inline constexpr float GENER_BOND_RANGE = OTHER_RADIUS + OXYGEN_RADIUS + NEIGHBOUR_MARGIN;

// For every T atom of the deck, finds the symmetry and lattice images of all deck atoms
// within bonding range, makes a generated atom of each image not yet in the atom table,
// names them and fills and completes the connection table. Reads the space group
// model.space_group from the symmetry file; under model.gener_print it traces its work on
// the console and lists the space group and the connection table.
void gener(Run& run);

// The name of the copy-th image of a parent: from the first blank after the first character
// on, one cell per copy steps through blank, "*", "2" ... "9", "0", and the sixth cell takes
// the steps that do not fit (SI1*, SI1**, SI1***, SI1**2, SI1**3, ...).
model::Label generated_atom_name(const model::Label& parent, int copy);

// Recomputes every generated atom from its parent: x(n) = GR x(p) + GT.
void update_generated_atoms(model::JobModel& m);

}  // namespace zor::geometry
