/*
 * Shifts the red and blue samples of an image along two separate distortion curves while green
 * stays in place, which brings the colour planes into register. The setters turn amounts,
 * coefficients and optional camera curves into one curve per channel, and from these one
 * distortion table per channel is made up. Opening a pass asks both tables how far they displace
 * pixels and sizes the window margins from that; each output line then maps its positions through
 * the tables and interpolates in the window. The source must be set before the curves, because the
 * tables depend on its image size and a failed make-up resets both channels to neutral.
 */
#include "RavE/filters/RavEISFilterRB.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RavE/demosaic_core/RavECFACode.h"
#include "RavE/filters/RavEDistortionCurves.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

constexpr const char* kRavEISFilterRBStageLockLabel = ".\\RavEISFilterRB";

// trunc(v) saturated to the range that margins are compared in.
int64_t TruncMargin(double v) {
  // Written as a negated comparison so that NaN lands here too and yields 0. The limits keep the
  // cast below defined, since converting an out-of-range double to an integer is undefined, and
  // leave room for the additions made to the margin.
  if (!(v > -1e15)) return v != v ? 0 : -1000000000000000LL;
  if (v > 1e15) return 1000000000000000LL;
  return static_cast<int64_t>(std::trunc(v));
}

// The six-sample cubic of the geometry stages, or the linear value of its
// middle pair, each limited to 65535.
int32_t Limit(int32_t v) { return std::min(v, 65535); }

}  // namespace

RavEISFilterRB::RavEISFilterRB() = default;

RavEISFilterRB::~RavEISFilterRB() = default;

