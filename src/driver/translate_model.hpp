// Moving the refined model along free axes towards its starting coordinates.
#pragma once

#include "run/run.hpp"

namespace zor::driver {

// Translates the independent atoms along every axis flagged in TRANSLATE_XYZ by the mean
// difference between their first-read and refined coordinates; true when an axis was moved.
bool translate_model(Run& run);

}  // namespace zor::driver
