/*
 * Serves PCX and DCX pages as bitmap rows and codes bitmap rows back into those formats. On the
 * reading side SelectImage works out a page's byte range, loads it and has it decoded into m_dib;
 * the size, header and row calls then answer from that bitmap until Close frees it. On the writing
 * side a page runs through BeginPage, SetHeader, WriteLines and EndPage, and SetHeader must come
 * again for the next page because EndPage frees its buffers. The DCX writer notes page offsets in
 * m_offsets as pages go out, and CloseFile stores them at the front of the file.
 */
#include "RavBG3/RavBGIOR_PCX.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "RavBG3/RavBGIOFormatCodes.h"
#include "RavBG3/RavBGImageLimits.h"

using namespace RavBGIOFormatCode;

namespace {

const char* const kPcxFilter = "PC PaintBrush Format[*.pcx]";
const char* const kDcxFilter = "PC PaintBrush Format[*.dcx]";

// Shared by reader and writer, whose answers depend on the mode alone. A null value, an unknown
// code or a failed store in the value object gives -1.
int16_t Answer(int32_t mode, uint32_t code, RavBFormatValue* value, bool writer) {
  if (value == nullptr) return -1;
  if (code == kExtension) return value->SetText(mode == 1 ? "dcx" : "pcx", code) == 0 ? 0 : -1;
  if (code == RavBGIOFormatCode::kFilter) return value->SetText(mode == 1 ? kDcxFilter : kPcxFilter, code) == 0 ? 0 : -1;
  if (code == kBitDepthMask) return value->SetInt(23, code) == 0 ? 0 : -1;
  (void)writer;
  return -1;
}

// Puts the value together byte by byte, so neither the alignment of p nor the host's byte order
// matters: the hex bytes 10 27 00 00 give 10000.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

// Reader.

int16_t RavBGIOR_PCX::GetClassTag(char* text) {
  if (text == nullptr) return -7;
  std::strcpy(text, m_mode == 1 ? "RavBGIOR_DCX" : "RavBGIOR_PCX");
  return 0;
}

int16_t RavBGIOR_PCX::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  static const uint32_t codes[] = {kExtension, RavBGIOFormatCode::kFilter, kBitDepthMask};
  // The upper bound is the last index of codes and has to move with the table.
  if (index < 0 || index > 2) return -1;
  return GetFormatString(codes[index], value);
}

int16_t RavBGIOR_PCX::GetFormatString(uint32_t code, RavBFormatValue* value) {
  return Answer(m_mode, code, value, false);
}

int32_t RavBGIOR_PCX::LoadDcxHeader() {
  RavBMRead* reader = GetByteReader();
  if (reader == nullptr) return Fail(10007, -1);
  if (reader->SeekStart(0) != 0) return Fail(10002, -1);
  std::vector<uint8_t> header(RavBGPcxCore::kDcxHeaderBytes);
  int32_t got = 0;
  reader->Read(RavBGPcxCore::kDcxHeaderBytes, &got, header.data());
  if (got != RavBGPcxCore::kDcxHeaderBytes) return Fail(10003, -1);
  if (Le32(header.data()) != RavBGPcxCore::kDcxMagic) return Fail(10009, -1);
  m_offsets.clear();
  for (int32_t i = 0; i < RavBGPcxCore::kDcxPages; ++i) {
    const uint32_t offset = Le32(header.data() + 4 + 4 * i);
    // The first zero entry ends the table: entries 5000, 9000, 0, 7000 give two pages, and the
    // last entry is not looked at.
    if (offset == 0) break;
    m_offsets.push_back(offset);
  }
  m_pageCount = static_cast<int32_t>(m_offsets.size());
  // Set after the last check, so a failed load is tried again on the next call instead of being
  // remembered.
  m_dcxLoaded = true;
  return m_pageCount;
}

int32_t RavBGIOR_PCX::GetImageCount() {
  if (m_mode == 0) return 1;
  if (m_dcxLoaded) return m_pageCount;
  return LoadDcxHeader();
}

