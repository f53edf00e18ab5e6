// How often an APID set started from random coordinates finds the minimum that an ordinary
// refinement from the published coordinates reaches, for every example deck: 20 sets each,
// with the deck's own cycles, cell refinement and prescribed distances. The figures go to
// standard output and into the README.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "driver/job_driver.hpp"
#include "page/program_stop.hpp"
#include "test_run.hpp"

namespace zor {
namespace {

constexpr int SETS = 20;
// A set reaches the minimum when its R is within 1 % of the ordinary refinement's.
constexpr float WITHIN = 1.01f;

struct Refinement {
    float r;
    bool diverged;
};

void (*program_refine)(Run&, const refine::CycleHooks&) = nullptr;
std::vector<Refinement> refinements;  // every refinement of the run, in order

void recording_refine(Run& run, const refine::CycleHooks& hooks)
{
    program_refine(run, hooks);
    refinements.push_back({run.model.r_factor, run.model.refinement_diverged != 0});
}

std::vector<std::string> example_deck(const std::string& name)
{
    std::ifstream in(std::string(ZOR_SOURCE_DIR) + "/examples/" + name + ".ZOR");
    std::vector<std::string> cards;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        cards.push_back(line);
    }
    return cards;
}

struct RunResult {
    std::vector<Refinement> refinements;
    std::string stop;  // the message when the program was stopped
};

RunResult run_deck(const std::vector<std::string>& cards)
{
    driver::JobSteps steps;
    program_refine = steps.refine_cycles;
    steps.refine_cycles = recording_refine;
    refinements.clear();
    testing::TestRun t(cards);
    RunResult result;
    try {
        driver::job_driver(*t, steps);
    } catch (const page::ProgramStop& stop) {
        result.stop = stop.message;
    }
    result.refinements = refinements;
    return result;
}

TEST(ApidStatistics, TwentyRandomStartsOnEveryExampleDeck)
{
    for (const char* name : {"SOD", "LTA", "PTY", "FAU", "MFI"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> cards = example_deck(name);
        ASSERT_GT(cards.size(), 1u);
        const RunResult ordinary = run_deck(cards);
        ASSERT_EQ(ordinary.refinements.size(), 1u);
        ASSERT_EQ(ordinary.stop, "");
        const float minimum = ordinary.refinements[0].r;
        ASSERT_LT(minimum, 0.5f);

        // The same job as an APID run of 20 sets (columns 13-14 of the ZOR-76 card).
        ASSERT_EQ(cards[1].substr(0, 6), "ZOR-76");
        cards[1].replace(12, 2, "20");
        const RunResult apid = run_deck(cards);
        const std::size_t sets = apid.refinements.size();
        // Only a program stop (a vanishing pivot) ends the run before its last set.
        EXPECT_EQ(sets == SETS, apid.stop.empty()) << apid.stop;
        int reached = 0;
        for (const Refinement& set : apid.refinements)
            reached += !set.diverged && set.r <= minimum * WITHIN;
        std::printf("%-3s %2d of %d sets reach R = %.6f", name, reached, SETS,
                    static_cast<double>(minimum));
        if (!apid.stop.empty())
            std::printf(" (the program stopped in set %zu)", sets + 1);
        std::printf("\n");
    }
}

}  // namespace
}  // namespace zor
