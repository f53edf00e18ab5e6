// The symmetry expansion: neighbours of the T atoms of real frameworks, the image search
// and its classification, generated atoms and their names, the trace, the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "generation_support.hpp"
#include "geometry/distance_angle.hpp"
#include "geometry/generation.hpp"
#include "page/program_stop.hpp"

namespace zor::geometry {
namespace {

using model::JobModel;
using model::Label;
using model::Mat3;
using model::Vec3;
using testing::GenerRun;
using testing::lines_of;

std::string cell_card(const char* system, double a, double b, double c, double alpha,
                      double beta, double gamma)
{
    char buf[100];
    std::snprintf(buf, sizeof buf, "CELL   %-4s%9s%10.4f%10.4f%10.4f%10.4f%10.4f%10.4f", system,
                  "", a, b, c, alpha, beta, gamma);
    return buf;
}

std::string atom_card(const char* label, double x, double y, double z, const char* type,
                      const char* code = "")
{
    char buf[100];
    std::snprintf(buf, sizeof buf, "ATOM   %-6s%8.4f%8.4f%8.4f  %-3s %s", label, x, y, z, type,
                  code);
    return buf;
}

std::string gener_card(int group, int print = 0)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "GENER     %5d%5d%5d", group, 10, print);
    return buf;
}

// The signed operator number that a generated atom carries in its symmetry text.
int signed_operator(const JobModel& m, int n)
{
    return std::atoi(m.symmetry_text[n].str().substr(0, 4).c_str());
}

bool is_tetrahedral(const JobModel& m, int atom) { return m.tetrahedral_flag[m.parent_atom[atom]] == 1; }

// Every T atom of the deck heads a row of four O and four T neighbours, each O atom paired
// with a T atom across it; T-O and O-T' are bonds of about 1.61 A and T-T' lies near 3.1 A.
void expect_complete_framework(const JobModel& m)
{
    EXPECT_EQ(m.fatal_errors, 0);
    int t_atoms = 0;
    for (int n = 1; n <= m.atom_count; ++n)
        t_atoms += m.tetrahedral_flag[n];
    ASSERT_EQ(m.tetcon_count, t_atoms);
    for (int t = 1; t <= m.tetcon_count; ++t) {
        const int centre = m.tetcon_centre[t];
        SCOPED_TRACE("row of " + m.atom_label[centre].str());
        EXPECT_EQ(m.tetrahedral_flag[centre], 1);
        const std::array<int, 10>& row = m.tetcon_neighbour[t];
        EXPECT_EQ(row[model::ROW_O_FOUND], 0);
        EXPECT_EQ(row[model::ROW_T_FOUND], 0);
        std::set<int> atoms;
        for (std::size_t s = 0; s < 4; ++s) {
            const int o = row[s];
            const int outer = row[s + 4];
            ASSERT_GT(o, 0);
            ASSERT_GT(outer, 0);
            atoms.insert(o);
            atoms.insert(outer);
            EXPECT_FALSE(is_tetrahedral(m, o));
            EXPECT_TRUE(is_tetrahedral(m, outer));
            EXPECT_NEAR(atom_distance(m, centre, o), 1.61f, 0.01f);
            EXPECT_NEAR(atom_distance(m, o, outer), 1.61f, 0.01f);
            EXPECT_NEAR(atom_distance(m, centre, outer), 3.1f, 0.15f);
        }
        EXPECT_EQ(atoms.size(), 8u);
    }
}

