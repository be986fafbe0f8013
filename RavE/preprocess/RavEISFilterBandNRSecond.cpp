/*
 * Smooths the first stage's row means down each column and writes, beside the original sample, up
 * to three signed differences from the result. GetKernelSize must run before FilteringLine: it
 * captures the format and two forms of the doubled threshold, a 64-bit one for Bayer means and a
 * clamped one for 16-bit values. FilteringLine picks a chunk of columns and hands it to
 * FilterBayer, which goes pixel by pixel, or to FilteringLineInternal48, which goes block by
 * block. Both index rows with negative and positive offsets from the centre line, so that table
 * must reach as far as the outermost pair each way.
 */
#include "RavE/preprocess/RavEISFilterBandNRSecond.h"

#include <algorithm>

#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavY/RavYPerformanceProfiler.h"

RavEISFilterBandNRSecond::~RavEISFilterBandNRSecond() { StopAndWait(); }

int32_t RavEISFilterBandNRSecond::GetPixelFormat() {
  return GetSourcePixelFormat() == RAVE_PIXEL_BAND_H48 ? RAVE_PIXEL_BAND_D48 : RAVE_PIXEL_BAND_D;
}

int32_t RavEISFilterBandNRSecond::GetBytesPerPixel() {
  // One 16-bit sample and three 16-bit terms make 8 bytes; three channels make 24.
  return GetSourcePixelFormat() == RAVE_PIXEL_BAND_H48 ? 24 : 8;
}

int16_t RavEISFilterBandNRSecond::SetThreshold(int32_t t) {
  m_t = t;
  return 0;
}

int16_t RavEISFilterBandNRSecond::SetHalfWidth(int32_t w) {
  if (w < 0 || w > RAVE_BAND_NR_MAX_WIDTH) return -1;
  m_w = w;
  return 0;
}

int16_t RavEISFilterBandNRSecond::SetFlags(bool d1, bool d2, bool d3) {
  m_make[0] = d1 ? 1 : 0;
  m_make[1] = d2 ? 1 : 0;
  m_make[2] = d3 ? 1 : 0;
  return 0;
}

int16_t RavEISFilterBandNRSecond::SetSourceRaw(RavEImageServer* source) {
  if (!source) return -1;
  const int32_t f = source->GetPixelFormat();
  if (f != RAVE_PIXEL_BAND_H && f != RAVE_PIXEL_BAND_H48) return -1;
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

int16_t RavEISFilterBandNRSecond::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_BAND_NR_SECOND);
  local.AddInt32(static_cast<uint32_t>(m_w));
  local.AddDouble(static_cast<double>(m_t));
  // A term that is switched off is stored as 0, so the flags change the records and belong in the
  // key.
  for (uint8_t flag : m_make) local.AddFlag(flag != 0);
  RavEPreAddStageKey(key, key2, rect, local, 0, m_w, 0, m_w);
  return status;
}

int16_t RavEISFilterBandNRSecond::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  m_format = GetSourcePixelFormat();
  if (m_format != RAVE_PIXEL_BAND_H && m_format != RAVE_PIXEL_BAND_H48) return -1;
  *kx = 0;
  *ky = m_w;
  m_t2Wide = 2 * int64_t{m_t};
  m_t2 = RavEPreSigmaSpan(m_t2Wide);
  return 0;
}

