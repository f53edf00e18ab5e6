// The distances of a framework of tetrahedra made from the connection table, their
// prescribed values from the bond-distance functions, and the symmetry-equivalence test of
// two distances.
#pragma once

#include "run/run.hpp"

namespace zor::geometry {

// Type numbers of a bond T-O-T' (positions in atom_type_names, 0 for an unknown type).
struct BondTypes {
    int t1 = 0;  // T
    int t2 = 0;  // O
    int t3 = 0;  // T' across the O atom
};

// The key under which a bond-distance function serves a bond type:
// ((t3 + 2) * TYPE_RADIX + t2 + 2) * TYPE_RADIX + t1. Keys are ordered: SI-O-AL is not
// AL-O-SI.
int bond_type_key(const BondTypes& types);
// The three types back from a key, by division by TYPE_RADIX squared and TYPE_RADIX.
BondTypes bond_types_of_key(int key);

// Bond-distance function f (one per BONDIS card) at a T-O-T' angle in degrees:
// a + b (angle - c) + d (angle - c)^2.
float bond_function(const model::JobModel& m, int f, float angle);

// Sets equivalence_found to 1 when distance k2 is the image of the earlier distance k1
// under the symmetry of the job, else to 0, and returns it. The two must join the same
// independent atoms, be equally long now, and stay equally long when their independent
// atoms are moved to a generic point of their sites.
int bonds_equivalent(model::JobModel& m, int k1, int k2);

// Appends to the distance list the T-O bonds, the O-O edges and the T-T' distances of
// every row of the connection table, each symmetry-independent one once, with prescribed
// values and weights from the bond-distance functions, and fills the row's distance
// columns. Errors are listed and counted in fatal_errors.
void build_tetrahedral_distances(Run& run);

}  // namespace zor::geometry
