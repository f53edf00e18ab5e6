// Staged starts and the best of k starts of APID sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "deck/datin.hpp"
#include "driver/job_driver.hpp"
#include "geometry/distance_angle.hpp"
#include "geometry/staged_start.hpp"
#include "report/run_record.hpp"
#include "test_run.hpp"

namespace zor::driver {
namespace {

using testing::lines_of;
using testing::TestRun;

// An example framework as an APID job of `sets` sets and 30 cycles with the cell refined,
// and the METHOD card `method` (columns 11-25) before its END card.
std::vector<std::string> apid_deck(const std::string& name, int sets, const std::string& method)
{
    // A file that cannot be opened gives an empty deck and no error at this point; it is the
    // callers' own checks, such as the number of sets that ended, that notice it.
    std::ifstream in(std::string(ZOR_SOURCE_DIR) + "/examples/" + name + ".ZOR");
    std::vector<std::string> deck;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("ZOR-76", 0) == 0) {
            // The number of sets and the number of cycles are two-column fields side by side in
            // columns 13-16, so one replacement sets both: 5 sets give " 530". The number of sets
            // must fit in two digits, or the cycles move out of their field.
            char field[8];
            std::snprintf(field, sizeof field, "%2d30", sets);
            line.replace(12, 4, field);
        }
        // `method` holds fields of five columns. In these tests the second is 1 for staged and 0
        // for purely random starts, and the third is the number of starts per set; "    1    1
        // 3" asks for the best of three staged starts.
        if (line.rfind("END", 0) == 0)
            deck.push_back("METHOD    " + method);
        deck.push_back(line);
    }
    return deck;
}

// What is kept of one set when it ends; `kept` is the number of the chosen start, counted from 1.
struct SetEnd {
    Outcome outcome;
    float r;
    int kept;
};

// Runs the whole deck with the real steps and returns one entry per reported end. The callback
// refers to the local vector, so it serves this one call of the driver only.
std::vector<SetEnd> run_sets(TestRun& t)
{
    std::vector<SetEnd> ends;
    // The values are copied at the moment the set ends, because the same model then goes on to the
    // next set.
    t->unit_end = [&](const zor::Run& run, const UnitEnd& end) {
        ends.push_back({end.outcome, run.model.r_factor, run.model.kept_start});
    };
    job_driver(*t);
    return ends;
}

TEST(StagedStarts, EverySetOfTheExampleFrameworksReachesTheMinimum)
{
    struct Case {
        const char* deck;
        float minimum;  // R of the ordinary refinement from the published model
    };
    // A set passes within one per cent of the minimum: for LTA that is R up to about 0.003377, for
    // FAU up to about 0.001234.
    for (const Case& c : {Case{"LTA", 0.0033434f}, Case{"FAU", 0.0012218f}}) {
        SCOPED_TRACE(c.deck);
        // The two decks differ in the second METHOD field alone, so a difference in the results
        // comes from the staging.
        TestRun random(apid_deck(c.deck, 5, "    1    0    1"));
        TestRun staged(apid_deck(c.deck, 5, "    1    1    1"));
        const std::vector<SetEnd> from_random = run_sets(random);
        const std::vector<SetEnd> ends = run_sets(staged);
        ASSERT_EQ(ends.size(), 5u) << staged.listing();
        for (const SetEnd& e : ends) {
            EXPECT_EQ(e.outcome, Outcome::refined);
            EXPECT_LE(e.r, 1.01f * c.minimum);
        }
        // The same random coordinates refined as they are end elsewhere.
        const auto solved = std::count_if(from_random.begin(), from_random.end(), [&](const SetEnd& e) {
            return e.outcome == Outcome::refined && e.r <= 1.01f * c.minimum;
        });
        // If a random start also reached the minimum, the success of the staged sets would no
        // longer show that the stages are what brings them there.
        EXPECT_EQ(solved, 0);
        const std::vector<std::string> lines = lines_of(staged.listing());
        // Each set has one start, so each stage heading must begin exactly five lines of the
        // listing.
        for (const char* stage : {"START  1  STAGE 1  T ATOMS AGAINST T-T DISTANCES",
                                  "START  1  STAGE 2  O ATOMS PLACED, WHOLE MODEL, CELL HELD",
                                  "START  1  STAGE 3  WHOLE MODEL, CELL FREE"})
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.rfind(stage, 0) == 0; }),
                      5)
                << stage;
    }
}

