// The quick reader of the maker's format reading every row of a 6000 x 4000
// packed 12-bit file held in memory, beside the main road's input on the
// same file (samples as stored) and memcpy of the same output bytes, in
// MB/s of 16-bit samples; then the quick host's developed lines per second
// at shrink 1 and 4.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZStorage.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadHost.h"
#include "rawread/RavBRawReadKorvelKVR.h"
#include "support/kvr_builder.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Photograph-like rows: smooth ramps with a little structure, not a flat
// picture.
const std::vector<uint8_t>& QuickFile() {
  static const std::vector<uint8_t> file = [] {
    KvrBuilderOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.compression = 32773;
    o.strips = 8;
    o.sample = [](int x, int y) {
      const int v = 300 + (x * 3 + y * 2) % 3000 + ((x ^ y) & 63);
      return static_cast<uint16_t>(v);
    };
    return KvrBuilder(o).Build();
  }();
  return file;
}

void BM_QuickReaderRows(benchmark::State& state) {
  const auto& bytes = QuickFile();
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  RavBRawReadKorvelKVR reader;
  for (auto _ : state) {
    int32_t w = 0, h = 0;
    if (reader.Open(&storage, &w, &h, nullptr, nullptr, nullptr) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    for (int y = 0; y < h; ++y) benchmark::DoNotOptimize(reader.ReadLine());
    reader.Close();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 2);
}
BENCHMARK(BM_QuickReaderRows)->Unit(benchmark::kMillisecond);

void BM_MainRoadInputRows(benchmark::State& state) {
  static const bool ready = [] {
    RavEImageInfo prototype;
    return RavESetPrototypeImageInfo(&prototype) == 0;
  }();
  if (!ready) {
    state.SkipWithError("no prototype");
    return;
  }
  const auto& bytes = QuickFile();
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  RavEISInputBayerKVR input;
  if (input.OpenInternalProfiled(&storage, 16) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  std::vector<uint16_t> line(kWidth);
  for (auto _ : state) {
    if (input.OpenSequentialRead(nullptr, nullptr) != 0) {
      state.SkipWithError("pass failed");
      return;
    }
    for (int y = 0; y < kHeight; ++y) {
      input.GetLine(line.data());
      benchmark::DoNotOptimize(line.data());
    }
    input.CloseSequentialRead();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 2);
}
BENCHMARK(BM_MainRoadInputRows)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state) {
  const size_t bytes = size_t{kWidth} * kHeight * 2;
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

// Developed lines per second of the host: the first 32 output lines of
// each open (the open's set-up is outside the timing).
void BM_HostDevelopedLines(benchmark::State& state) {
  const auto& bytes = QuickFile();
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  RavBRawReadParam param;
  param.SetShrink(static_cast<int32_t>(state.range(0)));
  RavBRawReadHost host;
  constexpr int kLines = 32;
  for (auto _ : state) {
    state.PauseTiming();
    int32_t w = 0, h = 0, kind = 0;
    const int16_t st = host.OpenWithParam(&storage, false, &param, 42, &w, &h, &kind, false, false, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    state.ResumeTiming();
    if (st != 0) {
      state.SkipWithError("open failed");
      return;
    }
    for (int y = 0; y < kLines; ++y) benchmark::DoNotOptimize(host.GetLine());
    state.PauseTiming();
    host.Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_HostDevelopedLines)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
