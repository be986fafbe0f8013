/*
 * Turns lines of the 45-degree image into lines of the S grid, then limits the R ratio and applies
 * it to the colour in two follow-up passes. Opening the first stage fixes the request, the mapped
 * window and the margins, and the base class then reads that window while FilteringLine picks the
 * sites of one S row out of it. The row counters set by the open advance with each filtered line,
 * so lines have to be filtered in order from the top. The two later passes keep no such state and
 * depend on the window and, in the last one, on the weight.
 */
#include "RavE/preprocess/RavEISFilterS452S.h"

#include <algorithm>
#include <cstring>

#include "RavE/demosaic_core/RavECFACode.h"
#include "RavE/pipeline/RavEImageServerFilterCache.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

constexpr const char* kS452SLockLabel = ".\\RavEISFilterS452S.cpp";
constexpr int32_t kS45Flag = 6;
constexpr int32_t kS45Activity = 7;
constexpr int32_t kS45Dir = 8;
constexpr int32_t kS45Q = 14;
constexpr int32_t kS45W = 16;

// Copying through memcpy makes no demand on the alignment of the record, and the 64-bit result
// lets callers form differences, weighted sums and products without overflow.
inline int64_t S45Load(const uint8_t* rec, int32_t offset) {
  uint16_t v;
  std::memcpy(&v, rec + offset, 2);
  return v;
}
// Saturates to 0..65535, so a negative interpolation result is stored as 0 instead of wrapping to
// a bright value.
inline void S45Store(uint8_t* rec, int32_t offset, int64_t v) {
  const uint16_t w = RavEPreClampU16(v);
  std::memcpy(rec + offset, &w, 2);
}

// The 14 leading bytes with the direction vector turned by 90 degrees
// ((a, b) becomes (-b, a) in unbiased terms) and the classification bytes
// cleared.
inline void S45CopyRotated(uint8_t* out, const uint8_t* in) {
  std::memcpy(out, in, 8);
  // In biased bytes -b is 256 - byte. For example (10, 20), stored as 138, 148, becomes 108, 138,
  // which is (-20, 10). A byte of 0 gives 256, which the cast wraps back to 0.
  out[kS45Dir] = static_cast<uint8_t>(256 - in[kS45Dir + 1]);
  out[kS45Dir + 1] = in[kS45Dir];
  std::memset(out + 10, 0, 4);
}

// A window of records: P(x, y) is the record at column x (relative to the
// window's left column) of window row y (relative to the current row).
struct S45Window {
  // rows has to point at the entry of the current row inside a larger array, because at() indexes
  // it with negative y for the rows above. There is no bounds check here; FilteringLine tests the
  // reach of a line before it reads.
  uint8_t** rows;
  int32_t stride;
  const uint8_t* at(int64_t x, int64_t y) const { return rows[y] + x * stride; }
  int64_t c(int64_t x, int64_t y, int32_t ch) const { return S45Load(at(x, y), 2 * ch); }
};

