/*
 * Writes one uncompressed Windows bitmap through m_fio. Open comes first, then SetImage, which
 * fills m_info and resets masks and palette; SetPalette and SetProperty may then replace these
 * defaults. WriteHeader turns that state into the file header and fixes m_pixelOffset, from which
 * WriteLine places each row. Rows arrive top-down and are stored bottom-up, so the file is filled
 * from its end towards the header.
 */
#include "RavBG3/RavBGEbmp.h"

#include <cstdlib>
#include <cstring>

#include "RavZ/bitmap/RavZDIB.h"

using namespace RavBGStatus;

namespace {

constexpr uint32_t kEbmpFileHeaderBytes = 14;
constexpr uint32_t kEbmpHeadBytes = 54;
constexpr uint32_t kEbmpMaskBytes = 12;
// The file header stores the file size in 32 bits.
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFu;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

}  // namespace

// Clears m_hasMasks, so SetImage has to come after it: a 16-bit image set up earlier would still
// be marked BI_BITFIELDS but be written without its masks.
int32_t RavBGEbmp::Open(int32_t mode) {
  if (mode != 1) return -1;
  m_open = 1;
  m_hasMasks = 0;
  m_writing = 0;
  return 0;
}

int32_t RavBGEbmp::Close() {
  m_open = 0;
  m_writing = 0;
  return 0;
}

// Rounds a row up to 4 bytes: 33 pixels of 1 bit give (33 + 31) / 32 × 4 = 8 bytes.
int64_t RavBGEbmp::Stride() const { return (int64_t{m_info.biWidth} * m_info.biBitCount + 31) / 32 * 4; }

int32_t RavBGEbmp::SetImage(int32_t width, int32_t height, int32_t bits, int32_t image) {
  return RavBGGuard(-1, [&]() -> int32_t {
    // INT32_MIN has no positive counterpart in 32 bits, so std::abs could not handle it. Other
    // negative sizes are accepted and made positive.
    if (image != 0 || width == INT32_MIN || height == INT32_MIN || bits < 1 || bits > 64) return -1;
    const int64_t rows = std::abs(height);
    const int64_t stride = (int64_t{std::abs(width)} * bits + 31) / 32 * 4;
    // The largest file this image can make must fit the 32-bit sizes.
    if (uint64_t(stride * rows) + kEbmpHeadBytes + kEbmpMaskBytes + 4 * 256 > kMaxFileBytes) return -1;
    m_info = BITMAPINFOHEADER{};
    m_info.biSize = 40;
    m_info.biWidth = std::abs(width);
    m_info.biHeight = static_cast<LONG>(rows);  // positive: rows stored bottom-up
    m_info.biPlanes = 1;
    m_info.biBitCount = static_cast<WORD>(bits);
    // BI_BITFIELDS tells readers that three masks follow the info header, so this choice must
    // match m_hasMasks below.
    m_info.biCompression = bits == 16 || bits == 32 ? BI_BITFIELDS : BI_RGB;
    m_info.biSizeImage = static_cast<DWORD>(stride * rows);
    // This density stands until SetProperty type 5 replaces it.
    m_info.biXPelsPerMeter = 3779;
    m_info.biYPelsPerMeter = 3779;
    m_palette.clear();
    m_hasMasks = 0;
    if (bits == 1 || bits == 4 || bits == 8) {
      // A full table of zero entries, 16 at 4 bits for example, so the header has a palette even
      // if SetPalette is never called.
      m_palette.assign(size_t{1} << bits, 0);
    } else if (bits == 16 || bits == 32) {
      RavBGDefaultMasks(bits, m_masks);
      m_hasMasks = 1;
    }
    return 0;
  });
}

int32_t RavBGEbmp::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                int32_t* format, int32_t image, int32_t selector) {
  if (image != 0 || !IsSelector(selector)) return -1;
  return RavBGPutImageInfo(width, height, rowBytes, bits, format, m_info.biWidth, std::abs(m_info.biHeight),
                           GetLineBytes(), m_info.biBitCount, 0);
}

