#include "RavBG3/RavBGIOR_BMP.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "RavBG3/RavBGIOFormatCodes.h"
#include "RavZ/foundation/RavZByteReader.h"

namespace {

using namespace RavBGIOFormatCode;

constexpr int64_t kFileHeaderBytes = 14;
constexpr uint32_t kCoreHeaderBytes = 12;
constexpr uint32_t kInfoHeaderBytes = 40;
// Bytes read at the start: file header and the 40-byte information header.
constexpr int32_t kHeadBytes = 54;
// File header and OS/2 core header.
constexpr int32_t kCoreHeadBytes = 26;
constexpr int32_t kMaskBytes = 12;
// Run-length images are expanded into a block of their full size, so their
// sides are limited.
constexpr int64_t kMaxRunLengthSide = 32767;

// The OS/2 core header, as stored after the file header.
struct RavBBmpCoreHeader {
  DWORD bcSize;
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
};
static_assert(sizeof(RavBBmpCoreHeader) == 12, "core header is 12 bytes");

// Little-endian decoders of the stored records; false when the bytes end
// inside the record.
bool DecodeFileHeader(RavZByteReader& in, BITMAPFILEHEADER& h) {
  h.bfType = in.u16le();
  h.bfSize = in.u32le();
  h.bfReserved1 = in.u16le();
  h.bfReserved2 = in.u16le();
  h.bfOffBits = in.u32le();
  return in.ok();
}

bool DecodeCoreHeader(RavZByteReader& in, RavBBmpCoreHeader& h) {
  h.bcSize = in.u32le();
  h.bcWidth = in.u16le();
  h.bcHeight = in.u16le();
  h.bcPlanes = in.u16le();
  h.bcBitCount = in.u16le();
  return in.ok();
}

bool DecodeInfoHeader(RavZByteReader& in, BITMAPINFOHEADER& h) {
  h.biSize = in.u32le();
  h.biWidth = in.i32le();
  h.biHeight = in.i32le();
  h.biPlanes = in.u16le();
  h.biBitCount = in.u16le();
  h.biCompression = in.u32le();
  h.biSizeImage = in.u32le();
  h.biXPelsPerMeter = in.i32le();
  h.biYPelsPerMeter = in.i32le();
  h.biClrUsed = in.u32le();
  h.biClrImportant = in.u32le();
  return in.ok();
}

// Bytes of one row stored without padding; -1 for a bit count without one.
int64_t PackedRowBytes(int64_t width, int32_t bits) {
  switch (bits) {
    case 1: return (width + 7) / 8;
    case 4: return (width + 1) / 2;
    case 8: return width;
    case 16: return 2 * width;
    case 24: return 3 * width;
    case 32: return 4 * width;
    case 48: return 6 * width;
    default: return -1;
  }
}

int64_t PaddedRowBytes(int64_t width, int32_t bits) { return (width * bits + 31) / 32 * 4; }

// Compression codes and the bit counts they go with.
bool CompressionFits(uint32_t compression, int32_t bits) {
  switch (compression) {
    case BI_RGB: return true;
    case BI_RLE8: return bits == 8;
    case BI_RLE4: return bits == 4;
    case BI_BITFIELDS: return bits == 16 || bits == 32;
    default: return false;
  }
}

}  // namespace

RavBGIOR_BMP::~RavBGIOR_BMP() { FreeImage(); }

int16_t RavBGIOR_BMP::Fail(int32_t errorNo, int16_t status) {
  SetErrorNo(errorNo);
  return status;
}

void RavBGIOR_BMP::FreeImage() {
  m_dib.Free();
  RavZFreeMemory(m_block);
  m_block = nullptr;
  m_fileData.clear();
  m_fileData.shrink_to_fit();
  m_rowBlock.clear();
  m_rowBlock.shrink_to_fit();
}

int16_t RavBGIOR_BMP::GetClassTag(char* text) {
  if (text == nullptr) return -7;
  std::strcpy(text, "RavBGIOR_BMP");
  return 0;
}

