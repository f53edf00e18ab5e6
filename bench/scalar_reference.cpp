// The machine's scalar float multiply-add rate, the yardstick of the inversion: this file is
// built without vectorisation, so the loop does one multiply and one add per element.
#include <benchmark/benchmark.h>

#include <vector>

#include "model/job_model.hpp"

namespace zor::bench {
namespace {

[[gnu::noinline]] void scalar_multiply_add(float* y, const float* x, float a, int n)
{
    for (int j = 0; j < n; ++j)
        y[j] += a * x[j];
}

// Row updates over a block the size of the largest normal matrix, as the inversion makes.
void BM_ScalarMultiplyAdd(benchmark::State& state)
{
    constexpr int ROW = model::MAX_VARIABLES;
    constexpr int ROWS = model::MAX_PACKED / ROW;
    std::vector<float> y(static_cast<std::size_t>(ROW * ROWS), 1.0f);
    std::vector<float> x(ROW, 1.0e-3f);
    float a = 1.0e-3f;
    for (auto _ : state) {
        for (int r = 0; r < ROWS; ++r)
            scalar_multiply_add(y.data() + r * ROW, x.data(), a, ROW);
        a = -a;  // the values stay where they are
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    const double per_iteration = double{ROW} * ROWS;
    state.counters["madd_per_s"] =
        benchmark::Counter(per_iteration, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScalarMultiplyAdd);

}  // namespace
}  // namespace zor::bench
