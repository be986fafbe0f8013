// The KX16 main stage, the codec's default demosaic, on the photograph-like
// scene of the development benchmarks at its three exposures (kvr_scene.h:
// dark, normal and bright), 6000 x 1024 sites of packed-range 12-bit
// samples: the pre-stage's records are made once per scene, then the main
// stage (one part, the codec's levels 199 and 99) is timed over them in its
// widest form and with the plain kernels (RAV_SIMD=none's road).  Each case
// reports CPU seconds per 24 MP (the stage runs on the calling thread only),
// the share of non-flat records, the CPU over the dark scene's in the same
// form, and as its label the FNV-1a hash of every output record (not timed),
// which must not change when the kernel is reworked.  KX16_SCENES_ONCE=1 runs one
// pass per case (for an instruction count under callgrind, which must run
// the program itself, any taskset outside it; the demangled name begins
// with its return type):
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='*RavEKX16MainLine*' build/bench/kx16_scenes).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kvr_scene.h"

#include "RavE/demosaic/RavEISDevelopDemosaicKX16.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX16Preprocess.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "support/RavTestMemorySource.h"

namespace {

constexpr int32_t kW = 6000;
constexpr int32_t kH = 1024;
const char* const kNames[] = {"dark", "normal", "bright"};

std::map<int, double> g_cpu[2];  // CPU seconds per pass by scene, [plain]

const std::shared_ptr<const rav_bench::PhotoScene>& Scene() {
  static const auto scene = KvrPhotoScene(kW, kH);
  return scene;
}

// The pre-stage's records of one scene.
const std::vector<_RAVEKX16PPIXEL>& Records(int scene) {
  static std::map<int, std::vector<_RAVEKX16PPIXEL>> records;
  std::vector<_RAVEKX16PPIXEL>& out = records[scene];
  if (!out.empty()) return out;
  const auto sample = KvrPhotoSamples(Scene(), KvrSceneEv(kNames[scene]));
  std::vector<uint16_t> mosaic(size_t(kW) * kH);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) mosaic[size_t(y) * kW + x] = sample(x, y);
  RavTestMemorySourceHolder source(17, 2, kW, kH, mosaic.data(), kH);
  RavZObjContainer<RavEImageServer> holder;
  auto* pre = new RavEISDevelopDemosaicKX16Preprocess;
  holder.SetObject(pre);
  pre->SetLevel(149);
  if (pre->SetSource(source.container) != 0 || pre->OpenSequentialRead(nullptr, nullptr) != 0) return out;
  out.resize(size_t(kW) * kH);
  for (int32_t y = 0; y < kH; ++y) pre->GetLine(out.data() + size_t(y) * kW);
  pre->CloseSequentialRead();
  return out;
}

uint64_t Fnv(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// range(0): scene; range(1): 1 the plain kernels.
void BM_KX16MainScene(benchmark::State& state) {
  const int scene = static_cast<int>(state.range(0));
  const bool plain = state.range(1) != 0;
  const std::vector<_RAVEKX16PPIXEL>& records = Records(scene);
  if (records.empty()) return state.SkipWithError("pre-stage failed");
  const bool before = RavZForcePlainSIMD(plain);
  RavTestMemorySourceHolder source(kRavEPixelFormatKX16P, 16, kW, kH, records.data(), kH);
  RavZObjContainer<RavEImageServer> holder;
  auto* stage = new RavEISDevelopDemosaicKX16;
  holder.SetObject(stage);
  stage->SetMode(0);
  stage->SetThreadCount(1, nullptr);
  stage->SetLevel(199, 99);
  stage->SetSource(source.container);
  std::vector<_RAVEKX1xPIXEL> line(kW);
  uint64_t hash = 0xCBF29CE484222325ull;
  double cpu = 0;
  for (auto _ : state) {
    hash = 0xCBF29CE484222325ull;
    const double start = rav_bench::ThreadSeconds();
    if (stage->OpenSequentialRead(nullptr, nullptr) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    // The hash is left out of the figure: it costs a sixth of the stage.
    double hashing = 0;
    for (int32_t y = 0; y < kH; ++y) {
      stage->GetLine(line.data());
      const double hashStart = rav_bench::ThreadSeconds();
      hash = Fnv(hash, line.data(), line.size() * sizeof line[0]);
      hashing += rav_bench::ThreadSeconds() - hashStart;
    }
    stage->CloseSequentialRead();
    cpu += rav_bench::ThreadSeconds() - start - hashing;
  }
  RavZForcePlainSIMD(before);
  size_t busy = 0;
  for (const auto& r : records) busy += r.flat == 0;
  const double perPass = cpu / static_cast<double>(state.iterations());
  g_cpu[plain][scene] = perPass;
  state.counters["CPU s/24MP"] = perPass * (24e6 / (double(kW) * kH));
  state.counters["non-flat"] = double(busy) / double(records.size());
  if (g_cpu[plain].count(0)) state.counters["x dark"] = perPass / g_cpu[plain][0];
  char label[64];
  std::snprintf(label, sizeof label, "%s %s %016llx", kNames[scene], plain ? "plain" : "widest",
                static_cast<unsigned long long>(hash));
  state.SetLabel(label);
}
benchmark::internal::Benchmark* Passes(benchmark::internal::Benchmark* b) {
  const char* once = std::getenv("KX16_SCENES_ONCE");
  return once && *once == '1' ? b->Iterations(1) : b->MinTime(1.0);
}
BENCHMARK(BM_KX16MainScene)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"scene", "plain"})
    ->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark* b) { Passes(b); });

}  // namespace
