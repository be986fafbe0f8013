// Reads every line of an open decoder core (or decoding bridge) into one
// block, and a memory file object for cores: the common steps of the codec
// core tests.
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/RavBMDevice.h"
#include "RavBG3/RavBReadBGFio.h"

struct RavTestCoreRows {
  int32_t status = -1;  // first failing status, 0 when every line came
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowBytes = 0;
  int32_t bits = 0;
  int32_t format = 0;
  std::vector<uint8_t> rows;
  const uint8_t* Row(int32_t y) const { return rows.data() + static_cast<size_t>(y) * rowBytes; }
};

template <class Decoder>
RavTestCoreRows RavTestReadCoreRows(Decoder& decoder, int32_t image = 0, int32_t resolution = -1) {
  RavTestCoreRows out;
  out.status = decoder.GetImageInfo(&out.width, &out.height, &out.rowBytes, &out.bits, &out.format, image,
                                    resolution);
  if (out.status != 0) return out;
  out.status = decoder.BeginLines(image, resolution);
  if (out.status != 0) return out;
  std::vector<uint8_t> row(static_cast<size_t>(out.rowBytes));
  for (int32_t y = 0; y < out.height; ++y) {
    out.status = decoder.ReadLine(row.data());
    if (out.status != 0) return out;
    out.rows.insert(out.rows.end(), row.begin(), row.end());
  }
  out.status = decoder.EndLines();
  return out;
}

// A codec file object over bytes in memory (the bytes must outlive it).
class RavTestBytesFio {
 public:
  explicit RavTestBytesFio(const std::vector<uint8_t>& bytes) : m_fio(&m_memory) {
    m_memory.Open(nullptr, bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  RavZBGFioBase* get() { return &m_fio; }

 private:
  RavBMRead_Mem m_memory;
  RavBReadBGFio m_fio;
};