int16_t RavBGIOR_PCX::SelectImage(int32_t index) {
  // A selected page has to be closed first, as a new decode would replace the bitmap the other
  // calls are answering from.
  if (m_selected != 0) return Fail(10001, -1);
  RavBMRead* reader = GetByteReader();
  if (reader == nullptr) return Fail(10007, -1);
  const int64_t fileSize = reader->GetSize();
  int64_t start = 0;
  int64_t end = fileSize;
  if (m_mode == 0) {
    if (index != 0) return Fail(1004, -1);
  } else {
    if (!m_dcxLoaded && LoadDcxHeader() < 0) return -1;
    if (index < 0 || index >= m_pageCount) return Fail(1004, -1);
    start = m_offsets[static_cast<size_t>(index)];
    // A page ends at the nearest page offset above its own (offsets need not
    // ascend), else at the end of the file.
    for (uint32_t offset : m_offsets) {
      // With offsets 5000, 9000 and 7000 in a file of 12000 bytes, page 0 ends at 7000, page 1 at
      // 12000 and page 2 at 9000. The strict comparison with start keeps a page's own offset, or a
      // duplicate of it, from giving a length of 0.
      if (offset > start && offset < end) end = offset;
    }
  }
  // Table offsets are unsigned 32-bit values but SeekStart is given a signed one, so larger
  // offsets are refused before the cast.
  if (start > 0x7FFFFFFF) return Fail(10002, -1);
  const int16_t seek = reader->SeekStart(static_cast<int32_t>(start));
  if (seek != 0) return Fail(10002, seek);
  // This also catches an offset at or past the end of the file, where end - start would be zero or
  // negative and useless as a buffer size.
  if (end < start + RavBGPcxCore::kHeaderBytes) return Fail(10004, -1);
  std::vector<uint8_t> page;
  try {
    page.resize(static_cast<size_t>(end - start));
  } catch (const std::bad_alloc&) {
    return Fail(1003, -1);
  }
  int32_t got = 0;
  reader->Read(static_cast<int32_t>(page.size()), &got, page.data());
  if (got != static_cast<int32_t>(page.size())) return Fail(10004, -1);
  bool decoded = false;
  try {
    decoded = RavBGPcxCore::DecodePage(RavZByteView(page.data(), page.size()), m_dib);
  } catch (const std::bad_alloc&) {
    decoded = false;
  }
  if (!decoded) {
    // GetHeight, GetWidth and GetImageSize answer from m_dib without looking at m_selected, so
    // whatever a failed decode left there is dropped.
    m_dib.Free();
    return Fail(10004, -1);
  }
  // The selection is recorded after the last step that can fail, so a failed call leaves no page
  // selected.
  m_page = index;
  m_selected = 1;
  SetImageSelected(1);
  SetCurrentLine(0);
  return 0;
}

int16_t RavBGIOR_PCX::GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) {
  if (sizeIndex < -3 || sizeIndex > 0 || !m_dib.IsValid()) return Fail(1004, -1);
  if (width != nullptr) *width = m_dib.GetWidth();
  if (height != nullptr) *height = m_dib.GetAbsHeight();
  return 0;
}

int32_t RavBGIOR_PCX::GetImageInfoSize() {
  if (m_selected == 0) return Fail(10000, -1);
  const int32_t size = m_dib.GetHeaderSize(1);
  if (size < 40) return Fail(10008, -1);
  return size;
}

int16_t RavBGIOR_PCX::GetImageInfo(RavBBitmapInfoHeader* info) {
  const int32_t size = GetImageInfoSize();
  if (size < 40 || info == nullptr) return -1;
  // The caller's block must have room for GetImageInfoSize bytes, which can be more than the bare
  // 40-byte header.
  std::memcpy(info, m_dib.GetHeader(), static_cast<size_t>(size));
  const int32_t rows = m_dib.GetAbsHeight();
  // Row order 1 is reported as a top-down bitmap by a negative height, whatever sign the header in
  // m_dib has: 200 rows give -200.
  info->biHeight = m_rowOrder == 1 ? -rows : rows;
  return 0;
}

