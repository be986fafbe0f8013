// The area-resampling base: a fast stage that keeps its own ring of source
// rows, sizes its output and steps through the source for every output line.
//
// The zoom's line routines address rows relative to the current source row
// through WrapRow / PixelPointer; AdvanceRows refills the ring from the
// source callback, the upstream stage or the caller's skip and rewind
// callbacks.  Rows above the top edge repeat the first source row and rows
// past the bottom edge the last one, so a routine never asks the source for
// a row it does not have.
#pragma once

#include <cstdint>

#include "fastdevelop/RavFBase.h"
#include "RavZ/bitmap/RavZRealZoom.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZBufferAligned.h"

// Restarts the source at its first row: 0 on success.
using RavFRewindFunc = int16_t (*)(void* context);
// Skips n source rows; answers the number skipped.
using RavFSkipFunc = int32_t (*)(void* context, int32_t n);

// The parameter block of the area-resampling stages and the zoom.
struct _RAVFAREAPARAM {
  int32_t outWidth;       // -1: derived from scale
  int32_t outHeight;      // read only when outWidth is not -1
  int32_t outFormat;      // -1: the input's
  double scale;           // see RavFAreaBase::Open
  RavFBase* sourceStage;  // upstream stage when Open gets no source callback
  int32_t mode;           // zoom mode (bit 0 ignored)
  RavFRewindFunc rewindFunc;
  RavFSkipFunc skipFunc;
  void* context;          // handed to the callbacks until GetLine gives another
  uint8_t backColor[4];   // red, green, blue, alpha
  double xStart;          // source position of the first output pixel
  double yStart;          // source position of the first output line
  double xStep;           // source pixels per output pixel; -1: not given
  double yStep;           // source rows per output line; -1: not given
  uint8_t backColorMode;  // 0 8-bit, 1 8-bit with gamma, 2 backColor16
  uint16_t backColor16[4];
  double backColorGamma;
};

class RavFAreaBase : public RavFBase, public RavZAreaBase {
 public:
  RavFAreaBase();
  ~RavFAreaBase() override;

  int16_t Init(int32_t* info) override;
  int16_t GetDefaultParam(void* param) override;
  // Checks the formats, sizes the output and works out the two factors.
  // -1 for a null block, a source or output size that is not positive or
  // too large, a factor that is not positive, or a failed allocation (every
  // buffer freed, stage reset); -30006 for a marked descriptor; -30001 for
  // an input format other than 8, 24, 32, 48, 64 or an output with another
  // channel count.
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t GetLine(void* context, void* line) override;
  int16_t Close() override;
  int16_t End() override;
  int16_t CheckPixelFormat(int32_t pixelFormat) override;

  // Output position: SeekLine moves to output line n (backwards through
  // Rewind); SkipLines skips up to k lines and answers how many.
  virtual bool SeekLine(int32_t n);
  virtual int32_t SkipLines(int32_t k);
  virtual int32_t Reserved14() { return 0; }
  virtual bool Reserved15() { return Reserved14() != 0; }
  virtual int32_t GetOutputWidth() { return m_outWidth; }
  virtual int32_t GetOutputHeight() { return m_outHeight; }
  // Moves the ring n source rows down; false when a row cannot be read or
  // skipped.
  virtual bool AdvanceRows(int32_t n);
  // Skips n source rows without keeping them; the number skipped.
  virtual int32_t SkipSourceRows(int32_t n);
  // Restarts the source at its first row and the output at line 0.
  virtual bool Rewind();
  // The next source row into row: source callback or upstream GetLine.
  virtual int16_t ReadSourceRow(void* context, void* row);

