/*
 * Wraps a sequential read in begin, per-line and end hooks, so that a derived stage can look at
 * the rows on their way to the consumer. Opening fixes the rectangle, pixel format and first row
 * that the hooks are given later, and GetLine fetches a row from the base filter before showing it
 * to the hook. Scan makes the same open, read and close calls itself, reusing one line buffer for
 * all rows.
 */
#include "RavE/pipeline/RavEISScan.h"

#include "RavZ/foundation/RavZBufferAligned.h"

int16_t RavEISScan::ScanBegin(const RavZRect&, int32_t) { return 0; }
int16_t RavEISScan::ScanningLine(const void*, const RavZRect&, int32_t, int32_t) { return 0; }
int16_t RavEISScan::ScanEnd(const RavZRect&, int32_t) { return 0; }

int16_t RavEISScan::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_scanLock.Open(__LINE__, kScanLockLabel);
  ClipRequestRect(&m_scanRect, rect, true);
  m_scanPixelFormat = GetPixelFormat();
  int16_t status = ScanBegin(m_scanRect, m_scanPixelFormat);
  if (status == 0) {
    status = RavEImageServerFilter::OpenSequentialRead(&m_scanRect, progress);
    // ScanBegin has already succeeded here, so a source that fails to open still gets its matching
    // ScanEnd.
    if (status != 0) ScanEnd(m_scanRect, m_scanPixelFormat);
  }
  if (status != 0) {
    m_scanLock.Abandon();
    return status;
  }
  m_scanLine = m_scanRect.top;
  return 0;
}

int16_t RavEISScan::GetLine(void* line) {
  int16_t status = RavEImageServerFilter::GetLine(line);
  if (status != 0) return status;
  status = ScanningLine(line, m_scanRect, m_scanLine, m_scanPixelFormat);
  // Advances only once the hook accepts the row: with top 10, the first call passes 10 and the
  // next 11.
  if (status == 0) ++m_scanLine;
  return status;
}

int16_t RavEISScan::CloseSequentialRead() {
  // A close without an open pass of this thread frees nothing and calls no
  // hook.
  if (!m_scanLock.IsOpenByCaller()) return -1;
  ScanEnd(m_scanRect, m_scanPixelFormat);
  const int16_t status = RavEImageServerFilter::CloseSequentialRead();
  m_scanLock.Close();
  return status;
}

int16_t RavEISScan::Scan(const RavZRect* rect, RavZProgress* progress) {
  RavZRect r;
  if (rect)
    r = *rect;
  else
    GetValidRect(&r);
  int16_t status = OpenSequentialRead(&r, progress);
  if (status != 0) return status;
  const int64_t bytes = int64_t{m_scanRect.Width()} * GetBytesPerPixel();
  RavZBufferINT8U line;
  // The pass is already open, so a bad size or failed allocation only sets the status; the loop is
  // skipped and the close below still runs.
  if (bytes <= 0 || bytes > INT32_MAX || !line.Alloc(static_cast<int32_t>(bytes), true)) status = -1;
  for (int32_t y = m_scanRect.top; status == 0 && y < m_scanRect.bottom; ++y) {
    if (progress && progress->IsCanceled()) {
      status = 1;
      break;
    }
    status = GetLine(line.GetData());
  }
  const int16_t closed = CloseSequentialRead();
  return status != 0 ? status : closed;
}
