/*
 * Decodes a QuickDraw picture into one 24-bit bitmap and hands its rows out. SelectImage runs
 * ReadFrame, which walks the opcodes up to the first pixel image to learn the size; BeginRead then
 * runs DecodePicture, which walks again from the start and draws; ReadLines copies rows from the
 * finished bitmap. The decoder asks for bytes and stores rows through virtual calls that PictRead
 * answers from the byte reader and the bitmap. A failed read is not returned by the call but kept
 * in m_failed, so the loops test that flag. m_bitmapValid tells the reader whether there are rows
 * to give.
 */
#include "RavBG3/RavBGIOR_PCT.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "RavBG3/RavBGIOFormatCodes.h"
#include "RavBG3/RavBGImageLimits.h"
#include "RavZ/foundation/RavZUnpackBits.h"

using namespace RavBGIOFormatCode;

namespace {

// Word unpacker: a signed count c; c < 0 repeats the next big-endian word
// 1 - c times, c >= 0 copies c + 1 words.  Writes stay in the capacity (in
// words) and reads in the input.
void UnpackWords(uint16_t* out, int64_t capacity, const uint8_t* in, int64_t length) {
  // For example the bytes FE 12 34 give c = -2 and write the word 0x1234 three times, while 01
  // followed by four bytes copies two words.
  int64_t at = 0;
  int64_t done = 0;
  while (at < length && done < capacity) {
    const int8_t c = static_cast<int8_t>(in[at++]);
    if (c < 0) {
      // A repeat whose word is cut off ends the row; the words not written keep what the caller
      // put there.
      if (at + 2 > length) return;
      const uint16_t w = static_cast<uint16_t>(in[at] << 8 | in[at + 1]);
      at += 2;
      for (int i = 0; i < 1 - c && done < capacity; ++i) out[done++] = w;
    } else {
      for (int i = 0; i <= c && done < capacity && at + 2 <= length; ++i, at += 2) {
        out[done++] = static_cast<uint16_t>(in[at] << 8 | in[at + 1]);
      }
    }
  }
}

// 5-bit component to 16 bits (31 gives 65534).
uint16_t From5(uint32_t v) { return static_cast<uint16_t>((v & 31) * 2114); }

}  // namespace

// Decoder.

uint8_t CMacPictDecoder::ReadByte() {
  // The byte starts at zero, so a failed read returns 0. A 0 is therefore valid data only while
  // m_failed is clear.
  uint8_t b = 0;
  ReadBytes(1, &b);
  return b;
}

