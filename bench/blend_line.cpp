// Blend kernels on 4096-pixel lines of 4-byte pixels: BlendLine in the normal
// group with codes 2 and 3, and CompositeRGBA at opacity 200, against memcpy
// of the same line.  Figures are bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "RavZ/foundation/RavZBlend.h"
#include "RavZ/foundation/RavZBlendKernels.h"

namespace {

// One line is 4 * 4096 = 16384 bytes, the amount each of the three benchmarks reports per
// iteration.
constexpr int kPixels = 4096;

// A linear congruential generator with a fixed seed, so every run blends the same bytes. Bits 16
// to 23 are taken because the lowest bits of such a generator repeat after very few steps; seed 1
// gives 198 as the first byte.
std::vector<uint8_t> Pixels(uint32_t seed) {
  std::vector<uint8_t> v(4 * kPixels);
  for (uint8_t& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

void BM_BlendLine(benchmark::State& state) {
  RavZBlend blend;
  // The registered arguments 2 and 3 give modes 0x1002 and 0x1003.
  blend.SetMode(0x1000 | static_cast<int32_t>(state.range(0)));
  blend.BuildProportionalAlpha(200);
  const std::vector<uint8_t> src = Pixels(1);
  std::vector<uint8_t> dst = Pixels(2);
  for (auto _ : state) {
    // The destination is not restored between iterations, so each call starts from what the
    // previous one left there; restoring it here would add a copy to the measured time.
    BlendLine(&blend, src.data(), dst.data(), kPixels, 0, 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 4 * kPixels);
}

void BM_CompositeRGBA(benchmark::State& state) {
  RavZBlend blend;
  blend.SetMode(0x1002);
  blend.BuildProportionalAlpha(200);
  const std::vector<uint8_t> src = Pixels(3);
  const std::vector<uint8_t> base = Pixels(4);
  std::vector<uint8_t> dst = base;
  for (auto _ : state) {
    CompositeRGBA(&blend, src.data(), dst.data(), kPixels);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 4 * kPixels);
}

void BM_MemcpyReference(benchmark::State& state) {
  const std::vector<uint8_t> src = Pixels(5);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 4 * kPixels);
}

}  // namespace

BENCHMARK(BM_BlendLine)->Arg(2)->Arg(3);
BENCHMARK(BM_CompositeRGBA);
BENCHMARK(BM_MemcpyReference);
