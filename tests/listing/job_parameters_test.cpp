// The program specifications listing and the final parameter listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "listing/job_parameters.hpp"
#include "listing/listing_rows.hpp"
#include "test_run.hpp"

namespace zor::listing {
namespace {

using model::JobModel;
using model::Label;
using model::Word;
using testing::find_line;
using testing::lines_of;
using testing::row;
using testing::slice;
using testing::TestRun;

// resize cuts as well as pads, so text longer than n loses its end, just as it would in a
// fixed-width field.
std::string padded(std::string_view s, std::size_t n)
{
    std::string p(s);
    p.resize(n, ' ');
    return p;
}

// Appends an atom at the next index, counting from 1, with one status letter each for x, y and z;
// statuses must therefore hold at least three characters. total_atoms is set to the same number,
// so generated atoms have to be added after the last call. The atom starts without variables or a
// special position, and callers that need them set them afterwards.
void add_atom(JobModel& m, const char* label, model::Vec3 x, const char* statuses, int type)
{
    const int k = ++m.atom_count;
    m.total_atoms = k;
    m.atom_label[k] = Label(label);
    m.atom_xyz[k] = x;
    for (int c = 0; c < 3; ++c)
        m.atom_status[k][c] = Word(std::string(1, statuses[c]));
    m.atom_type[k] = type;
    m.coord_map_flag[k] = 0;
    m.var_of_coord[k] = {0, 0, 0};
}

// A cubic cell of 10 without cell refinement, the types SI, O, AL, and one atom.
void small_job(JobModel& m)
{
    testing::cubic_cell(m, 10.0f);
    // With every cell parameter invariant, the cell contributes no variables to the job.
    m.cell_status.fill(Word("I"));
    m.atom_type_count = 3;
    m.atom_type_names[1] = Word("SI");
    m.atom_type_names[2] = Word("O");
    m.atom_type_names[3] = Word("AL");
    // The last argument is an index into atom_type_names, so 1 gives SI.
    add_atom(m, "SI1", {0.1f, 0.2f, 0.3f}, "III", 1);
}

TEST(SpecificationsListing, SettingsOfAJobWithoutOptions)
{
    TestRun t;
    small_job(t.model());
    specifications_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());

    // The complete settings block for a job that sets no options, so it records the defaults: full
    // matrix, convergence test on, first and last lists, file 8, damping factors of 1. The tests
    // that follow change options and look at selected lines of the same block.
    const std::vector<std::string> expected = {
        "PROGRAM SPECIFICATIONS",
        "----------------------",
        "",
        row({{5, "REFINEMENT"},
             {23, "MATRIX"},
             {39, "RANDOM"},
             {53, "CONST DIST"},
             {68, "CONST  RATIO   PRESCRIBED DO"},
             {104, "CELL"}}),
        row({{8, "TYPE"},
             {21, "INVERSION"},
             {37, "COORDINATES"},
             {53, "REFINEMENT"},
             {69, "REFINEMENT"},
             {85, "ADJUSTMENT"},
             {101, "REFINEMENT"}}),
        "",
        "",
        row({{4, "NEW GAUSS   "},
             {21, "  FULL  "},
             {40, "NO  "},
             {54, "  NO    "},
             {71, " NO     "},
             {87, " NO     "},
             {103, " NO "}}),
        "",
        "",
        "",
        row({{1, " PARAMETERS FROM   CONVERGENCE"}, {36, "USE VARIABLE"}, {52, "TRANSL FINAL"}}),
        row({{1, " (CYC./APID/SET)"}, {23, "TEST"}, {36, "DAMPFACTOR,4"}, {49, "COORDINATES"}}),
        "",
        "",
        row({{2, "     CARDS  "}, {23, "YES "}, {40, " NO "}, {53, "    NO  "}}),
        "",
        "",
        "",
        "OUTPUT CONTROL",
        "--------------",
        "",
        "",
        row({{7, "LIST"},
             {23, "LIST"},
             {35, "LIST MATRIX"},
             {51, "LIST CORREL"},
             {66, "WRITE PARAMETERS"}}),
        row({{5, "PARAMETERS"},
             {22, "DISTANCES"},
             {36, "AND VECTOR"},
             {52, "COEFFICIENTS"},
             {67, "ON NFILEA ("},
             {78, " 8"},
             {80, ")"}}),
        "",
        row({{5, "FIRST/LAST  "},
             {21, "FIRST/LAST  "},
             {39, "  NO    "},
             {55, "  NO    "},
             {71, "  NO    "}}),
        "",
        "",
        "",
        "",
        "",
        "CONTROL FACTORS",
        "---------------",
        "",
        row({{10, "DAMPING FACTORS"},
             {36, "STARTING  NR"},
             {52, "CONVERGENCE    LINRES WEIGHTS  WTS FACTOR FOR   CORR MATRIX"}}),
        row({{1, " COORDINATES   CELL    DISTANCES   RANDOM GENER    TEST FACTOR"},
             {67, "MULTIPLIED BY  OUT OF RANGE D'S  TEST FACTOR"}}),
        "",
        row({{2, "   1.000"},
             {10, "     1.000"},
             {20, "      1.000"},
             {31, "            0"},
             {44, "         0.0001000"},
             {62, "           1.00000"},
             {80, "         1.00"},
             {93, "          0.50"}}),
        "",
        "",
        "",
        "",
        "PRELIMINARY STATISTICS",
        "----------------------",
        "",
        row({{4, "NUMBER OF"},
             {21, "NUMBER OF"},
             {36, "NUMBER OF"},
             {52, "NUMBER OF"},
             {68, "NUMBER OF"}}),
        row({{1, " INDEPEND.ATOMS"},
             {20, "DEPEND.ATOMS"},
             {36, "DISTANCES"},
             {52, "VARIABLES"},
             {67, "RESTRICTIONS"}}),
        "",
        row({{6, "   1"},
             {23, "   0"},
             {38, "   0"},
             {53, "   0"},
             {65, " 0"},
             {67, " HARD/"},
             {73, " 0"},
             {75, " SOFT"}}),
    };
    EXPECT_EQ(slice(lines, 0, expected.size()), expected);
    // The settings are not counted and end with a new page.
    EXPECT_TRUE(testing::is_page_header(lines[expected.size() + 3]));
}

TEST(SpecificationsListing, SettingsOfAJobWithManyOptions)
{
    TestRun t;
    JobModel& m = t.model();
    small_job(m);
    // A negative mode stands for a job that begins with Newton-Gauss cycles and goes on with
    // Newton-Raphson. Of the 10 cycles below, 3 come before the change and 10 - 3 = 7 after it,
    // and both numbers are listed.
    m.nr_mode = -3;
    m.nr_start_cycle = 3;
    m.cycle_count = 10;
    m.diagonal_only = 2;
    m.apid_sets = 4;
    m.const_ratio_cycles = 5;
    m.apid_cycles = 12;
    m.refine_cell = 1;
    m.start_cycle = 3;
    m.start_apid_run = 1;
    m.start_set = 12;
    // This switch works in reverse: setting it turns the listed convergence test from YES to NO.
    m.no_conv_test = 1;
    m.variable_damping = 2;
    // One flag per axis. X and Z are named in the listing, and the place of Y is left blank
    // between them.
    m.translate_xyz = {1, 0, 1};
    m.list_parameters = 1;
    m.list_distances = 3;
    m.matrix_list_mode = 2;
    // The size of the value gives the frequency, FINAL for 1, while the negative sign turns the
    // heading from COEFFICIENTS into MATRIX.
    m.correlation_mode = -1;
    m.deck_mode = 1;
    m.nfilea = 21;
    m.damping = {0.5f, 0.25f, 2.0f};
    m.random_start = 4711;
    m.conv_eps = 2.5E-5f;
    m.linres_weight_factor = 2.0f;
    // The factor is stored squared, and the listing takes the root: 9 appears as 3.00.
    m.range_weight_factor_sq = 9.0f;
    // The listing is expected to show 0.00 and not this 0.7, in a job whose correlation mode is
    // negative.
    m.correlation_test = 0.7f;
    specifications_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());

