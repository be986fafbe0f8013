// The non-linear tone stage: parameters, table building and line kernels.
#include "RavE/preprocess/RavEISDevelopNonlinear.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RavE/demosaic_core/RavECFACode.h"
#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZDebugAssert.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

#if defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
// The highlight clip of the plain tone kernel has an AVX2 form (four pixels
// side by side), compiled for that target and chosen at run time.
#define RAVE_CLIP_WIDE 1
#define RAVE_CLIP_AVX2 __attribute__((target("avx2")))
#endif

namespace {

constexpr const char* kRavEISDevelopNonlinearLockLabel = ".\\RavEISDevelopNonlinear.cpp";
// No 16-bit sample indexes a table beyond this.
constexpr int64_t kMaxHeld = 65536;
constexpr double kDesatLimit = 1099511627776.0;  // 2^40

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline void Store16(uint8_t* p, int64_t v) {
  const uint16_t s = static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
  std::memcpy(p, &s, 2);
}

inline int64_t Clamp16(int64_t v) { return v < 0 ? 0 : (v > 65535 ? 65535 : v); }

// Table lookup with the index held to the last entry.
inline int64_t Lookup(const uint16_t* t, int32_t length, int64_t v) {
  return t[v < length ? (v < 0 ? 0 : v) : length - 1];
}

// Piecewise-linear value of a curve without touching its segment cursor:
// the segment is the last one starting at or before x (the first one for x
// before the curve), extended beyond both ends; fewer than two points give x.
double EvaluateLinearAt(const RavZCurve& curve, double x) {
  const int32_t n = curve.GetCount();
  const _RAVZVECTOR2* p = curve.GetPoints();
  if (n < 2 || !p) return x;
  int32_t lo = 0, hi = n - 2;
  if (!(x >= p[0].x)) {
    hi = 0;
  } else {
    while (lo < hi) {
      const int32_t mid = (lo + hi + 1) / 2;
      if (p[mid].x <= x)
        lo = mid;
      else
        hi = mid - 1;
    }
  }
  const _RAVZVECTOR2& a = p[hi];
  const _RAVZVECTOR2& b = p[hi + 1];
  if (b.x == a.x) return a.y;
  return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
}

// A ramp of three points: 0 up to the black, then rising with the slope.
void MakeRamp(RavZCurve* curve, double black, double top) {
  const _RAVZVECTOR2 points[3] = {{0, 0}, {black, 0}, {black + 1, top}};
  curve->SetPoints(points, 3, true);
  curve->PrepareSpline();  // a ramp through the origin may have too few distinct points
}

// The highlight clip of one pixel (v = B, G, R) at white level w.
void ClipHighlight(int64_t* v, int64_t w, int64_t b, int64_t c, int64_t g, bool grey) {
  const bool over[3] = {v[0] > w, v[1] > w, v[2] > w};
  if (!over[0] && !over[1] && !over[2]) return;
  const bool all = over[0] && over[1] && over[2];
  if (!grey && all) {
    v[0] = v[1] = v[2] = w;
    return;
  }
  int64_t s = 0;
  for (int k = 0; k < 3; ++k) {
    if (!over[k]) {
      s += v[k];
      continue;
    }
    const int64_t excess = v[k] - w;
    s += b <= 0 ? w : w + excess * b / 256;
    if (c != 256) v[k] = w + excess * c / 256;
  }
  if (grey && (all || s / 3 >= w)) {
    const int64_t grey_value = std::min<int64_t>(65535, w + ((s / 3 - w) * g) / 16);
    v[0] = v[1] = v[2] = grey_value;
    return;
  }
  const int64_t t = s - 2 * w;
  int x, y, z;
  if (v[2] >= v[1] && v[2] >= v[0]) {
    x = 2, y = 1, z = 0;
  } else if (v[1] >= v[0]) {
    x = 1, y = 2, z = 0;
  } else {
    x = 0, y = 2, z = 1;
  }
  const int64_t X = v[x], Y = v[y], Z = v[z];
  const int64_t d = 2 * X - Y - Z;
  if (d == 0) return;
  int64_t ny = ((X - Y) * t + w * (X - Z)) / d;
  int64_t nz = ((X - Z) * t + w * (X - Y)) / d;
  if (!grey) {
    ny = std::min(ny, w);
    nz = std::min(nz, w);
  }
  v[x] = w;
  v[y] = ny;
  v[z] = nz;
}

#if defined(RAVE_CLIP_WIDE)
// ClipHighlight of four pixels at once, one per double lane: v0, v1, v2 hold
// the pixels' B, G and R.  Every value is an integer held exactly: the
// samples and the white lie in 0 .. 65535 (the caller's bound), b and c in
// 0 .. 256, so an excess scaled by b / 256 or c / 256 is a product of
// integers below 2^25 by a power of two, the sum s is below 2^18 and
// (s / 3 - w) g below 2^47 for a 32-bit g; the numerators of the two
// shares are below 2^36 and their divisor 2X - Y - Z below 2^18, so the
// correctly rounded quotients truncate as the integer divisions do (a
// quotient lies on an integer or at least 1 / d from one).  Lanes without
// a channel above the white keep their values; every result is clamped to
// 0 .. 65535, as the store does.
RAVE_CLIP_AVX2 inline void ClipHighlightLanes(__m256d* v0, __m256d* v1, __m256d* v2, double w, int32_t b, int32_t c,
                                              int32_t g, bool grey) {
  constexpr int kTowardZero = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
  const __m256d W = _mm256_set1_pd(w), zero = _mm256_setzero_pd();
  const __m256d x0 = *v0, x1 = *v1, x2 = *v2;
  const __m256d o0 = _mm256_cmp_pd(x0, W, _CMP_GT_OQ), o1 = _mm256_cmp_pd(x1, W, _CMP_GT_OQ);
  const __m256d o2 = _mm256_cmp_pd(x2, W, _CMP_GT_OQ);
  const __m256d any = _mm256_or_pd(_mm256_or_pd(o0, o1), o2), all = _mm256_and_pd(_mm256_and_pd(o0, o1), o2);
  const __m256d bf = _mm256_set1_pd(b / 256.0), cf = _mm256_set1_pd(c / 256.0);
  // The white plus the excess scaled by f, where the channel is above it.
  const auto scaled = [&](__m256d x, __m256d over, __m256d f) RAVE_CLIP_AVX2 {
    const __m256d part = _mm256_round_pd(_mm256_mul_pd(_mm256_sub_pd(x, W), f), kTowardZero);
    return _mm256_blendv_pd(x, _mm256_add_pd(W, part), over);
  };
  const __m256d s = _mm256_add_pd(_mm256_add_pd(scaled(x0, o0, bf), scaled(x1, o1, bf)), scaled(x2, o2, bf));
  const __m256d k0 = scaled(x0, o0, cf), k1 = scaled(x1, o1, cf), k2 = scaled(x2, o2, cf);
  // s / 3 truncated: s is a whole number in 0 .. 2^18, and (s + 1/2) / 3
  // lies at least 1/6 from a whole number, much farther than the rounding
  // of the reciprocal and the product moves it.
  const __m256d third = _mm256_round_pd(
      _mm256_mul_pd(_mm256_add_pd(s, _mm256_set1_pd(0.5)), _mm256_set1_pd(1.0 / 3.0)), kTowardZero);
  const __m256d greyShift =
      _mm256_round_pd(_mm256_mul_pd(_mm256_sub_pd(third, W), _mm256_set1_pd(g / 16.0)), kTowardZero);
  const __m256d greyValue = _mm256_min_pd(_mm256_set1_pd(65535.0), _mm256_add_pd(W, greyShift));
  const __m256d top = _mm256_set1_pd(65535.0);
  // Four pixels with every channel above the white (a blown sky) all take
  // the white, or the grey value: the shares are not needed.
  if (_mm256_movemask_pd(all) == 0xF) {
    const __m256d value = grey ? _mm256_min_pd(_mm256_max_pd(greyValue, zero), top) : W;
    *v0 = *v1 = *v2 = value;
    return;
  }
  // The largest channel X (R, then G, before B on ties) and the other two.
  const __m256d is2 = _mm256_and_pd(_mm256_cmp_pd(k2, k1, _CMP_GE_OQ), _mm256_cmp_pd(k2, k0, _CMP_GE_OQ));
  const __m256d is1 = _mm256_andnot_pd(is2, _mm256_cmp_pd(k1, k0, _CMP_GE_OQ));
  const __m256d is0 = _mm256_andnot_pd(_mm256_or_pd(is2, is1), _mm256_cmp_pd(zero, zero, _CMP_EQ_OQ));
  const __m256d X = _mm256_blendv_pd(_mm256_blendv_pd(k0, k1, is1), k2, is2);
  const __m256d Y = _mm256_blendv_pd(k2, k1, is2), Z = _mm256_blendv_pd(k0, k1, is0);
  const __m256d d = _mm256_sub_pd(_mm256_sub_pd(_mm256_add_pd(X, X), Y), Z);
  const __m256d level = _mm256_cmp_pd(d, zero, _CMP_EQ_OQ);
  const __m256d divisor = _mm256_blendv_pd(d, _mm256_set1_pd(1.0), level);
  const __m256d t = _mm256_sub_pd(s, _mm256_add_pd(W, W));
  const __m256d xy = _mm256_sub_pd(X, Y), xz = _mm256_sub_pd(X, Z);
  __m256d ny = _mm256_round_pd(
      _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(xy, t), _mm256_mul_pd(W, xz)), divisor), kTowardZero);
  __m256d nz = _mm256_round_pd(
      _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(xz, t), _mm256_mul_pd(W, xy)), divisor), kTowardZero);
  if (!grey) {
    ny = _mm256_min_pd(ny, W);
    nz = _mm256_min_pd(nz, W);
  }
  __m256d r0 = _mm256_blendv_pd(nz, W, is0);
  __m256d r1 = _mm256_blendv_pd(_mm256_blendv_pd(nz, ny, is2), W, is1);
  __m256d r2 = _mm256_blendv_pd(ny, W, is2);
  // 2X - Y - Z of 0: the three as kept.
  r0 = _mm256_blendv_pd(r0, k0, level);
  r1 = _mm256_blendv_pd(r1, k1, level);
  r2 = _mm256_blendv_pd(r2, k2, level);
  const __m256d flat = grey ? _mm256_or_pd(all, _mm256_cmp_pd(third, W, _CMP_GE_OQ)) : all;
  const __m256d flatValue = grey ? greyValue : W;
  const auto finish = [&](__m256d r, __m256d x) RAVE_CLIP_AVX2 {
    r = _mm256_blendv_pd(x, _mm256_blendv_pd(r, flatValue, flat), any);
    return _mm256_min_pd(_mm256_max_pd(r, zero), top);
  };
  *v0 = finish(r0, x0);
  *v1 = finish(r1, x1);
  *v2 = finish(r2, x2);
}

