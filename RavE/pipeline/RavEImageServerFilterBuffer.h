// The base of every stage whose output line needs a neighbourhood of source
// lines (neighbourhood filters, develop stages, raw pre-processing).
//
// For output row y the stage keeps a sliding window of source rows y - my to
// y + my in a line queue, each widened by mx pixels on both sides.  Every
// source row is read once and then shifted through the window by list moves.
// Rows and columns outside the source are made up, either from a fill pixel
// or by repeating the nearest real row or column of the same parity, so that
// a Bayer mosaic stays a valid mosaic.  The window is filled by the thread
// that calls GetLine; derived classes read it through a pointer array
// (LockWindow, GetWindowLines, UnlockWindow), or receive a copy of that array
// for parallel jobs (GetWindowSnapshot), whose rows the queue's delay keeps
// valid for as many further rows as there are snapshot slots.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZFIFOPixelLine.h"

class RavEImageServerFilterBuffer : public RavEImageServerFilter {
 public:
  RavEImageServerFilterBuffer() = default;
  ~RavEImageServerFilterBuffer() override;

  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // 0, 1 when cancelled, other codes from the source or the window; a null
  // destination still advances the window by one row.
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;

  // --- Operations added, in table order ------------------------------------
  // Copies one pixel of the source's pixel size; null (or no pixel size)
  // removes the fill pixel.  0.
  virtual int16_t SetFillPixel(const void* pixel);
  // The fill pixel, or null.
  virtual const uint8_t* GetFillPixel();
  // -1 for a negative margin; margins of 0 become 1.  0.
  virtual int16_t SetWindowMargins(int32_t mx, int32_t my, int32_t slots);
  // Builds the pointer array of the current window (rows y - my .. y + my at
  // column R.left, two null entries at each end).  -1 when not windowed or a
  // row is missing; the window's status when it is not ready.
  virtual int16_t LockWindow();
  // The centre entry of the locked array, shifted by dx pixels (dx > 0 uses
  // a second array); null unless locked or for dx < 0.  Entries -my .. +my.
  virtual uint8_t** GetWindowLines(int32_t dx);
  virtual int16_t UnlockWindow();
  // Called for every real source row read into the window: the pointer is
  // at column R.left, width R.width, x = R.left, y the source row.  Derived
  // stages correct raw rows here before any neighbourhood sees them.
  virtual int16_t FilteringAfterGetLineSrc(uint8_t* row, int32_t width, int32_t x, int32_t y);

  // --- Non-virtual ---------------------------------------------------------
  // A copy of the window's pointer array in the next snapshot slot (centre
  // entry), or null without slots or on error.
  uint8_t** GetWindowSnapshot(int32_t dx);
  // True only while the process-wide region switch is on and the stage has
  // a valid region; nothing in the system turns the switch on.
  bool HasActiveRegion();
  // The inclusive runs of row y inside the valid region, clipped to rect
  // (default the image rectangle), as pairs of values: their count, 0 for
  // a row outside or no crossings, -1 when capacity would be exceeded.
  int32_t ComputeLineRuns(int32_t y, int32_t* runs, int32_t capacity, const RavZRect* rect);
  static void SetRegionSwitch(bool on);

  // Window geometry of the open read.
  int32_t GetWindowMarginX() const { return m_mx; }
  int32_t GetWindowMarginY() const { return m_my; }
  bool IsWindowed() const { return m_windowed != 0; }
  bool IsAllOutside() const { return m_allOutside != 0; }
  const RavZRect& GetBufferRequestRect() const { return m_R; }
  const RavZRect& GetAvailableRect() const { return m_A; }
  // The progress the window asks for a cancel in place of the one given to
  // the next open (for reads whose window is advanced on other threads,
  // which must not report into the consumer's progress).  Null: the open's.
  void SetWindowCancelProgress(RavZProgress* progress) { m_cancelOverride = progress; }

 protected:
  static constexpr const char* kBufferLockLabel = ".\\RavEISFilterBuffer.cpp";

  // Reads source row ys into line b of S.width pixels, making up the
  // columns outside the source.
  int16_t LoadSourceLine(int32_t ys, uint8_t* b);
  int16_t PrimeWindow();
  void FillWithPixel(uint8_t* b, int32_t count);
  bool WindowCancelCheck(int32_t ys);
  void FreeWindow();

  RavZRect m_R;
  RavZRect m_S;
  RavZRect m_A;
  int32_t m_y = 0;
  int32_t m_ys = 0;
  uint8_t m_firstLine = 0;
  uint8_t m_windowed = 0;
  RavZFIFOPixelLine<unsigned char> m_window;
  int32_t m_mx = 0;
  int32_t m_my = 0;
  int32_t m_slots = 0;
  RavZBufferINT8U m_fillPixel;
  uint8_t m_windowLocked = 0;
  RavZBufferAligned<uint8_t*, 128> m_P;
  RavZBufferAligned<uint8_t*, 128> m_Q;
  RavZBufferAligned<uint8_t*, 128> m_ring;
  uint8_t m_allOutside = 0;
  RavEPassLock m_bufferLock;
  int32_t m_bpp = 0;
  int32_t m_requestedMx = 0;
  int32_t m_requestedMy = 0;
  // The progress polled for a cancel every 16th row.
  RavZProgress* m_windowProgress = nullptr;
  RavZProgress* m_cancelOverride = nullptr;
};
