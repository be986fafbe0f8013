/*
 * Packs pixel-copy records into a byte buffer with a cell table, and checks, reduces, compares and
 * copies that packed form. Build turns an element list into blocks, and Reduce reads such blocks
 * and writes smaller ones in the same layout. Both assemble their result in local holders and
 * assign the members last. Reduce and ChangedRect walk blocks only after CheckPacked has accepted
 * them. The key stored in a block's header is read back by CellKey to find changed cells, while
 * the combined m_key serves Compare and GetCacheKey. Buffers can be shared between parameters, so
 * Reduce replaces them instead of editing them.
 */
#include "RavZ/tccb/RavZPixelCopyParam.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZStatus.h"

namespace {

constexpr int32_t kParamCellW = RAVZ_PIXELCOPY_CELL_WIDTH;
constexpr int32_t kParamCellH = RAVZ_PIXELCOPY_CELL_HEIGHT;
constexpr int32_t kParamHeader = RAVZ_PIXELCOPY_HEADER_SIZE;
constexpr int32_t kMaxCoord = 32767;
// Grid limits that follow from coordinates in 0..32767.
constexpr int32_t kMaxColumns = kMaxCoord / kParamCellW + 1;
// With 48 x 85 cells this gives at most 683 columns (32767 / 48 = 682, plus 1) and 386 rows. Their
// product, 263638, keeps cell index arithmetic well inside 32 bits.
constexpr int32_t kMaxRows = kMaxCoord / kParamCellH + 1;

bool Cancelled(RavZProgress* progress) { return progress && progress->IsCanceled(); }

// Keeps the low 16 bits only, so callers must have range-checked or saturated the value. The copy
// through memcpy works at any address, as records need not be aligned.
void Put16(unsigned char* p, int32_t v) {
  const int16_t w = static_cast<int16_t>(v);
  std::memcpy(p, &w, 2);
}
void Put32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }
int16_t ParamGet16(const unsigned char* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
int32_t ParamGet32(const unsigned char* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// 16-bit values enter keys sign-extended to 32 bits.
uint32_t KeyWord(int32_t v16) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v16))); }

// The layout must match its readers: CheckPacked takes the count at 0 and the size at 4, and
// CellKey takes the key states at 8 and 12.
void PutHeader(unsigned char* p, int32_t count, int32_t size, const RavZCacheManKey& key) {
  Put32(p, static_cast<uint32_t>(count));
  Put32(p + 4, static_cast<uint32_t>(size));
  Put32(p + 8, key.m_first.m_state);
  Put32(p + 12, key.m_second.m_state);
}

int32_t Sat16(int32_t v) { return std::clamp(v, -32768, 32767); }
int32_t Sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A new table of count entries, all -1; null on failure.
RavZPixelCopyAccessTableElm* MakeTable(int32_t count) {
  if (count <= 0) return nullptr;
  auto* table = new (std::nothrow) RavZPixelCopyAccessTableElm;
  if (!table) return nullptr;
  if (!table->Alloc(count, true)) {
    delete table;
    return nullptr;
  }
  // Zero cannot stand for an empty cell, because the first block starts at offset 0.
  std::fill_n(table->GetData(), count, -1);
  return table;
}

// A new zeroed packed buffer of size bytes (> 0); null on failure.
RavZPixelCopyFastAccessElm* MakePacked(int32_t size) {
  auto* packed = new (std::nothrow) RavZPixelCopyFastAccessElm;
  if (!packed) return nullptr;
  if (!packed->Alloc(size, true)) {
    delete packed;
    return nullptr;
  }
  std::memset(packed->GetData(), 0, static_cast<size_t>(size));
  return packed;
}

}  // namespace

bool RavZPixelCopyParam::IsValid() const {
  // A marked parameter passes even when it holds no buffers, so a true result does not mean that
  // there is anything to walk. For an unmarked one only presence is tested here; the consistency
  // of the blocks is left to CheckPacked.
  if (m_marked != 0) return true;
  if (m_columns <= 0 || m_rows <= 0 || m_cellCount <= 0 || m_recordCount <= 0) return false;
  const RavZPixelCopyFastAccessElm* packed = m_packed.GetObject();
  const RavZPixelCopyAccessTableElm* table = m_table.GetObject();
  return packed && packed->GetData() && table && table->GetData();
}

int16_t RavZPixelCopyParam::Compare(const RavZPixelCopyParam& other) const {
  return (m_key.IsEqual(other.m_key) && m_marked == other.m_marked) ? 0 : -1;
}

