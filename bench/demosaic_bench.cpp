// The simple demosaic stages on a generated 6000 x 4000 (24 MP) RGGB
// mosaic of 16-bit samples, pulled row by row through the stage from a
// memory source: bilinear, nearest neighbour and placement (2 bytes in, 6
// out per pixel), the back end of the multi-stage chains (14 in, 6 out, over
// a 256-row band of working records repeated down the image) and the
// half-size bilinear at factors 2, 4 and 8.  Each case reports MP/s and MB/s
// of the bytes in and out; BM_Memcpy copies the same bytes for comparison.
//
// The split cases run a stage of bilinear arithmetic over its part's columns
// (at most 4 parts) at 1, 2 and 4 parts (4 with the thread service), over
// 6000 x 4000 and over 256 x 93,750 (short rows, where the per-row hand-off
// between threads dominates).  A case whose output hash differs from the
// one-part output fails.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "RavE/demosaic/RavEISDevelopDemosaic0.h"
#include "RavE/demosaic/RavEISDevelopDemosaicBL.h"
#include "RavE/demosaic/RavEISDevelopDemosaicHalfBL.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX1xBackEnd.h"
#include "RavE/demosaic/RavEISDevelopDemosaicNN.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavY/RavYThreadService.h"
#include "support/RavTestDemosaicScene.h"
#include "support/RavTestMemorySource.h"
#include "support/RavTestSplitDemosaicStage.h"

namespace {

constexpr int32_t kW = 6000;
constexpr int32_t kH = 4000;

const std::vector<uint16_t>& Mosaic() {
  static const std::vector<uint16_t> m = RavTestMosaic(RavTestMakeScene(RavTestSceneKind::Mixed, kW, kH, 1, 3), 0);
  return m;
}

void Rates(benchmark::State& state, int64_t pixels, int64_t bytesPerPixel) {
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(pixels) * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(pixels * bytesPerPixel) * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}

// FNV-1a over the output rows.
uint64_t Hash(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// Pulls every row of the stage over the source; the status of the pass.
template <class Out>
int16_t PullPass(RavEImageServer* stage, int32_t width, int32_t rows, std::vector<Out>& line, uint64_t* hash) {
  int16_t status = stage->OpenSequentialRead(nullptr, nullptr);
  if (status != 0) return status;
  uint64_t h = 0xCBF29CE484222325ull;
  for (int32_t y = 0; y < rows && status == 0; ++y) {
    status = stage->GetLine(line.data());
    if (hash) h = Hash(h, line.data(), static_cast<size_t>(width) * sizeof(Out));
  }
  const int16_t closed = stage->CloseSequentialRead();
  if (hash) *hash = h;
  return status != 0 ? status : closed;
}

template <class Stage>
void BM_Bayer48(benchmark::State& state) {
  RavTestMemorySourceHolder source(17, 2, kW, kH, Mosaic().data(), kH);
  RavZObjContainer<RavEImageServer> holder;
  auto* stage = new Stage;
  holder.SetObject(stage);
  if (stage->SetSource(source.container) != 0) state.SkipWithError("source refused");
  std::vector<_RAVZPIXEL48> line(kW);
  for (auto _ : state)
    if (PullPass(stage, kW, kH, line, nullptr) != 0) state.SkipWithError("pass failed");
  Rates(state, int64_t{kW} * kH, 2 + 6);
}
BENCHMARK_TEMPLATE(BM_Bayer48, RavEISDevelopDemosaicBL)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Bayer48, RavEISDevelopDemosaicNN)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Bayer48, RavEISDevelopDemosaic0)->Unit(benchmark::kMillisecond);

void BM_BackEnd(benchmark::State& state) {
  std::vector<_RAVEKX1xPIXEL> band(size_t{kW} * 256);
  for (size_t i = 0; i < band.size(); ++i)
    band[i] = {uint16_t(i), uint16_t(i * 3), uint16_t(i * 7), 0, uint8_t(i), 128, 128, 0, 0, 0, 0};
  RavTestMemorySourceHolder source(kRavEPixelFormatKX1x, 14, kW, kH, band.data(), 256);
  RavZObjContainer<RavEImageServer> holder;
  auto* stage = new RavEISDevelopDemosaicKX1xBackEnd;
  holder.SetObject(stage);
  if (stage->SetSource(source.container) != 0) state.SkipWithError("source refused");
  std::vector<_RAVZPIXEL48> line(kW);
  for (auto _ : state)
    if (PullPass(stage, kW, kH, line, nullptr) != 0) state.SkipWithError("pass failed");
  Rates(state, int64_t{kW} * kH, 14 + 6);
}
BENCHMARK(BM_BackEnd)->Unit(benchmark::kMillisecond);

