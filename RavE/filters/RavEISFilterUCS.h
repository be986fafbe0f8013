// The LAB stage's twin for CIE 1976 u'v' (format 560): lightness x 256 and
// the two chromaticities relative to the white in 1/65536.  It keeps its own
// RGB metrics, maximum and colour object; the LAB metrics of a UCS stage stay
// zero.  The chain builder shares the held colour object through
// GetHeldObject.
#pragma once

#include <cstdint>

#include "RavE/filters/RavEISFilterLAB.h"
#include "RavZ/color/RavZColorUCS.h"

class RavEISFilterUCS : public RavEISFilterLAB {
 public:
  RavEISFilterUCS() = default;
  ~RavEISFilterUCS() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_UCS; }
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  int16_t SetRGBMertics(const RavZMatrix3& matrix) override;

  // Shares the held colour object into out: -1 when there is none.
  int16_t GetHeldObject(RavZObjContainer<RavZColorUCS>* out);

 protected:
  int32_t ChromaFormat() override { return RAVE_PIXEL_UCS; }
  bool HasColourObject() override { return m_ucs.GetObject() != nullptr; }
  int16_t ConvertPixels(bool forward, const _RAVZPIXEL48* in, _RAVZPIXEL48* out, int32_t count) override;

 private:
  RavZObjContainer<RavZColorUCS> m_ucs;
  RavZMatrix3 m_ucsMetrics;
  int32_t m_ucsMaximum = 0;
};