// The six-tap interpolation of channel ch in the block whose top-left site
// is (x, y).
int64_t S45BlockChannel(const S45Window& w, int64_t x, int64_t y, int32_t ch) {
  // H[k] is the value halfway between columns x and x + 1 in row y - 2 + k. The two rows of the
  // block itself get the six-tap estimate along the row, the four outer rows a plain pair mean;
  // the six results are then interpolated down the column to reach the block centre.
  int64_t H[6];
  for (int32_t k = 0; k < 6; ++k) {
    const int64_t yy = y - 2 + k;
    if (k == 2 || k == 3) {
      int64_t p[6];
      for (int32_t j = 0; j < 6; ++j) p[j] = w.c(x - 2 + j, yy, ch);
      H[k] = RavESixRowIsRough(p[0], p[1], p[2], p[3], p[4], p[5])
                 ? std::max<int64_t>(0, RavESixRowInterpolate(p[0], p[1], p[2], p[3], p[4], p[5]))
                 : (p[2] + p[3]) / 2;
    } else {
      H[k] = (w.c(x, yy, ch) + w.c(x + 1, yy, ch)) >> 1;
    }
  }
  // Without a step above 512 among the six row values, the mean of the two middle ones is enough,
  // and the clamp below is not needed because those rows are near each other.
  if (!RavESixRowIsRough(H[0], H[1], H[2], H[3], H[4], H[5])) return (H[2] + H[3]) / 2;
  // The six-tap estimate can overshoot: the samples 0, 0, 1000, 1000, 0, 0 give 1186. Limiting the
  // result to the range of the four corner sites prevents bright or dark spots beside edges.
  const int64_t q[4] = {w.c(x, y, ch), w.c(x + 1, y, ch), w.c(x, y + 1, ch), w.c(x + 1, y + 1, ch)};
  const int64_t lo = std::min({q[0], q[1], q[2], q[3]}), hi = std::max({q[0], q[1], q[2], q[3]});
  return std::clamp(RavESixRowInterpolate(H[0], H[1], H[2], H[3], H[4], H[5]), lo, hi);
}

int64_t S45BlockMean(const S45Window& w, int64_t x, int64_t y, int32_t ch) {
  return (w.c(x, y, ch) + w.c(x + 1, y, ch) + w.c(x, y + 1, ch) + w.c(x + 1, y + 1, ch)) >> 2;
}

// The trimmed mean of n samples (the two lowest and the two highest by
// green dropped through the four ranking slots) per channel.
void S45TrimmedMean(const uint8_t* const* samples, int32_t n, int32_t kept, int64_t mean[3]) {
  // Ranking looks at green alone, and a dropped record leaves the sums of blue and red as well, so
  // the three means come from the same samples. kept has to be n - 4 (9 and 5, or 8 and 4 here),
  // and n at least 3 for the starting slots.
  auto green = [&](const uint8_t* r) { return S45Load(r, 2); };
  const uint8_t* first[3] = {samples[0], samples[1], samples[2]};
  // The middle one of the first three samples starts as both second lowest and second highest.
  // Greens 5, 1, 9 followed by 3 and 7 start as 1, 5, 5, 9 and end as 1, 3, 7, 9, so 5 is kept.
  // Ties keep the order in which the samples were handed in.
  std::stable_sort(first, first + 3, [&](const uint8_t* a, const uint8_t* b) { return green(a) < green(b); });
  const uint8_t* lo1 = first[0];
  const uint8_t* lo2 = first[1];
  const uint8_t* hi2 = first[1];
  const uint8_t* hi1 = first[2];
  for (int32_t i = 3; i < n; ++i) {
    const uint8_t* s = samples[i];
    if (green(s) < green(lo2)) {
      if (green(s) < green(lo1)) {
        lo2 = lo1;
        lo1 = s;
      } else {
        lo2 = s;
      }
    } else if (green(s) > green(hi2)) {
      if (green(s) > green(hi1)) {
        hi2 = hi1;
        hi1 = s;
      } else {
        hi2 = s;
      }
    }
  }
  for (int32_t ch = 0; ch < 3; ++ch) {
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += S45Load(samples[i], 2 * ch);
    sum -= S45Load(lo1, 2 * ch) + S45Load(lo2, 2 * ch) + S45Load(hi1, 2 * ch) + S45Load(hi2, 2 * ch);
    const int64_t m = sum / kept;
    mean[ch] = m < 0 || m > 65535 ? 65535 : m;
  }
}

}  // namespace

// --- The six-sample helpers --------------------------------------------------------------

bool RavESixRowIsRough(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f) {
  // A difference of exactly 512 still counts as smooth; 513 makes the row rough.
  auto out = [](int64_t v) { return v < -512 || v > 512; };
  return out(a - b) || out(b - c) || out(a - c) || out(b - d) || out(c - d) || out(c - e) || out(d - e) || out(d - f) ||
         out(e - f);
}

