// The program specifications listing and the final parameter listing that shares its cell
// and atom sections.
#include "listing/job_parameters.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "deck/distance_cards.hpp"
#include "geometry/metric_tensor.hpp"
#include "geometry/tetrahedral_distances.hpp"
#include "page/pages.hpp"

namespace zor::listing {
namespace {

using model::JobModel;
using model::type_name;
using model::Word;

// ---------------------------------------------------------------------------------------
// Options, factors and counts. The settings rows hold, field by field, either the default
// words or their replacement; a number that belongs to a field stands on a record of its
// own just above the row, in the columns of the field.

const io::Layout SPECIFICATIONS_TITLE{"(' PROGRAM SPECIFICATIONS',/,' ----------------------',/)"};
const io::Layout REFINEMENT_HEADING{
    "(TR4,'REFINEMENT',TR8,'MATRIX',TR10,'RANDOM',TR8,'CONST DIST',TR5,"
    "'CONST  RATIO   PRESCRIBED DO',TR8,'CELL',/,"
    "TR7,'TYPE',TR9,'INVERSION',TR7,'COORDINATES',TR5,'REFINEMENT',TR6,'REFINEMENT',TR6,"
    "'ADJUSTMENT',TR6,'REFINEMENT',/,/)"};
//   type 4-15, inversion 21-28, random 40-43, constant distance 54-61, constant ratio
//   71-78, DO adjustment 87-94, cell 103-106
const io::Layout REFINEMENT_ROW{"(TR3,A12,TR5,A8,TR11,A4,TR10,A8,TR9,A8,TR8,A8,TR8,A4)"};
const io::Layout APID_SETS_NUMBER{"(TR36,I2)"};
const io::Layout CYCLES_NUMBER{"(TR51,I2)"};
const io::Layout NG_NR_NUMBERS{"(TR51,I2,TR4,I2)"};
const io::Layout RATIO_CYCLES_NUMBER{"(TR67,I2)"};
const io::Layout APID_CYCLES_NUMBER{"(TR83,I2)"};

const io::Layout START_HEADING{
    "(/,/,/,' PARAMETERS FROM   CONVERGENCE',TR5,'USE VARIABLE',TR4,'TRANSL FINAL',/,"
    "' (CYC./APID/SET)',TR6,'TEST',TR9,'DAMPFACTOR,4',TR1,'COORDINATES',/,/)"};
//   parameters from 2-13, convergence test 23-26, variable damping 40-43, translation 53-60
const io::Layout START_ROW{"(TR1,A12,TR9,A4,TR13,A4,TR9,A8)"};
// The last digits fall in columns 5, 10 and 15. The slashes of the settings row below stand in
// columns 7 and 12, between them.
const io::Layout START_NUMBERS{"(TR1,I4,2I5)"};
const io::Layout TRANSLATION_AXES{"(TR56,3A2)"};

// Two values belong to the heading itself: the 12-character name of the correlation listing and
// the number of the parameter file.
const io::Layout OUTPUT_HEADING{
    "(/,/,/,' OUTPUT CONTROL',/,' --------------',/,/,/,"
    "TR6,'LIST',TR12,'LIST',TR8,'LIST MATRIX',TR5,'LIST CORREL',TR4,'WRITE PARAMETERS',/,"
    "TR4,'PARAMETERS',TR7,'DISTANCES',TR5,'AND VECTOR',TR6,A12,TR3,'ON NFILEA (',I2,')',/)"};
//   parameters 5-16, distances 21-32, matrix 39-46, correlations 55-62, parameter cards 71-78
const io::Layout OUTPUT_ROW{"(TR4,A12,TR4,A12,TR6,A8,TR8,A8,TR8,A8)"};

const io::Layout FACTORS_HEADING{
    "(/,/,/,/,/,' CONTROL FACTORS',/,' ---------------',/,/,"
    "TR9,'DAMPING FACTORS',TR11,'STARTING  NR',TR4,"
    "'CONVERGENCE    LINRES WEIGHTS  WTS FACTOR FOR   CORR MATRIX',/,"
    "' COORDINATES   CELL    DISTANCES   RANDOM GENER    TEST FACTOR',TR4,"
    "'MULTIPLIED BY  OUT OF RANGE D''S  TEST FACTOR',/)"};
// The four closing slashes leave four empty records after the values, five records in all. The
// layout with the METHOD line also writes five, so the statistics start at the same height in both
// cases.
const io::Layout FACTORS_ROW{"(TR1,F8.3,F10.3,F11.3,I13,F18.7,F18.5,F13.2,F14.2,/,/,/,/)"};
// With a METHOD card its line takes the place of two of the empty records.
const io::Layout FACTORS_ROW_AND_METHOD{
    "(TR1,F8.3,F10.3,F11.3,I13,F18.7,F18.5,F13.2,F14.2,/,/,' METHOD: ',A,/,/)"};

const io::Layout STATISTICS{
    "(' PRELIMINARY STATISTICS',/,' ----------------------',/,/,"
    "TR3,'NUMBER OF',TR8,'NUMBER OF',TR6,'NUMBER OF',TR7,'NUMBER OF',TR7,'NUMBER OF',/,"
    "' INDEPEND.ATOMS',TR4,'DEPEND.ATOMS',TR4,'DISTANCES',TR7,'VARIABLES',TR6,'RESTRICTIONS',/,"
    "/,TR5,I4,TR13,I4,TR11,I4,TR11,I4,TR8,I2,' HARD/',I2,' SOFT')"};

// ---------------------------------------------------------------------------------------
// Cell and atoms.

const io::Layout FINAL_TITLE{"(' FINAL PARAMETERS',/,' ----------------',/)"};
const io::Layout INITIAL_TITLE{
    "(' INITIAL PARAMETERS',/,' ------------------',/,/,"
    "TR20,'R=REFINE',TR6,'D=DEPENDENT IN A SPECIAL POSITION',/,/,"
    "TR20,'I=INVARIANT',TR3,'L=DEPENDENT DUE TO A LINEAR RESTRICTION',/)"};
const io::Layout CELL_HEADING{
    "(TR1,'CELL PARAMETERS',/,/,/,"
    "TR6,'A',TR11,'B',TR11,'C',TR10,'ALPHA',TR8,'BETA',TR7,'GAMMA',TR7,'VARIABLES',/)"};
//   a, b, c F10.4 and alpha, beta, gamma F10.2, each with its status letter one column
//   after it; the first and last cell variable at 78-80 and 83-85
const io::Layout CELL_ROW{
    "(F10.4,TR1,A1,F10.4,TR1,A1,F10.4,TR1,A1,F10.2,TR1,A1,F10.2,TR1,A1,F10.2,TR1,A1,"
    "TR5,I3,' -',I3)"};
const io::Layout VOLUME_AND_ATOM_HEADING{
    "('    CELL VOLUME = ',F10.4,/,/,/,TR1,'ATOM PARAMETERS',/,/,"
    "TR1,'ATOM',TR6,'X',TR9,'Y',TR9,'Z',TR9,'TYPE',TR6,'N',TR6,'SPECIAL POSITIONS',/)"};
//    label   x        s  y        s  z        s     typ    N      special position
//   |2-7   |8-15    |17|18-25   |27|28-35   |37|   |43-45|  |50-52|     |59-88 ... 90|
const io::Layout ATOM_ROW{"(TR1,A6,F8.5,TR1,A1,F8.5,TR1,A1,F8.5,TR1,A1,TR5,A3,TR4,I3,TR6,A30,A2)"};
const io::Layout FIRST_VARIABLE_NOTE{"(' (N=NO OF THE FIRST VAR. IN THIS LINE)')"};
const io::Layout THREE_EMPTY{"(/,/)"};
const io::Layout DEPENDENT_HEADING{
    "(TR1,'SYMMETRICALLY DEPENDENT ATOMS',TR18,'SYMMETRY OPERATIONS')"};
// The coordinates stand in the same columns as in the atom row, 8-15, 18-25 and 28-35. The two
// blanks after x and y take the place of the status letters, which dependent atoms do not have.
const io::Layout DEPENDENT_ROW{"(TR1,A6,F8.5,TR2,F8.5,TR2,F8.5,TR13,A40)"};
const io::Layout SINGLE_BLANK{"(' ')"};

// ---------------------------------------------------------------------------------------
// Restrictions, bond functions, prescribed-distance variables, connectivity, remarks.

const io::Layout RESTRICTIONS_HEADING{"(' LINEAR RESTRICTIONS',/,' NR',TR5,'WEIGHT',/)"};
// A term: sign, |coefficient|, "*", "DX (", label, ")"; 17 columns and a blank between
// terms. Four terms stand on the first record from column 24 and four on each continuation
// record from column 25. The layout has room for three continuation records; terms 17 to 20
// come from its continuation group used once more, which starts with an empty record.
const io::Layout SOFT_RESTRICTION{"(TR1,I2,E12.3,TR4,'0 =',TR1,4(A1,F4.1,'*',A4,A6,')',TR1))"};
// The word HARD stands where a soft restriction has its weight. Both layouts reach '0 =' in column
// 20 and the first term in column 24, so a change to one needs the same change in the other.
const io::Layout HARD_RESTRICTION{"(TR1,I2,TR6,'HARD',TR6,'0 =',TR1,4(A1,F4.1,'*',A4,A6,')',TR1))"};
const io::Layout RESTRICTION_CONTINUATION{"(TR24,4(A1,F4.1,'*',A4,A6,')',TR1))"};
const io::Layout EMPTY_RECORD{"()"};

const io::Layout BOND_FUNCTIONS_HEADING{
    "(' BOND DISTANCE FUNCTIONS',/,/,"
    "'  BOND - TYPE',TR37,'FUNCTION',TR39,'W(T-O)',TR4,'W(O-O)',TR4,'W(T-T)',/)"};
const io::Layout BOND_FUNCTION{
    "(TR1,A4,'- ',A3,'... ',A4,' DO =',F8.5,' +',E12.4,' * (TOT -',F6.1,') +',E12.4,"
    "' * (TOT -',F6.1,')**2',3F10.4)"};
const io::Layout BOND_ANGLE{
    "(' DO( ',A3,'- ',A3,') IS CALCULATED USING AN ANGLEOF,',F6.1,' DEGREES')"};

const io::Layout DO_VARIABLES_HEADING{
    "(/,' PRESCRIBED DISTANCE VARIABLES',/,/,/,"
    "TR3,'DO',TR8,'N',TR5,'(D=CONSTANT RATIO TO VAR. N)',/)"};
const io::Layout DO_VARIABLE_ROW{"(F7.4,TR1,A1,I6)"};

const io::Layout CONNECTIVITY_HEADING{"(' CONNECTIVITY OF TETRAHEADRAL ATOMS',/)"};
// Up to three tetrahedra side by side, 43 columns apart, each drawn as below (neighbour
// slots by number, C the central atom); every row is preceded by two empty records.
//   column 1       9       17      25      33
//                          6
//                            I
//                          2
//                            I
//          5     - 1     - C     - 3     - 7
//                            I
//                          4
//                            I
//                          8
const io::Layout DRAWING_LABELS{"(/,/,TR16,A6,2(TR37,A6))"};
// Five labels of 6 columns and four joints of 2 make 38 columns, and the 5 blanks bring the next
// drawing to column 44. The centre label starts in column 17, the same as the single labels of the
// other rows, so the bars meet the chain at the central atom.
const io::Layout DRAWING_CHAIN{
    "(/,/,A6,'- ',A6,'- ',A6,'- ',A6,'- ',A6,2(TR5,A6,'- ',A6,'- ',A6,'- ',A6,'- ',A6))"};

const io::Layout REDEFINED_HEADING{
    "(/,/,' THE FOLLOWING DISTANCES, SPECIFIED ON A CONNECTIVITY',"
    "' CARD HAVE BEEN REDEFINED WITH A DISTAN CARD',/,"
    "'  DISTANCE',TR11,'NEW DO AND WEIGHT(SQUARED)',/)"};
const io::Layout REDEFINED_ROW{"(TR1,A6,'- ',A6,F15.4,F15.4,TR1,A1)"};
const io::Layout APID_NOTE{
    "(/,/,' DISTANCES MARKED WITH C WILL NOT BE CHANGED',' IN AN APID CYCLE',/,/)"};

const Word MARK_C{"C"};

// ---------------------------------------------------------------------------------------

std::string_view first(const Word& w)
{
    // The result is a view and not a copy, so the word has to outlive the write. The callers pass
    // words held in the model.
    return w.view().substr(0, 1);
}

// Words for the list options: 1 the final listing, 2 or more every cycle.
std::string_view when_listed(int mode)
{
    if (mode == 1)
        return "FINAL   ";
    if (mode >= 2)
        return "EVERY   ";
    // Zero and every negative mode end here. A mode whose sign has a meaning of its own must
    // therefore be passed as its absolute value, as output_settings does for the correlations.
    return "  NO    ";
}

// Each number record is written as soon as its field is decided, and the row of words comes last,
// so the numbers stand above their words. With 5 sets and 10 cycles two number records precede the
// row. The replacement words keep the width of the defaults, because the columns of the row depend
// on it.
void refinement_settings(Run& run)
{
    const JobModel& m = run.model;
    std::string_view type = "NEW GAUSS   ";
    if (m.nr_mode != 0)
        type = m.nr_start_cycle == 0 ? "NEW RAPHS   " : " NG - NR    ";
    std::string_view inversion = m.diagonal_only != 0 ? "DIAGONAL" : "  FULL  ";

    std::string_view random = "NO  ";
    if (m.apid_sets != 0) {
        random = "SETS";
        page::write(run, APID_SETS_NUMBER, m.apid_sets);
    }
    std::string_view distances = "  NO    ";
    // With a start cycle of 0 all cycles are of one kind and one number prints. Otherwise the
    // total is split in two: a start cycle of 6 out of 10 cycles prints 6 and 4.
    if (m.cycle_count != 0) {
        if (m.nr_start_cycle == 0) {
            distances = " CYCLES ";
            page::write(run, CYCLES_NUMBER, m.cycle_count);
        } else {
            distances = "NG /  NR";
            page::write(run, NG_NR_NUMBERS, m.nr_start_cycle, m.cycle_count - m.nr_start_cycle);
        }
    }
    std::string_view ratio = " NO     ";
    if (m.const_ratio_cycles != 0) {
        ratio = "CYCLES  ";
        page::write(run, RATIO_CYCLES_NUMBER, m.const_ratio_cycles);
    }
    std::string_view adjustment = " NO     ";
    if (m.apid_cycles != 0) {
        adjustment = "CYCLES  ";
        page::write(run, APID_CYCLES_NUMBER, m.apid_cycles);
    }
    std::string_view cell = m.refine_cell != 0 ? "YES " : " NO ";
    page::write(run, REFINEMENT_ROW, type, inversion, random, distances, ratio, adjustment, cell);
}

void start_settings(Run& run)
{
    const JobModel& m = run.model;
    page::write(run, START_HEADING);
    std::string_view from = "     CARDS  ";
    // One nonzero number of the three is enough to replace the word CARDS, and the others then
    // print as zeros. Cycle 3 with no run or set gives 3, 0 and 0 above the two slashes.
    if (m.start_cycle != 0 || m.start_apid_run != 0 || m.start_set != 0) {
        from = "     /    / ";
        page::write(run, START_NUMBERS, m.start_cycle, m.start_apid_run, m.start_set);
    }
    // This flag switches the test off, so its words are the reverse of those for the damping flag
    // below.
    std::string_view test = m.no_conv_test != 0 ? " NO " : "YES ";
    std::string_view damping = m.variable_damping != 0 ? "YES " : " NO ";
    std::string_view translate = "    NO  ";
    const model::IVec3& axes = m.translate_xyz;
    if (axes[0] != 0 || axes[1] != 0 || axes[2] != 0) {
        translate = "ALONG   ";
        // An axis that is not chosen prints two blanks, which keeps each letter in its own place:
        // X and Z without Y give ' X   Z'.
        page::write(run, TRANSLATION_AXES, axes[0] == 1 ? " X" : "  ", axes[1] == 1 ? " Y" : "  ",
                    axes[2] == 1 ? " Z" : "  ");
    }
    page::write(run, START_ROW, from, test, damping, translate);
}

void output_settings(Run& run)
{
    const JobModel& m = run.model;
    // The sign of the mode chooses what is listed and its size how often. A mode of -2 gives
    // MATRIX and EVERY, a mode of 1 gives COEFFICIENTS and FINAL.
    const bool matrix = m.correlation_mode < 0;
    page::write(run, OUTPUT_HEADING, matrix ? "   MATRIX   " : "COEFFICIENTS", m.nfilea);
    // For the parameters and the distances zero does not mean NO: the row then says that they are
    // listed first and last.
    page::write(run, OUTPUT_ROW, m.list_parameters != 0 ? "  EVERY     " : "FIRST/LAST  ",
                m.list_distances != 0 ? "  EVERY     " : "FIRST/LAST  ",
                when_listed(m.matrix_list_mode), when_listed(std::abs(m.correlation_mode)),
                when_listed(m.deck_mode));
}

// What the METHOD card asks for, in words.
std::string method_text(const JobModel& m)
{
    // The text grows by one phrase for each choice. Step rule 1 with 10 sets, start kind 1 and 5
    // starts per set gives 'MARQUARDT STEPS, STAGED STARTS, BEST OF 5 STARTS PER SET'.
    std::string text = m.step_rule == 1 ? "MARQUARDT STEPS" : "FULL STEPS";
    // The other phrases describe the starts of the random sets, so a job without sets ends with
    // the step rule.
    if (m.apid_sets <= 0)
        return text;
    text += m.apid_start == 1 ? ", STAGED STARTS" : ", RANDOM STARTS";
    if (m.starts_per_set > 1)
        text += ", BEST OF " + std::to_string(m.starts_per_set) + " STARTS PER SET";
    else
        text += ", ONE START PER SET";
    return text;
}

void control_factors(Run& run)
{
    const JobModel& m = run.model;
    page::write(run, FACTORS_HEADING);
    // When the whole matrix is listed no element is held back by size, so the limit is shown as
    // zero whatever the model holds.
    const float correlation_test = m.correlation_mode < 0 ? 0.0f : m.correlation_test;
    // The factor is held squared and shown as its root: 0.25 in the model prints as 0.50.
    const float range_factor = std::sqrt(m.range_weight_factor_sq);
    if (m.method_present != 0)
        page::write(run, FACTORS_ROW_AND_METHOD, m.damping[0], m.damping[1], m.damping[2],
                    m.random_start, m.conv_eps, m.linres_weight_factor, range_factor,
                    correlation_test, method_text(m));
    else
        page::write(run, FACTORS_ROW, m.damping[0], m.damping[1], m.damping[2], m.random_start,
                    m.conv_eps, m.linres_weight_factor, range_factor, correlation_test);
}

void preliminary_statistics(Run& run)
{
    const JobModel& m = run.model;
    // The soft restrictions are not counted on their own but are what remains after the hard ones:
    // 7 restrictions with 3 hard print as 3 HARD and 4 SOFT.
    page::write(run, STATISTICS, m.atom_count, m.generated_count, m.distance_count, m.nv, m.nhard,
                m.nlinres - m.nhard);
}

// The first refined coordinate of an atom, x before y before z.
int first_variable(const JobModel& m, int k)
{
    // A zero entry marks a coordinate that is not refined. If only y and z are variables 8 and 9,
    // the result is 8; an atom with no variable at all gives 0, and that 0 is printed in column N.
    for (int c = 0; c < 3; ++c)
        if (m.var_of_coord[k][c] != 0)
            return m.var_of_coord[k][c];
    return 0;
}

// The cell, the independent atoms and the dependent atoms; `initial` for the
// specifications, otherwise the final parameters.
void parameter_sections(Run& run, bool initial)
{
    const JobModel& m = run.model;
    // Only the final listing opens a page here. For the initial parameters specifications_listing
    // has just done so, and a second call would not belong here.
    if (initial) {
        page::write(run, INITIAL_TITLE);
    } else {
        page::fresh_page(run);
        page::write(run, FINAL_TITLE);
    }

    page::write(run, CELL_HEADING);
    // The model holds the angles in radians, while the row and cell_volume take degrees. The
    // conversion is made in a copy, so the model keeps its values; the three lengths in the copy
    // are unchanged. An angle of 1.5708 prints as 90.00.
    std::array<float, 6> degrees = m.cell;
    for (int p = 3; p < 6; ++p)
        degrees[p] = m.cell[p] / m.deg_to_rad;
    // Cell variables are numbered after those of the coordinates. With 20 coordinate variables and
    // a model_var_count of 23 the row ends in 21 - 23; with a fixed cell it ends in 0 - 0.
    const bool cell_refined = m.cell_var_count != 0;
    page::write(run, CELL_ROW, m.cell[0], first(m.cell_status[0]), m.cell[1],
                first(m.cell_status[1]), m.cell[2], first(m.cell_status[2]), degrees[3],
                first(m.cell_status[3]), degrees[4], first(m.cell_status[4]), degrees[5],
                first(m.cell_status[5]), cell_refined ? m.coord_var_count + 1 : 0,
                cell_refined ? m.model_var_count : 0);
    const float volume =
        geometry::cell_volume(m.cell[0], m.cell[1], m.cell[2], degrees[3], degrees[4], degrees[5]);
    page::write(run, VOLUME_AND_ATOM_HEADING, volume);
    // The headings above are written without counting, so the line count is set here in one step.
    // The initial title has seven records and the final one three, which is the difference of four
    // between the two numbers. A record added to a heading has to be added here as well.
    page::set_lines(run, initial ? 23 : 19);

    for (int k = 1; k <= m.atom_count; ++k) {
        page::add_then_check(run, 1);
        const std::array<Word, 3>& status = m.atom_status[k];
        const model::Vec3& x = m.atom_xyz[k];
        // An atom without the flag passes an empty view, which leaves the field blank. The text is
        // cut to the code length here, while the dependent atoms below print their entry of the
        // same table whole.
        const std::string_view special =
            m.coord_map_flag[k] != 0 ? m.symmetry_text[k].view().substr(0, model::CODE_TEXT_LENGTH)
                                     : std::string_view();
        page::write(run, ATOM_ROW, m.atom_label[k], x[0], first(status[0]), x[1], first(status[1]),
                    x[2], first(status[2]), type_name(m, m.atom_type[k]), first_variable(m, k),
                    special, "  ");
    }
    if (initial) {
        page::write(run, FIRST_VARIABLE_NOTE);
        page::add_only(run, 2);
    }
    page::write_then_check(run, 3, THREE_EMPTY);

    // The independent atoms fill places 1 to atom_count and the dependent ones follow up to
    // total_atoms. With 5 and 12 the loop below lists atoms 6 to 12; with equal counts the section
    // is left out together with its heading.
    if (m.total_atoms == m.atom_count)
        return;
    page::add_then_check(run, 1);
    page::write(run, DEPENDENT_HEADING);
    page::add_then_check(run, 1);
    page::write(run, SINGLE_BLANK);
    for (int n = m.atom_count + 1; n <= m.total_atoms; ++n) {
        page::add_then_check(run, 1);
        const model::Vec3& x = m.atom_xyz[n];
        page::write(run, DEPENDENT_ROW, m.atom_label[n], x[0], x[1], x[2], m.symmetry_text[n]);
    }
}

// The values of one term of a restriction as its layout takes them.
struct TermFields {
    std::string_view sign;
    float magnitude;
    std::string_view axis;
    // The label is held by value, and write_terms hands out a view of it, so the list of terms
    // must stay alive and unchanged until the record has been formatted.
    model::Label label;
};

TermFields term_fields(const JobModel& m, int r, int t)
{
    constexpr std::array<std::string_view, 3> AXES{"DX (", "DY (", "DZ ("};
    const float coef = m.r_coef[r][t];
    // The sign stays blank for a coefficient within 1e-8 of zero and for a positive first term,
    // which needs no plus in front of it.
    std::string_view sign = " ";
    if (coef < -1e-8f)
        sign = "-";
    else if (coef > 1e-8f && t != 1)
        sign = "+";

    // The eliminated term of a hard restriction keeps its coordinate code; the others are
    // variables. A term whose coordinate stopped being refined after its card was read has
    // no variable and is named from the code kept as read.
    int atom = 0;
    int axis = 0;
    // This entry is a variable number or a coordinate code, depending on the term. The eliminated
    // term has to be tested first, because a code that fell between 1 and coord_var_count would
    // otherwise be taken for a variable. The upper limit keeps out the cell variables, which have
    // no atom.
    const int v = m.r_code[r][t];
    if (t == m.r_eliminated[r]) {
        const model::CoordRef ref = model::coord_of_code(v);
        atom = ref.atom;
        axis = ref.coord;
    } else if (v >= 1 && v <= m.coord_var_count) {
        atom = m.var_atom[v];
        axis = m.var_kind[v];
    } else {
        const model::CoordRef ref = model::coord_of_code(m.r_coord_code[r][t]);
        atom = ref.atom;
        axis = ref.coord;
    }
    // The axis counts from 1, so 1, 2 and 3 select DX, DY and DZ. Each branch above has to set it,
    // since the starting value 0 would index outside the table.
    return {sign, std::fabs(coef), AXES[static_cast<std::size_t>(axis - 1)], m.atom_label[atom]};
}

void linear_restrictions(Run& run)
{
    const JobModel& m = run.model;
    page::reserve(run, 7);
    page::write(run, RESTRICTIONS_HEADING);
    page::add_then_check(run, 5);
    for (int r = 1; r <= m.nlinres; ++r) {
        std::vector<TermFields> terms;
        for (int t = 1; t <= m.r_terms[r]; ++t)
            terms.push_back(term_fields(m, r, t));
        // One record of up to four terms after the given leading values.
        auto write_terms = [&](const io::Layout& layout, std::vector<io::OutValue> v,
                               std::size_t from) {
            // The values that open the record came in by value, and four fields are added to them
            // for each term. A restriction of six terms gives a first record with four and a
            // continuation with two.
            for (std::size_t t = from; t < terms.size() && t < from + 4; ++t) {
                v.emplace_back(terms[t].sign);
                v.emplace_back(terms[t].magnitude);
                v.emplace_back(terms[t].axis);
                v.emplace_back(terms[t].label.view());
            }
            page::write_records(run, io::format(layout, v));
        };
        if (m.r_hard[r] == 1) {
            write_terms(HARD_RESTRICTION, {r}, 0);
        } else {
            // The stored weight is squared and the column shows its root without the common
            // factor. A stored 400 with a factor of 10 prints as 20 / 10 = 2.
            const float weight = std::sqrt(m.r_weight[r]) / m.linres_weight_factor;
            write_terms(SOFT_RESTRICTION, {r, weight}, 0);
        }
        // The first record took terms 0 to 3. With 18 terms the starts are 4, 8, 12 and 16, the
        // last one after the empty record and with only two terms.
        for (std::size_t from = 4; from < terms.size(); from += 4) {
            if (from == 16)
                page::write(run, EMPTY_RECORD);
            write_terms(RESTRICTION_CONTINUATION, {}, from);
        }
        page::add_then_check(run, terms.size() > 4 ? 2 : 1);
    }
    page::write_then_check(run, 1, SINGLE_BLANK);
}

void bond_functions(Run& run)
{
    const JobModel& m = run.model;
    // Each function takes one line in each of the two loops below, and six more are for the
    // headings and blanks: 3 functions reserve 12 lines.
    page::reserve(run, 2 * m.bondis_count + 6);
    page::write(run, BOND_FUNCTIONS_HEADING);
    page::add_then_check(run, 6);
    for (int b = 1; b <= m.bondis_count; ++b) {
        // One key holds all three atom types. Both loops unpack it in the same way and order, so
        // the angle lines follow the order of the function lines.
        const geometry::BondTypes t = geometry::bond_types_of_key(m.bondis_key[b]);
        const std::array<float, 4>& c = m.bondis_coef[b];
        // The coefficients are held as constant, linear term, quadratic term and reference angle.
        // The layout shows the angle inside both brackets, so c[3] is passed twice, the first time
        // ahead of c[2]. With 1.6, 0.001, 0 and 144 the line starts with DO = 1.60000 + 0.1000E-02
        // * (TOT - 144.0).
        page::write(run, BOND_FUNCTION, type_name(m, t.t1), type_name(m, t.t2), type_name(m, t.t3),
                    c[0], c[1], c[3], c[2], c[3], m.bondis_weight[b]);
        page::count_line(run);
    }
    page::write(run, SINGLE_BLANK);
    page::count_line(run);
    for (int b = 1; b <= m.bondis_count; ++b) {
        const geometry::BondTypes t = geometry::bond_types_of_key(m.bondis_key[b]);
        page::write_then_check(run, 1, BOND_ANGLE, type_name(m, t.t1), type_name(m, t.t3),
                               m.bondis_coef[b][3]);
    }
    page::write_then_check(run, 1, SINGLE_BLANK);
}

void prescribed_distance_variables(Run& run)
{
    const JobModel& m = run.model;
    page::reserve(run, m.ndov + 6);
    page::write(run, DO_VARIABLES_HEADING);
    page::add_only(run, 6);
    // The table is indexed by the variable number itself, which counts from 1, hence the extra
    // place. It records which variables have already appeared in the list.
    std::array<bool, model::MAX_DISTANCES + 1> listed{};
    for (int k = 1; k <= m.do_count; ++k) {
        page::add_then_check(run, 1);
        const int v = m.do_variable[k];
        std::string_view mark = "I";
        int n = 0;
        if (v != 0) {
            n = m.model_var_count + v;
            mark = listed[static_cast<std::size_t>(v)] ? "D" : "R";
            listed[static_cast<std::size_t>(v)] = true;
        }
        page::write(run, DO_VARIABLE_ROW, m.do_value[k], mark, n);
    }
}

// A slot of the connection table as the drawing shows it: an equivalent slot carries its
// atom negated, an empty one prints blank.
std::string_view slot_label(const JobModel& m, int atom)
{
    if (atom == 0)
        return "";
    return m.atom_label[std::abs(atom)].view();
}

void connectivity(Run& run)
{
    const JobModel& m = run.model;
    page::write(run, SINGLE_BLANK);
    page::add_only(run, 1);
    page::reserve(run, 20);
    page::add_only(run, 2);
    page::write(run, CONNECTIVITY_HEADING);

    // The label array stores views of this word, so it is declared outside the loop and outlives
    // all rows drawn from it.
    const Word bar{"I"};
    // Each pass draws up to three tetrahedra side by side, and only the last may have fewer: 7
    // tetrahedra give 1 to 3, 4 to 6 and 7 alone.
    for (int first_atom = 1; first_atom <= m.tetcon_count; first_atom += 3) {
        const int last_atom = std::min(first_atom + 2, m.tetcon_count);
        const auto count = static_cast<std::size_t>(last_atom - first_atom + 1);
        // At most three atoms side by side: their labels need no room of their own.
        std::array<std::string_view, 3> labels;
        // The slot number is the one in the drawing above and counts from 1, so slot 6 is read
        // from row[5]. Both row helpers share one label array. Each fills the places it prints
        // before it writes, so a bar row leaves nothing behind in the next slot row.
        auto slot_row = [&](int slot) {
            for (int t = first_atom; t <= last_atom; ++t)
                labels[static_cast<std::size_t>(t - first_atom)] =
                    slot_label(m, m.tetcon_neighbour[t][static_cast<std::size_t>(slot - 1)]);
            page::write(run, DRAWING_LABELS, std::span(labels.data(), count));
        };
        auto bar_row = [&] {
            labels.fill(bar.view());
            page::write(run, DRAWING_LABELS, std::span(labels.data(), count));
        };

        page::reserve(run, 18);
        // These calls build the drawing from top to bottom, so their order is the picture: 6 and 2
        // above the chain, 4 and 8 below it, with a bar between neighbours.
        slot_row(6);
        bar_row();
        slot_row(2);
        bar_row();
        // Fifteen places are enough for three tetrahedra with five labels each. Each adds slots 5
        // and 1, the centre, then slots 3 and 7, from left to right. The running count limits the
        // write to the labels filled in, 10 for two tetrahedra.
        std::array<std::string_view, 15> chain;
        std::size_t chained = 0;
        for (int t = first_atom; t <= last_atom; ++t) {
            const std::array<int, 10>& row = m.tetcon_neighbour[t];
            for (std::string_view label :
                 {slot_label(m, row[4]), slot_label(m, row[0]), slot_label(m, m.tetcon_centre[t]),
                  slot_label(m, row[2]), slot_label(m, row[6])})
                chain[chained++] = label;
        }
        page::write(run, DRAWING_CHAIN, std::span(chain.data(), chained));
        bar_row();
        slot_row(4);
        bar_row();
        slot_row(8);
        page::write(run, SINGLE_BLANK);
        page::add_then_check(run, 18);
    }
}

void redefined_distances(Run& run)
{
    const JobModel& m = run.model;
    page::write(run, REDEFINED_HEADING);
    page::add_only(run, 3);
    for (int i = 1; i <= m.distance_count; ++i) {
        if (!(m.do_mark[i] == MARK_C))
            continue;
        // The weight is printed as it is held, squared, and the heading says so. The distance
        // listing prints the root instead, so the two columns differ for the same distance.
        page::write_then_check(run, 1, REDEFINED_ROW, m.atom_label[m.dist_atom1[i]],
                               m.atom_label[m.dist_atom2[i]], m.do_value[i], m.dist_weight[i],
                               first(m.do_mark[i]));
    }
}

}  // namespace

void specifications_listing(Run& run)
{
    const JobModel& m = run.model;

    page::fresh_page(run);
    page::write(run, SPECIFICATIONS_TITLE);
    // The refinement settings write no heading of their own, unlike the groups after them, so this
    // line has to come directly before that call.
    page::write(run, REFINEMENT_HEADING);
    refinement_settings(run);
    start_settings(run);
    output_settings(run);
    control_factors(run);
    preliminary_statistics(run);
    // The parameter sections set the line count to a fixed number that counts from the top of a
    // page, so the new page has to come right before them.
    page::new_page(run);

    parameter_sections(run, true);

    page::write_then_check(run, 1, SINGLE_BLANK);
    if (m.nlinres != 0)
        linear_restrictions(run);
    if (m.bondis_present != 0)
        bond_functions(run);
    if (m.const_ratio_cycles != 0)
        prescribed_distance_variables(run);
    if (m.connectivity_state != model::CONNECTIVITY_NONE)
        connectivity(run);
    if (m.redefined_flag != 0)
        redefined_distances(run);
    if (m.apid_cycles != 0)
        page::write_then_check(run, 4, APID_NOTE);

    deck::check_variable_count(run);
}

void final_parameters_listing(Run& run)
{
    parameter_sections(run, false);
}

}  // namespace zor::listing
