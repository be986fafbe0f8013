// A stage that turns each 16-bit sample of its source (format 17) into a
// record of another format, through a function of the sample's position and
// value: for the tests, fuzz targets and benchmarks of stages that read
// demosaic records or 48-bit pixels behind a layout stage.
//
// Header-only: the fuzz targets link the engine targets and nothing of the
// test tree.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "RavE/pipeline/RavEImageServerFilter.h"

class RavTestRecordStage : public RavEImageServerFilter {
 public:
  // fill(x, y, sample, record) writes the record of `bytes` bytes.
  using Fill = std::function<void(int32_t, int32_t, uint16_t, uint8_t*)>;
  RavTestRecordStage(int32_t format, int32_t bytes, Fill fill)
      : m_format(format), m_bytes(bytes), m_fill(std::move(fill)) {}

  // Sample replicated into blue, green and red of a 48-bit pixel.
  static Fill Replicate48() {
    return [](int32_t, int32_t, uint16_t s, uint8_t* rec) {
      const uint16_t v[3] = {s, s, s};
      std::memcpy(rec, v, 6);
    };
  }

  // An id among the filters, so that stages above find stages below it.
  int32_t GetClassID() override { return 5995; }
  int32_t GetPixelFormat() override { return m_format; }
  int32_t GetBitsPerPixel() override { return 8 * m_bytes; }
  int32_t GetBytesPerPixel() override { return m_bytes; }
  int16_t SetSourceRaw(RavEImageServer* source) override {
    if (source && source->GetBytesPerPixel() != 2) return -1;
    return RavEImageServerFilter::SetSourceRaw(source);
  }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override {
    ClipRequestRect(&m_rect, rect, true);
    m_y = m_rect.top;
    return RavEImageServerFilter::OpenSequentialRead(&m_rect, progress);
  }
  int16_t GetLine(void* line) override {
    const int32_t w = m_rect.Width();
    m_samples.assign(static_cast<size_t>(w > 0 ? w : 0), 0);
    const int16_t status = RavEImageServerFilter::GetLine(m_samples.data());
    if (status != 0) return status;
    if (line) {
      auto* out = static_cast<uint8_t*>(line);
      for (int32_t i = 0; i < w; ++i)
        m_fill(m_rect.left + i, m_y, m_samples[static_cast<size_t>(i)], out + static_cast<size_t>(i) * m_bytes);
    }
    ++m_y;
    return 0;
  }

 private:
  int32_t m_format;
  int32_t m_bytes;
  Fill m_fill;
  RavZRect m_rect;
  int32_t m_y = 0;
  std::vector<uint16_t> m_samples;
};