// What every generated atom carries: its record, parent, operator, copy number and name,
// and coordinates that follow the parent by the record's operator.
void expect_generated_atoms(const JobModel& m)
{
    const model::SymmetrySet& s = m.symmetry_set;
    EXPECT_EQ(m.generation_count, m.generated_count);
    EXPECT_EQ(m.total_atoms, m.atom_count + m.generated_count);
    std::vector<int> copies(static_cast<std::size_t>(m.atom_count + 1), 0);
    for (int g = 1; g <= m.generation_count; ++g) {
        const int n = m.gen_atom[g];
        const int p = m.gen_parent[g];
        SCOPED_TRACE("generated atom " + m.atom_label[n].str());
        ASSERT_EQ(n, m.atom_count + g);
        ASSERT_GE(p, 1);
        ASSERT_LE(p, m.atom_count);
        EXPECT_EQ(m.parent_atom[n], p);
        EXPECT_EQ(m.coord_map_flag[n], n);
        EXPECT_EQ(m.copy_count[n], ++copies[static_cast<std::size_t>(p)]);
        EXPECT_EQ(m.atom_label[n], generated_atom_name(m.atom_label[p], m.copy_count[n]));
        EXPECT_EQ(m.symmetry_text[n].view().substr(4), std::string(36, ' '));

        const int k = std::abs(signed_operator(m, n));
        ASSERT_GE(k, 1);
        ASSERT_LE(k, s.nsym);
        const float sign = signed_operator(m, n) < 0 ? -1.0f : 1.0f;
        for (std::size_t i = 0; i < 3; ++i) {
            float moved = m.gt[g][i];
            float qrow[3] = {0, 0, 0};
            for (std::size_t j = 0; j < 3; ++j) {
                EXPECT_EQ(m.gr[g][i][j], sign * s.op[k].rotation[i][j]);
                moved += m.gr[g][i][j] * m.atom_xyz[p][j];
                for (std::size_t l = 0; l < 3; ++l)
                    qrow[l] += m.gr[g][i][j] * m.coord_map[p][j][l];
            }
            EXPECT_NEAR(m.atom_xyz[n][i], moved, 1e-6f);
            for (std::size_t l = 0; l < 3; ++l)
                EXPECT_EQ(m.coord_map[n][i][l], qrow[l]);
            // What the translation adds to the operator's is a centring vector plus whole
            // cells; with no centring, whole cells only.
            const float extra = m.gt[g][i] - sign * s.op[k].translation[i];
            if (s.nlt == 1) {
                EXPECT_EQ(extra, std::round(extra));
            }
        }
    }
    // An image is made once: no two generated atoms share a position.
    for (int a = m.atom_count + 1; a <= m.total_atoms; ++a)
        for (int b = a + 1; b <= m.total_atoms; ++b) {
            bool same = true;
            for (std::size_t c = 0; c < 3; ++c)
                same = same && std::fabs(m.atom_xyz[a][c] - m.atom_xyz[b][c]) <= 0.0001f;
            EXPECT_FALSE(same) << m.atom_label[a].str() << " and " << m.atom_label[b].str();
        }
}

TEST(GenerFrameworks, EveryTAtomGetsFourOxygenAndFourTNeighbours)
{
    struct Case {
        const char* deck;
        int group;
        int t_atoms;
    };
    const Case CASES[] = {{"SOD.ZOR", 229, 1}, {"LTA.ZOR", 221, 1}, {"PTY.ZOR", 2, 5}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.deck);
        GenerRun g;
        g.example(c.deck);
        EXPECT_EQ(g.m.symmetry_set.space_group, c.group);
        EXPECT_EQ(g.m.tetcon_count, c.t_atoms);
        expect_complete_framework(g.m);
        expect_generated_atoms(g.m);
        // Without the print flag nothing is traced or listed.
        EXPECT_TRUE(g.console().empty());
        EXPECT_EQ(g.run.listing(), "");
    }
}

// Sodalite: T1 has four O at 1.61 A, four T at 3.17 A and two more T at a/2 = 4.48 A, within
// the 4.65 A of a T-T pair. All ten images are made; the row keeps the four nearest T.
TEST(GenerFrameworks, SodaliteMakesTenImagesAndKeepsTheNearestFourT)
{
    GenerRun g;
    g.example("SOD.ZOR");
    const JobModel& m = g.m;
    ASSERT_EQ(m.generation_count, 10);
    int far_t = 0;
    for (int n = 3; n <= m.total_atoms; ++n) {
        if (!is_tetrahedral(m, n))
            continue;
        const float d = atom_distance(m, 2, n);
        const bool in_row = std::count(m.tetcon_neighbour[1].begin() + 4,
                                       m.tetcon_neighbour[1].begin() + 8, n) == 1;
        if (std::fabs(d - 4.4825f) < 0.001f) {
            ++far_t;
            EXPECT_FALSE(in_row);
        } else {
            EXPECT_NEAR(d, 3.1696f, 0.001f);
            EXPECT_TRUE(in_row);
        }
    }
    EXPECT_EQ(far_t, 2);
}

