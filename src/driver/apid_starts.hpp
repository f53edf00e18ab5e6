// The start of an APID set as a METHOD card asks for it: staged, and the best of k starts.
#pragma once

#include "run/run.hpp"

namespace zor::driver {

// Takes the set's random coordinates (and k - 1 further draws) through their starts with the
// cell held, keeps the start of lowest R, and refines that one with the cell free when the
// job refines the cell. Lists a record per stage and a table of the starts. False when
// every start diverged; a start that was stopped is dropped, and when it is the last of
// starts that all failed its stop goes on. Does nothing for a set that asks for neither.
bool start_apid_set(Run& run);

}  // namespace zor::driver