int32_t RavZPixelCopyParam::GetPackedSize() const {
  const RavZPixelCopyFastAccessElm* packed = m_packed.GetObject();
  return packed && packed->GetData() ? packed->GetCount() : 0;
}

unsigned char* RavZPixelCopyParam::MapIndex(uint32_t offset) const {
  const RavZPixelCopyFastAccessElm* packed = m_packed.GetObject();
  // Only the single byte at offset is known to lie in the buffer. A caller that goes on to read a
  // header or record needs its own bound, as SetCellHeader has, or a prior CheckPacked.
  if (!packed || !packed->GetData() || offset >= static_cast<uint32_t>(packed->GetCount())) return nullptr;
  return packed->GetData() + offset;
}

unsigned char* RavZPixelCopyParam::MapIndex(int32_t offset) const {
  return offset < 0 ? nullptr : MapIndex(static_cast<uint32_t>(offset));
}

int32_t RavZPixelCopyParam::GetCellEntry(int32_t index) const {
  const RavZPixelCopyAccessTableElm* table = m_table.GetObject();
  // The value -2 stays distinct from the table's own -1 for an empty cell; CellKey treats both
  // alike by testing for a negative entry.
  if (!table || !table->GetData() || index < 0 || index >= table->GetCount()) return -2;
  return table->GetData()[index];
}

int32_t RavZPixelCopyParam::NewAccessTable(RavZObjContainer<RavZPixelCopyAccessTableElm>& container, int32_t count) {
  RavZPixelCopyAccessTableElm* table = MakeTable(count);
  if (!table) return 0;
  container = table;
  return 1;
}

unsigned char* RavZPixelCopyParam::EnsureBuffer(int32_t size) {
  if (size <= 0) return nullptr;
  if (!m_packed && !m_packed.SetObject(new (std::nothrow) RavZPixelCopyFastAccessElm)) return nullptr;
  // Works on the held object itself, so parameters sharing this buffer see the change too. Former
  // bytes are wiped, while the grid, counts, table and keys stay as they were and have to be set
  // by the caller.
  unsigned char* data = m_packed->Alloc(size, true);
  if (data) std::memset(data, 0, static_cast<size_t>(size));
  return data;
}

int16_t RavZPixelCopyParam::SetCellHeader(int32_t offset, int32_t count, int32_t size, const RavZCacheManKey& key) {
  // The sum is formed in 64 bits so that an offset near the 32-bit maximum cannot wrap round and
  // pass. All 16 header bytes must fit, not just the first.
  if (offset < 0 || static_cast<int64_t>(offset) + kParamHeader > GetPackedSize()) return -1;
  PutHeader(MapIndex(offset), count, size, key);
  return 0;
}

