// A 3 x 3 box stage over a generated 6000 x 4000 16-bit mosaic, pulled line
// by line: single-threaded, split within the line with a partner thread,
// and as line jobs (mode 10) on a thread service of 4 workers.  Beside it, a
// plain 3 x 3 loop over the same image held in memory: the difference is
// what the window, the line queue and the threading cost or gain.  A 3 x 3
// box costs little per line, so the threads' hand-overs dominate; the 7 x 7
// runs show the same machinery with a line cost nearer a demosaic's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "support/RavTestThreadService.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

uint16_t Sample(int32_t x, int32_t y) { return static_cast<uint16_t>((x * 13 + y * 7) & 0x3FFF); }

// Rows of the mosaic, copied from two prepared rows (even and odd).
class Mosaic : public RavEImageServer {
 public:
  Mosaic() {
    for (int r = 0; r < 2; ++r) {
      m_rows[r].resize(kWidth);
      for (int32_t x = 0; x < kWidth; ++x) m_rows[r][x] = Sample(x, r);
    }
  }
  int32_t GetClassID() override { return 6010; }
  void GetImageRect(RavZRect* out) override { out->Set(0, 0, kWidth, kHeight); }
  int32_t GetPixelFormat() override { return RAVE_PIXEL_BAYER; }
  int32_t GetBitsPerPixel() override { return 16; }
  int32_t GetBytesPerPixel() override { return 2; }
  void GetChannelBlack(RavZChannelInfo* out) override { out->SetAll(0); }
  void GetChannelInfo(RavZChannelInfo* out) override { out->SetAll(16383); }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress*) override {
    ClipRequestRect(&m_rect, rect, false);
    m_y = m_rect.top;
    return 0;
  }
  int16_t GetLine(void* line) override {
    if (line) std::memcpy(line, m_rows[m_y & 1].data() + m_rect.left, static_cast<size_t>(m_rect.Width()) * 2);
    ++m_y;
    return 0;
  }
  int16_t CloseSequentialRead() override { return 0; }

  std::vector<uint16_t> m_rows[2];
  RavZRect m_rect;
  int32_t m_y = 0;
};

class Box : public RavEISFilterNxNBase {
 public:
  explicit Box(int32_t k) : m_k(k) {}
  ~Box() override { StopAndWait(); }
  int32_t GetClassID() override { return 3997; }
  int32_t GetMaxThreads() override { return 128; }
  int32_t GetMaxParallelThreads() override { return 8; }
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t) override {
    *kx = *ky = m_k;
    return 0;
  }
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*, int32_t chunk, int32_t chunks,
                        const RavELinePosition&) override {
    auto* out = reinterpret_cast<uint16_t*>(dst);
    const int32_t begin = static_cast<int32_t>(int64_t{count} * chunk / chunks);
    const int32_t end = static_cast<int32_t>(int64_t{count} * (chunk + 1) / chunks);
    if (m_k == 1) {
      const auto* a = reinterpret_cast<const uint16_t*>(rows[-1]);
      const auto* b = reinterpret_cast<const uint16_t*>(rows[0]);
      const auto* c = reinterpret_cast<const uint16_t*>(rows[1]);
      for (int32_t i = begin; i < end; ++i) {
        const uint32_t s = a[i - 1] + a[i] + a[i + 1] + b[i - 1] + b[i] + b[i + 1] + c[i - 1] + c[i] + c[i + 1];
        out[i] = static_cast<uint16_t>(s / 9);
      }
      return 0;
    }
    const uint32_t n = static_cast<uint32_t>((2 * m_k + 1) * (2 * m_k + 1));
    for (int32_t i = begin; i < end; ++i) {
      uint32_t s = 0;
      for (int32_t k = -m_k; k <= m_k; ++k) {
        const auto* r = reinterpret_cast<const uint16_t*>(rows[k]);
        for (int32_t d = -m_k; d <= m_k; ++d) s += r[i + d];
      }
      out[i] = static_cast<uint16_t>(s / n);
    }
    return 0;
  }
  int32_t m_k;
};

void PullThrough(benchmark::State& state, int32_t mode, int32_t threads, bool service) {
  const int32_t kernel = static_cast<int32_t>(state.range(0));
  std::unique_ptr<RavTestThreadService> pool;
  if (service) pool = std::make_unique<RavTestThreadService>(4);
  RavZObjContainer<RavEImageServer> source(new Mosaic);
  Box box(kernel);
  box.SetSource(source);
  box.SetMode(mode);
  box.SetThreadCount(threads, nullptr);
  std::vector<uint16_t> line(kWidth);
  const RavZRect all(0, 0, kWidth, kHeight);
  for (auto _ : state) {
    if (box.OpenSequentialRead(&all, nullptr) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    for (int32_t y = 0; y < kHeight; ++y) box.GetLine(line.data());
    box.CloseSequentialRead();
    benchmark::DoNotOptimize(line.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
  state.counters["threads"] = box.GetThreadCount();
}

void BM_NxnSingle(benchmark::State& state) { PullThrough(state, RAVE_THREAD_MODE_DEFAULT, 1, false); }
void BM_NxnPartner(benchmark::State& state) { PullThrough(state, RAVE_THREAD_MODE_DEFAULT, 2, false); }
void BM_NxnLineJobs4(benchmark::State& state) { PullThrough(state, RAVE_THREAD_MODE_LINE_JOBS, 4, true); }

// The reference: the same box over the image in memory (edges skipped).
void BM_PlainBoxInMemory(benchmark::State& state) {
  std::vector<uint16_t> image(static_cast<size_t>(kWidth) * kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) image[static_cast<size_t>(y) * kWidth + x] = Sample(x, y);
  std::vector<uint16_t> out(kWidth);
  for (auto _ : state) {
    for (int32_t y = 1; y < kHeight - 1; ++y) {
      const uint16_t* a = image.data() + static_cast<size_t>(y - 1) * kWidth;
      const uint16_t* b = a + kWidth;
      const uint16_t* c = b + kWidth;
      for (int32_t i = 1; i < kWidth - 1; ++i) {
        const uint32_t s = a[i - 1] + a[i] + a[i + 1] + b[i - 1] + b[i] + b[i + 1] + c[i - 1] + c[i] + c[i + 1];
        out[i] = static_cast<uint16_t>(s / 9);
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

}  // namespace

BENCHMARK(BM_PlainBoxInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NxnSingle)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_NxnPartner)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_NxnLineJobs4)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