    // The numbers of a field stand above the row, in the field's columns.
    EXPECT_EQ(slice(lines, 7, 5), (std::vector<std::string>{
                                      row({{37, " 4"}}),
                                      row({{52, " 3"}, {58, " 7"}}),
                                      row({{68, " 5"}}),
                                      row({{84, "12"}}),
                                      row({{4, " NG - NR    "},
                                           {21, "DIAGONAL"},
                                           {40, "SETS"},
                                           {54, "NG /  NR"},
                                           {71, "CYCLES  "},
                                           {87, "CYCLES  "},
                                           {103, "YES "}}),
                                  }));
    // The start numbers, the axis letters and the row of words are three separate records, three
    // lines below the heading. The slashes come with the row of words, between the columns of the
    // numbers.
    const std::size_t start = find_line(lines, "(CYC./APID/SET)");
    EXPECT_EQ(slice(lines, start + 3, 3),
              (std::vector<std::string>{
                  row({{2, "   3"}, {6, "    1"}, {11, "   12"}}),
                  row({{57, " X"}, {59, "  "}, {61, " Z"}}),
                  row({{2, "     /    / "}, {23, " NO "}, {40, "YES "}, {53, "ALONG   "}}),
              }));
    const std::size_t output = find_line(lines, "OUTPUT CONTROL");
    EXPECT_EQ(slice(lines, output + 5, 3), (std::vector<std::string>{
                                               row({{5, "PARAMETERS"},
                                                    {22, "DISTANCES"},
                                                    {36, "AND VECTOR"},
                                                    {52, "   MATRIX   "},
                                                    {67, "ON NFILEA ("},
                                                    {78, "21"},
                                                    {80, ")"}}),
                                               "",
                                               row({{5, "  EVERY     "},
                                                    {21, "  EVERY     "},
                                                    {39, "EVERY   "},
                                                    {55, "FINAL   "},
                                                    {71, "FINAL   "}}),
                                           }));
    const std::size_t factors = find_line(lines, "CONTROL FACTORS");
    EXPECT_EQ(lines[factors + 6], row({{2, "   0.500"},
                                       {10, "     0.250"},
                                       {20, "      2.000"},
                                       {31, "         4711"},
                                       {44, "         0.0000250"},
                                       {62, "           2.00000"},
                                       {80, "         3.00"},
                                       {93, "          0.00"}}));
}