int64_t RavESixRowInterpolate(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f) {
  // s and t begin as second differences at c and d, each reduced by a quarter of the one before
  // it; the next lines fold in the far end and substitute back, as in solving for a cubic spline.
  // An even ramp leaves both at 0: 0, 1000, 2000, 3000, 4000, 5000 gives 2000 + 1000 / 2 = 2500.
  // Each division truncates, so regrouping the terms would change output pixels.
  int64_t s = (d - c) - (a - 2 * b + c) / 4 - (c - b);
  int64_t t = (e - d) - s / 4 - (d - c);
  t = t - (f - t / 4 - (e - d) - e) / 4;
  t = t / 4;
  s = (s - t) / 4;
  return c + ((((t - s) / 2 + 3 * s) / 2 + (d - c) - 2 * s - t) / 2);
}

// --- RavEISFilterS452S ---------------------------------------------------------------------

RavEISFilterS452S::~RavEISFilterS452S() { StopAndWait(); }

RavEImageServer* RavEISFilterS452S::FindH2S45() { return RavEImageServerFilterCache::FindUpstreamH2S45(this); }

int16_t RavEISFilterS452S::SetSourceRaw(RavEImageServer* source) {
  if (source) {
    const int32_t f = source->GetPixelFormat();
    if (f != RAVE_PIXEL_RGB48 && f != kRavEPixelFormatKX1x && f != kRavEPixelFormatKX1xSR) return -1;
  }
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

bool RavEISFilterS452S::MappingOf(RavZRect* out, bool valid) {
  *out = RavZRect();
  // The calls qualified with RavEImageServerFilter skip the overrides of the stage they are made
  // on. For this stage that is essential: its own GetImageRect calls back into this method and
  // would recurse without end.
  auto* h2s = dynamic_cast<RavEImageServerFilter*>(FindH2S45());
  if (!h2s) return false;
  RavZRect h2sImage, sourceImage, base;
  h2s->GetImageRect(&h2sImage);
  RavEImageServerFilter::GetImageRect(&sourceImage);
  if (valid)
    h2s->RavEImageServerFilter::GetValidRect(&base);
  else
    h2s->RavEImageServerFilter::GetImageRect(&base);
  RavZRect r = RavEH2S45DoubleRows(base);
  if (!(sourceImage == h2sImage)) {
    // A stage in between resized the 45-degree image: the S grid follows.
    // A scale below 1 (an enlarging stage, or empty images) leaves no image.
    if (sourceImage.Width() <= 0) return false;
    // The scale comes from the widths alone and is used for both axes. With a 45-degree image 4000
    // wide and a source 1000 wide, g is 4 and a right edge of 6000 becomes 1500.
    const int64_t g = RavZRound(static_cast<double>(h2sImage.Width()) / sourceImage.Width());
    if (g < 1) return false;
    r = RavZRect(static_cast<int32_t>(r.left / g), static_cast<int32_t>(r.top / g), static_cast<int32_t>(r.right / g),
                 static_cast<int32_t>(r.bottom / g));
  }
  *out = r;
  return true;
}

// The status can be dropped because MappingOf empties the rectangle before anything can fail.
void RavEISFilterS452S::GetImageRect(RavZRect* out) { MappingOf(out, false); }
void RavEISFilterS452S::GetValidRect(RavZRect* out) { MappingOf(out, true); }

RavEH2S45Map RavEISFilterS452S::Map() {
  RavZRect m;
  MappingOf(&m, false);
  return RavEH2S45MapOf(m);
}

int32_t RavEISFilterS452S::GetPixelFormat() {
  const int32_t f = RavEImageServerFilter::GetPixelFormat();
  // The reported format depends on the weight: on a 4011 source, moving the weight to 0 or below
  // shrinks the output record from 18 to 14 bytes. Consumers that size their lines from this need
  // the weight settled before they open.
  return f == kRavEPixelFormatKX1xSR && m_weight <= 0 ? kRavEPixelFormatKX1x : f;
}

int32_t RavEISFilterS452S::GetBytesPerPixel() {
  return GetPixelFormat() == kRavEPixelFormatKX1x ? 14 : RavEImageServerFilter::GetBytesPerPixel();
}

int32_t RavEISFilterS452S::GetBayerPattern() {
  auto* h2s = dynamic_cast<RavEImageServerFilter*>(FindH2S45());
  return h2s ? h2s->RavEImageServerFilter::GetBayerPattern() : -1;
}

int16_t RavEISFilterS452S::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_FILTER_S452S);
  // The weight changes the output pixels, so results made with different weights need different
  // keys.
  local.AddInt32(static_cast<uint32_t>(m_weight));
  RavEPreAddStageKey(key, key2, rect, local, 0);
  return status;
}