uint16_t CMacPictDecoder::ReadWord() {
  uint8_t b[2] = {};
  ReadBytes(2, b);
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

uint32_t CMacPictDecoder::ReadLong() {
  uint8_t b[4] = {};
  ReadBytes(4, b);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// The file order is top, left, bottom, right, each a signed word, so coordinates may be negative.
CMacPictDecoder::Rect CMacPictDecoder::ReadRect() {
  Rect r;
  r.top = static_cast<int16_t>(ReadWord());
  r.left = static_cast<int16_t>(ReadWord());
  r.bottom = static_cast<int16_t>(ReadWord());
  r.right = static_cast<int16_t>(ReadWord());
  return r;
}

// Takes 46 bytes, or 50 with the leading base address, which DirectBitsRect carries and the
// indexed images do not. Fields that are not kept must still be read, or what follows would be
// taken from the wrong place.
CMacPictDecoder::PixMap CMacPictDecoder::ReadPixMap(bool baseAddress) {
  PixMap m;
  if (baseAddress) ReadBytes(4, nullptr);
  // The two top bits are flags and not part of the length: 0x8040 gives 64 bytes per row.
  m.rowBytes = ReadWord() & 0x3FFF;
  m.bounds = ReadRect();
  ReadWord();  // version
  m.packType = ReadWord();
  ReadLong();  // packSize
  m.hRes = ReadLong();
  ReadLong();  // vRes
  ReadWord();  // pixelType
  m.pixelSize = ReadWord();
  m.cmpCount = ReadWord();
  ReadWord();  // cmpSize
  ReadBytes(12, nullptr);  // planeBytes, pmTable, pmReserved
  // The resolution is 16.16 fixed point, so the upper word holds the whole dots per inch:
  // 0x00480000 gives 72.
  m_dpi = static_cast<int16_t>(m.hRes >> 16);
  return m;
}

int32_t CMacPictDecoder::ReadColourTable(Table& table) {
  ReadLong();  // seed
  ReadWord();  // flags
  // The file stores the number of entries less one: 255 means 256 colours, and 0xFFFF means -1 and
  // so an empty table.
  const int32_t entries = static_cast<int16_t>(ReadWord()) + 1;
  table.clear();
  if (m_failed != 0 || entries <= 0) return kOk;
  const int64_t left = BytesLeft();
  // An entry takes 8 bytes, a value word and three colour words. Testing this against the bytes
  // left comes before the allocation, so a false count cannot claim memory. The answer stays kOk
  // because bad data is reported through m_failed.
  if (left >= 0 && int64_t{entries} * 8 > left) {
    m_failed = 1;
    return kOk;
  }
  try {
    table.resize(static_cast<size_t>(entries) * 3);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  for (int32_t i = 0; i < entries; ++i) {
    ReadWord();  // value
    for (int k = 0; k < 3; ++k) table[static_cast<size_t>(3 * i + k)] = ReadWord();
  }
  return kOk;
}

uint32_t CMacPictDecoder::ReadCount(uint16_t rowBytes) { return rowBytes > 250 ? ReadWord() : ReadByte(); }

bool CMacPictDecoder::StoreIndexed(const uint8_t* bytes, int64_t byteCount, int32_t pixelSize, int32_t w, int32_t y,
                                   const Table& table, std::vector<uint16_t>& rgb) {
  if (pixelSize != 2 && pixelSize != 4 && pixelSize != 8) return false;
  // Pixels are packed from the high bits down. With 4 bits, pixel 3 lies in byte 1 (3 / 2) at
  // shift 8 - 4 * 2 = 0, the low half.
  const int32_t perByte = 8 / pixelSize;
  const int32_t mask = (1 << pixelSize) - 1;
  const size_t entries = table.size() / 3;
  for (int32_t x = 0; x < w; ++x) {
    const int64_t at = x / perByte;
    uint32_t index = 0;
    // Pixels past the end of the row's bytes take index 0, so a short row is filled with the
    // table's first colour.
    if (at < byteCount) {
      const int shift = 8 - pixelSize * (x % perByte + 1);
      index = static_cast<uint32_t>((bytes[at] >> shift) & mask);
    }
    // An index beyond the table gives black.
    for (int k = 0; k < 3; ++k) {
      rgb[static_cast<size_t>(3 * x + k)] = index < entries ? table[3 * index + static_cast<size_t>(k)] : 0;
    }
  }
  // rgb is the caller's scratch row and must hold at least 3 * w words.
  StoreRGBRow(rgb.data(), 0, y, w);
  return true;
}

bool CMacPictDecoder::ReadIndexedHead(IndexedHead& head, int32_t& status) {
  head.map = ReadPixMap(false);
  SetResolution();
  // Set before the table is read, as lack of memory is the one failure reported through status.
  // Later a false return with kOk means bad data, when m_failed is set, or an empty image, which
  // the walk simply passes over.
  status = kNoMemory;
  if (ReadColourTable(head.table) != kOk) return false;
  status = kOk;
  // Two 8-byte rectangles, source and destination, and the 2-byte transfer mode.
  ReadBytes(18, nullptr);
  if (m_failed != 0) return false;
  head.w = head.map.bounds.right - head.map.bounds.left;
  head.h = head.map.bounds.bottom - head.map.bounds.top;
  return head.w > 0 && head.h > 0;
}

int32_t CMacPictDecoder::DoBitsRect() {
  IndexedHead head;
  int32_t status = kOk;
  if (!ReadIndexedHead(head, status)) return status;
  const PixMap& map = head.map;
  std::vector<uint16_t> rgb;
  std::vector<uint8_t> row;
  try {
    rgb.resize(static_cast<size_t>(head.w) * 3);
    row.resize(map.rowBytes);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  // Drawing is limited to the bitmap, which has the size of the first image: a later image 5000
  // wide over a bitmap 1000 wide converts 1000 pixels per row.
  const int32_t shown = std::min(head.w, StoredWidth());
  const int32_t rows = StoredHeight();
  for (int32_t y = 0; y < head.h && m_failed == 0; ++y) {
    Progress(head.h, y);
    // Rows below the bitmap are read too, since the next opcode starts after the last of them.
    ReadBytes(map.rowBytes, row.data());
    if (y < rows && m_failed == 0) StoreIndexed(row.data(), map.rowBytes, map.pixelSize, shown, y, head.table, rgb);
  }
  return kOk;
}

int32_t CMacPictDecoder::ReadIndexedRows(const PixMap& map, int32_t w, int32_t h, std::vector<uint8_t>& block) {
  // Each row takes at least one byte and gives at most 129 bytes per 2.
  const int64_t left = BytesLeft();
  const int64_t perRow = map.rowBytes < 8 ? map.rowBytes : 1;
  // Refuses sizes the remaining bytes could not fill, before the block is allocated. With 100
  // bytes left and w = 100 the bound is 101 / 2 * 129 + 100 = 6550, so 65 rows pass and 66 fail.
  // An unknown length (-1) skips these two tests but not the image limit.
  if (!RavBGImageAllowed(w, h, 1) || (left >= 0 && int64_t{h} * perRow > left) ||
      (left >= 0 && map.rowBytes >= 8 && int64_t{w} * h > (left + 1) / 2 * 129 + int64_t{w})) {
    m_failed = 1;
    return kOk;
  }
  try {
    block.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  std::vector<uint8_t> packed;
  for (int32_t y = 0; y < h && m_failed == 0; ++y) {
    uint8_t* row = block.data() + static_cast<size_t>(w) * static_cast<size_t>(y);
    // Rows shorter than 8 bytes are stored plain, without a count in front. The copy is cut to w
    // so that it stays inside its row of the block.
    if (map.rowBytes < 8) {
      packed.resize(map.rowBytes);
      ReadBytes(map.rowBytes, packed.data());
      if (map.rowBytes > 0) std::memcpy(row, packed.data(), std::min<size_t>(map.rowBytes, static_cast<size_t>(w)));
      continue;
    }
    const uint32_t count = ReadCount(map.rowBytes);
    packed.resize(count);
    ReadBytes(count, packed.data());
    // The capacity is w, one row of the block, so a row that unpacks to more does not run into the
    // next. A shorter one leaves the zeros from the assign.
    UnpackBits(row, w, packed.data(), count);
  }
  return kOk;
}

int32_t CMacPictDecoder::DoPackBitsRect(bool keep) {
  IndexedHead head;
  int32_t status = kOk;
  if (!ReadIndexedHead(head, status)) return status;
  const int32_t w = head.w;
  std::vector<uint8_t> block;
  // The whole image is unpacked before any row is drawn, so a read failure in the middle draws
  // nothing of it.
  if (ReadIndexedRows(head.map, w, head.h, block) != kOk) return kNoMemory;
  if (m_failed != 0 || !keep) return kOk;
  std::vector<uint16_t> rgb(static_cast<size_t>(w) * 3);
  for (int32_t y = 0; y < head.h; ++y) {
    Progress(head.h, y);
    // A pixel size that StoreIndexed refuses ends the drawing only. The rows have already been
    // taken from the source, so the walk can go on at the next opcode.
    if (!StoreIndexed(block.data() + static_cast<size_t>(w) * y, w, head.map.pixelSize, w, y, head.table, rgb)) break;
  }
  return kOk;
}

int32_t CMacPictDecoder::DoDirectBitsRect() {
  const PixMap map = ReadPixMap(true);
  SetResolution();
  ReadBytes(18, nullptr);
  if (m_failed != 0) return kOk;
  const int32_t w = map.bounds.right - map.bounds.left;
  const int32_t h = map.bounds.bottom - map.bounds.top;
  if (w <= 0 || h <= 0) return kOk;
  const uint16_t pack = map.packType;
  if (pack > 4 || (map.pixelSize != 16 && map.pixelSize != 32)) return kOk;
  std::vector<uint16_t> rgb;
  std::vector<uint8_t> raw;
  std::vector<uint16_t> words;
  try {
    rgb.resize(static_cast<size_t>(w) * 3);
    if (pack >= 3) {
      // The unpacked 32-bit row is planar, one run of w bytes per component, and up to four planes
      // are addressed. The size is thus at least 4 * w even when rowBytes is smaller.
      raw.resize(map.pixelSize == 32 ? std::max<size_t>(map.rowBytes, static_cast<size_t>(w) * 4) : map.rowBytes);
      words.resize(static_cast<size_t>(w));
    } else {
      raw.resize(static_cast<size_t>(w) * 4);
    }
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  std::vector<uint8_t> packed;
  const int32_t shown = std::min(w, StoredWidth());
  const int32_t rows = StoredHeight();
  int64_t unpacked = 0;  // bytes the last packed row wrote; the rest of raw is zero
  for (int32_t y = 0; y < h && m_failed == 0; ++y) {
    Progress(h, y);
    if (pack <= 2) {
      if (map.pixelSize == 16) {
        ReadBytes(int64_t{w} * 2, raw.data());
        for (int32_t x = 0; x < w; ++x) {
          const uint32_t v = raw[2 * x] << 8 | raw[2 * x + 1];
          // The word holds 5 bits each of red, green and blue below an unused top bit: 0x7C00 is
          // full red, 31 * 2114 = 65534, whose high byte is stored as 255.
          rgb[3 * x] = From5(v >> 10);
          rgb[3 * x + 1] = From5(v >> 5);
          rgb[3 * x + 2] = From5(v);
        }
      } else {
        const int32_t step = pack == 2 ? 3 : (map.cmpCount == 4 ? 4 : 3);
        ReadBytes(int64_t{w} * step, raw.data());
        for (int32_t x = 0; x < w; ++x) {
          // With four bytes per pixel the first is not a colour and is stepped over.
          const uint8_t* p = raw.data() + static_cast<size_t>(step) * x + (step == 4 ? 1 : 0);
          // Multiplying by 257 repeats the byte in both halves (0x80 becomes 0x8080), so the
          // store's shift by 8 gives back the same byte.
          for (int k = 0; k < 3; ++k) rgb[3 * x + k] = static_cast<uint16_t>(p[k] * 257);
        }
      }
    } else {
      const uint32_t count = ReadCount(map.rowBytes);
      packed.resize(count);
      ReadBytes(count, packed.data());
      // The packed bytes are taken before this test, so a row below the bitmap is passed over
      // without losing the place in the source.
      if (y >= rows || m_failed != 0) continue;
      if (map.pixelSize == 16) {
        // A row that unpacks short ends in black and not in pixels of the row before.
        std::fill(words.begin(), words.begin() + shown, 0);
        UnpackWords(words.data(), shown, packed.data(), count);
        for (int32_t x = 0; x < shown; ++x) {
          const uint32_t v = words[static_cast<size_t>(x)];
          rgb[3 * x] = From5(v >> 10);
          rgb[3 * x + 1] = From5(v >> 5);
          rgb[3 * x + 2] = From5(v);
        }
      } else {
        // Only what the last row wrote past this row's output is cleared.
        const int64_t written = UnpackBits(raw.data(), static_cast<int64_t>(raw.size()), packed.data(), count);
        // If the last row wrote 1200 bytes and this one 900, bytes 900 to 1199 are cleared; beyond
        // that raw is still zero.
        if (written < unpacked) std::fill(raw.begin() + written, raw.begin() + unpacked, 0);
        unpacked = written;
        // With four components plane 0 is passed over: for w = 100 red starts at byte 100, green
        // at 200 and blue at 300.
        const int32_t first = map.cmpCount == 4 ? 1 : 0;
        for (int32_t x = 0; x < shown; ++x) {
          for (int k = 0; k < 3; ++k) {
            rgb[3 * x + k] = static_cast<uint16_t>(raw[static_cast<size_t>(first + k) * w + x] * 257);
          }
        }
      }
    }
    if (m_failed == 0) StoreRGBRow(rgb.data(), 0, y, shown);
  }
  return kOk;
}

int32_t CMacPictDecoder::Walk(bool scan, Rect* bounds) {
  // The caller has put the frame into bounds. If the end opcode comes before any image, its bottom
  // and right remain, with top and left 0.
  if (scan) {
    bounds->top = 0;
    bounds->left = 0;
  }
  while (true) {
    // Needed for the loop to end: a failed read returns 0, and 0 is an opcode without data, so
    // without the flag the walk would go round forever at the end of the source.
    if (m_failed != 0) return kBadData;
    const uint32_t op = m_byteOpcodes != 0 ? ReadByte() : ReadWord();
    if (m_failed != 0) return kBadData;
    // Text opcodes: a fixed part, a count byte, then that many characters. Opcode 0x28 with 5
    // characters skips 4 + 1 + 5 bytes.
    auto skipCounted = [&](int64_t before) {
      ReadBytes(before, nullptr);
      ReadBytes(ReadByte(), nullptr);
    };
    // Regions and polygons begin with a size that counts itself and the 8-byte rectangle. A size
    // of 10 has nothing more to skip, and a smaller one is bad data.
    auto skipShape = [&] {
      const int32_t size = ReadWord();
      ReadBytes(8, nullptr);
      if (size < 10) m_failed = 1;
      else ReadBytes(size - 10, nullptr);
    };
    auto in = [op](uint32_t first, uint32_t last) { return op >= first && op <= last; };
    if (op == 0x00 || op == 0x1C || op == 0x1E || in(0x78, 0x7C) || in(0x88, 0x8C)) continue;
    if (op == 0x01 || in(0x80, 0x84) || in(0x70, 0x74)) {
      skipShape();
    } else if (op == 0x02 || op == 0x09 || op == 0x0A || op == 0x10 || op == 0x20 || in(0x30, 0x34) ||
               in(0x38, 0x3C) || in(0x40, 0x44) || in(0x48, 0x4C) || in(0x50, 0x54) || in(0x58, 0x5C) ||
               in(0x68, 0x6C)) {
      ReadBytes(8, nullptr);
    } else if (in(0x03, 0x05) || op == 0x08 || op == 0x0D || op == 0x15 || op == 0x16 || op == 0x23 || op == 0xA0) {
      ReadBytes(2, nullptr);
    } else if (op == 0x06 || op == 0x07 || op == 0x0B || op == 0x0C || op == 0x0E || op == 0x0F || op == 0x21) {
      ReadBytes(4, nullptr);
    } else if (op == 0x1A || op == 0x1B || op == 0x1D || op == 0x1F || op == 0x22) {
      ReadBytes(6, nullptr);
    } else if (op == 0x2D) {
      ReadBytes(10, nullptr);
    } else if (in(0x60, 0x64)) {
      ReadBytes(12, nullptr);
    } else if (op == 0x28 || op == 0x2C) {
      skipCounted(4);
    } else if (op == 0x29 || op == 0x2A) {
      skipCounted(1);
    } else if (op == 0x2B) {
      skipCounted(2);
    } else if (op == 0xA1) {
      ReadBytes(2, nullptr);
      ReadBytes(ReadWord(), nullptr);
    } else if (op == 0x11) {
      // DecodePicture starts with byte opcodes. The version 2 start 00 11 02 FF is then read as an
      // empty opcode, this opcode, the version and one byte passed over; from there on opcodes are
      // words.
      if (ReadByte() != 2) return kUnsupportedVersion;
      ReadByte();
      m_byteOpcodes = 0;
    } else if (in(0x12, 0x14)) {
      if (ReadWord() == 2) {
        ReadBytes(14, nullptr);
      } else {
        ReadBytes(8, nullptr);
        Table table;
        if (ReadColourTable(table) != kOk) return kNoMemory;
        const PixMap map = ReadPixMap(true);
        const int32_t w = map.bounds.right - map.bounds.left;
        const int32_t h = map.bounds.bottom - map.bounds.top;
        std::vector<uint8_t> block;
        if (w > 0 && h > 0 && m_failed == 0 && ReadIndexedRows(map, w, h, block) != kOk) return kNoMemory;
      }
    } else if (op == 0x90 || op == 0x98 || op == 0x9A) {
      // The scan needs only the bounds, which follow the row bytes, and for DirectBitsRect also
      // the base address. It returns without touching the pixels.
      if (scan) {
        if (op == 0x9A) ReadBytes(4, nullptr);
        ReadWord();
        *bounds = ReadRect();
        return m_failed != 0 ? kBadData : kOk;
      }
      const int32_t result = op == 0x90 ? DoBitsRect() : op == 0x98 ? DoPackBitsRect(true) : DoDirectBitsRect();
      if (result != kOk) return result;
      // Word opcodes start at even offsets, while packed rows may end at an odd one.
      if (m_byteOpcodes == 0) AlignWord();
    } else if (op == 0x91 || op == 0x99 || op == 0x9B) {
      // Images with a clip region are not decoded. The scan refuses the picture if one comes
      // first; the decode stops there and keeps what is already drawn.
      return scan ? kBadData : kOk;
    } else if (op == 0xFF) {
      return m_failed != 0 ? kBadData : kOk;
    } else if (op == 0x0C00 && m_byteOpcodes == 0) {
      ReadBytes(24, nullptr);
    } else {
      // The data length of an unknown opcode is unknown too, so the walk cannot step over it.
      return kUnsupportedOpcode;
    }
  }
}

int32_t CMacPictDecoder::ReadFrame(Rect* bounds) {
  if (bounds == nullptr) return kNoOutput;
  m_failed = 0;
  Rewind();
  if (m_failed != 0) return kBadData;
  // A picture file opens with a 512-byte header; the word after it is the picture's size, which is
  // not used.
  ReadBytes(512, nullptr);
  ReadWord();
  m_frame = ReadRect();
  if (ReadByte() != 0x00 || ReadByte() != 0x11 || m_failed != 0) return kBadData;
  const uint8_t version = ReadByte();
  if (version == 1) {
    *bounds = m_frame;
    return m_failed != 0 ? kBadData : kOk;
  }
  if (version != 2 || ReadByte() != 0xFF || m_failed != 0) return kBadData;
  // The version bytes have been read here, so the walk must start directly with word opcodes.
  m_byteOpcodes = 0;
  *bounds = m_frame;
  return Walk(true, bounds);
}

int32_t CMacPictDecoder::DecodePicture() {
  m_failed = 0;
  Rewind();
  if (m_failed != 0) return kBadData;
  // The scan may have left word opcodes on, and this pass meets the version opcode itself.
  m_byteOpcodes = 1;
  ReadBytes(512, nullptr);
  ReadWord();
  m_frame = ReadRect();
  const int32_t result = Walk(false, nullptr);
  Finish();
  // A read failure outranks the walk's own answer, as an image decoder may return kOk with
  // m_failed set.
  return m_failed != 0 ? kBadData : result;
}

// Byte source and bitmap.

void PictRead::Progress(int32_t total, int32_t current) {
  // The product is formed in 64 bits so that a large row number does not overflow. Row 30 of 120
  // gives 25.
  if (m_progress != nullptr && total != 0) m_progress->SetPosition(static_cast<int32_t>(int64_t{current} * 100 / total));
}

void PictRead::SetResolution() { m_bitmap.SetResolution(static_cast<uint32_t>(m_dpi), static_cast<uint32_t>(m_dpi)); }

void PictRead::StoreRGBRow(const uint16_t* pixels, int32_t x, int32_t y, int32_t count) {
  uint8_t* row = m_bitmap.GetLinePointer(y);
  if (row == nullptr || x < 0) return;
  // A later, larger image is clipped to the bitmap.
  const int32_t width = m_bitmap.GetWidth();
  for (int32_t i = 0; i < count && x + i < width; ++i) {
    uint8_t* p = row + 3 * static_cast<int64_t>(x + i);
    // The triples come as red, green, blue and the bitmap wants blue first. Only the high byte of
    // each component is kept.
    p[0] = static_cast<uint8_t>(pixels[3 * i + 2] >> 8);
    p[1] = static_cast<uint8_t>(pixels[3 * i + 1] >> 8);
    p[2] = static_cast<uint8_t>(pixels[3 * i] >> 8);
  }
}

void PictRead::StoreIndexRow(const uint8_t* indices, int32_t x, int32_t y, int32_t count) {
  uint8_t* row = m_bitmap.GetLinePointer(y);
  if (row == nullptr || x < 0 || m_bitmap.GetBitCount() != 8) return;
  const int32_t n = std::min(count, m_bitmap.GetWidth() - x);
  if (n > 0) std::memcpy(row + x, indices, static_cast<size_t>(n));
}

void PictRead::SetPaletteEntry(int32_t index, const uint16_t colour[3]) {
  if (index < 0 || index >= 256) return;
  RGBQUAD q{static_cast<uint8_t>(colour[2] >> 8), static_cast<uint8_t>(colour[1] >> 8),
            static_cast<uint8_t>(colour[0] >> 8), 0};
  m_bitmap.SetPaletteEntry(index, q);
}

void PictRead::Rewind() {
  // m_total must go back together with the reader: BytesLeft and AlignWord both compute from it.
  m_total = 0;
  m_indexedOutput = 0;
  if (m_reader == nullptr || m_reader->SeekStart(0) != 0) m_failed = 1;
}

void PictRead::ReadBytes(int64_t count, void* buffer) {
  if (count <= 0) return;
  if (m_reader == nullptr) {
    m_failed = 1;
    return;
  }
  const int64_t left = BytesLeft();
  if (left >= 0 && count > left) {
    // Never asked of the reader: the bytes are not there.
    m_reader->Seek(0, 1);
    // Counting the rest as read makes BytesLeft answer 0 from now on, so a later read fails as
    // well.
    m_total += left;
    m_failed = 1;
    return;
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (out == nullptr) {
    if (m_skip.size() < 65536) m_skip.resize(65536);
  }
  while (count > 0) {
    // Skipped bytes pass through a 64 KB scratch buffer: 150000 bytes go as 65536, 65536 and
    // 18928. For a real buffer the cap only keeps the chunk within 32 bits.
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, out != nullptr ? 1 << 30 : 65536));
    int32_t got = 0;
    m_reader->Read(chunk, &got, out != nullptr ? out : m_skip.data());
    m_total += got;
    // Catches the end of a source whose size is not known, where the test against BytesLeft
    // cannot.
    if (got != chunk) {
      m_failed = 1;
      return;
    }
    count -= chunk;
    if (out != nullptr) out += chunk;
  }
}

void PictRead::AlignWord() {
  if (m_total % 2 != 0) ReadBytes(1, nullptr);
}

int64_t PictRead::BytesLeft() {
  if (m_reader == nullptr) return -1;
  const int64_t size = m_reader->GetSize();
  return size < 0 ? -1 : std::max<int64_t>(size - m_total, 0);
}

// Reader.

RavBGIOR_PCT::~RavBGIOR_PCT() {
  // The image is closed before the file. Inside a destructor the call reaches this class's Close,
  // while the decoder and its bitmap still exist.
  if (IsImageSelected() != 0) Close();
  if (IsFileOpen()) CloseFile();
}

int16_t RavBGIOR_PCT::GetClassTag(char* text) {
  if (text == nullptr) return -7;
  // The text takes 20 bytes with its ending zero; the caller's buffer must hold them.
  std::strcpy(text, m_mode == 1 ? "PICT Images [*.pct]" : "PICT Images [*.pic]");
  return 0;
}

int16_t RavBGIOR_PCT::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  static const uint32_t codes[] = {kExtension, kFilter, kTransform};
  if (index < 0 || index > 2) return -1;
  GetFormatString(codes[index], value);
  return 0;
}

int16_t RavBGIOR_PCT::GetFormatString(uint32_t code, RavBFormatValue* value) {
  if (value == nullptr) return -1;
  if (code == kExtension) return value->SetText(m_mode == 1 ? "pct" : "pic", code) == 0 ? 0 : -1;
  if (code == kFilter) {
    return value->SetText(m_mode == 1 ? "PICT Images [*.pct]" : "PICT Images [*.pic]", code) == 0 ? 0 : -1;
  }
  return -1;
}

bool RavBGIOR_PCT::MakeBitmap() {
  // Cleared first, so that any failure below leaves the reader without rows and not with an old
  // picture.
  m_bitmapValid = false;
  m_decoder.Bitmap().Free();
  if (!RavBGImageAllowed(m_width, m_height, 3)) return false;
  // Rows are kept top first whatever the row order; ReadLines turns them.
  if (!m_decoder.Bitmap().Create(m_width, -m_height, 24)) return false;
  // The full stride is cleared, padding included, because ReadLines copies whole strides. Areas
  // that no image covers stay black.
  for (int32_t y = 0; y < m_height; ++y) std::memset(m_decoder.Bitmap().GetLinePointer(y), 0, static_cast<size_t>(m_decoder.Bitmap().GetStride()));
  m_bitmapValid = true;
  return true;
}

int16_t RavBGIOR_PCT::SelectImage(int32_t index) {
  const int16_t status = RavBGIOR::SelectImage(index);
  if (status != 0) return Fail(9000, status);
  RavBMRead* reader = GetByteReader();
  if (reader == nullptr) {
    // The base class has already marked the image as selected, so each failure from here on must
    // take that back.
    SetImageSelected(0);
    return Fail(9002, -1);
  }
  m_decoder.Attach(reader, GetProgress());
  CMacPictDecoder::Rect bounds;
  int32_t result = CMacPictDecoder::kBadData;
  try {
    result = m_decoder.ReadFrame(&bounds);
  } catch (const std::bad_alloc&) {
    result = CMacPictDecoder::kNoMemory;
  }
  // The corners are 16-bit but the difference is formed in 32 bits. If the scan failed early,
  // bounds is still all zero and the size test below refuses it.
  m_width = bounds.right - bounds.left;
  m_height = bounds.bottom - bounds.top;
  if (result != 0 || m_width <= 0 || m_height <= 0 || !MakeBitmap()) {
    m_bitmapValid = false;
    SetImageSelected(0);
    return Fail(9001, -1);
  }
  SetSizeCount(1);
  SetCurrentLine(0);
  return 0;
}

int16_t RavBGIOR_PCT::SelectSize(int32_t width, int32_t height) {
  if (IsFileOpen() && width == m_width && height == m_height) return 0;
  return Fail(1004, -3);
}

int16_t RavBGIOR_PCT::GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) {
  // The sizes kept of a closed file's picture are not answered.
  if (!IsFileOpen() || GetSizeCount() < 1) return Fail(9004, -1);
  if (sizeIndex >= 1) return Fail(1004, -3);
  if (width != nullptr) *width = m_width;
  if (height != nullptr) *height = m_height;
  return 0;
}

int16_t RavBGIOR_PCT::GetImageInfo(RavBBitmapInfoHeader* info) {
  if (info == nullptr) return Fail(1004, -7);
  if (!m_bitmapValid) return Fail(9001, -1);
  std::memcpy(info, m_decoder.Bitmap().GetHeader(), 40);
  // Row order 1 is announced by a negative height, the DIB sign for top row first. The bitmap's
  // own height is always negative and cannot be passed on.
  info->biHeight = GetRowOrder() == 1 ? -m_height : m_height;
  return 0;
}

int16_t RavBGIOR_PCT::BeginRead() {
  // This number stands when an exception ends the drawing, since the handler sets none of its own.
  SetErrorNo(9003);
  int32_t result = CMacPictDecoder::kBadData;
  // Reading draws the chosen picture: none is chosen before SelectImage or
  // after the file's close, whatever size was kept.
  if (IsImageSelected() == 0) return Fail(9005, -1);
  try {
    // A fresh black bitmap for each reading, so nothing of an earlier one shows through.
    if (!MakeBitmap()) return Fail(9005, -1);
    SetCurrentLine(0);
    // The first 100 steps belong to the decode, which reports percentages; ReadLines then adds one
    // step per row.
    if (RavBProgress* progress = GetProgress()) progress->SetRange(0, m_height + 100);
    m_decoder.Attach(GetByteReader(), GetProgress());
    result = m_decoder.DecodePicture();
  } catch (...) {
    m_bitmapValid = false;
    return -1;
  }
  if (result != 0) {
    // A picture not drawn gives no rows.
    m_bitmapValid = false;
    return Fail(9005, -1);
  }
  return 0;
}

int16_t RavBGIOR_PCT::EndRead() {
  if (RavBProgress* progress = GetProgress()) progress->SetPosition(m_height + 100);
  return 0;
}

const uint8_t* RavBGIOR_PCT::ReadLines(int32_t count, int32_t* countOut, void* buffer) {
  if (countOut != nullptr) *countOut = 0;
  if (!m_bitmapValid || count < 1) {
    SetErrorNo(9006);
    return nullptr;
  }
  const int32_t line = GetCurrentLine();
  // The end of the image gives null with a count of 0 and sets no error number, unlike a call
  // without a valid bitmap.
  if (line >= m_height) return nullptr;
  if (count > m_height - line) count = m_height - line;
  const int64_t rowBytes = m_decoder.Bitmap().GetStride();
  uint8_t* out = RowDestination(buffer, m_rowBlock, rowBytes * count);
  if (out == nullptr) return nullptr;
  RavBProgress* progress = GetProgress();
  int32_t done = 0;
  for (; done < count; ++done) {
    // Bottom-up order delivers the last row first.
    const int32_t y = GetRowOrder() == 2 ? m_height - 1 - (line + done) : line + done;
    const uint8_t* row = m_decoder.Bitmap().GetLinePointer(y);
    if (row == nullptr) break;
    std::memcpy(out + rowBytes * done, row, static_cast<size_t>(rowBytes));
    if (progress != nullptr) progress->SetPosition(line + done + 1 + 100);
  }
  if (countOut != nullptr) *countOut = done;
  // Advances by the rows copied, so the next call goes on from there until Rewind or BeginRead
  // sets the line to 0.
  SetCurrentLine(line + done);
  return out;
}

int16_t RavBGIOR_PCT::Close() {
  if (IsImageSelected() == 0) return Fail(9000, -6);
  RavBGIOR::Close();
  // Width and height keep their values, but with this flag down GetWidth, GetHeight and
  // GetRowBytes answer 0.
  m_bitmapValid = false;
  m_decoder.Bitmap().Free();
  m_rowBlock.clear();
  return Fail(0, 0);
}