TEST(SpecificationsListing, ListSettingsByMode)
{
    struct Case {
        int mode;
        const char* words;
    };
    // 0 and negative modes mean no list, 1 the final one, and 2 or more every cycle; 7 shows that
    // values above 2 are treated like 2.
    const Case CASES[] = {
        {0, "  NO    "}, {1, "FINAL   "}, {2, "EVERY   "}, {7, "EVERY   "}, {-1, "  NO    "}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.mode);
        TestRun t;
        small_job(t.model());
        t.model().matrix_list_mode = c.mode;
        t.model().correlation_mode = -c.mode;  // the sign does not count here
        t.model().deck_mode = c.mode;
        specifications_listing(*t);
        const std::vector<std::string> lines = lines_of(t.listing());
        const std::size_t output = find_line(lines, "OUTPUT CONTROL");
        // The correlation mode is the negated case, and its size alone counts. For case -1 it is
        // 1, which gives FINAL where the other two columns say NO.
        const std::string correlation = c.mode == -1 ? "FINAL   " : c.words;
        EXPECT_EQ(lines[output + 7], row({{5, "FIRST/LAST  "},
                                          {21, "FIRST/LAST  "},
                                          {39, c.words},
                                          {55, correlation},
                                          {71, c.words}}));
    }
}

TEST(SpecificationsListing, NewtonRaphsonAndCyclesWithoutNewtonGaussStart)
{
    TestRun t;
    JobModel& m = t.model();
    small_job(m);
    m.nr_mode = 1;
    m.cycle_count = 6;
    specifications_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    // With a positive mode the cycles are not divided, so a single number, 6, stands above CYCLES.
    // It is the one extra record, which puts the row at index 8.
    EXPECT_EQ(slice(lines, 7, 2),
              (std::vector<std::string>{row({{52, " 6"}}), row({{4, "NEW RAPHS   "},
                                                                {21, "  FULL  "},
                                                                {40, "NO  "},
                                                                {54, " CYCLES "},
                                                                {71, " NO     "},
                                                                {87, " NO     "},
                                                                {103, " NO "}})}));
}

// A tetragonal cell with a and c refined, two atoms, one of them on a special position, and
// a generated atom.
void atoms_job(JobModel& m)
{
    small_job(m);
    // Drops the atom that small_job added, so that add_atom starts again at index 1.
    m.atom_count = 0;
    m.refine_cell = 1;
    // Cell angles are held in radians and listed in degrees. With two right angles the volume is a
    // * b * c * sin(gamma): 8.965 * 8.965 * 12.5 * 0.8660 is about 870.04.
    m.cell = {8.965f,
              8.965f,
              12.5f,
              90.0f * model::DEG_TO_RAD,
              90.0f * model::DEG_TO_RAD,
              120.0f * model::DEG_TO_RAD};
    m.cell_status = {Word("R"), Word("D"), Word("R"), Word("I"), Word("I"), Word("I")};
    // Only x is refined. The symmetry text makes z follow it as 1 - x, 1 - 0.1467 = 0.8533, so z
    // is D and has no variable number of its own.
    add_atom(m, "O1", {0.1467f, 0.5f, 0.8533f}, "RID", 2);
    m.coord_map_flag[1] = 1;
    m.symmetry_text[1] = model::SymmetryText("X,1/2,-X+1");
    m.var_of_coord[1] = {1, 0, 0};
    add_atom(m, "SI1", {0.25f, -0.125f, 0.0f}, "IRR", 1);
    // The N column shows the first variable of the row. x has none here, so the listing gives 2,
    // the variable of y.
    m.var_of_coord[2] = {0, 2, 3};
    m.coord_var_count = 3;
    // Cell variables are numbered after those of the coordinates: 3 + 1 = 4 to 3 + 2 = 5, which is
    // the range printed beside the cell.
    m.cell_var_count = 2;
    m.model_var_count = 5;
    m.nv = 5;
    // As many distances as variables, which is the least that the listing accepts without ending
    // the job.
    m.distance_count = 5;
    m.generated_count = 1;
    // The generated atom takes index 3, after the two input atoms. It is written into the arrays
    // directly because add_atom would count it as an input atom.
    m.total_atoms = 3;
    m.atom_label[3] = Label("O1A");
    m.atom_xyz[3] = {0.8533f, 0.5f, 0.1467f};
    m.symmetry_text[3] = model::SymmetryText("1-Z,Y,1-X");
}

TEST(SpecificationsListing, InitialParameters)
{
    TestRun t;
    atoms_job(t.model());
    specifications_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    const std::size_t initial = find_line(lines, "INITIAL PARAMETERS");
    // The page header stands five lines above the first heading of a page; the other page checks
    // use the same distance.
    EXPECT_TRUE(testing::is_page_header(lines[initial - 5]));
    const std::vector<std::string> expected = {
        "INITIAL PARAMETERS",
        "------------------",
        "",
        row({{21, "R=REFINE"}, {35, "D=DEPENDENT IN A SPECIAL POSITION"}}),
        "",
        row({{21, "I=INVARIANT"}, {35, "L=DEPENDENT DUE TO A LINEAR RESTRICTION"}}),
        "",
        "CELL PARAMETERS",
        "",
        "",
        row({{7, "A"},
             {19, "B"},
             {31, "C"},
             {42, "ALPHA"},
             {55, "BETA"},
             {66, "GAMMA"},
             {78, "VARIABLES"}}),
        "",
        row({{1, "    8.9650"},
             {12, "R"},
             {13, "    8.9650"},
             {24, "D"},
             {25, "   12.5000"},
             {36, "R"},
             {37, "     90.00"},
             {48, "I"},
             {49, "     90.00"},
             {60, "I"},
             {61, "    120.00"},
             {72, "I"},
             {78, "  4"},
             {81, " -"},
             {83, "  5"}}),
        row({{1, "    CELL VOLUME = "}, {19, "  870.0441"}}),
        "",
        "",
        "ATOM PARAMETERS",
        "",
        row({{2, "ATOM"},
             {12, "X"},
             {22, "Y"},
             {32, "Z"},
             {42, "TYPE"},
             {52, "N"},
             {59, "SPECIAL POSITIONS"}}),
        "",
        row({{2, "O1    "},
             {8, " 0.14670"},
             {17, "R"},
             {18, " 0.50000"},
             {27, "I"},
             {28, " 0.85330"},
             {37, "D"},
             {43, "O  "},
             {50, "  1"},
             {59, padded("X,1/2,-X+1", 32)}}),
        row({{2, "SI1   "},
             {8, " 0.25000"},
             {17, "I"},
             {18, "-0.12500"},
             {27, "R"},
             {28, " 0.00000"},
             {37, "R"},
             {43, "SI "},
             {50, "  2"},
             {59, padded("", 32)}}),
        "(N=NO OF THE FIRST VAR. IN THIS LINE)",
        "",
        "",
        "",
        row({{2, "SYMMETRICALLY DEPENDENT ATOMS"}, {49, "SYMMETRY OPERATIONS"}}),
        "",
        row({{2, "O1A   "},
             {8, " 0.85330"},
             {18, " 0.50000"},
             {28, " 0.14670"},
             {49, padded("1-Z,Y,1-X", 40)}}),
        "",
    };
    EXPECT_EQ(slice(lines, initial, expected.size()), expected);
    // 23 lines after the cell block, 2 atoms, the note, 3 empty records, the dependent
    // atoms, the blank record of the end.
    EXPECT_EQ(t.model().line_count, 23 + 2 + 2 + 3 + 3 + 1);
}