_RAVZVECTOR2* RavEISFilterS452S::MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (!out) return out;
  *out = point;
  // Without an upstream 45-degree stage there is no mapping, and the point is handed back
  // unchanged.
  if (!FindH2S45()) return out;
  RavEH2S45ToSource(Map(), point.x, point.y, &out->x, &out->y);
  return out;
}

_RAVZVECTOR2* RavEISFilterS452S::MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (!out) return out;
  *out = point;
  if (!FindH2S45()) return out;
  RavEH2S45ToS45(Map(), point.x, point.y, &out->x, &out->y);
  return out;
}

int16_t RavEISFilterS452S::PrepareRegion(int32_t, int32_t) {
  RavEImageServer* source = GetSource();
  // m_h2s is set only between a successful start of OpenSequentialRead and the close, so this
  // returns -1 outside a pass. It relies on m_Q and m_map from that open and ignores the margins
  // passed in.
  if (!source || !m_h2s) return -1;
  return RavEH2S45SetSourceRegion(*this, *source, m_Q, [this](const RavZVector2& p) {
    _RAVZVECTOR2 out{};
    RavEH2S45ToS45(m_map, p.x, p.y, &out.x, &out.y);
    return out;
  });
}

int16_t RavEISFilterS452S::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  *kx = m_marginX;
  *ky = m_marginY;
  return 0;
}