// The product order of the derivative matrix: O1 sits on x,1/2,1-x; its image by -3 (the
// inversion pass of -x,-y,z, that is x,y,-z) follows x with its z as +x.
TEST(GenerFrameworks, GeneratedAtomFollowsTheFreeCoordinatesOfItsParent)
{
    GenerRun g;
    g.example("SOD.ZOR");
    const JobModel& m = g.m;
    EXPECT_EQ(m.coord_map[1], (Mat3{{{1, 0, 0}, {0, 0, 0}, {-1, 0, 0}}}));
    int found = 0;
    for (int n = 3; n <= m.total_atoms; ++n)
        if (m.parent_atom[n] == 1 && signed_operator(m, n) == -3) {
            ++found;
            EXPECT_EQ(m.coord_map[n], (Mat3{{{1, 0, 0}, {0, 0, 0}, {1, 0, 0}}}));
        }
    EXPECT_EQ(found, 1);
}

TEST(GenerFrameworks, CentricPassCarriesNegativeOperatorNumbers)
{
    GenerRun g;
    g.example("PTY.ZOR", 1);
    const JobModel& m = g.m;
    int negative = 0;
    int positive = 0;
    for (int n = m.atom_count + 1; n <= m.total_atoms; ++n) {
        const int k = signed_operator(m, n);
        const int g_record = n - m.atom_count;
        const float sign = k < 0 ? -1.0f : 1.0f;
        (k < 0 ? negative : positive) += 1;
        EXPECT_EQ(std::abs(k), 1);
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                EXPECT_EQ(m.gr[g_record][i][j], i == j ? sign : 0.0f);
    }
    EXPECT_GT(negative, 0);
    EXPECT_GT(positive, 0);
    // The trace shows the operator in columns 40-44 of an image line.
    int negative_lines = 0;
    for (const std::string& line : g.console())
        if (line.size() > 44 && line.compare(0, 5, "     ") == 0 && line[5] == 'T' &&
            line.substr(39, 5) == "   -1")
            ++negative_lines;
    EXPECT_GT(negative_lines, 0);
}

// The cubic cell of a sodalite-type framework, its one T and one O site.
const std::vector<std::string> SODALITE_CELL{
    cell_card("CUB", 8.965, 8.965, 8.965, 90.0, 90.0, 90.0),
    atom_card("O1", 0.1467, 0.5, 0.8533, "O", "X,1/2,-X+1"),
};

TEST(GenerTrace, PrintFlagTracesTheSearchOnTheConsole)
{
    GenerRun g;
    g.example("SOD.ZOR", 1);
    const std::vector<std::string>& c = g.console();
    const std::vector<std::string> start{
        "",
        "",
        "      CELL PARAMETERS     8.965     8.965     8.965     1.571     1.571     1.571",
        "",
        "",
        " INPUT COORDS. FRACTIONAL ",
        "",
        " O1        0.1467    0.5000    0.8533",
        " T1        0.2500    0.5000    0.0000",
        "",
        "",
        "     ATOM I  ATOM J   DIJ                SYM TX TY TZ               XI      YI      ZI"
        "       XJST    YJST    ZJST",
        "",
        // O1 by x,y,z one cell down along c: 8.965 * sqrt(0.1033^2 + 0.1467^2) = 1.60851 A.
        "     T1      O1       1.60851              1 0.0 0.0-1.0          0.25000 0.50000 "
        "0.00000   0.14670 0.50000-0.14670",
        " NOTE**** CONNECTION TO A SYMMETRY RELATED ATOM (O1    *",
    };
    ASSERT_GE(c.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + static_cast<long>(start.size())),
              start);

    // The list of generated atoms, then the heading of the connection table, end the trace.
    auto list = std::find(c.begin(), c.end(), " LIST OF GENERATED SYMMETRY EQUIVALENT ATOMS");
    ASSERT_NE(list, c.end());
    ASSERT_EQ(c.end() - list, 1 + 1 + 10 + 4);
    EXPECT_EQ(*(list + 2), "          O1*            1" + std::string(45, ' ') +
                               "  0.1467  0.5000 -0.1467");
    EXPECT_EQ(*(list + 3), "          O1**          -3" + std::string(45, ' ') +
                               "  0.1467  0.5000  0.1467");
    EXPECT_EQ(*(list + 11), "          T1***3       -10" + std::string(45, ' ') +
                                "  0.0000  0.5000 -0.2500");
    EXPECT_EQ(std::vector<std::string>(list + 12, c.end()),
              (std::vector<std::string>{"", "", " CONNECTIVITY ARRAYS (AS ON TETCON CARDS)", ""}));
}