TEST(SpecificationsListing, CellVariablesAreZeroWithoutRefinedCellParameters)
{
    TestRun t;
    small_job(t.model());
    // Seven coordinate variables would make a cell range start at 8. With no cell parameter
    // refined the listing must print zeros instead.
    t.model().coord_var_count = 7;
    t.model().model_var_count = 7;
    specifications_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    // The values are five lines below the section title: two empty lines, the column letters and
    // another empty line lie between.
    const std::string cell = lines[find_line(lines, "CELL PARAMETERS") + 5];
    EXPECT_EQ(cell.substr(76), "  0 -  0");
}

TEST(SpecificationsListing, AtomRowsBreakThePageByTheirCount)
{
    TestRun t;
    JobModel& m = t.model();
    small_job(m);
    // small_job has already added atom 1, so these bring the total to 40.
    for (int k = 2; k <= 40; ++k)
        add_atom(m, ("A" + std::to_string(k)).c_str(), {0, 0, 0}, "III", 2);
    specifications_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    // 23 lines are counted after the cell block: the 33rd atom starts a new page.
    const std::size_t a32 = find_line(lines, "A32 ");
    // 23 + 32 = 55 still fits and the next row would make 56. The page header comes four lines
    // after A32, and A33 another five lines on.
    EXPECT_TRUE(testing::is_page_header(lines[a32 + 4]));
    EXPECT_EQ(lines[a32 + 9].substr(0, 4), "A33 ");
    // The new page counts A34 to A40, 7 rows, but not A33, which started it. The remaining 2, 3
    // and 1 are the note, the empty records and the closing line.
    EXPECT_EQ(m.line_count, 7 + 2 + 3 + 1);
}

// Atoms SI1 (variables 1-3) and O1 (variables 4-6) for restrictions over them.
void restrictions_job(JobModel& m)
{
    small_job(m);
    m.atom_count = 0;
    add_atom(m, "SI1", {0, 0, 0}, "RRR", 1);
    add_atom(m, "O1", {0, 0, 0}, "RRR", 2);
    // Variables run through x, y, z of one atom before the next. For v = 4, (4 - 1) / 3 + 1 = 2 is
    // the atom O1 and (4 - 1) % 3 + 1 = 1 its x.
    for (int v = 1; v <= 6; ++v) {
        m.var_atom[v] = (v - 1) / 3 + 1;
        m.var_kind[v] = (v - 1) % 3 + 1;
    }
    m.coord_var_count = 6;
    m.model_var_count = 6;
    m.nv = 6;
    // Kept equal to nv so that the check for more variables than distances does not end the job.
    m.distance_count = 6;
}

// Stores restriction i, counting from 1. nlinres is simply set to i, so calls have to come in
// ascending order. The weight uses linres_weight_factor at the time of the call, which means a
// test that changes the factor must do so first. The last argument is the number of the eliminated
// term, or 0 for none.
void set_restriction(JobModel& m, int i, float weight, std::vector<std::pair<float, int>> terms,
                     int eliminated = 0)
{
    m.nlinres = i;
    // A weight of 0 marks a hard restriction; a positive one makes it soft.
    m.r_hard[i] = weight > 0.0f ? 0 : 1;
    m.nhard += m.r_hard[i];
    // The model holds the squared product, so the listing has to undo both steps. With factor 1.5
    // and weight 2.0 this stores 9, and the root, 3, divided by 1.5 gives the 2.0 that is listed.
    m.r_weight[i] = (m.linres_weight_factor * weight) * (m.linres_weight_factor * weight);
    m.r_eliminated[i] = eliminated;
    m.r_terms[i] = static_cast<int>(terms.size());
    // The vector counts from 0 and the model from 1, so terms[0] becomes term 1.
    for (std::size_t t = 0; t < terms.size(); ++t) {
        m.r_coef[i][t + 1] = terms[t].first;
        m.r_code[i][t + 1] = terms[t].second;
        // The coordinate code is a second copy that keeps naming the coordinate when r_code is
        // cleared later.
        m.r_coord_code[i][t + 1] = terms[t].second;
    }
}

