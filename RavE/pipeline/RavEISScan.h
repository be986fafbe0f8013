// The base of stages that look at every line passing through them without
// changing it (histograms and other statistics for automatic settings).
// Lines pass through unchanged; ScanBegin, ScanningLine (for each delivered
// line) and ScanEnd frame a pass, and always come in pairs, also when the
// source cannot be opened.  Scan pulls a whole rectangle through the stage
// and throws the lines away.
//
// The scan lock is held from a successful open to the close, so the hooks
// of one pass never interleave with another pass of the same stage.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPassLock.h"

class RavEISScan : public RavEImageServerFilter {
 public:
  RavEISScan() = default;
  ~RavEISScan() override = default;

  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;

  // --- Operations added, in table order ------------------------------------
  virtual int16_t ScanBegin(const RavZRect& rect, int32_t pixelFormat);
  // A non-zero answer ends the pass with that status (the row stays).
  virtual int16_t ScanningLine(const void* line, const RavZRect& rect, int32_t row, int32_t pixelFormat);
  virtual int16_t ScanEnd(const RavZRect& rect, int32_t pixelFormat);
  // Pulls rect (null: the valid rectangle) through the stage: 0, 1 when the
  // progress reports a cancel before a line, or the first failure.
  virtual int16_t Scan(const RavZRect* rect, RavZProgress* progress);

  const RavZRect& GetScanRect() const { return m_scanRect; }
  int32_t GetScanLine() const { return m_scanLine; }

 protected:
  static constexpr const char* kScanLockLabel = "RavEISScan";

  RavZRect m_scanRect;
  int32_t m_scanLine = 0;
  int32_t m_scanPixelFormat = 0;
  RavEPassLock m_scanLock;
};