int16_t RavBGIOR_BMP::GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) {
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
  if (size < static_cast<int32_t>(sizeof(RavBBitmapInfoHeader)) || info == nullptr) return -1;
  std::memcpy(info, m_block, static_cast<size_t>(size));
  const int32_t rows = m_dib.GetAbsHeight();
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
  if (count > rows - line) count = rows - line;
  const int64_t rowBytes = GetRowBytes();
  const int64_t stored = m_dib.GetStride();
  const int64_t copied = stored < rowBytes ? stored : rowBytes;
  // Without a caller buffer the rows go, in the same order, into a block of
  // the reader's own, valid until the next call.
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (out == nullptr) {
    try {
      m_rowBlock.assign(static_cast<size_t>(rowBytes * count), 0);
    } catch (const std::bad_alloc&) {
      if (countOut != nullptr) *countOut = -1;
      SetErrorNo(1003);
      return nullptr;
    }
    out = m_rowBlock.data();
  }
  RavBProgress* progress = GetProgress();
  int32_t done = 0;
  for (; done < count; ++done) {
    if (progress != nullptr && progress->SetPosition(line + done) != 0) break;
    const int32_t y = m_rowOrder == 1 ? line + done : rows - line - done - 1;
    const uint8_t* source = m_dib.GetLinePointer(y);
    if (source == nullptr) {
      SetCurrentLine(line + done);
      if (countOut != nullptr) *countOut = done;
      SetErrorNo(m_rowOrder == 1 ? 2011 : 2012);
      return nullptr;
    }
    uint8_t* row = out + rowBytes * done;
    std::memcpy(row, source, static_cast<size_t>(copied));
    if (copied < rowBytes) std::memset(row + copied, 0, static_cast<size_t>(rowBytes - copied));
  }
  SetCurrentLine(line + done);
  if (countOut != nullptr) *countOut = done;
  if (line + done == rows && progress != nullptr) progress->SetPosition(rows);
  return out;
}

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
  if (m_rowOrder != 1 && m_rowOrder != 2) return Fail(1004, -3);
  m_rowOrder = static_cast<uint8_t>(order);
  return 0;
}

int32_t RavBGIOR_BMP::GetHeight() { return m_dib.GetAbsHeight(); }

int32_t RavBGIOR_BMP::GetWidth() { return m_dib.GetWidth(); }

int32_t RavBGIOR_BMP::GetRowBytes() {
  if (!m_dib.IsValid()) return 0;
  const int64_t bytes = PaddedRowBytes(m_dib.GetWidth(), m_dib.GetBitCount());
  return bytes > 0x7FFFFFFF ? 0 : static_cast<int32_t>(bytes);
}

int32_t RavBGIOR_BMP::GetImageBytes() {
  const int64_t bytes = int64_t{GetRowBytes()} * m_dib.GetAbsHeight();
  return bytes > 0x7FFFFFFF ? 0 : static_cast<int32_t>(bytes);
}

