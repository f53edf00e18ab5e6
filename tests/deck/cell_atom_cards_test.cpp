// CELL, ATOM and NATOM cards.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "deck/card_columns.hpp"
#include "deck/cell_atom_cards.hpp"
#include "test_run.hpp"

namespace zor::deck {
namespace {

using model::DEG_TO_RAD;
using model::IDENTITY;
using model::Mat3;
using model::Vec3;
using testing::card;
using testing::lines_of;
using testing::TestRun;

// The CELL card: indicator in columns 8-11, six F10.4 fields from column 21.
model::CardImage cell(const char* indicator, const std::vector<const char*>& values)
{
    // card() has already padded the text to 80 blanks, so the replace() below overwrites columns
    // without moving the ones behind them.
    std::string s = card({{1, "CELL"}, {8, indicator}}).str();
    for (std::size_t k = 0; k < values.size(); ++k) {
        std::string v = values[k];
        // Field k ends at offset 30 + 10k, so "5.0" as the first value fills offsets 27-29,
        // columns 28-30. An empty value replaces nothing and leaves its field blank, even for k =
        // 5, where the position is 80, the end of the string. A value of more than 10 characters
        // would run back into the field before it.
        s.replace(20 + 10 * k + 10 - v.size(), v.size(), v);  // right-justified in its field
    }
    return model::CardImage(s);
}

// Joins the first letters of the six cell status words, lengths before angles, so that a table row
// can give them as one string such as "RDRIII".
std::string statuses(const model::JobModel& m)
{
    std::string s;
    for (const model::Word& w : m.cell_status)
        s += w[0];
    return s;
}

// The model holds cell angles in radians; dividing by the factor turns them back into the degrees
// used in the tables.
float degrees(float radians) { return radians / DEG_TO_RAD; }

// Runs each indicator on a fresh job and checks which parameters may vary, which are tied to
// another one and which values the card's own numbers are replaced by.
TEST(CellCard, CrystalSystems)
{
    struct Case {
        const char* indicator;
        int refine_cell;
        std::vector<const char*> values;
        const char* statuses;
        std::array<float, 6> cell;  // angles in degrees
        int crystal_class;
        int errors;
    };
    // Six different values, so a length or angle copied from another field can be told from one
    // that was kept.
    const std::vector<const char*> TRICLINIC{"5.0", "6.0", "7.0", "80.0", "95.0", "100.0"};
    const Case CASES[] = {
        {"TRIC", 1, TRICLINIC, "RRRRRR", {5, 6, 7, 80, 95, 100}, 1, 0},
        {"TRIC", 0, TRICLINIC, "IIIIII", {5, 6, 7, 80, 95, 100}, 1, 0},
        {"MON1", 1, TRICLINIC, "RRRIIR", {5, 6, 7, 80, 95, 100}, 1, 0},
        {"MON2", 1, TRICLINIC, "RRRIRI", {5, 6, 7, 80, 95, 100}, 1, 0},
        {"ORT", 1, {"5.0", "6.0", "7.0"}, "RRRIII", {5, 6, 7, 90, 90, 90}, 1, 0},
        {"ORTH", 1, {"5.0", "6.0", "7.0"}, "RRRRRR", {5, 6, 7, 90, 90, 90}, 1, 1},
        {"ort", 1, {"5.0", "6.0", "7.0"}, "RRRRRR", {5, 6, 7, 90, 90, 90}, 1, 1},
        // Angles fixed at 90 degrees keep the card's values.
        {"TET", 1, TRICLINIC, "RDRIII", {5, 5, 7, 80, 95, 100}, 2, 0},
        {"TET", 1, {"5.0", "", "7.0", "", "", "120.0"}, "RDRIII", {5, 5, 7, 90, 90, 120}, 2, 0},
        {"HEX", 1, {"5.0", "", "7.0", "90.0", "90.0", "90.0"}, "RDRIII", {5, 5, 7, 90, 90, 120}, 2,
         0},
        {"HEX", 0, {"5.0", "", "7.0"}, "IDIIII", {5, 5, 7, 90, 90, 120}, 2, 0},
        {"RHO", 1, {"5.0", "", "", "80.0"}, "RDDRDD", {5, 5, 5, 80, 80, 80}, 3, 0},
        {"RHO", 0, {"5.0", "6.0", "7.0", "80.0"}, "IDDIDD", {5, 5, 5, 80, 80, 80}, 3, 0},
        {"CUB", 1, {"5.0", "6.0"}, "RDDIII", {5, 5, 5, 90, 90, 90}, 4, 0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(::testing::Message() << '"' << c.indicator << "\" refine " << c.refine_cell);
        TestRun run;
        model::JobModel& m = run.model();
        // Must be set before the card is handled, because cell_card works out the statuses from
        // it.
        m.refine_cell = c.refine_cell;
        cell_card(*run, cell(c.indicator, c.values));
        EXPECT_EQ(statuses(m), c.statuses);
        EXPECT_EQ(m.crystal_class, c.crystal_class);
        EXPECT_EQ(m.fatal_errors, c.errors);
        // The indicator is stored even when it is rejected.
        EXPECT_EQ(m.crystal_system, model::Word(c.indicator));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(m.cell[k], c.cell[k]);
        // The angles went through radians and, when blank, through an arc cosine, so they are
        // compared with a tolerance; the lengths above must match exactly.
        for (int k = 3; k < 6; ++k)
            EXPECT_NEAR(degrees(m.cell[k]), c.cell[k], 1.0e-4f);
        // A good card prints nothing. A bad indicator prints two empty lines and one message,
        // without an image of the card.
        if (c.errors == 0) {
            EXPECT_EQ(run.listing(), "");
        } else {
            EXPECT_EQ(lines_of(run.listing()),
                      (std::vector<std::string>{
                          "", "",
                          "ERROR ON CELL CARD: ILLEGAL CRYSTAL SYSTEM    INDICATOR " +
                              model::Word(c.indicator).str()}));
        }
    }
}

// The card asks for 90 degrees, which HEX overrides.
TEST(CellCard, HexagonalGammaIsExactly120Degrees)
{
    TestRun run;
    cell_card(*run, cell("HEX", {"5.0", "", "8.0", "", "", "90.0"}));
    // Exact comparison: the angle has to be the product 120 * DEG_TO_RAD and not, for example, a
    // rounded arc cosine of -0.5.
    EXPECT_EQ(run.model().cell[5], 120.0f * DEG_TO_RAD);
    // The metric tensor is rebuilt from the tied cell.
    EXPECT_EQ(run.model().metric_tensor[1][1], 25.0f);
    // The term is a * b * cos(gamma) = 5 * 5 * (-0.5) = -12.5; the cosine of a float angle is not
    // exact, hence the tolerance.
    EXPECT_NEAR(run.model().metric_tensor[0][1], -12.5f, 1.0e-5f);
}

// An angle field below 1 is taken as a cosine, from 1.0 upwards as degrees. A blank field reads as
// zero, and the arc cosine of zero is 90 degrees, which is why blank angles elsewhere in these
// tests come out as right angles.
TEST(CellCard, AnglesBelowOneAreCosines)
{
    struct Case {
        const char* field;
        float radians;
        float degrees;
    };
    // "0.9999" and "1.0" sit on either side of the limit: the first gives 0.8103 degrees, the
    // second exactly 1 degree. The last two rows show that the implied four decimals are applied
    // before the limit is tested: 5000 becomes 0.5 and then 60 degrees, not 5000 degrees.
    const Case CASES[] = {
        {"", std::acos(0.0f), 90.0f},
        {"0.0", std::acos(0.0f), 90.0f},
        {"0.5", std::acos(0.5f), 60.0f},
        {"-0.5", std::acos(-0.5f), 120.0f},
        {"0.9999", std::acos(0.9999f), 0.8103f},
        {"1.0", DEG_TO_RAD, 1.0f},
        {"95.0", 95.0f * DEG_TO_RAD, 95.0f},
        {"950000", 95.0f * DEG_TO_RAD, 95.0f},  // implied decimals: 95.0000
        {"5000", std::acos(0.5f), 60.0f},       // 0.5000
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.field);
        TestRun run;
        cell_card(*run, cell("TRIC", {"5.0", "6.0", "7.0", c.field, "90.0", "90.0"}));
        // The exact check tells the two readings apart to the last bit; the check in degrees below
        // ties the radians in the table to a readable number.
        EXPECT_EQ(run.model().cell[3], c.radians);
        EXPECT_NEAR(degrees(run.model().cell[3]), c.degrees, 1.0e-3f);
        EXPECT_EQ(run.model().fatal_errors, 0);
    }
}

// An arc cosine of a value below -1 is not a number and would spread into the metric tensor. The
// handler reports the error and carries on with a usable angle.
TEST(CellCard, CosineBelowMinusOneIsAnError)
{
    TestRun run;
    cell_card(*run, cell("TRIC", {"5.0", "6.0", "7.0", "90.0", "-1.5", "90.0"}));
    const model::JobModel& m = run.model();
    EXPECT_EQ(m.fatal_errors, 1);
    EXPECT_EQ(lines_of(run.listing()),
              (std::vector<std::string>{"", "",
                                        "ERROR ON CELL CARD: COSINE OF BETA BELOW -1.0:   -1.5000"}));
    // The bad cosine is replaced by zero, so beta becomes 90 degrees. With that the cell has a
    // volume, and no second error is added.
    EXPECT_EQ(m.cell[4], std::acos(0.0f));
    EXPECT_EQ(m.crystal_class, 1);
    // This term contains cos(beta), so it is where a NaN angle would show up.
    EXPECT_TRUE(std::isfinite(m.metric_tensor[0][2]));
}

// Three angles can each be valid and still not close to a solid cell. The squared volume is
// proportional to 1 - cos²(alpha) - cos²(beta) - cos²(gamma) + 2 cos(alpha) cos(beta) cos(gamma),
// which has to be above zero.
TEST(CellCard, AnglesThatSpanNoVolumeAreAnError)
{
    struct Case {
        std::vector<const char*> values;
        int errors;
    };
    // With 60, 60 and 119 degrees the expression is about 0.02, just enough. With 60, 60 and 120
    // it is 1 - 0.75 - 0.25 = 0, and with 150 it is negative. The cosine -1.0 is within the range
    // of the cosine check, so it is the volume check that catches it.
    const Case CASES[] = {
        {{"5.0", "6.0", "7.0", "60.0", "60.0", "150.0"}, 1},  // gamma beyond alpha + beta
        {{"5.0", "6.0", "7.0", "-1.0", "90.0", "90.0"}, 1},   // alpha of 180 degrees
        {{"5.0", "6.0", "7.0", "60.0", "60.0", "119.0"}, 0},
        {{"5.0", "6.0", "7.0", "0.5", "0.5", "-0.5"}, 1},    // 60 + 60 = 120: flat
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(::testing::Message() << c.values[3] << ' ' << c.values[4] << ' '
                                          << c.values[5]);
        TestRun run;
        cell_card(*run, cell("TRIC", c.values));
        EXPECT_EQ(run.model().fatal_errors, c.errors);
        if (c.errors > 0) {
            EXPECT_EQ(lines_of(run.listing()),
                      (std::vector<std::string>{
                          "", "",
                          "ERROR ON CELL CARD: THE ANGLES GIVE NO CELL OF POSITIVE VOLUME"}));
        }
        // The crystal class is set whether or not the angles pass.
        EXPECT_EQ(run.model().crystal_class, 1);
    }
}

// Nothing of the first card may survive: gamma goes from 120 back to 90 degrees, the lengths and
// statuses are set anew and the metric tensor follows, with 9 * 9 = 81 in its first term.
TEST(CellCard, SecondCardReplacesTheFirst)
{
    TestRun run;
    model::JobModel& m = run.model();
    cell_card(*run, cell("HEX", {"5.0", "", "8.0"}));
    // Switched on between the cards, so the R in the result can come from the second card alone.
    m.refine_cell = 1;
    cell_card(*run, cell("CUB", {"9.0"}));
    EXPECT_EQ(m.cell, (std::array<float, 6>{9.0f, 9.0f, 9.0f, std::acos(0.0f), std::acos(0.0f),
                                            std::acos(0.0f)}));
    EXPECT_EQ(statuses(m), "RDDIII");
    EXPECT_EQ(m.crystal_class, 4);
    EXPECT_EQ(m.metric_tensor[0][0], 81.0f);
}

// An unreadable field stops the card before any of it is stored, unlike a bad indicator or cosine,
// where the values are still taken over.
TEST(CellCard, FieldThatIsNotANumberRejectsTheCard)
{
    TestRun run;
    model::JobModel& m = run.model();
    // The fourth value holds the letter O in place of a zero. Its field starts at column 21 + 3 *
    // 10 = 51, the column named in the message.
    const model::CardImage bad = cell("CUB", {"9.0", "", "", "9O.0"});
    cell_card(*run, bad);
    EXPECT_EQ(m.fatal_errors, 1);
    EXPECT_EQ(m.crystal_class, 0);
    // The length 9.0 was readable, yet it is not stored either.
    EXPECT_EQ(m.cell[0], 0.0f);
    EXPECT_EQ(lines_of(run.listing()),
              (std::vector<std::string>{
                  "", "",
                  "*** ERROR ON CELL   CARD: THE NUMERIC FIELD FROM COLUMN 51 HOLDS CHARACTERS "
                  "THAT ARE NOT PART OF A NUMBER",
                  "CARD IMAGE: " + bad.str()}));
}

// ATOM card: label 8-13, x y z in 14-37 (F8.5), type 40-42, code 44-73, factor 74-79.
model::CardImage atom(const char* label, const char* x, const char* y, const char* z,
                      const char* type, const char* code = "", const char* keyword = "ATOM")
{
    // Texts start at the first column of their fields, and an empty text leaves its field blank.
    // The factor in columns 74-79 is left blank here.
    return card({{1, keyword}, {8, label}, {14, x}, {22, y}, {30, z}, {40, type}, {44, code}});
}

// Each TEST_F gets a new fixture and so an empty job. The member m refers into run, so run has to
// be declared first. Tests that loop over cases make their own TestRun, as each case needs a job
// without atoms.
struct AtomCards : ::testing::Test {
    TestRun run;
    model::JobModel& m = run.model();
    std::vector<std::string> lines() const { return lines_of(run.listing()); }
};

// Without a code the atom keeps its coordinates, the map is the identity and the map flag stays 0.
// Atom arrays are counted from 1, and an atom from an ATOM card is its own parent.
TEST_F(AtomCards, GeneralPosition)
{
    atom_card(*run, atom("SI1", "0.125", "0.25", "0.5", "SI"));
    EXPECT_EQ(m.fatal_errors, 0);
    EXPECT_EQ(run.listing(), "");
    EXPECT_EQ(m.atom_count, 1);
    EXPECT_EQ(m.total_atoms, 1);
    EXPECT_EQ(m.atom_label[1], model::Label("SI1"));
    EXPECT_EQ(m.atom_xyz[1], (Vec3{0.125f, 0.25f, 0.5f}));
    EXPECT_EQ(m.atom_xyz_input[1], m.atom_xyz[1]);
    EXPECT_EQ(m.parent_atom[1], 1);
    EXPECT_EQ(m.coord_map_flag[1], 0);
    EXPECT_EQ(m.coord_map[1], IDENTITY);
    EXPECT_EQ(m.atom_shift[1], (Vec3{0, 0, 0}));
    EXPECT_EQ(m.atom_type[1], 1);
    EXPECT_EQ(m.atom_type_names[1], model::Word("SI"));
    for (const model::Word& s : m.atom_status[1])
        EXPECT_EQ(s, model::STATUS_REFINED);
}

// The format implies five decimals: 12500 becomes 0.12500. The blanks behind the digits do not
// count as zeros, and a blank field is zero.
TEST_F(AtomCards, CoordinatesWithoutDecimalPointTakeFiveDecimals)
{
    atom_card(*run, atom("O1", "12500", "-25000", "", "O"));
    EXPECT_EQ(m.atom_xyz[1], (Vec3{0.125f, -0.25f, 0.0f}));
}

// A code such as X,X,Z makes coordinates depend on others. The new position is map * xyz + shift,
// with one row of the map for each coordinate.
TEST(AtomCardCode, SpecialPositions)
{
    struct Case {
        const char* code;
        const char* statuses;
        Mat3 map;
        Vec3 shift;
        Vec3 xyz;  // from (0.125, 0.375, 0.75) as punched
        int errors;
    };
    const Vec3 AS_READ{0.125f, 0.375f, 0.75f};
    // A field with its own axis letter gives R, one with another letter D, a plain number I. For
    // "X, Y ,-X+1/2" the third row is (-1, 0, 0) with shift 0.5, so z = -0.125 + 0.5 = 0.375 and
    // the punched 0.75 is dropped. Blanks inside the code do not matter.
    const Case CASES[] = {
        {"X,X,Z", "RDR", {{{1, 0, 0}, {1, 0, 0}, {0, 0, 1}}}, {0, 0, 0}, {0.125f, 0.125f, 0.75f}, 0},
        {"X,1/4,Z", "RIR", {{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}}, {0, 0.25f, 0}, {0.125f, 0.25f, 0.75f},
         0},
        {"X,Y,X", "RRD", {{{1, 0, 0}, {0, 1, 0}, {1, 0, 0}}}, {0, 0, 0}, {0.125f, 0.375f, 0.125f}, 0},
        {"X, Y ,-X+1/2", "RRD", {{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}}, {0, 0, 0.5f},
         {0.125f, 0.375f, 0.375f}, 0},
        {"X,2X,1/2", "RDI", {{{1, 0, 0}, {2, 0, 0}, {0, 0, 0}}}, {0, 0, 0.5f},
         {0.125f, 0.25f, 0.5f}, 0},
        {"1/2,1/2,1/2", "III", {}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 0},
        {"X,Y,Z", "RRR", IDENTITY, {0, 0, 0}, AS_READ, 0},
        // The parser's own errors: the fields pass the letter check.
        // z has no letter, yet the shifted third field gives it a row: it becomes dependent.
        {"X,Y", "RRD", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {0, 0, 0}, {0.0f, 0.125f, 0.375f}, 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.code);
        TestRun run;
        model::JobModel& m = run.model();
        atom_card(*run, atom("O1", "0.125", "0.375", "0.75", "O", c.code));
        std::string s;
        for (const model::Word& w : m.atom_status[1])
            s += w[0];
        EXPECT_EQ(s, c.statuses);
        // The flag says that a code was punched, not that it changes anything: X,Y,Z sets it too,
        // with an identity map.
        EXPECT_EQ(m.coord_map_flag[1], 1);
        EXPECT_EQ(m.coord_map[1], c.map);
        EXPECT_EQ(m.atom_shift[1], c.shift);
        EXPECT_EQ(m.atom_xyz[1], c.xyz);
        // This copy holds the coordinates after the code was applied, not the ones on the card.
        EXPECT_EQ(m.atom_xyz_input[1], c.xyz);
        EXPECT_EQ(m.fatal_errors, c.errors);
        EXPECT_EQ(m.symmetry_text[1], model::SymmetryText(c.code));
    }
}

// A coordinate that is refined on its own must appear as its bare letter. A factor, a sign, an
// added number or a second letter in that field is an error.
TEST(AtomCardCode, RefinedCoordinateFieldHoldsOnlyItsLetter)
{
    for (const char* code : {"2X,Y,Z", "-X,Y,Z", "X,Y+1/2,Z", "X,Y,ZZ1"}) {
        SCOPED_TRACE(code);
        TestRun run;
        model::JobModel& m = run.model();
        atom_card(*run, atom("SI1", "0.125", "0.375", "0.75", "SI", code));
        EXPECT_EQ(m.fatal_errors, 1);
        std::string padded = code;
        // The message prints the whole code field, columns 44-73, so the expected text needs its
        // 30 characters.
        padded.resize(30, ' ');
        EXPECT_EQ(lines_of(run.listing()),
                  (std::vector<std::string>{
                      "ERROR IN SPECIAL POSITION OF SI1    INDEPENDENT, COOR. INCORRECTLY "
                      "INTRODUCED: " +
                      padded}));
        // The atom stays, its coordinates as punched; the rest of the card is ignored.
        EXPECT_EQ(m.atom_count, 1);
        EXPECT_EQ(m.atom_xyz[1], (Vec3{0.125f, 0.375f, 0.75f}));
    }
}

// A fourth field such as 2X raises no error and prints nothing.
TEST(AtomCardCode, OnlyTheFirstThreeFieldsAreChecked)
{
    TestRun run;
    atom_card(*run, atom("SI1", "0.125", "0.375", "0.75", "SI", "X,Y,Z,2X"));
    EXPECT_EQ(run.listing(), "");
    EXPECT_EQ(run.model().fatal_errors, 0);
}

// A type gets the next number when it is first met and keeps it. The shared label "A" does not get
// in the way: each card adds an atom.
TEST_F(AtomCards, TypesNumberedInOrderOfFirstAppearance)
{
    const char* TYPES[] = {"SI", "O", "SI", "O", "AL", "O", "AL"};
    for (const char* t : TYPES)
        atom_card(*run, atom("A", "0.1", "0.2", "0.3", t));
    const int EXPECTED[] = {1, 2, 1, 2, 3, 2, 3};
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(m.atom_type[n], EXPECTED[n - 1]) << "atom " << n;
    EXPECT_EQ(m.atom_type_count, 3);
    EXPECT_EQ(m.atom_type_names[3], model::Word("AL"));
}

// T0 to T19 fill the table. T20 is reported once and its atom is kept with type 0.
TEST_F(AtomCards, NoMoreThan20Types)
{
    for (int k = 0; k < 21; ++k)
        atom_card(*run, atom("A", "0.1", "0.2", "0.3", ("T" + std::to_string(k)).c_str()));
    // A full table still finds known types: T5 is the sixth name and gives number 6, without
    // another error.
    atom_card(*run, atom("B", "0.1", "0.2", "0.3", "T5"));
    EXPECT_EQ(m.fatal_errors, 1);
    EXPECT_EQ(m.atom_type_count, 20);
    EXPECT_EQ(m.atom_count, 22);
    EXPECT_EQ(m.atom_type[21], 0);
    EXPECT_EQ(m.atom_type[22], 6);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "", "", " DIMENSION CHECK: NUMBER OF ATOM TYPES LIMITED TO  20"}));
}

