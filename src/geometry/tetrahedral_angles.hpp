// The T-O-T' angle at the bridging O atom of every slot of the connection table and the
// O-T-O angle of every pair of slots, from the current coordinates and distances.
#pragma once

#include "model/job_model.hpp"

namespace zor::geometry {

// The O-O edges of a row, in the order of row_edge_distance: slot pairs (1,2), (1,3),
// (1,4), (2,3), (2,4), (3,4), given as 0-based slot indices.
struct SlotPair {
    int first;
    int second;
};
inline constexpr SlotPair EDGE_SLOTS[6]{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// Edge p (0..5) of a row with n slots taken, numbered as the edges were built: first the
// pairs of the slots taken, then the pairs that reach an empty slot. With four slots taken
// this is EDGE_SLOTS itself.
inline SlotPair edge_pair(int n, int p)
{
    int seen = 0;
    for (bool built : {true, false})
        for (const SlotPair& pair : EDGE_SLOTS)
            if ((pair.second < n) == built && seen++ == p)
                return pair;
    return EDGE_SLOTS[p];
}

// bridge_angle of every slot with its own T' (positive), in degrees; the lengths of the two
// bonds are their current distances D.
void compute_bridge_angles(model::JobModel& m);

// edge_angle of every pair of the slots the row has taken (column 10), in degrees, with the
// current D of the two T-O bonds as lengths.
void compute_edge_angles(model::JobModel& m);

}  // namespace zor::geometry
