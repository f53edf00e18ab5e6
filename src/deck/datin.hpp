// The card deck reader: one unit of work (a job, or the next set of a job) per call.
#pragma once

#include "run/run.hpp"

namespace zor::deck {

// Delivers the next job or set in the model; sets model.deck_finished to 1 when the deck
// is used up.
void datin(Run& run);

}  // namespace zor::deck
