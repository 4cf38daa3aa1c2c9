// Runs one small benchmark through Google Benchmark's own main, so the library's timers and reporter are
// exercised on Windows.
#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

static void SumOfSquares(benchmark::State& state) {
  std::vector<double> values(state.range(0));
  std::iota(values.begin(), values.end(), 1.0);
  for (auto _ : state) benchmark::DoNotOptimize(std::inner_product(values.begin(), values.end(), values.begin(), 0.0));
}
BENCHMARK(SumOfSquares)->Arg(64);

BENCHMARK_MAIN();
