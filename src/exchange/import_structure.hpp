// What the import knows of a structure between the CIF and the deck: its sites and symmetry
// in the setting of the shipped space-group file, and the failure that ends an import.
#pragma once

#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <array>
#include <string>
#include <vector>

#include "io/error.hpp"

namespace zor::exchange {

using Xyz = std::array<double, 3>;

struct Site {
    std::string label;
    std::string type;  // element, upper case, as the ATOM card's type name
    bool oxygen = false;
    Xyz xyz{};
    std::string code;  // special-position code, "" for a general position
    double cutoff = 0;  // T-O bond range of a T site
    float bond = 0;     // T-O length of a T site, 0 when not known
    double occupancy = 1;
    std::string disorder_group;  // as the file writes it, "" for none
};

// The structure in the setting of the space-group file, sites on their special positions.
struct Structure {
    gemmi::UnitCell cell;
    int number = 0;
    std::vector<gemmi::Op> ops;  // all, centring included
    std::vector<Site> sites;
    // The coordinates of the first T site that a NOREF card fixes, where the group leaves
    // the origin free along a polar direction.
    std::array<bool, 3> origin_fixed{};
};

// Why a structure cannot become a deck.
struct ImportFailure : io::Error {
    using io::Error::Error;
};

[[noreturn]] inline void fail(const std::string& message) { throw ImportFailure{message}; }

}  // namespace zor::exchange
