// 64 MB read through the storages in 4 KB and 64 KB blocks and as 16-bit
// values through the buffered reader, beside memcpy of the same bytes.  The
// stream storage seeks the stream before every read (so another user moving
// the stream cannot change what it reads); its figure shows that cost.
// Figures are bytes per second (MB/s in the report).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "RavY/RavYStorageIStream.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZStorageReadBuffer.h"
#include "platform/rav_com.h"

namespace {

constexpr size_t kTotal = 64u << 20;

const std::vector<BYTE>& Source() {
  static const std::vector<BYTE> data = [] {
    std::vector<BYTE> v(kTotal);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<BYTE>(i * 7);
    return v;
  }();
  return data;
}

void BM_Memcpy(benchmark::State& state) {
  const auto& src = Source();
  const size_t block = static_cast<size_t>(state.range(0));
  std::vector<BYTE> dst(block);
  for (auto _ : state) {
    for (size_t off = 0; off < kTotal; off += block) {
      std::memcpy(dst.data(), src.data() + off, block);
      benchmark::DoNotOptimize(dst.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_Memcpy)->Arg(4096)->Arg(65536);

void BM_MemBrowseRead(benchmark::State& state) {
  const auto& src = Source();
  const LONG block = static_cast<LONG>(state.range(0));
  std::vector<BYTE> dst(static_cast<size_t>(block));
  RavZStorageMemBrowse view(src.data(), static_cast<LONG>(kTotal));
  for (auto _ : state) {
    view.Seek(0, RAVZ_SEEK_SET);
    for (size_t off = 0; off < kTotal; off += static_cast<size_t>(block)) {
      RavZStorage::ReadData(&view, dst.data(), block);
      benchmark::DoNotOptimize(dst.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_MemBrowseRead)->Arg(4096)->Arg(65536);

void BM_MemBrowseReadUInt16(benchmark::State& state) {
  const auto& src = Source();
  RavZStorageMemBrowse view(src.data(), static_cast<LONG>(kTotal));
  for (auto _ : state) {
    view.Seek(0, RAVZ_SEEK_SET);
    RavZStorageReadBuffer reader(&view);
    uint16_t v = 0;
    uint32_t sum = 0;
    for (size_t i = 0; i < kTotal / 2; ++i) {
      reader.ReadUInt16(v, 1);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_MemBrowseReadUInt16);

// The stream storage over a memory stream of the same bytes.
struct StreamFixture {
  StreamFixture() { RavPlatformCreateMemoryStream(Source().data(), kTotal, &stream); }
  ~StreamFixture() {
    if (stream != nullptr) stream->Release();
  }
  IStream* stream = nullptr;
};

void BM_IStreamRead(benchmark::State& state) {
  StreamFixture fx;
  const LONG block = static_cast<LONG>(state.range(0));
  std::vector<BYTE> dst(static_cast<size_t>(block));
  RavYStorageIStream storage(fx.stream);
  for (auto _ : state) {
    storage.Seek(0, RAVZ_SEEK_SET);
    for (size_t off = 0; off < kTotal; off += static_cast<size_t>(block)) {
      RavZStorage::ReadData(&storage, dst.data(), block);
      benchmark::DoNotOptimize(dst.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_IStreamRead)->Arg(4096)->Arg(65536);

void BM_IStreamReadUInt16(benchmark::State& state) {
  StreamFixture fx;
  RavYStorageIStream storage(fx.stream);
  for (auto _ : state) {
    storage.Seek(0, RAVZ_SEEK_SET);
    RavZStorageReadBuffer reader(&storage);
    uint16_t v = 0;
    uint32_t sum = 0;
    for (size_t i = 0; i < kTotal / 2; ++i) {
      reader.ReadUInt16(v, 1);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_IStreamReadUInt16);

}  // namespace