// Builds one printed term of 17 characters, such as "+ 1.0*DX (SI1   )". Terms stand 18 columns
// apart, which leaves one blank between them. The sign is passed separately because a positive
// first term prints a blank in its place.
std::string term(std::string_view sign, std::string_view coef, std::string_view axis,
                 std::string_view label)
{
    return std::string(sign) + std::string(coef) + "*D" + std::string(axis) + " (" +
           padded(label, 6) + ")";
}

TEST(SpecificationsListing, LinearRestrictions)
{
    TestRun t;
    JobModel& m = t.model();
    restrictions_job(m);
    m.linres_weight_factor = 1.5f;
    // Hard: the eliminated first term still names its coordinate by its code (x of O1).
    set_restriction(m, 1, 0.0f, {{1.0f, 4}, {-1.0f, 2}}, 1);
    // Soft, six terms; the weight as punched, 2.0, is listed.
    set_restriction(m, 2, 2.0f,
                    {{1.0f, 1}, {-2.0f, 2}, {0.5f, 3}, {1.0f, 4}, {-1.0f, 5}, {3.0f, 6}});
    // Twenty terms: the last four after an empty record.
    std::vector<std::pair<float, int>> twenty;
    // Signs alternate while the codes run from 1 to 6 and start again, so k = 7 is x of SI1 with a
    // plus, the same as k = 1.
    for (int k = 1; k <= 20; ++k)
        twenty.push_back({k % 2 == 0 ? -1.0f : 1.0f, (k - 1) % 6 + 1});
    set_restriction(m, 3, 1.0f, twenty);
    specifications_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    const std::size_t heading = find_line(lines, "LINEAR RESTRICTIONS");

    // Six strings are enough for the twenty terms: the codes repeat after 6, an even number, so
    // each coordinate meets the same sign every time.
    const std::string x_si = term("+", " 1.0", "X", "SI1");
    const std::string y_si = term("-", " 1.0", "Y", "SI1");
    const std::string z_si = term("+", " 1.0", "Z", "SI1");
    const std::string x_o = term("-", " 1.0", "X", "O1");
    const std::string y_o = term("+", " 1.0", "Y", "O1");
    const std::string z_o = term("-", " 1.0", "Z", "O1");
    // Four terms go on a line. The first line of a restriction starts its terms at column 24, and
    // the lines that continue it start one column further right, at 25.
    const std::vector<std::string> expected = {
        "LINEAR RESTRICTIONS",
        row({{1, " NR"}, {9, "WEIGHT"}}),
        "",
        row({{2, " 1"},
             {10, "HARD"},
             {20, "0 ="},
             {24, term(" ", " 1.0", "X", "O1")},
             {42, term("-", " 1.0", "Y", "SI1")}}),
        row({{2, " 2"},
             {4, "   0.200E+01"},
             {20, "0 ="},
             {24, term(" ", " 1.0", "X", "SI1")},
             {42, term("-", " 2.0", "Y", "SI1")},
             {60, term("+", " 0.5", "Z", "SI1")},
             {78, term("+", " 1.0", "X", "O1")}}),
        row({{25, term("-", " 1.0", "Y", "O1")}, {43, term("+", " 3.0", "Z", "O1")}}),
        row({{2, " 3"},
             {4, "   0.100E+01"},
             {20, "0 ="},
             {24, term(" ", " 1.0", "X", "SI1")},
             {42, y_si},
             {60, z_si},
             {78, x_o}}),
        row({{25, y_o}, {43, z_o}, {61, x_si}, {79, y_si}}),
        row({{25, z_si}, {43, x_o}, {61, y_o}, {79, z_o}}),
        row({{25, x_si}, {43, y_si}, {61, z_si}, {79, x_o}}),
        "",
        row({{25, y_o}, {43, z_o}, {61, x_si}, {79, y_si}}),
        "",
    };
    EXPECT_EQ(slice(lines, heading, expected.size()), expected);
    // 31 before the section, 5 for its heading, 1 + 2 + 2 for the restrictions, 1 after.
    EXPECT_EQ(m.line_count, 31 + 5 + 5 + 1);
}

TEST(SpecificationsListing, TermWhoseCoordinateIsNoLongerRefinedIsNamedFromItsCode)
{
    TestRun t;
    JobModel& m = t.model();
    restrictions_job(m);
    // Code 6 is z of the second atom, since (6 - 1) / 3 + 1 = 2 and (6 - 1) % 3 + 1 = 3.
    set_restriction(m, 1, 1.0f, {{1.0f, 1}, {1.0f, 6}});
    m.r_code[1][2] = 0;  // z of O1 was fixed after the restriction was read
    specifications_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    // The restriction follows three lines below the title, after the column heading and an empty
    // line.
    EXPECT_EQ(lines[find_line(lines, "LINEAR RESTRICTIONS") + 3],
              row({{2, " 1"},
                   {4, "   0.100E+01"},
                   {20, "0 ="},
                   {24, term(" ", " 1.0", "X", "SI1")},
                   {42, term("+", " 1.0", "Z", "O1")}}));
}

