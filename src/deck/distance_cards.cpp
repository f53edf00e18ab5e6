// DISTAN cards and the completion of the distance list.
#include "deck/distance_cards.hpp"

#include <cmath>
#include <string_view>

#include "deck/card_fields.hpp"
#include "deck/connectivity_cards.hpp"
#include "geometry/tetrahedral_distances.hpp"
#include "page/pages.hpp"

namespace zor::deck {
namespace {

using model::JobModel;

//  columns 8-13    15-20    22-31  32-41   42    43-52
//          atom 1  atom 2   DO     weight  mark  reference value of the ratio
const io::Layout DISTAN_CARD{"(TR7,2(A6,TR1),2F10.5,A1,F10.5)"};

const io::Layout DISTANCE_LIMIT{
    "(/,/,'***',' DIMENSION CHECK: NUMBER OF DISTAN CARDS',' IMITED TO,',I4)"};
const io::Layout ALREADY_SPECIFIED{
    "(/,/,' DISTANCE ',A6,'- ',A6,' IS SYMMETRICALLY EQUIVALENT TO',' DISTANCE ',A6,'- ',A6,"
    "' ALREADY SPECIFIED. IT IS IGNORED.')"};
const io::Layout MISSING_FIRST_DISTANCE{
    "(/,/,'***',' ERROR ON DISTAN CARD NO 1: MISSING FIRST',' PRESCRIBED DISTANCE')"};
const io::Layout RATIO_LIMIT{
    "(/,/,'***',' DIMENSION CHECK: NUMBER OF PRESCRIBED',' RAIOS LIMITED TO,',I3)"};
const io::Layout SYMSIG_LIMIT{
    "(/,/,'***','DIMENSION CHECK: INCREASE DIMENSION OF SYMSIG SEE,',' SUBROUTINE DATIN)',/)"};
const io::Layout MORE_VARIABLES{
    "(/,/,'***',' ERROR: THERE ARE MORE VARIABLES THAN EQUATION/',/,/,"
    "TR11,'EXECUTION OF THIS JOB IS TERMINATED')"};

// Prescribed distances closer than this share an entry in constant-ratio refinement.
constexpr float SAME_DO = 1.0E-6f;

// A distance, weight or reference of zero or less counts as not given. The code then falls back on
// the last distance or on 1.0, so a short card can rely on the one before it.
struct DistanFields {
    model::Label label1;
    model::Label label2;
    float distance = 0.0f;
    float weight = 0.0f;
    model::Word mark;
    float reference = 0.0f;
};

// Takes back the distance a card was to add.
void drop_card_distance(JobModel& m)
{
    // Only the counts go back. What was already written at the dropped index stays there until the
    // next card takes the same slot.
    m.distan_distances -= 1;
    m.distance_count = m.connectivity_distances + m.distan_distances;
}

using model::label_of;

// The card gives a generated distance e its own prescribed value and weight.
void redefine(Run& run, const DistanFields& f, int e)
{
    JobModel& m = run.model;
    if (m.cycle_seen == 0)
        m.redefined_flag = 1;
    // A card without a distance repeats the last prescribed value; the error is reported only when
    // no value has been given yet.
    const float value = f.distance > 0.0f ? f.distance : m.last_do;
    if (value > 0.0f) {
        // The value is stored under the distance number e itself, not through dist_do, so this
        // relies on generated distance e having prescribed entry e.
        m.do_value[e] = value;
        m.do_reference[e] = value;
        m.last_do = value;
        m.dist_weight[e] = f.weight > 0.0f ? f.weight : m.dist_weight[m.last_distance];
    } else {
        page::write(run, MISSING_FIRST_DISTANCE);
        ++m.fatal_errors;
    }
    // The card only changes e, so its provisional slot is given back. Making e the last distance
    // lets a following card without a weight take over the one set here.
    drop_card_distance(m);
    m.last_distance = e;
}

// The prescribed-distance variable of a mark in constant-ratio refinement, made when new.
int ratio_variable(JobModel& m, const model::Word& mark)
{
    // Cards with the same mark share one variable. Each new mark raises ndov, which
    // number_variables adds to the total nv.
    for (int v = 1; v <= m.ndov; ++v)
        if (m.do_mark[v] == mark)
            return v;
    m.ndov += 1;
    m.do_mark[m.ndov] = mark;
    return m.ndov;
}

// A distance of its own: its prescribed-distance entry and weight. False, after the report,
// when constant-ratio refinement has no room for another prescribed distance.
bool new_distance(Run& run, const DistanFields& f, int d)
{
    JobModel& m = run.model;
    // The count includes this card but not dropped or redefining ones, so above 1 there is an
    // earlier listed distance. The new one then shares the prescribed entry of the last distance
    // instead of making its own.
    if (f.distance <= 0.0f && m.distan_distances > 1) {
        m.dist_do[d] = m.dist_do[m.last_distance];
        m.dist_weight[d] = f.weight > 0.0f ? f.weight : m.dist_weight[m.last_distance];
        return true;
    }
    if (f.distance <= 0.0f) {
        page::write(run, MISSING_FIRST_DISTANCE);
        ++m.fatal_errors;
    }
    m.dist_weight[d] = f.weight > 0.0f ? f.weight : 1.0f;

    const bool const_ratio = m.const_ratio_cycles != 0;
    if (const_ratio) {
        // Equal distances share one entry here: two cards with 1.610 get the same k, while 1.610
        // and 1.611 differ by 0.001 and get two.
        for (int k = 1; k <= m.do_count; ++k) {
            if (std::fabs(f.distance - m.do_value[k]) <= SAME_DO) {
                m.dist_do[d] = k;
                return true;
            }
        }
    }

    const int k = m.do_count + 1;
    if (const_ratio && k > model::MAX_RATIOS) {
        page::write(run, RATIO_LIMIT, model::MAX_RATIOS);
        ++m.fatal_errors;
        return false;
    }
    // The count is raised only after the limit check, so a refused card leaves no entry behind.
    m.do_count = k;
    m.do_value[k] = f.distance;
    m.do_reference[k] = f.distance;
    m.dist_do[d] = k;
    m.last_do = f.distance;
    if (!const_ratio) {
        m.do_mark[k] = f.mark;
    } else if (f.mark.is_blank()) {
        m.do_variable[k] = 0;
    } else {
        // The ratio scales the distance against the reference: 1.68 with reference 1.60 gives
        // 1.05, and no reference gives 1. A blank mark gets variable 0 instead, which ties the
        // entry to no ratio variable.
        m.do_ratio[k] = f.reference > 0.0f ? f.distance / f.reference : 1.0f;
        m.do_variable[k] = ratio_variable(m, f.mark);
    }
    return true;
}

}  // namespace

// The card is counted first and given a provisional slot behind the generated distances: with 40
// of those, the third listed distance gets d = 43. Each exit that does not keep the distance must
// call drop_card_distance, or an unfinished entry would stay in the list.
void distan_card(Run& run, const model::CardImage& card)
{
    JobModel& m = run.model;
    // The generated distances come first: they are made when the first DISTAN card is read.
    expand_connectivity(run, ExpansionPoint::first_distan);

    m.distan_distances += 1;
    const int d = m.connectivity_distances + m.distan_distances;
    if (d > model::MAX_DISTANCES) {
        page::write(run, DISTANCE_LIMIT, model::MAX_DISTANCES);
        ++m.fatal_errors;
        drop_card_distance(m);
        return;
    }
    m.distance_count = d;

    DistanFields f;
    if (!read_fields(run, card, DISTAN_CARD, f.label1, f.label2, f.distance, f.weight, f.mark,
                     f.reference)) {
        drop_card_distance(m);
        return;
    }
    // The first card has no earlier card to take a weight from, so it gets 1 before redefine or
    // new_distance can look at last_distance.
    if (f.weight <= 0.0f && m.distan_distances == 1)
        f.weight = 1.0f;

    const int atom1 = model::find_label(m, f.label1, m.total_atoms);
    // The second label is looked up only when the first is known, so one test covers both and the
    // message names the first label that failed.
    const int atom2 = atom1 == 0 ? 0 : model::find_label(m, f.label2, m.total_atoms);
    if (atom2 == 0) {
        page::write(run, UNKNOWN_LABEL, card.view().substr(0, 6), m.distan_distances,
                    atom1 == 0 ? f.label1 : f.label2);
        drop_card_distance(m);
        page::write_card_image(run, card);
        ++m.fatal_errors;
        return;
    }
    // The atoms must be in the model before the search below, because bonds_equivalent is given
    // only the distance numbers e and d.
    m.dist_atom1[d] = atom1;
    m.dist_atom2[d] = atom2;
    m.dist_source1[d] = m.parent_atom[atom1];
    m.dist_source2[d] = m.parent_atom[atom2];

    for (int e = 1; e < d; ++e) {
        if (geometry::bonds_equivalent(m, e, d) != 1)
            continue;
        // Generated distances come first in the list. A match with one of them changes its value,
        // whereas a match with an earlier DISTAN distance leaves that distance as it was.
        if (e <= m.connectivity_distances) {
            redefine(run, f, e);
            return;
        }
        if (m.cycle_seen == 0) {
            page::write(run, ALREADY_SPECIFIED, f.label1, f.label2, label_of(m, m.dist_atom1[e]),
                        label_of(m, m.dist_atom2[e]));
            page::add_only(run, 1);
            page::count_line(run);
        }
        drop_card_distance(m);
        // Even an ignored card sets what following cards inherit: the matching distance becomes
        // the last one, and a distance given here becomes last_do.
        m.last_distance = e;
        if (f.distance > 0.0f)
            m.last_do = f.distance;
        return;
    }

    if (!new_distance(run, f, d)) {
        // A distance without a prescribed-distance entry must not stay in the list.
        drop_card_distance(m);
        return;
    }
    // This waits until new_distance has returned, since that function still takes missing values
    // from the previous last distance.
    m.last_distance = d;
    m.dist_state[d] = 1;
    // The sum needs the weight as given, before complete_distances squares it: weight 2 and
    // distance 1.6 add 3.2 squared, or 10.24.
    const float wdo = m.dist_weight[d] * m.do_value[m.dist_do[d]];
    m.sum_wdo_sq += wdo * wdo;
}

// It must run once per job, as a second pass would square the weights again. The symmetry class is
// 0 when neither atom has a coordinate map, -1 when the parent atoms differ, and otherwise the
// number of a SYMSIG matrix.
void complete_distances(Run& run)
{
    JobModel& m = run.model;
    for (int d = 1; d <= m.distance_count; ++d) {
        m.dist_weight[d] = m.dist_weight[d] * m.dist_weight[d];
        const int a1 = m.dist_atom1[d];
        const int a2 = m.dist_atom2[d];
        if (m.coord_map_flag[a1] == 0 && m.coord_map_flag[a2] == 0) {
            m.dist_symmetry[d] = 0;
            continue;
        }
        if (m.dist_source1[d] != m.dist_source2[d]) {
            m.dist_symmetry[d] = -1;
            continue;
        }
        const int s = m.symsig_count + 1;
        if (s > model::MAX_SYMSIG) {
            page::write(run, SYMSIG_LIMIT);
            ++m.fatal_errors;
            // The remaining distances keep unsquared weights and no class; the fatal error makes
            // complete_input give the job up before they are used.
            return;
        }
        m.symsig_count = s;
        m.dist_symmetry[d] = s;
        // An atom without a map takes the identity, so one difference covers both an atom with its
        // image and two images of one atom.
        const model::Mat3& m1 = m.coord_map_flag[a1] != 0 ? m.coord_map[a1] : model::IDENTITY;
        const model::Mat3& m2 = m.coord_map_flag[a2] != 0 ? m.coord_map[a2] : model::IDENTITY;
        m.symsig[s] = model::difference(m1, m2);
    }
}

void check_variable_count(Run& run)
{
    JobModel& m = run.model;
    // Equality is allowed: 30 variables pass with 30 distances, 31 do not.
    if (m.nv > m.distance_count) {
        page::write(run, MORE_VARIABLES);
        ++m.fatal_errors;
    }
}

}  // namespace zor::deck
