// Bilinear demosaic stage (see RavEISDevelopDemosaicBL.h).
#include "RavE/demosaic/RavEISDevelopDemosaicBL.h"

#include <cmath>

#include "RavE/demosaic/RavEDemosaicClassIds.h"

namespace {

// floor(white x ratio) held to 0..65535; a NaN ratio gives 0.
uint16_t Limit(uint16_t white, double ratio) {
  const double v = std::floor(static_cast<double>(white) * ratio);
  // Written as a negated test because comparisons with NaN are false, which sends NaN here too.
  if (!(v > 0.0)) return 0;
  // Must precede the cast, since converting an out-of-range double to an integer is undefined.
  if (v >= 65535.0) return 65535;
  return static_cast<uint16_t>(v);
}

}  // namespace

int32_t RavEISDevelopDemosaicBL::GetClassID() { return RAVE_CLASSID_DEMOSAIC_BL; }

void RavEISDevelopDemosaicBL::SetSaturatedColor(const _RAVZPIXEL48* color, double ratio) {
  if (!color) {
    markingOn = false;
    return;
  }
  markingOn = true;
  saturatedColor = *color;
  saturationRatio = ratio;
}

int16_t RavEISDevelopDemosaicBL::PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) {
  *marginX = 1;
  *marginY = 1;
  // Rows use this copy, so switching marking on or off takes effect at the next PrepareDemosaic.
  passMarking = markingOn;
  if (markingOn) {
    RavZChannelInfo white;
    GetChannelInfo(&white);
    blueLimit = Limit(white.ch[0], saturationRatio);
    greenLimit = Limit(white.ch[1], saturationRatio);
    redLimit = Limit(white.ch[2], saturationRatio);
    const uint16_t limits[3] = {blueLimit, greenLimit, redLimit};
    // A limit of 0 would be reached by every sample and mark all pixels, so it becomes 65536,
    // which no 16-bit sample reaches. This also covers a white level or ratio of 0.
    for (int i = 0; i < 3; ++i) marking.limit[i] = limits[i] == 0 ? 65536u : limits[i];
    marking.color = saturatedColor;
  }
  return 0;
}

int16_t RavEISDevelopDemosaicBL::DemosaicLine(_RAVZPIXEL48* out, unsigned short** lines, int32_t count,
                                              int32_t cfaCode, _RAVZPIXEL32*, int32_t, int32_t) {
  RavEDemosaicBLLine(out, lines, count, cfaCode, passMarking ? &marking : nullptr);
  return 0;
}
