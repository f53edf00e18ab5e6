// The interatomic distance listing of a cycle and the tetrahedral parameters that close it.
#pragma once

#include "run/run.hpp"

namespace zor::listing {

// Every prescribed distance with its calculated value D and residual r as the normal
// equations last left them, its prescribed value and weight; then, for a job with a
// connection table, the tetrahedral parameters.
void distance_listing(Run& run);

// True when the distance listing closes with the tetrahedral parameters, whose angles the
// caller computes first.
bool lists_tetrahedra(const model::JobModel& m);

// Bond lengths, bridge angles, T-T' distances, edges and edge angles of every tetrahedron
// of the connection table: the distances from the current D, the angles as last computed.
void tetrahedral_parameters(Run& run);

}  // namespace zor::listing