// Works in two steps: it first walks the buffer to list the blocks, then matches every table entry
// to one of them and walks that block's records. An empty parameter with a 0 x 0 grid and no cells
// passes.
int16_t RavZPixelCopyParam::CheckPacked() const {
  if (m_columns < 0 || m_rows < 0 || m_cellCount < 0 || m_columns > kMaxColumns || m_rows > kMaxRows) return -1;
  const RavZPixelCopyAccessTableElm* tableObj = m_table.GetObject();
  const int32_t* table = tableObj ? tableObj->GetData() : nullptr;
  const int32_t tableCount = table ? tableObj->GetCount() : 0;
  if (static_cast<int64_t>(m_columns) * m_rows != tableCount) return -1;
  if (tableCount > 0 && (m_firstColumn < 0 || m_firstColumn >= m_columns || m_firstRow < 0 || m_firstRow >= m_rows))
    return -1;
  const RavZPixelCopyFastAccessElm* packed = m_packed.GetObject();
  const RavZByteView view = packed && packed->GetData()
                                ? RavZByteView(packed->GetData(), static_cast<uint64_t>(packed->GetCount()))
                                : RavZByteView();

  // Blocks back to back from offset 0.
  struct Block {
    uint64_t start;
    uint64_t end;
    int32_t count;
    bool used;
  };
  std::vector<Block> blocks;
  try {
    // Each block takes at least 16 bytes, so the buffer size bounds how many can exist. A corrupt
    // cell count therefore cannot force a huge reservation: a 160-byte buffer reserves 11 entries
    // at most.
    blocks.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(m_cellCount), view.size() / kParamHeader + 1)));
    uint64_t offset = 0;
    for (int32_t b = 0; b < m_cellCount; ++b) {
      int32_t count = 0, size = 0;
      if (!view.contains(offset, kParamHeader) || !view.readAt(offset, RavZByteOrder::Little, count) ||
          !view.readAt(offset + 4, RavZByteOrder::Little, size) || count < 0)
        return -1;
      uint64_t end = 0;
      // Build leaves the size at 0 when the last cell has no element with sources. Such a block
      // counts as its 16 header bytes; anywhere else a size of 0 would give no way to find the
      // next block.
      if (size == 0) {
        // Only the last block may be left unclosed, and only without records.
        if (b != m_cellCount - 1 || count != 0) return -1;
        end = offset + kParamHeader;
      } else {
        if (size < kParamHeader || !view.contains(offset, static_cast<uint64_t>(size))) return -1;
        end = offset + static_cast<uint64_t>(size);
      }
      blocks.push_back(Block{offset, end, count, false});
      offset = end;
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }

  // Every table entry names a block of its own; the block's records fill it
  // and lie in its cell.
  int32_t referenced = 0;
  for (int32_t index = 0; index < tableCount; ++index) {
    const int32_t entry = table[index];
    if (entry == -1) continue;
    if (entry < 0) return -1;
    // The blocks were pushed with rising offsets, so they are already sorted for the binary
    // search. An entry pointing into the middle of a block finds a different start and is refused.
    auto it = std::lower_bound(blocks.begin(), blocks.end(), static_cast<uint64_t>(entry),
                               [](const Block& b, uint64_t v) { return b.start < v; });
    if (it == blocks.end() || it->start != static_cast<uint64_t>(entry) || it->used) return -1;
    it->used = true;
    ++referenced;
    const int32_t column = index % m_columns;
    const int32_t row = index / m_columns;
    uint64_t p = it->start + kParamHeader;
    for (int32_t r = 0; r < it->count; ++r) {
      int16_t x = 0, y = 0, n = 0;
      // The bound is the end of the block and not of the buffer, so a wrong record count cannot
      // run on into the next block's header.
      if (p + 6 > it->end || !view.readAt(p, RavZByteOrder::Little, x) ||
          !view.readAt(p + 2, RavZByteOrder::Little, y) || !view.readAt(p + 4, RavZByteOrder::Little, n))
        return -1;
      // The signs are tested separately because integer division rounds toward zero: x = -1 gives
      // column 0 and would otherwise pass for the first cell.
      if (n < 1 || x < 0 || y < 0 || x / kParamCellW != column || y / kParamCellH != row) return -1;
      p += 6 + 6 * static_cast<uint64_t>(n);
      if (p > it->end) return -1;
    }
    // A closed block ends with its last record.
    if (p != it->end) return -1;
  }
  // No block is named twice, so equal counts mean that every block belongs to exactly one cell and
  // none is left unreferenced.
  return referenced == m_cellCount ? 0 : -1;
}