void RavEISFilterBandNRSecond::FilterBayer(_RAVEPIXEL4037* out, uint8_t** rows, int32_t begin, int32_t end) const {
  const int32_t pairs = m_w / 2;
  auto rec = [&](int32_t dy, int32_t x) { return reinterpret_cast<const _RAVEPIXEL4036*>(rows[dy]) + x; };
  for (int32_t x = begin; x < end; ++x) {
    const _RAVEPIXEL4036* centre = rec(0, x);
    const int64_t m = centre->mean;
    const int64_t o = centre->sample;
    int64_t sumM = m, sumO = o;
    int32_t nM = 0, nO = 0;
    for (int32_t k = 1; k <= pairs; ++k) {
      const _RAVEPIXEL4036* a = rec(-2 * k, x);
      const _RAVEPIXEL4036* b = rec(2 * k, x);
      const int64_t s = int64_t{a->mean} + b->mean;
      // The means are 32-bit, so this test runs in 64 bits instead of calling RavEPreSigmaTakes.
      // With m = 1000 and t = 8 the sum must lie in 1984..2016; 990 + 1020 = 2010 is taken and, as
      // the only pair, makes M 3010 / 3 = 1003. A negative t leaves the range empty.
      if (s >= 2 * m - m_t2Wide && s <= 2 * m + m_t2Wide) {
        sumM += s;
        ++nM;
      }
      // Only d2 uses O, so this second mean is skipped without it; M is needed by d1 and d3 as
      // well.
      if (m_make[1]) {
        const int32_t so = a->sample + b->sample;
        if (RavEPreSigmaTakes(so, static_cast<int32_t>(o), m_t2)) {
          sumO += so;
          ++nO;
        }
      }
    }
    const int64_t M = sumM / (1 + 2 * nM);
    const int64_t O = sumO / (1 + 2 * nO);
    if (out) {
      _RAVEPIXEL4037& r = out[x];
      r.sample = static_cast<uint16_t>(o);
      // With o = 1000, m = 1004, M = 1010 and O = 1007 the terms are 6, 3 and 10.
      r.d[0] = m_make[0] ? RavEPreClampS16(M - m) : int16_t{0};
      r.d[1] = m_make[1] ? RavEPreClampS16(M - O) : int16_t{0};
      r.d[2] = m_make[2] ? RavEPreClampS16(M - o) : int16_t{0};
    }
  }
}

