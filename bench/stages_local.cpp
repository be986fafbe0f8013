// The local colour and exposure stages on 6000 x 256 lines, in MB/s of the
// bytes a stage delivers, each beside a memcpy of those bytes: shading on
// Bayer lines and on BGR48 lines (one curve for all channels and one per
// channel), spatial gain on 48-bit lines, exposure warnings 48 -> 4040, the
// gray axis's table step (its analysis runs once, at the first pass), and
// the colour-management stage 48 -> 32 and 64 -> 64 through the display
// colour management's transform, beside cmsDoTransform of lcms2's own
// transform made from the same profiles, intent and flags.  One iteration
// is a whole pass (open, 256 lines, close) over a memory source that
// repeats a band of 64 rows of a photograph-like scene (gradients, edges,
// rings, noise; the colours differ by channel).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "RavE/filters/RavEISFilterCmsTransform.h"
#include "RavE/filters/RavEISFilterGrayAxis.h"
#include "RavE/filters/RavEISFilterShading.h"
#include "RavE/filters/RavEISFilterSpatialGain.h"
#include "RavE/filters/RavEISFilterWarning.h"
#include "RavE/pipeline/RavEICCProfile.h"
#include "RavZ/color/RavZcmsProfileSRGB.h"
#include "RavZ/foundation/RavZStorage.h"
#include "host/RavXcmsProfile.h"
#include "host/RavXTccbHost.h"
#include "host/RavXcmsTransform.h"
#include "support/RavTestMemorySource.h"
#include "support/RavTestTempDir.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 256;
constexpr int32_t kBand = 64;

// A photograph-like value of channel c at (x, y), up to about 12000.
uint16_t SceneValue(int32_t x, int32_t y, int32_t c) {
  int32_t v = 400 + x + 9 * y;
  if (((x / 37) + (y / 23)) % 2 == 0) v += 1800 + 300 * c;
  if ((((x - 3000) * (x - 3000) + (y - 32) * (y - 32)) / 900) % 3 == 0) v += 700;
  const uint32_t hash = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y + 7 * c) * 19349663u);
  v += static_cast<int32_t>(hash % 193) - 96;
  v = v * (4 + c) / 5;
  return static_cast<uint16_t>(std::clamp(v, 0, 65535));
}

// Band rows of the scene: Bayer samples (format 17), three channels (48) or
// four (64, the fourth a constant).
std::vector<uint16_t> SceneBand(int32_t format) {
  const int32_t values = format == 17 ? 1 : format == 64 ? 4 : 3;
  std::vector<uint16_t> rows(static_cast<size_t>(kWidth) * kBand * values);
  for (int32_t y = 0; y < kBand; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      uint16_t* p = &rows[(static_cast<size_t>(y) * kWidth + x) * values];
      if (format == 17) {
        p[0] = SceneValue(x, y, (x & 1) + (y & 1));
      } else {
        for (int32_t c = 0; c < 3; ++c) p[c] = SceneValue(x, y, c);
        if (values == 4) p[3] = 0x1234;
      }
    }
  return rows;
}

struct LocalChain {
  explicit LocalChain(int32_t format) : band(SceneBand(format)) {
    const int32_t bytes = format == 17 ? 2 : format == 64 ? 8 : 6;
    source = new RavTestMemorySource(format, bytes, kWidth, kHeight, band.data(), kBand);
    source->SetWhite(16383, 16383, 16383, 16383);
    source->SetBayer(0);
    stages.emplace_back(source);
  }
  template <class S>
  S* Add(S* stage) {
    RavZObjContainer<RavEImageServer> holder(stage);
    stage->SetSource(stages.back());
    stages.push_back(holder);
    return stage;
  }
  std::vector<uint16_t> band;
  RavTestMemorySource* source;
  std::vector<RavZObjContainer<RavEImageServer>> stages;
};

void PullLocal(benchmark::State& state, LocalChain& chain) {
  RavEImageServer* last = chain.stages.back().GetObject();
  const int32_t bytes = last->GetBytesPerPixel();
  std::vector<uint8_t> line(static_cast<size_t>(kWidth) * bytes);
  const RavZRect rect(0, 0, kWidth, kHeight);
  for (auto _ : state) {
    if (last->OpenSequentialRead(&rect, nullptr) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    for (int32_t y = 0; y < kHeight; ++y) {
      if (last->GetLine(line.data()) != 0) {
        state.SkipWithError("line failed");
        break;
      }
      benchmark::DoNotOptimize(line.data());
    }
    last->CloseSequentialRead();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * bytes);
}

void CopyLocal(benchmark::State& state, int32_t bytes) {
  std::vector<uint8_t> from(static_cast<size_t>(kWidth) * kHeight * bytes, 7), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()));
}