// FilterClip without a roll-off table, four pixels at a time: the plain
// loop's lookups, one test of the four for a channel above the white, and
// then either the plain stores or the clip of all four in lanes (a lane
// without a channel above the white keeps its values).  One branch per four
// pixels instead of one per pixel: on a well-exposed picture about half the
// pixels are above the white, and a per-pixel test follows the picture.  The
// last pixels of the line get the plain clip.
RAVE_CLIP_AVX2 void FilterClipLanes(uint8_t* line, int32_t count, int32_t step, const uint16_t* const* t,
                                    const int32_t* n, int32_t white, int32_t b, int32_t c, int32_t g, bool grey) {
  const __m128i W = _mm_set1_epi32(white);
  int32_t i = 0;
  for (; i + 4 <= count; i += 4, line += 4 * step) {
    uint8_t* const p[4] = {line, line + step, line + 2 * step, line + 3 * step};
    const auto channel = [&](int j) RAVE_CLIP_AVX2 {
      return _mm_setr_epi32(static_cast<int32_t>(Lookup(t[j], n[j], Load16(p[0] + 2 * j))),
                            static_cast<int32_t>(Lookup(t[j], n[j], Load16(p[1] + 2 * j))),
                            static_cast<int32_t>(Lookup(t[j], n[j], Load16(p[2] + 2 * j))),
                            static_cast<int32_t>(Lookup(t[j], n[j], Load16(p[3] + 2 * j))));
    };
    __m128i v[3] = {channel(0), channel(1), channel(2)};
    const __m128i over =
        _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(v[0], W), _mm_cmpgt_epi32(v[1], W)), _mm_cmpgt_epi32(v[2], W));
    if (!_mm_testz_si128(over, over)) {
      __m256d c0 = _mm256_cvtepi32_pd(v[0]), c1 = _mm256_cvtepi32_pd(v[1]), c2 = _mm256_cvtepi32_pd(v[2]);
      ClipHighlightLanes(&c0, &c1, &c2, white, b, c, g, grey);
      v[0] = _mm256_cvttpd_epi32(c0);
      v[1] = _mm256_cvttpd_epi32(c1);
      v[2] = _mm256_cvttpd_epi32(c2);
    }
    // Table values and clipped ones lie in 0 .. 65535, so the saturating
    // pack leaves them as they are (and needs no clamp per store).
    const auto store = [&](int j) RAVE_CLIP_AVX2 {
      const __m128i h = _mm_packus_epi32(v[j], v[j]);
      const auto put = [&](uint8_t* at, int word) {
        const auto s = static_cast<uint16_t>(word);
        std::memcpy(at + 2 * j, &s, 2);
      };
      put(p[0], _mm_extract_epi16(h, 0));
      put(p[1], _mm_extract_epi16(h, 1));
      put(p[2], _mm_extract_epi16(h, 2));
      put(p[3], _mm_extract_epi16(h, 3));
    };
    store(0);
    store(1);
    store(2);
  }
  for (; i < count; ++i, line += step) {
    int64_t v[3] = {Lookup(t[0], n[0], Load16(line)), Lookup(t[1], n[1], Load16(line + 2)),
                    Lookup(t[2], n[2], Load16(line + 4))};
    ClipHighlight(v, white, b, c, g, grey);
    for (int j = 0; j < 3; ++j) Store16(line + 2 * j, v[j]);
  }
}
#endif

