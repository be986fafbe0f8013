// The development inputs' smoothing filter and the two colour-match line
// kernels on random data: a 15-line window of 1 to 64 pixels (signed or
// unsigned samples, noise around a level at a chosen scale, so that both
// sides of the distance threshold occur), then a line of samples (many
// above the table's end, negative ones for the signed kernel) through a
// colour match with a random tone curve and matrix.  Every result must
// equal a plain reference written from the filter's and the kernels' rules.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "RavE/inputs/RavEDevelopInput.h"
#include "RavZ/color/RavZColorMatch.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZByteReader.h"

namespace {

constexpr int32_t kR = RAVE_DEVELOP_SMOOTH_RADIUS;

[[noreturn]] void Fail(int check) {
  std::fprintf(stderr, "dev_input_smooth: check %d failed\n", check);
  std::abort();
}

int32_t Value(const _RAVZPIXEL48& p, int c, bool isSigned) {
  return isSigned ? static_cast<int16_t>(p.ch[c]) : static_cast<int32_t>(p.ch[c]);
}

// One walk of the filter: the candidates in their order of examination;
// the walk ends at the first one too far from the centre.
_RAVZPIXEL48 Walk(const _RAVZPIXEL48& centre, const std::vector<_RAVZPIXEL48>& candidates, bool isSigned) {
  int64_t sum[3] = {0, 0, 0};
  int32_t n = 0;
  for (const _RAVZPIXEL48& p : candidates) {
    int32_t d = 0;
    for (int c = 0; c < 3; ++c) d += std::abs(Value(p, c, isSigned) - Value(centre, c, isSigned));
    if (d > RAVE_DEVELOP_SMOOTH_THRESHOLD) break;
    for (int c = 0; c < 3; ++c) sum[c] += Value(p, c, isSigned);
    ++n;
  }
  if (n < 2) return centre;
  _RAVZPIXEL48 r;
  for (int c = 0; c < 3; ++c) {
    const int64_t lo = Value(centre, c, isSigned) - RAVE_DEVELOP_SMOOTH_LIMIT;
    const int64_t hi = Value(centre, c, isSigned) + RAVE_DEVELOP_SMOOTH_LIMIT;
    r.ch[c] = static_cast<uint16_t>(std::clamp(sum[c] / n, lo, hi));
  }
  return r;
}

// The column step at column x of the window: below, then above, k = 1..R.
_RAVZPIXEL48 Column(const std::vector<std::vector<_RAVZPIXEL48>>& lines, int32_t x, bool isSigned) {
  std::vector<_RAVZPIXEL48> candidates;
  for (int32_t k = 1; k <= kR; ++k) {
    candidates.push_back(lines[kR + k][x]);
    candidates.push_back(lines[kR - k][x]);
  }
  return Walk(lines[kR][x], candidates, isSigned);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RavZByteReader r(data, size);
  const uint8_t mode = r.u8();
  const bool isSigned = (mode & 1) != 0;
  const int32_t count = 1 + r.u8() % 64;
  const int32_t width = count + 2 * kR;
  const uint16_t level = r.u16le();
  // Steps of 1 to 64: noise mostly within the threshold at small steps,
  // exactly at it for step 48 and deltas of 1.
  const int32_t step = 1 + r.u8() % 64;

  std::vector<std::vector<_RAVZPIXEL48>> lines(RAVE_DEVELOP_SMOOTH_LINES, std::vector<_RAVZPIXEL48>(width));
  std::vector<const _RAVZPIXEL48*> pointers;
  for (auto& line : lines) {
    for (auto& p : line)
      for (uint16_t& v : p.ch) v = static_cast<uint16_t>(level + static_cast<int8_t>(r.u8()) * step);
    pointers.push_back(line.data());
  }
  std::vector<_RAVZPIXEL48> out(count), scratch(width);
  if (isSigned) {
    RavEDevelopInputSmoothLine(out.data(), pointers.data(), count, kR, scratch.data());
  } else {
    RavEDevelopInputSmoothLineU16(out.data(), pointers.data(), count, kR, scratch.data());
  }
  for (int32_t x = 0; x < count; ++x) {
    // The row step over column results, x + k and x - k for k = 0..R.
    std::vector<_RAVZPIXEL48> candidates;
    for (int32_t k = 0; k <= kR; ++k) {
      candidates.push_back(Column(lines, x + kR + k, isSigned));
      candidates.push_back(Column(lines, x + kR - k, isSigned));
    }
    const _RAVZPIXEL48 want = Walk(lines[kR][x + kR], candidates, isSigned);
    for (int c = 0; c < 3; ++c)
      if (out[x].ch[c] != want.ch[c]) Fail(1);
  }

  // The kernels: a power curve of exponent 0.3 .. 3.5 as the tone to undo,
  // and a matrix of elements in -2 .. 2 (or the identity, matrix step off).
  RavZCurve curve;
  if (curve.MakeGammaCurve(256, 0.3 + (r.u8() % 32) / 10.0, 0, 1.0) != 0) Fail(2);
  RavZMatrix3 m;
  m.SetIdentity();
  if (mode & 2)
    for (auto& row : m.m)
      for (double& v : row) v = static_cast<int8_t>(r.u8()) / 64.0;
  RavZColorMatch match;
  if (RavEDevelopInputSetupColorMatch(&match, m, RAVE_DEVELOP_INPUT_LEVEL, &curve) != 0) Fail(3);
  if (match.Build(nullptr) != 0) Fail(4);
  const int32_t n = match.GetTableLength();
  const uint16_t* lin = match.GetLinearTable();
  const int32_t* A = match.GetInputFixed();
  const bool on = match.IsInputMatrixActive();
  std::vector<_RAVZPIXEL48> samples(1 + r.u8() % 64);
  for (auto& p : samples)
    for (uint16_t& v : p.ch) v = r.u16le();
  std::vector<_RAVZPIXEL48> converted = samples;
  const int32_t k = static_cast<int32_t>(samples.size());
  if ((isSigned ? match.ConvertLineSigned(converted.data(), k) : match.ConvertLine(converted.data(), k)) != 0) Fail(5);
  for (size_t i = 0; i < samples.size(); ++i) {
    int64_t l[3];
    for (int c = 0; c < 3; ++c) {
      const int32_t v = Value(samples[i], c, isSigned);
      l[c] = v >= 0 ? lin[std::min(v, n - 1)] : -static_cast<int64_t>(lin[std::min(-v, n - 1)]);
    }
    for (int c = 0; c < 3; ++c) {
      int64_t v = on ? (A[3 * c] * l[0] + A[3 * c + 1] * l[1] + A[3 * c + 2] * l[2]) / 1024 : l[c];
      if (on || isSigned) v = std::clamp<int64_t>(v, 0, n - 1);
      if (converted[i].ch[c] != v) Fail(6);
    }
  }
  return 0;
}