// The first pass validates and measures, the second writes without bounds checks, relying on those
// measurements. Members are assigned only after the second pass, so a cancel or an earlier failure
// leaves the old content in place.
int16_t RavZPixelCopyParam::Build(const RavZPixelCopyElmList& list, int32_t scale, RavZProgress* progress,
                                  int32_t marked) {
  const int32_t n = list.GetCount();
  std::vector<const RavZPixelCopyElm*> elements;
  std::vector<int32_t> firstSeen;
  try {
    elements.reserve(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    return -1;
  }

  // First pass: check the values, measure the grid and the records.
  int16_t status = 0;
  int32_t minX = kMaxCoord, minY = kMaxCoord, maxX = 0, maxY = 0;
  int64_t recordBytes = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (Cancelled(progress)) return 1;
    const RavZPixelCopyElm* e = list.GetAt(i);
    if (!e) {
      // The pass goes on after a null element, so a cancel noticed later still returns 1 instead
      // of -1.
      status = -1;
      continue;
    }
    if (e->m_x < 0 || e->m_x > kMaxCoord || e->m_y < 0 || e->m_y > kMaxCoord) return -1;
    const int32_t sources = e->m_sources.GetCount();
    if (sources > RAVZ_PIXELCOPY_MAX_SOURCES) return -1;
    for (int32_t k = 0; k < sources; ++k) {
      const _RAVZPIXELCOPY_SOURCE* s = e->m_sources.GetAt(k);
      if (!s) return -1;
      if (s->x < 0 || s->x > kMaxCoord || s->y < 0 || s->y > kMaxCoord || s->weight < -32768 || s->weight > 32767)
        return -1;
    }
    minX = std::min(minX, e->m_x);
    minY = std::min(minY, e->m_y);
    maxX = std::max(maxX, e->m_x);
    maxY = std::max(maxY, e->m_y);
    recordBytes += 6 + 6 * static_cast<int64_t>(sources);
    elements.push_back(e);
  }
  if (status != 0) return status;

  // An empty list returns before the scale is looked at, since Reduce would answer -1 for a
  // parameter without cells. The result is valid only when marked is not 0.
  if (elements.empty()) {
    m_packed = nullptr;
    m_table = nullptr;
    m_columns = m_rows = m_firstColumn = m_firstRow = 0;
    m_cellCount = m_recordCount = 0;
    m_key = RavZCacheManKey();
    m_baseKey = RavZCacheManKey();
    m_changedRect.SetEmpty();
    m_marked = marked;
    return 0;
  }

  // Columns and rows are counted from pixel 0, not from the first used cell, so a cell index
  // follows from the coordinates alone. With 3 columns, pixel (100, 90) lies in column 2, row 1,
  // and its index is 3 * 1 + 2 = 5.
  const int32_t columns = maxX / kParamCellW + 1;
  const int32_t rows = maxY / kParamCellH + 1;
  auto cellOf = [columns](const RavZPixelCopyElm* e) { return columns * (e->m_y / kParamCellH) + e->m_x / kParamCellW; };

  // Elements of one cell are gathered in the order their cells first
  // appear; a list that is already grouped keeps its order.
  int64_t cells = 0;
  try {
    firstSeen.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), -1);
    for (const RavZPixelCopyElm* e : elements) {
      int32_t& seen = firstSeen[static_cast<size_t>(cellOf(e))];
      // Gives each cell a rank by first appearance. Elements in cells 5, 2, 5 give cell 5 rank 0
      // and cell 2 rank 1, so the sort below puts both elements of cell 5 first. Stability keeps
      // the elements of one cell in list order.
      if (seen < 0) seen = static_cast<int32_t>(cells++);
    }
    std::stable_sort(elements.begin(), elements.end(), [&](const RavZPixelCopyElm* a, const RavZPixelCopyElm* b) {
      return firstSeen[static_cast<size_t>(cellOf(a))] < firstSeen[static_cast<size_t>(cellOf(b))];
    });
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // Two elements in one cell with 1 and 2 sources need 12 + 18 + 16 = 46 bytes. This is an upper
  // bound: an element without sources is counted with 6 bytes but never written, so the buffer may
  // end in unused zero bytes.
  const int64_t size = recordBytes + kParamHeader * cells;
  if (size > INT32_MAX) return -1;

  RavZObjContainer<RavZPixelCopyFastAccessElm> packedHolder(MakePacked(static_cast<int32_t>(size)));
  RavZObjContainer<RavZPixelCopyAccessTableElm> tableHolder(MakeTable(columns * rows));
  if (!packedHolder || !tableHolder) return -1;
  unsigned char* buffer = packedHolder->GetData();
  int32_t* table = tableHolder->GetData();

  // Second pass: blocks in order, each opened with an empty header and
  // closed when the next cell starts.
  int32_t w = 0, current = -1, blockStart = -1, blockRecords = 0, blockCount = 0, recordCount = 0;
  RavZCacheManKey blockKey, total;
  // Runs while w still stands at the end of the block, before the next header is placed, so the
  // size is simply w - blockStart. The key restarts empty, keeping each block's key independent of
  // its neighbours.
  auto closeBlock = [&]() {
    PutHeader(buffer + blockStart, blockRecords, w - blockStart, blockKey);
    recordCount += blockRecords;
    total.AddKey(blockKey);
    blockKey = RavZCacheManKey();
  };
  for (const RavZPixelCopyElm* e : elements) {
    if (Cancelled(progress)) return 1;
    const int32_t cell = cellOf(e);
    if (cell != current) {
      // The sort has made each cell's elements contiguous, so a cell is entered once and gets one
      // block. The previous block must be closed before blockRecords is reset further down.
      if (table[cell] == -1) {
        if (blockStart >= 0) closeBlock();
        PutHeader(buffer + w, 0, 0, RavZCacheManKey());
        table[cell] = w;
        blockStart = w;
        ++blockCount;
        w += kParamHeader;
      }
      current = cell;
      blockRecords = 0;
    }
    const int32_t sources = e->m_sources.GetCount();
    // The cell already has its block at this point, so a cell whose elements all lack sources
    // still appears in the table. Skipping the record keeps the rule that a packed record has at
    // least one source.
    if (sources == 0) continue;
    unsigned char* p = buffer + w;
    Put16(p, e->m_x);
    Put16(p + 2, e->m_y);
    Put16(p + 4, sources);
    // Values enter the key as x, y and then x, y, weight of each source. Reduce feeds them in the
    // same order, so the same records in the same order give the same block key from either
    // method.
    blockKey.AddInt32(KeyWord(e->m_x));
    blockKey.AddInt32(KeyWord(e->m_y));
    p += 6;
    for (int32_t k = 0; k < sources; ++k, p += 6) {
      const _RAVZPIXELCOPY_SOURCE* s = e->m_sources.GetAt(k);
      Put16(p, s->x);
      Put16(p + 2, s->y);
      Put16(p + 4, s->weight);
      blockKey.AddInt32(KeyWord(s->x));
      blockKey.AddInt32(KeyWord(s->y));
      blockKey.AddInt32(KeyWord(s->weight));
    }
    w += 6 + 6 * sources;
    ++blockRecords;
  }
  // A last block without records keeps its empty header.
  if (blockStart >= 0 && blockRecords > 0) closeBlock();

  m_packed = packedHolder;
  m_table = tableHolder;
  m_columns = columns;
  m_rows = rows;
  m_firstColumn = minX / kParamCellW;
  m_firstRow = minY / kParamCellH;
  m_cellCount = blockCount;
  m_recordCount = recordCount;
  m_key = total;
  m_baseKey = RavZCacheManKey();
  m_changedRect.SetEmpty();
  m_marked = marked;
  // The full-size content is already in place here. Passing no progress object means the reduction
  // cannot be cancelled, so a result of 1 from Build still means that nothing was replaced.
  if (scale >= 2) return Reduce(scale, nullptr);
  return 0;
}

