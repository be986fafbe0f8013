// Bends colours in a lightness-and-chroma representation (the LAB format
// 304 or the UCS format 560 of the LAB and UCS stages): each pixel's two
// chroma values move to new ones and its lightness is scaled, both read
// from a two-and-a-half-dimensional table over the chroma plane.  The table
// is built once from point pairs (a colour and the colour it shall become)
// through a polar poly-line around the neutral point, and shared, immutable,
// between the stages and the development manager.
//
// Passes: the stage's own lock is held from a successful open to the close.
// A stage without a table passes its lines through.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/color/RavZColor25DLUT.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZVector3.h"

inline constexpr int32_t RAVE_CLASSID_FILTER_LABTRANSFORM = 3190;

// The table of the stage: 129 x 129 nodes over -32000..32000 on both chroma
// axes, with the key of the point pairs it was built from.
class RavEISFilterLABTransformLUT : public RavZColor25DLUT<short int, 128, 128, 16384, 32767> {
 public:
  RavZCacheManKey m_key;
};

class RavEISFilterLABTransform : public RavEImageServerFilter {
 public:
  RavEISFilterLABTransform() = default;
  ~RavEISFilterLABTransform() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_LABTRANSFORM; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Formats 304 and 560 (a null source passes); else -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;

  // --- Operations added ------------------------------------------------------
  // Shares the argument's table (an empty argument empties the stage's).  0.
  virtual int16_t SetLUT(RavZObjContainer<RavEISFilterLABTransformLUT> table);
  // Builds a table from count pairs and takes it.
  virtual int16_t SetPoints(const _RAVZVECTOR3* source, const _RAVZVECTOR3* target, int32_t count);

  // Builds the table of count pairs (each point scaled by 256, 128, 128)
  // into out: 0 pairs empty it (0); -1 for null lists, a negative count or
  // a failed allocation; out is unchanged on any failure.
  static int16_t MakeLUT(const _RAVZVECTOR3* source, const _RAVZVECTOR3* target, int32_t count,
                         RavZObjContainer<RavEISFilterLABTransformLUT>* out);

  RavEISFilterLABTransformLUT* GetLUT() const { return m_table.GetObject(); }

 private:
  RavZRect m_openRect;
  RavZObjContainer<RavEISFilterLABTransformLUT> m_table;
  RavEPassLock m_passLock;
};
