// Fuzz target: the older baseline decoder over bytes in memory: the header,
// then the whole stream at full and at eighth size into a bitmap of the
// header's size.  Frames over 4 Mpixels are passed over.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RavBG3/JPEGDecoder.h"

namespace {

constexpr int64_t kMaxPixels = int64_t{1} << 22;

class MemoryDecoder : public JPEGDecoder {
 public:
  MemoryDecoder(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  int32_t Read(void* buffer, int32_t count) override {
    const size_t n = std::min(static_cast<size_t>(count), m_size - m_position);
    if (n > 0) std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return static_cast<int32_t>(n);
  }
  int64_t GetSourceSize() override { return static_cast<int64_t>(m_size); }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_position = 0;
};

void DecodeAt(const uint8_t* data, size_t size, bool shrink) {
  MemoryDecoder decoder(data, size);
  try {
    JImageDescription d;
    decoder.ReadHeader(&d);
    if (int64_t{d.width} * d.height > kMaxPixels) return;
    const int32_t width = shrink ? (d.width + 7) / 8 : d.width;
    const int32_t height = shrink ? (d.height + 7) / 8 : d.height;
    const int64_t rowBytes = (3 * int64_t{width} + 3) & ~int64_t{3};
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes * height + 1));
    uint8_t header[40] = {};
    const uint16_t bits = 24;
    std::memcpy(header + 4, &width, 4);
    std::memcpy(header + 8, &height, 4);
    std::memcpy(header + 14, &bits, 2);
    JDIBWriter writer(d, header, pixels.data());
    decoder.Decode(&writer, shrink);
  } catch (const JXERR&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 17)) return 0;
  DecodeAt(data, size, false);
  DecodeAt(data, size, true);
  return 0;
}
