/*
 * Reads uncompressed images laid out as an 8-byte header, holding width and height, followed by
 * rows of 3 bytes per pixel without padding. A small adaptor gives the decoding core reads and
 * seeks over the byte reader, and the reader class drives that core. SelectImage builds both and
 * accepts the image only when the file length matches the header exactly; ReadLines then takes
 * rows in file order and places them 4-byte aligned in memory. The file position, m_line and the
 * base's current line must be set back together.
 */
#include "RavBG3/RavBGIOR_IMG.h"

#include <cstring>
#include <new>

#include "RavBG3/RavBGIOFormatCodes.h"

using namespace RavBGIOFormatCode;

// A short read returns the bytes that came, so callers compare the result with what they asked
// for: 5 bytes of an 8-byte header make ReadHeader fail. Nothing read for a nonzero count is -1.
int32_t RavBGIOR_IMG_RavBDecodeIMGFIO::Read(void* buffer, int32_t count) {
  if (m_reader == nullptr || buffer == nullptr || count < 0) return -1;
  int32_t got = 0;
  m_reader->Read(count, &got, buffer);
  return got > 0 || count == 0 ? got : -1;
}

int32_t RavBGIOR_IMG_RavBDecodeIMGFIO::Seek(int32_t offset, int32_t origin) {
  if (m_reader == nullptr) return -1;
  // The byte reader's origins: 0 current, 1 end, 2 start.
  static const int32_t kOrigins[] = {2, 0, 1};
  // Origins come in as 0 start, 1 current, 2 end. Seek(8, 0) therefore reaches the byte reader as
  // offset 8 with origin 2.
  if (origin < 0 || origin > 2) return -1;
  return m_reader->Seek(offset, kOrigins[origin]) == 0 ? 0 : -1;
}

int64_t RavBGIOR_IMG_RavBDecodeIMGFIO::GetSize() { return m_reader != nullptr ? m_reader->GetSize() : -1; }

bool RavBDecodeIMG::ReadHeader(uint32_t& width, uint32_t& height) {
  uint8_t header[8];
  if (m_io->Seek(0, 0) != 0 || m_io->Read(header, 8) != 8) return false;
  // The least significant byte comes first: 80 02 00 00 in hex is 640. Each byte is widened to
  // unsigned before its shift, so the top one cannot run into a sign bit.
  width = uint32_t{header[0]} | uint32_t{header[1]} << 8 | uint32_t{header[2]} << 16 | uint32_t{header[3]} << 24;
  height = uint32_t{header[4]} | uint32_t{header[5]} << 8 | uint32_t{header[6]} << 16 | uint32_t{header[7]} << 24;
  return true;
}

bool RavBDecodeIMG::Open() {
  m_open = false;
  uint32_t width = 0;
  uint32_t height = 0;
  if (!ReadHeader(width, height)) return false;
  // Sides outside 1 .. 2^31 - 1 can never match a file size check below.
  if (width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
  m_width = static_cast<int32_t>(width);
  m_height = static_cast<int32_t>(height);
  // Length of a row in memory, rounded up to 4 bytes: a width of 5 gives 15, then 16. The file
  // itself has no such padding.
  m_paddedRow = (int64_t{m_width} * 3 + 3) / 4 * 4;
  m_rowsRead = 0;
  m_open = true;
  return true;
}

// Reads the header again and compares it with the sides Open stored, then tests the length: 640 x
// 480 needs exactly 640 * 480 * 3 + 8 = 921608 bytes. It leaves the file position away from the
// rows if seeking fails, so Rewind comes before reading.
bool RavBDecodeIMG::Check() {
  if (!m_open) return false;
  uint32_t width = 0;
  uint32_t height = 0;
  if (!ReadHeader(width, height)) return false;
  if (width != static_cast<uint32_t>(m_width) || height != static_cast<uint32_t>(m_height)) return false;
  // Computed in 64 bits (width x height x 3 + 8 wraps in 32); sides below
  // 2^31 keep width x height below 2^62, and no file holds more than that.
  const int64_t pixels = int64_t{m_width} * m_height;
  // This limit also keeps the multiplication by 3 below within 64 bits.
  if (pixels > (int64_t{1} << 40)) return false;
  return m_io->GetSize() == pixels * 3 + 8;
}

bool RavBDecodeIMG::Rewind() {
  // The rows start at byte 8, right after the header.
  if (!m_open || m_io->Seek(8, 0) != 0) return false;
  m_rowsRead = 0;
  return true;
}

// Reads at the current file position, so calls must follow Rewind in row order. Only width * 3
// bytes are written; the padding of the target row is left as it was. The product fits 32 bits
// because SelectImage refuses longer rows.
bool RavBDecodeIMG::ReadRow(uint8_t* row) {
  const int32_t bytes = m_width * 3;
  if (m_io->Read(row, bytes) != bytes) return false;
  ++m_rowsRead;
  return true;
}

RavBGIOR_IMG::~RavBGIOR_IMG() { DropCore(); }

// The core reads through m_io and so goes first. Null pointers afterwards make a repeated call
// harmless, and a null m_core is how the other methods see that no image is chosen.
void RavBGIOR_IMG::DropCore() {
  delete m_core;
  m_core = nullptr;
  delete m_io;
  m_io = nullptr;
}

int16_t RavBGIOR_IMG::GetClassTag(char* text) {
  if (text == nullptr) return -7;
  std::strcpy(text, "RavBGIOR_IMG");
  return 0;
}

int16_t RavBGIOR_IMG::SelectImage(int32_t index) {
  SetErrorNo(7001);
  if (index != 0 && index != -2 && index != -3) return Fail(1004, -1);
  if (GetByteReader() == nullptr) return Fail(7004, -1);
  DropCore();
  m_io = new (std::nothrow) RavBGIOR_IMG_RavBDecodeIMGFIO(GetByteReader());
  m_core = m_io != nullptr ? new (std::nothrow) RavBDecodeIMG(m_io) : nullptr;
  if (m_core == nullptr) {
    DropCore();
    return Fail(1003, -1);
  }
  // The result needs no test, because Check refuses a core that is not open.
  m_core->Open();
  // A header the size check refuses also leaves the image a row size the
  // reader cannot serve, so the check comes before anything is stored.
  if (!m_core->Check() || m_core->GetPaddedRowBytes() > 0x7FFFFFFF) {
    DropCore();
    return Fail(7007, -1);
  }
  m_width = m_core->GetWidth();
  m_height = m_core->GetHeight();
  m_rowBytes = m_core->GetPaddedRowBytes();
  m_line = 0;
  // Check read the header again, so the position must be put on the first row before any reading.
  if (!m_core->Rewind()) {
    DropCore();
    return Fail(7007, -1);
  }
  const int16_t status = RavBGIOR::SelectImage(0);
  if (status != 0) {
    DropCore();
    return status;
  }
  SetCurrentLine(0);
  return 0;
}

// There is one size only, so the call merely confirms it.
int16_t RavBGIOR_IMG::SelectSize(int32_t width, int32_t height) {
  if (m_core == nullptr || width != m_width || height != m_height) return Fail(1004, -1);
  return 0;
}

int16_t RavBGIOR_IMG::GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) {
  if (sizeIndex < -3 || sizeIndex > 0 || m_core == nullptr) return Fail(1004, -1);
  if (width != nullptr) *width = m_width;
  if (height != nullptr) *height = m_height;
  return 0;
}

