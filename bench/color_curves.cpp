// The two hot paths of colour-table builds: the cached power x^g against
// std::pow for x over 0..1 at g = 1/2.2, and linear evaluation of a
// 4096-point curve for ascending x (the segment cursor hits) against random
// x.  Figures are ns per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "RavZ/color/RavZCnvPolyLineHS.h"
#include "RavZ/color/RavZCurve.h"

namespace {

// 65536 ascending inputs over the curve's 4095 segments put about 16 consecutive calls in each
// segment.
constexpr int kCount = 1 << 16;

std::vector<double> Ascending() {
  std::vector<double> v(kCount);
  // Dividing by kCount - 1 makes the last value exactly 1, so both ends of the range are covered.
  for (int i = 0; i < kCount; ++i) v[i] = i / static_cast<double>(kCount - 1);
  return v;
}

// The top 53 bits of a 64-bit generator divided by 2^53 give values from 0 up to but not including
// 1, each exact in a double. The fixed seed repeats the same sequence in every run.
std::vector<double> Random() {
  std::vector<double> v(kCount);
  uint64_t s = 987654321;
  for (double& x : v) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    x = static_cast<double>(s >> 11) / 9007199254740992.0;
  }
  return v;
}

// Adding up the results and handing over the sum keeps the compiler from dropping the calls. The
// counter inverts calls per second into seconds per call: 65536 calls in 655.36 microseconds show
// as 10 ns.
template <class F>
void Run(benchmark::State& state, const std::vector<double>& xs, F f) {
  for (auto _ : state) {
    double sum = 0;
    for (double x : xs) sum += f(x);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns/call"] = benchmark::Counter(static_cast<double>(xs.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// A named constant because RavZGammaCached takes the exponent by address.
const double kGamma = 1 / 2.2;

void BM_GammaCached(benchmark::State& s) {
  static const std::vector<double> xs = Ascending();
  Run(s, xs, [](double x) { return RavZGammaCached(&x, &kGamma); });
}
void BM_ReferenceStdPow(benchmark::State& s) {
  static const std::vector<double> xs = Ascending();
  Run(s, xs, [](double x) { return std::pow(x, kGamma); });
}

// One curve, built on first use and shared by both evaluation benchmarks, samples the square root
// at x = i / 4095, so the points ascend and run from 0 to exactly 1.
RavZCurve& Curve4096() {
  static RavZCurve curve = [] {
    std::vector<_RAVZVECTOR2> p(4096);
    for (int i = 0; i < 4096; ++i) {
      const double x = i / 4095.0;
      p[i] = _RAVZVECTOR2{x, std::sqrt(x)};
    }
    RavZCurve c;
    c.SetPoints(p.data(), 4096, false);
    return c;
  }();
  return curve;
}

void BM_EvaluateLinearAscending(benchmark::State& s) {
  static const std::vector<double> xs = Ascending();
  RavZCurve& c = Curve4096();
  Run(s, xs, [&c](double x) { return c.EvaluateLinear(x, false); });
}
// Successive random inputs seldom fall in the same segment, so this run shows the cost of finding
// a segment afresh.
void BM_EvaluateLinearRandom(benchmark::State& s) {
  static const std::vector<double> xs = Random();
  RavZCurve& c = Curve4096();
  Run(s, xs, [&c](double x) { return c.EvaluateLinear(x, false); });
}

}  // namespace

BENCHMARK(BM_GammaCached);
BENCHMARK(BM_ReferenceStdPow);
BENCHMARK(BM_EvaluateLinearAscending);
BENCHMARK(BM_EvaluateLinearRandom);
