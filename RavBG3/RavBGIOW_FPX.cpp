/*
 * Writes FlashPix files through a toolkit that creates the file by its path, so the device's byte
 * writer is not used. OpenFile starts the toolkit, SetHeader stores the size and depth, Prepare
 * creates the image from both, WriteLines passes the rows on and CloseFile ends it. m_image
 * describes the toolkit's open image, with its own copy of the size and row count, so that it can
 * be closed after the writer's own fields are reset.
 */
#include "RavBG3/RavBGIOW_FPX.h"

#include <cstring>
#include <new>

#include "RavBG3/RavBGIOFormatCodes.h"

namespace {

using namespace RavBGIOFormatCode;

constexpr int32_t kFpxWriterToolkitMemory = 8000000;
// Wider images are padded to their full height when closed early.
constexpr int32_t kPadWidth = 4096;

// Hands one DIB row to the toolkit: 24-bit rows as red, green, blue at bytes
// 2, 1, 0; 32-bit rows as alpha, red, green, blue at bytes 3, 2, 1, 0.
int32_t WriteRow(RavBFpxHandle image, const uint8_t* row, int32_t width, int32_t bits) {
  // The pixels are not copied: each component pointer addresses one byte of the first pixel, and
  // columnStride leads to the same component of the next. The row therefore has to stay valid
  // during the WriteLine call.
  RavBFpxPixelsIn pixels;
  pixels.width = width;
  if (bits == 24) {
    pixels.components = 3;
    pixels.component[0] = row + 2;
    pixels.component[1] = row + 1;
    pixels.component[2] = row;
    pixels.columnStride = 3;
  } else {
    pixels.components = 4;
    pixels.component[0] = row + 3;
    pixels.component[1] = row + 2;
    pixels.component[2] = row + 1;
    pixels.component[3] = row;
    pixels.columnStride = 4;
  }
  // Counts the pixel bytes without the DIB padding. One row is passed at a time, so WriteLines
  // steps over the padding itself.
  pixels.lineStride = width * pixels.columnStride;
  return RavBFpxGetToolkit().WriteLine(image, pixels);
}

}  // namespace

// Closes an image still open when the writer is destroyed without CloseFile, including the padding
// of a wide one.
RavBGIOW_FPX::~RavBGIOW_FPX() { CloseToolkitImage(); }

int16_t RavBGIOW_FPX::GetClassTag(char* text) {
  if (text == nullptr) return -7;
  std::strcpy(text, "RAVBGIOW_FPX");
  return 0;
}

int16_t RavBGIOW_FPX::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  static const uint32_t codes[] = {kExtension, kFilter, kBitDepthMask};
  if (index < 0 || index > 2) return -1;
  return GetFormatString(codes[index], value);
}

int16_t RavBGIOW_FPX::GetFormatString(uint32_t code, RavBFormatValue* value) {
  if (value == nullptr) return -1;
  switch (code) {
    case kExtension: return value->SetText("fpx", code) == 0 ? 0 : -1;
    case kFilter: return value->SetText("FlashPix [*.fpx]", code) == 0 ? 0 : -1;
    case kBitDepthMask: return value->SetInt(16, code) == 0 ? 0 : -1;
    default: return -1;
  }
}

// An open writer is refused with -8, so CloseFile belongs between two files.
int16_t RavBGIOW_FPX::OpenFile(const RavBFilePath* path, void* deviceArg1, void* deviceArg2) {
  if (IsOpen()) return -8;
  // The toolkit writes the file by its path.
  SetUseDevice(0);
  const int16_t status = RavBGIOW::OpenFile(path, deviceArg1, deviceArg2);
  if (status != 0) return status;
  // The flag keeps a writer that opens several files from initialising the toolkit again.
  if (m_image.initialised == 0) {
    RavBFpxGetToolkit().Initialise(kFpxWriterToolkitMemory);
    m_image.initialised = 1;
  }
  SetOpen(1);
  return 0;
}

