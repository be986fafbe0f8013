// Line-window accessor: walks a rectangle of a Tccb line by line in one of
// the eight orientations (mirrorings and quarter turns, numbered as the
// TIFF/EXIF orientation tag) and copies each line between a caller's
// contiguous pixel buffer and the tiles it crosses.  The tiles of a line stay
// locked while the following lines start in the same first tile, so a band of
// lines locks its tiles once.  Writing widens the Tccb's valid rectangle at
// Close by the union of the lines written.
//
// An accessor belongs to one thread.  Close it as soon as the walk is done:
// pinned tiles cannot be paged out.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/tccb/RavZTccbPixelBlock.h"

class RavZTccb;

class RavZTccbLineAccess {
 public:
  RavZTccbLineAccess();
  ~RavZTccbLineAccess();
  RavZTccbLineAccess(const RavZTccbLineAccess&) = delete;
  RavZTccbLineAccess& operator=(const RavZTccbLineAccess&) = delete;

  // Starts a walk of rect (the Tccb's valid rectangle when null).  Any walk
  // still open is closed first.  -1 for no Tccb, an empty rectangle, an
  // orientation outside 1..8, or a line whose end leaves the 32-bit range.
  int16_t Open(RavZTccb* tccb, int32_t orientation, bool write, const RavZRect* rect, bool wholeTile = true);
  // The next line into buf (null skips it); read walks only.
  int16_t GetLine(void* buf);
  // The next line from buf (null writes nothing); write walks only.
  int16_t PutLine(const void* buf);
  // Unlocks every tile (committing in a write walk), widens the valid
  // rectangle by the lines written and hands their union out.  Returns 0.
  int16_t Close(RavZRect* touched = nullptr);

  bool IsOpen() const noexcept { return m_tccb != nullptr; }
  int32_t GetLineLength() const noexcept { return m_length; }
  // Lines left in the rectangle.
  int32_t GetRemainingLines() const noexcept { return m_linesLeft; }
  // How one line splits over its tiles: the tile count and the pixels in the
  // first, each middle and the last tile.
  int32_t GetTileCount() const noexcept { return m_tileCount; }
  int32_t GetFirstTilePixels() const noexcept { return m_firstPixels; }
  int32_t GetMiddleTilePixels() const noexcept { return m_middlePixels; }
  int32_t GetLastTilePixels() const noexcept { return m_lastPixels; }

 private:
  int16_t Bind(RavZTccb* tccb, int32_t orientation, const RavZRect& rect, bool write, bool wholeTile);
  int16_t LockLine();
  void UnlockAll(bool commit);
  // Copies the current line out of the tiles into readInto, or from
  // writeFrom into the tiles when writeFrom is set.
  void CopyLine(unsigned char* readInto, const unsigned char* writeFrom);
  void Advance();
  void Reset();

  RavZTccb* m_tccb = nullptr;
  int32_t m_x = 0;
  int32_t m_y = 0;
  int32_t m_tileWidth = 0;
  int32_t m_tileHeight = 0;
  int32_t m_length = 0;
  // Tiles the current line crosses; 0 while nothing is locked.
  int32_t m_tileCount = 0;
  // Tiles locked now (the lock buffer's entries in use).
  int32_t m_lockedCount = 0;
  RavZBuffer<RavZTccbPixelBlock> m_locks;
  int32_t m_stepX = 0;
  int32_t m_stepY = 0;
  int32_t m_bytesPerPixel = 0;
  int32_t m_tileStride = 0;
  int32_t m_firstPixels = 0;
  int32_t m_middlePixels = 0;
  int32_t m_lastPixels = 0;
  int32_t m_advanceX = 0;
  int32_t m_advanceY = 0;
  RavZRect m_rect;
  bool m_write = false;
  bool m_wholeTile = true;
  // A failed lock leaves the walk inert until it is opened again.
  bool m_inert = false;
  RavZRect m_touched;
  RavZRect m_innerTiles;
  int32_t m_linesLeft = 0;
};

// rect moved to the origin when toOrigin is 1; for orientations 5 to 8 its
// width and height are exchanged.  Returns out.
RavZRect* RavZOrientRect(RavZRect* out, const RavZRect& rect, int32_t orientation, int32_t toOrigin);

// Copies rect of src (its valid rectangle when null) into dst with an
// orientation applied, either while reading (orientOnRead) or while writing.
// Both Tccbs must have the same pixel size (-1 otherwise).
int16_t RavZTccbCopyOriented(RavZTccb* dst, RavZTccb* src, int32_t orientation, const RavZRect* rect,
                             int32_t toOrigin, bool orientOnRead);
