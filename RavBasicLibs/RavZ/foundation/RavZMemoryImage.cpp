/*
 * Stores an image as one block of equally long lines: Create derives the line length from format
 * and width, and GetLine copies single lines out.
 */
#include "RavZ/foundation/RavZMemoryImage.h"

#include <climits>
#include <cstring>

// Rounds up to whole bytes: 1 bit at width 10 gives 17 / 8 = 2.
int64_t RavZBytesPerLine(int32_t format, int32_t width) {
  const int64_t bits = format < 0 ? -1 : (format == 0 ? 0 : (format >> 8));
  return (static_cast<int64_t>(width) * bits + 7) / 8;
}

int16_t RavZMemoryImage::Create(const Layout& layout) {
  if (layout.width < 1 || layout.height < 1) return -1;
  const int64_t bpl = RavZBytesPerLine(layout.format, layout.width);
  if (bpl < 1 || bpl > INT32_MAX) return -1;
  // Dividing avoids overflow: for 32768 lines the limit is 65535 bytes, so 65536 is refused.
  if (bpl > INT32_MAX / layout.height) return -1;
  // The fields change only after the allocation succeeds.
  if (!m_block.Alloc(static_cast<int32_t>(bpl * layout.height), true)) return -1;
  m_format = layout.format;
  m_format2 = layout.format2;
  m_width = layout.width;
  m_height = layout.height;
  m_stride = static_cast<int32_t>(bpl);
  m_attribute1 = layout.attribute1;
  m_attribute2 = layout.attribute2;
  m_cachedIndex1 = -1;
  m_cachedIndex2 = -1;
  if (layout.name) {
    m_name = layout.name;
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
