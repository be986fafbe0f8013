/*
 * Serves a bitmap file as rows in DIB layout. ParseHeader takes the whole file as one view and has
 * it decoded into m_dib and m_block, which the information, palette and row methods then read.
 * Rows are read between BeginLines and EndLines, with m_currentLine as the shared position. The
 * second class only answers names and refuses to open.
 */
#include "RavBG3/RavBGDbmp.h"

#include <cstring>

#include "RavBG3/RavBGBmpDecode.h"

using namespace RavBGStatus;

RavBGDbmp::~RavBGDbmp() {
  // Close fails on a core that is not open, hence the test. The Reset after it also clears what
  // remains when the core was never open.
  if (m_open != 0) Close();
  Reset();
}

uint8_t RavBGDbmp::Probe() {
  return static_cast<uint8_t>(RavBGGuard(0, [&]() -> int32_t {
    // Reads from the start whatever the earlier position. A missing file object, a short read or
    // an exception counts as "not a bitmap".
    if (m_fio == nullptr || m_fio->Seek(0, 0) != 0) return 0;
    uint8_t head[2] = {};
    return m_fio->Read(head, 2, nullptr) == 2 && head[0] == 'B' && head[1] == 'M' ? 1 : 0;
  }));
}

int32_t RavBGDbmp::ParseHeader() {
  if (m_fio == nullptr) return kNoSource;
  const uint32_t size = m_fio->GetSize();
  const int32_t seek = m_fio->Seek(0, 0);
  if (seek != 0) return seek;
  // The whole file in place: mapped files hand out their view.
  const void* bytes = nullptr;
  // With a null buffer, Read hands back a pointer instead of copying, so the bytes belong to the
  // file object and must not be freed here.
  if (size < 2 || m_fio->Read(nullptr, size, &bytes) != size || bytes == nullptr) return -1;
  RavBGBmpFailure failure;
  // On failure, partly filled members are left to the Reset that the base Open runs after a failed
  // parse.
  if (!RavBGDecodeBmp(RavZByteView(bytes, size), m_dib, m_block, nullptr, failure)) return -1;
  return 0;
}

void RavBGDbmp::Reset() {
  m_open = 0;
  ReleaseBuffers();
  // The DIB goes before the block, since its rows may lie in that block.
  m_dib.Free();
  RavZFreeMemory(m_block);
  m_block = nullptr;
}

void RavBGDbmp::ReleaseBuffers() {
  m_reading = 0;
  m_currentLine = 0;
}

int32_t RavBGDbmp::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                int32_t* format, int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  // The row size given is the padded one that ReadLine delivers, not the stored stride, so callers
  // can size their buffer by it. The compression field doubles as the format code: 0 plain, 3 bit
  // fields.
  return RavBGPutImageInfo(width, height, rowBytes, bits, format, m_dib.GetWidth(), m_dib.GetAbsHeight(),
                           RavZDIBStride(m_dib.GetWidth(), m_dib.GetBitCount()), m_dib.GetBitCount(),
                           static_cast<int32_t>(m_block->biCompression));
}

int32_t RavBGDbmp::GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) {
  return RavBGGuard(kException, [&]() -> int32_t {
    // The names are answered without an open file, which the decoder table relies on; only
    // properties 1 and 5 need one.
    if (!IsFirstImage(image, resolution)) return kBadArgument;
    switch (property) {
      case 1: {
        if (m_open == 0 || out == nullptr) return kBadArgument;
        const uint32_t masks[3] = {m_dib.GetMask(0), m_dib.GetMask(1), m_dib.GetMask(2)};
        std::memcpy(out, masks, sizeof masks);
        return 0;
      }
      case 5: {
        if (m_open == 0 || out == nullptr) return kBadArgument;
        // Unit 2 because the header fields are already in dots per metre; the record is 12 bytes.
        const RavBGResolution record{2, m_block->biXPelsPerMeter, m_block->biYPelsPerMeter};
        std::memcpy(out, &record, sizeof record);
        return 0;
      }
      // A second extension is -1 here, not 1002.
      case 3:
        if (item != 0) return -1;
        [[fallthrough]];
      default: return RavBGAnswerNames(property, out, item, "bmp", "Windows,OS/2 Bitmap[*.bmp]");
    }
  });
}

