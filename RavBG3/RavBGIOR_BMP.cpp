/*
 * Loads a whole bitmap file into memory when its image is selected, decodes it into a header block
 * with a DIB bound to it, and then copies rows out on request. The byte reader must be set before
 * SelectImage, which has LoadImage do the decoding and marks the image selected only on success.
 * Size, header and row queries then work from the DIB and its block, not from the file. Close
 * drops everything, after which an image can be selected again.
 */
#include "RavBG3/RavBGIOR_BMP.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "RavBG3/RavBGIOFormatCodes.h"
#include "RavBG3/RavBGBmpDecode.h"

namespace {

using namespace RavBGIOFormatCode;

}  // namespace

RavBGIOR_BMP::~RavBGIOR_BMP() { FreeImage(); }

// Lets a caller record the error number and return its status in one statement; the error number
// comes first.
int16_t RavBGIOR_BMP::Fail(int32_t errorNo, int16_t status) {
  SetErrorNo(errorNo);
  return status;
}

// The DIB is released before the block and file bytes it may point into. Calling this twice is
// harmless, since the block pointer is nulled and the vectors are emptied.
void RavBGIOR_BMP::FreeImage() {
  m_dib.Free();
  RavZFreeMemory(m_block);
  m_block = nullptr;
  m_fileData.clear();
  m_fileData.shrink_to_fit();
  m_rowBlock.clear();
  m_rowBlock.shrink_to_fit();
}

// The caller's buffer needs at least 13 bytes: 12 characters and the terminator.
int16_t RavBGIOR_BMP::GetClassTag(char* text) {
  if (text == nullptr) return -7;
  std::strcpy(text, "RavBGIOR_BMP");
  return 0;
}

int16_t RavBGIOR_BMP::GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) {
  // There is only one size, so the indices -3 to 0 all give the same answer.
  if (sizeIndex < -3 || sizeIndex > 0) return Fail(1004, -1);
  if (!m_dib.IsValid()) return Fail(2008, -1);
  if (width != nullptr) *width = m_dib.GetWidth();
  if (height != nullptr) *height = m_dib.GetAbsHeight();
  return 0;
}

int32_t RavBGIOR_BMP::GetImageInfoSize() {
  if (m_selected == 0) return Fail(2003, -1);
  const int32_t size = m_dib.GetHeaderSize(3);
  if (size < 0) return Fail(2008, -1);
  return size;
}

int16_t RavBGIOR_BMP::GetImageInfo(RavBBitmapInfoHeader* info) {
  const int32_t size = GetImageInfoSize();
  // The cast keeps the comparison signed, so the -1 of a failed size query is rejected here too.
  if (size < static_cast<int32_t>(sizeof(RavBBitmapInfoHeader)) || info == nullptr) return -1;
  std::memcpy(info, m_block, static_cast<size_t>(size));
  const int32_t rows = m_dib.GetAbsHeight();
  // A negative height is the bitmap convention for top row first, which is row order 1.
  info->biHeight = m_rowOrder == 1 ? -rows : rows;
  // Rows are delivered padded, whatever their stored form.
  info->biSizeImage = static_cast<uint32_t>(GetImageBytes());
  return 0;
}

const uint8_t* RavBGIOR_BMP::ReadLines(int32_t count, int32_t* countOut, void* buffer) {
  const int32_t rows = m_dib.GetAbsHeight();
  const int32_t line = GetCurrentLine();
  if (m_selected == 0 || line < 0 || line >= rows || count <= 0) {
    if (countOut != nullptr) *countOut = -1;
    SetErrorNo(2010);
    return nullptr;
  }
  // Rows stored without padding are delivered padded.
  return CopyBitmapRows(m_dib, m_rowOrder, GetRowBytes(), count, countOut, buffer, m_rowBlock,
                        m_rowOrder == 1 ? 2011 : 2012);
}

// Only the line counter moves: the pixels are already in memory, so nothing is read again.
int16_t RavBGIOR_BMP::Rewind() {
  if (GetByteReader() == nullptr) return Fail(2009, -1);
  SetCurrentLine(0);
  return 0;
}

int16_t RavBGIOR_BMP::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  if (index == 0) return GetFormatString(kExtension, value) == 0 ? 0 : -1;
  if (index == 1) return GetFormatString(kFilter, value) == 0 ? 0 : -1;
  return -1;
}

int16_t RavBGIOR_BMP::GetFormatString(uint32_t code, RavBFormatValue* value) {
  if (value == nullptr) return -1;
  if (code == kExtension) return value->SetText("bmp", code) == 0 ? 0 : -1;
  if (code == kFilter) return value->SetText("Bitmap Image[*.bmp]", code) == 0 ? 0 : -1;
  return -1;
}

int16_t RavBGIOR_BMP::SetRowOrder(int32_t order) {
  // Kept on purpose: the stored order is checked, not the argument (any value
  // is stored once; the next change is then refused).  docs/kept-behaviours.md
  if (m_rowOrder != 1 && m_rowOrder != 2) return Fail(1004, -3);
  m_rowOrder = static_cast<uint8_t>(order);
  return 0;
}

int32_t RavBGIOR_BMP::GetHeight() { return m_dib.GetAbsHeight(); }

