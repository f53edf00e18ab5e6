// Distances of the connection table, bond-distance functions and the equivalence test.
//
// A row:   centre | O1 O2 O3 O4 | T'1 T'2 T'3 T'4 | column 9 | column 10
// T'm is the T atom across Om; a slot whose bond is the image of an earlier bond keeps -T'm.
// Column 9 counts the bonds that got a bond function, column 10 the slots taken.
#include "geometry/tetrahedral_distances.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "geometry/distance_angle.hpp"
#include "io/layout.hpp"
#include "page/pages.hpp"

namespace zor::geometry {
namespace {

using model::JobModel;
using model::label_of;
using model::type_name;
using model::Vec3;

const io::Layout BRIDGING_ATOM_MISSING{
    "(/,/,'*** ERROR ON TETCON CARD NO ',I3,"
    "' : NUMBER OF BRIDGING ATOMS < NUMBER OF T - ATOMS')"};
const io::Layout NO_DISTANCE_FUNCTION{
    "(/,/,'***',' ERROR: NO DISTANCE FUNCTION SUPPLIED FOR BONDTYPE ,',A3,' - ',A3,' - ',A3,"
    "/,TR13,'SPECIFIED ON TETCON CARD NO',I3,' (',A6,'- ',A6,'... ',A6,' BOND)')"};
const io::Layout OUTER_ATOM_MISSING{
    "(/,/,'***',' ERROR ON TETCON CARD NO',I3,' : ','MISSIN OUTER T-ATOM FOR BOND ,',A6,'- ',"
    "A6)"};
const io::Layout TETRAHEDRON_INCOMPLETE{
    "(/,/,'***',' ERROR ON TETCON CARD NO',I3,"
    "' : ALL 4 O - AOMS ARE REQUIRED TO SPECIFY ALL INDEPENDENT,',' O - O DISTANCES')"};
const io::Layout OUTER_BOND_MISSING{
    "(/,/,'***',' ERROR: EQUIVALENT BOND IN ASYMMETRIC UNIT TO HE ,',A6,'- ',A6,"
    "' BOND IS NOT SPECIFIED ON A TETCON CARD')"};
const io::Layout DISTANCE_LIMIT{"(/,/,'***','* DIMENSION CHECK : NUMBER LIMITED TO * ',I4)"};

// Lengths closer than this are taken as equal.
constexpr float EQUAL_LENGTH = 0.00005f;
// The edge of a tetrahedron whose bond angle has the cosine -1/3.
constexpr float TETRAHEDRAL_EDGE_FACTOR = 0.6666667f;

constexpr std::size_t SLOTS = 4;

// Where an atom stands when its independent atom stands at p.
Vec3 place(const JobModel& m, int atom, const Vec3& p)
{
    if (atom <= m.atom_count)
        return p;
    const int g = atom - m.atom_count;
    return model::apply(m.gr[g], p, m.gt[g]);
}

// A distance as the equivalence test sees it: its two atoms and their independent atoms.
struct AtomPair {
    int atom1;
    int atom2;
    int source1;
    int source2;
};

AtomPair pair_of(const JobModel& m, int k)
{
    return {m.dist_atom1[k], m.dist_atom2[k], m.dist_source1[k], m.dist_source2[k]};
}

// Whether pair d2 is the image of pair d1 under the symmetry of the job. The two must join
// the same independent atoms, be equally long now, and stay equally long when their
// independent atoms are moved to a generic point of their sites.
bool pairs_equivalent(const JobModel& m, const AtomPair& d1, const AtomPair& d2)
{
    const int s11 = d1.source1;
    const int s12 = d1.source2;
    const int s21 = d2.source1;
    const int s22 = d2.source2;
    const bool straight = s11 == s21 && s12 == s22;
    const bool crossed = s11 == s22 && s12 == s21;
    if (!straight && !crossed)
        return false;

    if (std::fabs(atom_distance(m, d1.atom1, d1.atom2) - atom_distance(m, d2.atom1, d2.atom2)) >
        EQUAL_LENGTH)
        return false;

    // Equal lengths may be chance: they must stay equal with the independent atoms moved to
    // points of their sites that no structure has.
    const Vec3 v1{std::sin(1.0f), std::sin(2.0f), std::sin(3.0f)};
    const Vec3 v2{std::sin(4.0f), std::sin(5.0f), std::sin(6.0f)};
    const Vec3 p1 = model::apply(m.coord_map[s11], v1, m.atom_shift[s11]);
    const Vec3 p2 = s12 != s11 ? model::apply(m.coord_map[s12], v2, m.atom_shift[s12]) : p1;
    const float l1 = point_distance(m, place(m, d1.atom1, p1), place(m, d1.atom2, p2));
    const float l2 = s21 == s11 ? point_distance(m, place(m, d2.atom1, p1), place(m, d2.atom2, p2))
                                : point_distance(m, place(m, d2.atom1, p2), place(m, d2.atom2, p1));
    return std::fabs(l1 - l2) <= EQUAL_LENGTH;
}

int find_function(const JobModel& m, int key)
{
    for (int f = 1; f <= m.bondis_count; ++f)
        if (m.bondis_key[f] == key)
            return f;
    return 0;
}

// Raises distance_count and sets the new distance's atoms; 0, after the report, when the
// list is full.
int add_distance(Run& run, int atom1, int atom2)
{
    JobModel& m = run.model;
    if (m.distance_count + 1 > model::MAX_DISTANCES) {
        page::write(run, DISTANCE_LIMIT, model::MAX_DISTANCES);
        ++m.fatal_errors;
        return 0;
    }
    const int k = ++m.distance_count;
    m.dist_atom1[k] = atom1;
    m.dist_atom2[k] = atom2;
    m.dist_source1[k] = m.parent_atom[atom1];
    m.dist_source2[k] = m.parent_atom[atom2];
    return k;
}

void take_back(JobModel& m) { --m.distance_count; }

// Gives distance k its own prescribed-distance entry.
void enter(JobModel& m, int k, float value, float weight)
{
    m.do_value[k] = value;
    m.do_reference[k] = value;
    m.dist_do[k] = k;
    m.dist_weight[k] = weight;
    m.dist_state[k] = 1;
    m.do_mark[k] = model::Word();
    // A generated distance is never a refined prescribed distance; the entry may still hold
    // the variable of an earlier job.
    m.do_variable[k] = 0;
    const float wdo = weight * value;
    m.sum_wdo_sq += wdo * wdo;
}

// The first of the distances first..k-1 that distance k is equivalent to, or 0.
int earlier_equivalent(JobModel& m, int k, int first)
{
    for (int h = first; h < k; ++h)
        if (bonds_equivalent(m, h, k) == 1)
            return h;
    return 0;
}

// The bond function of a slot whose bond is equivalent to distance h: that of an earlier
// slot of the row holding h, else that of a slot of an earlier row that holds h (the rows
// after t still hold what an earlier job left).
int function_of_equivalent(const JobModel& m, int t, std::size_t slot, int h)
{
    for (std::size_t n = 0; n < slot; ++n)
        if (m.row_bond_distance[t][n] == h)
            return m.row_bond_function[t][n];
    for (int u = 1; u < t; ++u)
        for (std::size_t n = 0; n < SLOTS; ++n)
            if (m.row_bond_distance[u][n] == h && m.row_bond_function[u][n] != 0)
                return m.row_bond_function[u][n];
    return 0;
}

// T-O bonds and O-O edges of row t; false when the distance list is full.
bool bonds_and_edges(Run& run, int t)
{
    JobModel& m = run.model;
    std::array<int, 10>& row = m.tetcon_neighbour[t];
    std::array<int, 4>& bond = m.row_bond_distance[t];
    std::array<int, 4>& function = m.row_bond_function[t];
    int& with_function = row[model::ROW_BONDS_WITH_FUNCTION];
    int& taken = row[model::ROW_SLOTS_TAKEN];
    const int centre = m.tetcon_centre[t];

    // A row that the symmetry search could not complete keeps its counts; start afresh.
    with_function = 0;
    taken = 0;
    bond.fill(0);
    function.fill(0);
    m.row_edge_distance[t].fill(0);
    m.row_outer_distance[t].fill(0);
    m.row_tt_distance[t].fill(0);

    for (std::size_t s = 0; s < SLOTS; ++s) {
        const int o = row[s];
        const int outer = row[s + 4];
        if (o == 0 && outer == 0)
            break;
        if (o == 0) {
            page::write(run, BRIDGING_ATOM_MISSING, t);
            ++m.fatal_errors;
            continue;
        }
        const int k = add_distance(run, centre, o);
        if (k == 0)
            return false;
        if (const int h = earlier_equivalent(m, k, 1)) {
            take_back(m);
            row[s + 4] = -outer;
            bond[s] = h;
            function[s] = function_of_equivalent(m, t, s, h);
            ++taken;
        } else if (outer != 0) {
            const BondTypes types{parent_type(m, centre), parent_type(m, o),
                                  parent_type(m, outer)};
            const int f = find_function(m, bond_type_key(types));
            if (f == 0) {
                page::write(run, NO_DISTANCE_FUNCTION, type_name(m, types.t1),
                            type_name(m, types.t2), type_name(m, types.t3), t, label_of(m, centre),
                            label_of(m, o), label_of(m, outer));
                ++m.fatal_errors;
                // The bond has no prescribed value: it leaves the list again.
                take_back(m);
                continue;
            }
            enter(m, k, m.bondis_coef[f][0], m.bondis_weight[f][0]);
            function[s] = f;
            bond[s] = k;
            ++with_function;
            ++taken;
        } else {
            page::write(run, OUTER_ATOM_MISSING, t, label_of(m, centre), label_of(m, o));
            ++m.fatal_errors;
            take_back(m);
            ++taken;
        }
    }
    if (with_function >= 2 && taken != 4) {
        page::write(run, TETRAHEDRON_INCOMPLETE, t);
        ++m.fatal_errors;
    }

    const std::size_t n = static_cast<std::size_t>(taken);
    std::size_t p = 0;
    for (std::size_t m1 = 0; m1 + 1 < n; ++m1) {
        for (std::size_t m2 = m1 + 1; m2 < n; ++m2, ++p) {
            // Only a row already in error has a slot without an O atom here.
            if (row[m1] == 0 || row[m2] == 0)
                continue;
            const int k = add_distance(run, row[m1], row[m2]);
            if (k == 0)
                return false;
            if (const int h = earlier_equivalent(m, k, 1)) {
                take_back(m);
                m.row_edge_distance[t][p] = h;
                continue;
            }
            const int f1 = function[m1];
            const int f2 = function[m2];
            if (bond[m1] == 0 || bond[m2] == 0 || f1 == 0 || f2 == 0) {
                // An edge of a bond without a prescribed value has none either.
                take_back(m);
                continue;
            }
            const float d1 = m.do_value[bond[m1]];
            const float d2 = m.do_value[bond[m2]];
            const float value = std::sqrt(d1 * d1 + d2 * d2 + TETRAHEDRAL_EDGE_FACTOR * d1 * d2);
            const float weight = (m.bondis_weight[f1][1] + m.bondis_weight[f2][1]) * 0.5f;
            enter(m, k, value, weight);
            m.row_edge_distance[t][p] = k;
        }
    }
    return true;
}

// The slots of row t whose own bond was entered with a bond function, in slot order: the
// first of those with a positive T', as many as column 9 counts.
struct OwnBonds {
    std::array<std::size_t, SLOTS> slot{};
    std::size_t count = 0;
};

OwnBonds own_bonds(const JobModel& m, int t)
{
    OwnBonds out;
    const std::array<int, 10>& row = m.tetcon_neighbour[t];
    for (std::size_t s = 0; s < SLOTS; ++s) {
        if (out.count >= static_cast<std::size_t>(row[model::ROW_BONDS_WITH_FUNCTION]))
            break;
        // In a row already in error a positive T' may stand beside a bond without function.
        if (row[s + 4] > 0 && m.row_bond_function[t][s] != 0)
            out.slot[out.count++] = s;
    }
    return out;
}

// The bond T'-O as T''s own row made it, for every T-O bond with a function: of the
// distances between the same independent atoms, the one this bond is an image of. Where a
// pair of independent atoms has two bonds that are not images of each other, the first of
// them may be the other bond; only when none is an image is the first one taken.
void outer_bonds(Run& run)
{
    JobModel& m = run.model;
    for (int t = 1; t <= m.tetcon_count; ++t) {
        const OwnBonds own = own_bonds(m, t);
        for (std::size_t i = 0; i < own.count; ++i) {
            const std::size_t s = own.slot[i];
            const int o = m.tetcon_neighbour[t][s];
            const int outer = m.tetcon_neighbour[t][s + 4];
            const AtomPair bond{outer, o, m.parent_atom[outer], m.parent_atom[o]};
            int first = 0;
            int found = 0;
            for (int j = 1; j <= m.distance_count && found == 0; ++j) {
                if (m.dist_source1[j] != bond.source1 || m.dist_source2[j] != bond.source2)
                    continue;
                if (first == 0)
                    first = j;
                if (pairs_equivalent(m, pair_of(m, j), bond))
                    found = j;
            }
            if (found == 0)
                found = first;
            m.row_outer_distance[t][s] = found;
            if (found == 0) {
                page::write(run, OUTER_BOND_MISSING, label_of(m, outer), label_of(m, o));
                ++m.fatal_errors;
            }
        }
    }
}

// The T-T' distance across every T-O bond with a function; false when the list is full.
bool tt_distances(Run& run)
{
    JobModel& m = run.model;
    const int first = m.distance_count + 1;
    for (int t = 1; t <= m.tetcon_count; ++t) {
        const OwnBonds own = own_bonds(m, t);
        for (std::size_t i = 0; i < own.count; ++i) {
            const std::size_t s = own.slot[i];
            const int k = add_distance(run, m.tetcon_centre[t], m.tetcon_neighbour[t][s + 4]);
            if (k == 0)
                return false;
            if (const int h = earlier_equivalent(m, k, first)) {
                take_back(m);
                m.row_tt_distance[t][s] = h;
                continue;
            }
            const int outer_bond = m.row_outer_distance[t][s];
            if (outer_bond == 0) {
                // Without the bond on T''s side the distance has no prescribed value.
                take_back(m);
                continue;
            }
            const int f = m.row_bond_function[t][s];
            const float d1 = m.do_value[m.row_bond_distance[t][s]];
            const float d2 = m.do_value[outer_bond];
            const float theta = m.bondis_coef[f][3] * model::DEG_TO_RAD;
            const float value = std::sqrt(d2 * d2 + d1 * d1 - 2.0f * d1 * d2 * std::cos(theta));
            enter(m, k, value, m.bondis_weight[f][2]);
            m.row_tt_distance[t][s] = k;
        }
    }
    return true;
}

}  // namespace

int bond_type_key(const BondTypes& types)
{
    return ((types.t3 + 2) * model::TYPE_RADIX + types.t2 + 2) * model::TYPE_RADIX + types.t1;
}

BondTypes bond_types_of_key(int key)
{
    constexpr int SQUARE = model::TYPE_RADIX * model::TYPE_RADIX;
    const int high = key / SQUARE;
    const int rest = key - high * SQUARE;
    return {rest % model::TYPE_RADIX, rest / model::TYPE_RADIX - 2, high - 2};
}

float bond_function(const model::JobModel& m, int f, float angle)
{
    const std::array<float, 4>& coef = m.bondis_coef[f];
    const float delta = angle - coef[3];
    return coef[0] + coef[1] * delta + coef[2] * (delta * delta);
}

int bonds_equivalent(model::JobModel& m, int k1, int k2)
{
    m.equivalence_found = pairs_equivalent(m, pair_of(m, k1), pair_of(m, k2)) ? 1 : 0;
    return m.equivalence_found;
}

void build_tetrahedral_distances(Run& run)
{
    JobModel& m = run.model;
    for (int t = 1; t <= m.tetcon_count; ++t)
        if (!bonds_and_edges(run, t))
            return;
    outer_bonds(run);
    tt_distances(run);
}

}  // namespace zor::geometry
