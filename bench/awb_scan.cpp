// The light-source estimator on a full-size picture: the block scan of a
// 6000 x 4000 16-bit Bayer image (a photograph-like scene mosaicked to 12
// bits, grid 64, steps 2 x 2, brightest 20 percent, histogram on green) in
// bytes per second beside memcpy of the same bytes; the estimation over the
// scan's blocks; and the fact table made cold (grid temperatures computed)
// and warm (taken from the process-wide grid cache).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "awb/RavKAWBFactTbl.h"
#include "awb/RavKAWBScanInfo.h"
#include "awb/awb_test_calc.h"
#include "bench_compare.h"

namespace {

// All buffer arithmetic rests on these sizes: 6000 x 4000 samples of 2 bytes make 48,000,000
// bytes, the figure that both BM_Scan and BM_Memcpy report per iteration, so their rates compare
// directly.
constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;
constexpr int32_t kDivision = 64;

// The scene's mosaic (red at phase 0) in 12 bits, little-endian words.
const std::vector<uint8_t>& Mosaic() {
  // Built once, on the first call, and kept for the life of the process; Image() hands out a
  // pointer into this storage.
  static const std::vector<uint8_t> bytes = [] {
    const rav_bench::PhotoScene s = rav_bench::MakePhotoScene(kWidth, kHeight, 7);
    std::vector<uint8_t> b(static_cast<size_t>(kWidth) * kHeight * 2);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        // Numbers the four places of the 2 x 2 mosaic cell from the low bits of y and x: (0,0)
        // gives 0 for red, (1,1) gives 3 for blue, and the mixed places 1 and 2 both take green.
        const int site = ((y & 1) << 1) | (x & 1);
        const int c = site == 0 ? 0 : (site == 3 ? 2 : 1);
        // Dropping four bits brings 65535 to 4095, the same top value that Image() and Alloc are
        // given.
        const uint16_t v = static_cast<uint16_t>(s.At16(x, y, c) >> 4);
        const size_t i = (static_cast<size_t>(y) * kWidth + x) * 2;
        b[i] = static_cast<uint8_t>(v);
        b[i + 1] = static_cast<uint8_t>(v >> 8);
      }
    }
    return b;
  }();
  return bytes;
}

RAVKCAWB_SCAN_IMAGE Image() {
  RAVKCAWB_SCAN_IMAGE image;
  // The descriptor borrows the shared mosaic; one row is 6000 * 2 = 12000 bytes.
  RavBSetImageDesc(&image, kRavKCAWBFormat16, 0, kWidth, kHeight, kWidth * 2, 4095, 3521,
                   const_cast<uint8_t*>(Mosaic().data()), nullptr);
  return image;
}

int32_t Scan(RavKAWBScanInfo* info) {
  const RAVKCAWB_SCAN_IMAGE image = Image();
  // The blocks must be allocated before the scan fills them. Callers treat anything but 0 as
  // failure, so -1 and the scan's own codes need no telling apart.
  if (info->Alloc(kDivision, kDivision, 4095, "bench") != 0) return -1;
  return RavKCAWB_Scan(info, &image, kDivision, 2, 2, 20, 1, nullptr, nullptr);
}

void BM_Scan(benchmark::State& state) {
  // Builds the mosaic before the loop, which would otherwise charge the scene's making to the
  // first iteration.
  Mosaic();
  for (auto _ : state) {
    // A fresh object each time, so the figure includes allocating and freeing the blocks as well
    // as scanning.
    RavKAWBScanInfo info;
    if (Scan(&info) != 0) {
      state.SkipWithError("scan failed");
      return;
    }
    benchmark::DoNotOptimize(info.elements);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Mosaic().size()));
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t>& in = Mosaic();
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

struct Estimator {
  Estimator() {
    // MakeUpIlluminants runs only when the camera data is ready; the benchmarks check this flag
    // before using either member.
    ready = cam.ready && estimate.MakeUpIlluminants() == 0;
  }
  AwbTestCalc cam;
  RavKAWBEstimate estimate;
  bool ready = false;
};

Estimator& Shared() {
  static Estimator e;
  return e;
}

void DropGridCache() {
  // Removes entries until the cache answers with something other than 0. The cache is
  // process-wide, so this also empties it for the other benchmarks.
  while (RavKAWBFactTbl::GetMiredCache().RemoveOldest(false) == 0) {
  }
}

void BM_Calc1(benchmark::State& state) {
  Estimator& e = Shared();
  auto fact = std::make_unique<RavKAWBFactTbl>();
  RavKAWBScanInfo info;
  if (!e.ready || fact->Make(&e.cam.calc, &e.estimate, nullptr, nullptr) != 0 || Scan(&info) != 0) {
    state.SkipWithError("setup failed");
    return;
  }
  _RAVKCAWB_AS_SHOT_INFO shot;
  shot.bv = 8;
  for (auto _ : state) {
    // Reset on each pass so that no estimation starts from the gains of the one before.
    double gains[2] = {1, 1};
    const int16_t status = RavKAWB::Calc1(gains, nullptr, &info, &shot, nullptr, nullptr, fact.get(), nullptr);
    if (status != 0) {
      state.SkipWithError("estimation failed");
      return;
    }
    benchmark::DoNotOptimize(gains);
  }
}
BENCHMARK(BM_Calc1)->Unit(benchmark::kMicrosecond);

void MakeTable(benchmark::State& state, bool cold) {
  Estimator& e = Shared();
  if (!e.ready) {
    state.SkipWithError("setup failed");
    return;
  }
  auto fact = std::make_unique<RavKAWBFactTbl>();
  // The warm case makes the table once untimed, so the grid temperatures are already cached when
  // the loop starts.
  if (!cold && fact->Make(&e.cam.calc, &e.estimate, nullptr, nullptr) != 0) {
    state.SkipWithError("make failed");
    return;
  }
  for (auto _ : state) {
    if (cold) {
      // Emptying the cache is kept out of the cold figure; only the Make that follows is timed.
      state.PauseTiming();
      DropGridCache();
      state.ResumeTiming();
    }
    if (fact->Make(&e.cam.calc, &e.estimate, nullptr, nullptr) != 0) {
      state.SkipWithError("make failed");
      return;
    }
  }
}
void BM_MakeCold(benchmark::State& state) { MakeTable(state, true); }
void BM_MakeWarm(benchmark::State& state) { MakeTable(state, false); }
BENCHMARK(BM_MakeCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeWarm)->Unit(benchmark::kMillisecond);

}  // namespace
