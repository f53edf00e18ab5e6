// The cards of the deck that refines an imported framework.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "exchange/import_structure.hpp"

namespace zor::exchange {

// TITLE, ZOR-76, CELL, ATOM, BONDIS (one per T-O-T' kind of `bonds`), GENER, END and
// FINISH cards, 80 columns each.
std::vector<std::string> deck_cards(const std::string& title, const Structure& s,
                                    const std::vector<std::pair<std::string, std::string>>& bonds);

}  // namespace zor::exchange
