// Tile compression on 64 tiles of 128 x 128 4-byte pixels: encoding and
// decoding a smooth image and random bytes, beside a memcpy of the same
// bytes; the "ratio" counter is the coded size over the raw size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "RavZ/tccb/RavZTileHuffman.h"

namespace {

// Measures the tile coder on 4,194,304 bytes of generated pixels, one tile of 65,536 bytes per
// call. Image makes the input from a fixed seed, so encoding and decoding see the same data in
// every run. BM_Encode overwrites a single output tile, while BM_Decode first has Encode pack all
// tiles into a Coded and then times only the decoding.
constexpr int32_t kPixels = 128 * 128;
constexpr int32_t kTiles = 64;
constexpr size_t kBytes = size_t(kPixels) * 4 * kTiles;

std::vector<uint8_t> Image(bool smooth) {
  std::vector<uint8_t> v(kBytes);
  std::mt19937 rng(1);
  for (size_t i = 0; i < v.size(); ++i) {
    const size_t p = i / 4;
    const size_t x = p % 128, y = (p / 128) % 128;
    // In the smooth image every fourth byte is 255 and the others follow a ramp plus a random 0 or
    // 1. Pixel 130 has x = 2 and y = 1, giving 1 or 2; the largest value is 127 + 1, so nothing
    // wraps.
    v[i] = smooth ? uint8_t((i % 4 == 3) ? 255 : (x + 2 * y) / 3 + (rng() % 3 == 0)) : uint8_t(rng());
  }
  return v;
}

// Tile t occupies lengths[t] bytes from offsets[t]; the tiles lie back to back without gaps.
struct Coded {
  std::vector<uint8_t> bytes;
  std::vector<int32_t> offsets;
  std::vector<int32_t> lengths;
};

Coded Encode(const std::vector<uint8_t>& img) {
  Coded c;
  // Allows each tile one byte more than its raw size, the same limit as the output buffer in
  // BM_Encode.
  c.bytes.resize(kBytes + kTiles);
  int32_t at = 0;
  for (int32_t t = 0; t < kTiles; ++t) {
    const int32_t n = RavZTileHuffmanEncode(img.data() + size_t(t) * kPixels * 4, c.bytes.data() + at, kPixels);
    c.offsets.push_back(at);
    c.lengths.push_back(n);
    at += n;
  }
  c.bytes.resize(size_t(at));
  return c;
}

void BM_Encode(benchmark::State& state) {
  const std::vector<uint8_t> img = Image(state.range(0) != 0);
  std::vector<uint8_t> out(size_t(kPixels) * 4 + 1);
  size_t coded = 0;
  for (auto _ : state) {
    // Reset on each pass, so the ratio describes one pass and not the sum of all.
    coded = 0;
    for (int32_t t = 0; t < kTiles; ++t) {
      coded += size_t(RavZTileHuffmanEncode(img.data() + size_t(t) * kPixels * 4, out.data(), kPixels));
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
  state.counters["ratio"] = double(coded) / double(kBytes);
}
BENCHMARK(BM_Encode)->ArgName("smooth")->Arg(1)->Arg(0);

void BM_Decode(benchmark::State& state) {
  const Coded c = Encode(Image(state.range(0) != 0));
  std::vector<uint8_t> out(size_t(kPixels) * 4);
  for (auto _ : state) {
    for (int32_t t = 0; t < kTiles; ++t) {
      const RavZByteView block(c.bytes.data() + c.offsets[size_t(t)], size_t(c.lengths[size_t(t)]));
      // The decoder must report exactly the length that the encoder returned for this tile.
      if (RavZTileHuffmanDecode(out.data(), block, kPixels) != c.lengths[size_t(t)]) state.SkipWithError("decode");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
  state.counters["ratio"] = double(c.bytes.size()) / double(kBytes);
}
BENCHMARK(BM_Decode)->ArgName("smooth")->Arg(1)->Arg(0);

void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t> img = Image(true);
  std::vector<uint8_t> out(kBytes);
  for (auto _ : state) {
    std::memcpy(out.data(), img.data(), kBytes);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Memcpy);

}  // namespace
