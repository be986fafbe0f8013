// Zero-fill stage (see RavEISPanaRemoveBlack.h).
#include "RavE/demosaic/RavEISPanaRemoveBlack.h"

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/demosaic/RavEDemosaicKernels.h"
#include "RavY/RavYPerformanceProfiler.h"

// Replaces zero Bayer samples by passing whole runs to a line kernel, and keys its cached results
// by the source's key plus its own class id. PrepareDemosaic asks for four samples around the run,
// the distance of the farthest neighbours the fill can use.
int32_t RavEISPanaRemoveBlack::GetClassID() { return RAVE_CLASSID_PANA_REMOVE_BLACK; }

int16_t RavEISPanaRemoveBlack::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* regionKey, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, regionKey, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey own;
  own.AddInt32(static_cast<uint32_t>(RAVE_CLASSID_PANA_REMOVE_BLACK));
  key->AddKey(own);
  if (regionKey && regionKey->IsSet() && rect && !rect->IsEmpty()) {
    regionKey->AddKey(own);
    rect->left -= 2;
    rect->top -= 2;
    rect->right += 2;
    rect->bottom += 2;
  }
  return status;
}

int16_t RavEISPanaRemoveBlack::PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) {
  *marginX = 4;
  *marginY = 4;
  return 0;
}

int16_t RavEISPanaRemoveBlack::DemosaicLine(unsigned short* out, unsigned short** lines, int32_t count, int32_t,
                                            _RAVZPIXEL32*, int32_t, int32_t) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISPanaRemoveBlack::DemosaicLine() : 処理時間", count);
  // The part arguments are ignored, so each call writes all count samples. The colour code is not
  // needed either, since sites an even distance apart share a colour in any Bayer phase.
  RavEZeroFillLine(out, lines, count);
  return 0;
}
