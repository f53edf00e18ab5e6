// The O atoms of a staged APID start: placed from the T atoms through the connection table.
#pragma once

#include "model/job_model.hpp"

namespace zor::geometry {

// Puts every refined O atom of the connection table between the T atoms it bonds to: an O
// bridging two T atoms at the mean of the two T images, an O bonded to one T atom at its
// prescribed T-O distance from that T, away from the T's other O atoms. The position is
// carried onto the O's own site through the operator of the image it is in the table, its
// refined coordinates take it, and the atom is projected onto its special position. The
// generated atoms follow.
void place_oxygens(model::JobModel& m);

// The atoms at the centre of a connection-table row, as deck atoms.
bool is_tetrahedral_centre(const model::JobModel& m, int atom);

}  // namespace zor::geometry