int16_t RavEISFilterS452S::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_s45Lock.Open(__LINE__, kS452SLockLabel);
  // Each failure after the lock is taken has to leave through here, or the lock and the progress
  // object would stay held.
  auto fail = [&](int16_t status) {
    m_h2s = nullptr;
    ReleaseProgress();
    m_s45Lock.Abandon();
    return status;
  };
  m_h2s = FindH2S45();
  const int32_t f = RavEImageServerFilter::GetPixelFormat();
  if (!m_h2s || (f != RAVE_PIXEL_RGB48 && f != kRavEPixelFormatKX1x && f != kRavEPixelFormatKX1xSR)) return fail(-1);
  if (!MappingOf(&m_M, false)) return fail(-1);
  m_map = RavEH2S45MapOf(m_M);
  ClipRequestRect(&m_Q, rect, true);
  if (m_Q.IsEmpty()) return fail(-1);
  // The request grows by 5 on each side before it is mapped, to cover the neighbours of the border
  // pixels; saturation keeps a request near the 32-bit limits from wrapping.
  auto sat = [](int64_t v) { return RavEPreClampS32(v); };
  const RavZRect E(sat(int64_t{m_Q.left} - 5), sat(int64_t{m_Q.top} - 5), sat(int64_t{m_Q.right} + 5),
                   sat(int64_t{m_Q.bottom} + 5));
  const RavZRect F = RavEH2S45RectToS45(m_map, E);
  m_W = RavEH2S45CentreOn(m_Q, F);
  // The x margin is the larger overhang of F beyond m_W, plus 3 for the interpolation taps. If m_W
  // spans 100..200 and F spans 80..230, the overhangs are 20 and 30 and the margin is 33.
  const int64_t mx = std::max<int64_t>({0, int64_t{m_W.left} - F.left, int64_t{F.right} - m_W.right}) + 3;
  // An S row runs diagonally through the 45-degree image: two pixels to the right move one column
  // and one row on. A row of 1000 pixels therefore crosses about 500 window rows, and the y margin
  // is taken from the four mapped corners, where the distance to the moving window row is
  // greatest.
  int64_t au, av, bu, bv, cu, cv, du, dv;
  RavEH2S45ToS45(m_map, int64_t{E.left}, int64_t{E.top}, &au, &av);
  RavEH2S45ToS45(m_map, int64_t{E.right}, int64_t{E.top}, &bu, &bv);
  RavEH2S45ToS45(m_map, int64_t{E.right}, int64_t{E.bottom}, &cu, &cv);
  RavEH2S45ToS45(m_map, int64_t{E.left}, int64_t{E.bottom}, &du, &dv);
  // The y margin only grows over the stage's life (not again by every open).
  const int64_t my = std::max<int64_t>({bv - m_W.top + 1, int64_t{m_W.bottom} - dv + 1, cv - m_W.bottom + 1,
                                        int64_t{m_W.top} - av + 1}) +
                     3;
  // Refusing such margins keeps the narrowing to 32 bits below exact.
  if (mx > INT32_MAX / 4 || my > INT32_MAX / 4) return fail(-1);
  m_marginX = static_cast<int32_t>(mx);
  m_marginY = std::max(m_marginY, static_cast<int32_t>(my));
  // Both counters have to be set before the base class starts to read. They advance together, so
  // the S row and the window row keep a constant distance through the pass.
  m_row = m_Q.top;
  m_counter = m_W.top;
  m_rowsDelivered = 0;
  if (CreateProgressDivide(progress, m_Q.Height()) != 0) return fail(-1);
  const int16_t status = RavEISFilterNxNBase::OpenSequentialRead(&m_W, progress);
  if (status != 0) return fail(status);
  return 0;
}

