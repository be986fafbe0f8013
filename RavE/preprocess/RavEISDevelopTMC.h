// Bayer phase correction: evens out the two green phases of a Bayer sensor
// (the greens of the red rows and those of the blue rows), which differ by
// the light that leaks in from their red and blue neighbours.
//
// Every green sample receives a correction proportional to the sums of its
// horizontal and vertical neighbours, with two weights in 1/16384 and
// opposite signs on the two green phases.  Near saturation (a sample or a
// neighbour sum above 4063 per sample) the correction is replaced by the
// mean of the sample and its upper-left green neighbour.  Red and blue pass
// unchanged, as do lines without a Bayer phase.  Products are taken in 64
// bits, so any weight is safe.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavE/pipeline/RavEImageServerFilterBuffer.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"

class RavEISDevelopTMC : public RavEISDevelopBaseT<RavEImageServerFilterBuffer, 17, 17, 2> {
 public:
  RavEISDevelopTMC() = default;
  ~RavEISDevelopTMC() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_DEVELOP_TMC; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // Nothing with both weights 0; otherwise the source's key, then class id
  // and both weights; the region grows by 1.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;

  // --- Operations added, in table order ------------------------------------
  // Weights in 1/16384, stored unchecked.  0.
  virtual int16_t SetWeights(int32_t blueWeight, int32_t redWeight);

  int32_t GetBlueWeight() const { return m_blue; }
  int32_t GetRedWeight() const { return m_red; }

 private:
  int32_t m_blue = 0;
  int32_t m_red = 0;
  RavZRect m_rect;
  int32_t m_line = 0;
  RavEPassLock m_passLock;
};
