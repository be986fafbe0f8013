// The pattern-driven demosaic on one 6,000-pixel line (judge, table look-up
// and kernels), against a plain bilinear fill of the same line as the
// reference.  Figures are million pixels per second ("Mpixel/s").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZKX2.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

constexpr int kPixels = 6000;
// Three spare samples at each end: the bilinear loop starts at offset 3, so its x - 1 and x + 1
// stay inside the row.
constexpr int kWidth = kPixels + 6;

// The window pointers lead into this object's own rows, so a copied Line would still point at the
// first one's buffer.
struct Line {
  std::vector<uint16_t> rows;
  const uint16_t* window[7];
  Line() : rows(7 * kWidth) {
    uint32_t seed = 1;
    for (uint16_t& v : rows) {
      // The fixed seed gives both benchmarks the same samples, from 1000 to 1255. The
      // multiplication wraps modulo 2^32, and bits 16 to 23 are taken because the low bits of such
      // a generator repeat quickly.
      seed = seed * 1103515245u + 12345u;
      v = static_cast<uint16_t>(1000 + ((seed >> 16) & 255));  // noise around the threshold
    }
    for (int r = 0; r < 7; ++r) window[r] = rows.data() + r * kWidth;
  }
};

// Builds two tables, each a little-endian 32-bit count followed by four-byte entries: 4 + 1024 + 4
// + 4096 = 5128 bytes.
std::vector<uint8_t> PatternFile() {
  std::vector<uint8_t> out;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The high byte of both 16-bit values is written as zero, so a and b must stay below 256.
  auto code = [&](uint16_t a, uint16_t b) {
    out.push_back(static_cast<uint8_t>(a)), out.push_back(0), out.push_back(static_cast<uint8_t>(b)),
        out.push_back(0);
  };
  u32(256);
  // Entry 17 holds the pair 2, 1. The 225 different pairs run out at entry 224, and the last 31
  // entries repeat the first ones.
  for (int i = 0; i < 256; ++i) code(static_cast<uint16_t>(i % 15), static_cast<uint16_t>((i / 15) % 15));
  u32(1024);
  for (int i = 0; i < 1024; ++i) code(static_cast<uint16_t>(i % 3), static_cast<uint16_t>((i / 3) % 3));
  return out;
}

void Rate(benchmark::State& state) {
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPixels / 1e6, benchmark::Counter::kIsRate);
}

void BM_KX2DevelopLine(benchmark::State& state) {
  const std::vector<uint8_t> file = PatternFile();
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  RavZKX2 kx2;
  if (kx2.ReadPatternTables(&storage) != 0) {
    state.SkipWithError("pattern tables not read");
    return;
  }
  Line line;
  std::vector<_RAVZPIXEL64> out(kPixels);
  for (auto _ : state) {
    kx2.DevelopLine(out.data(), line.window, 0, kPixels, 1);
    benchmark::ClobberMemory();
  }
  Rate(state);
}

// Reference: bilinear fill (cross and diagonal means) of the same line.
void BM_BilinearReference(benchmark::State& state) {
  Line line;
  std::vector<_RAVZPIXEL64> out(kPixels);
  for (auto _ : state) {
    const uint16_t* n = line.window[2] + 3;
    const uint16_t* c = line.window[3] + 3;
    const uint16_t* s = line.window[4] + 3;
    for (int x = 0; x < kPixels; ++x) {
      const uint16_t cross = static_cast<uint16_t>((n[x] + s[x] + c[x - 1] + c[x + 1]) >> 2);
      const uint16_t diag = static_cast<uint16_t>((n[x - 1] + n[x + 1] + s[x - 1] + s[x + 1]) >> 2);
      // Every x is treated as the same kind of site, so this loop measures the cost of a fill and
      // does not give a correct picture.
      out[x].Set(diag, cross, c[x], 4095);
    }
    benchmark::ClobberMemory();
  }
  Rate(state);
}

}  // namespace

BENCHMARK(BM_KX2DevelopLine);
BENCHMARK(BM_BilinearReference);