// Each reduced cell gathers the records of up to scale x scale old cells, keeps one record per
// reduced pixel and divides the source coordinates as well. The marked value is left alone.
int16_t RavZPixelCopyParam::Reduce(int32_t scale, RavZProgress* progress) {
  // CheckPacked has to come first: the loops below follow table entries, record counts and source
  // counts through raw pointers without further bounds checks.
  if (scale < 2 || CheckPacked() != 0 || m_columns <= 0 || m_rows <= 0) return -1;
  // Rounds up so that a partly filled last cell is kept: 5 columns at scale 2 become 3. The 64-bit
  // sum allows for a very large scale.
  const int32_t newColumns = static_cast<int32_t>((int64_t{m_columns} + scale - 1) / scale);
  const int32_t newRows = static_cast<int32_t>((int64_t{m_rows} + scale - 1) / scale);
  RavZObjContainer<RavZPixelCopyAccessTableElm> tableHolder(MakeTable(newColumns * newRows));
  const int32_t oldSize = GetPackedSize();
  // The old size is always enough. Every new block stems from at least one old block of its own,
  // every new record from a distinct old record, and merging can only lower the number of sources.
  RavZObjContainer<RavZPixelCopyFastAccessElm> packedHolder(oldSize > 0 ? MakePacked(oldSize) : nullptr);
  if (!tableHolder || (oldSize > 0 && !packedHolder)) return -1;
  int32_t* table = tableHolder->GetData();
  unsigned char* out = oldSize > 0 ? packedHolder->GetData() : nullptr;
  const int32_t* oldTable = m_table->GetData();

  // One record reference per pixel of a reduced cell.
  std::array<const unsigned char*, kParamCellW * kParamCellH> slots;
  int32_t w = 0, blockCount = 0, recordCount = 0;
  int32_t minJ = INT32_MAX, minI = INT32_MAX, maxJ = -1, maxI = -1;
  RavZCacheManKey total;
  // Rounding down keeps the old cells that share a reduced cell with the first used one: first row
  // 3 at scale 2 starts at reduced row 1, which covers old rows 2 and 3.
  for (int32_t i = m_firstRow / scale; i < newRows; ++i) {
    for (int32_t j = m_firstColumn / scale; j < newColumns; ++j) {
      if (Cancelled(progress)) return 1;
      slots.fill(nullptr);
      int32_t taken = 0;
      // Only the old cells inside the grid.
      const int32_t dyEnd = static_cast<int32_t>(std::min<int64_t>(scale, m_rows - static_cast<int64_t>(i) * scale));
      const int32_t dxEnd =
          static_cast<int32_t>(std::min<int64_t>(scale, m_columns - static_cast<int64_t>(j) * scale));
      for (int32_t dy = 0; dy < dyEnd; ++dy) {
        for (int32_t dx = 0; dx < dxEnd; ++dx) {
          const int32_t entry = oldTable[(scale * j + dx) + (scale * i + dy) * m_columns];
          if (entry < 0) continue;
          const unsigned char* block = MapIndex(entry);
          const int32_t count = ParamGet32(block);
          const unsigned char* p = block + kParamHeader;
          for (int32_t r = 0; r < count; ++r) {
            const int32_t row = ParamGet16(p + 2) / scale - kParamCellH * i;
            // At scale 2, x = 100 becomes 50, which in reduced column 1 is pixel column 50 - 48 =
            // 2 of the cell.
            const int32_t column = ParamGet16(p) / scale - kParamCellW * j;
            if (row >= 0 && row < kParamCellH && column >= 0 && column < kParamCellW) {
              const unsigned char*& slot = slots[static_cast<size_t>(row * kParamCellW + column)];
              // When several old pixels fall on one reduced pixel, the first one met wins and the
              // others are dropped, sources included. Cells are scanned row by row and records in
              // block order, so the outcome is deterministic.
              if (!slot) {
                slot = p;
                ++taken;
              }
            }
            p += 6 + 6 * ParamGet16(p + 4);
          }
        }
      }
      // Old blocks without records leave no trace here, so the reduced form has no empty blocks.
      if (taken == 0) continue;

      const int32_t start = w;
      table[j + i * newColumns] = start;
      w += kParamHeader;
      RavZCacheManKey blockKey;
      int32_t records = 0;
      // Slots are visited row by row, so reduced records come out sorted by pixel whatever their
      // former order. In reduced column 1, slot 50 gives x = 48 + 2 and y one row below the cell's
      // top.
      for (int32_t s = 0; s < kParamCellW * kParamCellH; ++s) {
        const unsigned char* rec = slots[static_cast<size_t>(s)];
        if (!rec) continue;
        const int32_t x = j * kParamCellW + s % kParamCellW;
        const int32_t y = i * kParamCellH + s / kParamCellW;
        unsigned char* head = out + w;
        Put16(head, x);
        Put16(head + 2, y);
        blockKey.AddInt32(KeyWord(x));
        blockKey.AddInt32(KeyWord(y));
        w += 6;
        // Sources falling on the same reduced pixel as the one before merge.
        int32_t merged = 0, px = 0, py = 0, pw = 0;
        auto emit = [&]() {
          Put16(out + w, px);
          Put16(out + w + 2, py);
          Put16(out + w + 4, pw);
          blockKey.AddInt32(KeyWord(px));
          blockKey.AddInt32(KeyWord(py));
          blockKey.AddInt32(KeyWord(pw));
          w += 6;
          ++merged;
        };
        const int32_t n = ParamGet16(rec + 4);
        bool pending = false;
        for (int32_t k = 0; k < n; ++k) {
          const unsigned char* src = rec + 6 + 6 * k;
          const int32_t sx = ParamGet16(src) / scale;
          const int32_t sy = ParamGet16(src + 2) / scale;
          const int32_t sw = ParamGet16(src + 4);
          // Only neighbours in the list merge. At scale 2, sources (10, 4) weight 100 and (11, 5)
          // weight 50 become (5, 2) weight 150, but the same pixel recurring after a different one
          // stays a separate source. The sum is saturated because a weight is stored in 16 bits:
          // 30000 + 10000 gives 32767.
          if (pending && sx == px && sy == py) {
            pw = Sat16(pw + sw);
            continue;
          }
          if (pending) emit();
          px = sx;
          py = sy;
          pw = sw;
          pending = true;
        }
        // Writes the last group, which no following source has pushed out. CheckPacked ensures at
        // least one source per record, so merged ends up at 1 or more.
        if (pending) emit();
        Put16(head + 4, merged);
        ++records;
      }
      // The header goes in last, into the 16 bytes skipped earlier, because count, size and key
      // are known only now.
      PutHeader(out + start, records, w - start, blockKey);
      total.AddKey(blockKey);
      ++blockCount;
      recordCount += records;
      minJ = std::min(minJ, j);
      minI = std::min(minI, i);
      maxJ = std::max(maxJ, j);
      maxI = std::max(maxI, i);
    }
  }

  // The table keeps the stride of the grid it reports: when the highest
  // used reduced column or row lies below the reduced grid's edge, the
  // entries move into a table of the used size.
  if (blockCount == 0) {
    packedHolder = nullptr;
    tableHolder = nullptr;
    minJ = minI = 0;
    maxJ = maxI = -1;
  } else {
    // Cuts off the unused tail, so the packed size afterwards equals the bytes written.
    if (!packedHolder->Resize(w)) return RAVZ_ST_ALLOC;
    if (maxJ + 1 != newColumns || maxI + 1 != newRows) {
      // Changing the stride moves entries: in a grid 4 columns wide, column 2 of row 1 has index
      // 6, and in one 3 columns wide it has index 5. The old table must stay held until the copy
      // is done, as the raw pointer table refers to it.
      RavZObjContainer<RavZPixelCopyAccessTableElm> used(MakeTable((maxJ + 1) * (maxI + 1)));
      if (!used) return -1;
      for (int32_t i = 0; i <= maxI; ++i)
        std::copy_n(table + i * newColumns, maxJ + 1, used->GetData() + i * (maxJ + 1));
      tableHolder = used;
    }
  }
  m_packed = packedHolder;
  m_table = tableHolder;
  // With no block left, maxJ and maxI are -1, so the grid becomes 0 x 0 and matches the missing
  // table, as CheckPacked requires.
  m_columns = maxJ + 1;
  m_rows = maxI + 1;
  m_firstColumn = minJ;
  m_firstRow = minI;
  m_cellCount = blockCount;
  m_recordCount = recordCount;
  m_key = total;
  m_baseKey = RavZCacheManKey();
  m_changedRect.SetEmpty();
  return 0;
}

