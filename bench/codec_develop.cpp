// The codec's main road on a 24 MP (6000 x 4000) file in memory, in each of
// the maker's encodings (16-bit, 12-bit packed, Huffman-coded): Initialize
// plus the first full CopyPixels (two developments and the copy into the
// cache), a re-render after an exposure change on the kept development, and
// a copy-only CopyPixels at 90 degrees beside a memcpy of the same 144 MB.
// Prints MP/s, CPU seconds and minor page faults per run and the process's
// peak memory so far, then re-render / first and copy / memcpy.  The scene
// is photograph-like; a decode that comes out as one flat colour fails the
// run (exit status 1), since its time would not be a development's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/KVRCodecModule.h"
#include "kvr_scene.h"
#include "codec/KVRDecoder.h"
#include "support/RavTestTempDir.h"
#include "support/kvr_builder.h"

namespace {

// At three 16-bit channels per pixel the developed frame is 6000 * 4000 * 6 = 144,000,000 bytes,
// which the memcpy reference matches.
constexpr int kWidth = 6000, kHeight = 4000;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

// Record fills this during the runs and main reads it afterwards for the ratios. A run left out by
// a command-line filter has no entry.
std::map<std::string, double> g_seconds;  // mean seconds per iteration, by run
bool g_failed = false;

// Builds each encoding once and keeps it. References into a std::map stay valid when other keys
// are added, so a returned file is not disturbed by building the next.
const std::vector<uint8_t>& File(int compression) {
  static std::map<int, std::vector<uint8_t>> files;
  auto& f = files[compression];
  if (f.empty()) {
    KvrBuilderOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.compression = compression;
    // Shared by all encodings, so every file holds the same picture and only the coding differs
    // between runs.
    static const auto scene = KvrPhotoSamples(kWidth, kHeight);
    o.sample = scene;
    f = KvrBuilder(o).Build();
  }
  return f;
}

// Attaches the module once and remembers the outcome, so a failed attach is not tried again. Both
// environment variables are set before the attach, so that it already sees the temporary paths.
// The directory is static and therefore outlives the detach at the end of main.
bool Attached() {
  static std::unique_ptr<RavTestTempDir> dir;
  static const bool ok = [] {
    dir = std::make_unique<RavTestTempDir>();
    setenv("TMPDIR", dir->path().c_str(), 1);
    setenv("KVR_REGISTRY_FILE", dir->file("registry.reg").c_str(), 1);
    return KVRModuleProcessAttach(nullptr) != FALSE;
  }();
  return ok;
}

// Owns the references of one opened file and releases them in the reverse of the order they were
// obtained. Pointers start as null, so a partly failed Open is cleaned up as well.
struct Opened {
  IStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICDevelopRaw* raw = nullptr;
  ~Opened() {
    if (raw) raw->Release();
    if (frame) frame->Release();
    if (decoder) decoder->Release();
    if (stream) stream->Release();
  }
  // Each step uses the pointer obtained by an earlier one, and the && chain stops at the first
  // failure, leaving the later pointers null for the destructor. Call it once per object, since a
  // second call would overwrite references still held.
  bool Open(const std::vector<uint8_t>& bytes) {
    return RavPlatformCreateNamedMemoryStream(bytes.data(), bytes.size(), L"b.kvr", &stream) == S_OK &&
           KVRCreateDecoder(IID_IWICBitmapDecoder, reinterpret_cast<void**>(&decoder)) == S_OK &&
           decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand) == S_OK && decoder->GetFrame(0, &frame) == S_OK &&
           frame->QueryInterface(IID_IWICDevelopRaw, reinterpret_cast<void**>(&raw)) == S_OK;
  }
  // Asks for the size on every call and packs rows without padding: a width of 6000 gives a stride
  // of 36000 bytes. When the size is unchanged the resize keeps the buffer, so repeated copies do
  // not pay for new memory.
  HRESULT Copy(std::vector<uint8_t>& pixels) {
    UINT w = 0, h = 0;
    frame->GetSize(&w, &h);
    pixels.resize(static_cast<size_t>(w) * h * 6);
    return frame->CopyPixels(nullptr, w * 6, static_cast<UINT>(pixels.size()), pixels.data());
  }
};

// Fails the benchmark (and the run) when the decoded frame is flat.
void CheckNotFlat(benchmark::State& state, const std::vector<uint8_t>& pixels) {
  // Copies the bytes into real 16-bit storage instead of casting the byte pointer. The last
  // argument of the check is a pixel count, hence the division by 3.
  std::vector<uint16_t> rgb(pixels.size() / 2);
  std::memcpy(rgb.data(), pixels.data(), rgb.size() * 2);
  if (KvrFrameIsFlat(rgb.data(), rgb.size() / 3)) {
    g_failed = true;
    state.SkipWithError("the decoded frame is flat");
  }
}

