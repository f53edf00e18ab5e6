// Parameter shifts and the update of the dependent coordinates.
#include "refine/shifts.hpp"

#include "geometry/generation.hpp"

namespace zor::refine {
namespace {

using model::JobModel;

// The restriction values from the changes of the refined coordinates since they were read;
// each hard restriction then sets its eliminated coordinate so that it holds exactly.
void update_restrictions(JobModel& m)
{
    for (int i = 1; i <= m.nlinres; ++i) {
        const int eliminated = m.r_hard[i] == 1 ? m.r_eliminated[i] : 0;
        float sum = 0.0f;
        for (int t = 1; t <= m.r_terms[i]; ++t) {
            if (t == eliminated)
                continue;
            // A term whose coordinate is no longer refined has no change to contribute.
            const int v = m.r_code[i][t];
            if (v < 1 || v > m.coord_var_count)
                continue;
            const int k = m.var_atom[v];
            const int c = m.var_kind[v] - 1;
            const float change = m.atom_xyz[k][c] - m.atom_xyz_input[k][c];
            sum = sum + m.r_coef[i][t] * change;
        }
        m.r_constant[i] = sum;
        if (eliminated == 0)
            continue;
        const model::CoordRef ref = model::coord_of_code(m.r_code[i][eliminated]);
        const int c = ref.coord - 1;
        m.atom_xyz[ref.atom][c] =
            m.atom_xyz_input[ref.atom][c] - m.r_constant[i] / m.r_coef[i][eliminated];
        m.r_constant[i] = 0.0f;
    }
}

// Each component is replaced in turn and the later ones use the components already
// replaced.
void place_on_special_positions(JobModel& m)
{
    for (int k = 1; k <= m.atom_count; ++k) {
        if (m.coord_map_flag[k] == 0)
            continue;
        model::Vec3& x = m.atom_xyz[k];
        const model::Mat3& r = m.coord_map[k];
        const model::Vec3& t = m.atom_shift[k];
        for (int c = 0; c < 3; ++c)
            x[c] = r[c][0] * x[0] + r[c][1] * x[1] + r[c][2] * x[2] + t[c];
    }
}

}  // namespace

void update_dependent_coordinates(JobModel& m)
{
    if (m.nlinres > 0)
        update_restrictions(m);
    place_on_special_positions(m);
    geometry::update_generated_atoms(m);
}

}  // namespace zor::refine