RavZCurve Falloff(double edge) {
  const _RAVZVECTOR2 points[4] = {{0.0, 1.0}, {0.5, 0.92}, {1.0, edge}, {1.5, edge * 0.8}};
  RavZCurve c;
  c.SetPoints(points, 4, false);
  return c;
}

void ShadingOn(benchmark::State& state, int32_t format, bool sameBGR) {
  LocalChain chain(format);
  auto* stage = chain.Add(new RavEISFilterShading);
  const RavZCurve r = Falloff(0.55), g = Falloff(0.6), b = Falloff(0.65);
  if (sameBGR)
    stage->SetGainCurves(1.0, &g, nullptr, nullptr);
  else
    stage->SetGainCurves(1.0, &b, &g, &r);
  PullLocal(state, chain);
}

void BM_ShadingBayer(benchmark::State& state) { ShadingOn(state, 17, false); }
void BM_ShadingBayerSameBGR(benchmark::State& state) { ShadingOn(state, 17, true); }
void BM_ShadingBayerMemcpy(benchmark::State& state) { CopyLocal(state, 2); }
void BM_ShadingBGR48(benchmark::State& state) { ShadingOn(state, 48, false); }
void BM_ShadingBGR48SameBGR(benchmark::State& state) { ShadingOn(state, 48, true); }
void BM_ShadingBGR48Memcpy(benchmark::State& state) { CopyLocal(state, 6); }

void BM_SpatialGain48(benchmark::State& state) {
  LocalChain chain(48);
  auto* stage = chain.Add(new RavEISFilterSpatialGain);
  RavZMatrixN sets[4][3];
  for (int32_t s = 0; s < 4; ++s)
    for (int32_t k = 0; k < 3; ++k) {
      sets[s][k].Resize(7, 11);
      for (int32_t i = 0; i < 7; ++i)
        for (int32_t j = 0; j < 11; ++j) sets[s][k][i][j] = 1.0 + 0.02 * (i + j + k + s);
    }
  stage->SetGainGrid(sets);
  stage->SetGridWeights(1.0, 0.5, 0.25, 0.25);
  PullLocal(state, chain);
}
void BM_SpatialGain48Memcpy(benchmark::State& state) { CopyLocal(state, 6); }

void BM_Warning48To4040(benchmark::State& state) {
  LocalChain chain(48);
  chain.Add(new RavEISFilterWarning)->SetWarningLevel(0.01, 0.95, 0.5);
  PullLocal(state, chain);
}
void BM_Warning48To4040Memcpy(benchmark::State& state) { CopyLocal(state, 8); }

// The gray axis materialises its source in a tiled image: the host's
// section files live in a folder of the benchmark's own.
struct LocalHost {
  LocalHost() { started = RavXTccbHost::Begin(0x3200000, 256 << 20, dir.path().c_str(), true, true, 0x30000000, 65536, -1) == 0; }
  ~LocalHost() { RavXTccbHost::End(); }
  RavTestTempDir dir;
  bool started = false;
};

void BM_GrayAxisLineStep(benchmark::State& state) {
  static LocalHost host;
  if (!host.started) {
    state.SkipWithError("host did not start");
    return;
  }
  LocalChain chain(48);
  chain.Add(new RavEISFilterGrayAxis)->SetMaxValue(12000, 12000, 12000);
  PullLocal(state, chain);
}
void BM_GrayAxisLineStepMemcpy(benchmark::State& state) { CopyLocal(state, 6); }

// The colour-management stage from the engine's sRGB reference to the
// internal working profile, and lcms2's transform of the same profiles.
struct CmsSetup {
  std::vector<uint8_t> srgb;
  std::vector<uint8_t> internal;
  RavTestTempDir dir;
  RavYPathSpecA sourcePath;
  RavZObjContainer<RavZcmsTransform> transform;
  cmsHTRANSFORM direct32 = nullptr;
  cmsHTRANSFORM direct64 = nullptr;

