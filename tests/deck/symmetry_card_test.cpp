// Symmetry operator texts and SYMEQ cards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck/card_columns.hpp"
#include "deck/symmetry_card.hpp"
#include "test_run.hpp"

namespace zor::deck {
namespace {

using model::IDENTITY;
using model::Mat3;
using model::Vec3;
using testing::card;
using testing::lines_of;
using testing::TestRun;

// The special-position code of atom 1 parsed in atom mode, which applies no determinant
// test: the text's own matrix, translation and error count show through.
struct ParsedText {
    Mat3 m;
    Vec3 t;
    int errors;
    std::string listing;
};

ParsedText parse_as_atom_code(const char* text)
{
    TestRun run;
    model::JobModel& m = run.model();
    m.atom_count = 1;
    m.total_atoms = 1;
    m.symmetry_text[1] = text;
    symmetry_text_parser(*run, SymmetryMode::atom);
    return {m.coord_map[1], m.atom_shift[1], m.fatal_errors, run.listing()};
}

TEST(SymmetryText, AcceptedTexts)
{
    const float third = 1.0f / 3;
    struct Case {
        const char* text;
        Mat3 m;
        Vec3 t;
    };
    const Case CASES[] = {
        {"X,Y,Z", IDENTITY, {0, 0, 0}},
        {"-X,Y-X,1/2+Z", {{{-1, 0, 0}, {-1, 1, 0}, {0, 0, 1}}}, {0, 0, 0.5f}},
        {"Y , X , -Z", {{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}}, {0, 0, 0}},
        {"1-X,1/2-Y,Z", {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {1, 0.5f, 0}},
        {"X-Y,2Y,-1/3+Z", {{{1, -1, 0}, {0, 2, 0}, {0, 0, 1}}}, {0, 0, -third}},
        {"-2Z,3X+9Y, 1 / 3", {{{0, 0, -2}, {3, 9, 0}, {0, 0, 0}}}, {0, 0, third}},
        {"X+1,Y-1,Z+0", IDENTITY, {1, -1, 0}},
        {"X,Y,9+Z", IDENTITY, {0, 0, 9}},
        // Only the first occurrence of a letter, and the first "/" of a field, count.
        {"X+X,Y-Y,Z", IDENTITY, {0, 0, 0}},
        {"X,Y,Z+1/2-1", IDENTITY, {0, 0, 0.5f}},
        // An empty field is a zero row; adjacent commas make one.
        {"X,Y,", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}}, {0, 0, 0}},
        {"X,,Z", {{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}}, {0, 0, 0}},
        // The text is split at its last two commas: the first field may hold a comma.
        {"X,Y,Z,X", {{{1, 1, 0}, {0, 0, 1}, {1, 0, 0}}}, {0, 0, 0}},
        // Other characters, lower case letters among them, are ignored.
        {"x,A,Z", {{{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}}, {0, 0, 0}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.text);
        ParsedText p = parse_as_atom_code(c.text);
        EXPECT_EQ(p.errors, 0);
        EXPECT_EQ(p.m, c.m);
        EXPECT_EQ(p.t, c.t);
        EXPECT_EQ(p.listing, "");
    }
}

TEST(SymmetryText, RejectedTextsCountEveryError)
{
    struct Case {
        const char* text;
        int errors;
    };
    const Case CASES[] = {
        {"1X,Y,Z", 1},     // "1" before a letter is not a sign
        {"X+12,Y,Z", 1},   // a translation digit must end its term
        {"X+1/0,Y,Z", 1},  // zero denominator
        {"/2,Y,Z", 1},     // no numerator
        {"X,Y,1/", 1},     // no denominator at the end of the text
        {"X,Y,Z/", 2},     // neither numerator nor denominator
        {"X,Y", 1},        // one comma missing
        {"X", 2},          // both commas missing
        {"X Y Z", 4},      // no commas, and "X" and "Y" are no signs of Y and Z
        {"", 1},           // nothing at all
        {"X*Y,Y,Z", 1},    // "*" before a letter
        {"X,Y,Z*2", 1},    // "*" before a translation
        {"1X,2Y+12,Z/", 4},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.text);
        ParsedText p = parse_as_atom_code(c.text);
        EXPECT_EQ(p.errors, c.errors);
        // One report however many errors the text holds.
        std::vector<std::string> lines = lines_of(p.listing);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "");
        EXPECT_EQ(lines[1], "");
        EXPECT_EQ(lines[2], "**FORMAT ERROR IN SYMMETRY SPECIFICATIONS ON ATOM   CARD NO   1:");
        EXPECT_EQ(lines[3], model::SymmetryText(c.text).str());
        for (std::size_t i = 4; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], "");
    }
}

