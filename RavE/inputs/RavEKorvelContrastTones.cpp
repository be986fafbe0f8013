// The conversion's contrast and tones for the camera contrast method: the
// contrast step becomes a contrast curve, shaped by the record's tone
// adjustment (a blend towards the soft or hard adjustment curve, and a
// softer or harder contrast on either side of the mid-tone pivot); the
// camera's tone curve comes from the maker note; the user tone carries the
// contrast curve to every channel once, through the record's tone tables
// (one per channel) when it has them.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "RavE/inputs/RavEKorvelNoteSteps.h"
#include "RavE/inputs/RavEKorvelToneCurves.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

constexpr int32_t kN = kRavEKvrContrastPoints;  // 4087 points, x step 1/4086
constexpr double kLast = kN - 1;

// The contrast of step c shifted by d steps (no overflow for any c).
double LevelFactor(int32_t c, int32_t d) {
  const int64_t level = int64_t{c} + d;
  return (level >= -4 && level <= 9) ? RavEKvrLevelFactor(static_cast<int32_t>(level)) : 1.0;
}

// The weight factor of a tone-adjustment value: |v| / 4, and 1.0 beyond 4.
double WeightFactor(int32_t v) { return std::min(std::abs(v), 4) / 4.0; }

// n points at x = i / (n - 1) with the values y(i, x).
int16_t SetSampled(RavZCurve& out, int32_t n, const auto& y) {
  std::unique_ptr<_RAVZVECTOR2[]> p(RavZCurve::NewPointArray(n));
  if (!p) return -1;
  for (int32_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) / (n - 1);
    p[i] = _RAVZVECTOR2{x, y(i, x)};
  }
  return out.SetPoints(p.get(), n, false);
}

// Blend of x with the adjustment curve S: weights (p, q) by value 1.
int16_t BlendCurve(RavZCurve& B, int32_t value1) {
  RavZCurve L, H;
  if (RavEKvrSharedToneCurves(kN, &L, &H) != 0) return -1;
  static constexpr double kP[5] = {1.0, 0.75, 0.5, 0.25, 0.0};
  const int32_t m = std::abs(value1);
  const double p = m <= 4 ? kP[m] : 1.0;
  const double q = m <= 4 ? 1.0 - p : 0.0;
  RavZCurve& S = value1 > 0 ? H : L;
  return SetSampled(B, kN, [&](int32_t, double x) { return p * x + q * S.EvaluateLinear(x, false); });
}

// Pivot shaping: below the pivot (value 3) and from it on (value 2) the
// contrast curve leans towards the curve of two steps more (C) or less (D)
// contrast, with a weight growing logarithmically away from the pivot.
int16_t ShapeAroundPivot(RavZCurve& A, int32_t c, int32_t value2, int32_t value3) {
  RavZCurve more, less;
  if (more.MakeToneCurve(kN, LevelFactor(c, 5), 0.461, 1.0) != 0 ||
      less.MakeToneCurve(kN, LevelFactor(c, 1), 0.461, 1.0) != 0)
    return -1;
  // The pivot: the input level that A maps to 118/255.
  RavZCurve inverse;
  if (inverse.AssignInverse(A) != 0) return -1;
  const double pivot = inverse.EvaluateLinear(0.4627450980392157, false) * kLast;
  // The weights need ln(k) and ln(4086 - k) above 0: a pivot outside 2..4084
  // leaves the curve as it is.
  if (!(pivot >= 2.0 && pivot < kLast - 1.0)) return 0;
  const int32_t k = static_cast<int32_t>(pivot);

  RavZBufferFLT64 w;
  if (!w.Alloc(kN, true)) return -1;
  std::fill(w.m_data, w.m_data + kN, 0.0);
  if (value3 != 0) {
    const double f = WeightFactor(value3);
    for (int32_t j = 0; j < k; ++j) w[j] = std::log(static_cast<double>(k - j)) / std::log(static_cast<double>(k)) * f;
  }
  if (value2 != 0) {
    const double f = WeightFactor(value2);
    for (int32_t j = k + 1; j < kN; ++j)
      w[j] = std::log(static_cast<double>(j - k)) / std::log(kLast - k) * f;
  }
  RavZCurve before(A);
  return SetSampled(A, kN, [&](int32_t j, double x) {
    const double a = before.EvaluateLinear(x, false);
    const int32_t v = j < k ? value3 : value2;
    if (v == 0) return a;
    // Below the pivot a positive value softens (D), from it on it hardens (C).
    const bool towardsMore = (j < k) == (v < 0);
    const double t = towardsMore ? more.EvaluateLinear(x, false) : less.EvaluateLinear(x, false);
    return (1 - w[j]) * a + w[j] * t;
  });
}

}  // namespace

