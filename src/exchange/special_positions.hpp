// Sites on special positions: moving a site onto its position, its ATOM card's code, and the
// images of a site near a point.
#pragma once

#include <vector>

#include "exchange/import_structure.hpp"

namespace zor::exchange {

double distance(const gemmi::UnitCell& cell, const Xyz& a, const Xyz& b);

// A coordinate wrapped into [0, 1) at the card's five decimals.
double wrapped(double v);

// Moves a site within the tolerance of a special position onto it and gives its code.
void place_site(Site& site, const gemmi::UnitCell& cell, const std::vector<gemmi::Op>& ops);

// Images of `of` (all operators, neighbouring cells) within `range` of `at`, one per atom.
std::vector<Xyz> images_near(const gemmi::UnitCell& cell, const std::vector<gemmi::Op>& ops,
                             const Xyz& of, const Xyz& at, double range);

}  // namespace zor::exchange