TEST(GenerTrace, PrintFlagListsGroupAndRowsAndEndsWithANewPage)
{
    GenerRun g;
    g.example("SOD.ZOR", 1);
    const std::vector<std::string> lines = lines_of(g.run.listing());
    ASSERT_GT(lines.size(), 9u);
    EXPECT_EQ(lines[1], "EAD SYMMETRY INFORMATION FOR SPACE GROUP NR  229 FROM FILE 10");
    EXPECT_EQ(lines[5], "PACE GROUP NR   229 IS CENTRIC ");
    const std::size_t row = lines.size() - 9;
    EXPECT_EQ(lines[row],
              "T1     O1*    O1**   O1***  O1**** T1***3 T1***2 T1**** T1***      4    4");
    EXPECT_EQ(lines[row + 4].substr(0, 13), "  ZOR-76-02A ");
    EXPECT_EQ(g.m.page_number, 1);
    EXPECT_EQ(g.m.line_count, 0);
}

TEST(GenerTrace, SameImageReachedAgainIsConnectedAgainButMadeOnce)
{
    GenerRun g;
    g.example("SOD.ZOR", 1);
    const std::vector<std::string>& c = g.console();
    // O1** at (0.1467, 0.5, 0.1467) is reached by several operators.
    const std::string position = "   0.14670 0.50000 0.14670";
    int reached = 0;
    for (std::size_t i = 0; i + 1 < c.size(); ++i)
        if (c[i].size() >= position.size() &&
            c[i].compare(c[i].size() - position.size(), position.size(), position) == 0) {
            ++reached;
            EXPECT_EQ(c[i + 1], " NOTE**** CONNECTION TO A SYMMETRY RELATED ATOM (O1    *");
        }
    EXPECT_GT(reached, 1);
    int made = 0;
    for (int n = 3; n <= g.m.total_atoms; ++n)
        if (std::fabs(g.m.atom_xyz[n][2] - 0.1467f) < 0.0001f && g.m.parent_atom[n] == 1)
            ++made;
    EXPECT_EQ(made, 1);
}