RavYPerformanceProfiler& ProfilerBayer() {
  static RavYPerformanceProfiler p("RavEISDevelopNonlinear::FilteringLine() : BAYER かかる時間");
  return p;
}
RavYPerformanceProfiler& ProfilerBGR() {
  static RavYPerformanceProfiler p("RavEISDevelopNonlinear::FilteringLine() : BGR かかる時間");
  return p;
}
RavYPerformanceProfiler& ProfilerBGR2() {
  static RavYPerformanceProfiler p("RavEISDevelopNonlinear::FilteringLine2() : BGR かかる時間");
  return p;
}
RavYPerformanceProfiler& ProfilerLUT() {
  static RavYPerformanceProfiler p("RavEISDevelopNonlinear::MakeUpLUT() : かかる時間");
  return p;
}
RavYPerformanceProfiler& ProfilerLUTL() {
  static RavYPerformanceProfiler p("RavEISDevelopNonlinear::MakeUpLUTL() : かかる時間");
  return p;
}

}  // namespace

// Per-line constants of the reconstruction kernel.
struct RavEISDevelopNonlinear::LineConstants {
  int64_t lumWeight[3] = {0, 0, 0};
  int64_t rollBlend = 0;
  bool desaturate = false;
  int64_t C[3] = {0, 0, 0};
  int64_t F[3] = {0, 0, 0};
  int64_t R[3] = {0, 0, 0};
  bool weighted = false;
  int64_t share[3] = {0, 0, 0};
  int64_t gamut[3][3] = {};  // [input][output], 1/1024
};

RavEISDevelopNonlinear::RavEISDevelopNonlinear() = default;

RavEISDevelopNonlinear::~RavEISDevelopNonlinear() = default;

// --- Setters --------------------------------------------------------------------------

void RavEISDevelopNonlinear::FreeComponentTables() {
  for (int k = 0; k < 4; ++k) {
    if (m_tables[k].GetData()) m_tables[k].Free();
    m_nominal[k] = 0;
  }
}

void RavEISDevelopNonlinear::StoreLevels(double redBlack, double greenBlack, double blueBlack, double redGain,
                                         double blueGain, double gain, bool normalise,
                                         const RavZCurveRGB* curves) {
  m_level[0] = redBlack;
  m_level[1] = greenBlack;
  m_level[2] = blueBlack;
  m_level[3] = redGain;
  m_level[4] = blueGain;
  m_level[5] = gain;
  m_normalise = normalise ? 1 : 0;
  if (curves) {
    m_userCurves.Set(&curves->GetCurve(0), &curves->GetCurve(1), &curves->GetCurve(2));
  } else {
    m_userCurves.Set(nullptr, nullptr, nullptr);
  }
}

int16_t RavEISDevelopNonlinear::SetLevels(double redBlack, double greenBlack, double blueBlack, double redGain,
                                          double blueGain, double gain, bool normalise,
                                          const RavZCurveRGB* curves) {
  StoreLevels(redBlack, greenBlack, blueBlack, redGain, blueGain, gain, normalise, curves);
  m_deferred = 0;
  return MakeUpCurves(redBlack, greenBlack, blueBlack, redGain, blueGain, gain, normalise, curves);
}

