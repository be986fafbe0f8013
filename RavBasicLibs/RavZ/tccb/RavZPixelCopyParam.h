// The pixel-copy parameter: retouch data that sets listed destination pixels
// to weighted sums of source pixels of the same image.
//
// The packed form groups the copy records by cells of 48 x 85 pixels in one
// byte buffer, with a cell table of byte offsets (-1 for a cell without a
// block).  Each block carries a 64-bit key of its records and the parameter
// a key of all blocks, so two parameters compare through their keys without
// walking the records.  The packed buffer and the cell table are shared
// objects: a shallow copy of a parameter shares them.
//
// Development parameters hold the parameter in a RavZObjContainer; the
// container's comparison, cache key and text output are specialised here so
// that every user sees one definition.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZBufferRealloc.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZRect.h"

class RavZProgress;
class RavZStorage;

// Cell size of the packed form.
constexpr int32_t RAVZ_PIXELCOPY_CELL_WIDTH = 48;
constexpr int32_t RAVZ_PIXELCOPY_CELL_HEIGHT = 85;

// The packed record buffer, shareable.
class RavZPixelCopyFastAccessElm : public RavZBufferRealloc<unsigned char>, public RavZObjContents {
 public:
  RavZPixelCopyFastAccessElm() = default;
  bool CanDelete() override { return true; }
};

// The cell table (one byte offset per cell, row-major), shareable.
class RavZPixelCopyAccessTableElm : public RavZBufferINT32S, public RavZObjContents {
 public:
  RavZPixelCopyAccessTableElm() = default;
  bool CanDelete() override { return true; }
};

class RavZPixelCopyParam : public RavZObjContents {
 public:
  // An empty parameter: no packed buffer or cell table, counts and keys 0.
  explicit RavZPixelCopyParam(int32_t marked = 0) noexcept : m_marked(marked) {}
  ~RavZPixelCopyParam() override = default;
  bool CanDelete() override { return true; }

  // A marked parameter is always valid; otherwise it needs cells, records,
  // a packed buffer and a cell table with storage.
  bool IsValid() const;
  // 0 when both content keys and both marked values are equal, else -1.
  int16_t Compare(const RavZPixelCopyParam& other) const;
  const RavZCacheManKey& GetKey() const noexcept { return m_key; }
  void GetGridSize(int32_t* columns, int32_t* rows) const {
    if (columns) *columns = m_columns;
    if (rows) *rows = m_rows;
  }

  // Text output of the parameter: not built yet, answers -1.
  int16_t Write_stub(RavZStorage* storage, RavZProgress* progress) const;

  RavZObjContainer<RavZPixelCopyFastAccessElm> m_packed;
  RavZObjContainer<RavZPixelCopyAccessTableElm> m_table;
  int32_t m_columns = 0;
  int32_t m_rows = 0;
  int32_t m_firstColumn = 0;
  int32_t m_firstRow = 0;
  int32_t m_cellCount = 0;
  int32_t m_recordCount = 0;
  RavZCacheManKey m_key;
  RavZRect m_changedRect;
  RavZCacheManKey m_baseKey;
  int32_t m_marked = 0;
};

// True when both are empty, or both hold parameters that compare equal.
template <>
bool RavZObjContainer<RavZPixelCopyParam>::IsEqual(const RavZObjContainer& other) const;
template <>
bool RavZObjContainer<RavZPixelCopyParam>::IsNotEqual(const RavZObjContainer& other) const;
// The held parameter's key when it is valid, else the empty key.
template <>
RavZCacheManKey RavZObjContainer<RavZPixelCopyParam>::GetCacheKey() const;
// -1 without a parameter, 1 for one that is not valid, else the status of
// the parameter's text output.
template <>
int16_t RavZObjContainer<RavZPixelCopyParam>::Write(RavZStorage* storage) const;
