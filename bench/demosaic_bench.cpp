// The simple demosaic stages on a generated 6000 x 4000 (24 MP) RGGB
// mosaic of 16-bit samples, pulled row by row through the stage from a
// memory source: bilinear, nearest neighbour and placement (2 bytes in, 6
// out per pixel), the back end of the multi-stage chains (14 in, 6 out, over
// a 256-row band of working records repeated down the image) and the
// half-size bilinear at factors 2, 4 and 8.  Each case reports MP/s and MB/s
// of the bytes in and out; BM_Memcpy copies the same bytes for comparison.
//
// The KX16 chain (see the second half): the pre-stage plain against SSE2,
// the main stage at 1, 2 and 4 parts on the 24 MP mosaic and on 256-wide
// rows, the two direction-correction stages at 1 and 2 parts, the
// isolated-value stage plain and SSE2 at 1, 2 and 8 parts, and the codec's
// whole chain.  A stage that reads working records pulls a 256-row band of
// its upstream stage's output repeated down the image.  Each case reports
// the flat fraction of its input band beside MP/s and MB/s, and checks its
// output bytes against its reference (one part, plain or halves in
// sequence); a mismatch fails the case.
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

#include <chrono>

#include "RavE/demosaic/RavEISDevelopDemosaic0.h"
#include "RavE/demosaic/RavEISDevelopDemosaicBL.h"
#include "RavE/demosaic/RavEISDevelopDemosaicHalfBL.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX1xBackEnd.h"
#include "RavE/demosaic/RavEISDevelopDemosaicNN.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavY/RavYThreadService.h"
#include "support/RavTestDemosaicScene.h"
#include "support/RavTestMemorySource.h"
#include "support/RavTestKX16Chain.h"
#include "support/RavTestSplitDemosaicStage.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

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
BENCHMARK(BM_Memcpy)->Arg(8)->Arg(18)->Arg(20)->Arg(28)->Arg(30)->Unit(benchmark::kMillisecond);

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

// --- KX16 chain -------------------------------------------------------------

constexpr int32_t kBand = 256;

// Forces the plain variants (or lets SSE2 through) for one scope.
class SimdScope {
 public:
  explicit SimdScope(bool plain) : m_previous(RavZForcePlainSIMD(plain)) {}
  ~SimdScope() { RavZForcePlainSIMD(m_previous); }

 private:
  bool m_previous;
};

// The thread service for cases of more than two parts.
class MaybeService {
 public:
  explicit MaybeService(bool on) {
    if (!on) return;
    m_service.reset(new RavZObjContainer<RavZThreadService>(new RavYThreadService()));
    (*m_service)->Start(8);
    RavZThreadServiceGlobal() = *m_service;
  }
  ~MaybeService() {
    if (!m_service) return;
    (*m_service)->Stop();
    RavZThreadServiceGlobal().SetObject(nullptr);
  }

 private:
  std::unique_ptr<RavZObjContainer<RavZThreadService>> m_service;
};

// The first kBand rows of the stage `depth` steps into the codec chain over
// the w-wide mosaic (0 pre-stage, 1 main, 2 DC row stage, 3 DC stage).
// The 6000-wide band comes from the 24 MP mosaic, the 256-wide one from a
// mosaic of the same kind of scene 256 pixels wide.
template <class Rec>
const std::vector<Rec>& Band(int32_t depth, int32_t w) {
  static std::vector<Rec> bands[4][2];
  std::vector<Rec>& band = bands[depth & 3][w == kW ? 0 : 1];
  if (!band.empty()) return band;
  static const std::vector<uint16_t> narrow =
      RavTestMosaic(RavTestMakeScene(RavTestSceneKind::Mixed, 256, 2 * kBand, 1, 3), 0);
  const int32_t h = w == kW ? kH : 2 * kBand;
  RavTestMemorySourceHolder source(17, 2, w, h, w == kW ? Mosaic().data() : narrow.data(), h);
  RavTestKX16ChainOptions o;
  o.backEnd = false;
  RavTestKX16Chain chain(source.container, o);
  RavEImageServer* stages[4] = {chain.pre, chain.main, chain.dcPre, chain.dc};
  RavEImageServer* stage = stages[depth];
  band.resize(size_t(w) * kBand);
  const RavZRect rect(0, 0, w, kBand);
  if (stage->OpenSequentialRead(&rect, nullptr) == 0) {
    for (int32_t y = 0; y < kBand; ++y) stage->GetLine(band.data() + size_t(y) * w);
    stage->CloseSequentialRead();
  }
  return band;
}

