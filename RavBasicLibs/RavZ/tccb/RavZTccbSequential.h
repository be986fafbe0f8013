// Sequential line access to a rectangle of a Tccb, top to bottom.  One band
// (the full tile rows of the current line) is held in a buffer: reading loads
// it tile by tile, writing collects lines and writes the band into the tiles
// through a line write operation, committing only tiles that changed.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZRect.h"

class RavZTccb;

class RavZTccbSequential {
 public:
  RavZTccbSequential(RavZTccb* tccb, const RavZRect& rect, bool write, uint8_t mergeMode, bool forceCombine,
                     int32_t op, const uint32_t* opValue, void* opObject);
  virtual ~RavZTccbSequential();
  RavZTccbSequential(const RavZTccbSequential&) = delete;
  RavZTccbSequential& operator=(const RavZTccbSequential&) = delete;

  unsigned char* GetLinePointer();
  int16_t PutLine(const void* line);
  int16_t LoadBand();
  int16_t FlushBand();
  // Writes the last band of a writer (once) and runs the final merge; the
  // band's status.
  int16_t Finish();

  // Tiles committed and tiles written through the no-copy lock so far.
  int32_t GetCommitCount() const noexcept { return m_commits; }
  int32_t GetNoCopyCount() const noexcept { return m_noCopyTiles; }

 private:
  bool AllocBand();

  RavZTccb* m_tccb;
  RavZRect m_rect;
  RavZRect m_tileRect;
  RavZRect m_bandRect;
  bool m_write;
  uint8_t m_mergeMode;
  bool m_forceCombine;
  int32_t m_op;
  const uint32_t* m_opValue;
  void* m_opObject;
  int32_t m_tileWidth;
  int32_t m_tileHeight;
  int64_t m_rectWidth;
  int32_t m_bytesPerPixel;
  int64_t m_bandWidth;
  int64_t m_leftOffset;
  unsigned char* m_band = nullptr;
  int64_t m_bandTop = 0;
  int32_t m_lineCount = 0;
  bool m_finished = false;
  int32_t m_commits = 0;
  int32_t m_noCopyTiles = 0;
};