TEST(SpecificationsListing, RestrictionsNeedingMoreRoomStartANewPage)
{
    TestRun t;
    JobModel& m = t.model();
    restrictions_job(m);
    for (int k = 3; k <= 20; ++k)
        add_atom(m, ("A" + std::to_string(k)).c_str(), {0, 0, 0}, "III", 2);
    // 23 + 20 atoms + 2 + 3 + 1 = 49: the heading's 7 lines do not fit.
    set_restriction(m, 1, 1.0f, {{1.0f, 1}});
    specifications_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    const std::size_t heading = find_line(lines, "LINEAR RESTRICTIONS");
    EXPECT_TRUE(testing::is_page_header(lines[heading - 5]));
    // The break resets the count, leaving 5 for the heading, 1 for the single restriction and 1
    // for the line after it.
    EXPECT_EQ(m.line_count, 5 + 1 + 1);
}

TEST(SpecificationsListing, BondDistanceFunctions)
{
    TestRun t;
    JobModel& m = t.model();
    small_job(m);
    m.bondis_present = 1;
    m.bondis_count = 2;
    // The key packs three type numbers in base 25, with 2 added to the upper two. The lowest is
    // the central type, the middle the anion and the highest the far atom: ((3 + 2) * 25 + 4) * 25
    // + 1 = 3226.
    m.bondis_key[1] = ((3 + 2) * 25 + 2 + 2) * 25 + 1;  // SI - O - AL
    // The order is the constant term, the linear and the quadratic coefficient, and the angle they
    // are measured from. The last one also supplies the degrees in the sentence below the table.
    m.bondis_coef[1] = {1.61f, -0.001f, 0.0002f, 145.0f};
    m.bondis_weight[1] = {2.0f, 0.61f, 0.23f};
    // A far type of 0 has no name, so its field stays blank both in the table and in the sentence
    // about the angle.
    m.bondis_key[2] = ((0 + 2) * 25 + 2 + 2) * 25 + 3;  // AL - O - a type no atom has
    m.bondis_coef[2] = {1.75f, 0.0f, 0.0f, 140.0f};
    m.bondis_weight[2] = {1.0f, 0.5f, 0.25f};
    specifications_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    const std::size_t heading = find_line(lines, "BOND DISTANCE FUNCTIONS");
    const std::vector<std::string> expected = {
        "BOND DISTANCE FUNCTIONS",
        "",
        row({{1, "  BOND - TYPE"},
             {51, "FUNCTION"},
             {98, "W(T-O)"},
             {108, "W(O-O)"},
             {118, "W(T-T)"}}),
        "",
        row({{2, "SI  "},
             {6, "- "},
             {8, "O  "},
             {11, "... "},
             {15, "AL  "},
             {19, " DO ="},
             {24, " 1.61000"},
             {32, " +"},
             {34, " -0.1000E-02"},
             {46, " * (TOT -"},
             {55, " 145.0"},
             {61, ") +"},
             {64, "  0.2000E-03"},
             {76, " * (TOT -"},
             {85, " 145.0"},
             {91, ")**2"},
             {95, "    2.0000"},
             {105, "    0.6100"},
             {115, "    0.2300"}}),
        row({{2, "AL  "},
             {6, "- "},
             {8, "O  "},
             {11, "... "},
             {15, "    "},
             {19, " DO ="},
             {24, " 1.75000"},
             {32, " +"},
             {34, "  0.0000E+00"},
             {46, " * (TOT -"},
             {55, " 140.0"},
             {61, ") +"},
             {64, "  0.0000E+00"},
             {76, " * (TOT -"},
             {85, " 140.0"},
             {91, ")**2"},
             {95, "    1.0000"},
             {105, "    0.5000"},
             {115, "    0.2500"}}),
        "",
        "DO( SI - AL ) IS CALCULATED USING AN ANGLEOF, 145.0 DEGREES",
        "DO( AL -    ) IS CALCULATED USING AN ANGLEOF, 140.0 DEGREES",
        "",
    };
    EXPECT_EQ(slice(lines, heading, expected.size()), expected);
    // 30 lines come before the section in a job with one atom: 23 + 1 + 2 + 3 + 1. Other tests
    // built on small_job start from the same 30.
    EXPECT_EQ(m.line_count, 30 + 6 + 2 + 1 + 2 + 1);
}

TEST(SpecificationsListing, PrescribedDistanceVariables)
{
    TestRun t;
    JobModel& m = t.model();
    small_job(m);
    m.const_ratio_cycles = 3;
    // Distance variables are numbered after the model's own, so variable 1 is listed as 6 + 1 = 7
    // and variable 2 as 8.
    m.model_var_count = 6;
    m.ndov = 2;
    m.do_count = 4;
    const float values[] = {1.61f, 2.63f, 1.64f, 3.1f};
    const int variables[] = {1, 0, 1, 2};
    for (int k = 1; k <= 4; ++k) {
        m.do_value[k] = values[k - 1];
        m.do_variable[k] = variables[k - 1];
    }
    specifications_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    const std::size_t heading = find_line(lines, "PRESCRIBED DISTANCE VARIABLES");
    EXPECT_EQ(lines[heading - 1], "");
    EXPECT_EQ(slice(lines, heading, 9),
              (std::vector<std::string>{
                  "PRESCRIBED DISTANCE VARIABLES",
                  "",
                  "",
                  row({{4, "DO"}, {14, "N"}, {20, "(D=CONSTANT RATIO TO VAR. N)"}}),
                  "",
                  "1.6100 R     7",
                  "2.6300 I     0",
                  "1.6400 D     7",
                  "3.1000 R     8",
              }));
    EXPECT_EQ(m.line_count, 30 + 6 + 4);
}

