// Parameters carried from job to job: a job writes its refined deck on NFILEA and a later job
// of the same run starts from a chosen block of it through FILES and CYCLE cards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck/card_columns.hpp"
#include "driver/job_driver.hpp"
#include "test_run.hpp"

namespace zor::driver {
namespace {

using testing::card;
using testing::lines_of;
using testing::TestRun;

// What each refinement started from.
std::vector<model::Vec3> starts;

// Stands in for the cycle loop: every cycle moves O1 and writes a block in deck mode 2; deck
// mode 1 writes one block after the closing pass.
void cycles(Run& run, const refine::CycleHooks& hooks)
{
    model::JobModel& m = run.model;
    starts.push_back(m.atom_xyz[1]);
    for (m.current_cycle = 1; m.current_cycle <= m.cycle_count + 1; ++m.current_cycle) {
        if (m.current_cycle <= m.cycle_count) {
            m.atom_xyz[1][0] += 0.01f;
            m.atom_xyz[1][2] -= 0.001f;
        }
        if (m.deck_mode == 2 && m.current_cycle <= m.cycle_count)
            hooks.write_refined_deck(run);
    }
    --m.current_cycle;
    if (m.deck_mode == 1)
        hooks.write_refined_deck(run);
    m.r_factor = 0.01f;
}

// ZOR-76 card with the cycle count, the starting cycle and the deck mode.
std::string zor76(const char* cycles_asked, const char* start_cycle, const char* deck_mode)
{
    return card({{1, "ZOR-76"}, {16, cycles_asked}, {24, start_cycle}, {50, deck_mode}}).str();
}

std::vector<std::string> job(const std::string& title, const std::string& options,
                             std::vector<std::string> more)
{
    std::vector<std::string> cards{
        "TITLE " + title, options,
        "CELL   CUB               8.965     8.965     8.965      90.0      90.0      90.0",
        "ATOM   O1      0.1467     0.5  0.8533  O",
        "ATOM   T1        0.25     0.5     0.0  SI  1/4,1/2,0"};
    cards.insert(cards.end(), more.begin(), more.end());
    cards.push_back("END");
    return cards;
}

std::vector<std::string> deck(std::initializer_list<std::vector<std::string>> jobs)
{
    std::vector<std::string> out;
    for (const auto& j : jobs)
        out.insert(out.end(), j.begin(), j.end());
    return out;
}

JobSteps steps_with_fake_cycles()
{
    JobSteps steps;
    steps.specifications_listing = [](zor::Run&) {};
    steps.refine_cycles = cycles;
    return steps;
}

TEST(ParameterFile, LaterJobStartsFromTheChosenCycleOfAnEarlierOne)
{
    struct Case {
        const char* chosen;
        float x, z;
    };
    // Cycle c leaves x = 0.1467 + 0.01 c and z = 0.8533 - 0.001 c, written with 5 decimals.
    for (const Case c : {Case{"1", 0.1567f, 0.8523f}, Case{"3", 0.1767f, 0.8503f}}) {
        SCOPED_TRACE(c.chosen);
        TestRun t(deck({job("FIRST", zor76("3", "0", "2"), {}),
                        job("SECOND", zor76("0", c.chosen, "0"), {"FILES   8"})}));
        starts.clear();
        job_driver(*t, steps_with_fake_cycles());
        ASSERT_EQ(starts.size(), 2u);
        EXPECT_FLOAT_EQ(starts[1][0], c.x);
        EXPECT_FLOAT_EQ(starts[1][1], 0.5f);
        EXPECT_FLOAT_EQ(starts[1][2], c.z);
        EXPECT_EQ(lines_of(t.unit_text(8)).size(), 3u * 6u);
        EXPECT_EQ(t.listing().find("ARE NOT ON FILE"), std::string::npos);
    }
}

TEST(ParameterFile, DeckModeOneWritesOneBlockForTheLastCycle)
{
    TestRun t(deck({job("FIRST", zor76("4", "0", "1"), {}),
                    job("SECOND", zor76("0", "4", "0"), {"FILES   8"})}));
    starts.clear();
    job_driver(*t, steps_with_fake_cycles());
    const std::vector<std::string> block = lines_of(t.unit_text(8));
    ASSERT_EQ(block.size(), 6u);
    EXPECT_EQ(block[1], "CYCLE    4    0    0");
    EXPECT_EQ(block[2], "NATOM  O1     0.18670 0.50000 0.84930");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_FLOAT_EQ(starts[1][0], 0.1867f);
}

TEST(ParameterFile, CycleNotOnTheFileIsAnInputError)
{
    TestRun t(deck({job("FIRST", zor76("2", "0", "2"), {}),
                    job("SECOND", zor76("0", "5", "0"), {"FILES   8"})}));
    starts.clear();
    job_driver(*t, steps_with_fake_cycles());
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_NE(t.listing().find("PARAMETERS OF CYCLE  5 OF APID RU NO,  0 AND SET  0 ARE NOT ON "
                               "FILE  8"),
              std::string::npos);
}

// A FILES card moves NFILEA: the blocks go to that unit, and a later job reads them there.
TEST(ParameterFile, BlocksFollowTheParameterUnitOfAFilesCard)
{
    TestRun t(deck({job("FIRST", zor76("2", "0", "1"), {"FILES   0    33"}),
                    job("SECOND", zor76("0", "2", "0"), {"FILES  33"})}));
    t->units.open_memory(33);
    starts.clear();
    job_driver(*t, steps_with_fake_cycles());
    EXPECT_EQ(t.unit_text(8), "");
    EXPECT_EQ(lines_of(t.unit_text(33)).size(), 6u);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_FLOAT_EQ(starts[1][0], 0.1667f);
}

}  // namespace
}  // namespace zor::driver
