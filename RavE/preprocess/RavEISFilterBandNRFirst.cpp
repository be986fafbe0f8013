/*
 * Averages each Bayer or BGR48 sample with similar neighbours on its own row and writes the
 * untouched sample beside that mean, so the next stage has both. GetKernelSize has to run before
 * FilteringLine, because it captures the source format and the doubled threshold that the line
 * pass reads. FilteringLine then works on one chunk of columns, in its own loop for Bayer and
 * through FilteringLineInternal48 for BGR48.
 */
#include "RavE/preprocess/RavEISFilterBandNRFirst.h"

#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavY/RavYPerformanceProfiler.h"

// Waiting has to happen in this destructor: once it ends, a call to FilteringLine no longer
// reaches this class.
RavEISFilterBandNRFirst::~RavEISFilterBandNRFirst() { StopAndWait(); }

int32_t RavEISFilterBandNRFirst::GetPixelFormat() {
  return GetSourcePixelFormat() == RAVE_PIXEL_RGB48 ? RAVE_PIXEL_BAND_H48 : RAVE_PIXEL_BAND_H;
}

int32_t RavEISFilterBandNRFirst::GetBytesPerPixel() {
  return GetSourcePixelFormat() == RAVE_PIXEL_RGB48 ? 12 : 8;
}

int16_t RavEISFilterBandNRFirst::SetThreshold(int32_t t) {
  m_t = t;
  return 0;
}

int16_t RavEISFilterBandNRFirst::SetHalfWidth(int32_t w) {
  // A width of 0 is allowed and takes no pairs, so the mean equals the sample.
  if (w < 0 || w > RAVE_BAND_NR_MAX_WIDTH) return -1;
  m_w = w;
  return 0;
}

int16_t RavEISFilterBandNRFirst::SetSourceRaw(RavEImageServer* source) {
  if (!source) return -1;
  const int32_t f = source->GetPixelFormat();
  if (f != RAVE_PIXEL_BAYER && f != RAVE_PIXEL_RGB48) return -1;
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

int16_t RavEISFilterBandNRFirst::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_BAND_NR_FIRST);
  local.AddInt32(static_cast<uint32_t>(m_w));
  local.AddDouble(static_cast<double>(m_t));
  RavEPreAddStageKey(key, key2, rect, local, m_w, 0, m_w, 0);
  return status;
}

int16_t RavEISFilterBandNRFirst::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  m_format = GetSourcePixelFormat();
  if (m_format != RAVE_PIXEL_BAYER && m_format != RAVE_PIXEL_RGB48) return -1;
  *kx = m_w;
  *ky = 0;
  // Doubling in 64 bits keeps a large t from overflowing before the clamp.
  m_t2 = RavEPreSigmaSpan(2 * int64_t{m_t});
  return 0;
}

void RavEISFilterBandNRFirst::FilteringLineInternal48(_RAVEPIXEL4038* out, const uint16_t* row, int32_t begin,
                                                      int32_t end, int32_t w, int32_t t2) {
  RAVY_PERFORMANCE_SCOPE("RavEISFilterBandNRFirst::FilteringLineInternal48() : 処理時間");
  const int32_t pairs = w / 5;
  for (int32_t x = begin; x < end; ++x) {
    const uint16_t* c = row + 3 * int64_t{x};
    const int32_t c0 = c[0], c1 = c[1], c2 = c[2];
    // At most 2 x 3276 pairs of 16-bit samples: the sums fit 32 bits.
    int32_t s0 = c0, s1 = c1, s2 = c2, n = 0;
    for (int32_t k = 1; k <= pairs; ++k) {
      // Fifteen 16-bit values are five pixels of three channels, so w = 32 gives 6 pairs reaching
      // 30 pixels out.
      const uint16_t* a = c - 15 * k;
      const uint16_t* b = c + 15 * k;
      const int32_t p0 = a[0] + b[0], p1 = a[1] + b[1], p2 = a[2] + b[2];
      // A pair counts for all three channels or for none, so one count n divides all three sums.
      const int32_t take = RavEPreSigmaTakes(p0, c0, t2) & RavEPreSigmaTakes(p1, c1, t2) &
                           RavEPreSigmaTakes(p2, c2, t2);
      s0 += take * p0;
      s1 += take * p1;
      s2 += take * p2;
      n += take;
    }
    if (!out) continue;
    const int32_t d = 1 + 2 * n;
    out[x] = _RAVEPIXEL4038{{static_cast<uint16_t>(c0), static_cast<uint16_t>(c1), static_cast<uint16_t>(c2)},
                            {static_cast<uint16_t>(s0 / d), static_cast<uint16_t>(s1 / d), static_cast<uint16_t>(s2 / d)}};
  }
}

int16_t RavEISFilterBandNRFirst::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*,
                                               int32_t chunk, int32_t chunks, const RavELinePosition&) {
  if (!rows || chunks < 1) return -1;
  RAVY_PERFORMANCE_SCOPE("RavEISFilterBandNRFirst::FilteringLine() : 処理時間");
  // The end of one chunk is the start of the next, so no column is missed or done twice: 10
  // columns in 3 chunks give 0..3, 3..6 and 6..10, ends excluded.
  const int32_t begin = static_cast<int32_t>(int64_t{count} * chunk / chunks);
  const int32_t end = static_cast<int32_t>(int64_t{count} * (chunk + 1) / chunks);
  const uint16_t* row = reinterpret_cast<const uint16_t*>(rows[0]);
  if (m_format == RAVE_PIXEL_RGB48) {
    FilteringLineInternal48(reinterpret_cast<_RAVEPIXEL4038*>(dst), row, begin, end, m_w, m_t2);
    return 0;
  }
  if (m_format != RAVE_PIXEL_BAYER) return -1;
  auto* out = reinterpret_cast<_RAVEPIXEL4036*>(dst);
  const int32_t pairs = m_w / 2;
  for (int32_t x = begin; x < end; ++x) {
    const int32_t c = row[x];
    int32_t sum = c, n = 0;  // at most 2 x 8191 pairs: within 32 bits
    for (int32_t k = 1; k <= pairs; ++k) {
      // Testing the sum, not each sample, lets a steady slope through: with c = 100 and t = 10,
      // neighbours 70 and 130 add up to 200, inside 180..220, and are taken.
      const int32_t s = row[x - 2 * k] + row[x + 2 * k];
      const int32_t take = RavEPreSigmaTakes(s, c, m_t2);
      sum += take * s;
      n += take;
    }
    if (out) out[x] = _RAVEPIXEL4036{static_cast<uint16_t>(c), 0, sum / (1 + 2 * n)};
  }
  return 0;
}