// Keeps a copy of the whole header, which Prepare and WriteLines read later for the depth. Too
// little memory gives -2, other refusals -1.
int16_t RavBGIOW_FPX::SetHeader(const RavBBitmapInfoHeader* header, int32_t size) {
  if (size < static_cast<int32_t>(sizeof(RavBBitmapInfoHeader)) || !CheckBitmapInfo(header)) return -1;
  try {
    const auto* bytes = reinterpret_cast<const uint8_t*>(header);
    m_header.assign(bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    return -2;
  }
  if (header->biBitCount != 24 && header->biBitCount != 32) return -1;
  m_width = header->biWidth;
  // CheckBitmapInfo passes only top-down headers, so the negated height is positive: -600 becomes
  // 600.
  m_height = -header->biHeight;
  return 0;
}

// Takes only the quality, as two bytes with the low one first: 4B 00 is 75. It must be set before
// Prepare, which hands it to the toolkit.
int16_t RavBGIOW_FPX::SetFormatString(uint32_t code, RavBFormatValue* value) {
  if (value == nullptr || value->GetCode() != code || code != kQuality) return -1;
  if (value->GetCount() < 2 || value->GetData() == nullptr) return -1;
  const uint8_t* data = value->GetData();
  m_quality = static_cast<int16_t>(data[0] | data[1] << 8);
  return 0;
}

// Copies the header as the caller gave it, with its negative height. The destination needs room
// for the full size passed to SetHeader.
int16_t RavBGIOW_FPX::GetHeader(void* destination) {
  if (destination == nullptr) return -3;
  if (m_header.empty()) return -1;
  std::memcpy(destination, m_header.data(), m_header.size());
  return 0;
}

int16_t RavBGIOW_FPX::Prepare() {
  RavBFilePath path;
  const int16_t status = GetPath(&path);
  if (status != 0) return status;
  // Refuses a second image while one is open, since its handle would replace the first and leave
  // that one unclosed.
  if (m_image.created != 0 || m_header.empty()) return -1;
  const RavBBitmapInfoHeader* header = reinterpret_cast<const RavBBitmapInfoHeader*>(m_header.data());
  RavBFpxHandle handle = 0;
  if (RavBFpxGetToolkit().CreateImage(path.GetFullPath(), m_width, m_height, header->biBitCount, &handle) != 0) {
    return -1;
  }
  m_image.handle = handle;
  m_image.width = m_width;
  m_image.height = m_height;
  m_image.bitsPerPixel = header->biBitCount;
  // Marked as created before the quality is set, so that if that step fails, CloseFile or the
  // destructor still closes the image.
  m_image.created = 1;
  m_image.rowsWritten = 0;
  if (RavBFpxGetToolkit().SetCompressionQuality(handle, m_quality) != 0) return -1;
  SetOpen(1);
  if (RavBProgress* progress = GetProgress()) progress->SetRange(0, m_height);
  m_rowsWritten = 0;
  return 0;
}

int16_t RavBGIOW_FPX::WriteLines(int32_t count, int32_t* written, const void* rows) {
  if (written != nullptr) *written = 0;
  if (rows == nullptr || count <= 0 || m_header.empty()) return -1;
  const RavBBitmapInfoHeader* header = reinterpret_cast<const RavBBitmapInfoHeader*>(m_header.data());
  const int32_t bits = header->biBitCount;
  if (bits != 24 && bits != 32) return -1;
  // The step between source rows includes the DIB padding: 24-bit rows of width 5 lie 16 bytes
  // apart, though 15 are used.
  const int64_t rowBytes = RavBDibRowBytes(m_width, bits);
  const auto* source = static_cast<const uint8_t*>(rows);
  RavBProgress* progress = GetProgress();
  for (int32_t i = 0; i < count; ++i) {
    if (WriteRow(m_image.handle, source + rowBytes * i, m_width, bits) != 0) return -1;
    ++m_rowsWritten;
    ++m_image.rowsWritten;
    if (written != nullptr) *written = i + 1;
    // The row is counted before the sink is asked, so on -4 *written includes the row just stored.
    if (progress != nullptr && progress->SetPosition(m_rowsWritten) != 0) return -4;
  }
  return 0;
}

// Does nothing without an open image, so CloseFile and the destructor can both call it.
void RavBGIOW_FPX::CloseToolkitImage() {
  if (m_image.created == 0) return;
  // An image 5000 wide and 3000 high with 1200 rows written gets 1800 more; one 4096 wide or less
  // is closed as it stands.
  if (m_image.width > kPadWidth && m_image.rowsWritten < m_image.height) {
    // The toolkit wants every row of a wide image; the rest are black.
    const int32_t bytesPerPixel = m_image.bitsPerPixel / 8;
    std::vector<uint8_t> zeros(static_cast<size_t>(m_image.width) * static_cast<size_t>(bytesPerPixel), 0);
    while (m_image.rowsWritten < m_image.height) {
      // The result is ignored and the count rises regardless, so the loop ends even if the toolkit
      // refuses rows.
      WriteRow(m_image.handle, zeros.data(), m_image.width, m_image.bitsPerPixel);
      ++m_image.rowsWritten;
    }
  }
  RavBFpxGetToolkit().CloseImage(m_image.handle);
  m_image.handle = 0;
  m_image.created = 0;
}

int16_t RavBGIOW_FPX::CloseFile() {
  // The quality returns to its default here, so a caller has to set it again for each file.
  m_quality = kDefaultQuality;
  m_width = 0;
  m_height = 0;
  m_header.clear();
  m_rowsWritten = 0;
  // Runs before the base class closes the file. It works from m_image, so the width and height
  // cleared above do not affect the padding.
  CloseToolkitImage();
  RavBGIOW::CloseFile();
  return 0;
}
