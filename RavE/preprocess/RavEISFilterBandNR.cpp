/*
 * Turns records of a sample plus correction terms back into plain samples by averaging the terms
 * over a window and adding the result. GetKernelSize must run before the lines of a pass: it notes
 * the source format, sets the margins and allocates m_columnSums. FilteringLine then picks a path
 * by format and flags. The Bayer path and the single-direction BGR48 path keep nothing between
 * lines, while the other two BGR48 paths carry column sums from one line to the next until
 * EndFiltering frees them.
 */
#include "RavE/preprocess/RavEISFilterBandNR.h"

#include <algorithm>
#include <cstring>

#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "RavZ/foundation/RavZReciprocal.h"

namespace {

// Sample plus correction, within 0..65535.
inline uint16_t Corrected(uint16_t sample, int64_t correction) { return RavEPreClampU16(int64_t{sample} + correction); }

}  // namespace

int32_t RavEISFilterBandNR::GetPixelFormat() {
  return GetSourcePixelFormat() == RAVE_PIXEL_BAND_D48 ? RAVE_PIXEL_RGB48 : RAVE_PIXEL_BAYER;
}

int32_t RavEISFilterBandNR::GetBytesPerPixel() { return GetSourcePixelFormat() == RAVE_PIXEL_BAND_D48 ? 6 : 2; }

int16_t RavEISFilterBandNR::SetRadius(int32_t r) {
  if (r < 0 || r > RAVE_BAND_NR_MAX_WIDTH) return -1;
  m_r = r;
  return 0;
}

int16_t RavEISFilterBandNR::SetFlags(bool h, bool v, bool r) {
  m_h = h ? 1 : 0;
  m_v = v ? 1 : 0;
  m_rFlag = r ? 1 : 0;
  return 0;
}

int16_t RavEISFilterBandNR::SetSourceRaw(RavEImageServer* source) {
  if (!source) return -1;
  const int32_t f = source->GetPixelFormat();
  if (f != RAVE_PIXEL_BAND_D && f != RAVE_PIXEL_BAND_D48) return -1;
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

int16_t RavEISFilterBandNR::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_BAND_NR);
  local.AddInt32(static_cast<uint32_t>(m_r));
  local.AddFlag(m_h != 0);
  local.AddFlag(m_v != 0);
  local.AddFlag(m_rFlag != 0);
  // With only one of H and V set, the R flag still widens the other axis by 2, as it does for the
  // margins in GetKernelSize.
  const int32_t side = m_rFlag ? 2 : 0;
  int32_t x = 0, y = 0;
  if (m_h && m_v) {
    x = y = m_r;
  } else if (m_v) {
    x = side;
    y = m_r;
  } else if (m_h) {
    x = m_r;
    y = side;
  } else if (m_rFlag) {
    x = y = 2;
  }
  RavEPreAddStageKey(key, key2, rect, local, x, y, x, y);
  return status;
}

int16_t RavEISFilterBandNR::GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) {
  m_format = GetSourcePixelFormat();
  if (m_format != RAVE_PIXEL_BAND_D && m_format != RAVE_PIXEL_BAND_D48) return -1;
  int32_t mx = 0, my = 0;
  if (m_rFlag) mx = my = 2;
  if (m_h) mx = std::max(mx, m_r);
  if (m_v) my = std::max(my, m_r);
  *kx = mx;
  *ky = my;
  if (m_v || m_rFlag) {
    // Two spare columns on each side serve the R path, which sums columns -2 to count + 1; both
    // running paths therefore index the buffer from its third element. The count is formed in 64
    // bits so that the range test comes before the narrowing.
    const int64_t n = int64_t{width} + 4;
    if (width <= 0 || n > INT32_MAX || !m_columnSums.Alloc(static_cast<int32_t>(n), true)) return -1;
  }
  return 0;
}

int16_t RavEISFilterBandNR::EndFiltering() {
  if (m_columnSums.GetData()) m_columnSums.Free();
  return 0;
}