int16_t RavEISDevelopNonlinear::Set(const RavZCurve* c0, const RavZCurve* c1, const RavZCurve* c2) {
  RavZDebugAssert(0, kRavEISDevelopNonlinearLockLabel, __LINE__,
                  "RavEISDevelopNonlinear::Set() : 現在は、このインターフェースでの設定は、グローバルキャッシュのための"
                  "キー生成に反映されません。グローバルキャッシュ機構を使用する場合にはコーディングしてください。",
                  0);
  const RavZCurve* given[3] = {c0, c1, c2};
  for (int k = 0; k < 3; ++k) {
    if (given[k])
      m_curves[k] = *given[k];
    else
      m_curves[k].Clear();
  }
  FreeComponentTables();
  return 0;
}

int16_t RavEISDevelopNonlinear::SetLevelsDeferred(double redBlack, double greenBlack, double blueBlack,
                                                  double redGain, double blueGain, double gain, bool normalise,
                                                  const RavZCurveRGB* curves) {
  StoreLevels(redBlack, greenBlack, blueBlack, redGain, blueGain, gain, normalise, curves);
  m_deferred = 1;
  return 0;
}

int16_t RavEISDevelopNonlinear::SetHighlightClip(int32_t b, int32_t c, int32_t g) {
  if (b < 0 || c < 0) {
    m_clip = 0;
    m_greyFactor = 0;
    return 0;
  }
  if (b > 256 || c > 256) return -1;
  m_blend = b;
  m_compress = c;
  m_greyFactor = g;
  m_clip = 1;
  return 0;
}

int16_t RavEISDevelopNonlinear::SetRollOff(double parameter, int32_t level) {
  if (RavZEqualRel(parameter, 1.0, RAVZ_TOLERANCE)) {
    m_rollOff = 1.0;
  } else if (parameter > 1.0 && std::isfinite(parameter)) {
    m_rollOff = parameter;
  } else {
    return -1;
  }
  m_rollOffLevel = level;
  if (m_tables[kRollOff].GetData()) m_tables[kRollOff].Free();
  m_nominal[kRollOff] = 0;
  return 0;
}

int16_t RavEISDevelopNonlinear::SetInputScale(double factor) {
  if (RavZEqualRel(factor, 1.0, RAVZ_TOLERANCE)) {
    m_inputScale = 1.0;
    return 0;
  }
  if (!(factor > 1.0) || !std::isfinite(factor)) return -1;
  m_inputScale = factor;
  return 0;
}

int16_t RavEISDevelopNonlinear::SetReconstructStrength(double strength) {
  if (RavZEqualRel(strength, -1.0, RAVZ_TOLERANCE)) {
    m_reconstruct = -1.0;
    m_strength = 0;
    return 0;
  }
  const double tolerance = RAVZ_TOLERANCE * std::fabs(strength);
  if (!(strength >= -tolerance && strength <= 1.0 + tolerance)) return -1;
  m_reconstruct = strength;
  m_strength = RavZRound(256.0 * strength);
  return 0;
}

int16_t RavEISDevelopNonlinear::SetHighlightDesaturation(double start, double ratio, const RavZVector3* weights) {
  if (!(ratio < 1.0)) return -1;  // a ratio of 1 or more, or not a number
  if (std::fabs(start) <= RAVZ_TOLERANCE) {
    m_desatStart = 0;
    m_desatRatio = ratio;
    m_desatWeights[0] = m_desatWeights[1] = m_desatWeights[2] = 0;
    return 0;
  }
  if (!(start > 0) || !std::isfinite(start) || !std::isfinite(ratio)) return -1;
  m_desatStart = start;
  m_desatRatio = ratio;
  if (weights && weights->Length() > RAVZ_TOLERANCE && std::isfinite(weights->Length())) {
    m_desatWeights[0] = weights->x;
    m_desatWeights[1] = weights->y;
    m_desatWeights[2] = weights->z;
  } else {
    m_desatWeights[0] = m_desatWeights[1] = m_desatWeights[2] = 0;
  }
  return 0;
}

int16_t RavEISDevelopNonlinear::SetLightnessCurve(const RavZCurve* curve) {
  if (curve)
    m_lightnessCurve = *curve;
  else
    m_lightnessCurve.Clear();
  if (m_tables[kLightness].GetData()) m_tables[kLightness].Free();
  m_nominal[kLightness] = 0;
  return 0;
}

int16_t RavEISDevelopNonlinear::SetLuminanceMatrix(const RavZMatrix3& matrix) {
  RavZMatrix3 reversed;
  matrix.Reverse(&reversed);
  RavZMatrix3ToFixed16(&m_luminanceFixed, reversed);
  m_luminanceMatrix = matrix;
  m_luminanceSet = 1;
  return 0;
}

int16_t RavEISDevelopNonlinear::SetGamutMatrix(const RavZMatrix3* matrix) {
  if (!matrix) {
    m_gamutSet = 0;
    return 0;
  }
  RavZMatrix3ToFixed16(&m_gamutFixed, *matrix);
  m_gamutSet = 1;
  return 0;
}

int16_t RavEISDevelopNonlinear::SetSourceRaw(RavEImageServer* source) {
  if (!source) return -1;
  switch (source->GetPixelFormat()) {
    case 17:
    case 47:
    case 48:
    case 560:
    case 4010:
    case 4011:
      return RavEImageServerFilter::SetSourceRaw(source);
    default:
      return -1;
  }
}

// --- Attributes -----------------------------------------------------------------------

void RavEISDevelopNonlinear::GetChannelInfo(RavZChannelInfo* out) {
  if (!out) return;
  RavZChannelInfo ci;
  GetSourceChannelInfo(&ci);
  // A channel's white: its source white through the curve.  A curve that
  // maps the whole range below one level (a tiny gain) still leaves the
  // channel a white of 1: a white of 0 is no range, and the stages after
  // this one could not map onto it.
  auto through = [](const RavZCurve& curve, uint16_t white) {
    const uint16_t mapped = RavZFloorToU16(EvaluateLinearAt(curve, 1.0) * white);
    return white > 0 && mapped == 0 ? uint16_t{1} : mapped;
  };
  if (GetSourcePixelFormat() == 560) {
    if (m_lightnessCurve.GetCount() >= 2) ci.ch[0] = through(m_lightnessCurve, ci.ch[0]);
  } else {
    for (int k = 0; k < 3; ++k) {
      if (m_curves[k].GetCount() >= 2) ci.ch[k] = through(m_curves[k], ci.ch[k]);
    }
    if (m_clip) {
      const uint16_t lowest = std::min({ci.ch[0], ci.ch[1], ci.ch[2]});
      ci.ch[0] = ci.ch[1] = ci.ch[2] = lowest;
    }
  }
  *out = ci;
}

