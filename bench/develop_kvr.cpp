// A 6000 x 4000 packed 12-bit ".kvr" held in memory, developed with the
// codec's record through the engine's entry point into a 48-bit image
// (MP/s, CPU seconds per development, the process's peak memory so far).
// The engine is started as the codec library's load starts it (the module
// attached: the host, the prototypes, and the thread tables of this
// machine's processors without a thread service), so the first figure is
// the codec's road.  Beside it: the same development with the thread
// service on 1, 2, 4 and 8 CPUs (the process pinned to the first that many
// of the CPUs it was started on, so `taskset -c` can pick quiet ones; the
// thread tables of that many processors; the speed-up over one CPU is
// printed at the end), the maker's input alone pulled into an image of its
// own (decoding only), and a re-development on the kept manager with a
// changed exposure (no caching stage: it pulls from the input again).  One
// profiled development prints the per-stage totals of the timed places.
// The scene is photograph-like, at three exposures (kvr_scene.h: dark,
// normal and bright; the first development and the profiled one run on
// each, the others on the dark one); a development that comes out as one
// flat colour fails the run (exit status 1), since its time would not be a
// development's.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "kvr_scene.h"

#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "RavE/manager/RavEDevelopEntryPoints.h"
#include "RavE/manager/RavEDevelopThreadDefaults.h"
#include "RavE/pipeline/RavEImageServerTccb.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavY/RavYPathSpecA.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavY/RavYThread.h"
#include "RavZ/foundation/RavZStorage.h"
#include "codec/KVRCodecModule.h"
#include "support/RavTestCodecRecord.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestThreadService.h"
#include "support/kvr_builder.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kMegapixels = kWidth * static_cast<double>(kHeight) / 1e6;

bool g_failed = false;
std::map<int, double> g_secondsByCpus;  // wall seconds per development, by CPU count

const char* const kScenes[] = {"dark", "normal", "bright"};

// The file of scene 0 (dark), 1 (normal) or 2 (bright).
const std::vector<uint8_t>& File(int scene = 0) {
  static std::map<int, std::vector<uint8_t>> files;
  std::vector<uint8_t>& bytes = files[scene];
  if (bytes.empty()) {
    KvrBuilderOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.bits = 12;
    o.compression = 32773;
    o.sample = KvrPhotoSamples(kWidth, kHeight, KvrSceneEv(kScenes[scene]));
    bytes = KvrBuilder(o).Build();
  }
  return bytes;
}

void NameScene(benchmark::State& state) { state.SetLabel(kScenes[state.range(0)]); }

// The engine's working files go to a temporary folder of the run, removed
// at exit.
std::unique_ptr<RavTestTempDir>& Folder() {
  static std::unique_ptr<RavTestTempDir> folder;
  return folder;
}

// The codec library's start-up, once.
bool Ready() {
  static const bool ready = [] {
    Folder() = std::make_unique<RavTestTempDir>();
    if (Folder()->path().empty()) return false;
    setenv("TMPDIR", Folder()->path().c_str(), 1);
    setenv("KVR_REGISTRY_FILE", Folder()->file("registry.reg").c_str(), 1);
    return KVRModuleProcessAttach(nullptr) != FALSE;
  }();
  return ready;
}

// The thread tables as the codec's start-up fills them.
void CodecThreadDefaults() { RavEInitDevelopThreadDefaults(RavYGetProcessorCount(), false); }

int16_t Develop(RavZStorage* storage, RavEManagerContainer* manager, RavETccbServerContainer* result) {
  RavYPathSpecA path;
  path.SetFileName("bench.kvr");
  const RavBRawReadParam record = CodecRecord();
  return RavEDevelopToTccb(result, &path, &record, 0, 1, RAVE_PIXEL_RGB48, 1, nullptr, nullptr, 1, 1, 1, -1, manager,
                           storage, nullptr, nullptr, nullptr);
}

