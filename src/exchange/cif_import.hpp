// A ready-to-run deck from the structure of a CIF data block.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zor::exchange {

struct ImportOptions {
    std::string block;                                // "" = the file's only block with atoms
    std::vector<std::pair<std::string, float>> bonds;  // --bond: element, T-O length
    // Sites outside the framework (extra-framework cations, anions, water) are left out with
    // a warning unless this asks to keep them; the structure is then refused.
    bool keep_all = false;
    // The space-group file with which the program's own reader checks the deck; "" leaves
    // the check out.
    std::string symmetry_file;
};

struct ImportResult {
    std::vector<std::string> cards;  // 80 columns each; empty when error is set
    std::vector<std::string> warnings;
    std::string error;  // why the structure cannot become a deck, or ""
};

// The deck of the CIF text: TITLE, ZOR-76, CELL, ATOM, BONDIS, GENER, END and FINISH cards,
// in the setting of the shipped space-group file. `source` names the text in messages.
ImportResult import_cif_text(const std::string& text, const std::string& source,
                             const ImportOptions& options);

// The largest CIF read: a structure of the sizes the program refines takes a few kilobytes,
// and gemmi holds some five times the file in memory.
inline constexpr std::size_t MAX_CIF_BYTES = std::size_t{64} << 20;

// The same for a file; a file that cannot be read, is not a regular file or is larger than
// MAX_CIF_BYTES is an error of the result.
ImportResult import_cif_file(const std::string& path, const ImportOptions& options);

// T-O length used for the BONDIS cards of an element, without --bond; 0 when not known.
float framework_bond_length(const std::string& element);

}  // namespace zor::exchange