// A T atom on a special position meets its own images there: exactly (ignored without a
// word) or, a little off the site, within 0.05 A (the special-position note). Two deck T
// atoms that symmetry makes the same within 0.05 A give the equivalence note instead.
TEST(GenerTrace, ImagesOnTheCentralAtomAreNotedAndNotRecorded)
{
    struct Case {
        const char* what;
        std::vector<std::string> atoms;
        std::vector<std::string> notes;
    };
    const Case CASES[] = {
        {"on its site", {atom_card("T1", 0.25, 0.5, 0.0, "SI", "1/4,1/2,0")}, {}},
        {"just off its site", {atom_card("T1", 0.25, 0.5002, 0.0, "SI")},
         {" NOTE****     T1     LIES ON A SPECIAL POSITION"}},
        {"two equivalent T atoms",
         {atom_card("T1", 0.25, 0.5, 0.0, "SI", "1/4,1/2,0"),
          atom_card("T2", 0.5, 0.2502, 0.0, "SI")},
         {" NOTE****     T1      T2     ARE EQUIVALENT BY SPACE GROUP SYMMETRY",
          " NOTE****     T2      T1     ARE EQUIVALENT BY SPACE GROUP SYMMETRY",
          " NOTE****     T2     LIES ON A SPECIAL POSITION"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        GenerRun g;
        std::vector<std::string> deck = SODALITE_CELL;
        deck.insert(deck.end(), c.atoms.begin(), c.atoms.end());
        deck.push_back(gener_card(229, 1));
        g.cards(deck);
        const JobModel& m = g.m;

        std::set<std::string> notes;
        for (const std::string& line : g.console())
            if (line.compare(0, 9, " NOTE****") == 0 &&
                line.find("CONNECTION") == std::string::npos)
                notes.insert(line);
        EXPECT_EQ(notes, std::set<std::string>(c.notes.begin(), c.notes.end()));

        // Such an image is no neighbour of the central atom. (Found from another row, it is
        // an image like any other: T2's image beside T2 is a neighbour of T1.)
        for (int t = 1; t <= m.tetcon_count; ++t)
            for (std::size_t s = 0; s < 8; ++s)
                EXPECT_GT(atom_distance(m, m.tetcon_centre[t], m.tetcon_neighbour[t][s]), 0.05f);
        expect_generated_atoms(m);
    }
}

// A deck atom, T or O, that another operator maps within 0.05 A of itself needs the code of
// its site: without one the listing warns after the expansion, which goes on as before. In
// Pmmm with c = 10 A an atom 0.0023 from the mirror z = 0 has its image 0.046 A away.
TEST(Gener, SpecialPositionWithoutCodeIsWarnedAbout)
{
    const std::string sodalite = SODALITE_CELL[0];
    const std::string pmmm = cell_card("ORT", 10.0, 10.0, 10.0, 90.0, 90.0, 90.0);
    struct Case {
        const char* what;
        int group;
        std::vector<std::string> cards;
        std::vector<std::string> warned;
    };
    const Case CASES[] = {
        {"codes given", 229,
         {sodalite, atom_card("O1", 0.1467, 0.5, 0.8533, "O", "X,1/2,-X+1"),
          atom_card("T1", 0.25, 0.5, 0.0, "SI", "1/4,1/2,0")},
         {}},
        {"no codes", 229,
         {sodalite, atom_card("O1", 0.1467, 0.5, 0.8533, "O"),
          atom_card("T1", 0.25, 0.5, 0.0, "SI")},
         {"O1", "T1"}},
        {"T just off its site", 229, {sodalite, atom_card("T1", 0.25, 0.5002, 0.0, "SI")}, {"T1"}},
        {"image 0.046 A away", 47, {pmmm, atom_card("T1", 0.1234, 0.2345, 0.0023, "SI")}, {"T1"}},
        {"image 0.054 A away", 47, {pmmm, atom_card("T1", 0.1234, 0.2345, 0.0027, "SI")}, {}},
        {"general position", 229, {sodalite, atom_card("T1", 0.1, 0.2, 0.3, "SI")}, {}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        GenerRun g;
        std::vector<std::string> deck = c.cards;
        deck.push_back(gener_card(c.group));
        g.cards(deck);
        std::vector<std::string> expected;
        for (const std::string& label : c.warned) {
            std::string name = label;
            name.resize(6, ' ');
            expected.push_back("*** WARNING: " + name +
                               " LIES ON A SPECIAL POSITION BUT ITS ATOM CARD GIVES NO CODE");
        }
        std::vector<std::string> warnings;
        for (const std::string& line : lines_of(g.run.listing()))
            if (line.find("WARNING") != std::string::npos)
                warnings.push_back(line);
        EXPECT_EQ(warnings, expected);
    }
}

TEST(Gener, DeckWithoutTAtomsStillReadsTheSymmetryFile)
{
    GenerRun g;
    std::vector<std::string> deck = SODALITE_CELL;
    deck.push_back(gener_card(229, 1));
    g.cards(deck);
    EXPECT_EQ(g.m.tetcon_count, 0);
    EXPECT_EQ(g.m.generation_count, 0);
    EXPECT_EQ(g.m.total_atoms, 1);
    EXPECT_EQ(g.m.fatal_errors, 0);
    EXPECT_EQ(g.m.symmetry_set.nsym, 24);
    EXPECT_EQ(lines_of(g.run.listing())[1],
              "EAD SYMMETRY INFORMATION FOR SPACE GROUP NR  229 FROM FILE 10");
}

// P1 in a cell a = 3.1, b = 3.2, c = 5.0 A with one T atom and two O atoms halfway to its
// neighbours along a and b. The O atoms themselves are bonded to T; the other two O, and the
// T atoms one cell away along a, b and the diagonals, are images made as generated atoms.
const std::vector<std::string> P1_CHAIN{
    cell_card("TRIC", 3.1, 3.2, 5.0, 90.0, 90.0, 90.0),
    atom_card("SI", 0.5, 0.5, 0.5, "SI"),
    atom_card("O1", 0.0, 0.5, 0.5, "O"),
    atom_card("O2", 0.5, 0.0, 0.5, "O"),
};

// c is the longest axis, then b, then a: c outermost, a innermost.
const std::vector<std::pair<const char*, Vec3>> P1_IMAGES{
    {"SI*", {-0.5f, -0.5f, 0.5f}}, {"SI**", {0.5f, -0.5f, 0.5f}},
    {"SI***", {1.5f, -0.5f, 0.5f}}, {"SI****", {-0.5f, 0.5f, 0.5f}},
    {"SI***2", {1.5f, 0.5f, 0.5f}}, {"SI***3", {-0.5f, 1.5f, 0.5f}},
    {"SI***4", {0.5f, 1.5f, 0.5f}}, {"SI***5", {1.5f, 1.5f, 0.5f}},
    {"O1*", {1.0f, 0.5f, 0.5f}},    {"O2*", {0.5f, 1.0f, 0.5f}},
};

std::set<std::string> row_labels(const JobModel& m, std::size_t from)
{
    std::set<std::string> labels;
    for (std::size_t s = from; s < from + 4; ++s)
        labels.insert(m.atom_label[m.tetcon_neighbour[1][s]].str());
    return labels;
}

TEST(Gener, SpaceGroupOneConnectsDeckAtomsAndMakesTheOtherImages)
{
    GenerRun g;
    std::vector<std::string> deck = P1_CHAIN;
    deck.push_back(gener_card(1));
    g.cards(deck);
    const JobModel& m = g.m;
    EXPECT_EQ(m.fatal_errors, 0);
    ASSERT_EQ(m.generation_count, static_cast<int>(P1_IMAGES.size()));
    for (std::size_t i = 0; i < P1_IMAGES.size(); ++i) {
        const int n = 4 + static_cast<int>(i);
        SCOPED_TRACE(P1_IMAGES[i].first);
        EXPECT_EQ(m.atom_label[n], Label(P1_IMAGES[i].first));
        EXPECT_EQ(m.atom_xyz[n], P1_IMAGES[i].second);
        EXPECT_EQ(m.symmetry_text[n], model::SymmetryText("   1"));
    }
    expect_generated_atoms(m);
    EXPECT_EQ(row_labels(m, 0), (std::set<std::string>{"O1      ", "O2      ", "O1*     ",
                                                         "O2*     "}));
    EXPECT_EQ(row_labels(m, 4), (std::set<std::string>{"SI**    ", "SI****  ", "SI***2  ",
                                                         "SI***4  "}));
    // Beside each O atom stands the T atom bonded to it, half a cell edge away.
    for (std::size_t s = 0; s < 4; ++s)
        EXPECT_LE(atom_distance(m, m.tetcon_neighbour[1][s], m.tetcon_neighbour[1][s + 4]),
                  1.6001f);
}

TEST(Gener, FullTablesEndTheSearchWithOneError)
{
    struct Case {
        const char* what;
        int dummies;  // O atoms at the origin, out of range of every image
        int symeq;    // generated atoms made from the first dummy by SYMEQ cards
        std::string message;
        int made;
    };
    const Case CASES[] = {
        {"atom table full", 192, 0, "** DIMENSION CHECK: TOTAL NUMBER OF ATOMS LIMITED TO 200",
         5},
        {"generation records full", 1, 147,
         "** DIMENSION CHECK: NUMBER OF ATOMS GENERATED EXEEDS LIMIT OF 150", 3},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        GenerRun g;
        std::vector<std::string> deck = P1_CHAIN;
        for (int d = 1; d <= c.dummies; ++d)
            deck.push_back(atom_card(("D" + std::to_string(d)).c_str(), 0, 0, 0, "O"));
        for (int s = 1; s <= c.symeq; ++s)
            deck.push_back("SYMEQ  D1     S" + std::to_string(s) +
                           std::string(6 - std::to_string(s).size(), ' ') + "X,Y,Z");
        deck.push_back(gener_card(1));
        g.cards(deck);
        const JobModel& m = g.m;
        const int before = 3 + c.dummies + c.symeq;
        ASSERT_EQ(m.total_atoms, before + c.made);
        for (int i = 0; i < c.made; ++i)
            EXPECT_EQ(m.atom_label[before + 1 + i], Label(P1_IMAGES[static_cast<std::size_t>(i)].first));
        // SYMEQ atoms keep their own names.
        if (c.symeq > 0) {
            EXPECT_EQ(m.atom_label[3 + c.dummies + 1], Label("S1"));
        }
        // One report, and the search ends: the job cannot run with its tables full. The row,
        // short of neighbours, is one error more.
        std::vector<std::string> lines = lines_of(g.run.listing());
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.message), 1);
        EXPECT_EQ(m.fatal_errors, 2);
    }
}

TEST(Gener, MoreThanFortyTAtomsStopTheProgram)
{
    struct Case {
        const char* what;
        int tetcon_rows;
        int t_atoms;
    };
    const Case CASES[] = {{"41 T atoms", 0, 41}, {"a T atom after 40 TETCON rows", 40, 1}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        GenerRun g;
        std::vector<std::string> deck = P1_CHAIN;
        deck.resize(1);
        for (int n = 1; n <= c.t_atoms; ++n)
            deck.push_back(atom_card(("T" + std::to_string(n)).c_str(), 0.02 * n, 0, 0, "SI"));
        g.cards(deck);
        g.m.tetcon_count = c.tetcon_rows;
        try {
            g.gener(model::CardImage(gener_card(1)), 0);
            FAIL() << "no stop";
        } catch (const page::ProgramStop& stop) {
            EXPECT_EQ(stop.message,
                      "*** DIMENSION CHECK: NUMBER OF TETRAHEDRAL ATOMS 'LIMITED TO  40\n"
                      "*** PROGRAM STOPPED BY SUBROUTINE GENER ***");
        }
        EXPECT_EQ(lines_of(g.run.listing()),
                  (std::vector<std::string>{
                      "", "", "** DIMENSION CHECK: NUMBER OF TETRAHEDRAL ATOMS 'LIMITED TO  40",
                      "", "", "** PROGRAM STOPPED BY SUBROUTINE GENER ***"}));
    }
}

// 40 T atoms and 160 O atoms spread over a cubic cell in Ia-3d: the first images fill the
// tables, and the search ends there. Going on, every remaining lattice translation of every
// pair reported the full table again: 768,000 listing lines for a deck of 205 cards.
TEST(Gener, LargeDeckThatFillsTheTablesGetsOneMessage)
{
    GenerRun g;
    std::vector<std::string> deck{cell_card("CUB", 8.0, 8.0, 8.0, 90.0, 90.0, 90.0)};
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 8) % 10000) / 10000.0;
    };
    for (int n = 1; n <= model::MAX_ATOMS; ++n) {
        const double x = next(), y = next(), z = next();
        deck.push_back(atom_card(("A" + std::to_string(n)).c_str(), x, y, z,
                                 n <= model::MAX_TETCON ? "SI" : "O"));
    }
    deck.push_back(gener_card(229));
    g.cards(deck);
    const std::vector<std::string> lines = lines_of(g.run.listing());
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "** DIMENSION CHECK: TOTAL NUMBER OF ATOMS LIMITED TO 200"),
              1);
    EXPECT_EQ(g.m.total_atoms, model::MAX_ATOMS);
    EXPECT_LE(lines.size(), 500u);
}

