// Half-size bilinear demosaic stage (see RavEISDevelopDemosaicHalfBL.h).
#include "RavE/demosaic/RavEISDevelopDemosaicHalfBL.h"

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/demosaic/RavEDemosaicKernels.h"
#include "RavY/RavYPerformanceProfiler.h"

// Demosaics one output row per call, while the base class opens the pass and skips the source rows
// between. The cache key, the region and the kernel's step all follow the reduction, which starts
// at 2.
RavEISDevelopDemosaicHalfBL::RavEISDevelopDemosaicHalfBL() { SetReduction(2); }

int32_t RavEISDevelopDemosaicHalfBL::GetClassID() { return RAVE_CLASSID_DEMOSAIC_HALF_BL; }

int16_t RavEISDevelopDemosaicHalfBL::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* regionKey,
                                                    RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, regionKey, rect);
  if (status != 0 || !key) return status;
  const int32_t d = GetReduction();
  RavZCacheManKey own;
  // The factor is part of the key, so results reduced by 2 and by 4 get different keys.
  own.AddInt32(static_cast<uint32_t>(RAVE_CLASSID_DEMOSAIC_HALF_BL));
  own.AddInt32(static_cast<uint32_t>(d));
  key->AddKey(own);
  if (regionKey && regionKey->IsSet() && rect && !rect->IsEmpty()) {
    regionKey->AddKey(own);
    // The sums are 64-bit, so growing a rectangle at the int32_t limits cannot overflow. With d =
    // 2, left 11 and right 21 become 10 / 2 = 5 and 22 / 2 = 11.
    const int64_t grown[4] = {int64_t{rect->left} - 1, int64_t{rect->top} - 1, int64_t{rect->right} + 1,
                              int64_t{rect->bottom} + 1};
    *rect = RavZRect(static_cast<int32_t>(grown[0] / d), static_cast<int32_t>(grown[1] / d),
                     static_cast<int32_t>(grown[2] / d), static_cast<int32_t>(grown[3] / d));
  }
  return status;
}

int16_t RavEISDevelopDemosaicHalfBL::PrepareDemosaicHalf(int32_t* marginX, int32_t* marginY, int32_t, int32_t) {
  *marginX = 1;
  *marginY = 1;
  return 0;
}

int16_t RavEISDevelopDemosaicHalfBL::DemosaicLineHalf(_RAVZPIXEL48* out, unsigned short** lines, int32_t outWidth,
                                                      int32_t, int32_t cfaCode, _RAVZPIXEL32*, int32_t, int32_t,
                                                      const RavELinePosition&) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDemosaicHalfBL::DemosaicLineHalf() : 処理時間", outWidth);
  // GetLine skips rows by this same factor, stored at opening, so columns and rows keep one step
  // throughout a pass.
  RavEDemosaicBLSampled(out, lines, 0, outWidth - 1, cfaCode, GetPassReduction());
  return 0;
}
