// A caching stage over a generated 3000 x 2000 48-bit source: the first
// pass streams the source and writes every line into the cache, the second
// is served from the cache without opening the source.  Bytes per second of
// delivered lines, beside a plain read of the source.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "RavE/pipeline/RavEImageServerFilterCache.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "host/RavXTccbHost.h"
#include "support/RavTestTempDir.h"

namespace {

constexpr int32_t kWidth = 3000;
constexpr int32_t kHeight = 2000;

struct Host {
  // The constructor body runs after both members are initialised, so the scratch directory already
  // exists when Begin receives its path and the result is not overwritten by the false default. On
  // the way out End runs before the directory member is destroyed.
  Host() { started = RavXTccbHost::Begin(0x3200000, 256 << 20, dir.path().c_str(), true, true, 0x30000000, 65536, -1) == 0; }
  ~Host() { RavXTccbHost::End(); }
  RavTestTempDir dir;
  bool started = false;
};

class Generated : public RavEImageServer {
 public:
  Generated() : m_line(static_cast<size_t>(kWidth) * 3) {
    // Values stay within 0 to 4095, the maximum GetChannelInfo reports: index 1 gives 7919 % 4096
    // = 3823.
    for (size_t i = 0; i < m_line.size(); ++i) m_line[i] = static_cast<uint16_t>((i * 7919) % 4096);
  }
  int32_t GetClassID() override { return 6010; }
  void GetImageRect(RavZRect* out) override { out->Set(0, 0, kWidth, kHeight); }
  int32_t GetPixelFormat() override { return RAVE_PIXEL_RGB48; }
  int32_t GetBitsPerPixel() override { return 48; }
  int32_t GetBytesPerPixel() override { return 6; }
  void GetChannelBlack(RavZChannelInfo* out) override { out->SetAll(0); }
  void GetChannelInfo(RavZChannelInfo* out) override { out->SetAll(4095); }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress*) override {
    // The clipped rectangle is kept for GetLine, which takes its offset and length from it, so a
    // read has to be opened before lines are fetched.
    ClipRequestRect(&m_rect, rect, false);
    return 0;
  }
  int16_t GetLine(void* line) override {
    // Three samples and six bytes per pixel: a rectangle with left 10 and width 100 starts at
    // sample 30 and copies 600 bytes. A null line copies nothing and still returns 0.
    if (line) std::memcpy(line, m_line.data() + m_rect.left * 3, static_cast<size_t>(m_rect.Width()) * 6);
    return 0;
  }
  int16_t CloseSequentialRead() override { return 0; }
  std::vector<uint16_t> m_line;
  RavZRect m_rect;
};

// The buffer must hold a full line of 9000 samples, since the whole image is requested.
void Pass(benchmark::State& state, RavEImageServer* stage, std::vector<uint16_t>& line) {
  const RavZRect all(0, 0, kWidth, kHeight);
  if (stage->OpenSequentialRead(&all, nullptr) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  for (int32_t y = 0; y < kHeight; ++y) stage->GetLine(line.data());
  stage->CloseSequentialRead();
  benchmark::DoNotOptimize(line.data());
}

enum Kind { kPlain, kFirst, kSecond };

void Run(benchmark::State& state, Kind kind) {
  // Being static, one host serves all three benchmarks and outlives the containers below, which
  // are released when each run returns.
  static Host host;
  if (!host.started) {
    state.SkipWithError("host did not start");
    return;
  }
  RavZObjContainer<RavEImageServer> source(new Generated);
  std::vector<uint16_t> line(static_cast<size_t>(kWidth) * 3);
  RavZObjContainer<RavEImageServer> cacheHolder(new RavEImageServerFilterCache);
  auto* cache = static_cast<RavEImageServerFilterCache*>(cacheHolder.GetObject());
  cache->SetSource(source);
  // Fills the cache before timing starts, so the loop measures only reads of lines already stored.
  if (kind == kSecond) Pass(state, cache, line);
  for (auto _ : state) {
    if (kind == kFirst) {
      state.PauseTiming();
      // Without this, the second and third iterations would find the lines of the first and no
      // longer measure filling. It is kept out of the timing.
      cache->InvalidateRect(nullptr);
      state.ResumeTiming();
    }
    Pass(state, kind == kPlain ? source.GetObject() : cache, line);
  }
  // One pass counts as 3000 * 2000 * 6 = 36,000,000 bytes.
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 6);
}

void BM_PlainSource(benchmark::State& state) { Run(state, kPlain); }
void BM_CacheFirstPass(benchmark::State& state) { Run(state, kFirst); }
void BM_CacheSecondPass(benchmark::State& state) { Run(state, kSecond); }

}  // namespace

BENCHMARK(BM_PlainSource)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CacheFirstPass)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CacheSecondPass)->Unit(benchmark::kMillisecond)->Iterations(3);
