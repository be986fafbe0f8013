/*
 * Walks a rectangle of a Tccb as a run of lines and copies each between a contiguous buffer and
 * the tiles it crosses. Open has Bind turn the orientation into a start point, a step along the
 * line and an advance to the next line, and split the line into first, middle and last tile
 * counts. GetLine and PutLine then lock through LockLine, copy through CopyLine and move on
 * through Advance. Locks outlast a single line, so Close or the destructor has to end the walk.
 * RavZTccbCopyOriented joins a reading walk to a writing one.
 */
#include "RavZ/tccb/RavZTccbLineAccess.h"

#include <cstring>

#include "RavZ/tccb/RavZTccb.h"

namespace {

// For orientations 1 to 8 exactly one of stepX and stepY is nonzero, and the advance runs along
// the other axis. Bind and CopyLine pick their case by testing the steps in that order, so a new
// entry must keep to this.
struct OrientationWalk {
  bool startRight;   // the first line starts at right - 1 (else left)
  bool startBottom;  // the first line starts at bottom - 1 (else top)
  int32_t stepX, stepY;
  int32_t advanceX, advanceY;
};

// Orientations 1..8: where the walk starts, which way a line runs and where
// the next line starts.
constexpr OrientationWalk kWalks[9] = {
    {false, false, 0, 0, 0, 0},   // unused
    {false, false, 1, 0, 0, 1},   // 1
    {true, false, -1, 0, 0, 1},   // 2
    {true, true, -1, 0, 0, -1},   // 3
    {false, true, 1, 0, 0, -1},   // 4
    {false, false, 0, 1, 1, 0},   // 5
    {true, false, 0, 1, -1, 0},   // 6
    {true, true, 0, -1, -1, 0},   // 7
    {false, true, 0, -1, 1, 0},   // 8
};

// Clamps instead of wrapping, for example when an exclusive edge lands one past INT32_MAX.
int32_t Saturate(int64_t v) {
  if (v < INT32_MIN) return INT32_MIN;
  if (v > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

template <size_t N>
void CopyPixels(unsigned char* d, ptrdiff_t dStep, const unsigned char* s, ptrdiff_t sStep, int32_t n) {
  for (int32_t i = 0; i < n; ++i, d += dStep, s += sStep) std::memcpy(d, s, N);
}

// n pixels of bpp bytes, each side moving by its own step.
void CopyStrided(unsigned char* d, ptrdiff_t dStep, const unsigned char* s, ptrdiff_t sStep, int32_t n,
                 int32_t bpp) {
  if (n <= 0) return;
  // True for a line that runs rightward in its tile, where the pixels lie side by side on both
  // sides and one block copy does.
  if (dStep == bpp && sStep == bpp) {
    std::memcpy(d, s, static_cast<size_t>(n) * static_cast<size_t>(bpp));
    return;
  }
  switch (bpp) {
    case 1: CopyPixels<1>(d, dStep, s, sStep, n); break;
    case 2: CopyPixels<2>(d, dStep, s, sStep, n); break;
    case 3: CopyPixels<3>(d, dStep, s, sStep, n); break;
    case 4: CopyPixels<4>(d, dStep, s, sStep, n); break;
    case 6: CopyPixels<6>(d, dStep, s, sStep, n); break;
    case 8: CopyPixels<8>(d, dStep, s, sStep, n); break;
    case 12: CopyPixels<12>(d, dStep, s, sStep, n); break;
    case 16: CopyPixels<16>(d, dStep, s, sStep, n); break;
    default:
      for (int32_t i = 0; i < n; ++i, d += dStep, s += sStep) std::memcpy(d, s, static_cast<size_t>(bpp));
      break;
  }
}

}  // namespace

RavZTccbLineAccess::RavZTccbLineAccess() = default;

RavZTccbLineAccess::~RavZTccbLineAccess() { Close(nullptr); }

void RavZTccbLineAccess::Reset() {
  m_tccb = nullptr;
  m_x = m_y = 0;
  m_tileWidth = m_tileHeight = 0;
  m_length = 0;
  m_tileCount = 0;
  m_lockedCount = 0;
  m_stepX = m_stepY = 0;
  m_bytesPerPixel = 0;
  m_tileStride = 0;
  m_firstPixels = m_middlePixels = m_lastPixels = 0;
  m_advanceX = m_advanceY = 0;
  m_rect.SetEmpty();
  m_write = false;
  m_wholeTile = true;
  m_inert = false;
  m_touched.SetEmpty();
  m_innerTiles.SetEmpty();
  m_linesLeft = 0;
}

int16_t RavZTccbLineAccess::Open(RavZTccb* tccb, int32_t orientation, bool write, const RavZRect* rect,
                                 bool wholeTile) {
  // A walk still open (on this or another Tccb) ends first, so that no tile
  // stays locked behind the new walk.
  if (m_tccb != nullptr) Close(nullptr);
  if (tccb == nullptr || orientation < 1 || orientation > 8) return -1;
  const RavZRect r = rect != nullptr ? *rect : tccb->GetValidRect();
  if (r.IsEmpty()) return -1;
  const int16_t st = Bind(tccb, orientation, r, write, wholeTile);
  // Bind can fail after it has stored m_tccb, so Reset is needed to make IsOpen false again. No
  // tile is locked at this point.
  if (st != 0) {
    Reset();
    return st;
  }
  m_rect = r;
  return 0;
}

int16_t RavZTccbLineAccess::Bind(RavZTccb* tccb, int32_t orientation, const RavZRect& rect, bool write,
                                 bool wholeTile) {
  const OrientationWalk& w = kWalks[orientation];
  const int64_t width = static_cast<int64_t>(rect.right) - rect.left;
  const int64_t height = static_cast<int64_t>(rect.bottom) - rect.top;
  const bool alongX = w.stepX != 0;
  const int64_t length = alongX ? width : height;
  const int64_t lines = alongX ? height : width;
  if (length <= 0 || length > INT32_MAX || lines <= 0 || lines > INT32_MAX) return -1;
  const int64_t sx = w.startRight ? static_cast<int64_t>(rect.right) - 1 : rect.left;
  const int64_t sy = w.startBottom ? static_cast<int64_t>(rect.bottom) - 1 : rect.top;
  // The last pixel of the first line lies length - 1 steps from its start. Orientation 2 over
  // columns 0 to 99 starts at 99 and ends at 99 - 99 = 0.
  const int64_t ex = sx + (length - 1) * w.stepX;
  const int64_t ey = sy + (length - 1) * w.stepY;
  if (ex < INT32_MIN || ex > INT32_MAX || ey < INT32_MIN || ey > INT32_MAX) return -1;

  m_tccb = tccb;
  m_write = write;
  m_wholeTile = wholeTile;
  m_tileWidth = tccb->GetTileWidth();
  m_tileHeight = tccb->GetTileHeight();
  m_bytesPerPixel = tccb->GetBytesPerPixel();
  if (m_tileWidth <= 0 || m_tileHeight <= 0 || m_bytesPerPixel <= 0) return -1;
  m_stepX = w.stepX;
  m_stepY = w.stepY;
  m_advanceX = w.advanceX;
  m_advanceY = w.advanceY;
  // Byte distance between neighbouring pixels of a line inside a tile, negative for leftward and
  // upward lines. An upward line in tiles 256 wide with 4-byte pixels gives -256 * 4 = -1024.
  m_tileStride = (m_stepX + m_stepY * m_tileWidth) * m_bytesPerPixel;
  m_x = static_cast<int32_t>(sx);
  m_y = static_cast<int32_t>(sy);
  m_length = static_cast<int32_t>(length);
  m_linesLeft = static_cast<int32_t>(lines);

  int32_t stx = 0, sty = 0, sox = 0, soy = 0, etx = 0, ety = 0, eox = 0, eoy = 0;
  tccb->PointToTile(m_x, m_y, &stx, &sty, &sox, &soy);
  tccb->PointToTile(static_cast<int32_t>(ex), static_cast<int32_t>(ey), &etx, &ety, &eox, &eoy);
  int64_t count = 0;
  // The offsets of the two end pixels give the split. With tiles 100 wide, a line from offset 50
  // in tile 2 to offset 20 in tile 5 crosses 4 tiles and takes 50, 100, 100 and 21 pixels, 271 in
  // all. Backward lines count from the opposite tile edge, hence sox + 1 and m_tileWidth - eox.
  if (m_stepX > 0) {
    count = static_cast<int64_t>(etx) - stx + 1;
    m_firstPixels = m_tileWidth - sox;
    m_middlePixels = m_tileWidth;
    m_lastPixels = eox + 1;
  } else if (m_stepX < 0) {
    count = static_cast<int64_t>(stx) - etx + 1;
    m_firstPixels = sox + 1;
    m_middlePixels = m_tileWidth;
    m_lastPixels = m_tileWidth - eox;
  } else if (m_stepY > 0) {
    count = static_cast<int64_t>(ety) - sty + 1;
    m_firstPixels = m_tileHeight - soy;
    m_middlePixels = m_tileHeight;
    m_lastPixels = eoy + 1;
  } else {
    count = static_cast<int64_t>(sty) - ety + 1;
    m_firstPixels = soy + 1;
    m_middlePixels = m_tileHeight;
    m_lastPixels = m_tileHeight - eoy;
  }
  if (count <= 0 || count > INT32_MAX) return -1;
  m_tileCount = static_cast<int32_t>(count);
  // A line that ends inside or exactly at the end of its first tile is one
  // tile of `length` pixels; the copy goes by the tile count, so the middle
  // and last counts never add pixels to it.
  if (length <= m_firstPixels) {
    // Ten pixels from offset 50 of a 100-wide tile give a first count of 50, which has to shrink
    // to 10 or the copy would run past the line buffer.
    m_firstPixels = m_length;
    m_middlePixels = 0;
    m_lastPixels = 0;
    m_tileCount = 1;
  }
  m_innerTiles = tccb->RectToInnerTileRect(rect);
  m_touched.SetEmpty();
  m_inert = false;
  m_lockedCount = 0;
  return 0;
}

void RavZTccbLineAccess::UnlockAll(bool commit) {
  for (int32_t i = m_lockedCount - 1; i >= 0; --i) m_tccb->UnlockBlock(m_locks.GetAt(i), commit);
  m_lockedCount = 0;
}

// Makes the tiles under the current line available. All lines of a walk are parallel and equally
// long, so a line starting in the same first tile needs the same tiles and the locks are kept.
// Otherwise the old band is unlocked, with a commit in a write walk, before the new one is locked.
int16_t RavZTccbLineAccess::LockLine() {
  int32_t tx = 0, ty = 0;
  m_tccb->PointToTile(m_x, m_y, &tx, &ty, nullptr, nullptr);
  if (m_lockedCount > 0) {
    const RavZTccbPixelBlock& first = m_locks[0];
    if (first.m_tileX == tx && first.m_tileY == ty) return 0;
    UnlockAll(m_write);
  }
  if (m_locks.GetData() == nullptr || m_locks.GetCount() < m_tileCount) {
    if (m_locks.Alloc(m_tileCount, true) == nullptr) {
      m_inert = true;
      return -1;
    }
  }
  for (int32_t i = 0; i < m_tileCount; ++i) {
    const int32_t cx = static_cast<int32_t>(static_cast<int64_t>(tx) + static_cast<int64_t>(i) * m_stepX);
    const int32_t cy = static_cast<int32_t>(static_cast<int64_t>(ty) + static_cast<int64_t>(i) * m_stepY);
    RavZTccbPixelBlock* b = m_locks.GetAt(i);
    *b = RavZTccbPixelBlock();
    int16_t st = 0;
    if (m_write) {
      // The caller's wholeTile request is passed on only for tiles within m_innerTiles; those
      // outside it are locked with false.
      const bool inner = cx >= m_innerTiles.left && cx < m_innerTiles.right && cy >= m_innerTiles.top &&
                         cy < m_innerTiles.bottom;
      st = m_tccb->LockBlockWrite(b, cx, cy, m_wholeTile && inner);
    } else {
      st = m_tccb->LockBlockRead(b, cx, cy);
    }
    if (st != 0) {
      // Nothing stays locked after a failure, and the walk turns inert.
      for (int32_t j = i - 1; j >= 0; --j) m_tccb->UnlockBlock(m_locks.GetAt(j), false);
      // The tiles before the failing one were just unlocked, so the count must drop to 0 or Close
      // would unlock them a second time.
      m_lockedCount = 0;
      m_locks.Free();
      m_tileCount = 0;
      m_inert = true;
      return st;
    }
    m_lockedCount = i + 1;
  }
  return 0;
}

// Exactly one of the two pointers is set, and it decides the direction. The tiles must already be
// locked by LockLine for the current m_x and m_y.
void RavZTccbLineAccess::CopyLine(unsigned char* readInto, const unsigned char* writeFrom) {
  int32_t ox = 0, oy = 0;
  m_tccb->PointToTile(m_x, m_y, nullptr, nullptr, &ox, &oy);
  const ptrdiff_t bpp = m_bytesPerPixel;
  const ptrdiff_t tw = m_tileWidth;
  const ptrdiff_t firstOffset = (ox + tw * oy) * bpp;
  // Where the line enters each tile after the first: column 0 going right, the last column going
  // left, row 0 going down, the last row going up. Going left on row 3 of a 100-wide tile with
  // 4-byte pixels gives (4 * 100 - 1) * 4 = 1596.
  ptrdiff_t entry = 0;
  if (m_stepX > 0) {
    entry = tw * oy * bpp;
  } else if (m_stepX < 0) {
    entry = ((oy + 1) * tw - 1) * bpp;
  } else if (m_stepY > 0) {
    entry = ox * bpp;
  } else {
    entry = (ox + (static_cast<ptrdiff_t>(m_tileHeight) - 1) * tw) * bpp;
  }
  const ptrdiff_t stride = m_tileStride;
  ptrdiff_t pos = 0;
  auto copy = [&](int32_t tile, ptrdiff_t offset, int32_t n) {
    unsigned char* t = m_locks[tile].m_address + offset;
    if (writeFrom != nullptr) {
      CopyStrided(t, stride, writeFrom + pos, bpp, n, m_bytesPerPixel);
    } else {
      CopyStrided(readInto + pos, bpp, t, stride, n, m_bytesPerPixel);
    }
    // The buffer side always moves forward in line order, whichever way the tile side runs.
    pos += static_cast<ptrdiff_t>(n) * bpp;
  };
  copy(0, firstOffset, m_firstPixels);
  // With 4 tiles this covers tiles 1 and 2; with 1 or 2 tiles it does not run.
  for (int32_t i = 1; i + 1 < m_tileCount; ++i) copy(i, entry, m_middlePixels);
  if (m_tileCount > 1) copy(m_tileCount - 1, entry, m_lastPixels);
}

void RavZTccbLineAccess::Advance() {
  --m_linesLeft;
  // The start stays on the last line once the rectangle is used up, so it
  // never walks out of the 32-bit range.
  if (m_linesLeft > 0) {
    m_x += m_advanceX;
    m_y += m_advanceY;
  }
}

// A null buffer still locks the line's tiles and moves on. The walk advances even when the lock
// fails, but it is inert by then and further calls answer -1.
int16_t RavZTccbLineAccess::GetLine(void* buf) {
  if (m_tccb == nullptr || m_write || m_inert || m_linesLeft <= 0) return -1;
  const int16_t st = LockLine();
  if (st == 0 && buf != nullptr) CopyLine(static_cast<unsigned char*>(buf), nullptr);
  Advance();
  return st;
}

// Unlike GetLine, a failed lock returns before the advance and before the line joins m_touched.
int16_t RavZTccbLineAccess::PutLine(const void* buf) {
  if (m_tccb == nullptr || !m_write || m_inert || m_linesLeft <= 0) return -1;
  const int16_t st = LockLine();
  if (st != 0) return st;
  const int64_t ex = m_x + static_cast<int64_t>(m_length - 1) * m_stepX;
  const int64_t ey = m_y + static_cast<int64_t>(m_length - 1) * m_stepY;
  // The line may run backwards, so its ends are sorted first. From x = 99 over 100 pixels
  // leftward, ex is 0 and the rectangle spans 0 to 100, with the right edge exclusive.
  const RavZRect line(static_cast<int32_t>(ex < m_x ? ex : m_x), static_cast<int32_t>(ey < m_y ? ey : m_y),
                      Saturate((ex > m_x ? ex : m_x) + 1), Saturate((ey > m_y ? ey : m_y) + 1));
  if (m_touched.IsEmpty()) {
    m_touched = line;
  } else {
    m_touched.UnionWith(line);
  }
  if (buf != nullptr) CopyLine(nullptr, static_cast<const unsigned char*>(buf));
  Advance();
  return 0;
}

int16_t RavZTccbLineAccess::Close(RavZRect* touched) {
  RavZRect out;
  if (m_tccb != nullptr) {
    // The tiles go first, since UnlockAll needs both m_tccb and the entries in m_locks, which are
    // cleared further down.
    UnlockAll(m_write);
    if (m_write && !m_touched.IsEmpty()) {
      m_tccb->ExpandValidRect(m_touched);
      out = m_touched;
    }
  }
  m_locks.Free();
  if (touched != nullptr) *touched = out;
  Reset();
  return 0;
}

// Works in 64 bits so that subtracting a negative left or top cannot overflow; the result is
// clamped at the end.
RavZRect* RavZOrientRect(RavZRect* out, const RavZRect& rect, int32_t orientation, int32_t toOrigin) {
  int64_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  if (toOrigin == 1) {
    r -= l;
    b -= t;
    l = 0;
    t = 0;
  }
  if (orientation >= 5 && orientation <= 8) {
    const int64_t w = r - l;
    const int64_t h = b - t;
    // The top left corner stays put while the sides swap: (10, 20, 110, 70) is 100 by 50 and
    // becomes (10, 20, 60, 120).
    r = l + h;
    b = t + w;
  }
  out->Set(Saturate(l), Saturate(t), Saturate(r), Saturate(b));
  return out;
}

// One side walks with the orientation and the other straight, so rows on one side become oriented
// lines on the other. The choice of side matters for 6 and 8: writing with 6 turns the image
// clockwise, while reading with 6 turns it counterclockwise. The remaining orientations undo
// themselves and give the same picture either way.
int16_t RavZTccbCopyOriented(RavZTccb* dst, RavZTccb* src, int32_t orientation, const RavZRect* rect,
                             int32_t toOrigin, bool orientOnRead) {
  if (dst == nullptr || src == nullptr) return -1;
  // The line buffer holds source pixels; a destination of another pixel
  // size would read or write past it.
  if (dst->GetBytesPerPixel() != src->GetBytesPerPixel()) return -1;
  const RavZRect srcRect = rect != nullptr ? *rect : src->GetValidRect();
  RavZRect dstRect;
  RavZOrientRect(&dstRect, srcRect, orientation, toOrigin);
  RavZTccbLineAccess reader;
  RavZTccbLineAccess writer;
  int16_t st = reader.Open(src, orientOnRead ? orientation : 1, false, &srcRect, true);
  // Early returns leave the closing of an opened walk to the accessor destructors.
  if (st != 0) return st;
  st = writer.Open(dst, orientOnRead ? 1 : orientation, true, &dstRect, true);
  if (st != 0) return st;
  const int64_t bytes = static_cast<int64_t>(reader.GetLineLength()) * src->GetBytesPerPixel();
  if (bytes > INT32_MAX) return -1;
  RavZBuffer<unsigned char> line;
  if (line.Alloc(static_cast<int32_t>(bytes), true) == nullptr) return -1;
  // Both walks have as many lines as the rectangle walked straight has rows.
  while (reader.GetRemainingLines() > 0 && writer.GetRemainingLines() > 0) {
    // A failed read ends the loop before PutLine, so a stale buffer is not written.
    st = reader.GetLine(line.GetData());
    if (st != 0) break;
    st = writer.PutLine(line.GetData());
    if (st != 0) break;
  }
  reader.Close(nullptr);
  // Lines written before an error are still committed and widen the destination's valid rectangle;
  // st keeps the error.
  writer.Close(nullptr);
  return st;
}
