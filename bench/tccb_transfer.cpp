// Transfers between tiled buffers of a 4000 x 3000 image of 4-byte pixels:
// the tile-wise copy, the mode-1 blend (each row routine on plain memory, and
// the tile-wise blend as chosen for this processor), nearest-neighbour
// stretches at 0.5 and 2.0, and the conversion of 8-byte pixels to 4-byte
// ones through one input curve, beside a memcpy of the same bytes.  Figures
// are bytes of the destination per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "RavZ/color/RavZTransferCurve.h"
#include "RavZ/foundation/RavZColorBlendTables.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "RavZ/tccb/RavZTccbSequential.h"
#include "RavZ/tccb/RavZTccbTransfer.h"
#include "RavZ/tccb/RavZZoomMapping.h"
#include "support/RavTestTempDir.h"

namespace {

constexpr int32_t kW = 4000;
constexpr int32_t kH = 3000;
constexpr int32_t kB = 65536;
constexpr int64_t kBytes = int64_t{kW} * kH * 4;

// A pool large enough that nothing pages.
struct Setup {
  Setup() {
    RavZColorInitBlendTables();
    mgr.InitPool(int64_t{8000} * kB, nullptr, 0, kB);
    section = mgr.CreateSection(int64_t{8000} * kB, "Bench", dir.path().c_str(), nullptr, 0);
    source = Painted(4);
    wide = Painted(8);
  }
  RavZTccb* Painted(int32_t bpp) {
    RavZTccb* t = section->CreateTccb(bpp, nullptr, 0, -1, 1, nullptr, -1);
    RavZTccbSequential* w = t->OpenSequential(RavZRect(0, 0, kW, kH), true, 0, false, 17, nullptr, nullptr);
    std::vector<uint8_t> line(size_t(kW) * bpp);
    for (int32_t y = 0; y < kH; ++y) {
      for (size_t i = 0; i < line.size(); ++i) line[i] = uint8_t(i * 7 + y * 3 + (i % bpp == 3 ? 128 : 0));
      w->PutLine(line.data());
    }
    t->CloseSequential(w);
    return t;
  }
  RavTestTempDir dir;
  RavZTccbManager mgr;
  RavZTccbSection* section = nullptr;
  RavZTccb* source = nullptr;
  RavZTccb* wide = nullptr;
};

Setup& Shared() {
  static Setup s;
  return s;
}

// Runs f(destination) on a fresh destination per iteration (its release is
// not timed).
template <class F>
void OnFreshDestination(benchmark::State& state, int32_t bpp, F f) {
  Setup& s = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    RavZTccb* d = s.section->CreateTccb(bpp, "\x10\x20\x30\xFF", 4, -1, 1, nullptr, -1);
    state.ResumeTiming();
    if (f(d) != 0) state.SkipWithError("transfer failed");
    state.PauseTiming();
    d->Free();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> a(static_cast<size_t>(kBytes), 1);
  std::vector<uint8_t> b(static_cast<size_t>(kBytes));
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_Memcpy);

void BM_TileCopy(benchmark::State& state) {
  OnFreshDestination(state, 4, [](RavZTccb* d) {
    return RavZTccbTransferCopy(Shared().source, RavZRect(0, 0, kW, kH), d, RavZPoint(0, 0), nullptr);
  });
}
BENCHMARK(BM_TileCopy);

void BlendRows(benchmark::State& state, RavZBlendRowFunc row) {
  RavZColorInitBlendTables();
  std::vector<uint8_t> s(static_cast<size_t>(kBytes));
  std::vector<uint8_t> d(static_cast<size_t>(kBytes));
  for (size_t i = 0; i < s.size(); ++i) {
    s[i] = uint8_t(i * 13 + (i >> 12));
    d[i] = uint8_t(i * 5);
  }
  for (auto _ : state) {
    row(s.data(), kW, 0, d.data(), kH, 0);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK_CAPTURE(BlendRows, Table, RavZBlendRowTable);
BENCHMARK_CAPTURE(BlendRows, Mul, RavZBlendRowMul);
BENCHMARK_CAPTURE(BlendRows, MMX, RavZBlendRowMMX);
BENCHMARK_CAPTURE(BlendRows, MMXPlain, RavZBlendRowMMXPlain);

void BM_TileBlend(benchmark::State& state) {
  const auto interpolation = static_cast<int32_t>(state.range(0));
  OnFreshDestination(state, 4, [interpolation](RavZTccb* d) {
    return RavZTccbTransfer(Shared().source, RavZRect(0, 0, kW, kH), d, RavZPoint(0, 0), 1, interpolation, nullptr);
  });
}
BENCHMARK(BM_TileBlend)->ArgName("interpolation")->Arg(0)->Arg(1);

void BM_Stretch(benchmark::State& state) {
  // Scale in hundredths; the destination is always 4000 x 3000.
  const RavZZoomMapping m(double(state.range(0)) / 100.0, 0, 0);
  OnFreshDestination(state, 4, [&m](RavZTccb* d) {
    return RavZTccbStretchTransferByMode(Shared().source, d, RavZRect(0, 0, kW, kH), &m, 0, 0, nullptr);
  });
}
BENCHMARK(BM_Stretch)->ArgName("scale_percent")->Arg(50)->Arg(200);

void BM_Convert64to32(benchmark::State& state) {
  RavZTransferCurveSet curves;
  curves.SetInputCurve(2.2, 256, 60000, 0, 255);
  OnFreshDestination(state, 4, [&curves](RavZTccb* d) {
    return RavZTccbConvertRect64to32(d, Shared().wide, RavZRect(0, 0, kW, kH), &curves, nullptr);
  });
}
BENCHMARK(BM_Convert64to32);

}  // namespace