  CmsSetup() {
    RavZcmsProfileSRGB ref;
    ref.Build();
    RavZStorageMemoryWrite sink;
    ref.Save(&sink);
    srgb.resize(static_cast<size_t>(sink.GetSize()));
    LONG n = sink.GetSize();
    sink.Seek(0, RAVZ_SEEK_SET);
    sink.Read(srgb.data(), n);
    RavXcmsProfile* target = RavEGetInternalICCProfile();
    if (target && target->GetData())
      internal.assign(target->GetData()->GetBytes(), target->GetData()->GetBytes() + target->GetData()->GetByteCount());
    sourcePath.SetFileName(dir.writeFile("srgb.icc", srgb.data(), srgb.size()).c_str());
    auto* t = new RavXcmsTransform;
    transform.SetObject(t);
    if (target) t->Create(target, nullptr, 0, true, &sourcePath, 0);
    direct32 = Direct(TYPE_BGR_16, TYPE_BGRA_8);
    direct64 = Direct(TYPE_BGR_16, TYPE_BGR_16);
  }
  ~CmsSetup() {
    if (direct32) cmsDeleteTransform(direct32);
    if (direct64) cmsDeleteTransform(direct64);
  }
  cmsHTRANSFORM Direct(cmsUInt32Number in, cmsUInt32Number out) {
    cmsHPROFILE a = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(internal.data(), cmsUInt32Number(internal.size()));
    cmsHTRANSFORM t = a && b ? cmsCreateTransform(a, in, b, out, INTENT_PERCEPTUAL,
                                                  cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE)
                             : nullptr;
    if (a) cmsCloseProfile(a);
    if (b) cmsCloseProfile(b);
    return t;
  }
};

CmsSetup& SharedCms() {
  static CmsSetup setup;
  return setup;
}

void CmsStage(benchmark::State& state, int32_t format, int32_t output) {
  LocalChain chain(format);
  auto* stage = new RavEISFilterCmsTransform;
  stage->SetTransform(SharedCms().transform);
  stage->SetOutputFormat(output);
  chain.Add(stage);
  PullLocal(state, chain);
}

// lcms2 alone over the same lines (48-bit pixels in, quads or 48-bit out;
// the 64-bit stage converts the first three values of each pixel).
void CmsDirect(benchmark::State& state, cmsHTRANSFORM t, int32_t outBytes) {
  if (!t) {
    state.SkipWithError("no lcms2 transform");
    return;
  }
  const std::vector<uint16_t> band = SceneBand(48);
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * outBytes);
  for (auto _ : state) {
    for (int32_t y = 0; y < kHeight; ++y)
      cmsDoTransform(t, &band[static_cast<size_t>(y % kBand) * kWidth * 3], out.data(), kWidth);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * outBytes);
}

void BM_Cms48To32(benchmark::State& state) { CmsStage(state, 48, 32); }
void BM_Cms48To32Lcms2(benchmark::State& state) { CmsDirect(state, SharedCms().direct32, 4); }
void BM_Cms48To32Memcpy(benchmark::State& state) { CopyLocal(state, 4); }
void BM_Cms64To64(benchmark::State& state) { CmsStage(state, 64, 64); }
void BM_Cms64To64Lcms2(benchmark::State& state) { CmsDirect(state, SharedCms().direct64, 6); }
void BM_Cms64To64Memcpy(benchmark::State& state) { CopyLocal(state, 8); }

}  // namespace

BENCHMARK(BM_ShadingBayer);
BENCHMARK(BM_ShadingBayerSameBGR);
BENCHMARK(BM_ShadingBayerMemcpy);
BENCHMARK(BM_ShadingBGR48);
BENCHMARK(BM_ShadingBGR48SameBGR);
BENCHMARK(BM_ShadingBGR48Memcpy);
BENCHMARK(BM_SpatialGain48);
BENCHMARK(BM_SpatialGain48Memcpy);
BENCHMARK(BM_Warning48To4040);
BENCHMARK(BM_Warning48To4040Memcpy);
BENCHMARK(BM_GrayAxisLineStep);
BENCHMARK(BM_GrayAxisLineStepMemcpy);
BENCHMARK(BM_Cms48To32);
BENCHMARK(BM_Cms48To32Lcms2);
BENCHMARK(BM_Cms48To32Memcpy);
BENCHMARK(BM_Cms64To64);
BENCHMARK(BM_Cms64To64Lcms2);
BENCHMARK(BM_Cms64To64Memcpy);