TEST(StagedStarts, BridgingOxygensStandHalfwayBetweenTheirTAtoms)
{
    for (const char* name : {"LTA", "FAU", "MFI"}) {
        SCOPED_TRACE(name);
        TestRun t(apid_deck(name, 1, "    1    1"));
        deck::datin(*t);
        model::JobModel& m = t.model();
        ASSERT_EQ(m.deck_finished, 0) << t.listing();
        geometry::place_oxygens(m);
        int bridges = 0;
        for (int row = 1; row <= m.tetcon_count; ++row)
            for (std::size_t s = 0; s < 4; ++s) {
                // Slots 0-3 of a row hold the O atoms and slot s + 4 the T atom beyond the O of
                // slot s. Entries can carry a sign, so the atom number is the absolute value, and
                // 0 marks an empty slot.
                const int o = std::abs(m.tetcon_neighbour[row][s]);
                const int outer = std::abs(m.tetcon_neighbour[row][s + 4]);
                if (o == 0 || outer == 0)
                    continue;
                const float to_t = geometry::atom_distance(m, m.tetcon_centre[row], o);
                const float to_outer = geometry::atom_distance(m, outer, o);
                const float across = geometry::atom_distance(m, m.tetcon_centre[row], outer);
                // Equal distances alone would allow any point of the plane midway between the T
                // atoms. Only with the sum equal to the T-T distance is the O also on the line
                // between them: for T atoms 3.0 apart, 1.5 from each.
                EXPECT_NEAR(to_t, to_outer, 1e-3f) << row << " " << s;
                EXPECT_NEAR(to_t + to_outer, across, 1e-3f) << row << " " << s;
                ++bridges;
            }
        // Without this the test would pass on a table in which each pair was skipped.
        EXPECT_GT(bridges, 0);
    }
}

TEST(StagedStarts, AnOxygenOfOneTAtomStandsAtItsBondLengthAwayFromTheOthers)
{
    // The connection table of MFI with the T atom beyond one O taken out, as a table of an
    // interrupted framework would hold it: an O of the deck in a general position.
    TestRun t(apid_deck("MFI", 1, "    1    1"));
    deck::datin(*t);
    model::JobModel& m = t.model();
    ASSERT_EQ(m.deck_finished, 0) << t.listing();
    std::array<int, 10>& row = m.tetcon_neighbour[1];
    std::size_t slot = 0;
    // Looks for an O that is numbered among the deck's own atoms and has a zero coordinate map
    // flag. The bound on `slot` is tested first, so the search stays within the four O slots;
    // ending at 4 means that none was found.
    while (slot < 4 && !(std::abs(row[slot]) <= m.atom_count && m.coord_map_flag[std::abs(row[slot])] == 0))
        ++slot;
    ASSERT_LT(slot, 4u);
    const int o = std::abs(row[slot]);
    for (int other = 1; other <= m.tetcon_count; ++other)
        for (std::size_t s = 0; s < 4; ++s) {
            const int atom = std::abs(m.tetcon_neighbour[other][s]);
            // The T atom beyond has to go from each row that holds this O or an image of it, since
            // a remaining entry would still make it a bridge.
            if (atom != 0 && (atom == o || m.parent_atom[atom] == o))
                m.tetcon_neighbour[other][s + 4] = 0;
        }
    geometry::place_oxygens(m);
    const int centre = m.tetcon_centre[1];
    // The expected length is reached through three tables: the bond of this row and slot gives a
    // distance, the distance gives its prescribed value's index, and that index gives the length.
    const float bond = m.do_value[m.dist_do[m.row_bond_distance[1][slot]]];
    EXPECT_NEAR(geometry::atom_distance(m, centre, o), bond, 1e-3f);
    // Farther from the T atom's other O atoms than the T atom is.
    for (std::size_t s = 0; s < 4; ++s) {
        const int other = std::abs(row[s]);
        if (s == slot)
            continue;
        // With bonds of 1.61 in a regular tetrahedron the O-O distance is about 2.63, so an O
        // pointing away from the others passes clearly, while one placed among them fails.
        EXPECT_GT(geometry::atom_distance(m, o, other), geometry::atom_distance(m, centre, other));
    }
}

