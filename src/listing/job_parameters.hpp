// The program specifications listing: what the job asks for and its starting model, and
// the final cell and atom parameters.
#pragma once

#include "run/run.hpp"

namespace zor::listing {

// Options, factors, counts and the initial parameters with restrictions, bond functions,
// prescribed-distance variables and connectivity. Ends with the deck's last input check
// (more variables than distances).
void specifications_listing(Run& run);

// The cell, atom and dependent-atom sections of the final parameters, on a page of their
// own.
void final_parameters_listing(Run& run);

}  // namespace zor::listing
