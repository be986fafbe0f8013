// Line conversions of the colour match object and the colour converters on
// 6000-pixel 48-bit lines, in MB/s beside memcpy of the same line, and table
// builds in ms at full scale 65535.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "RavZ/color/RavZColor3DMapping.h"
#include "RavZ/color/RavZColorLAB.h"
#include "RavZ/color/RavZColorMatch.h"
#include "RavZ/color/RavZColorUCS.h"

namespace {

// Each case builds its converter and input once, repeats one line conversion in the timed loop,
// then turns the iteration count into a byte rate; the build case instead repeats the whole
// set-up. Input comes from a fixed-seed generator, so runs and cases see the same samples.
// Conversions that work in place get their line restored inside the loop, so their rate includes
// one copy. The kernel choice is shared beyond a single object, so the case that sets it also puts
// it back.
constexpr int32_t kWidth = 6000;
constexpr double kBytes = kWidth * 6.0;

// A 64-bit linear congruential sequence supplies the samples, taken from its upper 31 bits and
// reduced to 0..top inclusive. Keep top at or below 65535, or the cast to 16 bits wraps.
std::vector<_RAVZPIXEL48> Line(uint32_t top) {
  std::vector<_RAVZPIXEL48> v(kWidth);
  uint64_t s = 12345;
  for (auto& p : v) {
    for (auto& c : p.ch) {
      s = s * 6364136223846793005ull + 1442695040888963407ull;
      c = static_cast<uint16_t>((s >> 33) % (top + 1));
    }
  }
  return v;
}

// Call after the timed loop, when the iteration count is final; each iteration counts as one line
// of 36,000 bytes.
void SetRate(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

// The negative terms and the 1.3 gain can push saturated colours below zero or above full scale.
RavZMatrix3 Mix() {
  RavZMatrix3 m;
  m.SetIdentity();
  m.m[0][0] = 1.3;
  m.m[1][0] = -0.2;
  m.m[2][0] = -0.1;
  m.m[0][2] = -0.15;
  return m;
}

void BM_Memcpy(benchmark::State& state) {
  const auto src = Line(65535);
  auto dst = src;
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), sizeof(_RAVZPIXEL48) * kWidth);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

void BM_ConvertLine(benchmark::State& state) {
  RavZColorMatch m;
  m.SetToneParams(2.2, 65535, nullptr, 100, 1, 1, 1);
  const RavZMatrix3 mix = Mix();
  m.SetInputMatrix(&mix);
  m.Build(nullptr);
  const auto src = Line(65535);
  auto line = src;
  for (auto _ : state) {
    // ConvertLine overwrites its input, so without this copy every pass after the first would
    // convert already converted samples.
    std::memcpy(line.data(), src.data(), sizeof(_RAVZPIXEL48) * kWidth);
    m.ConvertLine(line.data(), kWidth);
  }
  SetRate(state);
}

// Path 5 (no matrix, mode 1), path 7 (no matrix, mode 16) and path 4
// (matrix, mode 16, highlight) with the kernel choice of argument 1 (1 plain,
// 2 SSE2; both give the same lines) at the full scale of argument 2 (65535:
// whole levels, 4095: quarter levels), on samples up to that full scale.
void BM_ConvertAfter(benchmark::State& state) {
  const int path = static_cast<int>(state.range(0));
  const int32_t fullScale = static_cast<int32_t>(state.range(2));
  RavZColorMatch m;
  m.SetToneParams(2.2, fullScale, nullptr, 100, 1, 1, 1);
  if (path != 5) m.SetOutputMode(16, 255);
  m.m_dither = true;
  if (path == 4) {
    const RavZMatrix3 mix = Mix();
    m.SetOutputMatrix(&mix);
    m.m_highlightWeight = 0;
    m.m_highlightCompression = 128;
  }
  m.Build(nullptr);
  RavZColorMatchSetKernelChoice(static_cast<int32_t>(state.range(1)));
  const auto src = Line(static_cast<uint32_t>(fullScale));
  auto line = src;
  int32_t y = 0;
  for (auto _ : state) {
    std::memcpy(line.data(), src.data(), sizeof(_RAVZPIXEL48) * kWidth);
    // The row number advances with each pass, so successive iterations stand for successive image
    // rows even though the samples repeat.
    m.ConvertAfter(line.data(), kWidth, y++, 0);
  }
  // Back to choice 0, so that cases run later don't inherit this one's kernel.
  RavZColorMatchSetKernelChoice(0);
  SetRate(state);
}

RavZMatrix3 Identity() {
  RavZMatrix3 m;
  m.SetIdentity();
  return m;
}

template <class T>
void Converter(benchmark::State& state, bool inverse) {
  T c;
  c.SetRGBMatrix(Identity(), 65535);
  const auto src = Line(65535);
  std::vector<_RAVZPIXEL48> fwd(kWidth), out(kWidth);
  // Run once outside the timing, so the inverse case starts from real forward output rather than
  // arbitrary samples.
  c.ConvertLine(src.data(), fwd.data(), kWidth);
  for (auto _ : state) {
    if (inverse) {
      c.ConvertLineInverse(fwd.data(), out.data(), kWidth);
    } else {
      c.ConvertLine(src.data(), out.data(), kWidth);
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state);
}

void BM_UCSForward(benchmark::State& s) { Converter<RavZColorUCS>(s, false); }
void BM_UCSBack(benchmark::State& s) { Converter<RavZColorUCS>(s, true); }
void BM_LABForward(benchmark::State& s) { Converter<RavZColorLAB>(s, false); }
void BM_LABBack(benchmark::State& s) { Converter<RavZColorLAB>(s, true); }

void BM_Map3D(benchmark::State& state) {
  RavZColor3DMapping m(65535);
  _RAVZPIXEL48* n = m.GetTable()->GetNodes();
  // Channel 0 varies fastest and channel 2 slowest, 2704 being 52 * 52. Node 2757 = 2704 + 52 + 1
  // gets 400 in all three channels; the largest value, 400 * 51 = 20400, fits 16 bits.
  for (int i = 0; i < 52 * 52 * 52; ++i) {
    n[i].ch[0] = static_cast<uint16_t>(400 * (i % 52));
    n[i].ch[1] = static_cast<uint16_t>(400 * (i / 52 % 52));
    n[i].ch[2] = static_cast<uint16_t>(400 * (i / 2704));
  }
  const auto src = Line(65535);
  std::vector<_RAVZPIXEL48> out(kWidth);
  for (auto _ : state) {
    m.Map(src.data(), out.data(), kWidth, false);
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state);
}

// Mode 1, mode 16, mode 16 with dither to 255.
void BM_Build(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // A fresh object per iteration means every Build starts from nothing; construction, settings
    // and destruction are timed too.
    RavZColorMatch m;
    m.SetToneParams(2.2, 65535, nullptr, 100, 1, 1, 1);
    if (kind >= 1) m.SetOutputMode(16, kind == 2 ? 255 : -1);
    m.m_dither = kind == 2;
    m.Build(nullptr);
    benchmark::DoNotOptimize(m.GetToneTable(0));
  }
}

}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_ConvertLine);
BENCHMARK(BM_ConvertAfter)
    ->ArgNames({"path", "kernel", "fs"})
    ->Args({5, 0, 65535})
    ->Args({7, 0, 65535})
    ->Args({4, 1, 65535})
    ->Args({4, 2, 65535})
    ->Args({4, 1, 4095})
    ->Args({4, 2, 4095});
BENCHMARK(BM_UCSForward);
BENCHMARK(BM_UCSBack);
BENCHMARK(BM_LABForward);
BENCHMARK(BM_LABBack);
BENCHMARK(BM_Map3D);
BENCHMARK(BM_Build)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
