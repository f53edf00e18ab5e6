// Runs in memory share nothing: decks run at once in several threads leave exactly what they
// leave one after another.
#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "driver/job_driver.hpp"
#include "page/program_stop.hpp"
#include "run/memory_run.hpp"
#include "test_run.hpp"

namespace zor {
namespace {

// The listing, refined deck and structure file of a run, and the stop that ended it.
std::vector<std::string> outputs_of(const std::vector<std::string>& cards)
{
    MemoryRunSetup setup;
    setup.symmetry_file = std::string(ZOR_DATA_DIR) + "/space_groups.dat";
    setup.date = " 1-JAN-27";
    std::unique_ptr<Run> run = make_memory_run(cards, setup);
    std::string stop;
    try {
        driver::job_driver(*run);
    } catch (const page::ProgramStop& s) {
        stop = s.message;
    }
    return {memory_text(*run, run->model.listing_unit), memory_text(*run, run->model.nfilea),
            memory_text(*run, model::STRUCTURE_FILE_UNIT), stop};
}

TEST(MemoryRun, HoldsTheDeckAndKeepsWhatTheRunWrites)
{
    const std::vector<std::string> outputs = outputs_of(testing::source_deck("examples/SOD.ZOR"));
    EXPECT_NE(outputs[0].find("SODALITE"), std::string::npos);
    EXPECT_FALSE(outputs[1].empty());
    EXPECT_FALSE(outputs[2].empty());
    EXPECT_EQ(outputs[3], "");
}

TEST(MemoryRun, RunsInThreadsLeaveWhatRunsOneAfterAnotherLeave)
{
    const std::vector<std::string> decks = {
        "examples/SOD.ZOR", "examples/LTA.ZOR",   "examples/PTY.ZOR",      "examples/FAU.ZOR",
        "examples/MFI.ZOR", "tests/golden/apid.ZOR", "tests/golden/atoms.ZOR", "examples/SOD.ZOR"};
    std::vector<std::vector<std::string>> cards, one_by_one;
    for (const std::string& d : decks) {
        cards.push_back(testing::source_deck(d));
        ASSERT_GT(cards.back().size(), 1u) << d;
        one_by_one.push_back(outputs_of(cards.back()));
    }
    // Each thread runs its deck a few times after all have started, so that the runs overlap.
    constexpr int REPEATS = 10;
    std::vector<std::vector<std::vector<std::string>>> at_once(decks.size());
    std::latch start(static_cast<std::ptrdiff_t>(decks.size()));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < decks.size(); ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            for (int k = 0; k < REPEATS; ++k)
                at_once[i].push_back(outputs_of(cards[i]));
        });
    for (std::thread& t : threads)
        t.join();
    for (std::size_t i = 0; i < decks.size(); ++i)
        for (const std::vector<std::string>& outputs : at_once[i])
            EXPECT_EQ(outputs, one_by_one[i]) << decks[i];
}

}  // namespace
}  // namespace zor
