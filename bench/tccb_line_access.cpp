// Line-window access of a 6000 x 4000 tiled image of 6-byte pixels: PutLine
// and GetLine in orientations 1 (rows) and 6 (columns, turned), and an
// oriented copy of the whole image, beside a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbLineAccess.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "support/RavTestTempDir.h"

namespace {

// Times whole-image passes over tiled images held in one shared pool. Write and Read each open a
// line accessor on the full rectangle and move line after line through one buffer until none
// remain or a call fails. NewImage supplies the images and Free gives them back, which keeps room
// in the pool for the next iteration. Each figure counts kBytes once per pass.
constexpr int32_t kW = 6000;
constexpr int32_t kH = 4000;
constexpr int32_t kBpp = 6;
constexpr int32_t kB = 65536;
constexpr int64_t kBytes = int64_t{kW} * kH * kBpp;

// A pool that holds three images, so that nothing pages.
struct Setup {
  Setup() {
    // One image takes 6000 x 4000 x 6 = 144,000,000 bytes and three take 432,000,000; 7200 blocks
    // of 65,536 bytes give 471,859,200. Larger images need a larger count in both calls.
    mgr.InitPool(int64_t{7200} * kB, nullptr, 0, kB);
    section = mgr.CreateSection(int64_t{7200} * kB, "Bench", dir.path().c_str(), nullptr, 0);
  }
  // Members are destroyed in reverse order, so the manager goes before the directory whose path
  // its section was given.
  RavTestTempDir dir;
  RavZTccbManager mgr;
  RavZTccbSection* section = nullptr;
};

Setup& Shared() {
  static Setup s;
  return s;
}

RavZTccb* NewImage() { return Shared().section->CreateTccb(kBpp, nullptr, 0, -1, 1, nullptr, -1); }

// The first nonzero status ends the loop and is returned; Close runs even when Open or PutLine
// failed.
int16_t Write(RavZTccb* t, int32_t orientation, const std::vector<uint8_t>& line) {
  RavZTccbLineAccess a;
  const RavZRect r(0, 0, kW, kH);
  int16_t st = a.Open(t, orientation, true, &r);
  while (st == 0 && a.GetRemainingLines() > 0) st = a.PutLine(line.data());
  a.Close();
  return st;
}

int16_t Read(RavZTccb* t, int32_t orientation, std::vector<uint8_t>* line) {
  RavZTccbLineAccess a;
  const RavZRect r(0, 0, kW, kH);
  int16_t st = a.Open(t, orientation, false, &r);
  while (st == 0 && a.GetRemainingLines() > 0) st = a.GetLine(line->data());
  a.Close();
  return st;
}

std::vector<uint8_t> Line() {
  // Sized for the longer side, so one buffer fits rows of 6000 pixels as well as columns of 4000.
  std::vector<uint8_t> v(size_t(kW > kH ? kW : kH) * kBpp);
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 131 + (i >> 9));
  return v;
}

void BM_LinePut(benchmark::State& state) {
  const auto o = static_cast<int32_t>(state.range(0));
  const std::vector<uint8_t> line = Line();
  for (auto _ : state) {
    RavZTccb* t = NewImage();
    if (t == nullptr || Write(t, o, line) != 0) state.SkipWithError("write failed");
    state.PauseTiming();
    // SkipWithError does not leave the loop body, so a null image still gets this far.
    if (t != nullptr) t->Free();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_LinePut)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_LineGet(benchmark::State& state) {
  const auto o = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> line = Line();
  RavZTccb* t = NewImage();
  // The image is written in orientation 1 whichever orientation is read; Read then overwrites the
  // same buffer.
  Write(t, 1, line);
  for (auto _ : state) {
    if (Read(t, o, &line) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(line.data());
  }
  t->Free();
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_LineGet)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_CopyOriented(benchmark::State& state) {
  const auto o = static_cast<int32_t>(state.range(0));
  RavZTccb* src = NewImage();
  Write(src, 1, Line());
  for (auto _ : state) {
    RavZTccb* dst = NewImage();
    if (dst == nullptr || RavZTccbCopyOriented(dst, src, o, nullptr, 1, state.range(1) != 0) != 0) {
      state.SkipWithError("copy failed");
    }
    state.PauseTiming();
    if (dst != nullptr) dst->Free();
    state.ResumeTiming();
  }
  src->Free();
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_CopyOriented)->Args({1, 0})->Args({6, 0})->Args({6, 1})->Unit(benchmark::kMillisecond);

// Reference: memcpy of the same bytes between two flat images.
void BM_MemcpyReference(benchmark::State& state) {
  // Filling both vectors touches their memory before the timing starts.
  std::vector<uint8_t> a(static_cast<size_t>(kBytes), 1);
  std::vector<uint8_t> b(static_cast<size_t>(kBytes), 2);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMillisecond);

}  // namespace
