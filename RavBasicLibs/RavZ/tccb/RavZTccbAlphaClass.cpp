// Alpha classes of the tiles of 4-byte-pixel Tccbs: whether a tile is wholly
// transparent or wholly opaque lets the layered bitmaps skip or copy it
// without blending.  The class is kept in the one-byte value of the tile's
// block handle, which a committed write clears, so a tile is scanned once per
// written version and tiles sharing a block share its class.
#include "RavZ/tccb/RavZTccb.h"

#include <algorithm>

#include "RavZ/tccb/RavZTccbSection.h"

namespace {

constexpr uint8_t kUnclassified = 0;
constexpr uint8_t kMixed = 1;
constexpr uint8_t kClear = 2;
constexpr uint8_t kOpaque = 3;

}  // namespace

uint8_t RavZTccb::ClassifyBlock(int32_t h) {
  if (h < 0) return kUnclassified;
  const uint8_t cached = m_section->GetBlockValue(h);
  if (cached != kUnclassified) return cached;
  const unsigned char* p = m_section->LockBlock(h);
  if (p == nullptr) return kUnclassified;
  const uint8_t c = RavZAllAlphaClear(m_tileWidth, m_tileHeight, p)    ? kClear
                    : RavZAllAlphaOpaque(m_tileWidth, m_tileHeight, p) ? kOpaque
                                                                       : kMixed;
  m_section->UnlockBlock(h);
  m_section->SetBlockValue(h, c);
  return c;
}

uint8_t RavZTccb::GetTileAlphaClass(int32_t x, int32_t y) {
  RavZSemaphoreXSpinCountedLock guard(&m_tccbLock, __LINE__, "RavZTccb");
  if (m_bytesPerPixel != 4 || m_section == nullptr) return kUnclassified;
  const int32_t stored = Lookup(x, y);
  return ClassifyBlock(stored >= 0 ? stored : m_fillHandle);
}

uint8_t RavZTccb::GetTileRectAlphaClass(const RavZRect& tiles) {
  RavZSemaphoreXSpinCountedLock guard(&m_tccbLock, __LINE__, "RavZTccb");
  if (tiles.IsEmpty()) return kUnclassified;
  const uint8_t first = GetTileAlphaClass(tiles.left, tiles.top);
  if (first != kClear && first != kOpaque) return first;
  // Only stored tiles are visited; every absent tile reads as the fill, so
  // the fill's class stands for all of them.
  const RavZTccbBlock& table = Table();
  int64_t storedInRect = 0;
  const int64_t y0 = std::max<int64_t>(tiles.top, table.m_firstRow);
  const int64_t y1 = std::min<int64_t>(tiles.bottom, int64_t{table.m_firstRow} + table.m_rowCount);
  for (int64_t y = y0; y < y1; ++y) {
    const RavZTccbBlockRow& row = table.m_rows[y - table.m_firstRow];
    const int64_t x0 = std::max<int64_t>(tiles.left, row.m_firstColumn);
    const int64_t x1 = std::min<int64_t>(tiles.right, int64_t{row.m_firstColumn} + row.m_columnCount);
    for (int64_t x = x0; x < x1; ++x) {
      const int32_t h = row.m_handles[x - row.m_firstColumn];
      if (h < 0) continue;
      ++storedInRect;
      if (ClassifyBlock(h) != first) return kMixed;
    }
  }
  const int64_t all = (int64_t{tiles.right} - tiles.left) * (int64_t{tiles.bottom} - tiles.top);
  if (storedInRect < all && ClassifyBlock(m_fillHandle) != first) return kMixed;
  return first;
}