double FlatFraction(const std::vector<_RAVEKX16PPIXEL>& band) {
  size_t n = 0;
  for (const auto& r : band) n += r.flat != 0;
  return band.empty() ? 0.0 : double(n) / double(band.size());
}
double FlatFraction(const std::vector<_RAVEKX1xPIXEL>& band) {
  size_t n = 0;
  for (const auto& r : band) n += r.flat != 0;
  return band.empty() ? 0.0 : double(n) / double(band.size());
}

// Pulls every row of a stage over a band source; the pass's status.  With
// `hash`, the FNV-1a of the output rows.
int16_t PassOver(RavEImageServer* stage, int32_t w, int32_t h, size_t outBytes, uint64_t* hash) {
  std::vector<uint8_t> line(size_t(w) * outBytes);
  int16_t status = stage->OpenSequentialRead(nullptr, nullptr);
  if (status != 0) return status;
  uint64_t hv = 0xCBF29CE484222325ull;
  for (int32_t y = 0; y < h && status == 0; ++y) {
    status = stage->GetLine(line.data());
    if (hash) {
      // Eight bytes at a time, the tail byte by byte.
      const size_t words = line.size() / 8;
      for (size_t i = 0; i < words; ++i) {
        uint64_t v;
        std::memcpy(&v, line.data() + 8 * i, 8);
        hv = (hv ^ v) * 0x100000001B3ull;
      }
      hv = Hash(hv, line.data() + 8 * words, line.size() - 8 * words);
    }
  }
  const int16_t closed = stage->CloseSequentialRead();
  if (hash) *hash = hv;
  return status != 0 ? status : closed;
}