// Four tetrahedra T1..T4 with neighbours O<slot><t> and T<slot><t>; a negative slot and an
// empty one.
void connectivity_job(JobModel& m, int tetrahedra)
{
    small_job(m);
    m.connectivity_state = model::CONNECTIVITY_GENERATED;
    m.tetcon_count = tetrahedra;
    // New labels go behind the atoms already present. The counts of the model are left alone, so
    // these atoms appear in the drawings but add no rows to the atom list.
    int n = m.atom_count;
    auto atom = [&](const std::string& label) {
        m.atom_label[++n] = Label(label);
        return n;
    };
    for (int t = 1; t <= tetrahedra; ++t) {
        const std::string s = std::to_string(t);
        m.tetcon_centre[t] = atom("T" + s);
        for (int slot = 1; slot <= 4; ++slot)
            m.tetcon_neighbour[t][slot - 1] = atom("O" + std::to_string(slot) + s);
        for (int slot = 5; slot <= 8; ++slot)
            m.tetcon_neighbour[t][slot - 1] = atom("T" + std::to_string(slot) + s);
        // The last two entries of the row are counters and not slots; a loop over neighbours must
        // stop after the eighth entry.
        m.tetcon_neighbour[t][model::ROW_BONDS_WITH_FUNCTION] = 4;
        m.tetcon_neighbour[t][model::ROW_SLOTS_TAKEN] = 4;
    }
    // Entry 6 is slot 7, since the array counts from 0 and the slots from 1. The sign marks the
    // bond, and the atom index is its absolute value.
    m.tetcon_neighbour[1][6] = -m.tetcon_neighbour[1][6];
    m.tetcon_neighbour[2][3] = 0;
}

// Builds the expected picture for up to three tetrahedra side by side, 43 columns apart. The
// centre is in the middle, with slots 1 and 5 to the left, 3 and 7 to the right, 2 and 6 above,
// and 4 and 8 below. Every slot is taken as filled, so a test with an empty slot blanks that label
// itself.
std::vector<std::string> drawing(const std::vector<int>& tetrahedra)
{
    auto labels = [&](const std::string& first) {
        std::vector<std::pair<int, std::string>> fields;
        for (std::size_t i = 0; i < tetrahedra.size(); ++i)
            fields.push_back(
                {17 + 43 * static_cast<int>(i),
                 first == "I" ? "  I   " : padded(first + std::to_string(tetrahedra[i]), 6)});
        std::string s;
        for (const auto& [column, text] : fields) {
            // Fills with blanks up to the column of the field, minus 2 for the carriage control.
            // The centres therefore start at index 15, 58 and 101.
            s.resize(static_cast<std::size_t>(column - 2), ' ');
            s += text;
        }
        return s;
    };
    std::string chain;
    for (std::size_t i = 0; i < tetrahedra.size(); ++i) {
        const std::string s = std::to_string(tetrahedra[i]);
        // One chain is 38 characters long, five labels of 6 and four separators of 2, so this adds
        // 5 blanks before the next tetrahedron.
        chain.resize(43 * i, ' ');
        chain += padded("T5" + s, 6) + "- " + padded("O1" + s, 6) + "- " + padded("T" + s, 6) +
                 "- " + padded("O3" + s, 6) + "- " + padded("T7" + s, 6);
    }
    std::vector<std::string> out;
    // The first character of a record serves as carriage control, so the chain loses its leading
    // letter: T51 shows as 51. That also moves the centre from position 16 to 15, in line with the
    // labels above and below it.
    for (const std::string& r :
         {labels("T6"), labels("I"), labels("O2"), labels("I"), chain.substr(1), labels("I"),
          labels("O4"), labels("I"), labels("T8")}) {
        // Two empty lines before each of the nine records and one at the end make 28 lines, the
        // length that the tests slice.
        out.push_back("");
        out.push_back("");
        out.push_back(r);
    }
    out.push_back("");
    return out;
}

TEST(SpecificationsListing, ConnectivityDrawingsInGroupsOfThree)
{
    TestRun t;
    JobModel& m = t.model();
    connectivity_job(m, 4);
    specifications_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    const std::size_t heading = find_line(lines, "CONNECTIVITY OF TETRAHEADRAL ATOMS");
    EXPECT_EQ(lines[heading - 1], "");
    EXPECT_EQ(lines[heading + 1], "");

    std::vector<std::string> group1 = drawing({1, 2, 3});
    // Slot 7 of T1 is negated (an equivalent bond): its label prints all the same. Slot 4
    // of T2 is empty.
    group1[20].replace(43 + 17 - 2, 6, "      ");
    EXPECT_EQ(slice(lines, heading + 2, group1.size()), group1);

    // 30 + 1 + 2 + 18 = 51: the second group of 18 lines goes to a new page.
    const std::size_t second = heading + 2 + group1.size();
    // The three empty lines before the page header and the five lines from header to text give the
    // offset 8 on the next line.
    EXPECT_TRUE(testing::is_page_header(lines[second + 3]));
    EXPECT_EQ(slice(lines, second + 8, 28), drawing({4}));
    // The drawing that opens the new page is counted, unlike a single row that does so: the count
    // is 18 and not 0.
    EXPECT_EQ(m.line_count, 18);
}

TEST(SpecificationsListing, ConnectivityOfOneTetrahedron)
{
    TestRun t;
    connectivity_job(t.model(), 1);
    specifications_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    const std::size_t heading = find_line(lines, "CONNECTIVITY OF TETRAHEADRAL ATOMS");
    EXPECT_EQ(slice(lines, heading + 2, 28), drawing({1}));
    EXPECT_EQ(t.model().line_count, 30 + 1 + 2 + 18);
}

