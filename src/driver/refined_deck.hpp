// The refined deck: the current parameters as cards that a later job can read back.
#pragma once

#include "run/run.hpp"

namespace zor::driver {

// Appends one block of parameter cards to NFILEA, then one block to the structure-plot file.
void write_refined_deck(Run& run);

}  // namespace zor::driver
