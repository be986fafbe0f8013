// Crop and fill stages that pass their source's lines through.
//
// RavEISFilterImageRect gives the chain another image rectangle (the crop
// rectangle the input reports) while its lines are the source's.
// RavEISFilterFillRegion paints every part of a 16-bit RGB line outside a
// polygon with a fill pixel (black), so that the corners a lens correction
// leaves without source data become black.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavE/pipeline/RavERegion.h"
#include "RavZ/foundation/RavZBuffer.h"

constexpr int32_t RAVE_CLASSID_FILTER_IMAGERECT = 3620;
constexpr int32_t RAVE_CLASSID_FILTER_FILLREGION = 3617;

class RavEISFilterImageRect : public RavEImageServerFilter {
 public:
  ~RavEISFilterImageRect() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_IMAGERECT; }
  // The stored rectangle when its width and height are above 0, else the
  // source's.
  void GetImageRect(RavZRect* out) override;
  // The source's key unchanged: the rectangle changes no pixel.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;

  // A copy of rect, or all zero for null.  0.
  int16_t SetRect(const RavZRect* rect);
  const RavZRect& GetRect() const { return m_rect; }

 private:
  RavZRect m_rect;
};

class RavEISFilterFillRegion : public RavEImageServerFilter {
 public:
  ~RavEISFilterFillRegion() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_FILLREGION; }
  // -1 for a source that is not 16-bit RGB (format 48); else the plain pass
  // over the request clipped to the image rectangle.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // The source's line, then (with a buffer, a region and the fill flag) the
  // fill pixel on every span of the row outside the region, boundary pixels
  // included.  A failed source line is returned and nothing advances.
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;

  // A null region or one of two points or fewer empties the region (0, the
  // flag kept); otherwise a copy of it is kept and, when the copy succeeds,
  // the flag takes fill.  The copy's status.
  int16_t SetRegion(const RavERegion* region, bool fill);
  const RavERegion& GetRegion() const { return m_region; }
  bool GetFillFlag() const { return m_fill; }
  int32_t GetCurrentRow() const { return m_row; }

 private:
  RavERegion m_region;
  bool m_fill = false;
  uint16_t m_fillPixel[3] = {0, 0, 0};
  RavZRect m_output;
  int32_t m_row = 0;
  // Room for the crossings of one row (at most one per edge) and the two
  // sentinels around them.
  RavZBuffer<double> m_crossings;
  RavEPassLock m_lock;
};
