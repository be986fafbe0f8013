// The copy-pen retouch stage: each retouched pixel becomes a weighted mix of
// pixels taken from other places of the image (weights in 1/4096; what the
// weights leave of 4096 weights the pixel's own value).
//
// The strokes come as a pixel-copy parameter; the pixel copy manager turns
// them into blocks of destination records with their source taps and keeps
// the source pixels they need in a snapshot read from this stage's source,
// so strokes that overlap always read unretouched pixels.  The stage renders
// its source into its cached image and then rewrites the retouched pixels
// in place, block by block, the records of a block row by row.  Only 48-bit
// images are retouched.  With the marking flag the retouched pixels are
// tinted in channel 2.
#pragma once

#include <cstdint>

#include "RavE/filters/RavEISFilterCopyPenBase.h"
#include "RavZ/tccb/RavZPixelCopyMgr.h"
#include "RavZ/tccb/RavZPixelCopyParam.h"

class RavEISFilterCopyPen : public RavEISFilterCopyPenBase {
 public:
  RavEISFilterCopyPen() = default;
  ~RavEISFilterCopyPen() override = default;

  // The source's key, the stroke key for the chain; the previous strokes'
  // key and the changed rectangle for a region key.  Without a manager
  // nothing is added.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // The retouch over the rendered rectangle: 0, 1 when cancelled, -1
  // without a manager, else the first error.
  int16_t PostProcess(RavZTccb* image, const RavZRect& rect, RavZProgressDivide* divider) override;

  // The current strokes at reduction `reduction` (1, 2, 4, ...), the
  // previous development's strokes (may be empty) and the marking flag.
  // Strokes the manager refuses leave the stage without a manager.  0.
  int16_t SetCopyParam(const RavZObjContainer<RavZPixelCopyParam>& current,
                       const RavZObjContainer<RavZPixelCopyParam>& previous, int32_t reduction, bool marking);

  bool HasManager() const { return static_cast<bool>(m_manager); }
  const RavZRect& GetChangedRect() const { return m_changed; }
  const RavZCacheManKey& GetStrokeKey() const { return m_strokeKey; }
  const RavZCacheManKey& GetPreviousStrokeKey() const { return m_previousKey; }

  // A rectangle of the full image at 1/reduction, widened to whole pixels.
  static RavZRect ReduceRect(const RavZRect& rect, int32_t reduction);

 private:
  int16_t RetouchBlock(RavZTccb* image, const RavZRect& within, int32_t index, RavZProgress* progress);

  RavZObjContainer<RavZPixelCopyMgr> m_manager;
  RavZCacheManKey m_strokeKey;
  RavZCacheManKey m_previousKey;
  RavZRect m_changed;
  bool m_marking = false;
};
