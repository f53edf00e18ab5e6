// Parameters after a cycle, coordinates of an APID set, and the total shifts of a job.
#include "listing/cycle_results.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

#include "geometry/metric_tensor.hpp"
#include "listing/job_parameters.hpp"
#include "page/pages.hpp"

namespace zor::listing {
namespace {

using model::JobModel;
using model::Vec3;

// Degrees per radian, for the angles of the cell.
constexpr float RAD_TO_DEG = 57.295776f;

// Three slashes end three empty records and the end of the layout ends a fourth.
const io::Layout FOUR_EMPTY{"(/,/,/)"};
const io::Layout CYCLE_TITLE{
    "(/,/,' PARAMETERS AFTER CYCLE ',I4,/,/,"
    "TR4,' PARAMETER',TR6,'OLD',TR7,'CHANGE',TR6,'NEW',"
    "TR20,' PARAMETER',TR6,'OLD',TR7,'CHANGE',TR6,'NEW',/)"};
//   name    old        change     new
//   |9-12  |16-25     |27-36     |38-47
const io::Layout CELL_ROW{"(TR8,A4,TR3,F10.5,TR1,F10.5,TR1,F10.5)"};
// The name fills columns 9-14 and each value has 11, so the numbers end in columns 25, 36 and 47,
// right under those of CELL_ROW.
const io::Layout VOLUME_ROW{"(TR8,'VOLUME',3F11.5)"};
const io::Layout EMPTY_RECORD{"()"};

const io::Layout ATOM_ONE{"(TR1,'ATOM',TR1,A6)"};
// The second atom starts 61 columns right of the first (63 against 2), the same step as from 9 to
// 70 in AXIS_ROW and SHIFT_ROW. Change one of these layouts and the others must follow.
const io::Layout ATOM_PAIR{"(TR1,'ATOM',TR1,A6,TR50,'ATOM',TR1,A6)"};
// One axis of an atom pair: name, old, change, new at 9-47 for the first atom and at
// 70-108 for the second; a lone atom's record ends after its own fields.
const io::Layout AXIS_ROW{
    "(TR8,A4,TR3,F10.5,TR1,F10.5,TR1,F10.5,TR22,A4,TR3,F10.5,TR1,F10.5,TR1,F10.5)"};

const io::Layout DEPENDENT_HEADING{
    "(/,/,' SYMMETRICALLY DEPENDENT ATOMS',/,/,TR1,'ATOM',TR6,'X',TR8,'Y',TR8,'Z',/)"};
const io::Layout DEPENDENT_ROW{"(TR1,A6,F8.5,TR1,F8.5,TR1,F8.5)"};

const io::Layout DIFFERENCE_HEADING{
    "(/,/,' DIFFERENCE VECTORS TO INITIAL COORDINATES',/,/,"
    "TR1,'ATOM',TR11,'DX',TR9,'DY',TR9,'DZ',/)"};
const io::Layout DIFFERENCE_ROW{"(TR1,A6,TR2,3F11.5)"};

const io::Layout RESTRICTIONS_TITLE{"(/,/,' LINEAR RESTRICTIONS AFTER CYCLE ',I4)"};
const io::Layout HARD_OMITTED{"(/,/,' (HARD RESTRICTIONS ARE OMITTED FROM THIS LIST)')"};
const io::Layout RESTRICTIONS_HEADING{
    "(' NO OF CONDITION',TR9,'C',TR12,'WEIGHT*C',TR2,'WEIGHT*C/NO OF TERMS',/)"};
const io::Layout RESTRICTION_ROW{"(TR5,I4,TR4,3F16.5)"};

const io::Layout PRESCRIBED_HEADING{
    "(/,/,' PRESCRIBED DISTANCES',/,/,/,TR7,'OLD',TR7,'CHANGE',TR6,'NEW',/)"};
const io::Layout PRESCRIBED_ROW{"(TR1,3F11.5)"};

const io::Layout RANDOM_TITLE{
    "(/,/,' RANDOM COORDINATES (STARTING VALUES) OF SET',I3,/,"
    "' ----------------------------------------------',/,/,"
    "' GENERATOR STARTING NUMBER WAS',I12)"};
// The set line ends in column 83 and RHO_OVERPRINT starts its text in column 87. Fields widened
// here by more than three columns in all would be overprinted.
const io::Layout SET_RECORD{
    "(/,/,' SET',I4,':',TR2,'AFTER CYCLE NUMBER',I5,TR11,'R =',F13.8,TR3,'SIGMA=',F13.8)"};
// Printed on the set line.
const io::Layout RHO_OVERPRINT{"('+',TR85,'RHO=',F13.8)"};
const io::Layout SINGLE_BLANK{"(' ')"};
const io::Layout SET_ATOM_ROW{"(TR1,'ATOM',TR1,A6,3F10.5)"};

const io::Layout SHIFTS_TITLE{
    "(' TOTAL PARAMETER SHIFTS AFTER ',2A8,/,/,"
    "TR4,' PARAMETER',TR4,'INITIAL',TR5,'CHANGE',TR6,'FINAL',TR6,'SHIFT',"
    "TR7,' PARAMETER',TR4,'INITIAL',TR5,'CHANGE',TR6,'FINAL',TR6,'SHIFT',/)"};
//   name    initial    change     final      shift
//   |9-12  |16-25     |27-36     |38-47     |49-58     and again at 70-119
const io::Layout SHIFT_ROW{
    "(TR8,A4,TR3,F10.5,TR1,F10.5,TR1,F10.5,TR1,F10.5,"
    "TR11,A4,TR3,F10.5,TR1,F10.5,TR1,F10.5,TR1,F10.5)"};
// The 31 skipped columns bring the length to 49-58, under the SHIFT column of SHIFT_ROW; in the
// pair the second length stands at 110-119 in the same way.
const io::Layout MAGNITUDE_ONE{"(TR8,'MAGNITUDE',TR31,F10.5)"};
const io::Layout MAGNITUDE_PAIR{"(TR8,'MAGNITUDE',TR31,F10.5,TR11,'MAGNITUDE',TR31,F10.5)"};

// Padded to the four characters of the A4 field, so that the letter stands at its left edge; a
// bare "X" would move to the right.
constexpr std::array<std::string_view, 3> AXIS_NAMES{"X   ", "Y   ", "Z   "};

bool is_hard(const JobModel& m, int r) { return m.r_hard[r] == 1; }

// The independent atoms in pairs (1 and 2, 3 and 4, ...), an odd last one alone; `block`
// is called with the first atom and the second, 0 for none.
template <class Block>
void atom_pairs(const JobModel& m, Block block)
{
    // Five atoms give the calls (1,2), (3,4) and (5,0); no atoms give no call. Atoms are numbered
    // from 1, which leaves 0 free to mean that there is no second one.
    for (int first = 1; first <= m.atom_count; first += 2)
        block(first, first + 1 <= m.atom_count ? first + 1 : 0);
}

void atom_record(Run& run, int first, int second)
{
    const JobModel& m = run.model;
    // Five lines are the whole block of a pair: this heading, three axis rows and the magnitude
    // line that the total shifts add.
    page::reserve(run, 5);
    page::add_then_check(run, 1);
    if (second == 0)
        page::write(run, ATOM_ONE, m.atom_label[first].view());
    else
        page::write(run, ATOM_PAIR, m.atom_label[first].view(), m.atom_label[second].view());
}

// ---------------------------------------------------------------------------------------
// Cycle form.

void cycle_heading(Run& run)
{
    const JobModel& m = run.model;
    page::add_only(run, 8);
    page::write(run, FOUR_EMPTY);
    // m refers to the run's own model, so line_count is read here as the call above left it. With
    // a limit of 60, a count of 56 starts a new page and 55 does not. On a new page the heading is
    // counted afresh as 5, since the four empty records stayed behind on the old one.
    if (m.line_count + 4 >= m.line_limit) {
        page::new_page(run);
        page::add_only(run, 5);
    }
    page::write(run, CYCLE_TITLE, m.current_cycle);
}

void cell_changes(Run& run)
{
    const JobModel& m = run.model;
    // Copies, because the angles are turned into degrees below and the model must keep its
    // radians.
    std::array<float, 6> old_cell = m.cell_old;
    std::array<float, 6> new_cell = m.cell;
    // Entries 0 to 2 are the cell lengths and stay as they are; 3 to 5 are the angles.
    for (std::size_t p = 3; p < 6; ++p) {
        old_cell[p] = old_cell[p] * RAD_TO_DEG;
        new_cell[p] = new_cell[p] * RAD_TO_DEG;
    }
    for (std::size_t p = 0; p < 6; ++p) {
        page::add_then_check(run, 1);
        page::write(run, CELL_ROW, m.cell_names[p].view(), old_cell[p], new_cell[p] - old_cell[p],
                    new_cell[p]);
    }
    // These calls pass the angles in degrees, so they must stay below the conversion loop.
    const float old_volume = geometry::cell_volume(old_cell[0], old_cell[1], old_cell[2],
                                                   old_cell[3], old_cell[4], old_cell[5]);
    const float new_volume = geometry::cell_volume(new_cell[0], new_cell[1], new_cell[2],
                                                   new_cell[3], new_cell[4], new_cell[5]);
    page::write(run, VOLUME_ROW, old_volume, new_volume - old_volume, new_volume);
    page::write_then_check(run, 1, EMPTY_RECORD);
}

void coordinate_changes(Run& run)
{
    const JobModel& m = run.model;
    atom_pairs(m, [&](int first, int second) {
        atom_record(run, first, second);
        for (std::size_t c = 0; c < 3; ++c) {
            page::add_then_check(run, 1);
            const float old1 = m.x_old[first][c];
            const float new1 = m.atom_xyz[first][c];
            if (second == 0) {
                // Just four values are given for a lone atom, and the record ends where the values
                // run out, before the second atom's columns.
                page::write(run, AXIS_ROW, AXIS_NAMES[c], old1, new1 - old1, new1);
            } else {
                const float old2 = m.x_old[second][c];
                const float new2 = m.atom_xyz[second][c];
                page::write(run, AXIS_ROW, AXIS_NAMES[c], old1, new1 - old1, new1, AXIS_NAMES[c],
                            old2, new2 - old2, new2);
            }
        }
    });
}

void dependent_atoms(Run& run)
{
    const JobModel& m = run.model;
    // The 6 are the records of the heading: two empty ones, the title, an empty one, the column
    // names and another empty one.
    page::reserve(run, m.generation_count + 6);
    page::add_only(run, 6);
    page::write(run, DEPENDENT_HEADING);
    // Generated atoms follow the independent ones in the same arrays: with 4 independent atoms and
    // 7 in total, the rows are for atoms 5, 6 and 7.
    for (int n = m.atom_count + 1; n <= m.total_atoms; ++n) {
        page::add_then_check(run, 1);
        const Vec3& x = m.atom_xyz[n];
        page::write(run, DEPENDENT_ROW, m.atom_label[n].view(), x[0], x[1], x[2]);
    }
}

void restriction_values(Run& run)
{
    const JobModel& m = run.model;
    if (m.line_count + (m.nlinres - m.nhard) + 8 >= m.line_limit)
        page::new_page(run);
    page::write(run, RESTRICTIONS_TITLE, m.current_cycle);
    page::add_only(run, 6);
    if (m.nhard != 0) {
        page::write(run, HARD_OMITTED);
        page::add_only(run, 2);
    }
    page::write(run, RESTRICTIONS_HEADING);
    // Hard restrictions are left out but keep their numbers.
    for (int r = 1; r <= m.nlinres; ++r) {
        // If the second of three restrictions is hard, the rows are numbered 1 and 3, so a number
        // still finds its restriction in the model.
        if (is_hard(m, r))
            continue;
        // The weight of the LINRES card, from the weight as stored.
        const float w = std::sqrt(m.r_weight[r]) / m.linres_weight_factor;
        const float c = m.r_constant[r];
        page::add_then_check(run, 1);
        // A stored weight of 400 with a factor of 10 gives w = 20 / 10 = 2. For c = 0.03 over 3
        // terms the row then shows 0.03, 0.06 and 0.02.
        page::write(run, RESTRICTION_ROW, r, c, w * c, w * c / static_cast<float>(m.r_terms[r]));
    }
}

// The difference vectors to the input coordinates, with the values of the soft
// restrictions.
void restriction_sections(Run& run)
{
    const JobModel& m = run.model;
    page::reserve(run, m.atom_count + 6);
    page::add_only(run, 6);
    page::write(run, DIFFERENCE_HEADING);
    for (int k = 1; k <= m.atom_count; ++k) {
        page::add_then_check(run, 1);
        const Vec3& x = m.atom_xyz[k];
        const Vec3& x0 = m.atom_xyz_input[k];
        // Measured from the input coordinates, not from x_old, so the vectors hold the sum of all
        // shifts so far and not the last cycle's alone.
        page::write(run, DIFFERENCE_ROW, m.atom_label[k].view(), x[0] - x0[0], x[1] - x0[1],
                    x[2] - x0[2]);
    }
    // Equal counts mean that every restriction is hard; the table would have headings and no rows.
    if (m.nlinres != m.nhard)
        restriction_values(run);
}

void prescribed_distances(Run& run)
{
    const JobModel& m = run.model;
    page::add_only(run, 3);
    page::write(run, PRESCRIBED_HEADING);
    for (int d = 1; d <= m.do_count; ++d) {
        page::add_then_check(run, 1);
        page::write(run, PRESCRIBED_ROW, m.do_old[d], m.do_value[d] - m.do_old[d], m.do_value[d]);
    }
}

// What follows the parameters after a cycle, and the total shifts of an APID run.
void auxiliary_lists(Run& run)
{
    // The difference vectors appear for restrictions of either kind; the table of values inside
    // needs a soft one.
    const JobModel& m = run.model;
    if (m.nlinres != 0)
        restriction_sections(run);
    if (m.const_ratio_cycles != 0)
        prescribed_distances(run);
}

void cycle_form(Run& run)
{
    const JobModel& m = run.model;
    cycle_heading(run);
    if (m.refine_cell != 0)
        cell_changes(run);
    if (m.coord_var_count != 0)
        coordinate_changes(run);
    if (m.generation_count != 0)
        dependent_atoms(run);
    auxiliary_lists(run);
}

// ---------------------------------------------------------------------------------------
// APID form.

void apid_form(Run& run)
{
    const JobModel& m = run.model;
    // parameter_listing comes here only when lists_apid_form holds, so this test fails only at
    // cycle 0, when the coordinates are still the starting values and there is no R to print.
    if (!lists_apid_set_after_cycle(m)) {
        // A page with nothing on it yet is used as it is, which avoids an empty sheet.
        if (m.line_count > 0)
            page::new_page(run);
        page::write(run, RANDOM_TITLE, m.current_set, m.random_start);
        page::add_only(run, 4);
    } else {
        // Only the first cycle of a set starts a page; later cycles follow below it.
        if (m.line_count > 0 && m.current_cycle == 1)
            page::new_page(run);
        page::add_only(run, 3);
        page::write(run, SET_RECORD, m.current_set, m.current_cycle, m.r_factor, m.sigma);
        // This must directly follow the set record: its "+" control returns to the start of that
        // line without a line feed. It therefore adds no line to the count.
        if (m.nlinres != m.nhard)
            page::write(run, RHO_OVERPRINT, m.rho);
    }
    page::write(run, SINGLE_BLANK);
    // Runs to total_atoms, so the generated atoms are listed along with the independent ones.
    for (int n = 1; n <= m.total_atoms; ++n) {
        page::add_then_check(run, 1);
        const Vec3& x = m.atom_xyz[n];
        page::write(run, SET_ATOM_ROW, m.atom_label[n].view(), x[0], x[1], x[2]);
    }
}

// ---------------------------------------------------------------------------------------
// Final form.

// A refined coordinate that was not 0 on input: only then are total shifts worth listing.
bool has_shifted_coordinate(const JobModel& m)
{
    for (int k = 1; k <= m.atom_count; ++k)
        for (std::size_t c = 0; c < 3; ++c)
            if (m.atom_status[k][c] == model::STATUS_REFINED &&
                std::fabs(m.atom_xyz_input[k][c]) > 1e-10f)
                return true;
    // The input value is tested, not the shift: a job whose refined coordinates all started at 0
    // ends here however far they have moved.
    return false;
}

// Length of a displacement in fractional coordinates, through the metric tensor.
float magnitude(const JobModel& m, const Vec3& change)
{
    // The sum runs over both orders of j and k, so each mixed term counts twice, as the squared
    // length in a skew cell requires. With g[0][0] = 100, a change of 0.01 in x alone gives 0.01 *
    // 100 * 0.01 = 0.01, and a length of 0.1.
    const model::Mat3& g = m.metric_tensor;
    float sum = 0.0f;
    for (std::size_t j = 0; j < 3; ++j)
        for (std::size_t k = 0; k < 3; ++k)
            sum += change[j] * g[j][k] * change[k];
    return std::sqrt(sum);
}

void total_shifts(Run& run)
{
    const JobModel& m = run.model;
    page::new_page(run);
    const bool translated = m.refinement_state == model::REFINEMENT_FINAL_TRANSLATED;
    // Two 8-character words; a shorter text would stand at the right of its field.
    page::write(run, SHIFTS_TITLE, translated ? "THIS TRA" : "LAST CYC",
                translated ? "NSLATION" : "LE      ");
    page::add_only(run, 5);

    atom_pairs(m, [&](int first, int second) {
        atom_record(run, first, second);
        // Filled axis by axis below and needed whole for the magnitudes after the loop; for a lone
        // atom the second vector stays zero and is not printed.
        std::array<Vec3, 2> change{};
        const std::array<int, 2> atoms{first, second};
        for (std::size_t c = 0; c < 3; ++c) {
            page::add_then_check(run, 1);
            std::vector<io::OutValue> values;
            // Stops at the 0 that stands for no second atom, so a lone atom gives five values and
            // a pair ten.
            for (std::size_t a = 0; a < 2 && atoms[a] != 0; ++a) {
                const float initial = m.atom_xyz_input[atoms[a]][c];
                const float final_value = m.atom_xyz[atoms[a]][c];
                change[a][c] = final_value - initial;
                values.emplace_back(AXIS_NAMES[c]);
                values.emplace_back(initial);
                values.emplace_back(change[a][c]);
                values.emplace_back(final_value);
                // In Angstrom along the axis: a for x, b for y, c for z.
                values.emplace_back(change[a][c] * m.cell[c]);
            }
            page::write_records(run, io::format(SHIFT_ROW, values));
        }
        if (second == 0)
            page::write(run, MAGNITUDE_ONE, magnitude(m, change[0]));
        else
            page::write(run, MAGNITUDE_PAIR, magnitude(m, change[0]), magnitude(m, change[1]));
        page::add_then_check(run, 1);
    });

    // The cycles of an APID run take apid_form, which leaves these lists out; other runs have
    // already printed them after their cycles.
    if (m.apid_sets != 0)
        auxiliary_lists(run);
}

void final_form(Run& run)
{
    const JobModel& m = run.model;
    if (m.refine_cell != 1 && m.atom_count >= 1 && has_shifted_coordinate(m)) {
        total_shifts(run);
        return;
    }
    // Reached when total shifts do not apply. A state above REFINEMENT_FINAL then prints nothing.
    if (m.refinement_state == model::REFINEMENT_FINAL)
        final_parameters_listing(run);
}

bool lists_apid_form(const JobModel& m)
{
    // Shared by parameter_listing and lists_apid_set_after_cycle, so the form chosen and the
    // answer given to the caller cannot disagree.
    return m.refinement_state < model::REFINEMENT_FINAL && m.apid_sets != 0;
}

}  // namespace

bool lists_apid_set_after_cycle(const JobModel& m)
{
    return lists_apid_form(m) && m.current_cycle != 0;
}

void parameter_listing(Run& run)
{
    const JobModel& m = run.model;
    // An APID job in its final state goes this way too, since lists_apid_form holds only below
    // that state.
    if (m.refinement_state >= model::REFINEMENT_FINAL)
        final_form(run);
    else if (lists_apid_form(m))
        apid_form(run);
    else
        cycle_form(run);
}

}  // namespace zor::listing