int32_t RavBGIOR_BMP::GetWidth() { return m_dib.GetWidth(); }

int32_t RavBGIOR_BMP::GetRowBytes() {
  if (!m_dib.IsValid()) return 0;
  // Rounds the row up to a multiple of 4 bytes in 64-bit arithmetic: 5 pixels of 24 bits are 120
  // bits, (120 + 31) / 32 = 4 words, so 16 bytes. A result too large for int32_t becomes 0.
  const int64_t bytes = (int64_t{m_dib.GetWidth()} * m_dib.GetBitCount() + 31) / 32 * 4;
  return bytes > 0x7FFFFFFF ? 0 : static_cast<int32_t>(bytes);
}

int32_t RavBGIOR_BMP::GetImageBytes() {
  const int64_t bytes = int64_t{GetRowBytes()} * m_dib.GetAbsHeight();
  return bytes > 0x7FFFFFFF ? 0 : static_cast<int32_t>(bytes);
}

int16_t RavBGIOR_BMP::SelectImage(int32_t index) {
  if (index != 0) return Fail(1004, -1);
  // A second selection is refused until Close clears the first.
  if (m_selected != 0) return Fail(2004, -1);
  if (GetByteReader() == nullptr) return Fail(2009, -1);
  int16_t status = -1;
  try {
    status = LoadImage();
  } catch (const std::bad_alloc&) {
    status = Fail(1003, -1);
  }
  // A failed load may leave file bytes or a partly built block behind, so they are freed before
  // the status is returned.
  if (status != 0) {
    FreeImage();
    return status;
  }
  if (RavBProgress* progress = GetProgress()) progress->SetRange(0, m_dib.GetAbsHeight());
  m_selected = 1;
  SetImageSelected(1);
  SetCurrentLine(0);
  return 0;
}

int16_t RavBGIOR_BMP::LoadImage() {
  RavBMRead* reader = GetByteReader();
  const int64_t fileSize = reader->GetSize();
  const int16_t status = reader->SeekStart(0);
  if (status != 0) return Fail(1000, status);
  FreeImage();
  if (fileSize < 2) return Fail(2002, -1);
  // The whole file: the DIB reads uncompressed rows where they lie in it.
  m_fileData.resize(static_cast<size_t>(fileSize));
  int32_t got = 0;
  reader->Read(static_cast<int32_t>(fileSize), &got, m_fileData.data());
  // The byte count decides, not the result of Read: a short read fails as 2002 before any
  // decoding.
  if (got != fileSize) return Fail(2002, -1);
  RavBGBmpFailure failure;
  bool runLength = false;
  uint32_t alphaMask = 0;
  if (!RavBGDecodeBmp(RavZByteView(m_fileData.data(), m_fileData.size()), m_dib, m_block, &runLength, failure,
                      &alphaMask, m_limits)) {
    return Fail(failure.errorNo, failure.status);
  }
  // Run-length pixels were expanded into the block, so the file bytes can go. Otherwise the DIB
  // still points into m_fileData, which must then stay unchanged in size until FreeImage.
  if (runLength) {
    m_fileData.clear();
    m_fileData.shrink_to_fit();
  } else if (alphaMask == 0) {
    MarkPaddingOpaque();
  }
  return 0;
}

void RavBGIOR_BMP::MarkPaddingOpaque() {
  // The rows are described by the colour masks alone, so whoever reads them
  // takes the bits outside the masks as alpha.  In a file that declares no
  // alpha those bits are padding (mostly zero, which would read as fully
  // transparent): they are set, so the rows read as opaque.
  const int32_t bits = m_dib.GetBitCount();
  if (bits != 16 && bits != 32) return;
  uint32_t colour = 0x00FFFFFF;
  if (m_block->biCompression == BI_BITFIELDS) colour = m_dib.GetMask(0) | m_dib.GetMask(1) | m_dib.GetMask(2);
  const uint32_t pixelBits = bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
  // With 16-bit masks 0x7C00, 0x03E0 and 0x001F, colour is 0x7FFF and padding 0x8000. For 32 bits
  // without bit fields it is 0xFF000000.
  const uint32_t padding = ~colour & pixelBits;
  if (padding == 0) return;
  const int32_t width = m_dib.GetWidth();
  const int32_t bytes = bits / 8;
  const int64_t used = int64_t{width} * bytes;
  if (used > m_dib.GetStride()) return;
  uint8_t set[4];
  // Split low byte first to match the pixel's byte order in memory: 0x8000 gives 0x00, 0x80.
  for (int32_t b = 0; b < 4; ++b) set[b] = static_cast<uint8_t>(padding >> (8 * b));
  for (int32_t y = 0; y < m_dib.GetAbsHeight(); ++y) {
    uint8_t* row = m_dib.GetLinePointer(y);
    if (row == nullptr) return;
    for (int64_t at = 0; at < used; at += bytes) {
      // OR leaves the colour bits as they are, and the change touches only the loaded copy, not
      // the source.
      for (int32_t b = 0; b < bytes; ++b) row[at + b] |= set[b];
    }
  }
}

// The row order and decode limits survive and apply to the next selection.
int16_t RavBGIOR_BMP::Close() {
  m_selected = 0;
  SetImageSelected(0);
  FreeImage();
  SetErrorNo(0);
  return 0;
}
