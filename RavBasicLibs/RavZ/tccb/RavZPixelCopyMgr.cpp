/*
 * Turns a packed pixel-copy parameter into per-cell work and serves its source pixels. Prepare
 * makes a scaled working copy and walks its records twice, once to size the source map and once to
 * list the source cells behind each destination cell. OpenCell and NextRecord then move a cursor
 * through one block of that copy, while GetSourcePixel reads the snapshot through a few locked
 * tiles. The source map ties this together: its byte per cell tells whether the cell is filled and
 * which cache slot serves it, and m_order ranks the slots by last use.
 */
#include "RavZ/tccb/RavZPixelCopyMgr.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tccb/RavZTccb.h"

namespace {

constexpr int32_t kCellW = RAVZ_PIXELCOPY_CELL_WIDTH;
constexpr int32_t kCellH = RAVZ_PIXELCOPY_CELL_HEIGHT;
constexpr int32_t kHeader = RAVZ_PIXELCOPY_HEADER_SIZE;

int32_t Get32(const unsigned char* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Calls visit(record) for every record of the parameter's blocks, walking
// from offset 0 by block size; the parameter passed CheckPacked.  Returns 1
// when the progress cancels, else 0.
template <class Visit>
int16_t ForEachRecord(const RavZPixelCopyParam& param, RavZProgress* progress, Visit visit) {
  int64_t offset = 0;
  for (int32_t b = 0; b < param.m_cellCount; ++b) {
    if (progress && progress->IsCanceled()) return 1;
    const unsigned char* block = param.MapIndex(static_cast<int32_t>(offset));
    const int32_t count = Get32(block);
    const int32_t size = Get32(block + 4);
    const unsigned char* p = block + kHeader;
    for (int32_t r = 0; r < count; ++r) {
      const auto* rec = reinterpret_cast<const _RAVZPIXELCOPY_PACK*>(p);
      // A visitor that answers false ends the walk with -1, which Prepare passes on as its own
      // failure.
      if (!visit(*rec)) return -1;
      // A record is a 6-byte head followed by 6 bytes per source, so one with 3 sources advances p
      // by 24.
      p += 6 + 6 * rec->count;
    }
    // A stored size of 0 marks a block that is only its header; without this case the walk would
    // stay on the same block.
    offset += size == 0 ? kHeader : size;
  }
  return 0;
}

}  // namespace

RavZPoint RavZPixelCopyCellOf(int32_t x, int32_t y) { return RavZPoint(x / kCellW, y / kCellH); }

RavZRect RavZPixelCopyCellRect(int32_t column, int32_t row) {
  return RavZRect(column * kCellW, row * kCellH, column * kCellW + kCellW, row * kCellH + kCellH);
}

bool RavZPixelCopyMgr::RavZPixelCopySrcBlock::AddCell(int32_t column, int32_t row) {
  const RavZPoint cell(column, row);
  for (int32_t i = 0; i < GetCount(); ++i)
    if (*GetAt(i) == cell) return true;
  return AddTail(cell) != nullptr;
}

// Cache slots.

void RavZPixelCopyMgr::RavZPixelCopyCacheAccess::Reset(RavZTccb* buffer) {
  // The tile must go back to the buffer it was locked from, so this runs before m_buffer is
  // replaced. m_cell is not touched here: a slot keeps its source cell when its tile is given up.
  if (m_block.IsLocked() && m_buffer) m_buffer->UnlockBlock(&m_block, false);
  m_block = RavZTccbPixelBlock();
  m_pixels = nullptr;
  m_window.SetEmpty();
  m_buffer = buffer;
  m_bytesPerPixel = buffer ? buffer->GetBytesPerPixel() : 0;
  m_tileWidth = buffer ? buffer->GetTileWidth() : -1;
}

void RavZPixelCopyMgr::RavZPixelCopyCacheAccess::Release() { Reset(nullptr); }

int16_t RavZPixelCopyMgr::RavZPixelCopyCacheAccess::MoveTo(int32_t x, int32_t y) {
  RavZTccb* buffer = m_buffer;
  Reset(buffer);
  if (!buffer) return -1;
  int32_t tileX = 0, tileY = 0, offsetX = 0, offsetY = 0;
  buffer->PointToTile(x, y, &tileX, &tileY, &offsetX, &offsetY);
  const int16_t status = buffer->LockBlockRead(&m_block, tileX, tileY);
  if (status != 0) {
    // The window is already empty and m_pixels null, so after a failed lock the next ReadPixel
    // tries again.
    m_block = RavZTccbPixelBlock();
    return status;
  }
  m_pixels = m_block.m_address;
  // The window is in image coordinates: x = 130 with offsetX = 2 puts the left edge at 128.
  const int32_t left = x - offsetX, top = y - offsetY;
  m_window = RavZRect(left, top, left + buffer->GetTileWidth(), top + buffer->GetTileHeight());
  return 0;
}

int16_t RavZPixelCopyMgr::RavZPixelCopyCacheAccess::ReadPixel(int32_t x, int32_t y, void* out) {
  if (!m_pixels || x < m_window.left || x >= m_window.right || y < m_window.top || y >= m_window.bottom) {
    const int16_t status = MoveTo(x, y);
    if (status != 0) return status;
  }
  // Rows lie one window width apart: in a 128-pixel window with 4 bytes per pixel, the pixel 3 to
  // the right and 2 down starts at byte (2 * 128 + 3) * 4 = 1036.
  const size_t at = (static_cast<size_t>(y - m_window.top) * static_cast<size_t>(m_window.Width()) +
                     static_cast<size_t>(x - m_window.left)) *
                    static_cast<size_t>(m_bytesPerPixel);
  if (out) std::memcpy(out, m_pixels + at, static_cast<size_t>(m_bytesPerPixel));
  return 0;
}

// The manager.

RavZPixelCopyMgr::~RavZPixelCopyMgr() {
  for (RavZPixelCopyCacheAccess& slot : m_cache) slot.Release();
}

int16_t RavZPixelCopyMgr::SetParam(const RavZObjContainer<RavZPixelCopyParam>& param, int32_t scale) {
  // Only stores the parameter and scale; the working copy follows at the next Prepare.
  m_param = param;
  m_keptParam = param;
  m_scale = scale;
  return 0;
}

int16_t RavZPixelCopyMgr::Prepare(RavZProgress* progress) {
  if (!m_param.GetObject()) return -1;
  return PrepareFromParam(progress);
}

int16_t RavZPixelCopyMgr::PrepareFromParam(RavZProgress* progress) {
  // Cleared first and set again only at the very end, so a failed or cancelled run leaves the
  // manager unprepared.
  m_prepared = false;
  // An open cell's cursor is an offset into m_work, which is about to be replaced.
  if (m_openCell >= 0) CloseCell();
  int16_t status = m_work.CopyFrom(*m_param.GetObject(), m_scale, progress, false);
  if (status != 0) return status;
  // ForEachRecord and the table lookups follow the stored counts and sizes without checking them,
  // so this check has to come before them.
  if (m_work.CheckPacked() != 0) return -1;
  m_work.GetGridSize(&m_columns, &m_rows);
  m_table = m_work.ShareAccessTable();
  // m_blockOf points into the elements of m_blocks, so both are emptied together.
  m_blocks.RemoveAll();
  m_blockOf.clear();

  // The source map covers every source cell.
  int32_t maxX = 0, maxY = 0;
  status = ForEachRecord(m_work, progress, [&](const _RAVZPIXELCOPY_PACK& rec) {
    const _RAVZPIXELCOPY_PACKSOURCE* s = rec.GetSources();
    for (int32_t k = 0; k < rec.count; ++k) {
      maxX = std::max<int32_t>(maxX, s[k].x);
      maxY = std::max<int32_t>(maxY, s[k].y);
    }
    return true;
  });
  if (status != 0) return status;
  // The + 1 turns the highest cell index into a count: a largest x equal to kCellW lies in cell 1
  // and gives a width of 2. Without any source the map still has one cell.
  m_mapWidth = maxX / kCellW + 1;
  m_mapHeight = maxY / kCellH + 1;
  if (!m_sourceMap.Alloc(m_mapWidth * m_mapHeight, true)) {
    m_mapWidth = m_mapHeight = 0;
    return -1;
  }
  // The fill cannot be 0, because 0 already means filled but served by no slot.
  std::fill_n(m_sourceMap.GetData(), m_mapWidth * m_mapHeight, kNotFilled);

  // One source block per destination cell, in record order.
  int32_t previous = -1;
  RavZPixelCopySrcBlock* current = nullptr;
  status = ForEachRecord(m_work, progress, [&](const _RAVZPIXELCOPY_PACK& rec) {
    const int32_t index = m_columns * (rec.y / kCellH) + rec.x / kCellW;
    // Relies on the records of one destination cell following each other: a change of index starts
    // a new list.
    if (index != previous || !current) {
      auto* element = m_blocks.AddTail(RavZPixelCopySrcBlock(index));
      if (!element) return false;
      current = &element->m_value;
      previous = index;
    }
    const _RAVZPIXELCOPY_PACKSOURCE* s = rec.GetSources();
    for (int32_t k = 0; k < rec.count; ++k)
      if (!current->AddCell(s[k].x / kCellW, s[k].y / kCellH)) return false;
    return true;
  });
  if (status != 0) return status;
  try {
    // Cells without records keep null here, and GetSrcBlock answers null for them.
    m_blockOf.assign(static_cast<size_t>(m_columns) * static_cast<size_t>(m_rows), nullptr);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (int32_t i = 0; i < m_blocks.GetCount(); ++i) {
    const RavZPixelCopySrcBlock* block = m_blocks.GetAt(i);
    if (block->m_cellIndex < 0 || static_cast<size_t>(block->m_cellIndex) >= m_blockOf.size()) return -1;
    m_blockOf[static_cast<size_t>(block->m_cellIndex)] = block;
  }
  m_prepared = true;
  return 0;
}

void RavZPixelCopyMgr::ResetSlots(RavZTccb* buffer) {
  for (RavZPixelCopyCacheAccess& slot : m_cache) slot.Reset(buffer);
}

int16_t RavZPixelCopyMgr::BeginPass(RavZTccb* buffer) {
  // The snapshot is made once and kept for later passes, so source cells marked ready need no
  // second fill; buffer is only used while there is none.
  if (!m_snapshot) {
    if (!buffer) return -1;
    RavZTccb* snapshot = buffer->CreateLike(-1, 0, nullptr);
    if (!snapshot) return -1;
    m_snapshot = snapshot;
  }
  for (int32_t i = 0; i < kSlots; ++i) {
    m_cache[i].Release();
    m_cache[i].m_cell = -1;
    m_order[i] = i;
  }
  return 0;
}

int32_t RavZPixelCopyMgr::GetCellIndex(int32_t column, int32_t row) const {
  if (column < 0 || row < 0 || column >= m_columns || row >= m_rows) return -1;
  return column + row * m_columns;
}

int32_t RavZPixelCopyMgr::GetLastCellIndex() const {
  const RavZPixelCopyAccessTableElm* table = m_table.GetObject();
  // Answers -1 without a table, which makes OpenCell reject every index.
  return table && table->GetData() ? table->GetCount() - 1 : -1;
}

const RavZPixelCopyMgr::RavZPixelCopySrcBlock* RavZPixelCopyMgr::GetSrcBlock(int32_t cellIndex) const {
  if (cellIndex < 0 || static_cast<size_t>(cellIndex) >= m_blockOf.size()) return nullptr;
  return m_blockOf[static_cast<size_t>(cellIndex)];
}

uint8_t RavZPixelCopyMgr::GetSourceState(int32_t column, int32_t row) const {
  if (column < 0 || row < 0 || column >= m_mapWidth || row >= m_mapHeight || !m_sourceMap.GetData()) return 0;
  return m_sourceMap.GetData()[column + row * m_mapWidth];
}

bool RavZPixelCopyMgr::IsSourceReady(int32_t column, int32_t row) const {
  if (column < 0 || row < 0 || column >= m_mapWidth || row >= m_mapHeight || !m_sourceMap.GetData()) return false;
  return GetSourceState(column, row) != kNotFilled;
}

int16_t RavZPixelCopyMgr::MarkSourceReady(int32_t column, int32_t row) {
  if (column < 0 || row < 0 || column >= m_mapWidth || row >= m_mapHeight || !m_sourceMap.GetData()) return -1;
  uint8_t& state = m_sourceMap.GetData()[column + row * m_mapWidth];
  // Refuses a cell that is already ready, since resetting its byte would drop the slot number it
  // may hold.
  if (state != kNotFilled) return -1;
  state = 0;
  return 0;
}

int16_t RavZPixelCopyMgr::OpenCell(int32_t cellIndex, int32_t* recordCount) {
  if (m_openCell >= 0) return -2;
  if (cellIndex < 0 || cellIndex > GetLastCellIndex()) return -1;
  // The slots get the snapshot here and lose it in CloseCell, so GetSourcePixel can read only in
  // between.
  ResetSlots(m_snapshot.GetObject());
  const int32_t offset = m_work.GetCellEntry(cellIndex);
  if (offset < 0) return -997;
  // Set before the block is examined: after -998 or -999 the cell counts as open and CloseCell
  // must run before another OpenCell, whereas -997 leaves none open.
  m_openCell = cellIndex;
  m_cursor = static_cast<int64_t>(offset) + kHeader;
  const unsigned char* block = m_work.MapIndex(offset);
  if (!block || static_cast<int64_t>(offset) + kHeader > m_work.GetPackedSize()) return -998;
  const int32_t count = Get32(block);
  const int32_t size = Get32(block + 4);
  m_blockEnd = static_cast<int64_t>(offset) + (size == 0 ? kHeader : size);
  if (count <= 0) return -999;
  m_remaining = count;
  if (recordCount) *recordCount = count;
  return 0;
}

const _RAVZPIXELCOPY_PACK* RavZPixelCopyMgr::NextRecord() {
  if (m_cursor < 0 || m_remaining <= 0) return nullptr;
  const int64_t end = std::min<int64_t>(m_blockEnd, m_work.GetPackedSize());
  // The 6-byte head must fit before count may be read; the full size is tested afterwards. A
  // record with 2 sources needs 18 bytes before end. Null therefore means either no records left
  // or one that does not fit.
  if (m_cursor + 6 > end) return nullptr;
  const unsigned char* p = m_work.MapIndex(static_cast<int32_t>(m_cursor));
  const auto* rec = reinterpret_cast<const _RAVZPIXELCOPY_PACK*>(p);
  const int64_t size = 6 + 6 * static_cast<int64_t>(std::max<int16_t>(rec->count, 0));
  if (rec->count < 0 || m_cursor + size > end) return nullptr;
  m_cursor += size;
  --m_remaining;
  return rec;
}

int16_t RavZPixelCopyMgr::CloseCell() {
  if (m_openCell < 0) return -2;
  m_openCell = -1;
  m_cursor = -1;
  m_blockEnd = -1;
  m_remaining = -1;
  for (RavZPixelCopyCacheAccess& slot : m_cache) slot.Release();
  return 0;
}

int16_t RavZPixelCopyMgr::GetSourcePixel(int16_t x, int16_t y, void* pixel) {
  if (x < 0 || y < 0) return -1;
  const int32_t column = x / kCellW, row = y / kCellH;
  // Row by row, the same order MarkSourceReady uses: column 2, row 3 in a map 10 wide is position
  // 32.
  const int64_t position = column + static_cast<int64_t>(row) * m_mapWidth;
  if (column < 0 || row < 0 || column >= m_mapWidth || position >= static_cast<int64_t>(m_mapWidth) * m_mapHeight ||
      !m_sourceMap.GetData())
    return -1;
  uint8_t& state = m_sourceMap.GetData()[position];
  // An unfilled cell is refused, because the snapshot does not hold its pixels yet.
  if (state == kNotFilled) return -1;
  int32_t slot = 0;
  // Bytes 1 to 5 name slots 0 to 4, which leaves 0 and 255 free for the two states without a slot.
  if (state >= 1 && state <= kSlots) {
    slot = state - 1;
    // Most recent last.
    int32_t at = 0;
    while (at < kSlots && m_order[at] != slot) ++at;
    // On a hit the slot moves to the end and the later ones close the gap: with order 0 1 2 3 4,
    // using slot 2 gives 0 1 3 4 2.
    if (at < kSlots - 1) {
      for (int32_t i = at; i < kSlots - 1; ++i) m_order[i] = m_order[i + 1];
      m_order[kSlots - 1] = slot;
    }
  } else {
    // The least recent slot serves this cell from now on.
    slot = m_order[0];
    const int32_t previous = m_cache[slot].m_cell;
    // The cell that loses the slot goes back to 0: still filled, but it must ask for a slot again
    // on its next read.
    if (previous >= 0 && previous < m_mapWidth * m_mapHeight) m_sourceMap.GetData()[previous] = 0;
    m_cache[slot].m_cell = static_cast<int32_t>(position);
    state = static_cast<uint8_t>(slot + 1);
    // From order 0 1 2 3 4, a miss takes slot 0, stores 1 in the cell's byte and leaves 1 2 3 4 0.
    for (int32_t i = 0; i < kSlots - 1; ++i) m_order[i] = m_order[i + 1];
    m_order[kSlots - 1] = slot;
  }
  // The slot may still hold the tile of its former cell; ReadPixel compares x and y with the
  // window and moves when needed, so no reset is necessary on a change of cell.
  return m_cache[slot].ReadPixel(x, y, pixel);
}