// KX16 pre-stage, range(0) = 1 plain, 0 SSE2.  The SSE2 case also reports
// how much faster it ran than the plain loop over one pass each, and fails
// when any record of the whole image differs between the two.
void BM_KX16Pre(benchmark::State& state) {
  const bool plain = state.range(0) != 0;
  // Each stage reads its own source: two sequential reads of one source
  // would take turns at its lines.
  RavTestMemorySourceHolder source(17, 2, kW, kH, Mosaic().data(), kH);
  RavTestMemorySourceHolder otherSource(17, 2, kW, kH, Mosaic().data(), kH);
  auto make = [&](RavZObjContainer<RavEImageServer>& holder, RavTestMemorySourceHolder& from) {
    auto* stage = new RavEISDevelopDemosaicKX16Preprocess;
    holder.SetObject(stage);
    stage->SetSource(from.container);
    return stage;
  };
  RavZObjContainer<RavEImageServer> holder;
  auto* stage = make(holder, source);
  if (!plain) {
    std::vector<_RAVEKX16PPIXEL> a(kW), b(kW);
    int64_t differing = 0;
    double seconds[2] = {0, 0};
    for (int v = 0; v < 2; ++v) {
      SimdScope simd(v == 0);
      const auto t0 = std::chrono::steady_clock::now();
      PassOver(stage, kW, kH, sizeof(_RAVEKX16PPIXEL), nullptr);
      seconds[v] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    RavZObjContainer<RavEImageServer> h2;
    auto* other = make(h2, otherSource);
    if (stage->OpenSequentialRead(nullptr, nullptr) == 0 && other->OpenSequentialRead(nullptr, nullptr) == 0) {
      for (int32_t y = 0; y < kH; ++y) {
        {
          SimdScope simd(true);
          stage->GetLine(a.data());
        }
        {
          SimdScope simd(false);
          other->GetLine(b.data());
        }
        for (int32_t x = 0; x < kW; ++x) {
          differing += std::memcmp(&a[x], &b[x], sizeof a[x]) != 0;
        }
      }
      stage->CloseSequentialRead();
      other->CloseSequentialRead();
    }
    state.counters["speedup"] = seconds[0] / seconds[1];
    if (differing != 0) state.SkipWithError("SSE2 records differ from the plain ones");
  }
  SimdScope simd(plain);
  for (auto _ : state)
    if (PassOver(stage, kW, kH, sizeof(_RAVEKX16PPIXEL), nullptr) != 0) state.SkipWithError("pass failed");
  state.counters["flat"] = FlatFraction(Band<_RAVEKX16PPIXEL>(0, kW));
  Rates(state, int64_t{kW} * kH, 2 + 16);
}
BENCHMARK(BM_KX16Pre)->ArgName("plain")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// KX16 main stage over the pre-stage band: parts 1, 2, 4 (4 with the thread
// service); range(1) = 1 for 256-wide rows.
void BM_KX16Main(benchmark::State& state) {
  const auto parts = static_cast<int32_t>(state.range(0));
  const int32_t w = state.range(1) ? 256 : kW, h = int32_t(int64_t{kW} * kH / w);
  MaybeService service(parts > 2);
  const std::vector<_RAVEKX16PPIXEL>& band = Band<_RAVEKX16PPIXEL>(0, w);
  RavTestMemorySourceHolder source(kRavEPixelFormatKX16P, 16, w, h, band.data(), kBand);
  auto run = [&](int32_t count, uint64_t* hash) {
    RavZObjContainer<RavEImageServer> holder;
    auto* stage = new RavEISDevelopDemosaicKX16;
    holder.SetObject(stage);
    stage->SetMode(0);
    stage->SetThreadCount(count, nullptr);
    stage->SetLevel(100, 50);
    stage->SetSource(source.container);
    return PassOver(stage, w, h, sizeof(_RAVEKX1xPIXEL), hash);
  };
  uint64_t reference = 0, hash = 1;
  run(1, &reference);
  if (run(parts, &hash) != 0 || hash != reference) state.SkipWithError("output differs from the one-part output");
  RavZObjContainer<RavEImageServer> holder;
  auto* stage = new RavEISDevelopDemosaicKX16;
  holder.SetObject(stage);
  stage->SetMode(0);
  stage->SetThreadCount(parts, nullptr);
  stage->SetLevel(100, 50);
  stage->SetSource(source.container);
  for (auto _ : state)
    if (PassOver(stage, w, h, sizeof(_RAVEKX1xPIXEL), nullptr) != 0) state.SkipWithError("pass failed");
  state.counters["parts"] = stage->GetThreadCount();
  state.counters["flat"] = FlatFraction(band);
  Rates(state, int64_t{w} * h, 16 + 14);
}
BENCHMARK(BM_KX16Main)
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->ArgNames({"parts", "tall"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// DCPre then DC (FIXAVG) over the main stage's band, both at `parts` parts.
// Checks: each stage at `parts` parts equals its one-part output.
void BM_KX16DC(benchmark::State& state) {
  const auto parts = static_cast<int32_t>(state.range(0));
  const std::vector<_RAVEKX1xPIXEL>& band = Band<_RAVEKX1xPIXEL>(1, kW);
  RavTestMemorySourceHolder source(kRavEPixelFormatKX1x, 14, kW, kH, band.data(), kBand);
  auto makePre = [&](RavZObjContainer<RavEImageServer>& holder, int32_t count) {
    auto* pre = new RavEISDevelopDCPreprocess;
    holder.SetObject(pre);
    pre->SetThreadCount(count, nullptr);
    pre->SetOption(false);
    pre->SetSource(source.container);
    return pre;
  };
  RavZObjContainer<RavEImageServer> preHolder, refHolder, dcHolder, oneHolder;
  auto* pre = makePre(preHolder, parts);
  uint64_t a = 0, b = 1;
  PassOver(makePre(refHolder, 1), kW, kH, 14, &a);
  PassOver(pre, kW, kH, 14, &b);
  if (a != b) state.SkipWithError("row stage differs from its one-part output");
  auto makeDC = [&](RavZObjContainer<RavEImageServer>& holder, int32_t count) {
    auto* dc = new RavEISDevelopDC;
    holder.SetObject(dc);
    dc->SetThreadCount(count, nullptr);
    dc->SetOptions(false, true);
    dc->SetSource(preHolder);
    return dc;
  };
  auto* dc = makeDC(dcHolder, parts);
  PassOver(makeDC(oneHolder, 1), kW, kH, 14, &a);
  PassOver(dc, kW, kH, 14, &b);
  if (a != b) state.SkipWithError("DC stage differs from its one-part output");
  for (auto _ : state)
    if (PassOver(dc, kW, kH, 14, nullptr) != 0) state.SkipWithError("pass failed");
  state.counters["parts"] = dc->GetThreadCount();
  state.counters["flat"] = FlatFraction(band);
  // Both stages: 14 bytes in and out each.
  Rates(state, int64_t{kW} * kH, 4 * 14);
}
BENCHMARK(BM_KX16DC)->ArgName("parts")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The isolated-value stage over the DC stage's band: range(0) = 1 plain;
// parts 1, 2, 8 (8 with the thread service).  Checks against the plain
// one-part output.
void BM_RemoveIsolated(benchmark::State& state) {
  const bool plain = state.range(0) != 0;
  const auto parts = static_cast<int32_t>(state.range(1));
  MaybeService service(parts > 2);
  const std::vector<_RAVEKX1xPIXEL>& band = Band<_RAVEKX1xPIXEL>(3, kW);
  RavTestMemorySourceHolder source(kRavEPixelFormatKX1x, 14, kW, kH, band.data(), kBand);
  auto make = [&](RavZObjContainer<RavEImageServer>& holder, int32_t count) {
    auto* stage = new RavEISDevelopRemoveIsolated;
    holder.SetObject(stage);
    stage->SetThreadCount(count, nullptr);
    stage->SetSource(source.container);
    return stage;
  };
  RavZObjContainer<RavEImageServer> refHolder, holder;
  uint64_t reference = 0, hash = 1;
  {
    SimdScope simd(true);
    PassOver(make(refHolder, 1), kW, kH, 14, &reference);
  }
  SimdScope simd(plain);
  auto* stage = make(holder, parts);
  if (PassOver(stage, kW, kH, 14, &hash) != 0 || hash != reference)
    state.SkipWithError("output differs from the plain one-part output");
  for (auto _ : state)
    if (PassOver(stage, kW, kH, 14, nullptr) != 0) state.SkipWithError("pass failed");
  state.counters["parts"] = stage->GetThreadCount();
  state.counters["flat"] = FlatFraction(band);
  Rates(state, int64_t{kW} * kH, 14 + 14);
}
BENCHMARK(BM_RemoveIsolated)
    ->ArgsProduct({{1, 0}, {1, 2, 8}})
    ->ArgNames({"plain", "parts"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The codec's chain from the Bayer mosaic to 48-bit pixels: pre-stage, main
// stage in 2 parts, DC row stage and DC stage (FIXAVG), back end.
void BM_KX16CodecChain(benchmark::State& state) {
  RavTestMemorySourceHolder source(17, 2, kW, kH, Mosaic().data(), kH);
  RavTestKX16Chain chain(source.container, RavTestKX16ChainOptions{});
  if (chain.status != 0) state.SkipWithError("chain refused");
  for (auto _ : state)
    if (PassOver(chain.end, kW, kH, 6, nullptr) != 0) state.SkipWithError("pass failed");
  state.counters["flat"] = FlatFraction(Band<_RAVEKX16PPIXEL>(0, kW));
  Rates(state, int64_t{kW} * kH, 2 + 6);
}
BENCHMARK(BM_KX16CodecChain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
