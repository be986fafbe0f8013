/*
 * Moves pixel lines between a caller and the tiles of a Tccb through a buffer one tile high and as
 * wide as the tile columns the rectangle touches. An object either reads or writes, as fixed at
 * construction, and m_lineCount is the cursor that both directions derive their current line from.
 * A reader calls GetLinePointer, which has LoadBand refill the buffer whenever the cursor passes
 * its last line. A writer calls PutLine, which has FlushBand empty the buffer at the same point;
 * the last band reaches the tiles only through Finish or the destructor.
 */
#include "RavZ/tccb/RavZTccbSequential.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbCombineLine.h"

// Keeps tccb, opValue and opObject as bare pointers, so a writer needs them alive until Finish has
// run. m_leftOffset is the distance in pixels from the band's left edge to rect.left: with tiles
// 64 wide, rect.left 100 and first tile column 1, it is 36.
RavZTccbSequential::RavZTccbSequential(RavZTccb* tccb, const RavZRect& rect, bool write, uint8_t mergeMode,
                                       bool forceCombine, int32_t op, const uint32_t* opValue, void* opObject)
    : m_tccb(tccb),
      m_rect(rect),
      m_tileRect(tccb->RectToTileRect(rect)),
      m_bandRect(tccb->TileRectToRect(m_tileRect)),
      m_write(write),
      m_mergeMode(mergeMode),
      m_forceCombine(forceCombine),
      m_op(op),
      m_opValue(opValue),
      m_opObject(opObject),
      m_tileWidth(tccb->GetTileWidth()),
      m_tileHeight(tccb->GetTileHeight()),
      m_rectWidth(static_cast<int64_t>(rect.right) - rect.left),
      m_bytesPerPixel(tccb->GetBytesPerPixel()),
      m_bandWidth((static_cast<int64_t>(m_tileRect.right) - m_tileRect.left) * tccb->GetTileWidth()),
      m_leftOffset(static_cast<int64_t>(rect.left) - static_cast<int64_t>(m_tileRect.left) * tccb->GetTileWidth()) {}

// Finish comes before the delete because it still flushes from the band. Its status is lost here,
// so a writer that needs it calls Finish itself.
RavZTccbSequential::~RavZTccbSequential() {
  Finish();
  delete[] m_band;
}

bool RavZTccbSequential::AllocBand() {
  // band width x bytes per pixel x tile height, refused when it does not fit
  // or exceeds 1 GiB (no real band comes near it).
  const int64_t limit = int64_t{1} << 30;
  if (m_bandWidth <= 0 || m_bytesPerPixel <= 0 || m_tileHeight <= 0) return false;
  // Dividing the limit instead of multiplying first keeps the check itself from overflowing.
  if (m_bandWidth > limit / m_bytesPerPixel) return false;
  const int64_t line = m_bandWidth * m_bytesPerPixel;
  if (line > limit / m_tileHeight) return false;
  const int64_t bytes = line * m_tileHeight;
  if (bytes > limit) return false;
  m_band = new (std::nothrow) unsigned char[static_cast<size_t>(bytes)];
  return m_band != nullptr;
}

// Null for a writer or on failure. The pointer addresses rect.left of the line and holds until a
// later call loads the next band into the same buffer.
unsigned char* RavZTccbSequential::GetLinePointer() {
  if (m_write) return nullptr;
  const int64_t y = static_cast<int64_t>(m_rect.top) + m_lineCount;
  if (m_band == nullptr) {
    if (!AllocBand() || LoadBand() != 0) return nullptr;
  } else if (y >= m_bandTop + m_tileHeight) {
    if (LoadBand() != 0) return nullptr;
  }
  ++m_lineCount;
  return m_band + ((y - m_bandTop) * m_bandWidth + m_leftOffset) * m_bytesPerPixel;
}

int16_t RavZTccbSequential::LoadBand() {
  const int64_t y = static_cast<int64_t>(m_rect.top) + m_lineCount;
  // Floor division keeps negative lines in the right row: with tiles 64 high, line -1 gives row -1
  // and band top -64, where truncation would give row 0.
  const int32_t r = RavZTccbFloorDiv(y, m_tileHeight);
  m_bandTop = static_cast<int64_t>(r) * m_tileHeight;
  const size_t tileLine = static_cast<size_t>(m_tileWidth) * static_cast<size_t>(m_bytesPerPixel);
  const size_t bandLine = static_cast<size_t>(m_bandWidth) * static_cast<size_t>(m_bytesPerPixel);
  for (int32_t c = m_tileRect.left; c < m_tileRect.right; ++c) {
    RavZTccbPixelBlock b;
    int16_t st = m_tccb->LockBlockRead(&b, c, r);
    if (st != 0) return st;
    unsigned char* d = m_band + static_cast<size_t>(c - m_tileRect.left) * tileLine;
    const unsigned char* s = b.m_address;
    for (int32_t k = 0; k < m_tileHeight; ++k, d += bandLine, s += tileLine) std::memcpy(d, s, tileLine);
    st = m_tccb->UnlockBlock(&b, false);
    if (st != 0) return st;
  }
  return 0;
}

