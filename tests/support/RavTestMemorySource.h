// A source stage over pixels in memory, for the tests, fuzz targets and
// benchmarks of stages that read a source.
//
// It serves rows of any pixel format and record size from a buffer of whole
// rows: either the full image, or a band of rows that is repeated down the
// image (row y is band row y mod band height), so a benchmark can pull a tall
// image from a small buffer.  It answers the rectangles, the Bayer code and
// the channel levels it was given, counts its passes and lines, and can be
// told to fail opening or to fail at one row, so a test can watch a stage
// react to a failing source.
//
// Header-only: the fuzz targets link the engine targets and nothing of the
// test tree.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RavE/pipeline/RavEImageServer.h"
#include "RavZ/foundation/RavZObjContainer.h"

class RavTestMemorySource : public RavEImageServer {
 public:
  // width x height pixels of `bytesPerPixel` bytes; `rows` holds bandRows
  // whole rows (bandRows = height for a full image), copied.
  RavTestMemorySource(int32_t format, int32_t bytesPerPixel, int32_t width, int32_t height, const void* rows,
                      int32_t bandRows)
      : m_format(format), m_bpp(bytesPerPixel), m_width(width), m_height(height), m_bandRows(std::max(1, bandRows)) {
    const size_t bytes = static_cast<size_t>(m_bandRows) * RowBytes();
    m_rows.assign(bytes, 0);
    if (rows && bytes) std::memcpy(m_rows.data(), rows, bytes);
    m_valid = RavZRect(0, 0, width, height);
    m_white.SetAll(0);
    m_black.SetAll(0);
  }

  // Settings.
  void SetBayer(int32_t code) { m_bayer = code; }
  // The CFA layout code (1 square grid, 2-5 staggered).
  void SetCfaLayout(int32_t code) { m_layout = code; }
  void SetWhite(uint16_t b, uint16_t g, uint16_t r, uint16_t fourth = 0) { m_white.Set(b, g, r, fourth); }
  void SetValid(const RavZRect& rect) { m_valid = rect; }
  void SetFormatAnswer(int32_t format, int32_t bytesPerPixel) {
    m_format = format;
    m_bpp = bytesPerPixel;
  }
  void FailOpen(int16_t status) { m_openStatus = status; }
  // GetLine of source row `row` answers `status` (the row is not served).
  void FailAtRow(int32_t row, int16_t status) {
    m_failRow = row;
    m_failStatus = status;
  }

  // What the stage under test did.
  int32_t opens = 0;
  int32_t closes = 0;
  int64_t linesServed = 0;
  RavZRect lastRequest;
  int32_t nextRow = 0;

  int32_t GetClassID() override { return 6990; }
  void GetImageRect(RavZRect* out) override { *out = RavZRect(0, 0, m_width, m_height); }
  void GetValidRect(RavZRect* out) override { *out = m_valid; }
  int32_t GetPixelFormat() override { return m_format; }
  int32_t GetBitsPerPixel() override { return 8 * m_bpp; }
  int32_t GetBytesPerPixel() override { return m_bpp; }
  void GetChannelBlack(RavZChannelInfo* out) override { *out = m_black; }
  void GetChannelInfo(RavZChannelInfo* out) override { *out = m_white; }
  int32_t GetBayerPattern() override { return m_bayer; }
  int32_t GetCfaLayout() override { return m_layout; }

  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress*) override {
    if (m_openStatus != 0) return m_openStatus;
    RavZRect r(0, 0, m_width, m_height);
    if (rect) r = *rect;
    if (r.left < 0 || r.top < 0 || r.right > m_width || r.bottom > m_height || r.left >= r.right || r.top >= r.bottom)
      return -1;
    lastRequest = r;
    nextRow = r.top;
    ++opens;
    m_open = true;
    return 0;
  }
  int16_t GetLine(void* line) override {
    if (!m_open || nextRow >= lastRequest.bottom) return -1;
    if (nextRow == m_failRow) return m_failStatus;
    if (line) {
      const uint8_t* row = m_rows.data() + static_cast<size_t>(nextRow % m_bandRows) * RowBytes();
      std::memcpy(line, row + static_cast<size_t>(lastRequest.left) * static_cast<size_t>(m_bpp),
                  static_cast<size_t>(lastRequest.right - lastRequest.left) * static_cast<size_t>(m_bpp));
    }
    ++nextRow;
    ++linesServed;
    return 0;
  }
  int16_t CloseSequentialRead() override {
    if (!m_open) return -1;
    m_open = false;
    ++closes;
    return 0;
  }
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override {
    if (!key) return -1;
    key->AddInt32(static_cast<uint32_t>(GetClassID()));
    if (key2) *key2 = RavZCacheManKey();
    if (rect) *rect = RavZRect();
    return 0;
  }

 private:
  size_t RowBytes() const {
    return static_cast<size_t>(std::max(0, m_width)) * static_cast<size_t>(std::max(0, m_bpp));
  }

  int32_t m_format;
  int32_t m_bpp;
  int32_t m_width;
  int32_t m_height;
  int32_t m_bandRows;
  int32_t m_bayer = 0;
  int32_t m_layout = 1;
  RavZChannelInfo m_white;
  RavZChannelInfo m_black;
  RavZRect m_valid;
  std::vector<uint8_t> m_rows;
  int16_t m_openStatus = 0;
  int32_t m_failRow = -1;
  int16_t m_failStatus = 0;
  bool m_open = false;
};

// A memory source held in a container (the way stages hold their sources).
struct RavTestMemorySourceHolder {
  RavTestMemorySourceHolder(int32_t format, int32_t bytesPerPixel, int32_t width, int32_t height, const void* rows,
                            int32_t bandRows)
      : source(new RavTestMemorySource(format, bytesPerPixel, width, height, rows, bandRows)) {
    container.SetObject(source);
  }
  RavTestMemorySource* source;
  RavZObjContainer<RavEImageServer> container;
};
