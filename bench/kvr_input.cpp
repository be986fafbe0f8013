// The maker's raw input delivering every row of a 6000 x 4000 file held in
// memory: 16-bit samples (compression 1), packed 12-bit samples (32773) and
// 14-bit Huffman rows, each scaled through the white-level table.  MB/s of
// 16-bit output, beside memcpy of the same number of bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZStorage.h"
#include "support/kvr_builder.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const std::vector<uint8_t>& File(int compression) {
  static std::map<int, std::vector<uint8_t>> files;
  auto it = files.find(compression);
  if (it != files.end()) return it->second;
  KvrBuilderOptions o;
  o.width = kWidth;
  o.height = kHeight;
  o.compression = compression;
  o.bits = compression == 65001 ? 14 : 12;
  KvrBuilder b(o);
  b.SetNoteShorts(126, {static_cast<uint16_t>(compression == 65001 ? 16000 : 4000)});
  return files[compression] = b.Build();
}

void BM_KvrRows(benchmark::State& state) {
  static const bool ready = [] {
    RavEImageInfo prototype;
    return RavESetPrototypeImageInfo(&prototype) == 0;
  }();
  if (!ready) {
    state.SkipWithError("no prototype");
    return;
  }
  const std::vector<uint8_t>& bytes = File(static_cast<int>(state.range(0)));
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  RavEISInputBayerKVR input;
  const int32_t format = state.range(1);
  if (input.OpenInternalProfiled(&storage, format) != 0 || !input.IsScalingTableInUse()) {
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
      if (input.GetLine(line.data()) != 0) {
        state.SkipWithError("row failed");
        break;
      }
      benchmark::DoNotOptimize(line.data());
    }
    input.CloseSequentialRead();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 2);
}
// Format 17 scales through the table; format 16 delivers samples as stored.
BENCHMARK(BM_KvrRows)
    ->Args({1, 17})
    ->Args({32773, 17})
    ->Args({65001, 17})
    ->Args({1, 16})
    ->Args({32773, 16})
    ->Unit(benchmark::kMillisecond);

void BM_MemcpySameOutput(benchmark::State& state) {
  const size_t bytes = size_t{kWidth} * kHeight * 2;
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_MemcpySameOutput)->Unit(benchmark::kMillisecond);

}  // namespace
