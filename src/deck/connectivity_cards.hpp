// TETCON and BONDIS cards: the tetrahedra of a framework and the bond-distance functions
// from which their prescribed distances are made.
#pragma once

#include "model/run.hpp"

namespace zor::deck {

// One row of the connection table: a central atom, its four O neighbours and the T atoms
// across them.
void tetcon_card(Run& run, const model::CardImage& card);
// One bond-distance function with the weights of the distances made from it.
void bondis_card(Run& run, const model::CardImage& card);

// A card that adds to the connection table after a DISTAN card of the job: the distances
// have been numbered already, so the card is reported as a fatal error, with its image, and
// true is returned; the caller then ignores the card.
bool connectivity_card_too_late(Run& run, const model::CardImage& card);

}  // namespace zor::deck
