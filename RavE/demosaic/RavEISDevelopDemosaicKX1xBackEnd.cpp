// Back end of the multi-stage demosaic chains (see
// RavEISDevelopDemosaicKX1xBackEnd.h).
#include "RavE/demosaic/RavEISDevelopDemosaicKX1xBackEnd.h"

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/demosaic/RavEDemosaicKernels.h"

// Ends a chain by reducing each working record to its three colours, one line at a time and
// without neighbours. That is why the margins are zero and the cache key leaves the rectangle as
// the source set it.
int32_t RavEISDevelopDemosaicKX1xBackEnd::GetClassID() { return RAVE_CLASSID_DEMOSAIC_KX1X_BACKEND; }

int16_t RavEISDevelopDemosaicKX1xBackEnd::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* regionKey,
                                                         RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, regionKey, rect);
  // A failed source or a null key ends here, before this stage adds anything to either key.
  if (status != 0 || !key) return status;
  RavZCacheManKey own;
  own.AddInt32(static_cast<uint32_t>(RAVE_CLASSID_DEMOSAIC_KX1X_BACKEND));
  key->AddKey(own);
  // The rectangle is not grown, since each output pixel depends only on the record at its own
  // place.
  if (regionKey && regionKey->IsSet() && rect && !rect->IsEmpty()) regionKey->AddKey(own);
  return status;
}

int16_t RavEISDevelopDemosaicKX1xBackEnd::PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) {
  *marginX = 0;
  *marginY = 0;
  return 0;
}

int16_t RavEISDevelopDemosaicKX1xBackEnd::DemosaicLine(_RAVZPIXEL48* out, _RAVEKX1xPIXEL** lines, int32_t count,
                                                       int32_t, _RAVZPIXEL32*, int32_t, int32_t) {
  RavEDemosaicKX1xToBGR48(out, lines[0], count);
  return 0;
}
