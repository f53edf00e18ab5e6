// The conventional reduced cell of a monoclinic or triclinic structure in its setting.
#pragma once

#include <array>
#include <vector>

#include "exchange/import_structure.hpp"

namespace zor::exchange {

// Columns: the new axes a', b', c' in terms of the old ones (integers, determinant 1).
using BasisChange = std::array<std::array<int, 3>, 3>;

// The basis change to the reduced cell of the group `number` (unique axis b for the
// monoclinic groups): for a monoclinic cell the least obtuse beta >= 90 degrees among the
// bases that keep every operator of `ops`, for a triclinic one the Niggli cell when the
// given cell is not already made of the three shortest lattice vectors. The identity when
// the cell is already reduced or the group is of another system.
BasisChange reduced_basis(const gemmi::UnitCell& cell, int number,
                          const std::vector<gemmi::Op>& ops);

gemmi::UnitCell cell_in_basis(const gemmi::UnitCell& cell, const BasisChange& m);

// Fractional coordinates in the new basis.
Xyz coordinates_in_basis(const Xyz& x, const BasisChange& m);

}  // namespace zor::exchange
