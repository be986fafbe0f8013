// The fast development chain's demosaic, noise and sharpening stages on a
// 6000 x 4000 picture, each beside memcpy of the same bytes.
//
// A photograph-like 6000 x 256 band (bench_compare.h's scene on the chain's
// 12-bit scale, mosaiced to the chain's pattern) is made once; each stage's
// input band is what its upstream stage made of it, and the stage reads
// that band cycled for 4000 lines.  Figures: megapixels per second
// ("MP/s"); the memcpy runs copy the stage's input bytes line by line.
// Also the middle-four selection network beside std::nth_element on the
// same arrays (the sets are checked equal first).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "RavE/demosaic_core/RavFSelectMiddleFour.h"
#include "bench_compare.h"
#include "fastdevelop/RavFDevelopKX0.h"
#include "fastdevelop/RavFDevelopNN.h"
#include "fastdevelop/RavFDevelopNR.h"
#include "fastdevelop/RavFDevelopRD.h"
#include "fastdevelop/RavFNoiseCut.h"
#include "fastdevelop/RavFSharp.h"
#include "fastdevelop/RavFSmartSharp.h"
#include "support/RavTestFastChain.h"

namespace {

constexpr int32_t kW = 6000, kH = 4000, kBand = 256;

// A band served cycled as an image of kH lines.
struct CycledBand {
  RavTestFastImage band;
  int32_t next = 0;
  _RAVFIMAGEINFO Info() const {
    _RAVFIMAGEINFO info = band.info;
    info.height = info.refHeight = kH;
    return info;
  }
  static int16_t Read(void* context, void* line) {
    auto* s = static_cast<CycledBand*>(context);
    std::memcpy(line, s->band.Row(s->next % kBand), s->band.RowBytes());
    ++s->next;
    return 0;
  }
};

struct Bands {
  RavTestFastImage bayer;   // format 48
  RavTestFastImage rd;      // format 112, RD_DIR + RD of the mosaic
  RavTestFastImage rgba;    // format 64: the RD colours with a luminance
};

const Bands& GetBands() {
  static Bands* bands = [] {
    auto* b = new Bands;
    const rav_bench::PhotoScene scene = rav_bench::MakePhotoScene(kW, kBand, 7);
    b->bayer = RavTestFastImage(kW, kBand, 48);
    for (int32_t y = 0; y < kBand; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t ch = RavFOwnChannel(y, x);  // 0 blue, 1 green, 2 red
        b->bayer.Row16(y)[x * 3 + ch] = static_cast<uint16_t>(scene.At16(x, y, 2 - ch) >> 4);
      }
    RavFDevelopRD_DIR dir;
    RavFDevelopRD rd;
    if (RavTestFastRun(b->bayer, {{&dir, nullptr, 112}, {&rd, nullptr, 112}}, &b->rd) != 0) abort();
    b->rgba = RavTestFastImage(kW, kBand, 64);
    for (int32_t y = 0; y < kBand; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const auto& p = b->rd.RowAs<_RAVEKX1xPIXEL>(y)[x];
        uint16_t* o = b->rgba.Row16(y) + x * 4;
        o[0] = p.c0;
        o[1] = p.c1;
        o[2] = p.c2;
        o[3] = static_cast<uint16_t>((p.c0 + 2 * p.c1 + p.c2) / 4);
      }
    return b;
  }();
  return *bands;
}

// Pulls kH lines through the steps over the cycled band.
void RunStages(benchmark::State& state, const RavTestFastImage& input, const std::vector<RavTestFastStep>& steps,
               uint8_t layout = 0) {
  CycledBand src{input};
  src.band.info.channelLayout = layout;
  src.band.info.refWidth = kW;
  src.band.info.refHeight = kH;
  std::vector<RavTestFastLink> links(steps.size());
  int32_t outFormat = steps.back().outFormat;
  std::vector<uint8_t> line(static_cast<size_t>(kW) * RavFBytesPerPixel(outFormat));
  for (auto _ : state) {
    src.next = 0;
    _RAVFIMAGEINFO info = src.Info();
    for (size_t k = 0; k < steps.size(); ++k) {
      links[k].stage = steps[k].stage;
      links[k].context = k == 0 ? static_cast<void*>(&src) : static_cast<void*>(&links[k - 1]);
      if (steps[k].stage->Open(&info, nullptr, k == 0 ? &CycledBand::Read : &RavTestFastLink::Pull,
                               steps[k].param) != 0)
        abort();
      info.pixelFormat = steps[k].outFormat;
    }
    for (int32_t y = 0; y < kH; ++y)
      if (links.back().stage->GetLine(links.back().context, line.data()) != 0) abort();
    benchmark::DoNotOptimize(line.data());
    for (const RavTestFastStep& s : steps) s.stage->Close();
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kW) * kH / 1e6 * state.iterations(),
                                              benchmark::Counter::kIsRate);
}