int16_t RavBGIOR_IMG::GetImageInfo(RavBBitmapInfoHeader* info) {
  // Described only while an image is chosen (the sizes stay after Close).
  if (info == nullptr || m_core == nullptr) return Fail(1004, -1);
  std::memset(info, 0, sizeof(*info));
  info->biSize = 40;
  info->biWidth = m_width;
  // Negative for a top-down bitmap, with the first row at the top.
  info->biHeight = -m_height;
  info->biPlanes = 1;
  info->biBitCount = 24;
  const int64_t bytes = m_rowBytes * m_height;
  // A total that does not fit the 32-bit field is given as 0.
  info->biSizeImage = bytes > 0xFFFFFFFFll ? 0 : static_cast<uint32_t>(bytes);
  return 0;
}

const uint8_t* RavBGIOR_IMG::ReadLines(int32_t count, int32_t* countOut, void* buffer) {
  if (countOut != nullptr) *countOut = 0;
  if (m_core == nullptr || count < 1) {
    SetErrorNo(1004);
    return nullptr;
  }
  // Rows past the last are never read, so the own buffer need not hold them.
  const int32_t left = m_height - m_line;
  const int32_t rows = count < left ? count : (left > 0 ? left : 1);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (out == nullptr) {
    const uint64_t need = static_cast<uint64_t>(m_rowBytes) * static_cast<uint64_t>(rows);
    // The buffer only grows here; BeginRead and EndRead give it back.
    if (m_rows.size() < need) {
      try {
        m_rows.assign(need, 0);
      } catch (const std::bad_alloc&) {
        SetErrorNo(1003);
        return nullptr;
      }
    }
    out = m_rows.data();
  }
  int32_t done = 0;
  for (; done < count; ++done) {
    // Reaching the end is not a plain failure: 7006 is set, but the rows read before it are still
    // returned with their count.
    if (m_line >= m_height) {
      SetErrorNo(7006);
      break;
    }
    if (!m_core->ReadRow(out + m_rowBytes * done)) {
      SetErrorNo(7005);
      if (countOut != nullptr) *countOut = done;
      return nullptr;
    }
    ++m_line;
  }
  SetCurrentLine(m_line);
  if (countOut != nullptr) *countOut = done;
  // Past the last row nothing was read: the block holds rows of an
  // earlier call, which are not answered as rows.
  return done > 0 ? out : nullptr;
}

// The core's file position and m_line move together; otherwise ReadLines would count rows other
// than those it reads.
int16_t RavBGIOR_IMG::Rewind() {
  if (m_core == nullptr || !m_core->Rewind()) return Fail(7000, -1);
  m_line = 0;
  SetCurrentLine(0);
  return 0;
}

int16_t RavBGIOR_IMG::BeginRead() {
  if (m_core != nullptr) m_core->Rewind();
  m_rows.clear();
  m_rows.shrink_to_fit();
  m_line = 0;
  SetCurrentLine(0);
  return 0;
}

// Rows that ReadLines returned from its own buffer are invalid after this.
int16_t RavBGIOR_IMG::EndRead() {
  m_rows.clear();
  m_rows.shrink_to_fit();
  return 0;
}

// With the core gone, ReadLines and GetImageInfo refuse until SelectImage builds a new one.
int16_t RavBGIOR_IMG::Close() {
  DropCore();
  SetErrorNo(0);
  return RavBGIOR::Close();
}

int16_t RavBGIOR_IMG::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  if (index == 0) return GetFormatString(kExtension, value);
  if (index == 1) return GetFormatString(kFilter, value);
  return -1;
}

int16_t RavBGIOR_IMG::GetFormatString(uint32_t code, RavBFormatValue* value) {
  if (value == nullptr) return -1;
  if (code == kExtension) return value->SetText("img", code) == 0 ? 0 : -1;
  if (code == kFilter) return value->SetText("TreviaCollage2 image file[*.img]", code) == 0 ? 0 : -1;
  return -1;
}
