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

// The prescribed T-O distance holds at this T-O-T angle; the weights of T-O, O-O and T-T.
inline constexpr float REFERENCE_ANGLE = 145.0f;
inline constexpr std::array<float, 3> BONDIS_WEIGHTS{2.0f, 0.61f, 0.23f};

// For a framework that the symmetry generation cannot describe (terminal oxygens, T atoms
// with fewer than four oxygens): the images its distances need, as SYMEQ atoms, and the
// distances themselves, as DISTAN cards give them.
struct GeneratedAtom {
    std::string parent;
    std::string label;
    std::string operator_text;
};

struct PrescribedDistance {
    std::string first;
    std::string second;
    float value = 0;
    float weight = 0;
};

struct ExplicitDistances {
    std::vector<GeneratedAtom> atoms;
    std::vector<PrescribedDistance> distances;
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
    // Set for an interrupted framework, written without the symmetry generation.
    bool interrupted = false;
    ExplicitDistances explicit_distances;
};

// Why a structure cannot become a deck.
struct ImportFailure : io::Error {
    using io::Error::Error;
};

[[noreturn]] inline void fail(const std::string& message) { throw ImportFailure{message}; }

}  // namespace zor::exchange