// Types other than 1 and 5 are accepted and ignored. Call it after SetImage, which overwrites the
// resolution and, at 16 or 32 bits, the masks. New masks reach the file only if SetImage has set
// m_hasMasks.
int32_t RavBGEbmp::SetProperty(int32_t type, const void* record, int32_t, int32_t image, int32_t selector) {
  if (image != 0 || !IsSelector(selector)) return -1;
  if ((type == 1 || type == 5) && record == nullptr) return -1;
  if (type == 1) {
    std::memcpy(m_masks, record, sizeof m_masks);
  } else if (type == 5) {
    RavBGResolution resolution;
    std::memcpy(&resolution, record, sizeof resolution);
    m_info.biXPelsPerMeter = RavBGConvertResolution(resolution.unit, resolution.x, 2);
    m_info.biYPelsPerMeter = RavBGConvertResolution(resolution.unit, resolution.y, 2);
  }
  return 0;
}

int32_t RavBGEbmp::GetProperty(int32_t type, void* out, int32_t which, int32_t image, int32_t selector) {
  if (image != 0 || !IsSelector(selector)) return kBadArgument;
  switch (type) {
    // These report success without writing to out.
    case 6:
    case 7:
    case 8:
    case 9: return 0;
    // A second extension is -1 here, not 1002.
    case 3:
      if (which != 0) return -1;
      [[fallthrough]];
    default: return RavBGAnswerNames(type, out, which, "bmp", "Windows Bitmap[*.bmp]");
  }
}

// Answers 0 when the row size does not fit the 32-bit result.
int32_t RavBGEbmp::GetLineBytes() {
  const int64_t stride = Stride();
  return stride > 0x7FFFFFFF ? 0 : static_cast<int32_t>(stride);
}

int32_t RavBGEbmp::SeekTo(uint64_t offset) {
  if (m_fio == nullptr) return -1;
  // Offsets past 2^31 - 1 are reached in two steps.
  constexpr uint64_t kStep = 0x7FFFFFFF;
  // An offset of 3,000,000,000 becomes a seek to 2,147,483,647 and then a relative one of
  // 852,516,353.
  if (offset <= kStep) return m_fio->Seek(static_cast<int32_t>(offset), 0);
  const int32_t status = m_fio->Seek(static_cast<int32_t>(kStep), 0);
  if (status != 0) return status;
  return m_fio->Seek(static_cast<int32_t>(offset - kStep), 1);
}

int32_t RavBGEbmp::WriteHeader(int32_t image) {
  return RavBGGuard(-1, [&]() -> int32_t {
    if (image != 0 || m_open == 0 || m_fio == nullptr) return -1;
    const uint32_t masks = m_hasMasks != 0 ? kEbmpMaskBytes : 0;
    // Pixels start after the headers, masks and palette: 54 + 12 = 66 for a 16-bit image without a
    // palette, 54 + 1024 = 1078 for an 8-bit one with 256 entries.
    const uint32_t offset = kEbmpHeadBytes + masks + 4 * static_cast<uint32_t>(m_palette.size());
    const uint64_t fileSize = uint64_t{offset} + uint64_t(Stride()) * std::abs(m_info.biHeight);
    // Checked again although SetImage has a limit, because SetPalette may have stored more than
    // the 256 entries allowed for there.
    if (fileSize > kMaxFileBytes) return -1;
    m_pixelOffset = offset;

    uint8_t head[kEbmpHeadBytes] = {'B', 'M'};
    Put32(head + 2, static_cast<uint32_t>(fileSize));
    Put32(head + 10, m_pixelOffset);
    // Points into head just past the file header, so the offsets below are those of the 40-byte
    // info header. Fields are put byte by byte, which keeps the file little-endian on any host.
    uint8_t* info = head + kEbmpFileHeaderBytes;
    Put32(info, m_info.biSize);
    Put32(info + 4, static_cast<uint32_t>(m_info.biWidth));
    Put32(info + 8, static_cast<uint32_t>(m_info.biHeight));
    Put16(info + 12, m_info.biPlanes);
    Put16(info + 14, m_info.biBitCount);
    Put32(info + 16, m_info.biCompression);
    Put32(info + 20, m_info.biSizeImage);
    Put32(info + 24, static_cast<uint32_t>(m_info.biXPelsPerMeter));
    Put32(info + 28, static_cast<uint32_t>(m_info.biYPelsPerMeter));
    Put32(info + 32, m_info.biClrUsed);
    Put32(info + 36, m_info.biClrImportant);
    int32_t status = SeekTo(0);
    if (status != 0) return status;
    if (m_fio->Write(head, kEbmpFileHeaderBytes) != kEbmpFileHeaderBytes) return -1;
    status = SeekTo(kEbmpFileHeaderBytes);
    if (status != 0) return status;
    if (m_fio->Write(info, 40) != 40) return -1;
    if (m_hasMasks != 0) {
      uint8_t maskBytes[kEbmpMaskBytes];
      for (int i = 0; i < 3; ++i) Put32(maskBytes + 4 * i, m_masks[i]);
      status = SeekTo(kEbmpHeadBytes);
      if (status != 0) return status;
      if (m_fio->Write(maskBytes, kEbmpMaskBytes) != kEbmpMaskBytes) return -1;
    }
    if (!m_palette.empty()) {
      // The table follows the masks when both are there.
      std::vector<uint8_t> table(4 * m_palette.size());
      for (size_t i = 0; i < m_palette.size(); ++i) Put32(table.data() + 4 * i, m_palette[i]);
      status = SeekTo(kEbmpHeadBytes + masks);
      if (status != 0) return status;
      const uint32_t bytes = static_cast<uint32_t>(table.size());
      if (m_fio->Write(table.data(), bytes) != bytes) return -1;
    }
    // Reached only when all parts are written, so on a newly opened encoder a failed header leaves
    // WriteLine refusing rows.
    m_linesWritten = 0;
    m_writing = 1;
    return 0;
  });
}

