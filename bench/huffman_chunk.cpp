// The chunk file's parameter-block coder: encode and decode throughput and
// the coded size, on a 40 KB parameter text (a populated parameter's text
// repeated with varied values) and on a 4 MB retouch buffer (packed copy
// records of a brush stroke over a photograph-like area), beside zlib's
// compress2 (level 6) and uncompress on the same bytes.  Sizes are reported
// as counters ("ratio": coded / source).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZHuffmanChunkFile.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

std::vector<uint8_t> ParameterText() {
  std::mt19937 rng(7);
  std::string t;
  int i = 0;
  while (t.size() < 40 * 1024) {
    t += "[WB_K_FINE_" + std::to_string(i) + "]\r\nWBR=" + std::to_string(1.0 + (rng() % 100000) / 1e5) +
         "\r\nWBB=" + std::to_string(1.0 + (rng() % 100000) / 1e5) + "\r\nKelvin=" + std::to_string(2500 + rng() % 7000) +
         "\r\nTitle=Preset " + std::to_string(i) + "\r\nbGainSet=TRUE\r\n";
    ++i;
  }
  return std::vector<uint8_t>(t.begin(), t.begin() + 40 * 1024);
}

// Records of a stroke: destination x, y, source count, then sources with
// weights, as 16-bit little-endian values (the packed retouch layout).
std::vector<uint8_t> RetouchBuffer() {
  std::mt19937 rng(11);
  std::vector<uint8_t> b;
  b.reserve(4 << 20);
  auto put = [&b](int v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  int x = 1000, y = 800;
  while (b.size() < (4u << 20) - 64) {
    x += static_cast<int>(rng() % 3) - 1;
    y += static_cast<int>(rng() % 3) - 1;
    const int n = 1 + static_cast<int>(rng() % 4);
    put(x);
    put(y);
    put(n);
    for (int k = 0; k < n; ++k) {
      put(x + 40 + static_cast<int>(rng() % 5));
      put(y - 12 + static_cast<int>(rng() % 5));
      put(static_cast<int>(4096 / n + rng() % 16));
    }
  }
  b.resize(4u << 20);
  return b;
}

const std::vector<uint8_t>& Source(int which) {
  static const std::vector<uint8_t> text = ParameterText();
  static const std::vector<uint8_t> retouch = RetouchBuffer();
  return which == 0 ? text : retouch;
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& src) {
  RavZStorageMemBrowse in(src.data(), static_cast<LONG>(src.size()));
  RavZStorageMemoryWrite out;
  RavZHuffmanWriteChunkFile(&in, &out, true, RAVZ_HUFFMAN_CHUNK_BLOCK, 300, 0, false);
  std::vector<uint8_t> v(static_cast<size_t>(out.GetSize()));
  out.Seek(0, RAVZ_SEEK_SET);
  LONG n = out.GetSize();
  out.Read(v.data(), n);
  return v;
}

void HuffmanEncode(benchmark::State& state) {
  const auto& src = Source(static_cast<int>(state.range(0)));
  size_t coded = 0;
  for (auto _ : state) coded = Encode(src).size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  state.counters["ratio"] = static_cast<double>(coded) / static_cast<double>(src.size());
}

void HuffmanDecode(benchmark::State& state) {
  const auto& src = Source(static_cast<int>(state.range(0)));
  const auto coded = Encode(src);
  for (auto _ : state) {
    RavZStorageMemBrowse in(coded.data(), static_cast<LONG>(coded.size()));
    RavZStorageMemoryWrite out;
    if (RavZHuffmanReadChunkFile(&in, &out, 300, 0, nullptr, nullptr, false) != 0) state.SkipWithError("decode");
    benchmark::DoNotOptimize(out.GetSize());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

void ZlibEncode(benchmark::State& state) {
  const auto& src = Source(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(src.size())));
  uLongf coded = 0;
  for (auto _ : state) {
    coded = static_cast<uLongf>(out.size());
    compress2(out.data(), &coded, src.data(), static_cast<uLong>(src.size()), 6);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  state.counters["ratio"] = static_cast<double>(coded) / static_cast<double>(src.size());
}

void ZlibDecode(benchmark::State& state) {
  const auto& src = Source(static_cast<int>(state.range(0)));
  std::vector<uint8_t> coded(compressBound(static_cast<uLong>(src.size())));
  uLongf n = static_cast<uLongf>(coded.size());
  compress2(coded.data(), &n, src.data(), static_cast<uLong>(src.size()), 6);
  std::vector<uint8_t> out(src.size());
  for (auto _ : state) {
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, coded.data(), n) != Z_OK) state.SkipWithError("uncompress");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

// Argument 0: the 40 KB parameter text; 1: the 4 MB retouch buffer.
BENCHMARK(HuffmanEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ZlibEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(HuffmanDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ZlibDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
