// The SYMEQ card and the parser of symmetry operator texts such as "-X,Y-X,1/2+Z".
#pragma once

#include "run/run.hpp"

namespace zor::deck {

void symeq_card(Run& run, const model::CardImage& card);

enum class SymmetryMode { atom, symeq };

// Parses symmetry_text of atom n = total_atoms and applies it. Atom mode: the text is the
// special-position code of the ATOM card just read; it sets coord_map and atom_shift of
// atom n and moves the atom onto its special position. Symeq mode: record
// g = generation_count with parent gen_parent(g); it sets gr and gt of the record and, when
// the operator's determinant is +-1, the new atom's coordinates and coord_map. Errors are
// listed and counted in fatal_errors.
void symmetry_text_parser(Run& run, SymmetryMode mode);

}  // namespace zor::deck