  // Ring addressing (inline: the line routines call these per sample).
  // Ring slot of i for i from -R to 2R - 1.
  int32_t WrapRow(int32_t i) const { return i >= m_ringSize ? i - m_ringSize : (i < 0 ? i + m_ringSize : i); }
  unsigned char* RowPointer(int32_t slot) const { return m_rows[slot]; }
  // The row r places below the current source row.
  unsigned char* RelativeRow(int32_t r) const { return m_rows[WrapRow(m_ringPos + r)]; }
  unsigned char* PixelPointer(int32_t x, int32_t r) const { return RelativeRow(r) + m_pixelOffsets[x]; }
  int32_t GetSample(int32_t x, int32_t r, int32_t c) const {
    const unsigned char* p = PixelPointer(x, r);
    return m_in8 ? p[c] : reinterpret_cast<const uint16_t*>(p)[c];
  }
  int32_t GetSample8(int32_t x, int32_t r, int32_t c) const {
    const int32_t v = GetSample(x, r, c);
    return m_in8 ? v : v >> 4;
  }
  void GetPixel(int32_t x, int32_t r, int32_t* out) const {
    for (int32_t c = 0; c < m_samplesPerPixel; ++c) out[c] = GetSample(x, r, c);
  }

  // Observers.
  double GetXFactor() const { return m_xf; }
  double GetYFactor() const { return m_yf; }
  double GetSourcePosition() const { return m_position; }
  int32_t GetOutputLineCount() const { return m_outCount; }
  int32_t GetRowsRead() const { return m_rowsRead; }
  int32_t GetRingSize() const { return m_ringSize; }
  int32_t GetLookAhead() const { return m_lookAhead; }

 protected:
  // Returns the stage to its state after construction, keeping buffers.
  void ResetState();
  void FreeBuffers();
  // Allocates the ring of R rows and its row table; false on failure.
  bool AllocRing();
  // Counts one output line and steps the source position.
  void NextOutputLine() {
    ++m_outCount;
    m_position += m_yf;
  }

  RavFGetLineFunc m_source = nullptr;
  RavFRewindFunc m_rewind = nullptr;
  RavFSkipFunc m_skip = nullptr;
  const _RAVFIMAGEINFO* m_in = nullptr;
  _RAVFIMAGEINFO* m_out = nullptr;
  const _RAVFAREAPARAM* m_param = nullptr;
  void* m_context = nullptr;
  void* m_line = nullptr;
  RavFBase* m_stage = nullptr;
  int32_t m_ringSize = 6;   // R
  int32_t m_lookAhead = 3;  // A
  bool m_hasMMX = false;
  bool m_hasSSE = false;
  int32_t m_stride = 0;  // row bytes rounded up to 4
  int32_t m_srcWidth = 0;
  int32_t m_srcHeight = 0;
  int32_t m_inBpp = 0;
  int32_t m_rowBytes = 0;
  int32_t m_lastPixelOffset = 0;  // (width - 1) x bytes per pixel
  int32_t m_rowsRead = 0;
  int32_t m_inFormat = 0;
  double m_position = 0.0;       // source row of the next output line
  double m_startPosition = 0.0;  // where Rewind puts the position back
  int32_t m_samplesPerPixel = 0;
  int32_t m_outCount = 0;
  int32_t m_outHeight = 0;
  int32_t m_outWidth = 0;
  int32_t m_outFormat = 0;
  int32_t m_outBpp = 0;
  RavZBufferINT8U m_scratch;  // one stride
  int32_t m_ringPos = 0;
  RavZBufferINT8U m_ringStorage;
  RavZBuffer<unsigned char*> m_rowTable;
  unsigned char** m_rows = nullptr;
  bool m_in8 = true;
  bool m_out8 = true;
  double m_yf = 0.0;
  double m_xf = 0.0;
  // Fixed-point factors, kept in 64 bits: products of a position with them
  // pass 2^31 on wide rows.
  int64_t m_yf1024 = 0;
  int64_t m_xf1024 = 0;
  int64_t m_yf20 = 0;
  int64_t m_xf20 = 0;
  int64_t m_xf16 = 0;
  // Byte offset of pixel i, for i below max(width, 1024).
  RavZBuffer<int64_t> m_pixelOffsetTable;
  const int64_t* m_pixelOffsets = nullptr;
  bool m_firstFill = true;
};