int32_t RavBGIOR_PCX::GetImageBytes() {
  // The product is formed in 64 bits because it can exceed the 32-bit result; the answer is then
  // 0, the same as with no page loaded.
  const int64_t bytes = int64_t{GetRowBytes()} * GetHeight();
  return bytes > 0x7FFFFFFF ? 0 : static_cast<int32_t>(bytes);
}

const uint8_t* RavBGIOR_PCX::ReadLines(int32_t count, int32_t* countOut, void* buffer) {
  const int32_t rows = GetHeight();
  const int32_t line = GetCurrentLine();
  // A current line at or past the row count fails with a count of -1; Rewind sets it back to 0
  // without a new read, as the page stays decoded.
  if (m_selected == 0 || line < 0 || line >= rows || count < 1) {
    if (countOut != nullptr) *countOut = -1;
    SetErrorNo(1004);
    return nullptr;
  }
  return CopyBitmapRows(m_dib, m_rowOrder, GetRowBytes(), count, countOut, buffer, m_rowBlock, 10005);
}

int16_t RavBGIOR_PCX::Rewind() {
  if (m_selected == 0) return Fail(10000, -1);
  SetCurrentLine(0);
  return 0;
}

int16_t RavBGIOR_PCX::SetRowOrder(int32_t order) {
  // The stored value is checked, as the other readers of this family do.
  if (m_rowOrder != 1 && m_rowOrder != 2) return Fail(1004, -3);
  m_rowOrder = order;
  return 0;
}

// Ends the page but not the file: the DCX page table stays loaded, so the next SelectImage need
// not read it again.
int16_t RavBGIOR_PCX::Close() {
  m_selected = 0;
  m_page = -1;
  SetImageSelected(0);
  m_dib.Free();
  m_rowBlock.clear();
  m_rowBlock.shrink_to_fit();
  return 0;
}

int16_t RavBGIOR_PCX::CloseFile() {
  m_dcxLoaded = false;
  m_offsets.clear();
  m_pageCount = 0;
  // The page goes, and the file is closed all the same.
  if (m_selected != 0) Close();
  SetErrorNo(0);
  return RavBGIOR::CloseFile();
}

// Writer.

int16_t RavBGIOW_PCX::GetClassTag(char* text) {
  if (text == nullptr) return -7;
  std::strcpy(text, m_mode == 1 ? "RavBGIOW_DCX" : "RavBGIOW_PCX");
  return 0;
}

int16_t RavBGIOW_PCX::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  static const uint32_t codes[] = {kExtension, RavBGIOFormatCode::kFilter, kBitDepthMask};
  if (index < 0 || index > 2) return -1;
  return GetFormatString(codes[index], value);
}

int16_t RavBGIOW_PCX::GetFormatString(uint32_t code, RavBFormatValue* value) {
  return Answer(m_mode, code, value, true);
}

int16_t RavBGIOW_PCX::SetPageCount(int32_t count) {
  if (count > RavBGPcxCore::kDcxPages) return -1;
  if (m_mode == 1) {
    if (count < 1) return -1;
    m_pages = count;
    // Page numbering starts over, so the next BeginPage must be for page 0.
    m_page = -1;
    return 0;
  }
  return count == 1 ? 0 : -1;
}

int16_t RavBGIOW_PCX::BeginPage(int32_t page) {
  RavBMWrite* writer = GetDeviceWriter();
  if (m_pageOpen != 0 || writer == nullptr || page < 0 || page >= m_pages) return -1;
  if (m_mode == 1) {
    // DCX pages come strictly in order, since each starts where the one before ended: after page 2
    // only page 3 is accepted.
    if (page != m_page + 1) return -1;
    if (page == 0) {
      std::memset(m_offsets, 0, sizeof(m_offsets));
      // The table goes out with zero entries to hold its place. The offsets are not known until
      // the pages are written, and CloseFile then writes over it.
      uint8_t header[RavBGPcxCore::kDcxHeaderBytes] = {};
      const uint32_t magic = RavBGPcxCore::kDcxMagic;
      for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(magic >> (8 * i));
      int32_t done = 0;
      const int16_t status = writer->Write(RavBGPcxCore::kDcxHeaderBytes, &done, header);
      if (status != 0) return status;
      if (done != RavBGPcxCore::kDcxHeaderBytes) return -1;
      m_pageStart = RavBGPcxCore::kDcxHeaderBytes;
    }
    m_page = page;
  } else {
    m_pageStart = 0;
  }
  m_pageOpen = 1;
  m_rowsWritten = 0;
  m_pageBytes = 0;
  m_headerWritten = false;
  return 0;
}

