// Bilinear demosaic of 16-bit Bayer lines into 48-bit pixels, with an
// optional saturation marking: a pixel that reads any sample at or above its
// colour's limit becomes a fixed colour.  The development manager's
// automatic scan uses the marking (limits at 99.9 % of the channel white
// levels) to find clipped areas.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEDemosaicKernels.h"
#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavZ/foundation/RavZPixel48.h"

class RavEISDevelopDemosaicBL : public RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVZPIXEL48, 48> {
 public:
  int32_t GetClassID() override;
  // Margins 1 and 1; with the marking on, the limits floor(white x ratio)
  // of the stage's channel white levels (blue, green, red), held to
  // 0..65535.  A channel whose limit is 0 marks nothing.
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
  int16_t DemosaicLine(_RAVZPIXEL48* out, unsigned short** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
  int16_t FinishDemosaic() override { return 0; }

  // A null colour switches the marking off; otherwise it is switched on with
  // the colour and the ratio.  Takes effect at the next opening.
  virtual void SetSaturatedColor(const _RAVZPIXEL48* color, double ratio);

  bool IsMarkingOn() const { return markingOn; }
  // The limits of the last opening (blue, green, red).
  uint16_t GetLimit(int32_t channel) const { return channel == 0 ? blueLimit : channel == 1 ? greenLimit : redLimit; }

 protected:
  bool markingOn = false;
  _RAVZPIXEL48 saturatedColor{};
  double saturationRatio = 1.0;
  uint16_t blueLimit = 0;
  uint16_t greenLimit = 0;
  uint16_t redLimit = 0;
  // The marking of the open pass, as the kernel compares it (setters
  // between openings do not reach a running pass).
  RavEDemosaicMarking marking;
  bool passMarking = false;
};