// Reads the developed frame back and fails the benchmark (and the run) when
// it is flat.
void CheckNotFlat(benchmark::State& state, RavEImageServer* image) {
  RavZRect r;
  image->GetImageRect(&r);
  const size_t row = static_cast<size_t>(r.Width()) * 3;
  std::vector<uint16_t> pixels(row * static_cast<size_t>(r.Height()));
  bool read = image->GetBytesPerPixel() == 6 && image->OpenSequentialRead(&r, nullptr) == 0;
  for (int32_t y = 0; read && y < r.Height(); ++y) read = image->GetLine(pixels.data() + row * y) == 0;
  image->CloseSequentialRead();
  if (!read || KvrFrameIsFlat(pixels.data(), pixels.size() / 3)) {
    g_failed = true;
    state.SkipWithError(read ? "the developed frame is flat" : "the developed frame cannot be read");
  }
}

// The process's CPU time and the wall time at the start of a run.
struct RunClock {
  double cpu = KvrCpuSeconds();
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
};

// The rates of a run; CPU/wall above 1 shows the work spread over threads.
void SetRate(benchmark::State& state, const RunClock& start) {
  const double cpu = KvrCpuSeconds() - start.cpu;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start.wall).count();
  state.counters["MP/s"] =
      benchmark::Counter(kMegapixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["CPU s"] = cpu / static_cast<double>(state.iterations());
  state.counters["CPU/wall"] = wall > 0 ? cpu / wall : 0.0;
  state.counters["peak MiB"] = KvrPeakMiB();
}

