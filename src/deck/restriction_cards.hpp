// NOREF and LINRES cards, and what becomes of them when a job's input is complete: the
// checks between restrictions, the coordinates they eliminate and the numbering of the
// refined variables.
#pragma once

#include "run/run.hpp"

namespace zor::deck {

// Fixes coordinates of an atom, of all atoms, or cell parameters.
void noref_card(Run& run, const model::CardImage& card);
// Adds a linear restriction, or its next terms when the last card left it open.
void linres_card(Run& run, const model::CardImage& card);

// Warns of coordinates shared by two restrictions and eliminates one coordinate of every
// hard restriction (status L).
void complete_restrictions(Run& run);
// Numbers the refined coordinates, then the refined cell parameters, then the
// prescribed-distance variables.
void number_variables(Run& run);
// Turns the term codes into variable numbers (except each eliminated term) and clears
// the restriction constants; for a job known to be free of fatal errors.
void finish_restrictions(model::JobModel& m);

}  // namespace zor::deck