TEST(SpecificationsListing, RedefinedDistancesAndTheApidNote)
{
    TestRun t;
    JobModel& m = t.model();
    small_job(m);
    // The label is enough to name the second end of the bonds. atom_count stays 1, so O1 gets no
    // row in the atom list.
    m.atom_label[2] = Label("O1");
    m.distance_count = 3;
    m.nv = 0;
    m.redefined_flag = 1;
    m.apid_cycles = 2;
    for (int i = 1; i <= 3; ++i) {
        m.dist_atom1[i] = 1;
        m.dist_atom2[i] = 2;
        m.do_value[i] = 1.6f + 0.01f * static_cast<float>(i);
        m.dist_weight[i] = 4.0f;
    }
    // Of the three distances just this one is marked, and it alone is expected in the section,
    // with 1.6 + 0.02 = 1.62. Its weight is printed as stored, 4.0, without taking the root.
    m.do_mark[2] = Word("C");
    specifications_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    const std::size_t heading = find_line(lines, "THE FOLLOWING DISTANCES");
    EXPECT_EQ(slice(lines, heading - 2, 11),
              (std::vector<std::string>{
                  "",
                  "",
                  "THE FOLLOWING DISTANCES, SPECIFIED ON A CONNECTIVITY CARD HAVE BEEN REDEFINED "
                  "WITH A DISTAN CARD",
                  row({{1, "  DISTANCE"}, {22, "NEW DO AND WEIGHT(SQUARED)"}}),
                  "",
                  row({{2, "SI1   "},
                       {8, "- "},
                       {10, "O1    "},
                       {16, "         1.6200"},
                       {31, "         4.0000"},
                       {47, "C"}}),
                  "",
                  "",
                  "DISTANCES MARKED WITH C WILL NOT BE CHANGED IN AN APID CYCLE",
                  "",
                  "",
              }));
    // The section heading counts 3, the one distance 1 and the APID note 4.
    EXPECT_EQ(m.line_count, 30 + 3 + 1 + 4);
    EXPECT_EQ(m.fatal_errors, 0);
}

TEST(SpecificationsListing, MoreVariablesThanDistancesStopsTheJob)
{
    struct Case {
        int nv;
        int distances;
        bool stopped;
    };
    // Equal numbers are accepted, and so is a job with neither variables nor distances; just an
    // excess of variables stops it.
    const Case CASES[] = {{10, 9, true}, {9, 9, false}, {0, 0, false}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.nv);
        TestRun t;
        small_job(t.model());
        t.model().nv = c.nv;
        t.model().distance_count = c.distances;
        specifications_listing(*t);
        const std::vector<std::string> lines = lines_of(t.listing());
        const std::vector<std::string> message = {
            "", "", "** ERROR: THERE ARE MORE VARIABLES THAN EQUATION/", "",
            row({{12, "EXECUTION OF THIS JOB IS TERMINATED"}})};
        // Comparing with c.stopped covers both directions: the message must end the listing when
        // the job stops and must be absent from its end otherwise.
        EXPECT_EQ(slice(lines, lines.size() - 5, 5) == message, c.stopped);
        EXPECT_EQ(t.model().fatal_errors, c.stopped ? 1 : 0);
        EXPECT_EQ(t.model().line_count, 30);  // the message is not counted
    }
}

TEST(FinalParametersListing, CellAndAtomsOnAPageOfTheirOwn)
{
    TestRun t;
    JobModel& m = t.model();
    atoms_job(m);
    // Restrictions, bond functions, a pending connectivity table and more variables than distances
    // are set up here on purpose. The final listing must pass over them, which the last line and
    // the zero error count below confirm.
    m.nlinres = 1;
    m.r_terms[1] = 0;
    m.bondis_present = 1;
    m.connectivity_state = model::CONNECTIVITY_PENDING;
    m.nv = 50;
    // A count above 0 means that the page is in use, so the listing has to begin a new one.
    m.line_count = 7;
    final_parameters_listing(*t);
    const std::vector<std::string> lines = lines_of(t.listing());
    EXPECT_TRUE(testing::is_page_header(lines[3]));
    EXPECT_EQ(slice(lines, 8, 4), (std::vector<std::string>{"FINAL PARAMETERS", "----------------",
                                                            "", "CELL PARAMETERS"}));
    const std::size_t last_atom = find_line(lines, "SI1   ");
    // The note that explains column N is missing in the final listing: three empty lines follow
    // the last atom directly.
    EXPECT_EQ(
        slice(lines, last_atom + 1, 4),
        (std::vector<std::string>{
            "", "", "", row({{2, "SYMMETRICALLY DEPENDENT ATOMS"}, {49, "SYMMETRY OPERATIONS"}})}));
    EXPECT_EQ(lines.back().substr(0, 6), "O1A   ");
    // The sum is 19 up to the atoms, 2 atoms, 3 empty lines and 3 for the dependent atoms. No
    // closing line is counted, as the listing ends with the generated atom.
    EXPECT_EQ(m.line_count, 19 + 2 + 3 + 3);
    EXPECT_EQ(m.fatal_errors, 0);

    // A page whose header has just been written is used as it is.
    TestRun fresh;
    atoms_job(fresh.model());
    // A count of 0 means that nothing stands below the page header yet, so the title comes first,
    // with no empty lines and no second header.
    fresh.model().line_count = 0;
    final_parameters_listing(*fresh);
    EXPECT_EQ(lines_of(fresh.listing())[0], "FINAL PARAMETERS");
}

}  // namespace
}  // namespace zor::listing