int16_t RavBGIOR_BMP::SelectImage(int32_t index) {
  if (index != 0) return Fail(1004, -1);
  if (m_selected != 0) return Fail(2004, -1);
  if (GetByteReader() == nullptr) return Fail(2009, -1);
  int16_t status = -1;
  try {
    status = LoadImage();
  } catch (const std::bad_alloc&) {
    status = Fail(1003, -1);
  }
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
  int16_t status = reader->SeekStart(0);
  if (status != 0) return Fail(1000, status);
  uint8_t head[kHeadBytes] = {};
  int32_t got = 0;
  reader->Read(kHeadBytes, &got, head);
  if (got < 2 || fileSize < got) return Fail(2002, -1);
  if (head[0] != 'B' || head[1] != 'M') return Fail(2013, kBadFile);
  FreeImage();

  RavZByteReader in(head, static_cast<uint64_t>(got));
  BITMAPFILEHEADER fileHeader{};
  uint32_t headerSize = 0;
  if (!DecodeFileHeader(in, fileHeader) || !in.peekIn(RavZByteOrder::Little, headerSize)) return Fail(2002, -1);

  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 0;
  uint32_t compression = BI_RGB;
  int32_t entries = 0;
  int64_t tableOffset = 0;
  int64_t entryBytes = 4;
  bool os2 = false;
  BITMAPINFOHEADER info{};
  if (headerSize == kCoreHeaderBytes) {
    RavBBmpCoreHeader core{};
    if (got < kCoreHeadBytes || !DecodeCoreHeader(in, core)) return Fail(2002, -1);
    os2 = true;
    width = core.bcWidth;
    height = core.bcHeight;
    bits = core.bcBitCount;
    entries = RavZDIBPaletteSize(bits);
    if (entries < 0) return Fail(2001, -1);
    tableOffset = kFileHeaderBytes + kCoreHeaderBytes;
    entryBytes = 3;
  } else {
    if (got < kHeadBytes || !DecodeInfoHeader(in, info)) return Fail(2002, -1);
    width = info.biWidth;
    height = info.biHeight;
    bits = info.biBitCount;
    compression = info.biCompression;
    uint32_t used = info.biClrUsed;
    uint32_t important = info.biClrImportant;
    if (used == 0xFFFFFF) {
      used = 0;
      if (important == 0xFFFFFF) important = 0;
    }
    if (bits == 24) used = important = 0;
    const int32_t full = RavZDIBPaletteSize(bits);
    if (full < 0 || used > static_cast<uint32_t>(full)) return Fail(2014, kBadFile);
    if (!CompressionFits(compression, bits)) return Fail(2014, kBadFile);
    entries = used != 0 ? static_cast<int32_t>(used) : full;
    // The table follows the header, whatever its length; only the 40-byte
    // header keeps its bit-field masks outside, between header and table.
    tableOffset = kFileHeaderBytes + int64_t{headerSize};
    if (headerSize == kInfoHeaderBytes && compression == BI_BITFIELDS) tableOffset += kMaskBytes;
  }

  const bool runLength = compression == BI_RLE8 || compression == BI_RLE4;
  const int64_t rows = std::llabs(int64_t{height});
  if (width < 1 || height == 0 || height == INT32_MIN) return Fail(2008, -1);
  if (runLength && (width > kMaxRunLengthSide || rows > kMaxRunLengthSide)) return Fail(2008, -1);
  const int64_t pixelOffset = fileHeader.bfOffBits;
  if (pixelOffset > fileSize) return Fail(2005, kBadFile);

  // The block: header, masks and table, and for run-length files the pixels.
  int32_t createBits = bits;
  if (bits == 32 && compression == BI_RGB) createBits |= RAVZ_DIB_NO_MASKS;
  uint32_t blockSize = 0;
  m_block = RavZDIBCreate(width, height, createBits, runLength ? 2 : 1, entries, &blockSize, 0);
  if (m_block == nullptr) return Fail(os2 ? 2000 : 2008, -1);
  if (!os2) {
    m_block->biXPelsPerMeter = info.biXPelsPerMeter;
    m_block->biYPelsPerMeter = info.biYPelsPerMeter;
  }
  auto* blockBytes = reinterpret_cast<uint8_t*>(m_block);
  const int64_t blockMasks = m_block->biCompression == BI_BITFIELDS ? kMaskBytes : 0;

  if (compression == BI_BITFIELDS) {
    const int64_t needed = int64_t{m_block->biSizeImage} + kMaskBytes + kHeadBytes;
    if (fileSize < needed) return Fail(2015, -1);
    status = reader->SeekStart(kHeadBytes);
    if (status != 0) return Fail(1000, status);
    uint8_t masks[kMaskBytes] = {};
    reader->Read(kMaskBytes, &got, masks);
    if (got != kMaskBytes) return Fail(2002, -1);
    RavZByteReader maskIn(masks, kMaskBytes);
    for (int i = 0; i < 3; ++i) {
      const uint32_t mask = maskIn.u32le();
      std::memcpy(blockBytes + kInfoHeaderBytes + 4 * i, &mask, 4);
    }
  } else if (bits == 16) {
    // Uncompressed 16-bit pixels are 5-5-5; no masks are stored.
    const uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    std::memcpy(blockBytes + kInfoHeaderBytes, masks, sizeof(masks));
  }

  if (entries > 0) {
    const int64_t tableBytes = entryBytes * entries;
    if (tableOffset + tableBytes > fileSize) return Fail(2002, -1);
    status = reader->SeekStart(static_cast<int32_t>(tableOffset));
    if (status != 0) return Fail(1000, status);
    uint8_t table[256 * 4] = {};
    reader->Read(static_cast<int32_t>(tableBytes), &got, table);
    if (got != tableBytes) return Fail(2002, -1);
    auto* palette = reinterpret_cast<RGBQUAD*>(blockBytes + kInfoHeaderBytes + blockMasks);
    for (int32_t i = 0; i < entries; ++i) {
      const uint8_t* entry = table + entryBytes * i;
      palette[i] = RGBQUAD{entry[0], entry[1], entry[2], 0};
    }
  }

  const int64_t packed = PackedRowBytes(width, bits);
  if (packed < 0) return Fail(2016, kBadFile);
  const int64_t padded = PaddedRowBytes(width, bits);
  int64_t rowBytes = padded;
  if (!runLength) {
    // The block maker refused images above 2^31 - 1 bytes, so these sums fit.
    if (fileSize >= padded * rows + pixelOffset) {
      rowBytes = padded;
    } else if (fileSize == packed * rows + pixelOffset) {
      rowBytes = packed;
    } else if (fileSize < packed * rows + pixelOffset) {
      return Fail(2005, kBadFile);
    } else {
      return Fail(2006, kBadFile);
    }
  }

  status = reader->SeekStart(static_cast<int32_t>(pixelOffset));
  if (status != 0) return Fail(1000, status);
  const int64_t dataBytes = fileSize - pixelOffset;
  m_fileData.resize(static_cast<size_t>(dataBytes));
  reader->Read(static_cast<int32_t>(dataBytes), &got, m_fileData.data());
  if (got != dataBytes) return Fail(2002, -1);

  if (runLength) {
    // The coded header names the run-length form; the decoder writes the
    // expanded bitmap over the whole block.
    const size_t sourceBytes = kInfoHeaderBytes + 4 * static_cast<size_t>(entries);
    std::vector<uint8_t> source(blockBytes, blockBytes + sourceBytes);
    BITMAPINFOHEADER coded{};
    std::memcpy(&coded, source.data(), sizeof(coded));
    coded.biCompression = compression;
    std::memcpy(source.data(), &coded, sizeof(coded));
    static const uint8_t kNoData = 0;
    const void* data = m_fileData.empty() ? &kNoData : m_fileData.data();
    if (!RavZDIBDecodeRLE(reinterpret_cast<const BITMAPINFOHEADER*>(source.data()), source.size(), m_block,
                          blockSize, data, m_fileData.size())) {
      return Fail(2007, -1);
    }
    m_fileData.clear();
    m_fileData.shrink_to_fit();
    if (!m_dib.Attach(m_block, blockSize)) return Fail(2013, -1);
  } else {
    // The pixels stay in the bytes read; the block holds header and table.
    if (!m_dib.Attach(m_block, RavZDIB::kUnknownLength)) return Fail(2013, -1);
    if (!m_dib.SetBits(m_fileData.data()) || m_dib.SetStride(static_cast<int32_t>(rowBytes)) == 0) {
      return Fail(2013, -1);
    }
  }
  return 0;
}

int16_t RavBGIOR_BMP::Close() {
  m_selected = 0;
  SetImageSelected(0);
  FreeImage();
  SetErrorNo(0);
  return 0;
}
