// 3-D colour lookup: a table of 52 x 52 x 52 nodes of three 16-bit channels
// in table units (20000 = full scale), applied to 48-bit pixels by trilinear
// interpolation with 8-bit fractions; mappings compose by running one
// mapping over every node of another's table.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "RavZ/foundation/RavZStorage.h"

// Empty common base of the 3-D lookup classes.
class RavZColor3DTypeDefine {
 public:
  static constexpr int32_t kSteps = 50;
  static constexpr int32_t kNodesPerAxis = 52;
  static constexpr int32_t kNodeCount = 52 * 52 * 52;
  static constexpr int32_t kTableUnits = 20000;
  static constexpr int32_t kChunkKey = 302;
};

class RavZColor3DLut : public RavZColor3DTypeDefine, public RavZObjContents {
 public:
  // Nodes all zero; table id 0.
  RavZColor3DLut();
  bool CanDelete() override { return true; }

  // Reads the table from the chunk file in storage (chunk 302, any sub-key).
  int16_t Load(RavZStorage* storage);
  // Reads the payload (three dimensions of 52, then three channels of
  // delta-coded 16-bit values); -1 for a short payload or a bad dimension.
  // The table changes only when the whole payload was read.
  int16_t Parse(RavZStorage* storage, bool bigEndian);

  // Node (i0, i1, i2), i0 fastest.
  _RAVZPIXEL48* GetNodes() const { return m_nodes.GetData(); }
  bool HasNodes() const { return m_nodes.GetData() != nullptr; }

  RavZBufferRAVZPIXEL48 m_nodes;
  int32_t m_steps = kSteps;
  int32_t m_tableId = 0;
};

class RavZColor3DMapping : public RavZColor3DTypeDefine, public RavZObjContents {
 public:
  explicit RavZColor3DMapping(uint16_t maximum);
  bool CanDelete() override { return true; }

  int16_t Load(RavZStorage* storage);
  // count pixels from in to out (which may be the same); with tableUnits
  // the maximum is 20000.  0, or -1 (output black) when the table could not
  // be allocated.
  int16_t Map(const _RAVZPIXEL48* in, _RAVZPIXEL48* out, int32_t count, bool tableUnits) const;
  // The same with the given maximum in place of the mapping's own, so that
  // holders of one shared mapping can each map their own input range
  // without writing into the mapping.  A maximum of 0 counts as 1.
  int16_t Map(const _RAVZPIXEL48* in, _RAVZPIXEL48* out, int32_t count, uint16_t maximum) const;
  // This table := second applied to every node of first's table; this key
  // := first's key combined with second's.
  int16_t Mul(const RavZColor3DMapping& first, const RavZColor3DMapping& second);
  int16_t GetCacheKey(RavZCacheManKey* key) const;
  int16_t SetCacheKey(const RavZCacheManKey* key);

  uint16_t GetMaximum() const { return m_maximum; }
  // The filter stage sets the maximum once it knows its data's range.
  void SetMaximum(uint16_t maximum) { m_maximum = maximum; }
  RavZColor3DLut* GetTable() const { return m_table.Get(); }

 private:
  RavZObjContainer<RavZColor3DLut> m_table;
  uint16_t m_maximum;
  RavZCacheManKey m_key;
};
