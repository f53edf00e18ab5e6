// zor76 import: a ready-to-run deck from a CIF.
#pragma once

#include <string>
#include <vector>

namespace zor::frontend {

// zor76 import FILE.cif [--output DECK] [--block NAME] [--bond EL=LENGTH]: writes the deck
// of the CIF's structure. `args` follow the word "import"; returns the exit status (1 when
// the structure cannot become a deck, nothing written then). Messages go to standard error.
int run_import(const std::vector<std::string>& args);

}  // namespace zor::frontend
