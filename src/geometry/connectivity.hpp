// The connection table of tetrahedra: rows filled by the symmetry search and completed.
#pragma once

#include <array>

#include "run/run.hpp"

namespace zor::geometry {

// Which slots of a row a neighbour goes to: O atoms in columns 1-4, T atoms in 5-8.
enum class NeighbourKind { oxygen, tetrahedral };

// Squared distances of the atoms in columns 1-8 of each row, kept only while the symmetry
// search fills the rows.
using SlotDistances = model::Table<std::array<float, 8>, model::MAX_TETCON>;

// Enters a neighbour found for row t at squared distance dsq: a new atom goes into the next
// free slot of its kind; once four are filled, the four nearest are kept.
void record_connection(model::JobModel& m, SlotDistances& d2, int t, int atom, float dsq,
                       NeighbourKind kind);

// Checks that every row has four O and four T neighbours, puts beside each O atom the T atom
// across it, lists the rows under the GENER print flag and clears the counters.
void complete_connection_table(Run& run);

}  // namespace zor::geometry
