// CELL, ATOM and NATOM cards: the unit cell with its crystal system, the independent atoms
// with their types and special positions, and replacement coordinates.
#pragma once

#include "run/run.hpp"

namespace zor::deck {

void cell_card(Run& run, const model::CardImage& card);
void atom_card(Run& run, const model::CardImage& card);
void natom_card(Run& run, const model::CardImage& card);

}  // namespace zor::deck