bool RavZPixelCopyParam::CellKey(int32_t column, int32_t row, uint32_t* first, uint32_t* second) const {
  if (column < 0 || row < 0 || column >= m_columns || row >= m_rows) return false;
  // An entry of -1 or -2 ends here as false, so ChangedRect can ask about cells outside this grid
  // and simply finds them absent.
  const int32_t entry = GetCellEntry(column + row * m_columns);
  if (entry < 0) return false;
  const RavZPixelCopyFastAccessElm* packed = m_packed.GetObject();
  if (!packed || !packed->GetData()) return false;
  const RavZByteView view(packed->GetData(), static_cast<uint64_t>(packed->GetCount()));
  return view.readAt(static_cast<uint64_t>(entry) + 8, RavZByteOrder::Little, *first) &&
         view.readAt(static_cast<uint64_t>(entry) + 12, RavZByteOrder::Little, *second);
}

RavZRect RavZPixelCopyParam::ChangedRect(const RavZPixelCopyParam* other) const {
  auto gridRect = [](const RavZPixelCopyParam& p) {
    // The right and bottom edges come from the grid size alone, since columns count from 0: first
    // column 1 with 3 columns spans 48 to 144. Products are saturated because the fields may not
    // have passed CheckPacked yet.
    return RavZRect(Sat32(int64_t{p.m_firstColumn} * kParamCellW), Sat32(int64_t{p.m_firstRow} * kParamCellH),
                    Sat32(int64_t{p.m_columns} * kParamCellW), Sat32(int64_t{p.m_rows} * kParamCellH));
  };
  if (!other) return gridRect(*this);
  // Uses the stored rectangle when this parameter's base is other, and the next line covers the
  // reverse case. The test for a non-empty rectangle matters because Build and Reduce leave a
  // default base key, which equals the key of an empty parameter.
  if (other->m_key.IsEqual(m_baseKey) && !m_changedRect.IsEmpty()) return m_changedRect;
  if (m_key.IsEqual(other->m_baseKey) && !other->m_changedRect.IsEmpty()) return other->m_changedRect;
  // A packed form that cannot be walked may differ anywhere in its grid.
  if (CheckPacked() != 0 || other->CheckPacked() != 0) {
    const RavZRect a = gridRect(*this), b = gridRect(*other);
    return RavZRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom));
  }
  // Covers the union of both grids, so a cell that only one side has is also visited.
  const int32_t c0 = std::min(m_firstColumn, other->m_firstColumn);
  const int32_t c1 = std::max(m_columns, other->m_columns);
  const int32_t r0 = std::min(m_firstRow, other->m_firstRow);
  const int32_t r1 = std::max(m_rows, other->m_rows);
  RavZRect changed;
  bool any = false;
  for (int32_t row = r0; row < r1; ++row) {
    for (int32_t column = c0; column < c1; ++column) {
      uint32_t a1 = 0, a2 = 0, b1 = 0, b2 = 0;
      const bool mine = CellKey(column, row, &a1, &a2);
      const bool theirs = other->CellKey(column, row, &b1, &b2);
      // Equal means absent on both sides, or present on both with the same two key states. Records
      // are not compared, and a single differing pixel reports its whole 48 x 85 cell.
      if (mine == theirs && (!mine || (a1 == b1 && a2 == b2))) continue;
      const RavZRect cell(column * kParamCellW, row * kParamCellH, column * kParamCellW + kParamCellW, row * kParamCellH + kParamCellH);
      if (!any) {
        changed = cell;
        any = true;
      } else {
        changed |= cell;
      }
    }
  }
  return changed;
}

