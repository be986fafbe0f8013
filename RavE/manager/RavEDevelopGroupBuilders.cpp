// The pure decisions of the demosaic and output sides of the chain builder.
#include "RavE/manager/RavEDevelopGroupBuilders.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "RavE/pipeline/RavEPixelFormat.h"

int32_t RavEEffectiveDemosaicCode(int32_t code, int32_t inputLayout, int32_t pixelFormat) {
  // These two codes are kept for any grid. Below, the whole condition is tested before the choice,
  // so code 5 stays 5 only on layout 1 with a format other than RAVE_PIXEL_BAYER_SR.
  if (code == 206 || code == 207) return code;
  return inputLayout != 1 || pixelFormat == RAVE_PIXEL_BAYER_SR ? 207 : code;
}

RavEDemosaicFamily RavEDemosaicFamilyOf(int32_t code) {
  if (code >= 0 && code <= 5) return RavEDemosaicFamily::kBL;
  switch (code) {
    case 9:
      return RavEDemosaicFamily::kDemosaic0;
    case 10:
      return RavEDemosaicFamily::kNN;
    case 100:
    case 101:
      return RavEDemosaicFamily::kKX10;
    case 200:
    case 201:
      return RavEDemosaicFamily::kKX15;
    case 202:
    case 203:
    case 1000:
      return RavEDemosaicFamily::kKX16;
    case 204:
    case 205:
      return RavEDemosaicFamily::kKX17;
    case 206:
    case 207:
      return RavEDemosaicFamily::kKX18;
    case 300:
      return RavEDemosaicFamily::kKX20;
    default:
      return RavEDemosaicFamily::kNone;
  }
}

void RavEBandNRLevels(bool bandSwitch, int32_t bandLevel, int32_t dcLevel, int32_t lowPass, int32_t* first,
                      int32_t* second) {
  int64_t a = 0;
  int64_t b = 0;
  if (bandSwitch) {
    a = bandLevel;
    // Band level 100 with dcLevel 128 gives 50; a lowPass of 120 then raises it to 70, and 200
    // gives 100.
    b = static_cast<int64_t>(dcLevel) * bandLevel / 256;
  }
  if (lowPass >= 1 && static_cast<int64_t>(lowPass) - 50 >= b) b = std::min<int64_t>(lowPass - 50, 100);
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
  };
  *first = clamp(a);
  *second = clamp(b);
}

int32_t RavEScaleBandLevel(int32_t level, int32_t green) {
  // Level 50 at green 4095 is 204750 / 10000, cut to 20.
  const int64_t v = static_cast<int64_t>(level) * green / 10000;
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int16_t RavEGreyFillPixel(int32_t format, uint8_t out[8], int32_t* size) {
  if (format == RAVE_PIXEL_RGBA32) {
    const uint8_t pixel[4] = {0x76, 0x76, 0x76, 0xFF};
    std::memcpy(out, pixel, sizeof pixel);
    *size = 4;
    return 0;
  }
  if (format == RAVE_PIXEL_RGBA64) {
    const uint16_t pixel[4] = {0x7676, 0x7676, 0x7676, 0xFFFF};
    std::memcpy(out, pixel, sizeof pixel);
    *size = 8;
    return 0;
  }
  // out and size stay unwritten for other formats, so callers must check the status.
  return -1;
}

bool RavEChooseReduction(double scale, bool dodging, int32_t* pyramid) {
  *pyramid = 0;
  // The negated comparisons also catch NaN, so that NaN, zero and negative scales leave before the
  // division.
  if (!(scale < 1.0) || RavZEqualRel(scale, 1.0, 1e-10) || !(scale > 0.0)) return false;
  const double inverse = 1.0 / scale;
  const int32_t n = RavZFloorSat32(inverse);
  // Scale 0.25 gives a pyramid of 4; scale 0.4 gives 2.5, which is no whole number, so pyramid
  // stays 0 for a zoom.
  if (!dodging && n >= 2 && RavZEqualRel(inverse, static_cast<double>(n), 1e-10)) *pyramid = n;
  return true;
}

int16_t RavEMappingIdOf(int32_t ownId, const int32_t list[16], int32_t* id, int32_t* listCount) {
  int32_t count = 0;
  while (count < 16 && list[count] != 0) ++count;
  // The list needs its closing 0 even when ownId is set. With ownId 0, the list 7, 9, 0 gives id 7
  // and listCount 2.
  if (count == 16) return -1;
  *listCount = count;
  *id = ownId != 0 ? ownId : list[0];
  return 0;
}

int32_t RavEDemosaicNoiseLength(int32_t value, double exposure, bool kx18, int32_t green) {
  double length = static_cast<double>(value) * exposure;
  // The product loses its fraction before the green scaling: 100 at exposure 1.5 is 150, and green
  // 2000 makes that 73.
  if (kx18) length = std::trunc(length) * green / 4095.0;
  if (!(length > 0.0)) return 0;  // NaN included
  // Casting a double beyond the int32 range is undefined, so the limit is tested first.
  if (length >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(length);
}
