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
#include "RavZ/tccb/RavZPixelCopyElm.h"

class RavZProgress;
class RavZStorage;

// Cell size of the packed form.
constexpr int32_t RAVZ_PIXELCOPY_CELL_WIDTH = 48;
constexpr int32_t RAVZ_PIXELCOPY_CELL_HEIGHT = 85;

// Size of a block header in the packed buffer: record count, block size
// (header included), the two states of the block key; all 32-bit
// little-endian.
constexpr int32_t RAVZ_PIXELCOPY_HEADER_SIZE = 16;
// Most sources one record may carry.
constexpr int32_t RAVZ_PIXELCOPY_MAX_SOURCES = 32767;

// A packed record as it lies in the buffer (16-bit little-endian values),
// followed by `count` sources.
struct _RAVZPIXELCOPY_PACKSOURCE {
  int16_t x;
  int16_t y;
  int16_t weight;
};
struct _RAVZPIXELCOPY_PACK {
  int16_t x;
  int16_t y;
  int16_t count;
  const _RAVZPIXELCOPY_PACKSOURCE* GetSources() const {
    return reinterpret_cast<const _RAVZPIXELCOPY_PACKSOURCE*>(this + 1);
  }
};
static_assert(sizeof(_RAVZPIXELCOPY_PACK) == 6 && sizeof(_RAVZPIXELCOPY_PACKSOURCE) == 6);
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the packed form is read in place");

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

  // Replaces the content by the packed form of the list (elements of one
  // cell are gathered, in the order their cells first appear); a scale of 2
  // or more then reduces it.  -1 for a coordinate outside 0..32767, a weight
  // outside 16 bits or more than 32767 sources (nothing changes), a failed
  // allocation; 1 when cancelled.
  int16_t Build(const RavZPixelCopyElmList& list, int32_t scale, RavZProgress* progress, int32_t marked);
  // Replaces the content by its reduction to 1/scale (scale >= 2).  -1 for
  // a parameter without cells, a packed form that fails CheckPacked or a
  // failed allocation; -10003 when the buffer cannot be cut to size; 1 when
  // cancelled (nothing changes).
  int16_t Reduce(int32_t scale, RavZProgress* progress);
  // The pixel area where this parameter and other differ; with no other,
  // the area of this one's grid.
  RavZRect ChangedRect(const RavZPixelCopyParam* other) const;
  // Takes other's content (shared, or duplicated when deep), grid, counts,
  // key, marked value and changed rectangle, clears the base key, and
  // reduces by scale when it is 2 or more.
  int16_t CopyFrom(const RavZPixelCopyParam& other, int32_t scale, RavZProgress* progress, bool deep);

  // Checks the packed form as file data: the grid matches the cell table,
  // every table entry is -1 or the start of a block that no other entry
  // names, blocks lie back to back inside the buffer with sizes of at least
  // 16 (0 only for a last block without records), and the records of a
  // block fill it exactly, lie in the block's cell and carry 1..32767
  // sources.  0 when sound, else -1.
  int16_t CheckPacked() const;

  // Text form (the body of the development parameters' pixel-copy section).
  // Write: 0, 1 when cancelled, -1 without a storage, for a parameter that
  // is neither marked nor holds a cell or whose packed form is unsound, or
  // the storage's status.
  int16_t Write(RavZStorage* storage, RavZProgress* progress) const;
  // Read: parses the text and builds the parameter at the scale.  -1 for
  // malformed text; 0 with the parameter unchanged when a record line does
  // not carry the sources it announces; else Build's status.
  int16_t Read(RavZStorage* storage, int32_t scale, RavZProgress* progress);

  // Writes a block header at offset: 0, or -1 without a packed buffer or
  // when the header does not fit.
  int16_t SetCellHeader(int32_t offset, int32_t count, int32_t size, const RavZCacheManKey& key);
  // A new container sharing the cell table.
  RavZObjContainer<RavZPixelCopyAccessTableElm> ShareAccessTable() const { return m_table; }
  // The packed buffer's byte at offset, or null at or past its end; the
  // signed form also refuses a negative offset.
  unsigned char* MapIndex(uint32_t offset) const;
  unsigned char* MapIndex(int32_t offset) const;
  // The cell table's entry, or -2 outside the table or without one.
  int32_t GetCellEntry(int32_t index) const;
  // A new cell table of count entries, all -1, put into the container;
  // 0 (container unchanged) for a count <= 0 or a failed allocation.
  static int32_t NewAccessTable(RavZObjContainer<RavZPixelCopyAccessTableElm>& container, int32_t count);
  // Creates an empty packed buffer when there is none, then gives it size
  // bytes (zeroed); null on failure.
  unsigned char* EnsureBuffer(int32_t size);
  // Bytes in the packed buffer (0 without one).
  int32_t GetPackedSize() const;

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

 private:
  // The two key states of the block of a cell (column, row), or false when
  // the cell lies outside the grid or has no block.
  bool CellKey(int32_t column, int32_t row, uint32_t* first, uint32_t* second) const;
};

// True when both are empty, or both hold parameters that compare equal.
template <>
bool RavZObjContainer<RavZPixelCopyParam>::IsEqual(const RavZObjContainer& other) const;
template <>
bool RavZObjContainer<RavZPixelCopyParam>::IsNotEqual(const RavZObjContainer& other) const;
// The held parameter's key when it is valid, else the empty key.
template <>
RavZCacheManKey RavZObjContainer<RavZPixelCopyParam>::GetCacheKey() const;
// True without a parameter or with one that is not valid.
template <>
bool RavZObjContainer<RavZPixelCopyParam>::IsInvalid() const;
// -1 without a parameter, 1 for one that is not valid, else the status of
// the parameter's text output.
template <>
int16_t RavZObjContainer<RavZPixelCopyParam>::Write(RavZStorage* storage) const;