int16_t RavEISFilterRB::SetSourceRaw(RavEImageServer* source) {
  if (source) {
    const int32_t format = source->GetPixelFormat();
    if (format != 17 && format != 47 && format != 48) return -1;
  }
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

// Only 5 selects the six-sample cubic, and only for formats 17 and 47; 4 gets the same wider
// margin but is sampled linearly, like other values.
int16_t RavEISFilterRB::SetInterpolation(int32_t interpolation) {
  m_interpolation = interpolation;
  m_keyBuilt = false;
  return 0;
}

int16_t RavEISFilterRB::SetCenter(double x, double y) {
  // The centre is a fraction of the image's width and height. The negated tests also refuse NaN.
  if (!(x >= 0 && x <= 1) || !(y >= 0 && y <= 1)) return -1;
  m_centerX = x;
  m_centerY = y;
  m_keyBuilt = false;
  return 0;
}

int16_t RavEISFilterRB::MakeLinearCurve(RavZCurve* curve, double c) { return RavEMakeLinearRatioCurve(curve, c); }

// --- Model -----------------------------------------------------------------------------------

int16_t RavEISFilterRB::MakeUpDistortionCnv() {
  if (!GetSource()) return -1;
  RavZRect image;
  GetSourceImageRect(&image);
  const double w = image.Width();
  const double h = image.Height();
  const double n = w * w + h * h;
  const _RAVZVECTOR2 centre{static_cast<double>(RavZRound(image.left + w * m_centerX)),
                            static_cast<double>(RavZRound(image.top + h * m_centerY))};
  int16_t status = m_red.Setup(&n, centre, &m_redCurve, m_redAmount, 1.0, 0.0, nullptr);
  const int16_t blue = m_blue.Setup(&n, centre, &m_blueCurve, m_blueAmount, 1.0, 0.0, nullptr);
  if (status == 0) status = blue;
  if (status == 0) m_madeUp = true;
  return status;
}

// Fallback after a failed setter. The status of the make-up is dropped because the callers return
// their own failure.
void RavEISFilterRB::ResetToNeutral() {
  m_redCurve.Clear();
  m_blueCurve.Clear();
  m_redAmount = 0;
  m_blueAmount = 0;
  m_keyBuilt = false;
  MakeUpDistortionCnv();
}

int16_t RavEISFilterRB::SetMagnification(double red, double blue) {
  m_keyBuilt = false;
  int16_t status = RavEMakeConstantRatioCurve(&m_redCurve, red);
  const int16_t second = RavEMakeConstantRatioCurve(&m_blueCurve, blue);
  if (status == 0) status = second;
  m_redAmount = m_blueAmount = 1.0;
  if (status == 0) status = MakeUpDistortionCnv();
  if (status != 0) ResetToNeutral();
  return status;
}

// Merges the user curve u with the camera curve k; amount is read and written back. Without k, u
// is copied and its amount is left for the table setup to apply. With k, the amount must act on u
// alone, so u is scaled first and the amount becomes 1: at 0.5, half-scaled u is composed with k
// and 1 is returned. Without u, or at amount 0, k alone remains, or an empty curve.
int16_t RavEISFilterRB::MakeChannelCurve(RavZCurve* out, double* amount, const RavZCurve* u, const RavZCurve* k) {
  double a = *amount;
  // A curve of fewer than two points counts as no camera curve.
  const bool camera = k && k->GetCount() >= 2;
  int16_t status = 0;
  if (!u || RavZIsZero(a, RAVZ_TOLERANCE)) {
    if (camera) {
      *out = *k;
      status = RavEResampleRatioCurve(out);
      a = 1.0;
    } else {
      out->Clear();
    }
  } else {
    if (!camera) {
      *out = *u;
    } else if (RavZEqualRel(a, 1.0, RAVZ_TOLERANCE)) {
      status = RavEComposeRatioCurves(out, *u, *k);
    } else {
      RavZCurve scaled;
      status = scaled.AssignScaled(*u, 1.0, a);
      if (status == 0) status = RavEComposeRatioCurves(out, scaled, *k);
      a = 1.0;
    }
    if (status == 0) status = RavEResampleRatioCurve(out);
  }
  *amount = a;
  return status;
}

int16_t RavEISFilterRB::SetCurves(double redAmount, double blueAmount, const RavZCurve* redCurve,
                                  const RavZCurve* blueCurve, const RavZCurve* redCamera, const RavZCurve* blueCamera) {
  m_keyBuilt = false;
  // Stored before the merge because MakeChannelCurve rewrites them in place.
  m_redAmount = redAmount;
  m_blueAmount = blueAmount;
  int16_t status = MakeChannelCurve(&m_redCurve, &m_redAmount, redCurve, redCamera);
  if (status == 0) status = MakeChannelCurve(&m_blueCurve, &m_blueAmount, blueCurve, blueCamera);
  if (status == 0) status = MakeUpDistortionCnv();
  // Neutral for both channels, so a failure never leaves a new red curve beside an old blue one.
  if (status != 0) ResetToNeutral();
  return status;
}

// A null coefficient counts as 0. If a linear curve can't be built, this returns before SetCurves,
// and the curves and tables in force stay as they were.
int16_t RavEISFilterRB::SetCoefficients(double redAmount, double blueAmount, const double* red, const double* blue,
                                        const RavZCurve* redCamera, const RavZCurve* blueCamera) {
  m_redCoefficient = red ? *red : 0.0;
  m_blueCoefficient = blue ? *blue : 0.0;
  RavZCurve redLinear;
  RavZCurve blueLinear;
  int16_t status = MakeLinearCurve(&redLinear, m_redCoefficient);
  if (status == 0) status = MakeLinearCurve(&blueLinear, m_blueCoefficient);
  if (status != 0) return status;
  return SetCurves(redAmount, blueAmount, &redLinear, &blueLinear, redCamera, blueCamera);
}

// --- Key and pass ----------------------------------------------------------------------------

int16_t RavEISFilterRB::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0) return status;
  // The stage's own part of the key is kept between calls. A setter that changes anything added
  // here must clear m_keyBuilt, or results made with the old settings would match.
  if (!m_keyBuilt) {
    m_key = RavZCacheManKey();
    m_key.AddInt32(RAVE_CLASSID_FILTER_RB);
    m_key.AddCurve(m_redCurve);
    m_key.AddCurve(m_blueCurve);
    m_key.AddDouble(m_redAmount);
    m_key.AddDouble(m_blueAmount);
    m_key.AddDouble(m_centerX);
    m_key.AddDouble(m_centerY);
    m_key.AddInt32(static_cast<uint32_t>(m_interpolation));
    m_keyBuilt = true;
  }
  if (key) key->AddKey(m_key);
  if (key2 && key2->IsSet() && rect && !rect->IsEmpty()) {
    key2->AddKey(m_key);
    if (m_mx > 0 || m_my > 0) {
      // The sum is taken in 64 bits and clamped, since an edge near the 32-bit limits would
      // overflow.
      const auto grow = [](int32_t v, int32_t d) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
      };
      rect->Set(grow(rect->left, -m_mx), grow(rect->top, -m_my), grow(rect->right, m_mx), grow(rect->bottom, m_my));
    }
  }
  return 0;
}

// The margins are the reach on each side of a pixel, so they have to be computed before the base
// class opens its pass.
int16_t RavEISFilterRB::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  *kx = m_mx;
  *ky = m_my;
  return 0;
}