int16_t RavEISFilterS452S::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*, int32_t, int32_t,
                                         const RavELinePosition&) {
  if (!m_h2s || !rows || count < 1) return -1;
  const int32_t inFormat = RavEImageServerFilter::GetPixelFormat();
  const int32_t inBytes = RavEImageServerFilter::GetBytesPerPixel();
  const int32_t outFormat = GetPixelFormat();
  const int32_t outBytes = GetBytesPerPixel();
  if (inFormat != RAVE_PIXEL_RGB48 && inFormat != kRavEPixelFormatKX1x && inFormat != kRavEPixelFormatKX1xSR) return -1;
  const int64_t r = m_row;
  // Pixel i is a real photosite when its parity equals bit. With m_M at the origin, row 3 and
  // m_Q.left 10 give 13 & 1 = 1, so column 11 is the first real one.
  const int32_t bit = static_cast<int32_t>((r + m_Q.left - m_M.top - m_M.left) & 1);
  int64_t u, v;
  // Maps the first real pixel of the row, then makes u relative to the window's left column and v
  // relative to the current window row, as S45Window expects.
  RavEH2S45ToS45(m_map, int64_t{m_Q.left} + bit, r, &u, &v);
  u -= m_W.left;
  v -= m_counter;
  const int64_t xm = m_marginX, ym = m_marginY;
  if (!(u - 1 >= -xm && u + count / 2 < count + xm && v - 1 >= -ym && v + count / 2 <= ym)) return -1;
  // The blocks read have their top-left sites from (u - 1, v - 1) to
  // (u + n, v + n); their reads reach two sites before and three after.
  const int64_t n = count / 2;
  const int64_t wmx = GetWindowMarginX(), wmy = GetWindowMarginY();
  // The test above uses the margins computed at open, this one the margins the window really has.
  // Failing here is what keeps the unchecked reads of S45Window inside the rows.
  if (u - 3 < -wmx || u + n + 3 > count - 1 + wmx || v - 3 < -wmy || v + n + 3 > wmy) return -1;
  // A null dst skips the pixel work, yet the counters below still advance, so the next line is
  // taken from the right place.
  if (dst) {
    const S45Window w{rows, inBytes};
    const bool sr = outFormat == kRavEPixelFormatKX1xSR;
    const bool records = inFormat != RAVE_PIXEL_RGB48;
    // The 48-bit in-between rule follows the row (its phase at the image's
    // left edge), so that every request rectangle gives the same pixels.
    const int32_t rowBit = static_cast<int32_t>((r - m_M.top) & 1);
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* out = dst + static_cast<ptrdiff_t>(i) * outBytes;
      const bool real = ((i & 1) == bit);
      // The site of a real pixel, or the top-left site of the block of an
      // in-between pixel.
      const int64_t k = i / 2 - (bit == 1 && !real ? 1 : 0);
      // Both coordinates grow by k because the row is a diagonal. With bit 1, pixels 0, 1, 2, 3
      // get k = -1, 0, 0, 1: pixel 0 lies in the block before the first site. With bit 0 they get
      // 0, 0, 1, 1.
      const int64_t x = u + k, y = v + k;
      const uint8_t* R = w.at(x, y);
      if (!records) {
        if (real) {
          std::memcpy(out, R, 6);
          continue;
        }
        for (int32_t ch = 0; ch < 3; ++ch) {
          // One row parity takes the mean of the two middle samples, the other the mean of the
          // four. Samples 10, 20, 30, 100 give (160 - 100 - 10) / 2 = 25 or 160 / 4 = 40.
          const int64_t q[4] = {w.c(x, y, ch), w.c(x + 1, y, ch), w.c(x, y + 1, ch), w.c(x + 1, y + 1, ch)};
          const int64_t s = q[0] + q[1] + q[2] + q[3];
          const int64_t value =
              rowBit == 0 ? (s - std::max({q[0], q[1], q[2], q[3]}) - std::min({q[0], q[1], q[2], q[3]})) / 2 : s / 4;
          S45Store(out, 2 * ch, value);
        }
        continue;
      }
      const int64_t weight = sr ? S45Load(R, kS45W) : 0;
      // Weight 0 keeps the copied or interpolated colour, 1..255 blends it with the trimmed mean,
      // and from 256 on the mean replaces it, so the interpolation is skipped as wasted work.
      if (!sr || weight < 256) {
        S45CopyRotated(out, R);
        if (sr) {
          // A ratio of 256 is neutral: both later passes leave the colour of such a pixel as it
          // is.
          S45Store(out, kS45Q, 256);
          S45Store(out, kS45W, weight);
        }
        if (!real) {
          int64_t c[3];
          const bool flat = R[kS45Flag] != 0;
          for (int32_t ch = 0; ch < 3; ++ch) c[ch] = flat ? S45BlockMean(w, x, y, ch) : S45BlockChannel(w, x, y, ch);
          for (int32_t ch = 0; ch < 3; ++ch) S45Store(out, 2 * ch, c[ch]);
          const int64_t qR = sr ? S45Load(R, kS45Q) : 256;
          if (sr && !flat && qR != 256) {
            // 64-bit: the sum of the colours times the ratio passes 32 bits.
            const int64_t own = S45Load(R, 0) + 2 * S45Load(R, 2) + S45Load(R, 4);
            const int64_t interp = std::clamp<int64_t>(c[0], 0, 65535) + 2 * std::clamp<int64_t>(c[1], 0, 65535) +
                                   std::clamp<int64_t>(c[2], 0, 65535);
            S45Store(out, kS45Q, interp >= 16 ? std::min<int64_t>(65535, own * qR / interp) : 256);
          }
        }
      }
      if (sr && weight > 0) {
        int64_t mean[3];
        if (real) {
          const uint8_t* s[9];
          int32_t j = 0;
          for (int64_t dy = -1; dy <= 1; ++dy)
            for (int64_t dx = -1; dx <= 1; ++dx) s[j++] = w.at(x + dx, y + dy);
          S45TrimmedMean(s, 9, 5, mean);
        } else {
          // The four corners of the block and four outer sites placed evenly around its centre.
          // The order matters when greens tie, since it decides which record is dropped.
          static constexpr int32_t kOffsets[8][2] = {{1, -1}, {1, 0}, {2, 1}, {0, 0}, {1, 1}, {-1, 0}, {0, 1}, {0, 2}};
          const uint8_t* s[8];
          for (int32_t j = 0; j < 8; ++j) s[j] = w.at(x + kOffsets[j][0], y + kOffsets[j][1]);
          S45TrimmedMean(s, 8, 4, mean);
        }
        // The blend starts from the colour already stored in out. With weight 64, a value of 1000
        // and a mean of 2000 give (192000 + 128000) >> 8 = 1250.
        if (weight < 256) {
          for (int32_t ch = 0; ch < 3; ++ch)
            S45Store(out, 2 * ch, (S45Load(out, 2 * ch) * (256 - weight) + weight * mean[ch]) >> 8);
        } else {
          std::memcpy(out, R, 18);
          for (int32_t ch = 0; ch < 3; ++ch) S45Store(out, 2 * ch, mean[ch]);
        }
      }
    }
  }
  m_row += 1;
  m_counter += 1;
  return 0;
}