int16_t RavZPixelCopyParam::CopyFrom(const RavZPixelCopyParam& other, int32_t scale, RavZProgress* progress,
                                     bool deep) {
  // Copying onto itself skips the transfer but still clears the base key and applies the scale.
  if (&other != this) {
    if (deep) {
      RavZObjContainer<RavZPixelCopyFastAccessElm> packed;
      RavZObjContainer<RavZPixelCopyAccessTableElm> table;
      const int32_t size = other.GetPackedSize();
      if (size > 0) {
        // Both duplicates are complete before any member changes, so a failed allocation leaves
        // this parameter as it was.
        packed = MakePacked(size);
        if (!packed) return -1;
        std::memcpy(packed->GetData(), other.m_packed->GetData(), static_cast<size_t>(size));
      }
      const RavZPixelCopyAccessTableElm* theirs = other.m_table.GetObject();
      if (theirs && theirs->GetData() && theirs->GetCount() > 0) {
        table = MakeTable(theirs->GetCount());
        if (!table) return -1;
        std::copy_n(theirs->GetData(), theirs->GetCount(), table->GetData());
      }
      m_packed = packed;
      m_table = table;
    } else {
      // Sharing does not stop a later Build or Reduce on either side, since those install new
      // buffers. SetCellHeader and EnsureBuffer write in place and are seen by every sharer.
      m_packed = other.m_packed;
      m_table = other.m_table;
    }
    m_columns = other.m_columns;
    m_rows = other.m_rows;
    m_firstColumn = other.m_firstColumn;
    m_firstRow = other.m_firstRow;
    m_cellCount = other.m_cellCount;
    m_recordCount = other.m_recordCount;
    m_key = other.m_key;
    m_marked = other.m_marked;
    m_changedRect = other.m_changedRect;
  }
  m_baseKey = RavZCacheManKey();
  // If the reduction fails or is cancelled, its status is returned and the unreduced copy stays in
  // this parameter.
  return scale >= 2 ? Reduce(scale, progress) : 0;
}

