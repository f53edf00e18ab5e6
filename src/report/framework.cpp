// The framework of a final model for its picture.
#include "report/framework.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string_view>

#include "geometry/distance_angle.hpp"

namespace zor::report {
namespace {

using model::JobModel;
using model::Vec3;

// Bonds are found by length: up to this much longer than the longest T-O bond refined.
constexpr float BOND_MARGIN = 1.15f;
constexpr float BOND_WITHOUT_TABLE = 2.0f;
// Positions this close (fractional) are one.
constexpr float SAME_PLACE = 1.0E-3f;

// Atoms made by the symmetry generation with this job's space group.
bool generated_by_this_group(const JobModel& m)
{
    return m.symmetry_set.nsym >= 1 && m.symmetry_set.space_group == m.space_group &&
           model::symmetry_generated(m);
}

std::set<int> tetrahedral_centres(const JobModel& m)
{
    std::set<int> centres;
    const int rows = std::clamp(m.tetcon_count, 0, model::MAX_TETCON);
    for (int t = 1; t <= rows; ++t)
        centres.insert(m.tetcon_centre[t]);
    return centres;
}

float folded(float x)
{
    float f = x - std::floor(x);
    return f > 1.0f - 1.0E-4f ? 0.0f : f;
}

bool same_place(const Vec3& a, const Vec3& b)
{
    for (std::size_t c = 0; c < 3; ++c) {
        const float d = a[c] - b[c];
        if (std::fabs(d - std::round(d)) >= SAME_PLACE)
            return false;
    }
    return true;
}

// The longest T-O bond of the connection table, as the last cycle computed it.
float longest_bond(const JobModel& m)
{
    float longest = 0.0f;
    const int rows = std::clamp(m.tetcon_count, 0, model::MAX_TETCON);
    for (int t = 1; t <= rows; ++t)
        for (int k : m.row_bond_distance[t])
            if (k >= 1 && k <= m.distance_count && std::isfinite(m.dist_computed[k]))
                longest = std::max(longest, m.dist_computed[k]);
    return longest;
}

// The spacing of the lattice planes across each axis, from the metric tensor: a vector
// spanning f along that axis (fractional) is at least f times it long. 0 where the cell has
// none (nothing is then left out by it).
std::array<double, 3> plane_spacings(const JobModel& m)
{
    const model::Mat3& g = m.metric_tensor;
    auto at = [&](int i, int j) { return static_cast<double>(g[std::size_t(i)][std::size_t(j)]); };
    const double det = at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
                       at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
                       at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
    std::array<double, 3> spacing{};
    for (int c = 0; c < 3; ++c) {
        const int a = (c + 1) % 3, b = (c + 2) % 3;
        const double cofactor = at(a, a) * at(b, b) - at(a, b) * at(b, a);
        const double d = std::sqrt(det / cofactor);
        spacing[std::size_t(c)] = std::isfinite(d) && d > 0 ? d : 0;
    }
    return spacing;
}

// Every image of every deck atom in the cell, and each T atom's bonds to the O atoms within
// bonding distance, in this cell or the next.
Framework cell_contents(const JobModel& m)
{
    Framework f;
    f.cell = m.cell;
    f.whole_cell = true;
    const std::set<int> centres = tetrahedral_centres(m);
    const model::SymmetrySet& s = m.symmetry_set;
    const int atoms = std::clamp(m.atom_count, 0, model::MAX_ATOMS);
    const int nsym = std::clamp(s.nsym, 0, model::MAX_SYMMETRY_OPERATORS);
    const int passes = std::clamp(s.centric_code, 1, 2);
    const int nlt = std::clamp(s.nlt, 1, model::MAX_LATTICE_TRANSLATIONS);
    for (int n = 1; n <= atoms; ++n) {
        const std::size_t first = f.atoms.size();
        const Vec3& x = m.atom_xyz[n];
        for (int k = 1; k <= nsym; ++k)
            for (int c = 1; c <= passes; ++c)
                for (int l = 1; l <= nlt; ++l) {
                    const float sign = c == 2 ? -1.0f : 1.0f;
                    Vec3 p{};
                    for (std::size_t i = 0; i < 3; ++i) {
                        float v = s.op[k].translation[i];
                        for (std::size_t j = 0; j < 3; ++j)
                            v = v + s.op[k].rotation[i][j] * x[j];
                        p[i] = folded(sign * v + s.lattice_translation[l][i]);
                    }
                    const bool known = std::any_of(
                        f.atoms.begin() + static_cast<std::ptrdiff_t>(first), f.atoms.end(),
                        [&](const PictureAtom& a) { return same_place(a.xyz, p); });
                    if (!known)
                        f.atoms.push_back({model::trimmed(m.atom_label[n].view()), p,
                                           centres.count(n) > 0, f.atoms.size() == first});
                }
    }

    const float longest = longest_bond(m);
    const float limit = longest > 0.0f ? longest * BOND_MARGIN : BOND_WITHOUT_TABLE;
    // Images that the plane spacings put beyond the limit are not measured; the margin keeps
    // every image whose distance rounds to the limit.
    const std::array<double, 3> spacing = plane_spacings(m);
    const double reach = static_cast<double>(limit) * 1.001 + 1.0E-4;
    for (const PictureAtom& t : f.atoms) {
        if (!t.tetrahedral)
            continue;
        for (const PictureAtom& o : f.atoms) {
            if (o.tetrahedral)
                continue;
            auto near = [&](std::size_t c, int n) {
                const double span =
                    static_cast<double>(o.xyz[c]) + n - static_cast<double>(t.xyz[c]);
                return std::fabs(span) * spacing[c] <= reach;
            };
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j)
                    for (int k = -1; k <= 1; ++k) {
                        if (!near(0, i) || !near(1, j) || !near(2, k))
                            continue;
                        const Vec3 q{o.xyz[0] + float(i), o.xyz[1] + float(j), o.xyz[2] + float(k)};
                        if (geometry::point_distance(m, t.xyz, q) <= limit)
                            f.bonds.push_back({t.xyz, q});
                    }
        }
    }
    return f;
}

// The atom table as stored, with the bonds the job itself knows.
Framework atom_table(const JobModel& m)
{
    Framework f;
    f.cell = m.cell;
    const int total = std::clamp(m.total_atoms, 0, model::MAX_ATOMS);
    const int independent = std::clamp(m.atom_count, 0, total);
    auto parent = [&](int n) {
        const int p = n <= independent ? n : m.parent_atom[n];
        return p >= 1 && p <= independent ? p : n;
    };
    // T atoms are the centres of the connection table and their images; a job without one
    // has only its atom types to go by.
    const std::set<int> centres = tetrahedral_centres(m);
    for (int n = 1; n <= total; ++n) {
        const int p = parent(n);
        bool tetrahedral = centres.count(p) > 0;
        if (centres.empty()) {
            const int type = m.atom_type[p];
            tetrahedral = type >= 1 && type <= m.atom_type_count &&
                          !model::is_oxygen_name(m.atom_type_names[type]);
        }
        f.atoms.push_back(
            {model::trimmed(m.atom_label[n].view()), m.atom_xyz[n], tetrahedral, n <= independent});
    }

    std::set<std::pair<int, int>> pairs;
    auto bond = [&](int a, int b) {
        if (a < 1 || b < 1 || a > total || b > total || a == b)
            return;
        if (f.atoms[static_cast<std::size_t>(a - 1)].tetrahedral ==
            f.atoms[static_cast<std::size_t>(b - 1)].tetrahedral)
            return;
        pairs.insert({std::min(a, b), std::max(a, b)});
    };
    if (!centres.empty()) {
        // Each slot holds an O atom and the T atom beyond it.
        const int rows = std::clamp(m.tetcon_count, 0, model::MAX_TETCON);
        for (int t = 1; t <= rows; ++t) {
            const auto& row = m.tetcon_neighbour[t];
            for (std::size_t s = 0; s < 4; ++s) {
                bond(m.tetcon_centre[t], row[s]);
                bond(row[s], std::abs(row[s + 4]));
            }
        }
    } else {
        const int count = std::clamp(m.distance_count, 0, model::MAX_DISTANCES);
        for (int k = 1; k <= count; ++k)
            bond(m.dist_atom1[k], m.dist_atom2[k]);
    }
    for (const auto& [a, b] : pairs)
        f.bonds.push_back({m.atom_xyz[a], m.atom_xyz[b]});
    return f;
}

}  // namespace

Framework framework_of(const model::JobModel& m)
{
    return generated_by_this_group(m) ? cell_contents(m) : atom_table(m);
}

}  // namespace zor::report
