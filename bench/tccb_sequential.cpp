// Sequential line access of tiled image buffers on a 6000 x 4000 image of 6-
// and 8-byte pixels: writing through a writing Sequential (plain copy),
// reading back, rewriting identical data (which commits nothing), beside a
// memcpy of the same bytes; and the cost of a Clone per tile.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "RavZ/tccb/RavZTccbSequential.h"
#include "support/RavTestTempDir.h"

namespace {

// Times full passes over a tiled image through line sequentials, with the bytes per pixel taken
// from the benchmark argument. WriteImage is the common writer: it puts sixteen prepared lines in
// rotation, finishes the sequential and closes it. The read, rewrite and clone benchmarks call it
// before their loops to fill an image. All images come from one shared section, so each benchmark
// frees what it creates.
constexpr int32_t kW = 6000;
constexpr int32_t kH = 4000;
constexpr int32_t kB = 65536;

// One manager whose pool holds a whole image twice over, so that nothing
// pages.
struct Setup {
  Setup() {
    // At 8 bytes per pixel an image takes 192,000,000 bytes and two take 384,000,000; 6400 blocks
    // of 65,536 bytes give 419,430,400.
    mgr.InitPool(int64_t{6400} * kB, nullptr, 0, kB);
    section = mgr.CreateSection(int64_t{6400} * kB, "Bench", dir.path().c_str(), nullptr, 0);
  }
  RavTestTempDir dir;
  RavZTccbManager mgr;
  RavZTccbSection* section = nullptr;
};

Setup& Shared() {
  static Setup s;
  return s;
}

std::vector<uint8_t> Lines(int32_t bpp) {
  std::vector<uint8_t> v(size_t(kW) * bpp * 16);
  // As a byte, i * 131 alone repeats every 256 bytes; the shifted term changes the pattern every
  // 512, so byte 0 is 0 and byte 512 is 1.
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 131 + (i >> 9));
  return v;
}

// Returns -1 when no sequential opens, otherwise the first failing PutLine status or that of
// Finish. commits may be null; it is set only after all lines are put, so an earlier failure
// leaves the caller's value alone.
int16_t WriteImage(RavZTccb* t, const std::vector<uint8_t>& lines, int32_t bpp, int32_t* commits) {
  RavZTccbSequential* w = t->OpenSequential(RavZRect(0, 0, kW, kH), true, 0, false, 17, nullptr, nullptr);
  if (w == nullptr) return -1;
  const size_t stride = size_t(kW) * bpp;
  for (int32_t y = 0; y < kH; ++y) {
    const int16_t st = w->PutLine(lines.data() + (y % 16) * stride);
    if (st != 0) {
      t->CloseSequential(w);
      return st;
    }
  }
  const int16_t st = w->Finish();
  // The count has to be read before CloseSequential, after which w is no longer used.
  if (commits != nullptr) *commits = w->GetCommitCount();
  t->CloseSequential(w);
  return st;
}

void BM_SequentialWrite(benchmark::State& state) {
  const auto bpp = static_cast<int32_t>(state.range(0));
  const std::vector<uint8_t> lines = Lines(bpp);
  for (auto _ : state) {
    RavZTccb* t = Shared().section->CreateTccb(bpp, nullptr, 0, -1, 1, nullptr, -1);
    if (t == nullptr || WriteImage(t, lines, bpp, nullptr) != 0) state.SkipWithError("write failed");
    state.PauseTiming();
    if (t != nullptr) t->Free();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * bpp);
}
BENCHMARK(BM_SequentialWrite)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_SequentialRead(benchmark::State& state) {
  const auto bpp = static_cast<int32_t>(state.range(0));
  RavZTccb* t = Shared().section->CreateTccb(bpp, nullptr, 0, -1, 1, nullptr, -1);
  WriteImage(t, Lines(bpp), bpp, nullptr);
  for (auto _ : state) {
    RavZTccbSequential* r = t->OpenSequential(RavZRect(0, 0, kW, kH), false, 0, false, 17, nullptr, nullptr);
    // The loop takes the pointers but copies no pixels, so the figure covers opening,
    // GetLinePointer and closing.
    for (int32_t y = 0; y < kH; ++y) benchmark::DoNotOptimize(r->GetLinePointer());
    t->CloseSequential(r);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * bpp);
  t->Free();
}
BENCHMARK(BM_SequentialRead)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_SequentialRewriteIdentical(benchmark::State& state) {
  const auto bpp = static_cast<int32_t>(state.range(0));
  const std::vector<uint8_t> lines = Lines(bpp);
  RavZTccb* t = Shared().section->CreateTccb(bpp, nullptr, 0, -1, 1, nullptr, -1);
  WriteImage(t, lines, bpp, nullptr);
  for (auto _ : state) {
    // Starting at -1 means that a write failing before the count is set is reported too; only a
    // count of 0 passes.
    int32_t commits = -1;
    WriteImage(t, lines, bpp, &commits);
    if (commits != 0) state.SkipWithError("identical rewrite committed tiles");
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * bpp);
  t->Free();
}
BENCHMARK(BM_SequentialRewriteIdentical)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);

// Reference: memcpy of the same bytes, line by line, into a flat image.
void BM_MemcpyReference(benchmark::State& state) {
  const auto bpp = static_cast<int32_t>(state.range(0));
  const std::vector<uint8_t> lines = Lines(bpp);
  const size_t stride = size_t(kW) * bpp;
  std::vector<uint8_t> image(stride * kH);
  for (auto _ : state) {
    // The source rotates through sixteen lines as in WriteImage, so it stays small: 576,000 bytes
    // at 6 bytes per pixel.
    for (int32_t y = 0; y < kH; ++y) std::memcpy(image.data() + y * stride, lines.data() + (y % 16) * stride, stride);
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * bpp);
}
BENCHMARK(BM_MemcpyReference)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);

// Clone and release of a fully written image; items are tiles.
void BM_ClonePerTile(benchmark::State& state) {
  const auto bpp = static_cast<int32_t>(state.range(0));
  RavZTccb* t = Shared().section->CreateTccb(bpp, nullptr, 0, -1, 1, nullptr, -1);
  WriteImage(t, Lines(bpp), bpp, nullptr);
  // In tile units, width times height is the number of tiles the image covers.
  const RavZRect tiles = t->RectToTileRect(RavZRect(0, 0, kW, kH));
  const int64_t count = int64_t{tiles.Width()} * tiles.Height();
  for (auto _ : state) {
    RavZTccb* c = t->Clone(-1, 0, nullptr);
    if (c == nullptr) state.SkipWithError("clone failed");
    // The timer is paused around Free, so the figure covers Clone alone.
    state.PauseTiming();
    if (c != nullptr) c->Free();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  t->Free();
}
BENCHMARK(BM_ClonePerTile)->Arg(6)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
