// The working side of a pixel-copy parameter for the copy-pen filter: a copy
// of the parameter reduced to the filter's scale, the source cells each
// destination cell reads, a snapshot buffer that source pixels come from
// (filled by the filter from its upstream image, cell by cell, before first
// use), and five cached tile windows for reading source pixels.
//
// Calling order per request: Prepare (once), BeginPass; then for each cell
// of the request, rows outer: GetCellIndex, GetSrcBlock, for each source cell
// not IsSourceReady fill it into the snapshot and MarkSourceReady; OpenCell,
// NextRecord with GetSourcePixel for its sources, CloseCell.  One manager
// serves one filter on one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZPoint.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/tccb/RavZPixelCopyParam.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbPixelBlock.h"

class RavZProgress;

// The cell of a pixel, and the pixel rectangle of a cell.
RavZPoint RavZPixelCopyCellOf(int32_t x, int32_t y);
RavZRect RavZPixelCopyCellRect(int32_t column, int32_t row);

class RavZPixelCopyMgr : public RavZObjContents {
 public:
  using RavZPixelCopyFastAccess = RavZPixelCopyParam;
  using RavZPixelCopyFastAccessElm = ::RavZPixelCopyFastAccessElm;
  using RavZPixelCopyAccessTableElm = ::RavZPixelCopyAccessTableElm;
  using _RAVZPIXELCOPY_PACK = ::_RAVZPIXELCOPY_PACK;

  // The distinct source cells that the records of one destination cell
  // read, in order of first use.
  class RavZPixelCopySrcBlock : public RavZListTemplate<RavZPoint> {
   public:
    explicit RavZPixelCopySrcBlock(int32_t cellIndex = -1) : m_cellIndex(cellIndex) {}
    RavZPixelCopySrcBlock(const RavZPixelCopySrcBlock& other)
        : RavZListTemplate<RavZPoint>(other), m_cellIndex(other.m_cellIndex) {}
    // Appends the cell unless the list holds it; false when it cannot be
    // stored.
    bool AddCell(int32_t column, int32_t row);

    int32_t m_cellIndex;
  };

  // One cache slot: a read-locked tile of the snapshot and its window.
  class RavZPixelCopyCacheAccess {
   public:
    RavZPixelCopyCacheAccess() = default;
    RavZPixelCopyCacheAccess(const RavZPixelCopyCacheAccess&) = delete;
    RavZPixelCopyCacheAccess& operator=(const RavZPixelCopyCacheAccess&) = delete;
    ~RavZPixelCopyCacheAccess() { Release(); }

    // Unlocks the held tile unchanged, clears the window, forgets the buffer.
    void Release();
    // Unlocks the held tile and clears the window; takes the buffer.
    void Reset(RavZTccb* buffer);
    // Unlocks the held tile and locks the one holding (x, y).
    int16_t MoveTo(int32_t x, int32_t y);
    // Copies one pixel, moving first when (x, y) lies outside the window.
    int16_t ReadPixel(int32_t x, int32_t y, void* out);
    bool IsHolding() const { return m_pixels != nullptr; }

    RavZTccb* m_buffer = nullptr;
    int32_t m_bytesPerPixel = 0;
    int32_t m_tileWidth = 0;
    RavZRect m_window;
    RavZTccbPixelBlock m_block;
    unsigned char* m_pixels = nullptr;
    int32_t m_cell = -1;  // source-map position served, -1 none
  };

  static constexpr int32_t kSlots = 5;
  static constexpr uint8_t kNotFilled = 255;

  RavZPixelCopyMgr() = default;
  ~RavZPixelCopyMgr() override;
  RavZPixelCopyMgr(const RavZPixelCopyMgr&) = delete;
  RavZPixelCopyMgr& operator=(const RavZPixelCopyMgr&) = delete;
  bool CanDelete() override { return true; }

  int16_t SetParam(const RavZObjContainer<RavZPixelCopyParam>& param, int32_t scale);
  int16_t Prepare(RavZProgress* progress);
  int16_t BeginPass(RavZTccb* buffer);
  int32_t GetCellIndex(int32_t column, int32_t row) const;
  int32_t GetLastCellIndex() const;
  const RavZPixelCopySrcBlock* GetSrcBlock(int32_t cellIndex) const;
  // Outside the source map a cell is not ready, and cannot be marked (-1).
  bool IsSourceReady(int32_t column, int32_t row) const;
  int16_t MarkSourceReady(int32_t column, int32_t row);
  int16_t OpenCell(int32_t cellIndex, int32_t* recordCount);
  const _RAVZPIXELCOPY_PACK* NextRecord();
  int16_t CloseCell();
  int16_t GetSourcePixel(int16_t x, int16_t y, void* pixel);

  bool IsPrepared() const { return m_prepared; }
  const RavZPixelCopyParam& GetWorkingParam() const { return m_work; }
  RavZTccb* GetSnapshot() const { return m_snapshot.GetObject(); }
  // The source map's byte of a cell, 0 outside the map (for tests).
  uint8_t GetSourceState(int32_t column, int32_t row) const;
  int32_t GetSourceMapWidth() const { return m_mapWidth; }
  int32_t GetSourceMapHeight() const { return m_mapHeight; }
  const RavZPixelCopyCacheAccess& GetSlot(int32_t i) const { return m_cache[i]; }
  // Slot numbers, least recently used first.
  const int32_t* GetSlotOrder() const { return m_order; }

 private:
  int16_t PrepareFromParam(RavZProgress* progress);
  void ResetSlots(RavZTccb* buffer);

  bool m_prepared = false;
  RavZPixelCopyParam m_work{0};
  int32_t m_columns = 0;
  int32_t m_rows = 0;
  RavZObjContainer<RavZPixelCopyAccessTableElm> m_table;
  int32_t m_openCell = -1;
  int64_t m_cursor = -1;
  int64_t m_blockEnd = -1;
  int32_t m_remaining = -1;
  RavZListTemplate<RavZPixelCopySrcBlock> m_blocks;
  std::vector<const RavZPixelCopySrcBlock*> m_blockOf;
  RavZObjContainer<RavZTccb> m_snapshot;
  RavZBufferINT8U m_sourceMap;
  int32_t m_mapWidth = 0;
  int32_t m_mapHeight = 0;
  // Declared after the snapshot so that they unlock their tiles before it
  // is released.
  RavZPixelCopyCacheAccess m_cache[kSlots];
  int32_t m_order[kSlots] = {0, 1, 2, 3, 4};
  RavZObjContainer<RavZPixelCopyParam> m_param;
  RavZObjContainer<RavZPixelCopyParam> m_keptParam;
  int32_t m_scale = -1;
};
