// Rows of a 1024 x 512 BMP held in memory, delivered as 32-bit BGRA by the
// true-colour facade, beside the same rows taken unconverted from the plain
// facade (the reference: the reader's own work).
#include <benchmark/benchmark.h>

#include <vector>

#include "RavBG3/RavBGIOR24.h"
#include "support/RavTestBmpBuilder.h"

namespace {

// Times opening a BMP from memory, reading it row by row and closing it, with one loop for both
// facades. ReadAll picks the facade by its flag and the file by the benchmark argument. Items are
// pixels, 524,288 per pass.
constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 512;

const std::vector<uint8_t>& File(int32_t bits) {
  // All four files are built on the first call, before the timed loop, and stay valid until exit.
  static const std::vector<uint8_t> pal4 = RavTestMakeBmp(RavTestBmpPattern(kWidth, kHeight, 4, 16));
  static const std::vector<uint8_t> pal8 = RavTestMakeBmp(RavTestBmpPattern(kWidth, kHeight, 8, 256));
  static const std::vector<uint8_t> rgb16 = RavTestMakeBmp(RavTestBmpPattern(kWidth, kHeight, 16));
  static const std::vector<uint8_t> rgb24 = RavTestMakeBmp(RavTestBmpPattern(kWidth, kHeight, 24));
  switch (bits) {
    case 4: return pal4;
    case 8: return pal8;
    case 16: return rgb16;
    default: return rgb24;
  }
}

void ReadAll(benchmark::State& state, bool convert) {
  const std::vector<uint8_t>& file = File(static_cast<int32_t>(state.range(0)));
  RavBGIORAccess readers;
  for (auto _ : state) {
    RavBGIOR24 trueColour;
    RavBGIORDerive plain;
    // Binds to one of the two objects without copying it. Both are constructed and the format is
    // set in either case, so this overhead is the same in both benchmarks.
    RavBGIORDerive& facade = convert ? trueColour : plain;
    trueColour.SetOutputFormat(0x8020);
    if (facade.OpenMemory(file.data(), static_cast<int32_t>(file.size()), 0, &readers) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    int32_t got = 0;
    for (int32_t y = 0; y < kHeight; ++y) benchmark::DoNotOptimize(facade.ReadLines(1, &got, nullptr));
    facade.Close();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_TrueColourRows(benchmark::State& state) { ReadAll(state, true); }
void BM_ReaderRowsReference(benchmark::State& state) { ReadAll(state, false); }

}  // namespace

// Both benchmarks take the same depths, so their results compare pair by pair.
BENCHMARK(BM_TrueColourRows)->Arg(4)->Arg(8)->Arg(16)->Arg(24);
BENCHMARK(BM_ReaderRowsReference)->Arg(4)->Arg(8)->Arg(16)->Arg(24);
