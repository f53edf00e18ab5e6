// Handlers of the control cards: TITLE, ZOR-76, FACTOR, RANGES, GENER and FILES.
#pragma once

#include "run/run.hpp"

namespace zor::deck {

// The title of the job; the first TITLE card of a job starts its first listing page.
void title_card(Run& run, const model::CardImage& card);
// All control options of the job.
void zor76_card(Run& run, const model::CardImage& card);
// Damping, random start, convergence and weight factors, with their defaults.
void factor_card(Run& run, const model::CardImage& card);
// The angle ranges of the APID listing, with their defaults.
void ranges_card(Run& run, const model::CardImage& card);
// Space group, symmetry-file unit and print flag of the symmetry generation.
void gener_card(Run& run, const model::CardImage& card);
// The unit the following cards are read from, and the refined-deck unit.
void files_card(Run& run, const model::CardImage& card);
// How the job steps and how its APID sets start; checked by check_method_card.
void method_card(Run& run, const model::CardImage& card);
// The METHOD card's fields against the complete input of the job: values out of range and
// a staged start without a connection table are input errors; start fields in a job
// without APID sets are ignored with a warning.
void check_method_card(Run& run);

}  // namespace zor::deck