int16_t RavEISDevelopNonlinear::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_DEVELOP_NONLINEAR);
  for (double v : m_level) local.AddDouble(v);
  local.AddFlag(m_normalise != 0);
  local.AddCurveRGB(m_userCurves);
  local.AddFlag(m_clip != 0);
  if (m_clip) {
    local.AddInt32(static_cast<uint32_t>(m_blend));
    local.AddInt32(static_cast<uint32_t>(m_compress));
  }
  local.AddInt32(static_cast<uint32_t>(m_greyFactor));
  local.AddDouble(m_rollOff);
  local.AddInt32(static_cast<uint32_t>(m_rollOffLevel));
  local.AddDouble(m_reconstruct);
  if (m_luminanceSet) {
    for (int32_t v : m_luminanceFixed.c) local.AddInt32(static_cast<uint32_t>(v));
  }
  local.AddDouble(m_inputScale);
  local.AddDouble(m_desatStart);
  local.AddDouble(m_desatRatio);
  for (double v : m_desatWeights) local.AddDouble(v);
  if (m_lightnessCurve.GetCount() >= 2) local.AddCurve(m_lightnessCurve);
  RavEAddStageKey(key, key2, rect, local, 0, 0);
  return 0;
}

// --- Curves and tables -------------------------------------------------------------------

int16_t RavEISDevelopNonlinear::MakeUpCurves(double redBlack, double greenBlack, double blueBlack, double redGain,
                                             double blueGain, double gain, bool normalise,
                                             const RavZCurveRGB* curves) {
  if (normalise) gain = gain / (1.0 - std::max({redBlack, greenBlack, blueBlack}));
  RavZCurve ramp[3];
  MakeRamp(&ramp[2], redBlack, gain * redGain);
  MakeRamp(&ramp[1], greenBlack, gain);
  MakeRamp(&ramp[0], blueBlack, gain * blueGain);
  if (curves && curves->IsActive()) {
    for (int k = 0; k < 3; ++k) {
      const RavZCurve& user = curves->GetCurve(k);
      if (user.GetCount() >= 2) ramp[k] = ramp[k].Compose(user);
    }
  }
  for (int k = 0; k < 3; ++k) m_curves[k] = ramp[k];
  FreeComponentTables();
  return 0;
}

int64_t RavEISDevelopNonlinear::NominalLength(int32_t c) const {
  if (m_inputScale > 1.0) return std::min<int64_t>(int64_t{RavZCeilEps(c * m_inputScale)} + 1, INT32_MAX);
  return int64_t{c} + 1;
}

int16_t RavEISDevelopNonlinear::FillTable(RavZBufferINT16U* table, RavZCurve& curve, int32_t c, int64_t nominal,
                                          int32_t* last) {
  const int32_t held = static_cast<int32_t>(std::min(nominal, kMaxHeld));
  if (!table->AllocWithRetry(held, true, -1)) return -1;
  uint16_t* t = table->GetData();
  const double dc = c;
  for (int32_t i = 0; i < held; ++i) t[i] = RavZFloorToU16(curve.EvaluateLinear(i / dc, false) * dc);
  *last = nominal > held ? RavZFloorToU16(curve.EvaluateLinear(static_cast<double>(nominal - 1) / dc, false) * dc)
                         : t[held - 1];
  return 0;
}

int16_t RavEISDevelopNonlinear::MakeUpLUT() {
  RavZChannelInfo ci;
  GetSourceChannelInfo(&ci);
  const int32_t c[3] = {ci.ch[0], ci.ch[1], ci.ch[2]};
  // A white level of 0 leaves no range to map the table indices onto.
  if (c[0] == 0 || c[1] == 0 || c[2] == 0) return -1;
  RavYPerformanceScope scope;
  bool rebuilt = false;
  for (int k = 0; k < 3; ++k) {
    const int64_t n = NominalLength(c[k]);
    if (m_nominal[k] == n && m_tableWhite[k] == c[k] && m_tables[k].GetData()) continue;
    if (!rebuilt) scope.Begin(&ProfilerLUT());
    rebuilt = true;
    m_nominal[k] = 0;
    if (FillTable(&m_tables[k], m_curves[k], c[k], n, &m_lastEntry[k]) != 0) {
      scope.Stop();
      return -1;
    }
    m_nominal[k] = n;
    m_tableWhite[k] = c[k];
  }
  if (rebuilt) {
    DerivedLevels d{};
    for (int k = 0; k < 3; ++k) {
      d.Wend = std::max(d.Wend, m_lastEntry[k]);
      d.W[k] = m_tables[k].GetData()[c[k]];
      d.H[k] = static_cast<int32_t>(std::floor(0.5 * d.W[k] + 0.5));
    }
    d.Wmax = std::max({d.W[0], d.W[1], d.W[2]});
    d.Wmin = std::min({d.W[0], d.W[1], d.W[2]});
    for (int k = 0; k < 3; ++k)
      d.K[k] = static_cast<int32_t>((256 * int64_t{d.Wmax} - 256 * int64_t{d.W[k]}) /
                                    std::max<int64_t>(1, int64_t{d.W[k]} - d.H[k]));
    m_levels = d;
    scope.Stop();
  }

  // The roll-off table.
  if (m_rollOff > 1.0 && m_rollOffLevel >= 1) {
    const int32_t M = m_inputScale > 1.0 ? m_levels.Wend : m_levels.Wmax;
    if (m_nominal[kRollOff] == int64_t{M} + 1 && m_tables[kRollOff].GetData()) return 0;
    m_nominal[kRollOff] = 0;
    if (!m_tables[kRollOff].AllocWithRetry(M + 1, true, -1)) return -1;
    RavZCurve roll;
    double kneeFraction = 0;
    const int16_t st = roll.MakeShoulderCurve(256, m_rollOff, nullptr, &kneeFraction, 1.0);
    if (st != 0) {
      // What the table held would be undefined: it is rebuilt next time.
      // (The curve maker's early returns answer 1, which is no cancel here.)
      m_tables[kRollOff].Free();
      return st > 0 ? int16_t{-1} : st;
    }
    const double N = m_rollOffLevel;
    m_knee = RavZFloorEps(N * kneeFraction);
    uint16_t* t3 = m_tables[kRollOff].GetData();
    for (int32_t v = 0; v <= M; ++v) t3[v] = RavZFloorToU16(roll.EvaluateLinear(v / N, false) * N);
    m_nominal[kRollOff] = int64_t{M} + 1;
  } else {
    m_knee = 0;
    if (m_tables[kRollOff].GetData()) m_tables[kRollOff].Free();
    m_nominal[kRollOff] = 0;
  }
  return 0;
}

