// The tetrahedral geometry after an APID cycle: new prescribed distances from the observed
// angles, the distances outside the ranges, and its listing.
#pragma once

#include "run/run.hpp"

namespace zor::geometry {

// Measures every distance and the bridge and edge angles of the current model, derives new
// prescribed T-O, O-O and T-T' distances from the bond functions, marks and reweights the
// distances outside the ranges of the RANGES card for the next cycle (after giving every
// distance marked by the previous call its weight back), counts the APID cycle and lists it.
void after_apid_cycle(Run& run);

}  // namespace zor::geometry
