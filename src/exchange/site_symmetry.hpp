// Sites on special positions: moving a site onto its position, its ATOM card's code, the
// images of a site near a point, and the coordinates that fix a free origin.
#pragma once

#include <vector>

#include "exchange/import_structure.hpp"

namespace zor::exchange {

double distance(const gemmi::UnitCell& cell, const Xyz& a, const Xyz& b);

// A coordinate wrapped into [0, 1) at the card's five decimals.
double wrapped(double v);

// Moves a site within the tolerance of a special position onto it and gives its code.
void place_site(Site& site, const gemmi::UnitCell& cell, const std::vector<gemmi::Op>& ops);

// Which of x, y and z of `site` a NOREF card fixes so that the origin cannot slide: one free
// coordinate with a component along each direction that every rotation of `ops` leaves in
// place (the polar directions; all three when the group has no rotation but the identity).
std::array<bool, 3> origin_fixing_coordinates(const std::vector<gemmi::Op>& ops,
                                              const Site& site);

// An image of a site: where it lies, and the operator and whole-cell shift that put it there.
struct Image {
    Xyz xyz;
    gemmi::Op op;
    std::array<int, 3> shift;
};

// Images of `of` (all operators, neighbouring cells) within `range` of `at`, one per atom.
std::vector<Image> images_with_operators(const gemmi::UnitCell& cell,
                                         const std::vector<gemmi::Op>& ops, const Xyz& of,
                                         const Xyz& at, double range);

// The same, positions only.
std::vector<Xyz> images_near(const gemmi::UnitCell& cell, const std::vector<gemmi::Op>& ops,
                             const Xyz& of, const Xyz& at, double range);

}  // namespace zor::exchange