int16_t RavBGIOW_PCX::SetHeader(const RavBBitmapInfoHeader* header, int32_t size) {
  if (header == nullptr || size <= 0 || size < 40 || !CheckBitmapInfo(header)) return -1;
  // The previous header is dropped first. A failure from here on leaves m_info empty, which makes
  // WriteLines refuse rows.
  FreeBuffers();
  try {
    m_info.assign(reinterpret_cast<const uint8_t*>(header), reinterpret_cast<const uint8_t*>(header) + size);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // Only colours inside the block handed in are read; the others are black.
  const int32_t entries = RavZDIBPaletteCount(header->biBitCount, header->biClrUsed);
  if (entries < 0) {
    m_info.clear();
    return -1;
  }
  // A block of 104 bytes has room for (104 - 40) / 4 = 16 colours, even if an 8-bit header calls
  // for 256.
  m_colours = std::min(entries, (size - 40) / 4);
  m_width = header->biWidth;
  // The sign is dropped: WriteLines codes rows in the order they are handed in and does not turn
  // the picture over.
  m_height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  m_bits = header->biBitCount;
  m_rowBytes = RavBDibRowBytes(m_width, m_bits);
  RavBGPcxCore::Header& h = m_header;
  h = RavBGPcxCore::Header{};
  switch (m_bits) {
    case 1: h.planes = 1; h.bitsPerPlane = 1; h.bytesPerLine = (m_width + 7) / 8; break;
    // Sixteen-colour rows go out as four one-bit planes instead of packed nibbles; a width of 9
    // needs (9 + 7) / 8 = 2 bytes in each plane.
    case 4: h.planes = 4; h.bitsPerPlane = 1; h.bytesPerLine = (m_width + 7) / 8; break;
    case 8: h.planes = 1; h.bitsPerPlane = 8; h.bytesPerLine = m_width; break;
    case 24: h.planes = 3; h.bitsPerPlane = 8; h.bytesPerLine = m_width; break;
    default: break;  // refused by WriteLines
  }
  try {
    // CodeRow fills this buffer without growing it, so it must hold the planes of a whole row: 4 *
    // bytesPerLine at 4 bits, 3 * width at 24.
    m_planes.assign(static_cast<size_t>(m_rowBytes) * 8 + 16, 0);
    m_coded.reserve(static_cast<size_t>(m_rowBytes) * 8 + 16);
  } catch (const std::bad_alloc&) {
    FreeBuffers();
    return -1;
  }
  h.width = m_width;
  h.height = m_height;
  // Pixels per metre become dots per inch, rounded to the nearest: 3780 * 254 + 5000 = 965120,
  // which gives 96.
  h.dpiX = static_cast<int32_t>((int64_t{header->biXPelsPerMeter} * 254 + 5000) / 10000);
  h.dpiY = static_cast<int32_t>((int64_t{header->biYPelsPerMeter} * 254 + 5000) / 10000);
  RGBQUAD colour{};
  if (m_bits == 4) {
    for (int i = 0; i < 16; ++i) {
      if (!Colour(i, &colour)) break;
      h.palette16[3 * i] = colour.rgbRed;
      h.palette16[3 * i + 1] = colour.rgbGreen;
      h.palette16[3 * i + 2] = colour.rgbBlue;
    }
  }
  m_xorMask = 0;
  if (m_bits == 1) {
    // Bit 1 reads as white: the rows are inverted when colour 0 is the lighter.
    RGBQUAD c0{};
    RGBQUAD c1{};
    Colour(0, &c0);
    Colour(1, &c1);
    const int light0 = c0.rgbRed + c0.rgbGreen + c0.rgbBlue;
    const int light1 = c1.rgbRed + c1.rgbGreen + c1.rgbBlue;
    // With colour 0 white (765) and colour 1 black (0) the mask is 0xFF, so index 0 is stored as
    // bit 1. Equal sums leave the bits alone.
    m_xorMask = light0 > light1 ? 0xFF : 0;
  }
  m_rowsWritten = 0;
  m_pageBytes = 0;
  m_headerWritten = false;
  return 0;
}

void RavBGIOW_PCX::CodeRow(const uint8_t* row) {
  const int32_t bpl = m_header.bytesPerLine;
  uint8_t* planes = m_planes.data();
  m_coded.clear();
  switch (m_bits) {
    case 1:
      for (int32_t i = 0; i < bpl; ++i) planes[i] = static_cast<uint8_t>(row[i] ^ m_xorMask);
      RavBGPcxCore::EncodePlane(planes, bpl, m_coded);
      break;
    case 4:
      // Cleared for each row because the loop below sets bits and never clears them.
      std::memset(planes, 0, static_cast<size_t>(4 * bpl));
      for (int32_t x = 0; x < m_width; ++x) {
        const int v = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
        for (int k = 0; k < 4; ++k) {
          // Plane k takes bit k of the index, with the leftmost pixel in the high bit: index 5 at
          // x = 9 sets 0x40 in byte 1 of planes 0 and 2.
          if ((v >> k) & 1) planes[k * bpl + x / 8] = static_cast<uint8_t>(planes[k * bpl + x / 8] | (0x80 >> (x % 8)));
        }
      }
      for (int k = 0; k < 4; ++k) RavBGPcxCore::EncodePlane(planes + k * bpl, bpl, m_coded);
      break;
    case 8: RavBGPcxCore::EncodePlane(row, bpl, m_coded); break;
    default:  // 24 bits: red, green, blue planes
      for (int32_t x = 0; x < m_width; ++x) {
        planes[x] = row[3 * x + 2];
        planes[bpl + x] = row[3 * x + 1];
        planes[2 * bpl + x] = row[3 * x];
      }
      for (int k = 0; k < 3; ++k) RavBGPcxCore::EncodePlane(planes + k * bpl, bpl, m_coded);
      break;
  }
}

int16_t RavBGIOW_PCX::WriteLines(int32_t count, int32_t* written, const void* rows) {
  if (written != nullptr) *written = 0;
  RavBMWrite* writer = GetDeviceWriter();
  if (rows == nullptr || count <= 0 || m_info.empty() || m_rowsWritten >= m_height || writer == nullptr ||
      m_pageOpen == 0) {
    return -1;
  }
  if (m_bits != 1 && m_bits != 4 && m_bits != 8 && m_bits != 24) return -1;
  // The PCX header waits for the first rows because its contents come from SetHeader, which may be
  // called after BeginPage.
  if (!m_headerWritten) {
    uint8_t header[RavBGPcxCore::kHeaderBytes];
    RavBGPcxCore::WriteHeader(m_header, header);
    int32_t done = 0;
    if (writer->Write(RavBGPcxCore::kHeaderBytes, &done, header) != 0 || done != RavBGPcxCore::kHeaderBytes) {
      return -1;
    }
    // A page that never gets rows keeps offset 0, and LoadDcxHeader ends the table at the first 0.
    if (m_mode == 1 && m_page >= 0) m_offsets[m_page] = static_cast<uint32_t>(m_pageStart);
    m_pageBytes += RavBGPcxCore::kHeaderBytes;
    m_headerWritten = true;
  }
  // Only the rows the page still lacks are taken.
  if (count > m_height - m_rowsWritten) count = m_height - m_rowsWritten;
  const uint8_t* source = static_cast<const uint8_t*>(rows);
  for (int32_t i = 0; i < count; ++i) {
    CodeRow(source + int64_t{m_rowBytes} * i);
    int32_t done = 0;
    const int32_t bytes = static_cast<int32_t>(m_coded.size());
    if (writer->Write(bytes, &done, m_coded.data()) != 0 || done != bytes) {
      // Reports the rows written whole before this one; they stay counted in m_rowsWritten.
      if (written != nullptr) *written = i;
      return -1;
    }
    m_pageBytes += bytes;
    ++m_rowsWritten;
  }
  if (written != nullptr) *written = count;
  return 0;
}

int16_t RavBGIOW_PCX::EndPage() {
  if (m_pageOpen == 0) return -1;
  int16_t status = 0;
  RavBMWrite* writer = GetDeviceWriter();
  // An 8-bit page ends with its palette, byte 12 and then 256 red, green, blue triples, and gets
  // it only once its last row is out. Colours the header did not supply stay black.
  if (m_bits == 8 && m_rowsWritten == m_height && m_height > 0 && writer != nullptr) {
    uint8_t block[RavBGPcxCore::kPaletteBlockBytes] = {12};
    RGBQUAD colour{};
    for (int i = 0; i < 256; ++i) {
      if (!Colour(i, &colour)) continue;
      block[1 + 3 * i] = colour.rgbRed;
      block[2 + 3 * i] = colour.rgbGreen;
      block[3 + 3 * i] = colour.rgbBlue;
    }
    int32_t done = 0;
    if (writer->Write(RavBGPcxCore::kPaletteBlockBytes, &done, block) != 0 ||
        done != RavBGPcxCore::kPaletteBlockBytes) {
      status = -1;
    } else {
      m_pageBytes += RavBGPcxCore::kPaletteBlockBytes;
    }
  }
  // m_pageBytes counts the header, coded rows and palette, so m_pageStart becomes the offset of
  // the next DCX page.
  m_pageStart += m_pageBytes;
  FreeBuffers();
  m_pageOpen = 0;
  return status;
}

bool RavBGIOW_PCX::Colour(int32_t index, RGBQUAD* colour) const {
  if (index < 0 || index >= m_colours) return false;
  // Colours start behind the 40-byte header, 4 bytes each, so colour 3 lies at byte 52. The
  // m_colours bound keeps the copy inside m_info.
  std::memcpy(colour, m_info.data() + 40 + 4 * index, 4);
  return true;
}

void RavBGIOW_PCX::FreeBuffers() {
  m_colours = 0;
  m_info.clear();
  m_info.shrink_to_fit();
  m_planes.clear();
  m_planes.shrink_to_fit();
  m_coded.clear();
  m_coded.shrink_to_fit();
}

int16_t RavBGIOW_PCX::CloseFile() {
  int16_t status = 0;
  RavBMWrite* writer = GetDeviceWriter();
  // m_page is still -1 if no DCX page was begun, and then there is no table to fill in.
  if (m_mode == 1 && m_page >= 0 && writer != nullptr) {
    uint8_t header[RavBGPcxCore::kDcxHeaderBytes] = {};
    const uint32_t magic = RavBGPcxCore::kDcxMagic;
    for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(magic >> (8 * i));
    for (int32_t p = 0; p < RavBGPcxCore::kDcxPages; ++p) {
      for (int i = 0; i < 4; ++i) header[4 + 4 * p + i] = static_cast<uint8_t>(m_offsets[p] >> (8 * i));
    }
    int32_t done = 0;
    if (writer->SeekStart(0) != 0 || writer->Write(RavBGPcxCore::kDcxHeaderBytes, &done, header) != 0 ||
        done != RavBGPcxCore::kDcxHeaderBytes) {
      status = -1;
    }
    m_page = -1;
  }
  // Comes after the table is rewritten, as that needs the file open. The file is closed even if
  // the rewrite failed, and the earlier error is the one returned.
  const int16_t closed = RavBGIOW::CloseFile();
  return status != 0 ? status : closed;
}
