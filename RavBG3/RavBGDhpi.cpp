#include "RavBG3/RavBGDhpi.h"

#include <cstring>

using namespace RavBGStatus;

namespace {

// Properties 2 to 4 of a one-extension core.
int32_t AnswerNames(int32_t property, void* out, int32_t item, const char* extension, const char* filter) {
  switch (property) {
    case 2: {
      if (out == nullptr) return kBadArgument;
      const int32_t one = 1;
      std::memcpy(out, &one, 4);
      return 0;
    }
    case 3: return item == 0 ? RavBGCopyText(out, extension) : kBadArgument;
    case 4: return item == 0 ? RavBGCopyText(out, filter) : kBadArgument;
    default: return kBadArgument;
  }
}

}  // namespace

RavBGDhpi::~RavBGDhpi() {
  if (m_open != 0) Close();
}

int32_t RavBGDhpi::ParseHeader() {
  m_dataOffset = 32;
  m_bytesPerPixel = 3;
  m_currentLine = 0;
  if (m_fio == nullptr) return kNoSource;
  const int32_t seek = m_fio->Seek(0, 0);
  if (seek != 0) return seek;
  uint8_t head[32];
  if (m_fio->Read(head, 32, nullptr) != 32) return -1;
  const uint16_t flags = static_cast<uint16_t>(head[0] | (head[1] << 8));
  if ((flags & kSkipBlock) != 0) m_dataOffset = 12032;
  if ((flags & kFourBytes) != 0) m_bytesPerPixel = 4;
  if ((flags & kRefused) != 0) return -1;
  m_width = head[2] | (head[3] << 8);
  m_height = head[4] | (head[5] << 8);
  m_rowBytes = (m_width * m_bytesPerPixel * 8 + 31) / 32 * 4;
  return m_fio->Seek(static_cast<int32_t>(m_dataOffset), 0);
}

int32_t RavBGDhpi::Open() {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open != 0) return kAlreadyOpen;
    Reset();
    const int32_t status = ParseHeader();
    if (status != 0) {
      Reset();
      return status;
    }
    m_open = 1;
    return 0;
  });
}

int32_t RavBGDhpi::Close() {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    if (m_reading != 0) EndLines();
    Reset();
    return 0;
  });
}

void RavBGDhpi::Reset() {
  ReleaseBuffers();
  m_open = 0;
}

int32_t RavBGDhpi::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                int32_t* format, int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  if (width != nullptr) *width = m_width;
  if (height != nullptr) *height = m_height;
  if (rowBytes != nullptr) *rowBytes = m_rowBytes;
  if (bits != nullptr) *bits = 8 * m_bytesPerPixel;
  if (format != nullptr) *format = 0;
  return 0;
}

int32_t RavBGDhpi::GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) {
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return AnswerNames(property, out, item, "hpi", "Device Independent Bitmap[*.hpi]");
}

int32_t RavBGDhpi::BeginLines(int32_t image, int32_t resolution) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    if (m_reading != 0) return kAlreadyReading;
    if (!IsFirstImage(image, resolution)) return kBadArgument;
    ReleaseBuffers();
    // Every pass starts at the first row.
    const int32_t seek = m_fio->Seek(static_cast<int32_t>(m_dataOffset), 0);
    if (seek != 0) return seek;
    m_currentLine = 0;
    m_reading = 1;
    return 0;
  });
}

int32_t RavBGDhpi::EndLines() {
  if (m_open == 0) return kNotOpen;
  if (m_reading == 0) return kNotReading;
  ReleaseBuffers();
  return 0;
}

int32_t RavBGDhpi::ReadLine(void* destination) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    if (m_reading == 0) return kNotReading;
    if (destination == nullptr) return kBadArgument;
    if (m_currentLine >= m_height) return kPastEnd;
    const uint32_t bytes = static_cast<uint32_t>(m_width * m_bytesPerPixel);
    auto* row = static_cast<uint8_t*>(destination);
    if (bytes != 0 && m_fio->Read(row, bytes, nullptr) != bytes) return -1;
    for (uint32_t i = 0; i < bytes; i += static_cast<uint32_t>(m_bytesPerPixel)) {
      const uint8_t red = row[i];
      row[i] = row[i + 2];
      row[i + 2] = red;
    }
    ++m_currentLine;
    return 0;
  });
}

int32_t RavBGDhpi::SeekLine(int32_t line) {
  if (m_open == 0) return kNotOpen;
  if (m_reading == 0) return kNotReading;
  if (line < 0 || line > m_height) return kBadArgument;
  const int64_t offset = int64_t{m_dataOffset} + int64_t{m_bytesPerPixel} * m_width * line;
  if (offset > INT32_MAX) return kBadArgument;
  const int32_t seek = m_fio->Seek(static_cast<int32_t>(offset), 0);
  if (seek != 0) return seek;
  m_currentLine = line;
  return 0;
}

// Refusing cores.

RavBGDrefusing::~RavBGDrefusing() { Reset(); }

int32_t RavBGDrefusing::Open() {
  if (m_open != 0) return kAlreadyOpen;
  Reset();
  Reset();
  return kException;
}

int32_t RavBGDrefusing::Close() {
  if (m_open == 0) return kNotOpen;
  if (m_reading != 0) EndLines();
  Reset();
  return 0;
}

void RavBGDrefusing::Reset() {
  ReleaseBuffers();
  m_open = 0;
}

int32_t RavBGDrefusing::GetImageInfo(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t image,
                                     int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return -1;
}

int32_t RavBGDrefusing::GetProperty(int32_t property, void* out, int32_t item, int32_t image,
                                    int32_t resolution) {
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return AnswerNames(property, out, item, m_extension, m_filter);
}

int32_t RavBGDrefusing::BeginLines(int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (m_reading != 0) return kAlreadyReading;
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  ReleaseBuffers();
  ReleaseBuffers();
  return kException;
}

int32_t RavBGDrefusing::EndLines() {
  if (m_open == 0) return kNotOpen;
  if (m_reading == 0) return kNotReading;
  ReleaseBuffers();
  return 0;
}

int32_t RavBGDrefusing::ReadLine(void* destination) {
  if (m_open == 0) return kNotOpen;
  if (m_reading == 0) return kNotReading;
  if (destination == nullptr) return kBadArgument;
  return kException;
}