void RavEISFilterBandNRSecond::FilteringLineInternal48(_RAVEPIXEL4039* out, uint8_t** rows, int32_t begin,
                                                       int32_t end) const {
  RAVY_PERFORMANCE_SCOPE("RavEISFilterBandNRSecond::FilteringLineInternal48() : 処理時間");
  const int32_t pairs = m_w / 5;
  const int32_t t2 = m_t2;
  // O is summed here whether or not d2 is wanted, which keeps the inner loops free of that branch;
  // the flag only decides what is stored.
  const bool makeO = m_make[1] != 0;
  // Blocks of pixels, pair by pair, channel by channel: each inner loop
  // walks two rows in order over plain arrays, which the caches follow and
  // the compiler turns into vector code.
  constexpr int32_t kBlock = 64;
  int32_t m[3][kBlock], o[3][kBlock], sumM[3][kBlock], sumO[3][kBlock], nM[kBlock], nO[kBlock];
  int32_t pm[3][kBlock], po[3][kBlock], tm[kBlock], to[kBlock];
  // Twice t2 is the full width of the accepted range. The value is meaningful only for t2 >= 0;
  // the pair loop does not run otherwise, leaving M = m and O = o.
  const uint32_t width2 = 2 * static_cast<uint32_t>(t2);
  for (int32_t x0 = begin; x0 < end; x0 += kBlock) {
    const int32_t n = std::min(kBlock, end - x0);
    const _RAVEPIXEL4038* centre = reinterpret_cast<const _RAVEPIXEL4038*>(rows[0]) + x0;
    // The arithmetic runs over whole blocks (a fixed count the compiler
    // vectorises); a short last block is padded with zeros.
    for (int32_t i = 0; i < kBlock; ++i) {
      for (int32_t ch = 0; ch < 3; ++ch) {
        sumM[ch][i] = m[ch][i] = i < n ? centre[i].mean[ch] : 0;
        sumO[ch][i] = o[ch][i] = i < n ? centre[i].sample[ch] : 0;
        // Lanes past n keep zero sums throughout, as the loading loop stops at n. They may be
        // counted as taken but add nothing and are never written out.
        pm[ch][i] = po[ch][i] = 0;
      }
      nM[i] = nO[i] = 0;
    }
    // At most 2 x 3276 pairs of 16-bit values: the sums fit 32 bits.
    for (int32_t k = 1; k <= pairs && t2 >= 0; ++k) {
      const _RAVEPIXEL4038* a = reinterpret_cast<const _RAVEPIXEL4038*>(rows[-5 * k]) + x0;
      const _RAVEPIXEL4038* b = reinterpret_cast<const _RAVEPIXEL4038*>(rows[5 * k]) + x0;
      for (int32_t i = 0; i < n; ++i)
        for (int32_t ch = 0; ch < 3; ++ch) {
          pm[ch][i] = a[i].mean[ch] + b[i].mean[ch];
          po[ch][i] = a[i].sample[ch] + b[i].sample[ch];
        }
      // A pair is taken when its sums lie within 2c +- 2t in all three
      // channels (RavEPreSigmaTakes with t2 >= 0).
      for (int32_t i = 0; i < kBlock; ++i) {
        // One unsigned comparison checks both limits, because a value below the range wraps to a
        // huge number. With m = 100 and t2 = 20, a sum of 204 gives 24 <= 40 and passes, 230 gives
        // 50 and fails, and 170 gives -10, which wraps and fails.
        tm[i] = (static_cast<uint32_t>(pm[0][i] - 2 * m[0][i] + t2) <= width2) &
                (static_cast<uint32_t>(pm[1][i] - 2 * m[1][i] + t2) <= width2) &
                (static_cast<uint32_t>(pm[2][i] - 2 * m[2][i] + t2) <= width2);
        to[i] = (static_cast<uint32_t>(po[0][i] - 2 * o[0][i] + t2) <= width2) &
                (static_cast<uint32_t>(po[1][i] - 2 * o[1][i] + t2) <= width2) &
                (static_cast<uint32_t>(po[2][i] - 2 * o[2][i] + t2) <= width2);
      }
      for (int32_t ch = 0; ch < 3; ++ch)
        for (int32_t i = 0; i < kBlock; ++i) {
          sumM[ch][i] += tm[i] * pm[ch][i];
          sumO[ch][i] += to[i] * po[ch][i];
        }
      for (int32_t i = 0; i < kBlock; ++i) {
        nM[i] += tm[i];
        nO[i] += to[i];
      }
    }
    if (!out) continue;
    for (int32_t i = 0; i < n; ++i) {
      _RAVEPIXEL4039 r;
      for (int32_t ch = 0; ch < 3; ++ch) {
        const int32_t M = sumM[ch][i] / (1 + 2 * nM[i]);
        const int32_t O = sumO[ch][i] / (1 + 2 * nO[i]);
        r.sample[ch] = static_cast<uint16_t>(o[ch][i]);
        r.d[0][ch] = m_make[0] ? RavEPreClampS16(M - m[ch][i]) : int16_t{0};
        r.d[1][ch] = makeO ? RavEPreClampS16(M - O) : int16_t{0};
        r.d[2][ch] = m_make[2] ? RavEPreClampS16(M - o[ch][i]) : int16_t{0};
      }
      out[x0 + i] = r;
    }
  }
}

int16_t RavEISFilterBandNRSecond::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*,
                                                int32_t chunk, int32_t chunks, const RavELinePosition&) {
  if (!rows || chunks < 1) return -1;
  RAVY_PERFORMANCE_SCOPE("RavEISFilterBandNRSecond::FilteringLine() : 処理時間");
  const int32_t begin = static_cast<int32_t>(int64_t{count} * chunk / chunks);
  const int32_t end = static_cast<int32_t>(int64_t{count} * (chunk + 1) / chunks);
  // m_format is 0 until GetKernelSize has run, so an earlier call ends in -1.
  if (m_format == RAVE_PIXEL_BAND_H48)
    FilteringLineInternal48(reinterpret_cast<_RAVEPIXEL4039*>(dst), rows, begin, end);
  else if (m_format == RAVE_PIXEL_BAND_H)
    FilterBayer(reinterpret_cast<_RAVEPIXEL4037*>(dst), rows, begin, end);
  else
    return -1;
  return 0;
}
