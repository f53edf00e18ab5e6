// The interatomic distance listing and the tetrahedral parameters.
#include "listing/distances.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>

#include "geometry/tetrahedral_angles.hpp"
#include "page/pages.hpp"

namespace zor::listing {
namespace {

using model::JobModel;
using model::label_of;

// Two slashes end two records and the end of the layout ends a third, so this writes three empty
// records.
const io::Layout THREE_EMPTY{"(/,/)"};
const io::Layout DISTANCES_TITLE{"(' INTERATOMIC DISTANCES BEFORE CYCLE',I4)"};
// Printed over the title line, one blank after the cycle number.
const io::Layout APID_CYCLE_OVERPRINT{"('+',TR39,'OF APID CYCLE',I3)"};
const io::Layout DISTANCES_HEADING{
    "(/,/,' ATOM 1 ATOM 2 CALCULATED D PRESCRIBED DO',TR5,'DO-D    WEIGHT     W*(DO-D)')"};
//   atom 1  atom 2  D        DO            DO-D        WEIGHT    W*(DO-D)
//   |2-7   |9-14  |15-24    |25-38        |39-50      |51-60    |61-72
const io::Layout DISTANCE_ROW{"(TR1,A6,TR1,A6,F10.4,F14.4,F12.4,F10.4,F12.4)"};

const io::Layout TETRAHEDRA_TITLE{"(/,'    TETRAHEDRAL PARAMETERS BEFORE CYCLE ',I4)"};
const io::Layout TETRAHEDRA_APID_OVERPRINT{"('+',TR39,' OF APID CYCLE',I3)"};
const io::Layout CENTRAL_ATOM{
    "(/,'    CENTRAL ATOM: ',A8,/,"
    "'      ANION       D(T-X)    T2         T-X-T2     D(T-T2)')"};
const io::Layout BOND_ROW{"(TR6,A8,F10.4,TR4,A8,F10.3,F10.4)"};
// A slot whose bond is the image of an earlier one: the bond, no T' of its own.
const io::Layout EQUIVALENT_BOND_ROW{"(TR6,A8,F10.4)"};
const io::Layout EMPTY_SLOT_ROW{"(TR6,A8)"};
const io::Layout EDGES_HEADING{"(/,'          EDGE            D(X-X)    X-T-X')"};
const io::Layout EDGE_ROW{"(TR6,2A8,F10.4,F10.3)"};
const io::Layout EMPTY_EDGE_ROW{"(TR6,2A8)"};

// Slots 0 to 3 of the row hold the inner atoms, and the atom bound beyond slot s stands in slot s
// + 4. Each of the four slots gives one line in one of three forms. Without a bond only the label
// prints; with a bond, an outer atom and a T-T' distance the whole row prints; otherwise the line
// stops after the bond length.
void bond_lines(Run& run, int t)
{
    const JobModel& m = run.model;
    const std::array<int, 10>& row = m.tetcon_neighbour[t];
    for (std::size_t s = 0; s < 4; ++s) {
        page::count_line(run);
        const int o = row[s];
        const int outer = row[s + 4];
        const int bond = m.row_bond_distance[t][s];
        const int tt = m.row_tt_distance[t][s];
        // Distances are numbered from 1, so a 0 means that the slot has none. The test has to come
        // before dist_computed is read with that number.
        if (o <= 0 || bond == 0) {
            page::write(run, EMPTY_SLOT_ROW, label_of(m, o));
        } else if (outer > 0 && tt != 0) {
            page::write(run, BOND_ROW, label_of(m, o), m.dist_computed[bond], label_of(m, outer),
                        m.bridge_angle[t][s], m.dist_computed[tt]);
        } else {
            page::write(run, EQUIVALENT_BOND_ROW, label_of(m, o), m.dist_computed[bond]);
        }
    }
}

// Four corners give 4 * 3 / 2 = 6 edges, and edge_pair turns edge p into its two slots. The angle
// is stored under the same p, so the order of edge_pair and that of edge_angle must agree. An edge
// without a distance still prints both labels.
void edge_lines(Run& run, int t)
{
    const JobModel& m = run.model;
    const std::array<int, 10>& row = m.tetcon_neighbour[t];
    // The clamp keeps the count within the four inner slots, whatever the row holds.
    const int n = std::clamp(row[model::ROW_SLOTS_TAKEN], 0, 4);
    for (std::size_t p = 0; p < 6; ++p) {
        page::count_line(run);
        const geometry::SlotPair pair = geometry::edge_pair(n, static_cast<int>(p));
        const std::string_view o1 = label_of(m, row[static_cast<std::size_t>(pair.first)]);
        const std::string_view o2 = label_of(m, row[static_cast<std::size_t>(pair.second)]);
        const int edge = m.row_edge_distance[t][p];
        if (edge == 0)
            page::write(run, EMPTY_EDGE_ROW, o1, o2);
        else
            page::write(run, EDGE_ROW, o1, o2, m.dist_computed[edge], m.edge_angle[t][p]);
    }
}

}  // namespace

void distance_listing(Run& run)
{
    const JobModel& m = run.model;
    page::add_only(run, 2);
    page::write(run, THREE_EMPTY);
    page::reserve(run, 4);
    page::write(run, DISTANCES_TITLE, m.printed_cycle);
    // The '+' prints this record over the one before it, so nothing may be written between the
    // title and this line. The title takes 35 columns of text and 4 for the number; the added text
    // starts in column 41.
    if (m.current_apid_cycle != 0)
        page::write(run, APID_CYCLE_OVERPRINT, m.current_apid_cycle);
    page::add_only(run, 4);
    page::write(run, DISTANCES_HEADING);
    for (int k = 1; k <= m.distance_count; ++k) {
        page::add_then_check(run, 1);
        // The DO-D column is the stored residual, not the difference of the two values printed
        // beside it. The last column uses the root of the weight: a stored weight of 4.0 and a
        // residual of 0.01 print as 2.0000 and 0.0200.
        const float r = m.dist_residual[k];
        // The weight is held squared.
        const float w = std::sqrt(m.dist_weight[k]);
        // A distance without a prescribed value (only in a job with input errors) shows
        // asterisks there.
        const int d = m.dist_do[k];
        const float prescribed = d > 0 ? m.do_value[d] : std::numeric_limits<float>::quiet_NaN();
        page::write(run, DISTANCE_ROW, label_of(m, m.dist_atom1[k]), label_of(m, m.dist_atom2[k]),
                    m.dist_computed[k], prescribed, r, w, w * r);
    }
    page::write(run, THREE_EMPTY);
    page::add_only(run, 1);
    if (lists_tetrahedra(m))
        tetrahedral_parameters(run);
    page::add_then_check(run, 1);
}

bool lists_tetrahedra(const JobModel& m) { return m.tetcon_count != 0; }

// The bond and edge angles are only read here, so they must be up to date before the call. For
// each central atom the four bond lines come first and the six edge lines follow.
void tetrahedral_parameters(Run& run)
{
    const JobModel& m = run.model;
    page::add_only(run, 2);
    page::reserve(run, 4);
    page::write(run, TETRAHEDRA_TITLE, m.printed_cycle);
    if (m.current_apid_cycle != 0)
        page::write(run, TETRAHEDRA_APID_OVERPRINT, m.current_apid_cycle);
    page::add_only(run, 4);
    for (int t = 1; t <= m.tetcon_count; ++t) {
        page::add_only(run, 1);
        page::write(run, CENTRAL_ATOM, label_of(m, m.tetcon_centre[t]));
        bond_lines(run, t);
        page::add_only(run, 1);
        page::write(run, EDGES_HEADING);
        edge_lines(run, t);
    }
}

}  // namespace zor::listing