int16_t RavZTccbSequential::PutLine(const void* line) {
  if (!m_write) return RAVZ_TCCB_ERR_READING;
  if (m_band == nullptr) {
    if (!AllocBand()) return RAVZ_TCCB_ERR_ALLOC;
    m_bandTop = static_cast<int64_t>(RavZTccbFloorDiv(m_rect.top, m_tileHeight)) * m_tileHeight;
  }
  const int64_t y = static_cast<int64_t>(m_rect.top) + m_lineCount;
  m_tccb->ExpandValidRect(m_rect.left, RavZTccbSaturate(y), m_rect.right, RavZTccbSaturate(y + 1));
  if (y >= m_bandTop + m_tileHeight) {
    // The flush must precede the count increment, since FlushBand works out its tile row and line
    // count from the lines already put.
    const int16_t st = FlushBand();
    if (st != 0) return st;
  }
  ++m_lineCount;
  if (line != nullptr) {
    std::memcpy(m_band + ((y - m_bandTop) * m_bandWidth + m_leftOffset) * m_bytesPerPixel, line,
                static_cast<size_t>(m_rectWidth) * static_cast<size_t>(m_bytesPerPixel));
  }
  return 0;
}

int16_t RavZTccbSequential::FlushBand() {
  int64_t first = 0;
  int64_t held = 0;
  // True only for the first band, which may start inside a tile. With tiles 64 high and rect.top
  // 100, the band top is 64, first is 36 and 28 lines fill it; later bands start at 0.
  if (m_bandTop <= m_rect.top) {
    first = m_rect.top - m_bandTop;
    held = m_lineCount;
  } else {
    held = static_cast<int64_t>(m_rect.top) + m_lineCount - m_bandTop;
  }
  held = std::min<int64_t>(held, m_tileHeight - first);
  if (held <= 0) return 0;
  const int32_t r = RavZTccbFloorDiv(static_cast<int64_t>(m_rect.top) + m_lineCount - 1, m_tileHeight);
  m_tccb->Reserve(m_tileRect.right - m_tileRect.left);

  const int64_t p = m_bytesPerPixel;
  const int64_t tw = m_tileWidth;
  const size_t tileLine = static_cast<size_t>(tw * p);
  int16_t st = 0;
  for (int32_t c = m_tileRect.left; c < m_tileRect.right && st == 0; ++c) {
    const int64_t e = c == m_tileRect.left ? m_leftOffset : 0;
    // Clips to the rectangle and the tile. For x 100 to 200 and tiles 64 wide, columns 1 to 3 get
    // 28, 64 and 8 pixels.
    const int64_t w = std::min<int64_t>(static_cast<int64_t>(m_rect.right) - c * tw - e, tw - e);
    if (w <= 0) break;
    const unsigned char* band = m_band + ((static_cast<int64_t>(c) - m_tileRect.left) * tw + e) * p;
    const size_t bandLine = static_cast<size_t>(m_bandWidth * p);
    const size_t bytes = static_cast<size_t>(w * p);
    RavZTccbPixelBlock b;
    bool changed = false;
    // A full width and height imply that e and first are both 0, so the loops below can start at
    // the tile's first byte.
    if (w == tw && held == m_tileHeight && !m_forceCombine && m_op == RAVZ_TCCB_OP_COPY) {
      // Whole tile: compare first, so that identical data keeps a shared
      // tile shared; otherwise overwrite through the no-copy lock.
      st = m_tccb->LockBlockRead(&b, c, r);
      if (st != 0) break;
      bool same = true;
      for (int64_t k = 0; k < held && same; ++k) {
        same = std::memcmp(b.m_address + static_cast<size_t>(k) * tileLine, band + static_cast<size_t>(k) * bandLine,
                           bytes) == 0;
      }
      st = m_tccb->UnlockBlock(&b, false);
      if (st != 0 || same) continue;
      st = m_tccb->LockBlockWrite(&b, c, r, true);
      if (st != 0) break;
      for (int64_t k = 0; k < held; ++k) {
        std::memcpy(b.m_address + static_cast<size_t>(k) * tileLine, band + static_cast<size_t>(k) * bandLine, bytes);
      }
      changed = true;
      ++m_noCopyTiles;
    } else {
      st = m_tccb->LockBlockWrite(&b, c, r, false);
      if (st != 0) break;
      for (int64_t k = first; k < first + held; ++k) {
        // The |= runs the combine for every line; a short-circuit || would skip the lines after
        // the first change.
        changed |= RavZTccbCombineLine(b.m_address + static_cast<size_t>(k) * tileLine + static_cast<size_t>(e * p),
                                       band + static_cast<size_t>(k) * bandLine, static_cast<int32_t>(w), m_op,
                                       m_bytesPerPixel, m_opValue, m_opObject);
      }
    }
    st = m_tccb->UnlockBlock(&b, changed);
    if (st == 0 && changed) ++m_commits;
  }
  // Advances even after a failed tile, so the band is not retried and a later Finish does not
  // repeat the error.
  m_bandTop += m_tileHeight;
  if (st == 0 && (m_mergeMode == 1 || m_mergeMode == 2)) {
    const RavZRect rowRect =
        m_tccb->TileRectToRect(RavZRect(m_tileRect.left, r, m_tileRect.right, RavZTccbSaturate(int64_t{r} + 1)));
    m_tccb->Optimize(&rowRect, m_mergeMode == 2, nullptr);
  }
  return st;
}

int16_t RavZTccbSequential::Finish() {
  if (m_finished) return 0;
  // Set before the work, so the destructor's call after an explicit Finish does nothing.
  m_finished = true;
  if (!m_write || m_band == nullptr) return 0;
  const int16_t st = FlushBand();
  if (m_mergeMode == 1 || m_mergeMode == 2) m_tccb->Optimize(&m_rect, m_mergeMode == 2, nullptr);
  return st;
}