int16_t RavEISFilterRB::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_lock.Open(__LINE__, kRavEISFilterRBStageLockLabel);
  auto fail = [&](int16_t status) {
    m_lock.Abandon();
    return status;
  };
  // Covers a pass opened before a setter has made the tables.
  if (!m_madeUp) {
    const int16_t status = MakeUpDistortionCnv();
    if (status != 0) return fail(status);
  }
  ClipRequestRect(&m_outputRect, rect, true);
  if (m_outputRect.IsEmpty()) return fail(-1);
  int64_t mx = 0;
  int64_t my = 0;
  // The wider need of the two channels counts. A displacement from -2.7 to 1.2 gives max(2, 1) + 4
  // = 6; the extra 4 covers the truncated fraction, the step back to a site of the same colour and
  // the second sample two pixels further on.
  for (RavZDistortionCnv* table : {&m_red, &m_blue}) {
    double dxMin = 0, dxMax = 0, dyMin = 0, dyMax = 0;
    if (!table->DisplacementRange(RavZRectW(m_outputRect), &dxMin, &dxMax, &dyMin, &dyMax)) return fail(-1);
    mx = std::max(mx, std::max(TruncMargin(-dxMin), TruncMargin(dxMax)) + 4);
    my = std::max(my, std::max(TruncMargin(-dyMin), TruncMargin(dyMax)) + 4);
  }
  // The cubic reads two more same-colour sites on each side, which are 4 pixels.
  if (m_interpolation == 4 || m_interpolation == 5) {
    mx += 4;
    my += 4;
  }
  RavZRect image;
  GetSourceImageRect(&image);
  // A wild curve can ask for a window of millions of pixels: a margin above
  // twice the source's larger side reads nothing of use.
  const int64_t limit = 2 * int64_t{std::max(image.Width(), image.Height())};
  if (mx > limit || my > limit) return fail(-1);
  m_mx = static_cast<int32_t>(mx);
  m_my = static_cast<int32_t>(my);
  // FilteringLine takes its image row from this counter, so it must start at the top of the
  // request.
  m_row = m_outputRect.top;
  const int16_t status = RavEISFilterNxNBase::OpenSequentialRead(&m_outputRect, progress);
  if (status != 0) return fail(status);
  return 0;
}

int16_t RavEISFilterRB::CloseSequentialRead() {
  if (!m_lock.IsOpenByCaller()) return -1;
  const int16_t status = RavEISFilterNxNBase::CloseSequentialRead();
  m_lock.Close();
  return status;
}

// --- Lines -----------------------------------------------------------------------------------

int16_t RavEISFilterRB::SampleSite(uint16_t* out, uint8_t* const* rows, int32_t x, int32_t y, bool red,
                                   int32_t words, int32_t value, int32_t n) {
  RavZDistortionCnv& table = red ? m_red : m_blue;
  int32_t px = 0;
  int32_t py = 0;
  table.MapFixed(&px, &py, x, y);
  int64_t t = px >> 16;
  int64_t o = py >> 16;
  const int32_t b = GetSourceBayerPattern();
  // Phase in the 2 x 2 Bayer cell after the pattern is folded in: 0 is red, 3 is blue, 1 and 2 are
  // green.
  const int32_t u = static_cast<int32_t>(((o & 1) * 2 + (t & 1)) ^ b);
  // Back to the nearest site of the same colour at or above-left.
  if (red) {
    if (u == 1 || u == 3) --t;
    if (u == 2 || u == 3) --o;
  } else {
    if (u == 0 || u == 2) --t;
    if (u == 0 || u == 1) --o;
  }
  // The shift by 9 turns a distance of up to two pixels into 0..255. With red at even columns,
  // column 11.5 steps back to t = 10, and 1.5 * 65536 >> 9 = 192, three quarters of the way to
  // column 12.
  const int64_t fx = (int64_t{px} - t * 65536) >> 9;
  const int64_t fy = (int64_t{py} - o * 65536) >> 9;
  const int64_t i = t - m_outputRect.left;
  // Rows are indexed relative to the current line, so negative indices are valid down to -m_my.
  const int64_t r = o - y;
  auto s = [&](int64_t column, int64_t row) -> int64_t {
    return reinterpret_cast<const uint16_t*>(rows[row])[column * words + value];
  };
  if (m_interpolation != 5) {
    if (i < -m_mx || i + 2 >= n + int64_t{m_mx} || r < -m_my || r + 2 > m_my) return -1;
    // The weights sum to 256 * 256 = 65536, so the shift by 16 keeps a flat area exactly as it is.
    const int64_t top = (s(i, r) * (256 - fx) + s(i + 2, r) * fx) * (256 - fy);
    const int64_t bottom = (s(i, r + 2) * (256 - fx) + s(i + 2, r + 2) * fx) * fy;
    *out = static_cast<uint16_t>((top + bottom) >> 16);
    return 0;
  }
  RAVY_PERFORMANCE_SCOPE("RavEISFilterRB::FilteringLineREALZOOM() : 処理時間");
  if (i - 4 < -m_mx || i + 6 >= n + int64_t{m_mx} || r - 4 < -m_my || r + 6 > m_my) return -1;
  // One value for each of six same-colour rows, r - 4 to r + 6. Only the two rows around the
  // position, k = 2 and 3, may use the horizontal cubic; the outer four are always linear. The
  // column of six then goes through the same choice vertically.
  int32_t v[6];
  for (int k = 0; k < 6; ++k) {
    const int64_t row = r - 4 + 2 * k;
    const int32_t s0 = static_cast<int32_t>(s(i, row));
    const int32_t s1 = static_cast<int32_t>(s(i + 2, row));
    const int32_t linear = (s0 * (256 - static_cast<int32_t>(fx)) + s1 * static_cast<int32_t>(fx)) / 256;
    if (k == 2 || k == 3) {
      int32_t six[6];
      for (int j = 0; j < 6; ++j) six[j] = static_cast<int32_t>(s(i - 4 + 2 * j, row));
      v[k] = Limit(RavEHasStep32(six) ? m_cubic.InterpolateCoarse(six, static_cast<int32_t>(fx) * 4) : linear);
    } else {
      v[k] = Limit(linear);
    }
  }
  const int32_t f = static_cast<int32_t>(fy);
  *out = static_cast<uint16_t>(
      Limit(RavEHasStep32(v) ? m_cubic.InterpolateCoarse(v, f * 4) : (v[2] * (256 - f) + v[3] * f) / 256));
  return 0;
}

