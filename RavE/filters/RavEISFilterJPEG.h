// A caching stage that shows how an image would look after JPEG
// compression: it renders its 32-bit source into its cached tiled image,
// widened to whole 16-pixel blocks anchored on an origin, and then sends
// every 8 x 8 block through the forward transform and quantisation and
// straight back, with the chosen quality and chroma subsampling.  No JPEG
// data is produced.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilterCache.h"
#include "RavZ/foundation/RavZPoint.h"

class RavEISFilterJPEG : public RavEImageServerFilterCache {
 public:
  RavEISFilterJPEG() = default;
  ~RavEISFilterJPEG() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_JPEG; }
  // The source's key, then the class id, mode, quality, chroma method and
  // origin.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  bool NeedsPostProcess() override { return true; }
  // The round trip over rect of the cached image, ended at the image's right
  // and bottom edges (the grid stays on rect's top-left): 0, 1 on cancel
  // (the MCUs done so far stay written), -1 for a source other than 32-bit
  // or an unknown mode.
  int16_t PostProcess(RavZTccb* image, const RavZRect& rect, RavZProgressDivide* divider) override;
  // Aligns the rectangle to 16-pixel blocks anchored at the origin.  0.
  int16_t PrepareRender(RavZRect* rect) override;

  // Mode 28 (luminance 2 x 2), 29 (2 x 1) or 30 (1 x 1); quality; chroma
  // method 2 takes the first pixel of a chroma group, others average it.
  int16_t SetParams(int32_t mode, int32_t quality, int32_t chromaMethod);
  int16_t SetOrigin(const RavZPoint& origin);

  // The rectangle widened to the 16-pixel grid anchored at origin.
  static void AlignRect(RavZRect* rect, const RavZPoint& origin);
  // The luminance sampling (h, v) of a mode: 0, or -1 for an unknown mode.
  static int16_t GetSampling(int32_t mode, int32_t* h, int32_t* v);
  // The MCUs across and down a width x height rectangle in a mode.
  static int16_t GetMCUCounts(int32_t mode, int32_t width, int32_t height, int32_t* across, int32_t* down);

  int32_t GetMode() const { return m_mode; }
  int32_t GetQuality() const { return m_quality; }
  int32_t GetChromaMethod() const { return m_chromaMethod; }

 private:
  int32_t m_mode = 0;
  int32_t m_quality = 75;
  int32_t m_chromaMethod = 2;
  RavZPoint m_origin{0, 0};
};
