// The framework a picture draws: the content of the cell, or the atom table as stored.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "driver/job_driver.hpp"
#include "exchange/cif_import.hpp"
#include "report/framework.hpp"
#include "test_run.hpp"

namespace zor::report {
namespace {

using testing::TestRun;

std::vector<std::string> example(const std::string& name)
{
    std::vector<std::string> cards;
    std::ifstream in(std::string(ZOR_SOURCE_DIR) + "/examples/" + name + ".ZOR");
    for (std::string line; std::getline(in, line);)
        cards.push_back(line.substr(0, line.find('\r')));
    return cards;
}

using model::Vec3;

// The framework of the deck's first final model, taken as the job ends.
Framework final_framework(const std::vector<std::string>& cards)
{
    TestRun t(cards);
    Framework f;
    t->unit_end = [&](const zor::Run& r, const UnitEnd& end) {
        if (end.outcome == Outcome::refined && f.atoms.empty())
            f = framework_of(r.model);
    };
    driver::job_driver(*t);
    return f;
}

struct Counts {
    int t = 0;
    int o = 0;
    int labelled = 0;
};

Counts counted(const Framework& f)
{
    Counts c;
    for (const PictureAtom& a : f.atoms) {
        (a.tetrahedral ? c.t : c.o) += 1;
        c.labelled += a.labelled && a.tetrahedral;
    }
    return c;
}

// The unit cells of the frameworks hold these many T and O atoms, and every T atom has four
// bonds.
TEST(Framework, SpaceGroupJobsShowTheWholeCell)
{
    struct Case {
        const char* deck;
        int t;
        int o;
        int deck_t_atoms;
    };
    const Case CASES[] = {
        {"SOD", 12, 24, 1}, {"LTA", 24, 48, 1}, {"PTY", 10, 20, 5}, {"FAU", 192, 384, 1},
        {"MFI", 96, 192, 12},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.deck);
        const Framework f = final_framework(example(c.deck));
        const Counts n = counted(f);
        EXPECT_EQ(n.t, c.t);
        EXPECT_EQ(n.o, c.o);
        EXPECT_EQ(n.labelled, c.deck_t_atoms);
        EXPECT_EQ(f.bonds.size(), static_cast<std::size_t>(4 * c.t));
        for (const PictureAtom& a : f.atoms)
            for (float x : a.xyz) {
                EXPECT_GE(x, 0.0f);
                EXPECT_LT(x, 1.0f);
            }
    }
}

// Oblique cells (hexagonal, monoclinic) too: no bond is lost to the images left unmeasured.
TEST(Framework, EveryTAtomOfAnObliqueCellHasItsFourBonds)
{
    for (const char* name : {"ETR", "UTL"}) {
        SCOPED_TRACE(name);
        exchange::ImportOptions options;
        const exchange::ImportResult deck = exchange::import_cif_file(
            std::string(ZOR_SOURCE_DIR) + "/tests/data/cif/database/" + name + ".cif", options);
        ASSERT_EQ(deck.error, "");
        const Framework f = final_framework(deck.cards);
        const Counts n = counted(f);
        EXPECT_GT(n.t, 0);
        EXPECT_EQ(n.o, 2 * n.t);
        EXPECT_EQ(f.bonds.size(), static_cast<std::size_t>(4 * n.t));
    }
}

TEST(Framework, OtherJobsShowTheAtomTableWithTheirTOBonds)
{
    Framework f;
    TestRun t({"TITLE  SYMEQ CARDS", "ZOR-76   0 0 0 4",
               "CELL   CUB          8.965     8.965     8.965     90.0      90.0      90.0",
               "ATOM   O1    0.1467  0.5     0.8533    O   X,1/2,-X+1",
               "ATOM   T1    0.25    0.5     0.0       SI  1/4,1/2,0",
               "SYMEQ  O1     O1A    X,Y,Z-1", "SYMEQ  O1     O1B    X,Y,1-Z",
               "SYMEQ  T1     T1B    Y,X,Z", "DISTAN T1     O1A    1.61      1.0",
               "DISTAN O1A    O1B    2.63      1.0", "DISTAN T1     T1B    3.07      0.5", "END",
               "FINISH"});
    Vec3 t1{}, o1a{};
    t->unit_end = [&](const zor::Run& r, const UnitEnd&) {
        f = framework_of(r.model);
        t1 = r.model.atom_xyz[2];
        o1a = r.model.atom_xyz[3];
    };
    driver::job_driver(*t);
    ASSERT_EQ(f.atoms.size(), 5u);
    const Counts n = counted(f);
    EXPECT_EQ(n.t, 2);  // T1 and its image T1B, by their atom type
    EXPECT_EQ(n.labelled, 1);
    // Only T1-O1A joins a T and an O atom.
    ASSERT_EQ(f.bonds.size(), 1u);
    EXPECT_EQ(f.bonds[0].from, t1);
    EXPECT_EQ(f.bonds[0].to, o1a);
}

}  // namespace
}  // namespace zor::report
