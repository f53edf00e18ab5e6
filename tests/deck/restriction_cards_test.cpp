// NOREF and LINRES cards, the completion of the restrictions and the numbering of the
// variables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck/card_columns.hpp"
#include "deck/datin.hpp"
#include "deck/restriction_cards.hpp"
#include "test_run.hpp"

namespace zor::deck {
namespace {

using model::JobModel;
using testing::card;
using testing::lines_of;
using testing::TestRun;

// An independent atom with the status letters of x, y, z ("RDI").
void add_atom(JobModel& m, const char* label, const char* statuses)
{
    // The atom arrays are filled from index 1, so the count is raised before it is used as the
    // index. Setting total_atoms to the same number is right only while no generated atoms follow
    // the independent ones.
    const int k = ++m.atom_count;
    m.total_atoms = k;
    m.atom_label[k] = model::Label(label);
    for (int c = 0; c < 3; ++c)
        m.atom_status[k][c] = model::Word(std::string(1, statuses[c]));
}

// Joins the first letters of the atom's x, y and z status words, so that one comparison such as
// "LRR" checks all three. It is the inverse of what add_atom stores.
std::string statuses(const JobModel& m, int k)
{
    std::string s;
    for (const model::Word& w : m.atom_status[k])
        s += w[0];
    return s;
}

// The coefficient is kept as text so that a test can punch a blank field or one that is no number,
// such as "1X".
struct Term {
    const char* coef;
    const char* letter;
    const char* label;
};

// A LINRES card: weight in columns 8-15, terms of 12 columns from column 17 (coefficient
// 4 columns, blank, letter, label of 6), "=" in column 78 when it closes the restriction.
model::CardImage linres(const char* weight, const std::vector<Term>& terms, bool closes)
{
    std::string s = card({{1, "LINRES"}, {8, weight}}).str();
    for (std::size_t k = 0; k < terms.size(); ++k) {
        // Indexes count from 0, so 16 is column 17. The fifth term starts at index 64 and its
        // label ends by index 75, clear of the "=" at index 77; a sixth would start at 76 and run
        // over it, so a card takes at most five terms.
        const std::size_t at = 16 + 12 * k;
        std::string coef = terms[k].coef;
        // The coefficient is right-justified in its four columns: "-1" lands at at+2 and at+3. An
        // empty text replaces nothing and leaves the field blank. More than four characters would
        // spill into the columns before the term.
        s.replace(at + 4 - coef.size(), coef.size(), coef);
        s.replace(at + 5, std::string(terms[k].letter).size(), terms[k].letter);
        s.replace(at + 6, std::string(terms[k].label).size(), terms[k].label);
    }
    if (closes)
        s[77] = '=';
    return model::CardImage(s);
}

// The NOREF card: label in columns 8-13, letters in columns 14, 17, 20.
model::CardImage noref(const char* label, const char* x, const char* y, const char* z)
{
    return card({{1, "NOREF"}, {8, label}, {14, x}, {17, y}, {20, z}});
}

std::string image(const model::CardImage& c) { return "CARD IMAGE: " + c.str(); }

// Two atoms as most cases need them: SI1 with every coordinate refined, O1 with x refined,
// y on a special position and z refined.
struct RestrictionFixture : ::testing::Test {
    TestRun t;
    // Bound to the model inside t, so t has to be declared first: members are initialised in the
    // order of their declaration.
    JobModel& m = t.model();
    RestrictionFixture()
    {
        add_atom(m, "SI1", "RRR");
        add_atom(m, "O1", "RDR");
    }
};

using LinresCard = RestrictionFixture;

TEST_F(LinresCard, HardRestrictionEliminatesItsFirstCoordinate)
{
    // A weight of zero marks the restriction as hard. The calls that follow keep the order the
    // data needs: the card stores coordinate codes, the completion picks the term to eliminate,
    // the numbering skips that coordinate, and the finish turns the codes into variable numbers.
    linres_card(*t, linres("0.0", {{"1", "X", "SI1"}, {"-1", "Y", "SI1"}}, true));
    EXPECT_EQ(m.nlinres, 1);
    EXPECT_EQ(m.nhard, 1);
    EXPECT_EQ(m.r_hard[1], 1);
    EXPECT_EQ(m.r_terms[1], 2);
    EXPECT_EQ(m.r_coef[1][1], 1.0f);
    EXPECT_EQ(m.r_coef[1][2], -1.0f);
    EXPECT_EQ(m.r_code[1][1], 1);  // x of atom 1
    EXPECT_EQ(m.r_code[1][2], 2);
    EXPECT_EQ(m.linres_open, 0);

    complete_restrictions(*t);
    // This is the position of the term within the restriction, counted from 1, and not a
    // coordinate code. The status of the chosen coordinate changes from R to L.
    EXPECT_EQ(m.r_eliminated[1], 1);
    EXPECT_EQ(statuses(m, 1), "LRR");

    number_variables(*t);
    // Zero means that the coordinate has no variable.
    EXPECT_EQ(m.var_of_coord[1][0], 0);
    EXPECT_EQ(m.var_of_coord[1][1], 1);  // only y of SI1 remains of the two
    // A value other than zero beforehand shows that finish_restrictions sets the constant itself.
    m.r_constant[1] = 0.25f;
    finish_restrictions(m);
    EXPECT_EQ(m.r_code[1][1], 1);  // the eliminated term keeps its coordinate code
    EXPECT_EQ(m.r_code[1][2], 1);  // variable 1
    EXPECT_EQ(m.r_constant[1], 0.0f);
    EXPECT_EQ(t.listing(), "");
}

TEST_F(LinresCard, SoftRestrictionTakesTheWeightFactorSquared)
{
    m.linres_weight_factor = 1.5f;
    linres_card(*t, linres("2.0", {{"", "X", "SI1"}, {"-1", "Y", "SI1"}}, true));
    EXPECT_EQ(m.r_hard[1], 0);
    EXPECT_EQ(m.nhard, 0);
    // The card's weight is multiplied by the factor before squaring: (2.0 * 1.5) squared is 9.
    EXPECT_EQ(m.r_weight[1], 9.0f);
    EXPECT_EQ(m.r_coef[1][1], 1.0f);  // a blank coefficient is 1
    complete_restrictions(*t);
    // Zero stands for no eliminated term. A soft restriction leaves its coordinates refined.
    EXPECT_EQ(m.r_eliminated[1], 0);
    EXPECT_EQ(statuses(m, 1), "RRR");
}

TEST_F(LinresCard, RestrictionOverTwoCardsTakesTheWeightOfTheFirst)
{
    const std::vector<Term> five = {{"1", "X", "SI1"},
                                    {"2", "Y", "SI1"},
                                    {"3", "Z", "SI1"},
                                    {"4", "X", "O1"},
                                    {"5", "Z", "O1"}};
    linres_card(*t, linres("3.0", five, false));
    EXPECT_EQ(m.linres_open, 1);
    // The weight field of a continuation card is not read; a zero there does not make the
    // restriction hard.
    linres_card(*t, linres("0.0", {{"-6", "X", "SI1"}}, true));
    EXPECT_EQ(m.linres_open, 0);
    EXPECT_EQ(m.nlinres, 1);
    EXPECT_EQ(m.nhard, 0);
    EXPECT_EQ(m.r_weight[1], 9.0f);
    EXPECT_EQ(m.r_terms[1], 6);
    EXPECT_EQ(m.r_coef[1][6], -6.0f);
    // Codes run through x, y, z of one atom after the other, 3 * (atom - 1) + axis with x as 1, so
    // z of atom 2 is 3 + 3 = 6.
    EXPECT_EQ(m.r_code[1][5], 6);  // z of atom 2
    EXPECT_EQ(m.r_code[1][6], 1);

    // The next card starts a restriction of its own.
    linres_card(*t, linres("1.0", {{"1", "Z", "O1"}}, true));
    EXPECT_EQ(m.nlinres, 2);
    EXPECT_EQ(m.r_terms[2], 1);
}

TEST_F(LinresCard, SharedCoordinatesAreWarnedAndNeverEliminated)
{
    add_atom(m, "O2", "RRR");
    // A blank weight field counts as zero, so the first three restrictions are hard. Y of O2
    // stands in all three, which gives the pairs 1-2, 1-3 and 2-3.
    linres_card(*t, linres("", {{"1", "Y", "O2"}, {"1", "X", "SI1"}}, true));
    linres_card(*t, linres("", {{"1", "Y", "O2"}, {"1", "Z", "SI1"}}, true));
    linres_card(*t, linres("", {{"1", "Y", "O2"}, {"1", "X", "O2"}}, true));
    // This restriction is soft, yet it counts as a second use of X of O2. Restriction 3 is thereby
    // left without an unshared coordinate to eliminate.
    linres_card(*t, linres("5.0", {{"1", "X", "O2"}}, true));
    m.line_count = 10;
    complete_restrictions(*t);

    EXPECT_EQ(lines_of(t.listing()),
              (std::vector<std::string>{
                  "", "", "** ATTENTION: Y OF ATOM O2     APPEARS N, LINRES EQUATION NO  1 AND  2",
                  "", "", "** ATTENTION: Y OF ATOM O2     APPEARS N, LINRES EQUATION NO  1 AND  3",
                  "", "", "** ATTENTION: Y OF ATOM O2     APPEARS N, LINRES EQUATION NO  2 AND  3",
                  "", "", "** ATTENTION: X OF ATOM O2     APPEARS N, LINRES EQUATION NO  3 AND  4",
                  "", "", "  (THIS IS USUALLY ONLY POSSIBLE FOR PSEUDOHEXAGONAL SYMMETRIES)", "",
                  "", "** ERROR: CANNOT ELIMINATE ANY VARIABLE IN INEAR RESTRICTION NO ,  3"}));
    EXPECT_EQ(m.line_count, 15);
    // The four warnings do not count as errors; the failed elimination in restriction 3 does.
    EXPECT_EQ(m.fatal_errors, 1);
    // Term 1, the shared Y of O2, is passed over and term 2 is taken: x of SI1 here and z of SI1
    // in restriction 2, hence "LRL" below.
    EXPECT_EQ(m.r_eliminated[1], 2);
    EXPECT_EQ(m.r_eliminated[2], 2);
    EXPECT_EQ(m.r_eliminated[3], 0);
    EXPECT_EQ(statuses(m, 1), "LRL");
    EXPECT_EQ(statuses(m, 3), "RRR");
}

TEST_F(LinresCard, RestrictionLeftOpenAtTheEndCountsLikeAClosedOne)
{
    linres_card(*t, linres("0.0", {{"1", "X", "SI1"}, {"1", "X", "O1"}}, false));
    complete_restrictions(*t);
    EXPECT_EQ(m.nlinres, 1);
    EXPECT_EQ(m.r_eliminated[1], 1);
    EXPECT_EQ(statuses(m, 1), "LRR");
}

TEST_F(LinresCard, ErrorsAreReportedWithTheCardImage)
{
    struct Case {
        const char* name;
        model::CardImage card;
        std::vector<std::string> lines;
        int terms;  // of restriction 1 afterwards
        int open;
    };
    // The first term is valid and is stored before the second one fails, so one term remains in
    // the restriction. The same holds for the dependent coordinate below.
    const model::CardImage bad_letter = linres("1.0", {{"1", "X", "SI1"}, {"1", "Q", "SI1"}}, true);
    const model::CardImage unknown = linres("1.0", {{"1", "X", "SI9"}}, true);
    const model::CardImage dependent = linres("1.0", {{"1", "X", "SI1"}, {"1", "Y", "O1"}}, true);
    // A negative weight makes a restriction hard just as zero does. The message about a single
    // coordinate is raised for hard restrictions; a soft one with a single term is accepted.
    const model::CardImage single = linres("-1.0", {{"2", "Z", "O1"}}, true);
    const model::CardImage bad_number = linres("1.0", {{"1X", "X", "SI1"}}, true);
    const Case CASES[] = {
        {"letter not X, Y or Z",
         bad_letter,
         {"*** ERROR ON LINRES CARD NO  1: MISSING X,Y,OR Z", image(bad_letter)},
         1,
         0},
        {"unknown label",
         unknown,
         {"", "", "*** ERROR ON LINRES CARD NO  1: UNKNOWN ATOM LABEL SI9   ", image(unknown)},
         0,
         0},
        {"coordinate not refined",
         dependent,
         {"", "",
          "** ERROR ON LINRES CARD NO  1 : COORDINATE Y OF ATOM O1     IS ALREADY DEPENDENT OR "
          "INVARIANT",
          image(dependent)},
         1,
         0},
        {"hard restriction on one coordinate",
         single,
         {"", "",
          "** ERROR ON LINRES CARD NO   1FOR A HARD CONSTRAINT ON A SINGLE COORDINATE THE "
          "NOREF CARD  MUST BE USED",
          image(single)},
         1,
         0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // A fresh run for each case keeps the card number in the messages and the error count at
        // 1.
        TestRun run;
        JobModel& rm = run.model();
        add_atom(rm, "SI1", "RRR");
        add_atom(rm, "O1", "RDR");
        linres_card(*run, c.card);
        EXPECT_EQ(lines_of(run.listing()), c.lines);
        EXPECT_EQ(rm.fatal_errors, 1);
        EXPECT_EQ(rm.nlinres, 1);
        EXPECT_EQ(rm.r_terms[1], c.terms);
        EXPECT_EQ(rm.linres_open, c.open);
        // What the completion sees are the terms that were accepted.
        complete_restrictions(*run);
        // A hard restriction with no terms would add a second error, having nothing to eliminate.
        // In this table the count stays at 1: the case without terms is soft, and the hard case
        // keeps one term.
        EXPECT_EQ(rm.fatal_errors, rm.r_hard[1] == 1 && c.terms == 0 ? 2 : 1);
    }

    // A field that holds no number leaves the card out altogether.
    linres_card(*t, bad_number);
    EXPECT_EQ(lines_of(t.listing()),
              (std::vector<std::string>{
                  "", "",
                  "*** ERROR ON LINRES CARD: THE NUMERIC FIELD FROM COLUMN 17 HOLDS CHARACTERS "
                  "THAT ARE NOT PART OF A NUMBER",
                  image(bad_number)}));
    // The number check comes before the restriction is counted, unlike the errors in the table,
    // which leave nlinres at 1.
    EXPECT_EQ(m.nlinres, 0);
    EXPECT_EQ(m.fatal_errors, 1);
}

TEST_F(LinresCard, AtMostThirtyFiveRestrictions)
{
    // Repeating the same coordinate is no error while the cards are read; shared coordinates are
    // looked for in complete_restrictions, which is not called here.
    for (int i = 1; i <= 35; ++i)
        linres_card(*t, linres("1.0", {{"1", "X", "SI1"}}, true));
    EXPECT_EQ(t.listing(), "");
    linres_card(*t, linres("1.0", {{"1", "X", "SI1"}}, true));
    EXPECT_EQ(lines_of(t.listing()),
              (std::vector<std::string>{
                  "", "", "*** DIMENSION CHECK: NUMBER OF LINRES CARDS LIMITED TO 35"}));
    EXPECT_EQ(m.nlinres, 35);
    EXPECT_EQ(m.fatal_errors, 1);
}

TEST_F(LinresCard, AtMostTwentyTermsInARestriction)
{
    const std::vector<Term> five(5, Term{"1", "X", "SI1"});
    struct Case {
        const char* name;
        bool closes;
        int nlinres;
        int open;
    };
    const Case CASES[] = {
        {"the card that closes drops the restriction", true, 0, 0},
        {"a card that leaves it open keeps it open", false, 1, 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun run;
        JobModel& rm = run.model();
        add_atom(rm, "SI1", "RRR");
        // Four open cards of five terms fill the restriction to exactly 20, still without a
        // message. The fifth card brings term 21.
        for (int k = 0; k < 4; ++k)
            linres_card(*run, linres("1.0", five, false));
        EXPECT_EQ(rm.r_terms[1], 20);
        linres_card(*run, linres("1.0", five, c.closes));
        EXPECT_EQ(lines_of(run.listing()),
                  (std::vector<std::string>{"", "",
                                            "** DIMENSION CHECK: NUMBER OF TERMS IN LINEAR "
                                            "RESTRICTION NR  1 EXCEEDS LIMIT OF 20"}));
        EXPECT_EQ(rm.fatal_errors, 1);
        // Dropping the restriction takes the count back from 1 to 0, while the 20 stored terms
        // stay in the array. Code that reads r_terms must therefore go by nlinres.
        EXPECT_EQ(rm.nlinres, c.nlinres);
        EXPECT_EQ(rm.linres_open, c.open);
        EXPECT_EQ(rm.r_terms[1], 20);
        complete_restrictions(*run);
    }
}

using NorefCard = RestrictionFixture;

TEST_F(NorefCard, Forms)
{
    struct Case {
        const char* name;
        model::CardImage card;
        const char* si1;
        const char* o1;
        std::vector<std::string> lines;
    };
    // Letters are handled from left to right, and what was done before the error stays: x becomes
    // I, then the dependent y stops the card, giving "IDR".
    const model::CardImage fixed_twice = noref("O1", "X", "Y", " ");
    const model::CardImage unknown = noref("O9", " ", " ", " ");
    const Case CASES[] = {
        {"blank letters fix every coordinate, a dependent one too",
         noref("O1", " ", " ", " "),
         "RRR",
         "III",
         {}},
        {"letters fix their coordinates", noref("SI1", "Z", " ", "X"), "IRI", "RDR", {}},
        {"other letters are ignored", noref("SI1", "Q", "Y", "x"), "RIR", "RDR", {}},
        {"ATOMS fixes every atom", noref("ATOMS", " ", " ", " "), "III", "III", {}},
        {"a coordinate that is not refined stops the card",
         fixed_twice,
         "RRR",
         "IDR",
         {"", "", "**ERROR ON NOREF CARD: Y OF ATOM O1     IS ALREADY SET DEPENDENT OR INVARIANT",
          image(fixed_twice)}},
        {"unknown label",
         unknown,
         "RRR",
         "RDR",
         {"", "", "** ERROR ON NOREF CARD: UNKNOWN ATOM LABEL O9    ", image(unknown)}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TestRun run;
        JobModel& rm = run.model();
        add_atom(rm, "SI1", "RRR");
        add_atom(rm, "O1", "RDR");
        noref_card(*run, c.card);
        EXPECT_EQ(statuses(rm, 1), c.si1);
        EXPECT_EQ(statuses(rm, 2), c.o1);
        EXPECT_EQ(lines_of(run.listing()), c.lines);
        EXPECT_EQ(rm.fatal_errors, c.lines.empty() ? 0 : 1);
    }
}

TEST_F(NorefCard, CellNamesFixTheirParametersOnlyWhenTheCellIsRefined)
{
    // Names in columns 14-37, four columns each, in any order.
    const model::CardImage c =
        card({{1, "NOREF"}, {8, "CELL"}, {14, "GAMA"}, {22, "A"}, {26, "X"}});
    auto cell_statuses = [&] {
        std::string s;
        for (const model::Word& w : m.cell_status)
            s += w[0];
        return s;
    };
    // The second parameter starts as dependent and is not named on the card, so its D must survive
    // both calls.
    m.cell_status = {model::Word("R"), model::Word("D"), model::Word("R"),
                     model::Word("R"), model::Word("R"), model::Word("R")};
    noref_card(*t, c);
    EXPECT_EQ(cell_statuses(), "RDRRRR");
    m.refine_cell = 1;
    noref_card(*t, c);
    // A is the first of the six statuses and GAMA the last.
    EXPECT_EQ(cell_statuses(), "IDRRRI");
    EXPECT_EQ(t.listing(), "");
}

TEST(NumberVariables, CoordinatesThenCellThenPrescribedDistances)
{
    TestRun t;
    JobModel& m = t.model();
    add_atom(m, "SI1", "RRR");
    add_atom(m, "O1", "DRI");
    m.refine_cell = 1;
    m.cell_status = {model::Word("R"), model::Word("I"), model::Word("R"),
                     model::Word("I"), model::Word("I"), model::Word("I")};
    m.ndov = 2;
    number_variables(*t);

    EXPECT_EQ(m.coord_var_count, 4);
    EXPECT_EQ(m.cell_var_count, 2);
    EXPECT_EQ(m.model_var_count, 6);
    // The two prescribed distances come after the 4 + 2 model variables, which makes 8.
    EXPECT_EQ(m.nv, 8);
    // Kinds 1 to 3 are x, y, z, and a cell parameter p has kind 3 + p. SI1 gives 1, 2, 3, O1 with
    // "DRI" gives only y, and cell parameters 1 and 3 give 4 and 6.
    const int kinds[] = {1, 2, 3, 2, 4, 6};
    const int atoms[] = {1, 1, 1, 2};
    for (int j = 1; j <= 6; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(m.var_kind[j], kinds[j - 1]);
        if (j <= 4) {
            EXPECT_EQ(m.var_atom[j], atoms[j - 1]);
        }
    }
    EXPECT_EQ(m.var_of_coord[2], (model::IVec3{0, 4, 0}));
    // This array is filled from index 0, unlike var_kind and var_atom, which start at 1.
    EXPECT_EQ(m.cell_var_param[0], 1);
    EXPECT_EQ(m.cell_var_param[1], 3);

    // Without cell refinement the statuses of the cell do not count.
    m.refine_cell = 0;
    number_variables(*t);
    EXPECT_EQ(m.cell_var_count, 0);
    // Four coordinates and two distances remain. Numbering again replaces the earlier counts and
    // does not add to them.
    EXPECT_EQ(m.nv, 6);
    EXPECT_EQ(t.listing(), "");
}

TEST(NumberVariables, NoAtomCardsIsAnError)
{
    TestRun t;
    JobModel& m = t.model();
    m.nv = 500;  // left by an earlier job
    number_variables(*t);
    EXPECT_EQ(lines_of(t.listing()),
              (std::vector<std::string>{"", "", "** ERROR: THERE ARE NO ATOM CARDS"}));
    EXPECT_EQ(m.fatal_errors, 1);
    EXPECT_EQ(m.nv, 0);
}

TEST(NumberVariables, MoreThanTheLimitAreCountedForTheCheckThatFollows)
{
    TestRun t;
    JobModel& m = t.model();
    for (int k = 1; k <= 101; ++k)
        add_atom(m, ("A" + std::to_string(k)).c_str(), "RRR");
    number_variables(*t);
    // Three coordinates for each of 101 atoms make 303. The count and the coordinate map go on to
    // the end, and variable 300 is z of atom 100.
    EXPECT_EQ(m.nv, 303);
    EXPECT_EQ(m.var_of_coord[101][2], 303);
    EXPECT_EQ(m.var_atom[300], 100);
}

// A whole job through the deck reader: the cell refined, a special position, a NOREF card
// and a hard restriction whose terms become variable numbers.
TEST(RestrictionDeck, StatusesVariablesAndTermsWhenTheInputIsComplete)
{
    //                                      1         2
    //                             123456789012345678901234
    const std::string options = "ZOR-76   0 0 0 5 0 0 1";
    TestRun t(
        {options,
         card({{1, "CELL"},
               {8, "TET"},
               {21, "10.0"},
               {31, "10.0"},
               {41, "12.0"},
               {51, "90.0"},
               {61, "90.0"},
               {71, "90.0"}})
             .str(),
         card({{1, "ATOM"}, {8, "SI1"}, {14, "0.1"}, {22, "0.2"}, {30, "0.3"}, {40, "SI"}}).str(),
         card({{1, "ATOM"},
               {8, "O1"},
               {14, "0.4"},
               {22, "0.4"},
               {30, "0.5"},
               {40, "O"},
               {44, "X,X,Z"}})
             .str(),
         noref("SI1", "Z", " ", " ").str(),
         linres("0.0", {{"1", "X", "SI1"}, {"-1", "X", "O1"}}, true).str(), "END"});
    // Reading the deck also completes the restrictions, numbers the variables and converts the
    // terms, so the model can be checked without further calls.
    datin(*t);
    const JobModel& m = t.model();
    EXPECT_EQ(m.deck_finished, 0);
    EXPECT_EQ(m.fatal_errors, 0);
    // x is eliminated by the restriction, y stays refined and z is fixed by the NOREF card. For O1
    // the code "X,X,Z" makes y dependent on x.
    EXPECT_EQ(statuses(m, 1), "LRI");
    EXPECT_EQ(statuses(m, 2), "RDR");
    EXPECT_EQ(m.coord_var_count, 3);  // y of SI1, x and z of O1
    EXPECT_EQ(m.cell_var_count, 2);   // a and c
    // Three coordinates and two cell parameters. With x of SI1 eliminated, its y is variable 1 and
    // x of O1 moves up to variable 2.
    EXPECT_EQ(m.nv, 5);
    EXPECT_EQ(m.r_eliminated[1], 1);
    EXPECT_EQ(m.r_code[1][1], 1);  // the coordinate code of x of SI1
    EXPECT_EQ(m.r_code[1][2], 2);  // variable 2, x of O1
    // The constant is zero although the starting coordinates give 0.1 - 0.4 = -0.3, so it is not
    // taken from them.
    EXPECT_EQ(m.r_constant[1], 0.0f);
}

}  // namespace
}  // namespace zor::deck