void BM_HalfBL(benchmark::State& state) {
  const auto d = static_cast<int32_t>(state.range(0));
  RavTestMemorySourceHolder source(17, 2, kW, kH, Mosaic().data(), kH);
  RavZObjContainer<RavEImageServer> holder;
  auto* stage = new RavEISDevelopDemosaicHalfBL;
  holder.SetObject(stage);
  if (stage->SetReduction(d) != 0 || stage->SetSource(source.container) != 0) state.SkipWithError("set-up failed");
  std::vector<_RAVZPIXEL48> line(kW / d);
  for (auto _ : state)
    if (PullPass(stage, kW / d, kH / d, line, nullptr) != 0) state.SkipWithError("pass failed");
  // Every source sample is read; one in d x d becomes an output pixel.
  state.counters["MP/s"] = benchmark::Counter(double(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter((double(kW) * kH * 2 + double(kW / d) * (kH / d) * 6) *
                                                  state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HalfBL)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  const auto bytesPerPixel = static_cast<size_t>(state.range(0));
  const size_t rowBytes = size_t{kW} * bytesPerPixel;
  std::vector<uint8_t> src(rowBytes * 64, 1), dst(rowBytes);
  for (auto _ : state) {
    for (int32_t y = 0; y < kH; ++y) std::memcpy(dst.data(), src.data() + (y % 64) * rowBytes, rowBytes);
    benchmark::DoNotOptimize(dst.data());
  }
  Rates(state, int64_t{kW} * kH, static_cast<int64_t>(bytesPerPixel));
}
BENCHMARK(BM_Memcpy)->Arg(8)->Arg(20)->Unit(benchmark::kMillisecond);

// The split: parts 1, 2 and 4 over (w, h); range(2) = 1 installs the thread
// service.
void BM_Split(benchmark::State& state) {
  const auto parts = static_cast<int32_t>(state.range(0));
  const bool tall = state.range(1) != 0;
  const int32_t w = tall ? 256 : kW, h = tall ? 93750 : kH;
  std::unique_ptr<RavZObjContainer<RavZThreadService>> service;
  if (parts > 2) {
    service.reset(new RavZObjContainer<RavZThreadService>(new RavYThreadService()));
    (*service)->Start(4);
    RavZThreadServiceGlobal() = *service;
  }
  // The same 24 MP of samples, as 6000-wide or 256-wide rows.
  RavTestMemorySourceHolder source(17, 2, w, h, Mosaic().data(), h);
  std::vector<_RAVZPIXEL48> line(w);
  uint64_t reference = 0, hash = 0;
  {
    RavZObjContainer<RavEImageServer> one;
    auto* stage = new RavTestSplitDemosaicStage(4);
    one.SetObject(stage);
    stage->SetSource(source.container);
    PullPass(stage, w, h, line, &reference);
  }
  RavZObjContainer<RavEImageServer> holder;
  auto* stage = new RavTestSplitDemosaicStage(4);
  holder.SetObject(stage);
  stage->SetThreadCount(parts, nullptr);
  if (stage->SetSource(source.container) != 0) state.SkipWithError("source refused");
  // One checked pass, then the timed passes without hashing.
  if (PullPass(stage, w, h, line, &hash) != 0 || hash != reference)
    state.SkipWithError("output differs from the one-part output");
  for (auto _ : state)
    if (PullPass(stage, w, h, line, nullptr) != 0) state.SkipWithError("pass failed");
  state.counters["parts"] = stage->GetThreadCount();
  Rates(state, int64_t{w} * h, 2 + 6);
  if (service) {
    (*service)->Stop();
    RavZThreadServiceGlobal().SetObject(nullptr);
  }
}
BENCHMARK(BM_Split)
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->ArgNames({"parts", "tall"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
