// The base of every stage whose output grid differs from its source grid
// (zoom, summing, doubling, pyramid and square-grid stages).
//
// It computes no pixels: it adds one geometry, the pair of coordinate
// mappings between the two grids for rectangles, points and regions, and
// answers with it the stage's image and valid rectangles, the chain's point
// questions, and the region its source is asked for.  A derived stage
// overrides the two rectangle and the two point mappings together, so that
// they describe one geometry, opens its window over MapRectToSource of its
// clipped request and produces its lines itself.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilterBuffer.h"
#include "RavE/pipeline/RavERegion.h"

class RavEISFilterResizeBase : public RavEImageServerFilterBuffer {
 public:
  RavEISFilterResizeBase() = default;
  ~RavEISFilterResizeBase() override;

  // The source's rectangles mapped forward; an empty one is answered
  // unchanged without asking the mapping.
  void GetImageRect(RavZRect* out) override;
  void GetValidRect(RavZRect* out) override;
  // Hands the source a region in its own coordinates, whatever the region
  // switch: this stage's valid region (switch on) or image rectangle, grown
  // by one pixel, mapped back and grown by the window margins.  -1 without
  // source; the source's status otherwise.
  int16_t PrepareRegion(int32_t marginX, int32_t marginY) override;

  // --- Operations added, in table order ------------------------------------
  // rect in source coordinates to output coordinates; the last two are the
  // image and valid rectangles of the source space (unused by the stages
  // here).  The base copies.  Returns out.
  virtual RavZRect* MapRectToOutput(RavZRect* out, const RavZRect& rect, const RavZRect& image,
                                    const RavZRect& valid);
  // rect in output coordinates to source coordinates; the last two are this
  // stage's image and valid rectangles.  The base copies.  Returns out.
  virtual RavZRect* MapRectToSource(RavZRect* out, const RavZRect& rect, const RavZRect& image,
                                    const RavZRect& valid);
  // Every vertex through MapPointToSource; fewer than three leave out
  // empty.  Returns out.
  virtual RavERegion* MapRegionToSource(RavERegion* out, const RavERegion& region);

 protected:
  // The common open of the stages here (the caller holds its stage lock):
  // request := rect clipped to this stage's image rectangle (-1 when
  // empty), the window margins set, source := MapRectToSource(request)
  // and the window opened over it.  0 or the window's status.
  int16_t OpenResizeWindow(const RavZRect* rect, RavZProgress* progress, int32_t mx, int32_t my, RavZRect* request,
                           RavZRect* source);
  // Appends the stage's own key to key and, when key2 is set and rect not
  // empty, to key2 (the caller then maps rect).  Whether rect is to be
  // mapped.
  static bool AddStageKey(const RavZCacheManKey& own, RavZCacheManKey* key, RavZCacheManKey* key2,
                          const RavZRect* rect);
};

// Integer edges of a geometry: floor(v + 1e-10) and ceil(v - 1e-10) of a
// double, saturated to 32 bits.
int32_t RavEResizeFloor(double v);
int32_t RavEResizeCeil(double v);
// a * b saturated to 32 bits.
int32_t RavEResizeMul(int32_t a, int32_t b);
// a + b saturated to 32 bits.
int32_t RavEResizeAdd(int32_t a, int32_t b);