void BM_DevelopToTccb(benchmark::State& state) {
  if (!Ready()) return state.SkipWithError("no host");
  NameScene(state);
  const std::vector<uint8_t>& file = File(static_cast<int>(state.range(0)));
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  RavETccbServerContainer last;
  const RunClock start;
  for (auto _ : state) {
    RavEManagerContainer manager;
    RavETccbServerContainer result;
    if (Develop(&storage, &manager, &result) != 0) return state.SkipWithError("development failed");
    last = result;
  }
  SetRate(state, start);
  CheckNotFlat(state, last.GetObject());
}
BENCHMARK(BM_DevelopToTccb)->ArgName("scene")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine as an application hosts it on a machine of N processors: a
// thread service of max(16, 2N) workers and the thread tables of N
// processors, the process pinned to N CPUs.
void BM_DevelopThreads(benchmark::State& state) {
  if (!Ready()) return state.SkipWithError("no host");
  const int cpus = static_cast<int>(state.range(0));
  // The first N of the CPUs the process was started on (taskset -c picks
  // quiet ones on a shared machine).
  cpu_set_t before, pinned;
  CPU_ZERO(&pinned);
  if (sched_getaffinity(0, sizeof before, &before) != 0) return state.SkipWithError("cannot read the affinity");
  for (int i = 0; i < CPU_SETSIZE && CPU_COUNT(&pinned) < cpus; ++i) {
    if (CPU_ISSET(i, &before)) CPU_SET(i, &pinned);
  }
  if (CPU_COUNT(&pinned) < cpus) return state.SkipWithError("fewer CPUs allowed than asked for");
  if (sched_setaffinity(0, sizeof pinned, &pinned) != 0) return state.SkipWithError("cannot pin the process");
  RavZStorageMemBrowse storage(File().data(), static_cast<LONG>(File().size()));
  RavETccbServerContainer last;
  double seconds = 0;
  const RunClock start;
  {
    // As the engine starts it on a machine of that many processors.
    RavTestThreadService service(std::max(16, 2 * cpus));
    RavEInitDevelopThreadDefaults(cpus, true);
    for (auto _ : state) {
      const auto began = std::chrono::steady_clock::now();
      RavEManagerContainer manager;
      RavETccbServerContainer result;
      if (Develop(&storage, &manager, &result) != 0) {
        state.SkipWithError("development failed");
        break;
      }
      last = result;
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }
    CodecThreadDefaults();
  }
  sched_setaffinity(0, sizeof before, &before);
  if (!last) return;
  g_secondsByCpus[cpus] = seconds / static_cast<double>(state.iterations());
  SetRate(state, start);
  CheckNotFlat(state, last.GetObject());
}
BENCHMARK(BM_DevelopThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeOnly(benchmark::State& state) {
  if (!Ready()) return state.SkipWithError("no host");
  RavZStorageMemBrowse storage(File().data(), static_cast<LONG>(File().size()));
  RavEISInputBayerKVR input;
  if (input.OpenInternalProfiled(&storage, RAVE_PIXEL_BAYER) != 0) return state.SkipWithError("open failed");
  const RunClock start;
  for (auto _ : state) {
    RavEImageServerTccb image;
    if (image.RenderFrom(&input, nullptr, true, nullptr, false, 1, true) != 0)
      return state.SkipWithError("render failed");
  }
  input.CloseInput();
  SetRate(state, start);
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration changes the exposure and renders the new last stage.
void BM_Redevelop(benchmark::State& state) {
  if (!Ready()) return state.SkipWithError("no host");
  RavZStorageMemBrowse storage(File().data(), static_cast<LONG>(File().size()));
  RavEManagerContainer manager;
  RavETccbServerContainer first;
  if (Develop(&storage, &manager, &first) != 0) return state.SkipWithError("development failed");
  first = nullptr;
  RavBRawReadParam record = CodecRecord();
  double factor = 1.0;
  const RunClock start;
  for (auto _ : state) {
    factor = factor == 1.0 ? 1.5 : 1.0;
    record.SetBrightness(3, &factor, nullptr, 0);
    RavEImageHolder last;
    if (manager->SetDevelopParam(&record, RAVE_PIXEL_RGB48, 1, 1) != 0 || manager->GetLastServer(&last, 0, 0) != 0)
      return state.SkipWithError("re-development failed");
    RavEImageServerTccb image;
    if (image.RenderFrom(last.GetObject(), nullptr, true, nullptr, false, 1, true) != 0)
      return state.SkipWithError("render failed");
  }
  SetRate(state, start);
  RavEImageHolder again;
  RavEImageServerTccb image;
  if (manager->GetLastServer(&again, 0, 0) != 0 ||
      image.RenderFrom(again.GetObject(), nullptr, true, nullptr, false, 1, true) != 0)
    return state.SkipWithError("re-development failed");
  CheckNotFlat(state, &image);
}
BENCHMARK(BM_Redevelop)->Unit(benchmark::kMillisecond)->UseRealTime();

// One development with profiling on; the totals of every timed place, the
// longest first.
void BM_ProfiledDevelopment(benchmark::State& state) {
  if (!Ready()) return state.SkipWithError("no host");
  NameScene(state);
  const std::vector<uint8_t>& file = File(static_cast<int>(state.range(0)));
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  // The library may call this function more than once: only the totals
  // added by this call are printed.
  auto& list = RavYPerformanceProfilerList();
  std::map<RavYPerformanceProfiler*, RavYPerformanceProfiler::Figures> before;
  for (int32_t i = 0; i < list.GetCount(); ++i) before[list.GetAt(i)] = list.GetAt(i)->GetFigures();
  RavYProfilingOn.store(1);
  const RunClock start;
  for (auto _ : state) {
    RavEManagerContainer manager;
    RavETccbServerContainer result;
    if (Develop(&storage, &manager, &result) != 0) {
      RavYProfilingOn.store(0);
      return state.SkipWithError("development failed");
    }
  }
  RavYProfilingOn.store(0);
  SetRate(state, start);
  struct Row {
    const char* label;
    RavYPerformanceProfiler::Figures figures;
  };
  std::vector<Row> rows;
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    RavYPerformanceProfiler* place = list.GetAt(i);
    Row row{place->GetLabel(), place->GetFigures()};
    if (auto it = before.find(place); it != before.end()) {
      row.figures.total -= it->second.total;
      row.figures.count -= it->second.count;
    }
    if (row.figures.count > 0) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.figures.total > b.figures.total; });
  std::printf("%s scene:\n%-48s %12s %8s\n", kScenes[state.range(0)], "timed place", "total ms", "count");
  for (const Row& r : rows)
    std::printf("%-48s %12.1f %8d\n", r.label, static_cast<double>(r.figures.total) / 1000.0, r.figures.count);
}
BENCHMARK(BM_ProfiledDevelopment)
    ->ArgName("scene")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (Folder()) KVRModuleProcessDetach();
  if (g_secondsByCpus.count(1))
    for (const auto& [cpus, seconds] : g_secondsByCpus)
      std::printf("thread service on %d CPUs: %.2f s, %.2fx one CPU\n", cpus, seconds, g_secondsByCpus[1] / seconds);
  if (g_failed) std::fprintf(stderr, "develop_kvr: a developed frame was flat or unreadable\n");
  return g_failed ? 1 : 0;
}
