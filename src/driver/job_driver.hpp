// Runs every job of the deck.
#pragma once

#include "model/run.hpp"

namespace zor::driver {

void job_driver(Run& run);

}  // namespace zor::driver
