// The distances of an interrupted framework, for a deck without symmetry generation.
#pragma once

#include "exchange/import_structure.hpp"

namespace zor::exchange {

// Every T site's bonds to its oxygens, the O-O edges between them and the T-T' distance
// across each bridging oxygen, with the prescribed values and weights that BONDIS cards
// would give them; the images they need as SYMEQ atoms.
ExplicitDistances framework_distances(const Structure& s);

}  // namespace zor::exchange