int16_t RavEISDevelopNonlinear::MakeUpLUTL() {
  RavZChannelInfo ci;
  GetSourceChannelInfo(&ci);
  const int32_t c0 = ci.ch[0];
  if (c0 == 0) return -1;
  const int64_t n = NominalLength(c0);
  if (m_nominal[kLightness] == n && m_tableWhite[kLightness] == c0 && m_tables[kLightness].GetData()) return 0;
  RavYPerformanceScope scope;
  scope.Begin(&ProfilerLUTL());
  m_nominal[kLightness] = 0;
  const int16_t st = FillTable(&m_tables[kLightness], m_lightnessCurve, c0, n, &m_lastEntry[kLightness]);
  if (st == 0) {
    m_nominal[kLightness] = n;
    m_tableWhite[kLightness] = c0;
  }
  scope.Stop();
  return st;
}

const uint16_t* RavEISDevelopNonlinear::GetTable(int32_t table) const {
  return (table >= 0 && table < 5) ? m_tables[table].GetData() : nullptr;
}

int32_t RavEISDevelopNonlinear::GetTableLength(int32_t table) const {
  return (table >= 0 && table < 5 && m_tables[table].GetData()) ? m_tables[table].GetCount() : 0;
}

// --- Pass ----------------------------------------------------------------------------------

int16_t RavEISDevelopNonlinear::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  if (!GetSource()) return -1;
  m_passLock.Open(__LINE__, kRavEISDevelopNonlinearLockLabel);
  m_format = GetSourcePixelFormat();
  ClipRequestRect(&m_openRect, rect, true);
  int16_t st = RavEImageServerFilter::OpenSequentialRead(&m_openRect, progress);
  if (st != 0) {
    m_passLock.Abandon();
    return st;
  }
  auto fail = [&](int16_t status) {
    RavEImageServerFilter::CloseSequentialRead();
    m_passLock.Abandon();
    return status;
  };
  if (m_deferred) {
    RavZChannelInfo ci;
    GetSourceChannelInfo(&ci);
    const double c[3] = {double(ci.ch[0]), double(ci.ch[1]), double(ci.ch[2])};
    if (c[0] == 0 || c[1] == 0 || c[2] == 0) return fail(-1);
    RavZCurveRGB scaled;
    const RavZCurveRGB* curves = nullptr;
    if (m_userCurves.IsActive()) {
      for (int k = 0; k < 3; ++k) scaled.GetCurve(k).AssignScaled(m_userCurves.GetCurve(k), 1.0 / c[k], 1.0);
      curves = &scaled;
    }
    st = MakeUpCurves(m_level[0] / c[2], m_level[1] / c[1], m_level[2] / c[0], m_level[3], m_level[4], m_level[5],
                      m_normalise != 0, curves);
    if (st != 0) return fail(st);
    m_deferred = 0;
  }
  st = m_format == 560 ? MakeUpLUTL() : MakeUpLUT();
  if (st != 0) return fail(st);
  m_line = m_openRect.top;
  return 0;
}

int16_t RavEISDevelopNonlinear::CloseSequentialRead() {
  if (!m_passLock.IsOpenByCaller()) return -1;
  const int16_t st = RavEImageServerFilter::CloseSequentialRead();
  m_line = 0;
  m_passLock.Close();
  return st;
}

int16_t RavEISDevelopNonlinear::GetLine(void* line) {
  int16_t st = RavEImageServerFilter::GetLine(line);
  if (st != 0) return st;
  if (line) {
    auto* p = static_cast<uint8_t*>(line);
    const int32_t count = m_openRect.Width();
    RavYPerformanceScope scope;
    switch (m_format) {
      case 17:
      case 47:
        scope.Begin(&ProfilerBayer(), count);
        st = FilterBayer(p, count, m_format == 17 ? 2 : 6);
        break;
      case 48:
      case 4010:
      case 4011: {
        const int32_t step = m_format == 48 ? 6 : (m_format == 4010 ? 14 : 18);
        if (!m_clip) {
          scope.Begin(&ProfilerBGR(), count);
          st = FilterClipOff(p, count, step);
        } else if (m_reconstruct >= 0 && m_luminanceSet) {
          scope.Begin(&ProfilerBGR2(), count);
          st = FilterReconstruct(p, count, step);
        } else {
          scope.Begin(&ProfilerBGR(), count);
          st = FilterClip(p, count, step);
        }
        break;
      }
      case 560:
        st = FilterLightness(p, count);
        break;
      default:
        st = -1;
        break;
    }
    scope.Stop();
  }
  ++m_line;
  return st;
}

// --- Kernels ------------------------------------------------------------------------------