TEST_F(AtomCards, NoMoreThan200Atoms)
{
    // Setting the counts directly stands in for 200 cards. The limit is tested before the type is
    // looked up, so SI is not entered in the type list.
    m.atom_count = model::MAX_ATOMS;
    m.total_atoms = model::MAX_ATOMS;
    atom_card(*run, atom("SI1", "0.1", "0.2", "0.3", "SI"));
    EXPECT_EQ(m.fatal_errors, 1);
    EXPECT_EQ(m.atom_count, model::MAX_ATOMS);
    EXPECT_EQ(m.atom_type_count, 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "DIMENSION CHECK: NUMBER OF ATOM AND SYMEQ CARDS LIMITED TO 200"}));
}

// Generated atoms are numbered directly behind those of the ATOM cards. Here number 2 is already
// taken, so a further ATOM card has no place and is dropped along with its type.
TEST_F(AtomCards, AfterASymmetryCardIsAnError)
{
    atom_card(*run, atom("SI1", "0.1", "0.2", "0.3", "SI"));
    m.generation_count = 1;  // as a SYMEQ card or the symmetry generation leaves it
    m.generated_count = 1;
    m.total_atoms = 2;
    atom_card(*run, atom("O1", "0.1", "0.2", "0.3", "O"));
    EXPECT_EQ(m.fatal_errors, 1);
    EXPECT_EQ(m.atom_count, 1);
    EXPECT_EQ(m.total_atoms, 2);
    EXPECT_EQ(m.atom_type_count, 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "", "",
                           "** ERROR: ATOM CARD O1     FOLLOWS A SYMEQ OR GENER CARD. ALL ATOM "
                           "CARDS MUST COME FIRST"}));
}

