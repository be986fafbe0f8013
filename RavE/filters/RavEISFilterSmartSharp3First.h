// Three-pass smart sharpening, first pass: per channel the detail
// D = 20 x (centre - mean of its neighbourhood), saturated to 16 bits, next
// to the samples (format 4024).  Details are kept at 20 times the sample
// scale through all three passes.
//
// On 48-bit lines the neighbourhood is a fixed 21-point window; on the
// output of two Gaussian pre-passes (format 4030: horizontal, then
// vertical) the mean comes from their two-dimensional kernel, corrected for
// the kernel's own centre weight (k1, k2, computed at open), optionally
// smoothed by a 3 x 3 binomial.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEISFilterNxNBase.h"

inline constexpr int32_t RAVE_CLASSID_SMARTSHARP3_FIRST = 3330;
inline constexpr int32_t RAVE_CLASSID_SMARTSHARP3_SECOND = 3340;
inline constexpr int32_t RAVE_CLASSID_SMARTSHARP3 = 3350;
inline constexpr int32_t RAVE_PIXEL_SHARPDIFF = 4024;
inline constexpr int32_t RAVE_PIXEL_SHARPLIMIT = 4025;

#pragma pack(push, 1)
// Format 4024.
struct _RAVESHARPDIFFPIXEL {
  uint16_t sample[3];
  int16_t detail[3];
};
// Format 4025.
struct _RAVESHARPLIMITPIXEL {
  uint16_t sample[3];
  int16_t limited[3];
  int16_t reversal[3];  // -limited where the limiting turned the detail's sign, else 0
};
#pragma pack(pop)
static_assert(sizeof(_RAVESHARPDIFFPIXEL) == 12, "format 4024 is 12 bytes");
static_assert(sizeof(_RAVESHARPLIMITPIXEL) == 18, "format 4025 is 18 bytes");

class RavEISFilterSmartSharp3First : public RavEISFilterNxNBase {
 public:
  RavEISFilterSmartSharp3First() = default;
  ~RavEISFilterSmartSharp3First() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_SMARTSHARP3_FIRST; }
  int32_t GetPixelFormat() override { return RAVE_PIXEL_SHARPDIFF; }
  int32_t GetBitsPerPixel() override { return 96; }
  int32_t GetBytesPerPixel() override { return 12; }
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Formats 48 and 4030 (a null source passes).
  int16_t SetSourceRaw(RavEImageServer* source) override;
  bool UseRegionRuns() override { return true; }
  // Margins 2, 2 (0, 0 on format 4030 without smoothing).  On format 4030
  // the source must be a vertical Gaussian pre-pass fed by a horizontal
  // one, whose kernels give k1 and k2; else -1.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  int16_t EndFiltering() override { return 0; }
  int32_t GetMaxThreads() override { return 128; }
  int32_t GetMaxParallelThreads() override { return 4; }

  int16_t SetSmoothMode(bool on) {
    m_smooth = on ? 1 : 0;
    return 0;
  }
  bool GetSmoothMode() const { return m_smooth != 0; }
  int64_t GetMeanFactor() const { return m_k1; }
  int64_t GetSelfFactor() const { return m_k2; }

 private:
  void FilterBGR48(uint8_t* dst, uint8_t** rows, int32_t begin, int32_t end, _RAVZPIXEL32* aux);
  void FilterGauss(uint8_t* dst, uint8_t** rows, int32_t begin, int32_t end);

  uint8_t m_smooth = 0;
  int64_t m_k1 = 256;
  int64_t m_k2 = 0;
};