int16_t RavEISFilterS452S::GetLine(void* line) {
  if (const int16_t status = RavEISFilterNxNBase::GetLine(line); status != 0) return status;
  ++m_rowsDelivered;
  return StepProgress(m_rowsDelivered);
}

int16_t RavEISFilterS452S::CloseSequentialRead() {
  if (!m_s45Lock.IsOpenByCaller()) return -1;
  // From here on FilteringLine and PrepareRegion refuse to work. The lock is given back last,
  // after the base class has ended its pass.
  m_h2s = nullptr;
  const int16_t status = RavEISFilterNxNBase::CloseSequentialRead();
  ReleaseProgress();
  m_s45Lock.Close();
  return status;
}

// --- The second pass -----------------------------------------------------------------------

RavEISFilterS452SSecond::~RavEISFilterS452SSecond() { StopAndWait(); }

int16_t RavEISFilterS452SSecond::SetSourceRaw(RavEImageServer* source) {
  if (source && source->GetPixelFormat() != kRavEPixelFormatKX1xSR) return -1;
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

int16_t RavEISFilterS452SSecond::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_FILTER_S452S_SECOND);
  // The margin of 2 has to match GetKernelSize, because the clamp reads ratios two pixels away.
  RavEPreAddStageKey(key, key2, rect, local, 2);
  return status;
}

int16_t RavEISFilterS452SSecond::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  if (GetSourcePixelFormat() != kRavEPixelFormatKX1xSR) return -1;
  *kx = 2;
  *ky = 2;
  return 0;
}

int16_t RavEISFilterS452SSecond::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*, int32_t,
                                               int32_t, const RavELinePosition&) {
  // No row counter is kept in this pass, so a line without a destination can simply be skipped.
  if (!dst) return 0;
  if (!rows || GetSourcePixelFormat() != kRavEPixelFormatKX1xSR) return -1;
  const S45Window w{rows, 18};
  // The offsets of each neighbour add up to an even number, so a real photosite is compared with
  // real ones and an in-between pixel with in-between ones.
  static constexpr int32_t kAround[8][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}, {0, -2}, {-2, 0}, {2, 0}, {0, 2}};
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* out = dst + static_cast<ptrdiff_t>(i) * 18;
    std::memcpy(out, w.at(i, 0), 18);
    const int64_t q = S45Load(out, kS45Q);
    if (q == 256) continue;
    // The range starts at 256 and so contains the neutral ratio. A ratio of 400 among neighbours
    // of 256 and 300 becomes 300; among neighbours of 256 alone it becomes 256. Neighbours are
    // read from the window, not from dst, so the result does not depend on pixels already clamped.
    int64_t lo = 256, hi = 256;
    for (const auto& d : kAround) {
      const int64_t n = S45Load(w.at(i + d[0], d[1]), kS45Q);
      if (n < lo)
        lo = n;
      else if (n > hi)
        hi = n;
    }
    S45Store(out, kS45Q, std::clamp(q, lo, hi));
  }
  return 0;
}

