// Display line converters on a 128 x 128 tile and a 512 x 512 piece, scalar
// and SSE2 side by side, beside memcpy of the same source bytes (bytes/s are
// source bytes); and whole draws of a 2048 x 2048 image into 1024 x 768.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "host/RavXDispConvert.h"
#include "host/RavXTccbDisp.h"
#include "platform/rav_dc.h"
#include "support/RavTestTempDir.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "RavZ/tccb/RavZZoomMapping.h"

namespace {

// Times pixel converters passed as template arguments, and complete image draws. The converter
// benchmarks share one pattern: Prepare fills the global tables, Source makes the input, the
// destination is allocated, and only then does the timed loop call the function. They count source
// bytes, so their rates can be set against Memcpy. Source starts its random generator from a fixed
// seed, so each size gets the same pixels on every run. The draws work on the state held by
// DrawFixture instead, and report time only.
std::vector<uint8_t> Source(int32_t w, int32_t h, bool halfTransparent) {
  std::vector<uint8_t> v(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(3);
  for (size_t i = 0; i < v.size(); i += 4) {
    v[i] = static_cast<uint8_t>(rng());
    v[i + 1] = static_cast<uint8_t>(rng());
    v[i + 2] = static_cast<uint8_t>(rng());
    // Without halfTransparent every pixel is opaque. With it, alpha alternates by pixel number:
    // offset 0 is pixel 0 and gets 128, offset 4 is pixel 1 and gets 0, so partly and fully
    // transparent pixels come in equal numbers.
    v[i + 3] = halfTransparent ? ((i / 4) % 2 ? 0 : 128) : 255;
  }
  return v;
}

// The tables are global to the display code, so this runs before the timed loop and its cost stays
// out of the figures.
void Prepare() {
  RavXBuildDitherTables();
  RavXBuildDisplayPalette(1.8, 1.8, 1.8);
}

void Memcpy(benchmark::State& state) {
  const int32_t side = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> s = Source(side, side, false), d(s.size());
  for (auto _ : state) {
    std::memcpy(d.data(), s.data(), s.size());
    // Makes the compiler treat the output as used; otherwise it would be free to drop the copy.
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}

// With the converter as a template argument, each instantiation is a benchmark function of its own
// with its callee fixed at compile time. The destination has the size of the four-byte source for
// every converter, and the row step of side * 4 matches that.
template <RavXTileCopyFunc F>
void TileCopy(benchmark::State& state) {
  Prepare();
  const int32_t side = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> s = Source(side, side, false), d(s.size());
  for (auto _ : state) {
    F(side, side, s.data(), d.data(), side * 4);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}

template <RavXWorkConvertFunc F>
void WorkInPlace(benchmark::State& state) {
  Prepare();
  const int32_t side = static_cast<int32_t>(state.range(0));
  const std::vector<uint8_t> s = Source(side, side, false);
  std::vector<uint8_t> d(s.size());
  for (auto _ : state) {
    state.PauseTiming();
    // F reads and writes the same buffer, so the source pixels must be put back before each call,
    // or the second iteration would convert the output of the first. The restoring copy is made
    // with the timer paused.
    std::memcpy(d.data(), s.data(), s.size());
    state.ResumeTiming();
    F(side, side, d.data(), d.data(), side * 4, side * 4);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}

template <RavXTileStretchFunc F>
void Stretch(benchmark::State& state) {
  Prepare();
  const int32_t side = static_cast<int32_t>(state.range(0));
  // The second argument is a percentage of the side: 128 at 50 gives 64, and 512 at 200 gives
  // 1024. The rate still counts source bytes, so at 200 a call fills four times the bytes it is
  // credited with.
  const int32_t to = static_cast<int32_t>(side * state.range(1) / 100);
  std::vector<uint8_t> s = Source(side, side, false), d(static_cast<size_t>(to) * to * 4);
  for (auto _ : state) {
    F(side, side, s.data(), to, to, d.data(), to * 4);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}

// Bytes is the size of a destination pixel and must match the depth F writes, since it sets both
// the buffer size and the row step. Source and destination sides are equal, so nothing is scaled.
// The destination is not reset between iterations; each call after the first meets the result of
// the one before.
template <RavXClipStretchFunc F, int Bytes>
void ClipAlpha(benchmark::State& state) {
  Prepare();
  const int32_t side = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> s = Source(side, side, true), d(static_cast<size_t>(side) * side * Bytes, 0x40);
  for (auto _ : state) {
    F(0, 0, side, side, side, side, s.data(), side, side, d.data(), side * Bytes);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}

template <RavXClipStretchFunc F>
void BlendGroup1(benchmark::State& state) {
  Prepare();
  const int32_t side = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> t(65536);
  // Product table indexed by two bytes, the high one scaling the low one: entry 0x80FF is 255 *
  // 128 / 255 = 128. The largest product, 255 * 255 / 255, is 255 and still fits a byte.
  for (int i = 0; i < 65536; ++i) t[i] = static_cast<uint8_t>((i & 255) * (i >> 8) / 255);
  std::vector<int32_t> a(256);
  // The last entry, 255 * 32897 = 8388735, is well within 32 bits.
  for (int i = 0; i < 256; ++i) a[i] = i * 32897;
  RavXSetBlendTables(0x1000, t.data(), t.data(), t.data(), a.data());
  std::vector<uint8_t> s = Source(side, side, true), d(s.size(), 0x40);
  for (auto _ : state) {
    F(0, 0, side, side, side, side, s.data(), side, side, d.data(), side * 4);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}

// Appended to a registration to run it at both sides; the sources are then 65536 and 1048576
// bytes.
#define SIDES ->Arg(128)->Arg(512)
BENCHMARK(Memcpy) SIDES;
BENCHMARK(TileCopy<RavXTileCopy16>)->Name("TileCopy16/scalar") SIDES;
BENCHMARK(TileCopy<RavXTileCopy16_SSE2>)->Name("TileCopy16/sse2") SIDES;
BENCHMARK(TileCopy<RavXTileCopy24>)->Name("TileCopy24/scalar") SIDES;
BENCHMARK(TileCopy<RavXTileCopy24_SSE2>)->Name("TileCopy24/sse2") SIDES;
BENCHMARK(TileCopy<RavXTileCopy32>)->Name("TileCopy32/scalar") SIDES;
BENCHMARK(TileCopy<RavXTileCopy32_SSE2>)->Name("TileCopy32/sse2") SIDES;
BENCHMARK(WorkInPlace<RavXWorkConvert8>)->Name("WorkConvert8/scalar") SIDES;
BENCHMARK(WorkInPlace<RavXWorkConvert16>)->Name("WorkConvert16/scalar") SIDES;
BENCHMARK(WorkInPlace<RavXWorkConvert16_SSE2>)->Name("WorkConvert16/sse2") SIDES;
BENCHMARK(WorkInPlace<RavXWorkConvert24>)->Name("WorkConvert24/scalar") SIDES;
BENCHMARK(WorkInPlace<RavXWorkConvert24_SSE2>)->Name("WorkConvert24/sse2") SIDES;
BENCHMARK(TileCopy<RavXTileCopy8DiffuseInt>)->Name("TileCopy8Diffuse/scalar") SIDES;
// Stretch reads two arguments, side and percentage, so the pairs are spelled out here instead of
// using SIDES.
BENCHMARK(Stretch<RavXTileStretch32Int>)->Name("TileStretch32/scalar")->Args({128, 50})->Args({128, 200})->Args({512, 50})->Args({512, 200});
BENCHMARK(ClipAlpha<RavXClipStretchAlpha16Int, 2>)->Name("ClipStretchAlpha16/scalar") SIDES;
BENCHMARK(ClipAlpha<RavXClipStretchAlpha32Int, 4>)->Name("ClipStretchAlpha32/scalar") SIDES;
BENCHMARK(BlendGroup1<RavXBlendConvert1Int>)->Name("BlendGroup1/scalar") SIDES;

// ---- whole draws -----------------------------------------------------------

struct DrawFixture {
  DrawFixture() {
    manager.InitPool(int64_t{1} << 26, nullptr, 0, 65536);
    RavZTccbSection* s = manager.CreateSection(int64_t{1} << 27, "Bench", dir.path().c_str(), nullptr, 0);
    image = s->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
    std::vector<uint8_t> row(2048 * 4);
    std::mt19937 rng(9);
    for (auto& b : row) b = static_cast<uint8_t>(rng() | 0x3);
    std::vector<uint8_t> all(row.size() * 2048);
    // One random row is repeated for the full height, so the picture varies only from left to
    // right.
    for (int y = 0; y < 2048; ++y) std::memcpy(all.data() + y * row.size(), row.data(), row.size());
    const int32_t tw = image->GetTileWidth(), th = image->GetTileHeight();
    for (int32_t ty = 0; ty * th < 2048; ++ty)
      for (int32_t tx = 0; tx * tw < 2048; ++tx) {
        RavZTccbPixelBlock block;
        if (image->LockBlockWrite(&block, tx, ty, true) != 0) continue;
        // Copies whole tiles without clipping at the right and bottom edges, so the tile width and
        // height must divide 2048. It also takes tile rows to be packed, tw * 4 bytes apart.
        for (int32_t y = 0; y < th; ++y)
          std::memcpy(block.m_address + static_cast<size_t>(y) * tw * 4,
                      all.data() + (static_cast<size_t>(ty * th + y) * 2048 + tx * tw) * 4, static_cast<size_t>(tw) * 4);
        image->UnlockBlock(&block, true);
      }
    image->ExpandValidRect(0, 0, 2048, 2048);
    target = RavPlatformCreateTargetDC(1024, 768, 32, false);
    disp.Init(target, image, 0, 512, 512, true);
  }
  ~DrawFixture() { RavPlatformDeleteTargetDC(target); }
  // Members are destroyed in reverse order, so the folder declared first outlives the manager,
  // whose section was given its path. Keep it above the manager.
  RavTestTempDir dir;
  RavZTccbManager manager;
  RavZTccb* image = nullptr;
  HDC target = nullptr;
  RavXTccbDisp disp;
};

void DrawImage(benchmark::State& state) {
  // Built on the first call and kept until the process ends, so filling the image is paid for
  // once, outside the timed loop, and both scales draw the same picture.
  static DrawFixture* f = new DrawFixture;
  // The argument is a percentage: 50 becomes 0.5. The target rectangle stays 1024 x 768 at either
  // scale.
  const double scale = state.range(0) / 100.0;
  RavZZoomMapping zoom(scale, 0, 0);
  const RavZRect r(0, 0, 1024, 768);
  for (auto _ : state) benchmark::DoNotOptimize(f->disp.DrawImage(f->target, r, f->image, &zoom));
}
BENCHMARK(DrawImage)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