int16_t RavEISDevelopNonlinear::FilterBayer(uint8_t* line, int32_t count, int32_t step) {
  for (int k = 0; k < 3; ++k)
    if (!m_tables[k].GetData()) return -1;
  const int32_t phase = RavECFACodeAt(m_openRect.left, m_line, GetSourceBayerPattern());
  if (phase < 0 || phase > 3) return 0;
  static constexpr int kEven[4] = {2, 1, 1, 0};
  static constexpr int kOdd[4] = {1, 2, 0, 1};
  const RavZBufferINT16U& even = m_tables[kEven[phase]];
  const RavZBufferINT16U& odd = m_tables[kOdd[phase]];
  const uint16_t* te = even.GetData();
  const uint16_t* to = odd.GetData();
  const int32_t ne = even.GetCount(), no = odd.GetCount();
  for (int32_t i = 0; i < count; ++i, line += step) {
    const uint16_t v = Load16(line);
    Store16(line, (i & 1) ? Lookup(to, no, v) : Lookup(te, ne, v));
  }
  return 0;
}

int16_t RavEISDevelopNonlinear::FilterClipOff(uint8_t* line, int32_t count, int32_t step) {
  const uint16_t* t[3];
  int32_t n[3];
  for (int k = 0; k < 3; ++k) {
    t[k] = m_tables[k].GetData();
    n[k] = m_tables[k].GetCount();
    if (!t[k]) return -1;
  }
  for (int32_t i = 0; i < count; ++i, line += step)
    for (int k = 0; k < 3; ++k) Store16(line + 2 * k, Lookup(t[k], n[k], Load16(line + 2 * k)));
  return 0;
}

int16_t RavEISDevelopNonlinear::FilterClip(uint8_t* line, int32_t count, int32_t step) {
  const uint16_t* t[3];
  int32_t n[3];
  for (int k = 0; k < 3; ++k) {
    t[k] = m_tables[k].GetData();
    n[k] = m_tables[k].GetCount();
    if (!t[k]) return -1;
  }
  const uint16_t* t3 = m_tables[kRollOff].GetData();
  const int32_t n3 = m_tables[kRollOff].GetCount();
  const bool grey = m_greyFactor >= 1;
  const int64_t wmin = m_levels.Wmin;
  const int64_t white = t3 ? Lookup(t3, n3, wmin) : wmin;
  const int64_t knee = m_knee;
#if defined(RAVE_CLIP_WIDE)
  // The lanes' bounds: table values are 16-bit, and so must be the white.
  if (!t3 && white >= 0 && white <= 65535 && m_blend >= 0 && m_blend <= 256 && m_compress >= 0 &&
      m_compress <= 256 && RavZSemaphoreXUseAVX2()) {
    FilterClipLanes(line, count, step, t, n, static_cast<int32_t>(white), m_blend, m_compress, m_greyFactor, grey);
    return 0;
  }
#endif
  for (int32_t i = 0; i < count; ++i, line += step) {
    // Named values, so that only a pixel above the white goes through
    // memory (the clip takes an array).
    int64_t v0 = Lookup(t[0], n[0], Load16(line)), v1 = Lookup(t[1], n[1], Load16(line + 2));
    int64_t v2 = Lookup(t[2], n[2], Load16(line + 4));
    if (t3) {
      const int64_t y = std::min((v0 + 2 * v1 + v2) / 4, wmin);
      if (y > knee) {
        const int64_t r = Lookup(t3, n3, y) * 4096 / y;
        v0 = v0 * r / 4096;
        v1 = v1 * r / 4096;
        v2 = v2 * r / 4096;
      }
    }
    if (v0 > white || v1 > white || v2 > white) {
      int64_t v[3] = {v0, v1, v2};
      ClipHighlight(v, white, m_blend, m_compress, m_greyFactor, grey);
      v0 = v[0];
      v1 = v[1];
      v2 = v[2];
    }
    Store16(line, v0);
    Store16(line + 2, v1);
    Store16(line + 4, v2);
  }
  return 0;
}

void RavEISDevelopNonlinear::PrepareLineConstants(LineConstants* k) const {
  // Luminance weights from the matrix as given (row r, column s).
  for (int r = 0; r < 3; ++r) {
    const int64_t f0 = RavZRound(65536.0 * m_luminanceMatrix.m[r][0]);
    const int64_t f1 = RavZRound(65536.0 * m_luminanceMatrix.m[r][1]);
    const int64_t f2 = RavZRound(65536.0 * m_luminanceMatrix.m[r][2]);
    k->lumWeight[r] = (f0 + 2 * f1 + f2 + 31) / 64;
  }
  k->desaturate = m_desatStart > 0;
  k->rollBlend = k->desaturate ? 0 : std::min<int64_t>(2 * int64_t{m_blend}, 256);
  if (k->desaturate) {
    for (int c = 0; c < 3; ++c) {
      // Truncation toward zero, held within 2^40 so that the per-pixel
      // products stay in 64 bits (far beyond any 16-bit sample).
      k->C[c] = static_cast<int64_t>(std::min(std::trunc(m_levels.W[c] * m_desatStart), kDesatLimit));
      const double f = std::trunc(static_cast<double>(k->C[c]) * m_desatRatio);
      k->F[c] = static_cast<int64_t>(std::clamp(f, -kDesatLimit, kDesatLimit));
      k->R[c] = k->C[c] - k->F[c];
    }
    const double x = m_desatWeights[0], y = m_desatWeights[1], z = m_desatWeights[2];
    if (x != 0 || y != 0 || z != 0) {
      k->weighted = true;
      const double sum = x + y + z;
      k->share[2] = RavZRound(256.0 * x / sum);
      k->share[0] = RavZRound(256.0 * z / sum);
      k->share[1] = 256 - k->share[0] - k->share[2];
    }
  }
  if (m_gamutSet) {
    // Element (i, j) of the matrix sits in slot 3j + i.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) k->gamut[i][j] = (int64_t{m_gamutFixed.c[3 * j + i]} + 32) / 64;
  }
}

