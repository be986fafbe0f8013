// Rounding of doubles to integers: the engine's RavZRound, RavZRoundU16 and
// RavZFloorEps over 1,000,000 values, beside std::lrint and a plain cast on
// the same data.  Figures are ns per value.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZMath.h"

namespace {

// Feeds one shared array of pseudo-random doubles through different double-to-integer conversions.
// Run is the common loop: each benchmark passes it a lambda, which the template can inline, and it
// sums the results so that the conversions are not optimised away.
constexpr int kCount = 1000000;

const std::vector<double>& Values() {
  static const std::vector<double> values = [] {
    std::vector<double> v(kCount);
    uint64_t s = 12345;
    for (double& x : v) {
      // Unsigned arithmetic wraps modulo 2^64, which this generator relies on.
      s = s * 6364136223846793005ull + 1442695040888963407ull;
      // The shift leaves 53 bits, as many as a double holds exactly; dividing by 2^53 gives 0 up
      // to but not including 1, so x runs from -2000 to just under 68000, past both ends of the
      // 16-bit range.
      x = (static_cast<double>(s >> 11) / 9007199254740992.0) * 70000.0 - 2000.0;
    }
    return v;
  }();
  return values;
}

template <typename F>
void Run(benchmark::State& state, F f) {
  const std::vector<double>& v = Values();
  for (auto _ : state) {
    int64_t sum = 0;
    for (double x : v) sum += f(x);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  // Inverting the rate gives seconds per value: a 1 ms pass shows as 1n.
  state.counters["ns/value"] = benchmark::Counter(
      static_cast<double>(kCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RavZRound(benchmark::State& s) { Run(s, [](double x) { return RavZRound(x); }); }
void BM_RavZRoundU16(benchmark::State& s) { Run(s, [](double x) { return RavZRoundU16(x); }); }
void BM_RavZFloorEps(benchmark::State& s) { Run(s, [](double x) { return RavZFloorEps(x); }); }
void BM_ReferenceLrint(benchmark::State& s) { Run(s, [](double x) { return std::lrint(x); }); }
void BM_ReferencePlainCast(benchmark::State& s) {
  Run(s, [](double x) { return static_cast<int32_t>(x); });
}
void BM_ReferenceLibraryFloor(benchmark::State& s) {
  // Halves go upward: 2.5 gives 3, where std::lrint in the default rounding mode gives 2.
  Run(s, [](double x) { return static_cast<int32_t>(std::floor(x + 0.5)); });
}

}  // namespace

BENCHMARK(BM_RavZRound);
BENCHMARK(BM_RavZRoundU16);
BENCHMARK(BM_RavZFloorEps);
BENCHMARK(BM_ReferenceLrint);
BENCHMARK(BM_ReferencePlainCast);
BENCHMARK(BM_ReferenceLibraryFloor);
