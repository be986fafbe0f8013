/*
 * Delivers uncompressed pixel rows one per call, swapping the first and third byte of each pixel
 * on the way. ParseHeader takes the geometry and the data offset from a 32-byte header, BeginLines
 * moves the file to the first row, and each ReadLine continues from wherever the file object
 * stands. No row read seeks for itself, so nothing else may move the same file object during a
 * pass. The refusing core offers the same interface, but its line calls end in an error even when
 * the usual checks pass.
 */
#include "RavBG3/RavBGDhpi.h"

#include <cstdint>

using namespace RavBGStatus;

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
  // Rounds a row up to whole 32-bit words: width 5 at 3 bytes is 120 bits, and (120 + 31) / 32 * 4
  // gives 16 bytes.
  m_rowBytes = (m_width * m_bytesPerPixel * 8 + 31) / 32 * 4;
  return m_fio->Seek(static_cast<int32_t>(m_dataOffset), 0);
}

void RavBGDhpi::Reset() {
  ReleaseBuffers();
  m_open = 0;
}

int32_t RavBGDhpi::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                int32_t* format, int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return RavBGPutImageInfo(width, height, rowBytes, bits, format, m_width, m_height, m_rowBytes, 8 * m_bytesPerPixel,
                           0);
}

// Does not look at m_open, so the names can be asked for before the image is opened.
int32_t RavBGDhpi::GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) {
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return RavBGAnswerNames(property, out, item, "hpi", "Device Independent Bitmap[*.hpi]");
}

int32_t RavBGDhpi::BeginLines(int32_t image, int32_t resolution) {
  return RavBGGuard(kException, [&]() -> int32_t {
    const int32_t status = CheckBeginLines(image, resolution);
    if (status != 0) return status;
    ReleaseBuffers();
    // Every pass starts at the first row.
    const int32_t seek = m_fio->Seek(static_cast<int32_t>(m_dataOffset), 0);
    if (seek != 0) return seek;
    m_currentLine = 0;
    // Set last, so that a failed seek leaves the core not reading.
    m_reading = 1;
    return 0;
  });
}

int32_t RavBGDhpi::ReadLine(void* destination) {
  return RavBGGuard(kException, [&]() -> int32_t {
    const int32_t status = CheckReadLine(destination);
    if (status != 0) return status;
    if (m_currentLine >= m_height) return kPastEnd;
    // Rows in the file are packed: width 5 at 3 bytes takes 15 bytes here, although m_rowBytes is
    // 16.
    const uint32_t bytes = static_cast<uint32_t>(m_width * m_bytesPerPixel);
    auto* row = static_cast<uint8_t*>(destination);
    if (bytes != 0 && m_fio->Read(row, bytes, nullptr) != bytes) return -1;
    for (uint32_t i = 0; i < bytes; i += static_cast<uint32_t>(m_bytesPerPixel)) {
      // In 32-bit pixels the fourth byte stays where it is.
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
  // A line equal to the height is accepted; the next ReadLine then answers kPastEnd.
  if (line < 0 || line > m_height) return kBadArgument;
  // Computed in 64 bits because 65535 by 65535 pixels of 4 bytes pass 17 billion, while Seek takes
  // a signed 32-bit offset.
  const int64_t offset = int64_t{m_dataOffset} + int64_t{m_bytesPerPixel} * m_width * line;
  if (offset > INT32_MAX) return kBadArgument;
  const int32_t seek = m_fio->Seek(static_cast<int32_t>(offset), 0);
  if (seek != 0) return seek;
  m_currentLine = line;
  return 0;
}

// Refusing cores.

RavBGDrefusing::~RavBGDrefusing() { Reset(); }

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
  return RavBGAnswerNames(property, out, item, m_extension, m_filter);
}

int32_t RavBGDrefusing::BeginLines(int32_t image, int32_t resolution) {
  const int32_t status = CheckBeginLines(image, resolution);
  if (status != 0) return status;
  // Leaves m_reading at 0, so no pass ever begins.
  ReleaseBuffers();
  return kException;
}

int32_t RavBGDrefusing::ReadLine(void* destination) {
  const int32_t status = CheckReadLine(destination);
  return status != 0 ? status : kException;
}
