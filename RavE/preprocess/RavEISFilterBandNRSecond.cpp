#include "RavE/preprocess/RavEISFilterBandNRSecond.h"

#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavY/RavYPerformanceProfiler.h"

RavEISFilterBandNRSecond::~RavEISFilterBandNRSecond() { StopAndWait(); }

int32_t RavEISFilterBandNRSecond::GetPixelFormat() {
  return GetSourcePixelFormat() == RAVE_PIXEL_BAND_H48 ? RAVE_PIXEL_BAND_D48 : RAVE_PIXEL_BAND_D;
}

int32_t RavEISFilterBandNRSecond::GetBytesPerPixel() {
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
  for (uint8_t flag : m_make) local.AddFlag(flag != 0);
  RavEPreAddStageKey(key, key2, rect, local, 0, m_w, 0, m_w);
  return status;
}

int16_t RavEISFilterBandNRSecond::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  m_format = GetSourcePixelFormat();
  if (m_format != RAVE_PIXEL_BAND_H && m_format != RAVE_PIXEL_BAND_H48) return -1;
  *kx = 0;
  *ky = m_w;
  m_t2 = 2 * int64_t{m_t};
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
      if (s >= 2 * m - m_t2 && s <= 2 * m + m_t2) {
        sumM += s;
        ++nM;
      }
      if (m_make[1]) {
        const int64_t so = int64_t{a->sample} + b->sample;
        if (so >= 2 * o - m_t2 && so <= 2 * o + m_t2) {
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
  auto rec = [&](int32_t dy, int32_t x) { return reinterpret_cast<const _RAVEPIXEL4038*>(rows[dy]) + x; };
  // A pair is taken when its sums lie within 2c +- 2t in all three channels.
  auto accepts = [&](const int64_t* s, const int64_t* c) {
    for (int32_t ch = 0; ch < 3; ++ch)
      if (s[ch] < 2 * c[ch] - m_t2 || s[ch] > 2 * c[ch] + m_t2) return false;
    return true;
  };
  for (int32_t x = begin; x < end; ++x) {
    const _RAVEPIXEL4038* centre = rec(0, x);
    int64_t m[3], o[3], sumM[3], sumO[3];
    for (int32_t ch = 0; ch < 3; ++ch) {
      sumM[ch] = m[ch] = centre->mean[ch];
      sumO[ch] = o[ch] = centre->sample[ch];
    }
    int32_t nM = 0, nO = 0;
    for (int32_t k = 1; k <= pairs; ++k) {
      const _RAVEPIXEL4038* a = rec(-5 * k, x);
      const _RAVEPIXEL4038* b = rec(5 * k, x);
      int64_t s[3];
      for (int32_t ch = 0; ch < 3; ++ch) s[ch] = int64_t{a->mean[ch]} + b->mean[ch];
      if (accepts(s, m)) {
        for (int32_t ch = 0; ch < 3; ++ch) sumM[ch] += s[ch];
        ++nM;
      }
      if (m_make[1]) {
        for (int32_t ch = 0; ch < 3; ++ch) s[ch] = int64_t{a->sample[ch]} + b->sample[ch];
        if (accepts(s, o)) {
          for (int32_t ch = 0; ch < 3; ++ch) sumO[ch] += s[ch];
          ++nO;
        }
      }
    }
    if (!out) continue;
    _RAVEPIXEL4039& r = out[x];
    for (int32_t ch = 0; ch < 3; ++ch) {
      const int64_t M = sumM[ch] / (1 + 2 * nM);
      const int64_t O = sumO[ch] / (1 + 2 * nO);
      r.sample[ch] = static_cast<uint16_t>(o[ch]);
      r.d[0][ch] = m_make[0] ? RavEPreClampS16(M - m[ch]) : int16_t{0};
      r.d[1][ch] = m_make[1] ? RavEPreClampS16(M - O) : int16_t{0};
      r.d[2][ch] = m_make[2] ? RavEPreClampS16(M - o[ch]) : int16_t{0};
    }
  }
}

int16_t RavEISFilterBandNRSecond::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*,
                                                int32_t chunk, int32_t chunks, const RavELinePosition&) {
  if (!rows || chunks < 1) return -1;
  RAVY_PERFORMANCE_SCOPE("RavEISFilterBandNRSecond::FilteringLine() : 処理時間");
  const int32_t begin = static_cast<int32_t>(int64_t{count} * chunk / chunks);
  const int32_t end = static_cast<int32_t>(int64_t{count} * (chunk + 1) / chunks);
  if (m_format == RAVE_PIXEL_BAND_H48)
    FilteringLineInternal48(reinterpret_cast<_RAVEPIXEL4039*>(dst), rows, begin, end);
  else if (m_format == RAVE_PIXEL_BAND_H)
    FilterBayer(reinterpret_cast<_RAVEPIXEL4037*>(dst), rows, begin, end);
  else
    return -1;
  return 0;
}
