// New prescribed distances of a framework after each APID cycle, and their listing.
//
// Per row of the connection table, one block:
//   T-O bonds     T  O   types  D  mark  OLD DO  CHANGE  NEW DO  DO-DO(START)  T- O- T'  T-O-T'
//   O-O edges     O  O          D  mark  OLD DO  CHANGE  NEW DO  DO-DO(START)  O- T- O   O-T-O
//   T-T' pairs    T  T'         D  mark  OLD DO  CHANGE  NEW DO  DO-DO(START)
#include "geometry/apid_geometry.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "geometry/distance_angle.hpp"
#include "geometry/tetrahedral_angles.hpp"
#include "geometry/tetrahedral_distances.hpp"
#include "io/layout.hpp"
#include "page/pages.hpp"

namespace zor::geometry {
namespace {

using model::difference;
using model::JobModel;
using model::label_of;
using model::Vec3;

// Turns the atom positions reached by an APID cycle into the distances prescribed for the next
// one, and lists old against new. The first pass restores the changed weights, saves each old DO
// and measures each distance. Angles come next, then new T-O bonds from their functions, and last
// the O-O and T-T' distances, which are computed from the new bonds. The passes share the model's
// distance arrays through the numbers held per row and slot, and a number of 0 or less stands for
// no distance. Marks set on the way raise weights and become asterisks in the listing, which
// therefore has to come last.
const io::Layout HEADING{"(/,/,' INTERATOMIC DISTANCES AND BOND ANGLES AFTER APID CYCLE',I4,/)"};
const io::Layout COLUMN_HEADING{
    "(' ATOM 1',TR4,'ATOM 2',TR4,'BOND  TYPE    OBSERVED D   OLD DO   CHANGE    NEW DO,',TR2,"
    "'DO-DO(START)',TR11,'BOND',TR13,'ANGLE')"};
const io::Layout ROW_GAP{"(/)"};
const io::Layout EMPTY_LINE{"(' ')"};
const io::Layout BOND_LINE{
    "(TR1,2(A6,TR4),3A4,F10.4,A2,F10.4,F9.4,TR1,F9.4,F11.4,TR6,A6,'- ',A6,'- ',A6,F8.1)"};
// The ten characters of '  CONSTANT' fill the columns of F9.4,TR1 in BOND_LINE, so NEW DO stays
// aligned. This layout takes one value fewer, since no change is passed.
const io::Layout BOND_LINE_CONSTANT{
    "(TR1,2(A6,TR4),3A4,F10.4,A2,F10.4,'  CONSTANT',F9.4,F11.4,TR6,A6,'- ',A6,'- ',A6,F8.1)"};
// TR11,F11.4 spans the same 22 columns as 3A4,F10.4 in the bond layout, so the observed distances
// line up although an edge has no type names.
const io::Layout EDGE_LINE{
    "(TR1,2(A6,TR4),TR11,F11.4,A2,F10.4,F9.4,TR1,F9.4,F11.4,TR6,A6,'- ',A6,'- ',A6,F8.1)"};
const io::Layout EDGE_LINE_CONSTANT{
    "(TR1,2(A6,TR4),TR11,F11.4,A2,F10.4,'  CONSTANT',F9.4,F11.4,TR6,A6,'- ',A6,'- ',A6,"
    "F8.1)"};
const io::Layout TT_LINE{"(TR1,2(A6,TR4),TR11,F11.4,A2,F10.4,F9.4,TR1,F9.4,F11.4)"};
const io::Layout TT_LINE_CONSTANT{"(TR1,2(A6,TR4),TR11,F11.4,A2,F10.4,'  CONSTANT',F9.4,F11.4)"};
// The five values are angle_ranges in index order: 0 is the relative bond tolerance, 1 and 2 bound
// the O-T-O angle, 3 and 4 the T-O-T angle.
const io::Layout RANGE_NOTE{
    "(/,/,' THE DISTANCES MARKED WITH AN ASTERISK ARE OUTSIDE',' THE FOLLOWING RANGES:',/,"
    "' FOR T-O BONDS: ABS(D-DO)/DO @',F5.2,/,' FOR O-O BONDS: O-T-O ANGLE:',F6.1,' -',F6.1,/,"
    "' FOR T-T BONDS: T-O-T ANGLE:',F6.1,' -',F6.1)"};
const io::Layout WEIGHTS_MULTIPLIED{"(' THEIR WEIGHTS HAVE BEEN MULTIPLIED BY',F10.1)"};
const io::Layout SECTION_END{"(/,/,/)"};

constexpr std::size_t SLOTS = 4;
// The edge of a tetrahedron whose bond angle has the cosine -1/3.
constexpr float TETRAHEDRAL_EDGE_FACTOR = 0.6666667f;
// measure_distances treats every state other than this one as marked, so a distance must hold it
// before its first cycle or its weight is divided without having been multiplied.
constexpr int IN_RANGE = 1;
constexpr int OUT_OF_RANGE = 2;

const model::Word MARK_C{"C"};

// A bond or edge marked C keeps its DO: the passes for new values skip it, and its line shows
// CONSTANT in place of a change.
bool constant(const JobModel& m, int k) { return m.do_mark[k] == MARK_C; }

// A slot whose T' is its own (positive); an equivalent slot keeps -T'.
bool own_outer(const std::array<int, 10>& row, std::size_t s) { return row[s + 4] > 0; }

// The slots a row has taken, as far as a row can hold.
std::size_t slots_taken(const std::array<int, 10>& row)
{
    const int n = row[model::ROW_SLOTS_TAKEN];
    // The clamp keeps slot indices within columns 0 to 3 of the row: a counter of -1 gives 0
    // slots, and 6 gives 4.
    return n < 0 ? 0 : n > 4 ? SLOTS : static_cast<std::size_t>(n);
}

// The O-O edges of a row, numbered as they were built: every pair of the slots taken, the
// first slot before the second.
template <class F>
void for_each_edge(const std::array<int, 10>& row, F&& edge)
{
    const std::size_t n = slots_taken(row);
    std::size_t p = 0;
    // Four slots give edges 0 to 5 in the order 01, 02, 03, 12, 13, 23. With three slots the pair
    // 12 is edge 2 instead of 3, so the numbering depends on the slot count. The number advances
    // even when the callback returns early. Writing m1 + 1 < n avoids the unsigned wrap of n - 1
    // for an empty row.
    for (std::size_t m1 = 0; m1 + 1 < n; ++m1)
        for (std::size_t m2 = m1 + 1; m2 < n; ++m2, ++p)
            edge(p, m1, m2);
}

// An absent bond gives length 0, for which vector_angle returns 0 degrees instead of dividing by
// it.
float length_of(const JobModel& m, int k) { return k > 0 ? m.dist_computed[k] : 0.0f; }

// Counts F^2 times in the next cycle; once per call, however often it is found outside.
void mark_out_of_range(JobModel& m, int k)
{
    if (k <= 0 || m.dist_state[k] == OUT_OF_RANGE)
        return;
    m.dist_state[k] = OUT_OF_RANGE;
    // With F = 3 a weight of 2 becomes 18, and the next call divides it by 9 again. The factor
    // must therefore stay the same between two calls, or the old weight does not come back.
    m.dist_weight[k] = m.dist_weight[k] * m.range_weight_factor_sq;
}

// Undoes the previous cycle's weight changes and measures every distance.
void measure_distances(JobModel& m)
{
    for (int k = 1; k <= m.distance_count; ++k) {
        if (m.dist_state[k] != IN_RANGE) {
            m.dist_state[k] = IN_RANGE;
            m.dist_weight[k] = m.dist_weight[k] / m.range_weight_factor_sq;
        }
        // Saved for every distance before any new value is set, so one that the later passes skip
        // is listed with a change of 0.
        m.previous_do[k] = m.do_value[k];
        m.dist_computed[k] = atom_distance(m, m.dist_atom1[k], m.dist_atom2[k]);
    }
}

// An edge is in range strictly inside R2..R3. The edges are numbered as the distances were
// built, so that each angle stands beside the distance of its own edge.
void measure_edge_angles(JobModel& m)
{
    const float low = m.angle_ranges[1];
    const float high = m.angle_ranges[2];
    for (int t = 1; t <= m.tetcon_count; ++t) {
        const std::array<int, 10>& row = m.tetcon_neighbour[t];
        const Vec3& centre = m.atom_xyz[m.tetcon_centre[t]];
        // The lengths passed on are those just measured, not the prescribed ones, so
        // measure_distances has to run first.
        for_each_edge(row, [&](std::size_t p, std::size_t m1, std::size_t m2) {
            if (row[m1] <= 0 || row[m2] <= 0)
                return;
            const float angle = vector_angle(
                m, difference(m.atom_xyz[row[m1]], centre), difference(m.atom_xyz[row[m2]], centre),
                length_of(m, m.row_bond_distance[t][m1]), length_of(m, m.row_bond_distance[t][m2]));
            m.edge_angle[t][p] = angle;
            // Written as a negated test so that an angle equal to a limit, or one that is not a
            // number, also counts as outside.
            if (!(low < angle && angle < high))
                mark_out_of_range(m, m.row_edge_distance[t][p]);
        });
    }
}

// The T-O bond of every own slot from its bond function at the observed bridge angle.
void new_bond_values(JobModel& m)
{
    // Every row is finished here before edges and T-T' distances are derived, because the outer
    // bond of a T-T' pair can get its new value from another row.
    const float bond_tolerance = m.angle_ranges[0];
    const float low = m.angle_ranges[3];
    const float high = m.angle_ranges[4];
    const float f_sq = m.range_weight_factor_sq;
    for (int t = 1; t <= m.tetcon_count; ++t) {
        const std::array<int, 10>& row = m.tetcon_neighbour[t];
        for (std::size_t s = 0; s < SLOTS; ++s) {
            const int e = m.row_bond_distance[t][s];
            const int f = m.row_bond_function[t][s];
            if (!own_outer(row, s) || e <= 0 || f <= 0 || constant(m, e))
                continue;
            const float theta = m.bridge_angle[t][s];
            // An angle on or beyond a limit marks the T-T' distance, not the bond. If the squared
            // factor is 1, marking changes no weight and the bond still gets its new value from
            // the function.
            if (theta <= low || theta >= high) {
                mark_out_of_range(m, m.row_tt_distance[t][s]);
                // With a weight factor the bond waits for its angle to come back in range.
                if (std::fabs(f_sq - 1.0f) > 1.0E-10f)
                    continue;
            }
            const float value = bond_function(m, f, theta);
            // A function far outside its angle range gives no distance at all: the bond keeps
            // its value, so nothing divides by it or prescribes a negative length.
            if (!(value > 0.0f)) {
                mark_out_of_range(m, e);
                continue;
            }
            m.do_value[e] = value;
            // The deviation is relative to the new value: a prescribed 1.60 against a measured
            // 1.70 gives 0.0625, which is marked at a tolerance of 0.05. The test above ensures
            // that the divisor is positive.
            if (std::fabs(value - m.dist_computed[e]) / value >= bond_tolerance)
                mark_out_of_range(m, e);
        }
    }
}

void new_edge_values(JobModel& m)
{
    for (int t = 1; t <= m.tetcon_count; ++t) {
        const std::array<int, 10>& row = m.tetcon_neighbour[t];
        for_each_edge(row, [&](std::size_t p, std::size_t m1, std::size_t m2) {
            const int e = m.row_edge_distance[t][p];
            const int b1 = m.row_bond_distance[t][m1];
            const int b2 = m.row_bond_distance[t][m2];
            if (e <= 0 || b1 <= 0 || b2 <= 0 || constant(m, e))
                return;
            const float d1 = m.do_value[b1];
            const float d2 = m.do_value[b2];
            m.do_value[e] = std::sqrt(d1 * d1 + d2 * d2 + TETRAHEDRAL_EDGE_FACTOR * d1 * d2);
        });
    }
}

// Sets each T-T' distance from the two bonds that meet at the bridging O atom, again by the law of
// cosines. Two bonds of 1.60 at 120 degrees give the root of 7.68, about 2.771. If the T-O bond is
// constant, the pair keeps its value.
void new_tt_values(JobModel& m)
{
    for (int t = 1; t <= m.tetcon_count; ++t) {
        const std::array<int, 10>& row = m.tetcon_neighbour[t];
        for (std::size_t s = 0; s < SLOTS; ++s) {
            const int bond = m.row_bond_distance[t][s];
            const int outer = m.row_outer_distance[t][s];
            const int tt = m.row_tt_distance[t][s];
            const int f = m.row_bond_function[t][s];
            if (!own_outer(row, s) || bond <= 0 || outer <= 0 || tt <= 0 || f <= 0 ||
                constant(m, bond))
                continue;
            const float d1 = m.do_value[bond];
            const float d2 = m.do_value[outer];
            // The angle is coefficient 3 of the bond function, held in degrees, and not the bridge
            // angle measured in this cycle.
            const float theta = m.bondis_coef[f][3] * model::DEG_TO_RAD;
            m.do_value[tt] = std::sqrt(d2 * d2 + d1 * d1 - 2.0f * d1 * d2 * std::cos(theta));
        }
    }
}

// ---- Listing ------------------------------------------------------------------------------

// The type name of an atom's deck atom.
std::string_view parent_type_name(const JobModel& m, int atom)
{
    return model::type_name(m, model::parent_type(m, atom));
}

std::string_view range_mark(const JobModel& m, int k)
{
    // Both results are two characters wide, to fill the A2 field that follows the observed
    // distance.
    return m.dist_state[k] == OUT_OF_RANGE ? " *" : "  ";
}

void bond_lines(Run& run, int t)
{
    const JobModel& m = run.model;
    const std::array<int, 10>& row = m.tetcon_neighbour[t];
    const int centre = m.tetcon_centre[t];
    for (std::size_t s = 0; s < SLOTS; ++s) {
        const int e = m.row_bond_distance[t][s];
        if (!own_outer(row, s) || e <= 0)
            continue;
        const int o = row[s];
        const int outer = row[s + 4];
        const float start = m.do_value[e] - m.do_reference[e];
        if (constant(m, e))
            page::write(run, BOND_LINE_CONSTANT, label_of(m, centre), label_of(m, o),
                        parent_type_name(m, centre), parent_type_name(m, o),
                        parent_type_name(m, outer), m.dist_computed[e], range_mark(m, e),
                        m.previous_do[e], m.do_value[e], start, label_of(m, centre), label_of(m, o),
                        label_of(m, outer), m.bridge_angle[t][s]);
        else
            page::write(run, BOND_LINE, label_of(m, centre), label_of(m, o),
                        parent_type_name(m, centre), parent_type_name(m, o),
                        parent_type_name(m, outer), m.dist_computed[e], range_mark(m, e),
                        m.previous_do[e], m.do_value[e] - m.previous_do[e], m.do_value[e], start,
                        label_of(m, centre), label_of(m, o), label_of(m, outer),
                        m.bridge_angle[t][s]);
        page::count_line(run);
    }
}

void edge_lines(Run& run, int t)
{
    const JobModel& m = run.model;
    const std::array<int, 10>& row = m.tetcon_neighbour[t];
    const int centre = m.tetcon_centre[t];
    for_each_edge(row, [&](std::size_t p, std::size_t m1, std::size_t m2) {
        const int e = m.row_edge_distance[t][p];
        if (e <= 0)
            return;
        const int o1 = row[m1];
        const int o2 = row[m2];
        const float start = m.do_value[e] - m.do_reference[e];
        if (constant(m, e))
            page::write(run, EDGE_LINE_CONSTANT, label_of(m, o1), label_of(m, o2),
                        m.dist_computed[e], range_mark(m, e), m.previous_do[e], m.do_value[e],
                        start, label_of(m, o1), label_of(m, centre), label_of(m, o2),
                        m.edge_angle[t][p]);
        else
            page::write(run, EDGE_LINE, label_of(m, o1), label_of(m, o2), m.dist_computed[e],
                        range_mark(m, e), m.previous_do[e], m.do_value[e] - m.previous_do[e],
                        m.do_value[e], start, label_of(m, o1), label_of(m, centre), label_of(m, o2),
                        m.edge_angle[t][p]);
        page::count_line(run);
    });
}

void tt_lines(Run& run, int t)
{
    const JobModel& m = run.model;
    const std::array<int, 10>& row = m.tetcon_neighbour[t];
    const int centre = m.tetcon_centre[t];
    for (std::size_t s = 0; s < SLOTS; ++s) {
        const int e = m.row_tt_distance[t][s];
        if (!own_outer(row, s) || e <= 0)
            continue;
        const int outer = row[s + 4];
        const float start = m.do_value[e] - m.do_reference[e];
        if (constant(m, e))
            page::write(run, TT_LINE_CONSTANT, label_of(m, centre), label_of(m, outer),
                        m.dist_computed[e], range_mark(m, e), m.previous_do[e], m.do_value[e],
                        start);
        else
            page::write(run, TT_LINE, label_of(m, centre), label_of(m, outer), m.dist_computed[e],
                        range_mark(m, e), m.previous_do[e], m.do_value[e] - m.previous_do[e],
                        m.do_value[e], start);
        page::count_line(run);
    }
}

void range_note(Run& run)
{
    const JobModel& m = run.model;
    bool any_outside = false;
    for (int k = 1; k <= m.distance_count; ++k)
        any_outside = any_outside || m.dist_state[k] == OUT_OF_RANGE;
    if (!any_outside)
        return;
    const std::array<float, 5>& r = m.angle_ranges;
    page::write(run, RANGE_NOTE, r[0], r[1], r[2], r[3], r[4]);
    page::add_only(run, 4);
    if (m.range_weight_factor_sq != 1.0f) {
        page::write(run, WEIGHTS_MULTIPLIED, std::sqrt(m.range_weight_factor_sq));
        page::add_only(run, 1);
    }
}

void write_listing(Run& run)
{
    JobModel& m = run.model;
    if (m.line_count >= 1)
        page::new_page(run);
    page::add_only(run, 4);
    page::write(run, HEADING, m.current_apid_cycle);
    page::count_line(run);
    page::write(run, COLUMN_HEADING);
    for (int t = 1; t <= m.tetcon_count; ++t) {
        page::add_only(run, 1);
        page::count_line(run);
        page::write(run, ROW_GAP);
        page::reserve_to_limit(run, 4);
        bond_lines(run, t);

        page::write(run, EMPTY_LINE);
        page::count_line(run);
        page::reserve_to_limit(run, 6);
        edge_lines(run, t);

        page::write(run, EMPTY_LINE);
        page::add_then_check(run, 1);
        page::reserve_to_limit(run, 4);
        tt_lines(run, t);
    }
    range_note(run);
    page::write_then_check(run, 4, SECTION_END);
}

}  // namespace

// The order of the steps matters. measure_distances clears the old marks, so it must precede every
// pass that sets new ones. The bond pass reads the bridge angles, and the edge and T-T' passes
// read the new bond values. Counting the cycle first makes the heading show the cycle just ended,
// so a count of 0 is listed as 1.
void after_apid_cycle(Run& run)
{
    JobModel& m = run.model;
    ++m.current_apid_cycle;
    measure_distances(m);
    compute_bridge_angles(m);
    measure_edge_angles(m);
    new_bond_values(m);
    new_edge_values(m);
    new_tt_values(m);
    write_listing(run);
}

}  // namespace zor::geometry