// Turns totals into figures per iteration. The CPU and fault arguments are readings taken before
// the loop, so their differences cover everything since then, including work outside the
// wall-clock span. Two iterations in 4 seconds give 24 * 2 / 4 = 12 MP/s. The peak belongs to the
// whole process so far and so depends on which runs came earlier.
void Record(benchmark::State& state, const std::string& name, double seconds, double cpuStart, double faultsStart) {
  const double n = static_cast<double>(state.iterations());
  g_seconds[name] = seconds / n;
  state.counters["MP/s"] = benchmark::Counter(kMegapixels * n / seconds);
  state.counters["CPU s"] = (KvrCpuSeconds() - cpuStart) / n;
  state.counters["faults"] = (KvrMinorFaults() - faultsStart) / n;
  state.counters["peak MiB"] = KvrPeakMiB();
}

void BM_FirstDecode(benchmark::State& state) {
  if (!Attached()) return state.SkipWithError("attach failed");
  // Fetched before the clock and the counters start, since the first request for an encoding
  // builds the whole file.
  const auto& bytes = File(static_cast<int>(state.range(0)));
  std::vector<uint8_t> pixels;
  double seconds = 0;
  const double cpu = KvrCpuSeconds(), faults = KvrMinorFaults();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A new decoder on each pass, so nothing developed earlier can be reused. It is released at
    // the end of the loop body, after the wall time is taken: the release counts in the CPU figure
    // but not in MP/s.
    Opened o;
    if (!o.Open(bytes) || o.Copy(pixels) != S_OK) return state.SkipWithError("decode failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Record(state, "first/" + std::to_string(state.range(0)), seconds, cpu, faults);
  CheckNotFlat(state, pixels);
}

void BM_Rerender(benchmark::State& state) {
  if (!Attached()) return state.SkipWithError("attach failed");
  Opened o;
  std::vector<uint8_t> pixels;
  // The first full decode happens here, untimed, and leaves the development that the loop
  // re-renders from.
  if (!o.Open(File(static_cast<int>(state.range(0)))) || o.Copy(pixels) != S_OK)
    return state.SkipWithError("decode failed");
  double ev = 0, seconds = 0;
  const double cpu = KvrCpuSeconds(), faults = KvrMinorFaults();
  for (auto _ : state) {
    // Alternates 1, 0, 1 so that every pass really changes the exposure; setting the same value
    // again could be answered without rendering.
    ev = ev == 0 ? 1 : 0;
    o.raw->SetExposureCompensation(ev);
    const auto start = std::chrono::steady_clock::now();
    if (o.Copy(pixels) != S_OK) return state.SkipWithError("re-render failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Record(state, "rerender/" + std::to_string(state.range(0)), seconds, cpu, faults);
  CheckNotFlat(state, pixels);
}

void BM_CopyOnly90(benchmark::State& state) {
  if (!Attached()) return state.SkipWithError("attach failed");
  Opened o;
  std::vector<uint8_t> pixels;
  // The untimed first copy fills the cache, which leaves only the rotated copy to be measured in
  // the loop.
  if (!o.Open(File(1)) || o.Copy(pixels) != S_OK) return state.SkipWithError("decode failed");
  o.raw->SetRotation(90);
  double seconds = 0;
  const double cpu = KvrCpuSeconds(), faults = KvrMinorFaults();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (o.Copy(pixels) != S_OK) return state.SkipWithError("copy failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(pixels.data());
  }
  Record(state, "copy90", seconds, cpu, faults);
}

void BM_Memcpy144MB(benchmark::State& state) {
  // Both vectors are written when constructed, so their pages are already mapped and the loop
  // measures copying, not first-touch page faults.
  std::vector<uint8_t> a(static_cast<size_t>(kWidth) * kHeight * 6, 1), b(a.size());
  double seconds = 0;
  const double cpu = KvrCpuSeconds(), faults = KvrMinorFaults();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Record(state, "memcpy", seconds, cpu, faults);
}

// The iteration counts are fixed, so the library does not search for a count by repeating these
// long runs. Argument 1 must stay registered for the first two benchmarks, because main looks up
// "first/1" and "rerender/1".
BENCHMARK(BM_FirstDecode)->Arg(1)->Arg(32773)->Arg(65001)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Rerender)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyOnly90)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Memcpy144MB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The presence checks matter: indexing a missing name would insert 0 and print a meaningless
  // ratio.
  if (g_seconds.count("first/1") && g_seconds.count("rerender/1"))
    std::printf("re-render / first (16-bit): %.3f\n", g_seconds["rerender/1"] / g_seconds["first/1"]);
  if (g_seconds.count("copy90") && g_seconds.count("memcpy"))
    std::printf("copy at 90 degrees / memcpy of 144 MB: %.2f\n", g_seconds["copy90"] / g_seconds["memcpy"]);
  if (Attached()) KVRModuleProcessDetach();
  if (g_failed) std::fprintf(stderr, "codec_develop: a decoded frame was flat\n");
  // A flat frame must fail the process too, as SkipWithError on its own only marks the benchmark.
  return g_failed ? 1 : 0;
}