int16_t RavEISDevelopNonlinear::FilterReconstruct(uint8_t* line, int32_t count, int32_t step) {
  const uint16_t* t[3];
  int32_t n[3];
  for (int k = 0; k < 3; ++k) {
    t[k] = m_tables[k].GetData();
    n[k] = m_tables[k].GetCount();
    if (!t[k]) return -1;
  }
  const uint16_t* t3 = m_tables[kRollOff].GetData();
  const int32_t n3 = m_tables[kRollOff].GetCount();
  LineConstants lc;
  PrepareLineConstants(&lc);
  const DerivedLevels& d = m_levels;
  const bool grey = m_greyFactor >= 1;
  const int64_t e = m_strength;
  const int64_t b = m_blend, c = m_compress;
  for (int32_t i = 0; i < count; ++i, line += step) {
    // v holds B, G, R.
    int64_t v[3];
    for (int k = 0; k < 3; ++k) v[k] = Lookup(t[k], n[k], Load16(line + 2 * k));

    if (m_gamutSet) {
      // Outputs red, green, blue in turn; inputs in red, green, blue order.
      for (int j = 0; j < 3; ++j) {
        const int64_t rgb[3] = {v[2], v[1], v[0]};
        const int64_t u = lc.gamut[0][j] * rgb[0] + lc.gamut[1][j] * rgb[1] + lc.gamut[2][j] * rgb[2];
        if (u >= 0) continue;
        const int64_t denominator = rgb[0] + rgb[1] + rgb[2] - (3 * u) / 1024;
        if (denominator <= 0) continue;
        const int64_t f = 1 - u / denominator;
        const int64_t old[3] = {v[0], v[1], v[2]};
        for (int k = 0; k < 3; ++k) {
          const int64_t others = old[(k + 1) % 3] + old[(k + 2) % 3];
          v[k] = Clamp16(old[k] + ((others - 2 * old[k]) * f + 512) / 1024);
        }
      }
    }

    if (lc.desaturate && lc.C[0] > 0) {
      int64_t J = 65536;
      for (int k = 0; k < 3; ++k) {
        // A channel whose ramp has no width takes no part.
        if (v[k] > lc.F[k] && lc.R[k] != 0) J = std::min(J, ((lc.C[k] - v[k]) * 65536) / lc.R[k]);
      }
      if (J < 65536) {
        J = std::max<int64_t>(J, 0);
        const int64_t K = 65536 - J;
        const int64_t old[3] = {v[0], v[1], v[2]};
        if (lc.weighted) {
          const int64_t target = old[0] * ((K * lc.share[0]) / 256) + old[1] * ((K * lc.share[1]) / 256) +
                                 old[2] * ((K * lc.share[2]) / 256);
          for (int k = 0; k < 3; ++k) v[k] = Clamp16((old[k] * J + target) / 65536);
        } else {
          const int64_t K3 = K / 3;
          for (int k = 0; k < 3; ++k) {
            const int64_t others = old[(k + 1) % 3] + old[(k + 2) % 3];
            v[k] = Clamp16((others * K3 + old[k] * (65536 - 2 * K3)) / 65536);
          }
        }
      }
    }

    if (v[0] > d.Wmin || v[1] > d.Wmin || v[2] > d.Wmin) {
      int64_t W = d.Wmin;
      if (e >= 1) {
        int64_t u[3];
        for (int k = 0; k < 3; ++k) u[k] = v[k] * 282 / 256;
        int64_t K = d.Wend;
        if (u[1] >= d.H[1] && K > d.W[1]) K = u[1] < d.W[1] ? d.W[1] + (d.W[1] - u[1]) * d.K[1] / 256 : d.W[1];
        for (int k : {0, 2}) {
          if (u[k] >= d.H[k] && K > d.W[k]) {
            const int64_t candidate = u[k] >= d.W[k] ? d.W[k] : d.W[k] + (d.W[k] - u[k]) * d.K[k] / 256;
            K = std::min(K, candidate);
          }
        }
        const int64_t lum = (std::min(u[0], K) * lc.lumWeight[0] + std::min(u[1], K) * lc.lumWeight[1] +
                             std::min(u[2], K) * lc.lumWeight[2]) >>
                            12;
        K = (lum <= 0 || K <= 0) ? d.Wend : K + ((d.Wend - K) * (K - lum)) / K;
        W = d.Wmin + ((K - d.Wmin) * e) / 256;
      }
      ClipHighlight(v, W, b, c, m_greyFactor, grey);
    }

    if (t3) {
      int64_t m = c < 256 ? std::min(std::max({v[0], v[1], v[2]}), int64_t{d.Wend}) : 0;
      if (c > 0) m = (c * std::min((v[0] + 2 * v[1] + v[2]) / 4, int64_t{d.Wend}) + m * (256 - c)) / 256;
      if (m > m_knee) {
        const int64_t r = Lookup(t3, n3, m) * 4096 / m;
        for (int64_t& x : v) x = x * r / 4096;
      }
      if (lc.rollBlend > 0) {
        const int64_t q = lc.rollBlend;
        for (int64_t& x : v) x = (x * (256 - q) + Lookup(t3, n3, std::min(x, int64_t{d.Wend})) * q) / 256;
      }
    }
    for (int k = 0; k < 3; ++k) Store16(line + 2 * k, v[k]);
  }
  return 0;
}

int16_t RavEISDevelopNonlinear::FilterLightness(uint8_t* line, int32_t count) {
  const uint16_t* tl = m_tables[kLightness].GetData();
  const int32_t n = m_tables[kLightness].GetCount();
  if (!tl) return -1;
  for (int32_t i = 0; i < count; ++i, line += 6) {
    const int64_t l = Load16(line);
    const int64_t a = static_cast<int16_t>(Load16(line + 2));
    const int64_t b = static_cast<int16_t>(Load16(line + 4));
    const int64_t f = std::abs(a) + std::abs(b);
    if (f >= 16384) continue;
    const int64_t w = ((16384 - f) * 4096) / 16384;
    Store16(line, (w * Lookup(tl, n, l) + (4096 - w) * l) / 4096);
  }
  return 0;
}
