// Bridge and edge angles of the tetrahedra of the connection table.
#include "geometry/tetrahedral_angles.hpp"

#include <algorithm>
#include <cstddef>

#include "geometry/distance_angle.hpp"
#include "model/mat3.hpp"

namespace zor::geometry {
namespace {

using model::difference;
using model::JobModel;
using model::Vec3;

// The current D of a distance; a slot left without one (a row in error) has no length.
float length_of(const JobModel& m, int k) { return k > 0 ? m.dist_computed[k] : 0.0f; }

}  // namespace

// Takes the angle at O between the vectors to the centre T and to T'. Run it after
// build_tetrahedral_distances has filled the row's distance columns and dist_computed holds
// current lengths. A slot that is skipped keeps its earlier bridge_angle.
void compute_bridge_angles(JobModel& m)
{
    for (int t = 1; t <= m.tetcon_count; ++t) {
        const std::array<int, 10>& row = m.tetcon_neighbour[t];
        if (m.tetcon_centre[t] <= 0)
            continue;
        const Vec3& centre = m.atom_xyz[m.tetcon_centre[t]];
        for (std::size_t s = 0; s < 4; ++s) {
            const int o = row[s];
            const int outer = row[s + 4];
            // A negative T' marks a bond that is the image of an earlier one, so it gets no angle
            // here.
            if (o <= 0 || outer <= 0)
                continue;
            const Vec3& x_o = m.atom_xyz[o];
            m.bridge_angle[t][s] = vector_angle(
                m, difference(centre, x_o), difference(m.atom_xyz[outer], x_o),
                length_of(m, m.row_bond_distance[t][s]), length_of(m, m.row_outer_distance[t][s]));
        }
    }
}

void compute_edge_angles(JobModel& m)
{
    for (int t = 1; t <= m.tetcon_count; ++t) {
        const std::array<int, 10>& row = m.tetcon_neighbour[t];
        // Column 10 limits the slot indices used below, hence the clamp to the four slots of a
        // row.
        const int n = std::clamp(row[model::ROW_SLOTS_TAKEN], 0, 4);
        if (m.tetcon_centre[t] <= 0)
            continue;
        const Vec3& centre = m.atom_xyz[m.tetcon_centre[t]];
        for (std::size_t p = 0; p < 6; ++p) {
            // Keeps p in step with row_edge_distance when slots are empty. With n = 3, p = 2 is
            // slots (1,2), not EDGE_SLOTS[2] = (0,3); p = 3 to 5 reach the empty slot 3 and are
            // skipped.
            const SlotPair pair = edge_pair(n, static_cast<int>(p));
            if (pair.second >= n)
                continue;
            const int o1 = row[static_cast<std::size_t>(pair.first)];
            const int o2 = row[static_cast<std::size_t>(pair.second)];
            if (o1 <= 0 || o2 <= 0)
                continue;
            m.edge_angle[t][p] = vector_angle(
                m, difference(m.atom_xyz[o1], centre), difference(m.atom_xyz[o2], centre),
                length_of(m, m.row_bond_distance[t][static_cast<std::size_t>(pair.first)]),
                length_of(m, m.row_bond_distance[t][static_cast<std::size_t>(pair.second)]));
        }
    }
}

}  // namespace zor::geometry