TEST(SymmetryText, AtomModeMovesTheAtomOntoItsPosition)
{
    TestRun run;
    model::JobModel& m = run.model();
    m.atom_count = 1;
    m.total_atoms = 1;
    m.atom_xyz[1] = {0.125f, 0.375f, 0.75f};
    m.symmetry_text[1] = "X,X,1/2-Z";
    symmetry_text_parser(*run, SymmetryMode::atom);
    EXPECT_EQ(m.atom_xyz[1], (Vec3{0.125f, 0.125f, -0.25f}));
    EXPECT_EQ(m.fatal_errors, 0);
}

// Two independent atoms: SI1 in a general position, O1 on "X,X,Z".
void add_two_atoms(model::JobModel& m)
{
    m.atom_count = 2;
    m.total_atoms = 2;
    m.atom_label[1] = "SI1";
    m.atom_xyz[1] = {0.125f, 0.25f, 0.5f};
    m.coord_map[1] = IDENTITY;
    m.atom_label[2] = "O1";
    m.atom_xyz[2] = {0.25f, 0.25f, 0.125f};
    m.coord_map[2] = {{{1, 0, 0}, {1, 0, 0}, {0, 0, 1}}};
    m.coord_map_flag[2] = 2;
}

struct SymeqCard : ::testing::Test {
    TestRun run;
    model::JobModel& m = run.model();

    void SetUp() override { add_two_atoms(m); }

    void symeq(const char* parent, const char* label, const char* text)
    {
        symeq_card(*run, card({{1, "SYMEQ"}, {8, parent}, {15, label}, {22, text}}));
    }

    std::vector<std::string> lines() const { return lines_of(run.listing()); }
};

TEST_F(SymeqCard, MakesAGeneratedAtomFromItsParent)
{
    symeq("SI1", "SI1A", "-X,Y-X,1/2+Z");
    const Mat3 M{{{-1, 0, 0}, {-1, 1, 0}, {0, 0, 1}}};
    EXPECT_EQ(m.fatal_errors, 0);
    EXPECT_EQ(run.listing(), "");
    EXPECT_EQ(m.generation_count, 1);
    EXPECT_EQ(m.generated_count, 1);
    EXPECT_EQ(m.atom_count, 2);
    EXPECT_EQ(m.total_atoms, 3);
    EXPECT_EQ(m.gen_parent[1], 1);
    EXPECT_EQ(m.gen_atom[1], 3);
    EXPECT_EQ(m.gr[1], M);
    EXPECT_EQ(m.gt[1], (Vec3{0, 0, 0.5f}));
    EXPECT_EQ(m.atom_label[3], model::Label("SI1A"));
    EXPECT_EQ(m.parent_atom[3], 1);
    EXPECT_EQ(m.coord_map_flag[3], 3);
    EXPECT_EQ(m.coord_map[3], M);
    EXPECT_EQ(m.atom_xyz[3], (Vec3{-0.125f, 0.125f, 1.0f}));
    EXPECT_EQ(m.symmetry_text[3], model::SymmetryText("-X,Y-X,1/2+Z"));
}

TEST_F(SymeqCard, GeneratedAtomFollowsItsParentsSpecialPosition)
{
    symeq("O1", "O1A", "Y , X , -Z");
    EXPECT_EQ(m.fatal_errors, 0);
    EXPECT_EQ(m.gen_parent[1], 2);
    EXPECT_EQ(m.coord_map[3], (Mat3{{{1, 0, 0}, {1, 0, 0}, {0, 0, -1}}}));
    EXPECT_EQ(m.atom_xyz[3], (Vec3{0.25f, 0.25f, -0.125f}));
    EXPECT_EQ(m.symmetry_text[3], model::SymmetryText("Y , X , -Z"));
}