void RavEISFilterBandNR::FilterBayer(uint16_t* out, uint8_t** rows, int32_t count) const {
  auto rec = [&](int32_t dy, int32_t x) { return reinterpret_cast<const _RAVEPIXEL4037*>(rows[dy]) + x; };
  // Samples of one colour lie two apart, so half the radius in steps of 2 stays inside the margin:
  // r = 32 gives offsets -32 to 32 and n = 33, while r = 5 reaches only 4.
  const int32_t half = m_r / 2;
  const int32_t n = 2 * half + 1;
  for (int32_t x = 0; x < count; ++x) {
    int64_t correction = 0;
    if (m_h || m_v) {
      int64_t sum = 0;
      for (int32_t k = -half; k <= half; ++k) {
        if (m_h) sum += rec(0, x + 2 * k)->d[0];
        if (m_v) sum += rec(2 * k, x)->d[1];
      }
      // The divisor counts one direction even when both are summed, so the row mean and the column
      // mean add up: means of 3 and 2 correct by 5.
      correction = sum / n;
    } else {
      int64_t sum = 0;
      for (int32_t dy = -2; dy <= 2; dy += 2)
        for (int32_t dx = -2; dx <= 2; dx += 2) sum += rec(dy, x + dx)->d[2];
      correction = sum / 9;
    }
    out[x] = Corrected(rec(0, x)->sample, correction);
  }
}

// The row sum slides along the line, whereas the column sum is built afresh for each pixel, so V
// alone costs 2r + 1 reads per pixel but needs no state.
void RavEISFilterBandNR::FilterPixels(_RAVZPIXEL48* out, uint8_t** rows, int32_t count) const {
  // H alone or V alone on BGR48: the row terms along the row, or the column
  // terms down the column, over 2r + 1 pixels.
  auto rec = [&](int32_t dy, int32_t x) { return reinterpret_cast<const _RAVEPIXEL4039*>(rows[dy]) + x; };
  const int32_t r = m_r;
  const int64_t n = 2 * int64_t{r} + 1;
  int64_t row[3] = {0, 0, 0};
  if (m_h)
    for (int32_t k = -r; k <= r; ++k)
      for (int32_t ch = 0; ch < 3; ++ch) row[ch] += rec(0, k)->d[0][ch];
  for (int32_t x = 0; x < count; ++x) {
    const _RAVEPIXEL4039* centre = rec(0, x);
    int64_t sum[3] = {row[0], row[1], row[2]};
    if (!m_h) {
      sum[0] = sum[1] = sum[2] = 0;
      for (int32_t k = -r; k <= r; ++k)
        for (int32_t ch = 0; ch < 3; ++ch) sum[ch] += rec(k, x)->d[1][ch];
    }
    for (int32_t ch = 0; ch < 3; ++ch) out[x].ch[ch] = Corrected(centre->sample[ch], sum[ch] / n);
    // Moves the window only when another pixel follows. After the last pixel the entering column
    // would be count + r, one past the right margin.
    if (m_h && x + 1 < count)
      for (int32_t ch = 0; ch < 3; ++ch) row[ch] += rec(0, x + r + 1)->d[0][ch] - rec(0, x - r)->d[0][ch];
  }
}

// Keeps one rule for the column sums: on entry each holds rows -r to r - 1 of the current line.
// Adding row r completes the window, and removing row -r after use leaves what the next line
// expects. With r = 2 the first line seeds rows -2 to 1, adds row 2, divides by 5 and drops row
// -2. A skipped or repeated line would leave the sums wrong for the rest of the pass.
void RavEISFilterBandNR::FilteringLineInternalHV48(_RAVZPIXEL48* out, uint8_t** rows, int32_t count, bool first) {
  RAVY_PERFORMANCE_SCOPE("RavEISFilterBandNR::FilteringLineInternalHV48() : 処理時間");
  auto rec = [&](int32_t dy, int32_t x) { return reinterpret_cast<const _RAVEPIXEL4039*>(rows[dy]) + x; };
  const int32_t r = m_r;
  const int32_t n = 2 * r + 1;
  const RavZReciprocal reciprocal(n);
  ColumnSum* col = m_columnSums.GetData() + 2;  // column x at x + 2
  if (first) {
    for (int32_t x = 0; x < count; ++x) {
      col[x] = ColumnSum{{0, 0, 0}};
      for (int32_t dy = -r; dy < r; ++dy)
        for (int32_t ch = 0; ch < 3; ++ch) col[x].ch[ch] += rec(dy, x)->d[1][ch];
    }
  }
  int32_t row[3] = {0, 0, 0};
  for (int32_t k = -r; k <= r; ++k)
    for (int32_t ch = 0; ch < 3; ++ch) row[ch] += rec(0, k)->d[0][ch];
  for (int32_t x = 0; x < count; ++x) {
    const _RAVEPIXEL4039* below = rec(r, x);
    const _RAVEPIXEL4039* above = rec(-r, x);
    const _RAVEPIXEL4039* centre = rec(0, x);
    for (int32_t ch = 0; ch < 3; ++ch) {
      col[x].ch[ch] += below->d[1][ch];
      // Both sums share the divisor n: at n = 65 a row sum of 130 and a column sum of 65 give 195
      // / 65 = 3, the two means 2 and 1 together.
      const int32_t s = row[ch] + col[x].ch[ch];
      // The divisor of the usual radius (32) divides exactly; others go
      // through the fixed-point reciprocal, which rounds towards minus
      // infinity.
      const int32_t q = n == 65 ? s / 65 : RavZMulShift32(reciprocal.GetReciprocal(), s);
      // Without an output line only the store is skipped; the sums still have to advance.
      if (out) out[x].ch[ch] = Corrected(centre->sample[ch], q);
      col[x].ch[ch] -= above->d[1][ch];
    }
    if (x + 1 < count)
      for (int32_t ch = 0; ch < 3; ++ch) row[ch] += rec(0, x + r + 1)->d[0][ch] - rec(0, x - r)->d[0][ch];
  }
}

