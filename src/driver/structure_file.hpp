// The structure-plot file: cell and independent atoms for a structure-drawing program.
#pragma once

#include "run/run.hpp"

namespace zor::driver {

// Appends one block for the current model to the structure-plot unit.
void write_structure_file(Run& run);

}  // namespace zor::driver
