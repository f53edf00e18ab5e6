// The connection table as the symmetry search fills it: keeping the four nearest
// neighbours of each kind, pairing each O atom with the T atom across it, and the checks.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "geometry/connectivity.hpp"
#include "test_run.hpp"

namespace zor::geometry {
namespace {

using testing::lines_of;
using testing::TestRun;

TEST(RecordConnection, KeepsTheFourNearestOfEachKind)
{
    struct Entry {
        int atom;
        float dsq;
    };
    struct Case {
        const char* what;
        NeighbourKind kind;
        std::vector<Entry> entries;
        std::array<int, 4> slots;
        std::array<float, 4> dsq;
    };
    const NeighbourKind O = NeighbourKind::oxygen;
    const Case CASES[] = {
        {"fewer than four in arrival order", O, {{7, 2.6f}, {5, 2.5f}}, {7, 5, 0, 0},
         {2.6f, 2.5f, 0, 0}},
        {"an atom already there is entered once", O,
         {{7, 2.6f}, {5, 2.5f}, {7, 2.6f}, {5, 1.0f}}, {7, 5, 0, 0}, {2.6f, 2.5f, 0, 0}},
        // The new entry goes into the first slot at least as far, and what it displaces is
        // carried on the same way, until the farthest of the five is left over.
        {"a fifth nearer one pushes out the farthest", O,
         {{11, 2.6f}, {12, 2.4f}, {13, 2.7f}, {14, 2.5f}, {15, 2.55f}}, {15, 12, 11, 14},
         {2.55f, 2.4f, 2.6f, 2.5f}},
        {"a fifth at the very front", O,
         {{11, 2.6f}, {12, 2.4f}, {13, 2.7f}, {14, 2.5f}, {15, 1.0f}}, {15, 12, 11, 14},
         {1.0f, 2.4f, 2.6f, 2.5f}},
        {"a fifth farther than all is dropped", O,
         {{11, 2.6f}, {12, 2.4f}, {13, 2.7f}, {14, 2.5f}, {15, 2.8f}}, {11, 12, 13, 14},
         {2.6f, 2.4f, 2.7f, 2.5f}},
        {"a fifth as far as the farthest replaces it", O,
         {{11, 2.6f}, {12, 2.4f}, {13, 2.7f}, {14, 2.5f}, {15, 2.7f}}, {11, 12, 15, 14},
         {2.6f, 2.4f, 2.7f, 2.5f}},
        {"T neighbours in columns 5-8", NeighbourKind::tetrahedral,
         {{21, 10.0f}, {22, 20.0f}, {23, 9.0f}, {24, 10.0f}, {25, 9.5f}}, {25, 21, 23, 24},
         {9.5f, 10.0f, 9.0f, 10.0f}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        TestRun run;
        model::JobModel& m = run.model();
        m.tetcon_count = 2;
        m.tetcon_neighbour[2] = {};
        SlotDistances d2{};
        for (const Entry& e : c.entries)
            record_connection(m, d2, 2, e.atom, e.dsq, c.kind);
        const std::size_t first = c.kind == O ? 0 : 4;
        const std::size_t other = c.kind == O ? 4 : 0;
        int filled = 0;
        for (std::size_t s = 0; s < 4; ++s) {
            EXPECT_EQ(m.tetcon_neighbour[2][first + s], c.slots[s]) << "slot " << s + 1;
            EXPECT_EQ(d2[2][first + s], c.dsq[s]) << "slot " << s + 1;
            EXPECT_EQ(m.tetcon_neighbour[2][other + s], 0);
            filled += c.slots[s] != 0 ? 1 : 0;
        }
        EXPECT_EQ(m.tetcon_neighbour[2][c.kind == O ? 8 : 9], filled);
        EXPECT_EQ(m.tetcon_neighbour[2][c.kind == O ? 9 : 8], 0);
    }
}

// A cubic cell of 10 A: one fractional unit is 10 A along each axis.
struct TableRun {
    TestRun run;
    model::JobModel& m = run.model();

    TableRun()
    {
        m.ortho_matrix = {{{10.0f, 0, 0}, {0, 10.0f, 0}, {0, 0, 10.0f}}};
    }

    int atom(const char* label, model::Vec3 xyz)
    {
        const int n = ++m.total_atoms;
        m.atom_label[n] = model::Label(label);
        m.atom_xyz[n] = xyz;
        return n;
    }

    // A row as the search leaves it, counts included.
    void row(int t, int centre, std::array<int, 8> atoms, int o_count, int t_count)
    {
        m.tetcon_count = std::max(m.tetcon_count, t);
        m.tetcon_centre[t] = centre;
        for (std::size_t c = 0; c < 8; ++c)
            m.tetcon_neighbour[t][c] = atoms[c];
        m.tetcon_neighbour[t][model::ROW_O_FOUND] = o_count;
        m.tetcon_neighbour[t][model::ROW_T_FOUND] = t_count;
    }
};

// Four O atoms around a T atom at the origin, each 1.6 A out along a direction, and beyond
// each O atom a T atom 1.6 A further.
struct Tetrahedron : TableRun {
    int t0 = atom("SI", {0, 0, 0});
    int o1 = atom("O1", {0.16f, 0, 0});
    int o2 = atom("O2", {-0.16f, 0, 0});
    int o3 = atom("O3", {0, 0.16f, 0});
    int o4 = atom("O4", {0, -0.16f, 0});
    int t1 = atom("SI*", {0.32f, 0, 0});
    int t2 = atom("SI**", {-0.32f, 0, 0});
    int t3 = atom("SI***", {0, 0.32f, 0});
    int t4 = atom("SI****", {0, -0.32f, 0});
};

TEST(CompleteConnectionTable, PairsEachOxygenWithTheTAtomAcrossIt)
{
    Tetrahedron f;
    f.row(1, f.t0, {f.o1, f.o2, f.o3, f.o4, f.t4, f.t3, f.t1, f.t2}, 4, 4);
    complete_connection_table(*f.run);
    EXPECT_EQ(f.m.tetcon_neighbour[1],
              (std::array<int, 10>{f.o1, f.o2, f.o3, f.o4, f.t1, f.t2, f.t3, f.t4, 0, 0}));
    EXPECT_EQ(f.m.fatal_errors, 0);
    EXPECT_EQ(f.run.listing(), "");
    EXPECT_TRUE(f.run->console.captured().empty());
}

TEST(CompleteConnectionTable, TiesGoToTheLaterColumnAndFarAtomsStayUnpaired)
{
    TableRun f;
    const int t0 = f.atom("SI", {0.5f, 0.5f, 0.5f});
    const int o1 = f.atom("O1", {0, 0, 0});
    const int o2 = f.atom("O2", {0.5f, 0, 0});
    const int o3 = f.atom("O3", {0, 0.5f, 0});
    const int o4 = f.atom("O4", {0, 0, 0.5f});
    const int ta = f.atom("TA", {0.1f, 0, 0});    // 1 A from O1, 4 A from O2
    const int tb = f.atom("TB", {0, -0.1f, 0});   // 1 A from O1
    const int tc = f.atom("TC", {0.5f, 0.1f, 0});  // 1 A from O2
    const int tf = f.atom("TF", {0.77f, 0.77f, 0.77f});
    f.row(1, t0, {o1, o2, o3, o4, ta, tf, tb, tc}, 4, 4);
    complete_connection_table(*f.run);
    // O1 takes TB, the later of two at 1 A; O2 takes TC from the last column; nothing lies
    // within sqrt(7) A of O3 or O4, so their columns keep what the exchanges left there.
    EXPECT_EQ(f.m.tetcon_neighbour[1],
              (std::array<int, 10>{o1, o2, o3, o4, tb, tc, ta, tf, 0, 0}));
}

TEST(CompleteConnectionTable, PrintFlagListsTheRowsUnderAConsoleHeading)
{
    Tetrahedron f;
    f.m.gener_print = 1;
    f.row(1, f.t0, {f.o1, f.o2, f.o3, f.o4, f.t2, f.t1, f.t4, f.t3}, 4, 4);
    complete_connection_table(*f.run);
    EXPECT_EQ(f.run->console.captured(),
              (std::vector<std::string>{"", "", " CONNECTIVITY ARRAYS (AS ON TETCON CARDS)", ""}));
    EXPECT_EQ(lines_of(f.run.listing()),
              (std::vector<std::string>{
                  "SI     O1     O2     O3     O4     SI*    SI**   SI***  SI****     4    4"}));
}

TEST(CompleteConnectionTable, IncompleteRowIsAnErrorAndLeftAsItIs)
{
    Tetrahedron f;
    f.m.gener_print = 1;
    const std::array<int, 8> partial{f.o1, f.o2, f.o3, 0, f.t2, f.t1, 0, 0};
    f.row(1, f.t0, partial, 3, 2);
    f.row(2, f.o1, {f.o1, f.o2, f.o3, f.o4, f.t2, f.t1, f.t4, f.t3}, 4, 4);
    complete_connection_table(*f.run);
    EXPECT_EQ(f.m.fatal_errors, 1);
    EXPECT_EQ(f.m.tetcon_neighbour[1],
              (std::array<int, 10>{f.o1, f.o2, f.o3, 0, f.t2, f.t1, 0, 0, 3, 2}));
    EXPECT_EQ(f.m.tetcon_neighbour[2][model::ROW_O_FOUND], 0);
    EXPECT_EQ(f.m.tetcon_neighbour[2][model::ROW_T_FOUND], 0);
    EXPECT_EQ(lines_of(f.run.listing()),
              (std::vector<std::string>{
                  "",
                  "",
                  "** ERROR IN SETTING UP OF CONNECTION TABLE FOR ATOM SI    ",
                  "ICON - ARRAY = SI     O1     O2     O3            SI**   SI*                  "
                  "    3    2",
                  "O1     O1     O2     O3     O4     SI*    SI**   SI***  SI****     4    4"}));
}

}  // namespace
}  // namespace zor::geometry
