/*
 * Corrects each sample by a weighted mean of measurements taken from the same column in nearby
 * rows. GetKernelSize notes the source format and asks for the rows, and must therefore come
 * before FilteringLine, which splits the line into chunks and hands each sample to Correct.
 * Correct fetches its records through a callback, so one summation serves both the Bayer and the
 * BGR48 layout. Nothing is carried from line to line.
 */
#include "RavE/preprocess/RavEISFilterBandNRD200.h"

#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavZ/foundation/RavZPixel48.h"

namespace {

// Value and weight sums over rows 0, +-2 .. +-16 (centre twice) of the
// records whose weight is positive; the corrected sample.
template <class Get>
uint16_t Correct(uint16_t sample, Get get) {
  // The values arrive already multiplied by their weights, so the quotient of the sums is a
  // weighted mean. A centre of value 400 and weight 100 counts twice, and with one other row of
  // value 200 and weight 200 the sums are 1000 and 400; the sample rises by 2, the fraction being
  // cut off.
  int64_t values = 0, weights = 0;
  for (int32_t dy = -16; dy <= 16; dy += 2) {
    int32_t value = 0, weight = 0;
    get(dy, &value, &weight);
    // A weight of 0 marks a record without a usable measurement.
    if (weight > 0) {
      const int64_t times = dy == 0 ? 2 : 1;
      values += times * value;
      weights += times * weight;
    }
  }
  // Also keeps the division below from meeting a zero divisor.
  if (weights < 1) return sample;
  return RavEPreClampU16(int64_t{sample} + values / weights);
}

}  // namespace

int32_t RavEISFilterBandNRD200::GetPixelFormat() {
  return GetSourcePixelFormat() == RAVE_PIXEL_D200_BGR ? RAVE_PIXEL_RGB48 : RAVE_PIXEL_BAYER;
}

int32_t RavEISFilterBandNRD200::GetBytesPerPixel() { return GetSourcePixelFormat() == RAVE_PIXEL_D200_BGR ? 6 : 2; }

int16_t RavEISFilterBandNRD200::SetSourceRaw(RavEImageServer* source) {
  if (!source) return -1;
  const int32_t f = source->GetPixelFormat();
  if (f != RAVE_PIXEL_D200_BAYER && f != RAVE_PIXEL_D200_BGR) return -1;
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

int16_t RavEISFilterBandNRD200::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_BAND_NR_D200);
  RavEPreAddStageKey(key, key2, rect, local, 1);
  return status;
}

int16_t RavEISFilterBandNRD200::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  m_format = GetSourcePixelFormat();
  if (m_format != RAVE_PIXEL_D200_BAYER && m_format != RAVE_PIXEL_D200_BGR) return -1;
  *kx = 0;
  *ky = 16;
  return 0;
}

int16_t RavEISFilterBandNRD200::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*,
                                              int32_t chunk, int32_t chunks, const RavELinePosition&) {
  if (!rows || chunks < 1) return -1;
  // Neighbouring chunks share their boundary, so the line is covered without gaps or overlap: 10
  // samples in 3 chunks give 0 to 3, 3 to 6 and 6 to 10, each end excluded.
  const int32_t begin = static_cast<int32_t>(int64_t{count} * chunk / chunks);
  const int32_t end = static_cast<int32_t>(int64_t{count} * (chunk + 1) / chunks);
  if (m_format == RAVE_PIXEL_D200_BAYER) {
    auto* out = reinterpret_cast<uint16_t*>(dst);
    for (int32_t x = begin; x < end && out; ++x) {
      out[x] = Correct(reinterpret_cast<const _RAVEPIXEL4023*>(rows[0])[x].sample,
                       [&](int32_t dy, int32_t* value, int32_t* weight) {
                         const _RAVEPIXEL4023& r = reinterpret_cast<const _RAVEPIXEL4023*>(rows[dy])[x];
                         *value = r.value;
                         *weight = r.weight;
                       });
    }
    return 0;
  }
  if (m_format != RAVE_PIXEL_D200_BGR) return -1;
  auto* out = reinterpret_cast<_RAVZPIXEL48*>(dst);
  // Each channel is corrected from its own values and weights.
  for (int32_t x = begin; x < end && out; ++x)
    for (int32_t ch = 0; ch < 3; ++ch)
      out[x].ch[ch] = Correct(reinterpret_cast<const _RAVEPIXEL4032*>(rows[0])[x].sample[ch],
                              [&](int32_t dy, int32_t* value, int32_t* weight) {
                                const _RAVEPIXEL4032& r = reinterpret_cast<const _RAVEPIXEL4032*>(rows[dy])[x];
                                *value = r.value[ch];
                                *weight = r.weight[ch];
                              });
  return 0;
}