// Unlike a CELL card, an ATOM card with an unreadable field still adds its atom, so later cards
// can refer to the label. The bad z counts as zero and the code is still applied: X,X,Z turns y
// from 0.2 into 0.1.
TEST_F(AtomCards, FieldThatIsNotANumberKeepsTheAtom)
{
    const model::CardImage bad = atom("SI1", "0.1", "0.2", "0,3", "SI", "X,X,Z");
    atom_card(*run, bad);
    EXPECT_EQ(m.fatal_errors, 1);
    EXPECT_EQ(m.atom_count, 1);
    EXPECT_EQ(m.atom_label[1], model::Label("SI1"));
    EXPECT_EQ(m.atom_xyz[1], (Vec3{0.1f, 0.1f, 0.0f}));
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "", "",
                           "*** ERROR ON ATOM   CARD: THE NUMERIC FIELD FROM COLUMN 30 HOLDS "
                           "CHARACTERS THAT ARE NOT PART OF A NUMBER",
                           "CARD IMAGE: " + bad.str()}));
}

// Two atoms share the label O1, and the search stops at the first.
TEST_F(AtomCards, NatomReplacesCoordinatesOfTheFirstMatch)
{
    atom_card(*run, atom("O1", "0.125", "0.375", "0.75", "O", "X,X,Z"));
    atom_card(*run, atom("O1", "0.5", "0.5", "0.5", "O"));
    // The new x and y differ, although the atom's code ties y to x; they are stored as punched.
    natom_card(*run, atom("O1", "0.2", "0.3", "0.4", "", "", "NATOM"));
    EXPECT_EQ(m.fatal_errors, 0);
    EXPECT_EQ(run.listing(), "");
    // No projection onto the special position, and nothing else changes.
    EXPECT_EQ(m.atom_xyz[1], (Vec3{0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(m.atom_xyz_input[1], (Vec3{0.125f, 0.125f, 0.75f}));
    EXPECT_EQ(m.atom_status[1][1], model::STATUS_DEPENDENT);
    EXPECT_EQ(m.atom_type[1], 1);
    EXPECT_EQ(m.atom_xyz[2], (Vec3{0.5f, 0.5f, 0.5f}));
}

// NATOM searches the atoms of the ATOM cards and not the generated ones behind them, so a label
// that exists at number 2 is still reported as unknown.
TEST_F(AtomCards, NatomLabelMustBeOnAnAtomCard)
{
    atom_card(*run, atom("SI1", "0.1", "0.2", "0.3", "SI"));
    m.atom_label[2] = "SI1A";  // a generated atom
    m.generated_count = 1;
    m.total_atoms = 2;
    natom_card(*run, atom("SI1A", "0.2", "0.3", "0.4", "", "", "NATOM"));
    EXPECT_EQ(m.fatal_errors, 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "", "",
                           "** ERROR: ATOM LABEL SI1A   OF PREVIOUS JOB WAS NOT ENCOUNTERED ON "
                           "AN ATOM CARD IN THIS JOB"}));
}

// "0.3E" is an exponent without digits. All three coordinates keep their old values, including
// those whose new fields were readable.
TEST_F(AtomCards, NatomFieldThatIsNotANumberChangesNothing)
{
    atom_card(*run, atom("SI1", "0.1", "0.2", "0.3", "SI"));
    natom_card(*run, atom("SI1", "0.2", "0.3E", "0.4", "", "", "NATOM"));
    EXPECT_EQ(m.fatal_errors, 1);
    EXPECT_EQ(m.atom_xyz[1], (Vec3{0.1f, 0.2f, 0.3f}));
    // Two empty lines, the message and the card image.
    EXPECT_EQ(lines().size(), 4u);
}

}  // namespace
}  // namespace zor::deck