// A cell whose search window spans more than 3 x 3 x 3 cell shifts is not searched: the job
// gets a message and a fatal error at once, instead of a search that grows as the inverse
// cube of the cell. Each T atom's row is then reported incomplete.
TEST(Gener, CellTooSmallForTheSearchIsAnError)
{
    struct Case {
        const char* what;
        std::string cell;  // empty: no CELL card, the cell has no frame
        bool searched;
    };
    const Case CASES[] = {
        {"no CELL card", "", false},
        {"edges punched without a decimal point", "CELL   CUB                  1         1         1", false},
        {"2 A edges", cell_card("CUB", 2.0, 2.0, 2.0, 90.0, 90.0, 90.0), false},
        {"flat cell", cell_card("TRIC", 8.0, 8.0, 8.0, 119.9, 119.9, 119.9), false},
        {"one small angle", cell_card("TRIC", 8.965, 8.965, 8.965, 6.9223, 90.0, 90.0), false},
        // 4 x 3 x 2 shifts: the largest window of a cell that is searched
        {"3.1 x 3.2 x 5.0 A", cell_card("TRIC", 3.1, 3.2, 5.0, 90.0, 90.0, 90.0), true},
    };
    const std::string message = "** ERROR: THE CELL IS TOO SMALL FOR THE SEARCH OF NEIGHBOURS"
                                " BY SUBROUTINE GENER";
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        GenerRun g;
        std::vector<std::string> deck{atom_card("SI", 0.5, 0.5, 0.5, "SI"),
                                      atom_card("O1", 0.0, 0.5, 0.5, "O"), gener_card(1)};
        if (!c.cell.empty())
            deck.insert(deck.begin(), c.cell);
        g.cards(deck);
        const std::vector<std::string> lines = lines_of(g.run.listing());
        EXPECT_EQ(std::count(lines.begin(), lines.end(), message), c.searched ? 0 : 1);
        EXPECT_EQ(g.m.tetcon_count, 1);
        if (!c.searched) {
            EXPECT_EQ(g.m.generation_count, 0);
            EXPECT_EQ(g.m.fatal_errors, 2);
        } else {
            EXPECT_GT(g.m.generation_count, 0);
        }
    }
}

