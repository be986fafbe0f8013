/*
 * Measures, for each sample, how far it departs from its same-colour neighbours in the row, and
 * stores this beside the unchanged sample as a weighted value and a weight, ready to be summed
 * down the column by RavEISFilterBandNRD200. GetKernelSize derives the two limits m_e and m_s from
 * the source's levels and the factors of SetParam, so it must run before FilteringLine, which
 * gathers five samples and passes them to Measure.
 */
#include "RavE/preprocess/RavEISFilterBandNRD200Preprocess.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavZ/foundation/RavZMath.h"

int32_t RavEISFilterBandNRD200Preprocess::GetPixelFormat() {
  return GetSourcePixelFormat() == RAVE_PIXEL_RGB48 ? RAVE_PIXEL_D200_BGR : RAVE_PIXEL_D200_BAYER;
}

int32_t RavEISFilterBandNRD200Preprocess::GetBytesPerPixel() {
  // These sizes have to match the records that FilteringLine stores by index into the output line.
  return GetSourcePixelFormat() == RAVE_PIXEL_RGB48 ? 32 : 12;
}

int16_t RavEISFilterBandNRD200Preprocess::SetParam(double edgeFactor, double clipFactor) {
  m_edge = edgeFactor;
  m_clip = clipFactor;
  return 0;
}

int16_t RavEISFilterBandNRD200Preprocess::SetSourceRaw(RavEImageServer* source) {
  if (!source) return -1;
  const int32_t f = source->GetPixelFormat();
  if (f != RAVE_PIXEL_BAYER && f != RAVE_PIXEL_RGB48) return -1;
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

int16_t RavEISFilterBandNRD200Preprocess::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2,
                                                         RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_BAND_NR_D200_PRE);
  local.AddDouble(m_edge);
  local.AddDouble(m_clip);
  RavEPreAddStageKey(key, key2, rect, local, 4, 0, 4, 0);
  return status;
}

int16_t RavEISFilterBandNRD200Preprocess::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  m_format = GetSourcePixelFormat();
  if (m_format != RAVE_PIXEL_BAYER && m_format != RAVE_PIXEL_RGB48) return -1;
  RavZChannelInfo ch;
  GetSourceChannelInfo(&ch);
  const double mx = std::max({ch.ch[0], ch.ch[1], ch.ch[2]});
  // The edge limit is tripled because Measure compares it with a sum of three differences. A top
  // level of 4000 with factors 0.01 and 0.005 gives limits of 120 and 20.
  m_e = RavZFloorSat32(mx * m_edge * 3 + 0.5);
  m_s = RavZFloorSat32(mx * m_clip + 0.5);
  *kx = 4;
  *ky = 0;
  return 0;
}

// v points at the centre of five samples, so v[-2] to v[2] must be readable.
void RavEISFilterBandNRD200Preprocess::Measure(const int32_t* v, int64_t e, int64_t s, int32_t* value,
                                               int32_t* weight) {
  *value = 0;
  *weight = 0;
  const int64_t a = std::llabs(int64_t{v[2]} - v[0]) + std::llabs(int64_t{v[-1]} - v[1]) + std::llabs(int64_t{v[-2]} - v[0]);
  // Strong local detail yields no measurement. As a is never negative, a limit e of 0 or less
  // rejects every sample here.
  if (a >= 4 * e) return;
  // The weight is flat up to e and then falls to 0 at 4e: with e = 120, a = 100 gives 360 and a =
  // 300 gives 180.
  const int64_t w = a > e ? 4 * e - a : 3 * e;
  // Positive when the centre is darker than its neighbours: 1010, 1000, 1010 gives 20 * 88 / 256 =
  // 6.
  const int64_t m = (int64_t{v[-1]} + v[1] - 2 * int64_t{v[0]}) * 88 / 256;
  if (m >= -s && m <= s) {
    *value = RavEPreClampS32(w * m);
    *weight = RavEPreClampS32(w);
    return;
  }
  // Beyond S the measurement counts as +-S with a weight falling to 0 at 2S.
  const int64_t q = m > s ? 2 * s - m : m + 2 * s;
  // With s at 0 or below, q is negative here, so the division by s below is reached only for a
  // positive s. For s = 20, m = 30 and w = 360, q is 10, the value 3600 and the weight 180, whose
  // quotient is s again.
  if (q < 1) return;
  *value = RavEPreClampS32(m > s ? q * w : -(q * w));
  *weight = RavEPreClampS32(q * w / s);
}

int16_t RavEISFilterBandNRD200Preprocess::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*,
                                                        int32_t chunk, int32_t chunks, const RavELinePosition&) {
  if (!rows || chunks < 1) return -1;
  const int32_t begin = static_cast<int32_t>(int64_t{count} * chunk / chunks);
  const int32_t end = static_cast<int32_t>(int64_t{count} * (chunk + 1) / chunks);
  const uint16_t* row = reinterpret_cast<const uint16_t*>(rows[0]);
  int32_t v[5];
  if (m_format == RAVE_PIXEL_BAYER) {
    auto* out = reinterpret_cast<_RAVEPIXEL4023*>(dst);
    for (int32_t x = begin; x < end; ++x) {
      // Steps of two keep to one Bayer colour and reach 4 samples to each side, the full margin.
      for (int32_t k = -2; k <= 2; ++k) v[k + 2] = row[x + 2 * k];
      _RAVEPIXEL4023 rec{row[x], 0, 0, 0};
      Measure(v + 2, m_e, m_s, &rec.value, &rec.weight);
      if (out) out[x] = rec;
    }
    return 0;
  }
  if (m_format != RAVE_PIXEL_RGB48) return -1;
  auto* out = reinterpret_cast<_RAVEPIXEL4032*>(dst);
  for (int32_t x = begin; x < end; ++x) {
    _RAVEPIXEL4032 rec{};
    for (int32_t ch = 0; ch < 3; ++ch) {
      // The channels are interleaved, so a step of two pixels is six samples.
      for (int32_t k = -2; k <= 2; ++k) v[k + 2] = row[3 * (int64_t{x} + 2 * k) + ch];
      rec.sample[ch] = static_cast<uint16_t>(v[2]);
      int32_t value = 0, weight = 0;
      Measure(v + 2, m_e, m_s, &value, &weight);
      rec.value[ch] = value;
      rec.weight[ch] = weight;
    }
    if (out) out[x] = rec;
  }
  return 0;
}