TEST(BestOfStarts, TheStartOfLowestRIsKeptAndTabled)
{
    TestRun t(apid_deck("LTA", 2, "    1    1    3"));
    const std::vector<SetEnd> ends = run_sets(t);
    ASSERT_EQ(ends.size(), 2u);
    const std::vector<std::string> lines = lines_of(t.listing());
    for (int set = 1; set <= 2; ++set) {
        SCOPED_TRACE(set);
        char title[64];
        std::snprintf(title, sizeof title, "STARTS OF SET%4d, R WITH THE CELL HELD", set);
        const auto table = std::find(lines.begin(), lines.end(), title);
        ASSERT_NE(table, lines.end());
        std::vector<float> r;
        int kept = 0;
        for (int start = 1; start <= 3; ++start) {
            // One line separates the title from the rows, so start 1 is at table + 2 and start 3
            // at table + 4; the line after the table is table + 5.
            const std::string& row = *(table + 1 + start);
            char head[16];
            std::snprintf(head, sizeof head, "START%3d   R =", start);
            ASSERT_EQ(row.rfind(head, 0), 0u) << row;
            // The heading is 14 characters long ("START", three for the number, six for "   R ="),
            // so the value begins at index 14.
            r.push_back(std::stof(row.substr(14, 13)));
            if (row.find("KEPT") != std::string::npos)
                kept = start;
        }
        EXPECT_EQ(kept, ends[static_cast<std::size_t>(set - 1)].kept);
        EXPECT_EQ(r[static_cast<std::size_t>(kept - 1)], *std::min_element(r.begin(), r.end()));
        // Only the kept start goes on with the cell free.
        char free[64];
        std::snprintf(free, sizeof free, "START%3d  STAGE 3  WHOLE MODEL, CELL FREE", kept);
        EXPECT_EQ((table + 5)->rfind(free, 0), 0u) << *(table + 5);
    }
    EXPECT_EQ(ends.back().outcome, Outcome::refined);
}

TEST(BestOfStarts, StartsDrawFromTheGeneratorInTurn)
{
    // Set 2 of three starts per set begins where set 4 of one start per set begins.
    auto set_coordinates = [](const std::vector<std::string>& lines, int set) {
        char title[64];
        std::snprintf(title, sizeof title, "RANDOM COORDINATES (STARTING VALUES) OF SET%3d", set);
        auto first = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(title) != std::string::npos;
        });
        EXPECT_NE(first, lines.end()) << title;
        // The blank after T1 keeps a label such as T10 from matching. A missing title or atom
        // gives an empty string.
        auto atom = std::find_if(first, lines.end(),
                                 [](const std::string& l) { return l.rfind("ATOM T1 ", 0) == 0; });
        return atom == lines.end() ? std::string() : *atom;
    };
    TestRun three(apid_deck("LTA", 2, "    1    0    3"));
    TestRun one(apid_deck("LTA", 4, "    1    0    1"));
    run_sets(three);
    run_sets(one);
    // Set 1 of the first run uses up three starts, as sets 1 to 3 of the second run do, so both
    // compared sets begin with the fourth start.
    const std::string a = set_coordinates(lines_of(three.listing()), 2);
    // Two missing atoms would compare equal, so the first must be shown to exist.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, set_coordinates(lines_of(one.listing()), 4));
}

TEST(BestOfStarts, SummaryNamesTheStartsAndTheOneKept)
{
    report::UnitSummary s;
    s.set = 2;
    s.sets = 3;
    // With `starts` at its default the key is left out altogether, not written as zero.
    EXPECT_EQ(report::summary_json(s).find("\"starts\""), std::string::npos);
    s.starts = 5;
    s.start = 4;
    // Matching one unbroken piece of text fixes the order and the neighbours of the new keys as
    // well as their values.
    EXPECT_NE(report::summary_json(s).find("\"cycles\":0,\"starts\":5,\"start\":4,"),
              std::string::npos);
}

}  // namespace
}  // namespace zor::driver
