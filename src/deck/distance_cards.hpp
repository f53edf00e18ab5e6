// DISTAN cards and the completion of the distance list.
#pragma once

#include "run/run.hpp"

namespace zor::deck {

// One prescribed distance between two atoms of the job. The first DISTAN card of a job
// first expands the connectivity into distances.
void distan_card(Run& run, const model::CardImage& card);

// Once the job's input is complete: squares the weights and gives every distance its
// symmetry class, with a SYMSIG matrix for an atom and an image of it.
void complete_distances(Run& run);

// The last input check of a job, at the end of its specifications listing: more variables
// than distances is a fatal error.
void check_variable_count(Run& run);

}  // namespace zor::deck
