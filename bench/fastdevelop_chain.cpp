// The fast development chain on a 6000 x 4000 mosaic, beside memcpy of the
// same input bytes.
//
// The mosaic is bench_compare.h's photograph-like scene on the chain's raw
// scale (a 6000 x 512 band, mosaiced to the chain's pattern and served
// cycled for 4000 lines).  One benchmark iteration is one output line; the
// chain is reopened (outside the timing) when the image is done.  Figures:
// "MP/s" in input (mosaic) megapixels per second.
//   Chain8/L, Chain16/L   the default block, 8-bit (GetLine) and 16-bit
//                         (GetLine16) output, reduction L = 1 and 2;
//   Colour/Int, /Double   a lean chain (nearest-neighbour demosaic, no
//                         sharpening or noise stages) with one colour matrix
//                         (the integer path) or two selected matrices (the
//                         double path);
//   ColourStep/...        the colour step alone on one 6000-pixel line;
//   Memcpy                the input bytes, line by line.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_compare.h"
#include "fastdevelop/RavFDevelop.h"

namespace {

constexpr int32_t kW = 6000, kH = 4000, kBand = 512;

struct FcbMosaic {
  std::vector<uint16_t> band;  // kBand lines of kW 48-bit raw pixels
  int32_t next = 0;
  static int16_t Read(void* context, void* line) {
    auto* m = static_cast<FcbMosaic*>(context);
    std::memcpy(line, m->band.data() + static_cast<size_t>(m->next % kBand) * kW * 3, size_t{kW} * 6);
    ++m->next;
    return 0;
  }
};

FcbMosaic& Mosaic() {
  static FcbMosaic* m = [] {
    auto* mo = new FcbMosaic;
    const rav_bench::PhotoScene scene = rav_bench::MakePhotoScene(kW, kBand, 11);
    mo->band.resize(size_t{kW} * kBand * 3);
    for (int32_t y = 0; y < kBand; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t own = (y % 2 == 0 && x % 2 == 0) ? 0 : (y % 2 == 1 && x % 2 == 1) ? 2 : 1;  // scene: r, g, b
        const uint16_t v = static_cast<uint16_t>(scene.At16(x, y, own) >> 4);
        for (int c = 0; c < 3; ++c) mo->band[(size_t{static_cast<uint32_t>(y)} * kW + x) * 3 + c] = v;
      }
    return mo;
  }();
  return *m;
}

RavFDevelopParam& BaseParam() {
  static RavFDevelopParam* p = [] {
    auto* q = new RavFDevelopParam;
    for (int c = 0; c < 3; ++c) {
      q->whiteLevel[c] = 4087;
      q->clipLevel[c] = 4087;
    }
    q->colorMatrixCount = 1;
    q->colorMatrix[0].SetRows(RavZVector3(1.3, -0.1, -0.05), RavZVector3(-0.2, 1.25, -0.15),
                              RavZVector3(-0.1, -0.15, 1.2));
    return q;
  }();
  return *p;
}

// Pulls one output line per iteration; reopens the chain at the image's end.
void FcbRun(benchmark::State& state, const RavFDevelopParam& p, bool sixteen) {
  FcbMosaic& m = Mosaic();
  auto chain = std::make_unique<RavFDevelop>();
  chain->Init(nullptr);
  const int32_t l = p.shrink;
  _RAVFIMAGEINFO info{};
  info.width = info.refWidth = kW / l;
  info.height = info.refHeight = kH / l;
  info.pixelFormat = 48;
  std::vector<uint8_t> line(static_cast<size_t>(info.width) * 8);
  int32_t y = info.height;
  for (auto _ : state) {
    if (y == info.height) {
      state.PauseTiming();
      m.next = 0;
      if (chain->OpenEx(&info, nullptr, &FcbMosaic::Read, &p, nullptr, nullptr) != 0) abort();
      y = 0;
      state.ResumeTiming();
    }
    const int16_t st = sixteen ? chain->GetLine16(&m, line.data()) : chain->GetLine(&m, line.data());
    if (st != 0) abort();
    ++y;
    benchmark::DoNotOptimize(line.data());
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(info.width) * l * l / 1e6 * state.iterations(),
                                              benchmark::Counter::kIsRate);
}

void BM_Chain8(benchmark::State& state) {
  RavFDevelopParam p = BaseParam();
  p.shrink = static_cast<int32_t>(state.range(0));
  FcbRun(state, p, false);
}
void BM_Chain16(benchmark::State& state) {
  RavFDevelopParam p = BaseParam();
  p.shrink = static_cast<int32_t>(state.range(0));
  FcbRun(state, p, true);
}
RavFDevelopParam LeanParam(int32_t matrices) {
  RavFDevelopParam p = BaseParam();
  p.preSharpLevel = 0;
  p.demosaicMethod = 3;
  p.demosaicParam[kRavFDemosaicNRMethod] = 0;
  p.colorMatrixCount = matrices;
  for (int32_t k = 0; k < matrices; ++k) {
    p.colorMatrix[k] = p.colorMatrix[0];
    p.colorMatrix2[k].SetIdentity();
  }
  return p;
}
void BM_ColourInt(benchmark::State& state) { FcbRun(state, LeanParam(1), false); }
void BM_ColourDouble(benchmark::State& state) { FcbRun(state, LeanParam(2), false); }

void FcbColourStep(benchmark::State& state, int32_t matrices) {
  FcbMosaic& m = Mosaic();
  auto chain = std::make_unique<RavFDevelop>();
  chain->Init(nullptr);
  RavFDevelopParam p = LeanParam(matrices);
  _RAVFIMAGEINFO info{};
  info.width = info.refWidth = kW;
  info.height = info.refHeight = kH;
  info.pixelFormat = 48;
  m.next = 0;
  if (chain->OpenEx(&info, nullptr, &FcbMosaic::Read, &p, nullptr, nullptr) != 0) abort();
  std::vector<_RAVZPIXEL64> src(kW), work(kW);
  for (int32_t x = 0; x < kW; ++x)
    src[static_cast<size_t>(x)].Set(m.band[size_t(x) * 3], m.band[(size_t(kW) + x) * 3], m.band[size_t(x) * 3 + 3], 0);
  for (auto _ : state) {
    work = src;
    chain->ColourStep(work.data(), kW, false);
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["MP/s"] = benchmark::Counter(kW / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}
void BM_ColourStepInt(benchmark::State& state) { FcbColourStep(state, 1); }
void BM_ColourStepDouble(benchmark::State& state) { FcbColourStep(state, 2); }

void BM_Memcpy(benchmark::State& state) {
  FcbMosaic& m = Mosaic();
  std::vector<uint8_t> line(size_t{kW} * 6);
  m.next = 0;
  for (auto _ : state) {
    FcbMosaic::Read(&m, line.data());
    benchmark::DoNotOptimize(line.data());
  }
  state.counters["MP/s"] = benchmark::Counter(kW / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Chain8)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chain16)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColourInt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColourDouble)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColourStepInt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColourStepDouble)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