TEST(GeneratedAtomName, CopiesStepThroughTheCellsAfterTheParentName)
{
    struct Case {
        const char* parent;
        std::vector<const char*> names;  // copies 1, 2, 3, ...
    };
    const Case CASES[] = {
        {"SI1", {"SI1*", "SI1**", "SI1***", "SI1**2", "SI1**3"}},
        {"O", {"O*", "O**", "O***", "O****", "O*****", "O****2", "O****3", "O****4",
               "O****5", "O****6", "O****7", "O****8", "O****9", "O****0", "O****0"}},
        {"ABCDE", {"ABCDE*", "ABCDE2", "ABCDE3"}},
        {"ABCDEF", {"ABCDE0", "ABCDE0"}},
        {"T 1", {"T*1", "T*0", "T*0*"}},
        {"AB8", {"AB8*", "AB8**"}},
        {"AB  8", {"AB* 8", "AB**8", "AB**9"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.parent);
        for (std::size_t copy = 1; copy <= c.names.size(); ++copy)
            EXPECT_EQ(generated_atom_name(Label(c.parent), static_cast<int>(copy)),
                      Label(c.names[copy - 1]))
                << "copy " << copy;
    }
}

TEST(UpdateGeneratedAtoms, ImageMovesByTheRotationTimesTheParentsShift)
{
    GenerRun g;
    g.example("PTY.ZOR");
    JobModel& m = g.m;
    std::vector<Vec3> before;
    for (int n = 1; n <= m.total_atoms; ++n)
        before.push_back(m.atom_xyz[n]);
    const int parent = 1;
    m.atom_xyz[parent][0] += 0.01f;
    update_generated_atoms(m);
    int moved = 0;
    for (int g_record = 1; g_record <= m.generation_count; ++g_record) {
        const int n = m.gen_atom[g_record];
        const Vec3& old = before[static_cast<std::size_t>(n - 1)];
        for (std::size_t i = 0; i < 3; ++i) {
            const float expected =
                m.gen_parent[g_record] == parent ? m.gr[g_record][i][0] * 0.01f : 0.0f;
            EXPECT_NEAR(m.atom_xyz[n][i] - old[i], expected, 1e-6f);
        }
        moved += m.gen_parent[g_record] == parent ? 1 : 0;
    }
    EXPECT_GT(moved, 0);
}

}  // namespace
}  // namespace zor::geometry