// --- The back end --------------------------------------------------------------------------

RavEISFilterS452SBackEnd::~RavEISFilterS452SBackEnd() { StopAndWait(); }

int16_t RavEISFilterS452SBackEnd::SetSourceRaw(RavEImageServer* source) {
  if (source && source->GetPixelFormat() != kRavEPixelFormatKX1xSR) return -1;
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

int16_t RavEISFilterS452SBackEnd::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_FILTER_S452S_BACKEND);
  local.AddInt32(static_cast<uint32_t>(m_weight));
  RavEPreAddStageKey(key, key2, rect, local, 1);
  return status;
}

int16_t RavEISFilterS452SBackEnd::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  if (GetSourcePixelFormat() != kRavEPixelFormatKX1xSR) return -1;
  *kx = 1;
  *ky = 1;
  return 0;
}

int16_t RavEISFilterS452SBackEnd::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*, int32_t,
                                                int32_t, const RavELinePosition&) {
  if (!dst) return 0;
  if (!rows || GetSourcePixelFormat() != kRavEPixelFormatKX1xSR) return -1;
  const S45Window w{rows, 18};
  const int64_t m = m_weight;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* out = dst + static_cast<ptrdiff_t>(i) * 14;
    const uint8_t* in = w.at(i, 0);
    // Copying 14 bytes drops the ratio and the weight, which is the whole format change; pixels
    // that skip the correction leave with their colour untouched.
    std::memcpy(out, in, 14);
    const int64_t q = S45Load(in, kS45Q);
    if (m < 1 || q == 256) continue;
    // Direction strength plus half the activity measures the local structure. Where it is 0 the
    // pixel is left alone; otherwise it sets the share g, so with weight 128 a strength of 100
    // gives g = 100 of 256.
    const int64_t e = std::abs(int64_t{in[kS45Dir + 1]} - 128) + std::abs(int64_t{in[kS45Dir]} - 128) +
                      (int64_t{in[kS45Activity]} >> 1);
    if (e == 0) continue;
    const int64_t g = std::min<int64_t>(256, e * m / 128);
    int64_t sum = 0, n = 0;
    for (int32_t dy : {-1, 1})
      for (int32_t dx : {-1, 1}) {
        const int64_t nq = S45Load(w.at(i + dx, dy), kS45Q);
        if (nq != 256) sum += nq, ++n;
      }
    if (n == 0) continue;
    // The pixel's ratio divided by the mean ratio of itself and the diagonal neighbours that are
    // not neutral, with 256 as 1.0. A ratio of 600 beside two of 300 gives 600 * 3 * 256 / 1200 =
    // 384, or 1.5.
    const int64_t wq = sum + q > 0 ? q * (n + 1) * 256 / (sum + q) : q;
    // 64-bit and clamped: w reaches 1280, five times the value.
    for (int32_t ch = 0; ch < 3; ++ch) {
      // With wq 384 and g 128, a value of 1000 becomes (1500 * 128 + 1000 * 128) / 256 = 1250. The
      // three channels share one factor, so the hue is kept apart from rounding and saturation.
      const int64_t v = S45Load(in, 2 * ch);
      S45Store(out, 2 * ch, (((v * wq) / 256) * g + v * (256 - g)) / 256);
    }
  }
  return 0;
}
