// How often an APID set started from random coordinates finds the minimum that an ordinary
// refinement from the published coordinates reaches, for every example deck: 20 sets each,
// with the deck's own cycles, cell refinement and prescribed distances. The figures go to
// standard output and into the README.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "driver/job_driver.hpp"
#include "test_run.hpp"

namespace zor {
namespace {

constexpr int SETS = 20;
// A set reaches the minimum when its R is within 1 % of the ordinary refinement's.
constexpr float WITHIN = 1.01f;

// How one refinement or set ended.
struct SetEnd {
    Outcome outcome;
    float r;
};

std::vector<std::string> example_deck(const std::string& name)
{
    return testing::source_deck("examples/" + name + ".ZOR");
}

std::vector<SetEnd> run_deck(const std::vector<std::string>& cards)
{
    testing::TestRun t(cards);
    std::vector<SetEnd> ends;
    t->unit_end = [&](const Run& run, const UnitEnd& end) {
        ends.push_back({end.outcome, run.model.r_factor});
    };
    driver::job_driver(*t);
    return ends;
}

TEST(ApidStatistics, TwentyRandomStartsOnEveryExampleDeck)
{
    for (const char* name : {"SOD", "LTA", "PTY", "FAU", "MFI"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> cards = example_deck(name);
        ASSERT_GT(cards.size(), 1u);
        const std::vector<SetEnd> ordinary = run_deck(cards);
        ASSERT_EQ(ordinary.size(), 1u);
        ASSERT_EQ(ordinary[0].outcome, Outcome::refined);
        const float minimum = ordinary[0].r;
        ASSERT_LT(minimum, 0.5f);

        // The same job as an APID run of 20 sets (columns 13-14 of the ZOR-76 card).
        ASSERT_EQ(cards[1].substr(0, 6), "ZOR-76");
        cards[1].replace(12, 2, "20");
        const std::vector<SetEnd> apid = run_deck(cards);
        // A stop (a vanishing pivot) ends its set only: every set is refined and reported.
        ASSERT_EQ(apid.size(), static_cast<std::size_t>(SETS));
        int reached = 0;
        int stopped = 0;
        for (const SetEnd& set : apid) {
            reached += set.outcome == Outcome::refined && set.r <= minimum * WITHIN;
            stopped += set.outcome == Outcome::stopped;
        }
        std::printf("%-3s %2d of %d sets reach R = %.6f", name, reached, SETS,
                    static_cast<double>(minimum));
        if (stopped > 0)
            std::printf(" (%d stopped by a vanishing pivot)", stopped);
        std::printf("\n");
    }
}

// The same frameworks with a METHOD card: Marquardt steps and staged starts, one start per
// set and the best of five, 20 sets of 30 cycles with the cell refined.
TEST(ApidStatistics, StagedStartsOnEveryExampleDeck)
{
    int frameworks_single = 0;
    for (const char* name : {"SOD", "LTA", "PTY", "FAU", "MFI"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> cards = example_deck(name);
        const std::vector<SetEnd> ordinary = run_deck(cards);
        ASSERT_EQ(ordinary.size(), 1u);
        const float minimum = ordinary[0].r;

        cards[1].replace(12, 4, "2030");
        cards[1].replace(20, 2, " 1");
        const auto end = std::find_if(cards.begin(), cards.end(),
                                      [](const std::string& c) { return c.rfind("END", 0) == 0; });
        const auto method = cards.insert(end, "METHOD        1    1    1");
        std::printf("%-3s", name);
        for (const int starts : {1, 5}) {
            method->replace(24, 1, std::to_string(starts));
            const std::vector<SetEnd> apid = run_deck(cards);
            ASSERT_EQ(apid.size(), static_cast<std::size_t>(SETS));
            int reached = 0;
            for (const SetEnd& set : apid)
                reached += set.outcome == Outcome::refined && set.r <= minimum * WITHIN;
            std::printf("  %2d of %d sets with %d start%s", reached, SETS, starts,
                        starts > 1 ? "s" : " ");
            if (starts > 1)
                EXPECT_GE(reached, 18);  // nine sets in ten at least
            else
                frameworks_single += reached >= 18;
        }
        std::printf("  R = %.6f\n", static_cast<double>(minimum));
    }
    EXPECT_GE(frameworks_single, 4);
}

}  // namespace
}  // namespace zor
