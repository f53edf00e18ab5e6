// APID sets with staged starts (METHOD card): sets per second of whole jobs of the example
// frameworks, the cell refined, one start per set and the best of five.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_run.hpp"
#include "driver/job_driver.hpp"

namespace zor::bench {
namespace {

constexpr int SETS = 10;

// The example as a job of SETS sets of 30 cycles with the cell refined, staged starts and
// `starts` starts per set.
std::vector<std::string> staged_job(const std::string& name, int starts)
{
    std::ifstream in(std::string(ZOR_SOURCE_DIR) + "/examples/" + name + ".ZOR");
    std::vector<std::string> deck;
    char method[32];
    std::snprintf(method, sizeof method, "METHOD        1    1%5d", starts);
    for (std::string line; std::getline(in, line);) {
        line = card(line);
        if (line.rfind("ZOR-76", 0) == 0) {
            char field[8];
            std::snprintf(field, sizeof field, "%2d30", SETS);
            line.replace(12, 4, field);
            line.replace(20, 2, " 1");
        }
        if (line.rfind("END", 0) == 0)
            deck.push_back(card(method));
        deck.push_back(line);
    }
    return deck;
}

void staged_sets(benchmark::State& state, const std::string& name)
{
    const std::vector<std::string> deck = staged_job(name, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        BenchRun r(deck);
        driver::job_driver(*r);
        benchmark::DoNotOptimize(r.model().r_factor);
    }
    state.counters["sets_per_s"] =
        benchmark::Counter(static_cast<double>(SETS), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_StagedApid_SOD(benchmark::State& state) { staged_sets(state, "SOD"); }
void BM_StagedApid_FAU(benchmark::State& state) { staged_sets(state, "FAU"); }
void BM_StagedApid_MFI(benchmark::State& state) { staged_sets(state, "MFI"); }
BENCHMARK(BM_StagedApid_SOD)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StagedApid_FAU)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StagedApid_MFI)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zor::bench