// An empty container and one holding an invalid parameter are unequal here, although IsInvalid is
// true for both.
template <>
bool RavZObjContainer<RavZPixelCopyParam>::IsEqual(const RavZObjContainer& other) const {
  const RavZPixelCopyParam* mine = GetObject();
  const RavZPixelCopyParam* theirs = other.GetObject();
  if (!mine || !theirs) return !mine && !theirs;
  return mine->Compare(*theirs) == 0;
}

template <>
bool RavZObjContainer<RavZPixelCopyParam>::IsNotEqual(const RavZObjContainer& other) const {
  return !IsEqual(other);
}

template <>
bool RavZObjContainer<RavZPixelCopyParam>::IsInvalid() const {
  const RavZPixelCopyParam* param = GetObject();
  return !param || !param->IsValid();
}

// A marked parameter without content is valid but has a default key, so its cache key matches that
// of an empty container; IsEqual still tells the two apart.
template <>
RavZCacheManKey RavZObjContainer<RavZPixelCopyParam>::GetCacheKey() const {
  RavZCacheManKey key;
  const RavZPixelCopyParam* param = GetObject();
  if (param && param->IsValid()) {
    key.m_first.m_state = param->GetKey().m_first.m_state;
    key.m_second.m_state = param->GetKey().m_second.m_state;
  }
  return key;
}

// Validity is tested first, so an unmarked parameter without content gives 1 here and never
// reaches the parameter's own Write.
template <>
int16_t RavZObjContainer<RavZPixelCopyParam>::Write(RavZStorage* storage) const {
  const RavZPixelCopyParam* param = GetObject();
  if (!param) return -1;
  if (!param->IsValid()) return 1;
  return param->Write(storage, nullptr);
}
