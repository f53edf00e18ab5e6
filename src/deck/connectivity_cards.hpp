// TETCON and BONDIS cards: the tetrahedra of a framework and the bond-distance functions
// from which their prescribed distances are made.
#pragma once

#include "run/run.hpp"

namespace zor::deck {

// One row of the connection table: a central atom, its four O neighbours and the T atoms
// across them.
void tetcon_card(Run& run, const model::CardImage& card);
// One bond-distance function with the weights of the distances made from it.
void bondis_card(Run& run, const model::CardImage& card);

// Where the connection table is expanded into distances: at the job's first DISTAN card,
// which also gives every generated distance its own prescribed-distance entry (do_count),
// or at the end of the input when no DISTAN card came.
enum class ExpansionPoint { first_distan, end_of_input };

// When a TETCON or GENER card left the connection table waiting for its distances: without
// BONDIS cards the report, one fatal error and false; otherwise the distances, numbered
// before any DISTAN distance and counted in connectivity_distances. Either way the
// connectivity is then generated. True when nothing was waiting.
bool expand_connectivity(Run& run, ExpansionPoint point);

// A card that adds to the connection table after a DISTAN card of the job: the distances
// have been numbered already, so the card is reported as a fatal error, with its image, and
// true is returned; the caller then ignores the card.
bool connectivity_card_too_late(Run& run, const model::CardImage& card);

}  // namespace zor::deck
