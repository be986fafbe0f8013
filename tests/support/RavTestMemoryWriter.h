// A device byte writer over a growing block, for writer tests.
#pragma once

#include <cstring>
#include <vector>

#include "RavBG3/RavBMDevice.h"

// Collects written bytes in data at a current position: after SeekStart a Write overwrites in
// place and grows the block only past its end, while a seek beyond the end leaves a gap that the
// next Write fills with zeros.
class RavTestMemoryWriter : public RavBMWrite {
 public:
  int16_t Write(int32_t count, int32_t* countOut, const void* buffer) override {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (m_position + static_cast<size_t>(count) > data.size()) data.resize(m_position + static_cast<size_t>(count));
    std::memcpy(data.data() + m_position, bytes, static_cast<size_t>(count));
    m_position += static_cast<size_t>(count);
    if (countOut != nullptr) *countOut = count;
    return 0;
  }
  int16_t SeekStart(int32_t offset) override {
    m_position = static_cast<size_t>(offset);
    return 0;
  }
  int16_t Close() override { return 0; }
  std::vector<uint8_t> data;

 private:
  size_t m_position = 0;
};