TEST(SymeqCardDeterminant, MustBePlusOrMinusOne)
{
    struct Case {
        const char* text;
        const char* message;  // as it stands in the file, after its carriage control
    };
    const Case CASES[] = {
        {"-X,-Y,-Z", nullptr},
        {"Y,X,Z", nullptr},
        {"2X,Y,Z", "** ERROR: DETERMINANT OF SYMEQ CARD  1 IS   2.000"},
        {"X,Y,", "** ERROR: DETERMINANT OF SYMEQ CARD  1 IS   0.000"},
        {"X,X,Z", "** ERROR: DETERMINANT OF SYMEQ CARD  1 IS   0.000"},
        {"-2X,Y,Z", "** ERROR: DETERMINANT OF SYMEQ CARD  1 IS  -2.000"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.text);
        TestRun run;
        model::JobModel& m = run.model();
        add_two_atoms(m);
        symeq_card(*run, card({{1, "SYMEQ"}, {8, "SI1"}, {15, "NEW"}, {22, c.text}}));
        if (c.message == nullptr) {
            EXPECT_EQ(m.fatal_errors, 0);
            EXPECT_EQ(run.listing(), "");
        } else {
            EXPECT_EQ(m.fatal_errors, 1);
            EXPECT_EQ(lines_of(run.listing()), (std::vector<std::string>{"", "", c.message}));
            EXPECT_EQ(m.atom_xyz[3], (Vec3{0, 0, 0}));
        }
        EXPECT_EQ(m.total_atoms, 3);
    }
}

TEST_F(SymeqCard, SyntaxErrorIsReportedAfterTheDeterminant)
{
    symeq("SI1", "SI1A", "X,Y");
    EXPECT_EQ(m.fatal_errors, 2);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "", "", "** ERROR: DETERMINANT OF SYMEQ CARD  1 IS   0.000", "", "",
                           "**FORMAT ERROR IN SYMMETRY SPECIFICATIONS ON SYMEQ  CARD NO   1:",
                           std::string("X,Y") + std::string(37, ' ')}));
}

TEST_F(SymeqCard, ParentMustBeAnIndependentAtom)
{
    symeq("SI1", "SI1A", "-X,-Y,-Z");
    const model::CardImage second = card({{1, "SYMEQ"}, {8, "SI1A"}, {15, "SI1B"}, {22, "X,Y,Z"}});
    symeq_card(*run, second);

    EXPECT_EQ(m.fatal_errors, 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "", "", "*** ERROR ON SYMEQ  CARD NO  2: UNKNOWN ATOM LABEL SI1A  ",
                           "CARD IMAGE: " + second.str()}));
    // The rejected card still makes its atom; its record maps that atom onto itself.
    EXPECT_EQ(m.generation_count, 2);
    EXPECT_EQ(m.total_atoms, 4);
    EXPECT_EQ(m.atom_label[4], model::Label("SI1B"));
    EXPECT_EQ(m.gen_atom[2], 4);
    EXPECT_EQ(m.gen_parent[2], 4);
    EXPECT_EQ(m.parent_atom[4], 4);
    EXPECT_EQ(m.gr[2], IDENTITY);
    EXPECT_EQ(m.gt[2], (Vec3{0, 0, 0}));
}

TEST_F(SymeqCard, NoMoreThan150Records)
{
    m.generation_count = model::MAX_GENERATED;
    m.generated_count = model::MAX_GENERATED;
    m.total_atoms = 2 + model::MAX_GENERATED;
    symeq("SI1", "SI1A", "X,Y,Z");
    EXPECT_EQ(m.fatal_errors, 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "", "", "** DIMENSION CHECK: NUMBER OF SYMEQ CARDSLIMITED TO 150"}));
    EXPECT_EQ(m.generation_count, model::MAX_GENERATED);
    EXPECT_EQ(m.generated_count, model::MAX_GENERATED);
    EXPECT_EQ(m.total_atoms, 2 + model::MAX_GENERATED);
}

TEST_F(SymeqCard, NoMoreThan200Atoms)
{
    m.atom_count = 120;
    m.generation_count = 80;
    m.generated_count = 80;
    m.total_atoms = 200;
    symeq("SI1", "SI1A", "X,Y,Z");
    EXPECT_EQ(m.fatal_errors, 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "DIMENSION CHECK: NUMBER OF ATOM AND SYMEQ CARDS LIMITED TO 200"}));
    // The card still counts as a record, one that leaves atom 1 where it is.
    EXPECT_EQ(m.generation_count, 81);
    EXPECT_EQ(m.generated_count, 80);
    EXPECT_EQ(m.total_atoms, 200);
    EXPECT_EQ(m.gen_atom[81], 1);
    EXPECT_EQ(m.gen_parent[81], 1);
    EXPECT_EQ(m.gr[81], IDENTITY);
    EXPECT_EQ(m.gt[81], (Vec3{0, 0, 0}));
}

}  // namespace
}  // namespace zor::deck
