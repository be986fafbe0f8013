/*
 * Builds the 14-byte file header and the bitmap info in one buffer, then writes that buffer and
 * the rows through the device writer by seeking to each position. The order is BeginPage,
 * SetHeader, WriteLines as often as needed, then EndPage. The buffer also serves as the mark that
 * a header is set: while it is empty, WriteLines and the getters that test it return -1.
 * m_rowsWritten carries the place in the image from one WriteLines call to the next.
 */
#include "RavBG3/RavBGIOW_BMP.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "RavBG3/RavBGIOFormatCodes.h"

namespace {

using namespace RavBGIOFormatCode;

// 1, 4, 8, 16, 24 and 32 bits.
constexpr int32_t kDepths = 63;

// Stores the low byte first, as bitmap files require, whatever the byte order of the machine:
// 0x1234 becomes 34 12.
void Store16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void Store32(uint8_t* at, uint32_t v) {
  Store16(at, v & 0xFFFF);
  Store16(at + 2, v >> 16);
}

}  // namespace

int16_t RavBGIOW_BMP::GetClassTag(char* text) {
  if (text == nullptr) return -7;
  std::strcpy(text, "RavBGIOW_BMP");
  return 0;
}

int16_t RavBGIOW_BMP::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  static const uint32_t codes[] = {kExtension, kFilter, kBitDepthMask};
  if (index < 0 || index > 2) return -1;
  return GetFormatString(codes[index], value);
}

int16_t RavBGIOW_BMP::GetFormatString(uint32_t code, RavBFormatValue* value) {
  if (value == nullptr) return -1;
  switch (code) {
    case kExtension: return value->SetText("bmp", code) == 0 ? 0 : -1;
    case kFilter: return value->SetText("Bitmap Image[*.bmp]", code) == 0 ? 0 : -1;
    case kBitDepthMask: return value->SetInt(kDepths, code) == 0 ? 0 : -1;
    default: return -1;
  }
}

// Needs a bound device writer, and refuses a second page until EndPage has closed the first.
int16_t RavBGIOW_BMP::BeginPage(int32_t page) {
  if (m_pageOpen != 0 || GetDeviceWriter() == nullptr || page != 0) return -1;
  m_pageOpen = 1;
  return 0;
}

int16_t RavBGIOW_BMP::IsPageOpen(int32_t* page) {
  if (page != nullptr) *page = 0;
  return m_pageOpen;
}

int16_t RavBGIOW_BMP::EndPage() {
  m_fileHeader.clear();
  m_fileHeader.shrink_to_fit();
  m_pageOpen = 0;
  return 0;
}

// Fills the first 14 bytes of a buffer that SetHeader has already sized. For a 40-byte info and 24
// image bytes, the file size field is 14 + 40 + 24 = 78 and the pixel offset is 54.
void RavBGIOW_BMP::PutFileHeader() {
  uint8_t* at = m_fileHeader.data();
  at[0] = 'B';
  at[1] = 'M';
  Store32(at + 2, static_cast<uint32_t>(int64_t{kFileHeaderBytes} + m_infoSize + m_imageBytes));
  Store16(at + 6, 0);
  Store16(at + 8, 0);
  Store32(at + 10, static_cast<uint32_t>(kFileHeaderBytes + m_infoSize));
}