void BM_Memcpy(benchmark::State& state, int32_t bytesPerPixel) {
  std::vector<uint8_t> band(static_cast<size_t>(kW) * bytesPerPixel * kBand, 1), line(static_cast<size_t>(kW) * bytesPerPixel);
  for (auto _ : state) {
    for (int32_t y = 0; y < kH; ++y)
      std::memcpy(line.data(), band.data() + static_cast<size_t>(y % kBand) * line.size(), line.size());
    benchmark::DoNotOptimize(line.data());
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kW) * kH / 1e6 * state.iterations(),
                                              benchmark::Counter::kIsRate);
}

void BM_NN(benchmark::State& state) {
  RavFDevelopNN nn;
  RunStages(state, GetBands().bayer, {{&nn, nullptr, 112}});
}
void BM_RD_DIR_RD(benchmark::State& state) {
  RavFDevelopRD_DIR dir;
  RavFDevelopRD rd;
  RunStages(state, GetBands().bayer, {{&dir, nullptr, 112}, {&rd, nullptr, 112}});
}
void BM_KX0_DIR_KX0(benchmark::State& state) {
  RavFDevelopKX0_DIR dir;
  RavFDevelopKX0 kx;
  RunStages(state, GetBands().bayer, {{&dir, nullptr, 112}, {&kx, nullptr, 112}});
}
void BM_NR3(benchmark::State& state) {
  RavFDevelopNR nr;
  RunStages(state, GetBands().rd, {{&nr, nullptr, 112}});
}
void BM_NoiseCut(benchmark::State& state) {
  RavFNoiseCut nc;
  _RavFNoiseCutParam p;
  nc.GetDefaultParam(&p);
  p.outlierAmount = 30;
  RunStages(state, GetBands().rgba, {{&nc, &p, 64}});
}
void BM_OLNoiseCut(benchmark::State& state) {
  RavFDevelopOLNoiseCut ol;
  RunStages(state, GetBands().rgba, {{&ol, nullptr, 64}});
}
void BM_Sharp13(benchmark::State& state) {
  RavFSharp s;
  _RavFSharpParam p;
  s.GetDefaultParam(&p);
  p.fixedN = 13;
  RunStages(state, GetBands().rgba, {{&s, &p, 64}});
}
void BM_SmartSharp(benchmark::State& state) {
  RavFSmartSharp s;
  _RavFSmartSharpParam p;
  s.GetDefaultParam(&p);
  p.gain = 256;
  RunStages(state, GetBands().rgba, {{&s, &p, 64}});
}

// 2^16 arrays of sixteen differences like the demosaic's: mostly small,
// some large, ties frequent.
std::vector<int32_t> MakeArrays() {
  std::vector<int32_t> v(size_t{1} << 20);
  std::mt19937 rng(3);
  for (int32_t& x : v) x = (rng() % 8 == 0) ? static_cast<int32_t>(rng() % 8000) - 4000 : static_cast<int32_t>(rng() % 64) - 32;
  for (size_t a = 0; a < v.size(); a += 16) {
    int32_t net[16], ref[16];
    RavFSelectMiddleFour(&v[a], net);
    std::copy(&v[a], &v[a] + 16, ref);
    std::nth_element(ref, ref + 6, ref + 16);
    std::nth_element(ref + 7, ref + 9, ref + 16);
    std::sort(ref + 6, ref + 10);
    std::sort(net + 6, net + 10);
    if (!std::equal(net + 6, net + 10, ref + 6)) abort();
  }
  return v;
}

void BM_SelectMiddleFour(benchmark::State& state) {
  static const std::vector<int32_t> arrays = MakeArrays();
  int32_t out[16];
  int64_t sum = 0;
  for (auto _ : state) {
    for (size_t a = 0; a < arrays.size(); a += 16) {
      RavFSelectMiddleFour(&arrays[a], out);
      sum += out[6] + out[7] + out[8] + out[9];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(arrays.size() / 16));
}

void BM_NthElement(benchmark::State& state) {
  static const std::vector<int32_t> arrays = MakeArrays();
  int32_t out[16];
  int64_t sum = 0;
  for (auto _ : state) {
    for (size_t a = 0; a < arrays.size(); a += 16) {
      std::copy(&arrays[a], &arrays[a] + 16, out);
      // Ranks 7 to 10: the 7th smallest in place, then the 10th among the rest.
      std::nth_element(out, out + 6, out + 16);
      std::nth_element(out + 7, out + 9, out + 16);
      sum += out[6] + out[7] + out[8] + out[9];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(arrays.size() / 16));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Memcpy, bayer48, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RD_DIR_RD)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KX0_DIR_KX0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, records112, 14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NR3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, rgba64, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoiseCut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OLNoiseCut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sharp13)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmartSharp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectMiddleFour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NthElement)->Unit(benchmark::kMillisecond);