// Follows the same entry rule as the H-and-V path with a fixed radius of 2, then slides a sum of
// five column sums along the line, so each result covers 25 pixels.
void RavEISFilterBandNR::FilteringLineInternalR48(_RAVZPIXEL48* out, uint8_t** rows, int32_t count, bool first) {
  RAVY_PERFORMANCE_SCOPE("RavEISFilterBandNR::FilteringLineInternalR48() : 処理時間");
  auto rec = [&](int32_t dy, int32_t x) { return reinterpret_cast<const _RAVEPIXEL4039*>(rows[dy]) + x; };
  ColumnSum* col = m_columnSums.GetData() + 2;  // columns -2 .. count + 1
  if (first) {
    for (int32_t x = -2; x < count + 2; ++x) {
      col[x] = ColumnSum{{0, 0, 0}};
      for (int32_t dy = -2; dy < 2; ++dy)
        for (int32_t ch = 0; ch < 3; ++ch) col[x].ch[ch] += rec(dy, x)->d[2][ch];
    }
  }
  for (int32_t x = -2; x < count + 2; ++x)
    for (int32_t ch = 0; ch < 3; ++ch) col[x].ch[ch] += rec(2, x)->d[2][ch];
  int32_t sum[3] = {0, 0, 0};
  for (int32_t x = -2; x <= 2; ++x)
    for (int32_t ch = 0; ch < 3; ++ch) sum[ch] += col[x].ch[ch];
  for (int32_t x = 0; x < count; ++x) {
    if (out)
      for (int32_t ch = 0; ch < 3; ++ch) out[x].ch[ch] = Corrected(rec(0, x)->sample[ch], sum[ch] / 25);
    // The entering column is at most count + 1, the last one summed, because the step is skipped
    // after the last pixel.
    if (x + 1 < count)
      for (int32_t ch = 0; ch < 3; ++ch) sum[ch] += col[x + 3].ch[ch] - col[x - 2].ch[ch];
  }
  // The top row leaves in a separate loop because each column sum serves up to five output pixels
  // and must stay complete until the whole line is done.
  for (int32_t x = -2; x < count + 2; ++x)
    for (int32_t ch = 0; ch < 3; ++ch) col[x].ch[ch] -= rec(-2, x)->d[2][ch];
}

int16_t RavEISFilterBandNR::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*, int32_t chunk,
                                          int32_t, const RavELinePosition& pos) {
  // Chunk 0 does the whole line, since the running sums cannot be split; further chunks have
  // nothing left to do.
  if (chunk != 0) return 0;
  if (!rows || (!m_h && !m_v && !m_rFlag)) return -1;
  RAVY_PERFORMANCE_SCOPE("RavEISFilterBandNR::FilteringLine() : 処理時間");
  if (m_format == RAVE_PIXEL_BAND_D) {
    if (dst) FilterBayer(reinterpret_cast<uint16_t*>(dst), rows, count);
    return 0;
  }
  if (m_format != RAVE_PIXEL_BAND_D48) return -1;
  auto* out = reinterpret_cast<_RAVZPIXEL48*>(dst);
  // True for H with V and for R alone, the case without flags having been refused above. These
  // paths write to m_columnSums, so its size is checked before they start.
  const bool running = (m_h && m_v) || (!m_h && !m_v);
  if (running && m_columnSums.GetCount() < int64_t{count} + 4) return -1;
  if (m_h && m_v)
    FilteringLineInternalHV48(out, rows, count, pos.firstLine != 0);
  else if (m_h || m_v) {
    if (out) FilterPixels(out, rows, count);
  } else
    FilteringLineInternalR48(out, rows, count, pos.firstLine != 0);
  return 0;
}