// The size counts everything that follows the header structure too, such as a colour table, and
// that many bytes must be readable at the pointer. They are copied, so the caller's header stays
// unchanged.
int16_t RavBGIOW_BMP::SetHeader(const RavBBitmapInfoHeader* header, int32_t size) {
  if (header == nullptr || m_pageOpen == 0 || GetDeviceWriter() == nullptr) return -1;
  if (size < static_cast<int32_t>(sizeof(RavBBitmapInfoHeader)) || !CheckBitmapInfo(header)) return -1;
  const int32_t rowBytes = RavBDibRowBytes(header->biWidth, header->biBitCount);
  if (rowBytes <= 0 || header->biBitCount > 32) return -1;
  // CheckBitmapInfo lets only top-down headers through, so biHeight is negative here and -480
  // gives 480 rows. The 64-bit type also keeps the product below from overflowing before the size
  // test.
  const int64_t rows = -int64_t{header->biHeight};
  const int64_t image = rowBytes * rows;
  // Every offset the writer seeks to must fit the byte writer's positions.
  if (kFileHeaderBytes + int64_t{size} + image > 0x7FFFFFFF) return -1;
  try {
    m_fileHeader.assign(static_cast<size_t>(kFileHeaderBytes + size), 0);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::memcpy(m_fileHeader.data() + kFileHeaderBytes, header, static_cast<size_t>(size));
  m_infoSize = size;
  m_rowBytes = rowBytes;
  m_height = header->biHeight;
  m_imageBytes = static_cast<int32_t>(image);
  // The file stores rows bottom-up: the copy's height is positive.
  const int32_t height = static_cast<int32_t>(rows);
  std::memcpy(m_fileHeader.data() + kFileHeaderBytes + offsetof(RavBBitmapInfoHeader, biHeight), &height, 4);
  // Has to follow the assignments above, because it reads m_infoSize and m_imageBytes.
  PutFileHeader();
  m_headerWritten = 0;
  m_rowsWritten = 0;
  return 0;
}

// Changes only the size recorded in the file header, not where rows go. SetHeader computes the
// value afresh, so a size set earlier than that is replaced.
int16_t RavBGIOW_BMP::SetDataSize(int32_t size) {
  if (size <= 0) return -1;
  m_imageBytes = size;
  if (!m_fileHeader.empty()) PutFileHeader();
  return 0;
}

int16_t RavBGIOW_BMP::WriteLines(int32_t count, int32_t* written, const void* rows) {
  RavBMWrite* writer = GetDeviceWriter();
  if (writer == nullptr || m_pageOpen == 0) {
    if (written != nullptr) *written = -1;
    return -1;
  }
  const int32_t height = AbsHeight();
  // Rows past the last would land over the headers.
  if (rows == nullptr || count <= 0 || m_fileHeader.empty() || m_rowsWritten >= height) return -1;
  auto fail = [&](int16_t status) {
    if (written != nullptr) *written = -1;
    return status;
  };
  RavBProgress* progress = GetProgress();
  // The headers go out with the first rows, not in SetHeader, so a SetDataSize call between the
  // two still reaches the file. The flag is set only after a full write, and a failed attempt is
  // repeated by the next call.
  if (m_headerWritten == 0) {
    if (progress != nullptr) progress->SetRange(0, height);
    int16_t status = writer->SeekStart(0);
    if (status != 0) return fail(status);
    const int32_t bytes = static_cast<int32_t>(m_fileHeader.size());
    int32_t done = 0;
    status = writer->Write(bytes, &done, m_fileHeader.data());
    if (status != 0) return fail(status);
    if (done != bytes) return fail(-1);
    m_headerWritten = 1;
  }
  // A call is cut to the rows still missing: with height 10, 8 rows written and a count of 5, only
  // 2 are taken.
  const int32_t left = height - m_rowsWritten;
  const int32_t n = count < left ? count : left;
  const auto* source = static_cast<const uint8_t*>(rows);
  const int64_t headerBytes = static_cast<int64_t>(m_fileHeader.size());
  int32_t i = 0;
  for (; i < n; ++i) {
    // A nonzero answer from the progress sink stops the loop, yet the call returns 0; the caller
    // sees the stop only by *written being lower than its count.
    if (progress != nullptr && progress->SetPosition(m_rowsWritten + i) != 0) break;
    // The caller's top row is the file's last.
    const int64_t at = headerBytes + int64_t{height - m_rowsWritten - i - 1} * m_rowBytes;
    // With 54 header bytes, height 100 and 12-byte rows, the first row goes to 54 + 99 * 12 = 1242
    // and the last one to 54.
    if (writer->SeekStart(static_cast<int32_t>(at)) != 0) return fail(-1);
    int32_t done = 0;
    const int16_t status = writer->Write(m_rowBytes, &done, source + int64_t{i} * m_rowBytes);
    if (status != 0) return fail(status);
    if (done != m_rowBytes) return fail(-1);
  }
  if (written != nullptr) *written = i;
  // The failing returns above skip this, so a repeated call puts the same rows in the same places.
  m_rowsWritten += i;
  if (m_rowsWritten == height && progress != nullptr) progress->SetPosition(height);
  return 0;
}

// The destination must hold GetHeaderSize() bytes. The copy has the positive height stored for the
// file, not the caller's negative one.
int16_t RavBGIOW_BMP::GetHeader(void* destination) {
  if (destination == nullptr || m_fileHeader.empty()) return -1;
  std::memcpy(destination, m_fileHeader.data() + kFileHeaderBytes, static_cast<size_t>(m_infoSize));
  return 0;
}

int32_t RavBGIOW_BMP::GetHeight() { return m_fileHeader.empty() ? -1 : AbsHeight(); }

int32_t RavBGIOW_BMP::GetWidth() {
  if (m_fileHeader.empty()) return -1;
  int32_t width = 0;
  // Copied bytewise because the field lies at offset 18 of the buffer, which is not aligned for a
  // 32-bit read.
  std::memcpy(&width, m_fileHeader.data() + kFileHeaderBytes + offsetof(RavBBitmapInfoHeader, biWidth), 4);
  return width;
}

int32_t RavBGIOW_BMP::GetLineBytes() { return m_fileHeader.empty() ? -1 : m_rowBytes; }