void RavEKvrContrastAndTones(RavBRawReadParam& record, const RavBRawReadParam& work, const RavZTiffExifKorvel& note,
                             const RavEKvrNoteLists& lists, int32_t o, const RavEKvrModeSet* selected,
                             const RavEKvrModeSet* defaultSet, const uint8_t* toneTable, int32_t c,
                             int16_t& status) {
  // 1. The camera contrast step is consumed here.
  record.SetContrast(0, nullptr, nullptr, nullptr, nullptr);

  // 2. Contrast curve.
  RavZCurve A;
  if (A.MakeToneCurve(kN, LevelFactor(c, 3), 0.461, 1.0) != 0) status = -1;

  // 3.-6. Tone adjustment.
  int16_t value1 = 0, value3 = 0;
  bool flag = false;
  uint16_t value2Bits = 0;
  work.GetToneAdjust(&value1, &flag, &value2Bits, &value3);
  const int32_t value2 = static_cast<int16_t>(value2Bits);
  RavZCurve B;
  if (value1 != 0 && BlendCurve(B, value1) != 0) status = -1;
  if (flag && A.GetCount() >= 2 && ShapeAroundPivot(A, c, value2, value3) != 0) status = -1;
  if (value1 != 0) A = A.Compose(B);

  // 7. The camera's tone curve.
  RavZCurve T;
  const bool present =
      RavEKvrCameraToneCurve(note, lists, o, selected, defaultSet, toneTable, RavEKvrToneRules::kConversion, T, status);
  if (present) record.SetTone(2, &T, nullptr, nullptr, nullptr);

  // 8. User tone.
  const int32_t code = work.GetToneCurveTable(nullptr, nullptr, nullptr);
  if (code == 11999) {
    // The camera's tables applied after the contrast curve, per channel.
    constexpr int32_t n = RavBRawReadParam::kToneTableSize;
    std::unique_ptr<uint16_t[]> tables(new (std::nothrow) uint16_t[3 * n]);
    std::unique_ptr<uint16_t[]> map(new (std::nothrow) uint16_t[n]);
    if (!tables || !map) {
      status = -1;
      return;
    }
    work.GetToneCurveTable(tables.get(), tables.get() + n, tables.get() + 2 * n);
    for (int32_t k = 0; k < n; ++k) {
      const uint16_t v = RavZRoundU16(A.EvaluateLinear(static_cast<double>(k) / (n - 1), false) * (n - 1));
      map[k] = std::min<uint16_t>(v, RavBRawReadParam::kToneTableMax);
    }
    RavZCurve C[3];
    for (int32_t i = 0; i < 3; ++i) {
      const uint16_t* t = tables.get() + i * n;
      if (SetSampled(C[i], n, [&](int32_t l, double) { return t[map[l]] / double(n - 1); }) != 0)
        status = -1;
    }
    // One table per channel slot, the master left as the record has it (the
    // output side applies the master after each channel curve, so a table in
    // the master slot would reach green and blue twice).  The tables come
    // last to first: the first table the parameter was given is red's.
    record.SetUserTone(1, 0, nullptr, 0, &C[2], 0, &C[1], 0, &C[0], 0);
  } else if (present) {
    // The contrast curve as the master: every channel gets it once.
    record.SetUserTone(1, 0, &A, 0, nullptr, 1, nullptr, 1, nullptr, 1);
  }
}
