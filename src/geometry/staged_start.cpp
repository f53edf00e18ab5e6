// Placing the O atoms of a staged start between the T atoms refined before them.
#include "geometry/staged_start.hpp"

#include <cmath>
#include <cstdlib>

#include "geometry/generation.hpp"

namespace zor::geometry {
namespace {

using model::JobModel;
using model::Mat3;
using model::Vec3;

inline constexpr std::size_t SLOTS = 4;

// The deck atom an atom of the table stands for.
int deck_atom(const JobModel& m, int atom)
{
    return atom <= m.atom_count ? atom : m.parent_atom[atom];
}

// The inverse of an operator's rotation (integral, determinant +1 or -1).
Mat3 inverse(const Mat3& r)
{
    const float det = model::determinant(r);
    Mat3 inv{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3;
            const int j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            inv[i][j] = (r[i1][j1] * r[i2][j2] - r[i1][j2] * r[i2][j1]) / det;
        }
    return inv;
}

// Where the deck atom stands when `atom`, one of its images, is at `p`.
Vec3 on_own_site(const JobModel& m, int atom, const Vec3& p)
{
    if (atom <= m.atom_count)
        return p;
    for (int g = 1; g <= m.generation_count; ++g)
        if (m.gen_atom[g] == atom)
            return model::mat_vec(inverse(m.gr[g]), model::difference(p, m.gt[g]));
    return p;
}

bool has_refined_coordinate(const JobModel& m, int k)
{
    for (int c = 0; c < 3; ++c)
        if (m.atom_status[k][c] == model::STATUS_REFINED)
            return true;
    return false;
}

void put(JobModel& m, int k, const Vec3& x)
{
    Vec3& a = m.atom_xyz[k];
    for (int c = 0; c < 3; ++c)
        if (m.atom_status[k][c] == model::STATUS_REFINED)
            a[c] = x[c];
    if (m.coord_map_flag[k] != 0)
        a = model::apply(m.coord_map[k], a, m.atom_shift[k]);
}

// An O bonded to T alone: at its T-O distance from T, opposite the mean of T's other O
// atoms (along c when they give no direction).
Vec3 terminal_position(const JobModel& m, int t, std::size_t slot)
{
    const std::array<int, 10>& row = m.tetcon_neighbour[t];
    const Vec3& centre = m.atom_xyz[m.tetcon_centre[t]];
    Vec3 mean{};
    int others = 0;
    for (std::size_t s = 0; s < SLOTS; ++s) {
        const int o = std::abs(row[s]);
        if (s == slot || o == 0)
            continue;
        for (int c = 0; c < 3; ++c)
            mean[c] += m.atom_xyz[o][c];
        ++others;
    }
    Vec3 d{0.0f, 0.0f, 1.0f};
    if (others > 0) {
        for (int c = 0; c < 3; ++c)
            mean[c] = mean[c] / static_cast<float>(others);
        const Vec3 away = model::difference(centre, mean);
        if (model::metric_product(m.metric_tensor, away, away) > 1.0E-6f)
            d = away;
    }
    const float length = std::sqrt(model::metric_product(m.metric_tensor, d, d));
    const int bond = m.row_bond_distance[t][slot];
    const float to = bond != 0 ? m.do_value[m.dist_do[bond]] : 1.6f;
    Vec3 p{};
    for (int c = 0; c < 3; ++c)
        p[c] = centre[c] + d[c] * (to / length);
    return p;
}

}  // namespace

bool is_tetrahedral_centre(const JobModel& m, int atom)
{
    for (int t = 1; t <= m.tetcon_count; ++t)
        if (deck_atom(m, m.tetcon_centre[t]) == atom)
            return true;
    return false;
}

void place_oxygens(JobModel& m)
{
    model::Table<int, model::MAX_ATOMS> placed;
    for (int k = 1; k <= m.atom_count; ++k)
        placed[k] = has_refined_coordinate(m, k) && !is_tetrahedral_centre(m, k) ? 0 : 1;
    // The bridging atoms first: the terminal ones turn away from them.
    for (const bool bridging : {true, false}) {
        for (int t = 1; t <= m.tetcon_count; ++t) {
            const std::array<int, 10>& row = m.tetcon_neighbour[t];
            for (std::size_t s = 0; s < SLOTS; ++s) {
                const int o = std::abs(row[s]);
                const int outer = std::abs(row[s + 4]);
                if (o == 0 || (outer != 0) != bridging)
                    continue;
                const int k = deck_atom(m, o);
                if (k < 1 || k > m.atom_count || placed[k] != 0)
                    continue;
                Vec3 p{};
                if (bridging) {
                    const Vec3& a = m.atom_xyz[m.tetcon_centre[t]];
                    const Vec3& b = m.atom_xyz[outer];
                    for (int c = 0; c < 3; ++c)
                        p[c] = (a[c] + b[c]) * 0.5f;
                } else {
                    p = terminal_position(m, t, s);
                }
                put(m, k, on_own_site(m, o, p));
                placed[k] = 1;
            }
        }
        update_generated_atoms(m);
    }
}

}  // namespace zor::geometry