// The row must hold the full padded stride, since that many bytes are read from it. With 3 rows,
// the first call writes at m_pixelOffset + 2 × stride and the third at m_pixelOffset.
int32_t RavBGEbmp::WriteLine(const void* row) {
  return RavBGGuard(-1, [&]() -> int32_t {
    const int32_t rows = std::abs(m_info.biHeight);
    // Before WriteHeader the pixel offset is not this image's.
    if (m_open == 0 || m_writing == 0 || row == nullptr || m_linesWritten >= rows) return -1;
    const uint64_t stride = uint64_t(Stride());
    const int32_t status = SeekTo(m_pixelOffset + uint64_t(rows - m_linesWritten - 1) * stride);
    if (status != 0) return status;
    if (m_fio->Write(row, static_cast<uint32_t>(stride)) != stride) return -1;
    // Counted only on success, so a failed row can be sent again to the same place.
    ++m_linesWritten;
    return 0;
  });
}

// Nothing is left to write, as the header already holds the final sizes. Further rows are refused
// until the next WriteHeader.
int32_t RavBGEbmp::Finish() {
  m_writing = 0;
  return 0;
}

// Replaces the whole table; a null pointer or a size below 1 empties it. Only whole 4-byte entries
// count, so 10 bytes give 2. Must precede WriteHeader, because the table's length moves the
// pixels.
int32_t RavBGEbmp::SetPalette(const void* entries, int32_t bytes) {
  return RavBGGuard(-1, [&]() -> int32_t {
    m_palette.clear();
    if (bytes > 0 && entries != nullptr) {
      m_palette.resize(static_cast<size_t>(bytes / 4));
      std::memcpy(m_palette.data(), entries, 4 * m_palette.size());
    }
    return 0;
  });
}

int32_t RavBGEbmp::GetPaletteCount(int32_t image, int32_t selector) {
  if (image != 0 || !IsSelector(selector)) return -1;
  return static_cast<int32_t>(m_palette.size());
}

// The destination needs 4 bytes for each entry GetPaletteCount reports; with an empty palette it
// is left untouched and the call still succeeds.
int32_t RavBGEbmp::GetPalette(void* destination, int32_t image, int32_t selector) {
  if (image != 0 || !IsSelector(selector) || destination == nullptr) return -1;
  if (!m_palette.empty()) std::memcpy(destination, m_palette.data(), 4 * m_palette.size());
  return 0;
}

bool RavBGEbmp::GetMaskRecord(uint32_t masks[3]) {
  if (m_hasMasks == 0) return false;
  std::memcpy(masks, m_masks, sizeof m_masks);
  return true;
}
