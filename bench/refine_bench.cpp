// The refinement engine: normal equations, inversion and shifts, each by size up to the
// limits, and one whole cycle of the largest example framework.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

#include "bench_run.hpp"
#include "deck/datin.hpp"
#include "driver/job_driver.hpp"
#include "geometry/metric_tensor.hpp"
#include "refine/invert.hpp"
#include "refine/normal_equations.hpp"
#include "refine/shifts.hpp"

namespace zor::bench {
namespace {

// A run holding the deck's first job as read, its metric and derivatives built.
struct ReadJob {
    BenchRun r;
    model::Table<model::Vec3, model::MAX_ATOMS> xyz;
    std::array<float, 6> cell{};

    explicit ReadJob(std::vector<std::string> deck) : r(std::move(deck))
    {
        model::JobModel& m = r.model();
        m.listing_unit = 12;
        m.deg_to_rad = model::DEG_TO_RAD;
        m.r_limit = model::R_LIMIT_VALUE;
        deck::datin(*r);
        m.current_cycle = 1;
        geometry::build_metric_tensor(m);
        xyz = m.atom_xyz;
        cell = m.cell;
    }
    void restore()
    {
        r.model().atom_xyz = xyz;
        r.model().cell = cell;
        geometry::build_metric_tensor(r.model());
    }
};

std::vector<std::string> chain(benchmark::State& state)
{
    const int atoms = static_cast<int>(state.range(0));
    return chain_job(atoms, 1, std::min(4 * atoms, model::MAX_DISTANCES));
}

void normal_equations(benchmark::State& state, std::vector<std::string> deck, bool newton = false)
{
    ReadJob job(std::move(deck));
    if (newton) {
        job.r.model().nr_start_cycle = 0;
        job.r.model().nr_mode = 1;
    }
    for (auto _ : state)
        refine::normal_equations(*job.r);
    state.SetItemsProcessed(state.iterations() * job.r.model().distance_count);
    state.counters["distances"] = job.r.model().distance_count;
    state.counters["nv"] = job.r.model().nv;
}

// Chains of 12 to 200 atoms: 48 to 400 distances, 42 to 300 variables.
void BM_NormalEquations_Chain(benchmark::State& state) { normal_equations(state, chain(state)); }
BENCHMARK(BM_NormalEquations_Chain)->Arg(12)->Arg(48)->Arg(98)->Arg(200);

void BM_NormalEquations_MFI(benchmark::State& state)
{
    normal_equations(state, example_deck("MFI"));
}
BENCHMARK(BM_NormalEquations_MFI);

// The same with the second derivatives (Newton-Raphson), as the later cycles of MFI run.
void BM_NormalEquations_MFI_Newton(benchmark::State& state)
{
    normal_equations(state, example_deck("MFI"), true);
}
BENCHMARK(BM_NormalEquations_MFI_Newton);

// Multiply-adds of the inversion of an n x n matrix: the trailing triangle of every forward
// step, and in every backward step the row update, the row sums and the diagonal.
double invert_multiply_adds(int n)
{
    double count = 0;
    for (int k = 1; k <= n; ++k)
        for (int i = k + 1; i <= n; ++i)
            count += n - i + 1;
    for (int k = n - 1; k >= 1; --k)
        for (int i = k + 1; i <= n; ++i)
            count += (n - i + 1) + (n - i) + 1;
    return count;
}

// A symmetric matrix with a dominant diagonal of mixed sizes, so that pivots are exchanged.
void BM_Invert(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    BenchRun r;
    model::JobModel& m = r.model();
    m.nv = n;
    m.normal_matrix.nv = n;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int i = 1; i <= n; ++i)
        for (int k = i; k <= n; ++k)
            m.normal_matrix.at(i, k) =
                i == k ? static_cast<float>(n) * (1.5f + uniform(random)) : uniform(random);
    const int slots = n * (n + 3) / 2;
    // Put back in one copy, so that the time is the inversion's.
    float* const first = &m.normal_matrix.slot[1];
    const std::vector<float> original(first, first + slots);
    for (auto _ : state) {
        std::copy(original.begin(), original.end(), first);
        refine::invert(*r);
        benchmark::DoNotOptimize(m.normal_matrix.slot[1]);
    }
    state.counters["madd_per_s"] = benchmark::Counter(
        invert_multiply_adds(n), benchmark::Counter::kIsIterationInvariantRate);
}
// 113: the size of MFI with its cell.
BENCHMARK(BM_Invert)->Arg(50)->Arg(113)->Arg(150)->Arg(300);

void apply_shifts(benchmark::State& state, std::vector<std::string> deck)
{
    ReadJob job(std::move(deck));
    refine::normal_equations(*job.r);
    refine::invert(*job.r);
    for (auto _ : state) {
        job.restore();
        refine::apply_shifts(*job.r);
    }
    state.counters["nv"] = job.r.model().nv;
}

void BM_ApplyShifts_Chain(benchmark::State& state) { apply_shifts(state, chain(state)); }
BENCHMARK(BM_ApplyShifts_Chain)->Arg(12)->Arg(48)->Arg(98);

void BM_ApplyShifts_MFI(benchmark::State& state) { apply_shifts(state, example_deck("MFI")); }
BENCHMARK(BM_ApplyShifts_MFI);

// One cycle of MFI (146 distances, 113 variables, the cell refined): metric, normal
// equations, inversion and shifts, from the same starting model every time.
void BM_Cycle_MFI(benchmark::State& state)
{
    ReadJob job(example_deck("MFI"));
    for (auto _ : state) {
        job.restore();
        refine::normal_equations(*job.r);
        refine::invert(*job.r);
        refine::apply_shifts(*job.r);
    }
}
BENCHMARK(BM_Cycle_MFI);

}  // namespace
}  // namespace zor::bench
