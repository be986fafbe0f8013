// Six-sample cubic interpolation over a 4096-sample line: the 8-bit, 16-bit
// and coarse evaluations against two-tap linear interpolation on the same
// samples.  Figures are output samples per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "RavZ/bitmap/RavZRealZoom.h"

namespace {

constexpr int kSamples = 4096;

std::vector<int32_t> Line(int32_t range) {
  std::vector<int32_t> v(kSamples + 6);
  uint32_t s = 12345;
  for (int32_t& x : v) {
    s = s * 1103515245u + 12345u;
    x = static_cast<int32_t>((s >> 8) % static_cast<uint32_t>(range));
  }
  return v;
}

template <class F>
void Run(benchmark::State& state, int32_t range, F f) {
  const std::vector<int32_t> line = Line(range);
  RavZAreaBase base;
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < kSamples; ++i) sum += f(base, line.data() + i, (i * 37) & 1023);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_Interpolate8(benchmark::State& state) {
  Run(state, 256, [](RavZAreaBase& b, const int32_t* s, int32_t f) { return b.Interpolate8(s, f); });
}
void BM_Interpolate16(benchmark::State& state) {
  Run(state, 65536, [](RavZAreaBase& b, const int32_t* s, int32_t f) { return b.Interpolate16(s, f); });
}
void BM_InterpolateCoarse(benchmark::State& state) {
  Run(state, 256, [](RavZAreaBase& b, const int32_t* s, int32_t f) { return b.InterpolateCoarse(s, f); });
}
// Reference: linear interpolation between s2 and s3.
void BM_LinearReference(benchmark::State& state) {
  Run(state, 65536, [](RavZAreaBase&, const int32_t* s, int32_t f) {
    return s[2] + (((s[3] - s[2]) * f) >> 10);
  });
}

}  // namespace

BENCHMARK(BM_Interpolate8);
BENCHMARK(BM_Interpolate16);
BENCHMARK(BM_InterpolateCoarse);
BENCHMARK(BM_LinearReference);