int16_t RavEISFilterRB::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*, int32_t chunk,
                                      int32_t chunks, const RavELinePosition&) {
  const int32_t y = m_row;
  // A skipped line still advances the row, or the following lines would be mapped from the wrong
  // position.
  if (!dst) {
    ++m_row;
    return 0;
  }
  if (!rows) return -1;
  int32_t first = 0;
  int32_t end = count;
  if (chunks > 1) {
    // The clamps keep a chunk inside the line and its end from falling before its start.
    first = std::clamp(GetChunkBegin(chunk), 0, count);
    end = std::clamp(GetChunkBegin(chunk + 1), first, count);
  }
  const int32_t format = GetSourcePixelFormat();
  const int32_t x0 = m_outputRect.left;
  auto* out = reinterpret_cast<uint16_t*>(dst);
  if (format == 17 || format == 47) {
    const int32_t words = format == 17 ? 1 : 3;
    const int32_t b = GetSourceBayerPattern();
    const auto* row0 = reinterpret_cast<const uint16_t*>(rows[0]);
    for (int32_t d = first; d < end; ++d) {
      const int32_t x = x0 + d;
      uint16_t* o = out + int64_t{d} * words;
      const uint16_t* self = row0 + int64_t{d} * words;
      const int32_t phase = ((y & 1) * 2 + (x & 1)) ^ b;
      // Green sites keep their samples, and so does the whole line when the pattern is not one of
      // 0 to 3.
      if (b < 0 || b > 3 || phase == 1 || phase == 2) {
        std::memcpy(o, self, static_cast<size_t>(words) * 2);
        continue;
      }
      const bool red = phase == 0;
      // Both leading values of a three-value record are resampled at the same mapped position.
      for (int32_t value = 0; value < (words == 1 ? 1 : 2); ++value)
        if (SampleSite(o + value, rows, x, y, red, words, value, count) != 0) return -1;
      // The third value of an S/R record stays the site's own.
      if (words == 3) o[2] = self[2];
    }
  } else if (format == 48) {
    for (int32_t d = first; d < end; ++d) {
      const int32_t x = x0 + d;
      uint16_t* o = out + int64_t{d} * 3;
      // Green is the reference that red and blue are moved onto.
      o[1] = reinterpret_cast<const uint16_t*>(rows[0])[int64_t{d} * 3 + 1];
      for (int ch : {2, 0}) {
        int32_t px = 0;
        int32_t py = 0;
        (ch == 2 ? m_red : m_blue).MapFixed(&px, &py, x, y);
        const int64_t i = int64_t{px >> 16} - x0;
        const int64_t r = int64_t{py >> 16} - y;
        // The second sample is one column and one row further on, so the upper bounds stop one
        // short of the margin.
        if (i < -m_mx || i >= int64_t{m_mx} + count - 1 || r < -m_my || r > m_my - 1) return -1;
        // Neighbours are one pixel apart here, so the fraction is in 1/256 pixel. Negative
        // positions work as well: -0.25 gives column -1 and fx = 192.
        const int64_t fx = (px & 65535) >> 8;
        const int64_t fy = (py & 65535) >> 8;
        auto c = [&](int64_t column, int64_t row) -> int64_t {
          return reinterpret_cast<const uint16_t*>(rows[row])[column * 3 + ch];
        };
        const int64_t top = (c(i, r) * (256 - fx) + c(i + 1, r) * fx) * (256 - fy);
        const int64_t bottom = (c(i, r + 1) * (256 - fx) + c(i + 1, r + 1) * fx) * fy;
        o[ch] = static_cast<uint16_t>((top + bottom) >> 16);
      }
    }
  } else {
    return -1;
  }
  ++m_row;
  return 0;
}
