// Closing stage of the unsharp mask.
#include "RavE/filters/RavEISFilterGaussian.h"

#include <algorithm>
#include <cstring>

#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

// Clamps before narrowing, so an overshoot of 70000 is stored as 65535 instead of wrapping to
// 4464.
inline void Store16(uint8_t* p, int64_t v) {
  const uint16_t s = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
  std::memcpy(p, &s, 2);
}

// The sample with the soft-thresholded difference d added.
inline int64_t Sharpen(int64_t o, int64_t d, int64_t threshold) {
  // The threshold is also taken off larger differences, so there is no jump at the limit: with
  // threshold 10, d = 8 adds nothing, 25 adds 15 and -25 subtracts 15.
  if (d >= 0) return d < threshold ? o : o + (d - threshold);
  return d > -threshold ? o : o + (d + threshold);
}

}  // namespace

int32_t RavEISFilterGaussian::GetPixelFormat() {
  const int32_t f = GetSourcePixelFormat();
  return f == RAVE_PIXEL_GAUSS48 ? 48 : (f == RAVE_PIXEL_GAUSS16 ? 560 : 0);
}

int32_t RavEISFilterGaussian::GetBitsPerPixel() { return GetPixelFormat() != 0 ? 48 : 0; }

int32_t RavEISFilterGaussian::GetBytesPerPixel() { return GetPixelFormat() != 0 ? 6 : 0; }

int16_t RavEISFilterGaussian::SetSourceRaw(RavEImageServer* source) {
  if (source) {
    const int32_t f = source->GetPixelFormat();
    if (f != RAVE_PIXEL_GAUSS48 && f != RAVE_PIXEL_GAUSS16) return -1;
  }
  return RavEImageServerFilter::SetSourceRaw(source);
}

int16_t RavEISFilterGaussian::SetAmount(int32_t percent, int32_t threshold) {
  // The minus sign turns blurring into sharpening: 150 percent gives -1.5, which pushes a sample
  // away from its filtered value.
  m_amount = percent / -100.0;
  m_threshold = threshold;
  return 0;
}

int16_t RavEISFilterGaussian::GetKernelSize(int32_t* kx, int32_t* ky, int32_t /*width*/) {
  *kx = 0;
  *ky = 0;
  // FilteringLine uses m_k, not m_amount, so a new amount reaches the pixels only after this has
  // run; -1.5 becomes -49152.
  m_k = RavZRound(m_amount * 32768.0);
  return 0;
}

int16_t RavEISFilterGaussian::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_GAUSSIAN);
  // Amount and threshold both change the pixels, so both belong in the key.
  local.AddDouble(m_amount);
  local.AddInt32(static_cast<uint32_t>(m_threshold));
  RavEAddStageKey(key, key2, rect, local, 0, 0);
  return 0;
}

int16_t RavEISFilterGaussian::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* /*aux*/,
                                            int32_t chunk, int32_t chunks, const RavELinePosition& /*pos*/) {
  if (!dst) return 0;
  const int32_t source = GetSourcePixelFormat();
  if (source != RAVE_PIXEL_GAUSS48 && source != RAVE_PIXEL_GAUSS16) return -1;
  int32_t begin = 0, end = 0;
  // Only columns from begin up to end are written; the rest of the row is left to the other
  // chunks.
  RavEChunkColumns(chunk, chunks, count, &begin, &end);
  const int64_t k = m_k;
  const int64_t threshold = m_threshold;
  if (source == RAVE_PIXEL_GAUSS48) {
    const auto* in = reinterpret_cast<const _RAVEGAUSSPIXEL48*>(rows[0]);
    for (int32_t x = begin; x < end; ++x) {
      for (int c = 0; c < 3; ++c) {
        // With sample 1000, filtered 900 and k = -49152, d is -100 * -49152 / 32768 = 150, so
        // threshold 0 gives 1150.
        const int64_t o = in[x].sample[c];
        // The product of a difference and the amount needs 64 bits for the
        // largest amounts.
        const int64_t d = ((int64_t{in[x].filtered[c]} - o) * k) / 32768;
        Store16(dst + static_cast<size_t>(x) * 6 + 2 * c, Sharpen(o, d, threshold));
      }
    }
  } else {
    const auto* in = reinterpret_cast<const _RAVEGAUSSPIXEL16*>(rows[0]);
    for (int32_t x = begin; x < end; ++x) {
      const int64_t o = in[x].sample;
      const int64_t d = ((int64_t{in[x].filtered} - o) * k) / 32768;
      uint8_t* out = dst + static_cast<size_t>(x) * 6;
      Store16(out, Sharpen(o, d, threshold));
      // Only the first 16-bit value is sharpened; the other two pass through as they came.
      std::memcpy(out + 2, in[x].carried, 4);
    }
  }
  return 0;
}
