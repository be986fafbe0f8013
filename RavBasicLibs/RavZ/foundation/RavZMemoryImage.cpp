#include "RavZ/foundation/RavZMemoryImage.h"

#include <climits>
#include <cstring>

int64_t RavZBytesPerLine(int32_t format, int32_t width) {
  const int64_t bits = format < 0 ? -1 : (format == 0 ? 0 : (format >> 8));
  return (static_cast<int64_t>(width) * bits + 7) / 8;
}

int16_t RavZMemoryImage::Create(const Spec& spec) {
  if (spec.width < 1 || spec.height < 1) return -1;
  const int64_t bpl = RavZBytesPerLine(spec.format, spec.width);
  if (bpl < 1 || bpl > INT32_MAX) return -1;
  if (bpl > INT32_MAX / spec.height) return -1;
  if (!m_block.Alloc(static_cast<int32_t>(bpl * spec.height), true)) return -1;
  m_format = spec.format;
  m_format2 = spec.format2;
  m_width = spec.width;
  m_height = spec.height;
  m_stride = static_cast<int32_t>(bpl);
  m_attribute1 = spec.attribute1;
  m_attribute2 = spec.attribute2;
  m_cachedIndex1 = -1;
  m_cachedIndex2 = -1;
  if (spec.name) {
    m_name = spec.name;
  } else {
    m_name.Empty();
  }
  return 0;
}

int16_t RavZMemoryImage::GetLine(void* destination, int32_t y) const {
  if (!destination || !m_block.GetData() || y < 0 || y >= m_height) return -1;
  const int64_t bpl = GetBytesPerLine();
  if (bpl < 1 || bpl > m_stride) return -1;
  std::memcpy(destination, m_block.GetData() + static_cast<int64_t>(y) * m_stride, static_cast<size_t>(bpl));
  return 0;
}