int32_t RavBGDbmp::BeginLines(int32_t image, int32_t resolution) {
  const int32_t status = CheckBeginLines(image, resolution);
  if (status != 0) return status;
  m_currentLine = 0;
  m_reading = 1;
  return 0;
}

// Unlike the base version this keeps m_currentLine, so GetCurrentLine still answers the last
// position until BeginLines or ReleaseBuffers sets it to 0.
int32_t RavBGDbmp::EndLines() {
  if (m_open == 0) return kNotOpen;
  if (m_reading == 0) return kNotReading;
  m_reading = 0;
  return 0;
}

int32_t RavBGDbmp::ReadLine(void* destination) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (destination == nullptr) return kBadArgument;
    if (m_open == 0) return kNotOpen;
    if (m_reading == 0) return kNotReading;
    // The height is taken without its sign, so the count of rows is the same for bottom-up and
    // top-down files.
    if (m_currentLine >= m_dib.GetAbsHeight()) return kPastEnd;
    const uint8_t* source = m_dib.GetLinePointer(m_currentLine);
    if (source == nullptr) return kNoCore;
    // Rows stored without padding are delivered padded.
    const int32_t rowBytes = RavZDIBStride(m_dib.GetWidth(), m_dib.GetBitCount());
    const int32_t stored = m_dib.GetStride();
    // Example: 3 pixels of 24 bits stored unpadded take 9 bytes, while the padded row takes 12; 9
    // are copied and the last 3 set to zero. The smaller size wins, so neither the stored row nor
    // the caller's buffer is overrun.
    const int32_t copied = stored < rowBytes ? stored : rowBytes;
    std::memcpy(destination, source, static_cast<size_t>(copied));
    if (copied < rowBytes) {
      std::memset(static_cast<uint8_t*>(destination) + copied, 0, static_cast<size_t>(rowBytes - copied));
    }
    // Advanced only after a full copy, so a failed read leaves the position where it was.
    ++m_currentLine;
    return 0;
  });
}

int32_t RavBGDbmp::SeekLine(int32_t line) {
  if (m_open == 0) return kNotOpen;
  if (m_reading == 0) return kNotReading;
  m_currentLine = line;
  return 0;
}

int32_t RavBGDbmp::GetPaletteCount(int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (!m_dib.IsValid()) return -1;
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return m_dib.GetPaletteEntries();
}

int32_t RavBGDbmp::GetPalette(void* destination, int32_t image, int32_t resolution) {
  const int32_t count = GetPaletteCount(image, resolution);
  // GetPaletteCount mixes counts and statuses in one number. A status such as 1004 is above 256
  // and becomes -1 here, so it is not taken for a count.
  if (count < 0 || count > 256) return count < 0 ? count : -1;
  if (destination == nullptr) return kBadArgument;
  auto* out = static_cast<uint8_t*>(destination);
  // The destination needs 4 bytes for each entry; when an entry fails, those before it have
  // already been written.
  for (int32_t i = 0; i < count; ++i) {
    RGBQUAD entry{};
    if (!m_dib.GetPaletteEntry(i, &entry)) return -1;
    std::memcpy(out + 4 * i, &entry, 4);
  }
  return 0;
}

// The DIB placeholder.

int32_t RavBGDdib::Open() {
  // m_open stays 0 after this, so BeginLines and ReadLine stop at their checks with 1004.
  Reset();
  return kException;
}

int32_t RavBGDdib::GetImageInfo(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t image,
                                int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return -1;
}

int32_t RavBGDdib::GetProperty(int32_t property, void* out, int32_t item, int32_t, int32_t) {
  return RavBGAnswerNames(property, out, item, "dib", "Device Independent Bitmap[*.dib]");
}

int32_t RavBGDdib::BeginLines(int32_t image, int32_t resolution) {
  const int32_t status = CheckBeginLines(image, resolution);
  return status != 0 ? status : kException;
}

int32_t RavBGDdib::ReadLine(void* destination) {
  const int32_t status = CheckReadLine(destination);
  return status != 0 ? status : kException;
}

void RavBGDdib::Reset() {
  m_open = 0;
  ReleaseBuffers();
}

void RavBGDdib::ReleaseBuffers() {
  m_reading = 0;
  m_currentLine = 0;
}
