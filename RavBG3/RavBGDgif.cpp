#include "RavBG3/RavBGDgif.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "RavBG3/RavBGImageLimits.h"

using namespace RavBGStatus;

namespace {

constexpr int32_t kMaxCodes = 4096;

// Interlaced row order: start row and step of passes 0 to 3.
constexpr int32_t kPassStart[4] = {0, 4, 2, 1};
constexpr int32_t kPassStep[4] = {8, 8, 4, 2};

// The variable-length LZW decoder of one image: its code table, the data
// sub-block being read and the row being filled.  The table is kept as
// parallel arrays (prefix, last byte, first byte and length of each string)
// so that a string walk touches few cache lines; a string is written back
// to front straight into the row when it fits there, and through a scratch
// buffer across row ends otherwise.
class GifLzw {
 public:
  GifLzw(RavZBGFioBase* fio, int32_t width, int32_t height, int32_t lineBytes, bool interlaced,
         std::vector<uint8_t>& image)
      : m_fio(fio), m_width(width), m_height(height), m_lineBytes(lineBytes), m_interlaced(interlaced),
        m_image(image) {}

  // Decodes the code stream of minimum code size d; true when at least one
  // row was stored.
  bool Run(int32_t d);
  // The rows from the top that were decoded (all of them for a whole
  // image; an interlaced image's first missing row ends them).
  int32_t LeadingRows() const;

 private:
  // Strings of the table: the code of the string without its last byte
  // (kNoPrefix for a root), its last and first bytes and its length.
  struct Table {
    uint16_t prefix[kMaxCodes];
    uint8_t last[kMaxCodes];
    uint8_t first[kMaxCodes];
    uint16_t length[kMaxCodes];
  };
  static constexpr uint16_t kNoPrefix = 0xFFFF;

  bool NextDataByte(uint8_t& byte);
  bool ReadCode(int32_t size, int32_t& code);
  void ResetTable();
  void Output(int32_t code, bool appendFirstOfPrevious);
  void Put(const uint8_t* bytes, int32_t count);
  void EndRow();
  void AddEntry(int32_t first);

  RavZBGFioBase* m_fio;
  int32_t m_width;
  int32_t m_height;
  int32_t m_lineBytes;
  bool m_interlaced;
  std::vector<uint8_t>& m_image;

  std::unique_ptr<Table> m_table;
  int32_t m_count = 0;
  int32_t m_d = 0;
  int32_t m_clear = 0;
  int32_t m_codeSize = 0;
  int32_t m_maxCode = 0;
  int32_t m_previous = -1;

  uint8_t m_block[255] = {};
  uint32_t m_blockLeft = 0;
  uint32_t m_blockPosition = 0;
  bool m_dataEnded = false;
  uint32_t m_bits = 0;
  int32_t m_bitsLeft = 0;

  // The row being filled, its first m_x pixels decoded; a string that
  // crosses a row end is spelt out in m_scratch first.
  std::vector<uint8_t> m_row;
  int32_t m_x = 0;
  uint8_t m_scratch[kMaxCodes + 1] = {};

  int32_t m_y = 0;
  int32_t m_pass = 0;
  bool m_stored = false;
  // Per row whether it was stored.
  std::vector<uint8_t> m_rowStored;
};

int32_t GifLzw::LeadingRows() const {
  const auto missing = std::find(m_rowStored.begin(), m_rowStored.end(), uint8_t{0});
  return static_cast<int32_t>(missing - m_rowStored.begin());
}

bool GifLzw::NextDataByte(uint8_t& byte) {
  if (m_blockPosition < m_blockLeft) {
    byte = m_block[m_blockPosition++];
    return true;
  }
  {
    if (m_dataEnded) return false;
    uint8_t size = 0;
    if (m_fio->Read(&size, 1, nullptr) != 1 || size == 0) {
      m_dataEnded = true;
      return false;
    }
    const uint32_t got = m_fio->Read(m_block, size, nullptr);
    if (got < size) m_dataEnded = true;  // a cut block: its bytes, then the end
    if (got == 0) return false;
    m_blockLeft = got;
    m_blockPosition = 0;
  }
  byte = m_block[m_blockPosition++];
  return true;
}

bool GifLzw::ReadCode(int32_t size, int32_t& code) {
  if (size < 1 || size > 12) return false;
  // Unread bits wait in the low end of the accumulator, least significant
  // bit first, as the bytes came.
  while (m_bitsLeft < size) {
    uint8_t byte = 0;
    if (!NextDataByte(byte)) return false;
    m_bits |= static_cast<uint32_t>(byte) << m_bitsLeft;
    m_bitsLeft += 8;
  }
  code = static_cast<int32_t>(m_bits & ((1u << size) - 1));
  m_bits >>= size;
  m_bitsLeft -= size;
  return true;
}

void GifLzw::ResetTable() {
  m_codeSize = m_d + 1;
  m_maxCode = (1 << m_codeSize) - 1;
  // The roots, the clear code and the end code (whose bytes are their codes
  // cut to 8 bits; no string ever names them).
  for (int32_t i = 0; i < m_clear + 2; ++i) {
    m_table->prefix[i] = kNoPrefix;
    m_table->last[i] = static_cast<uint8_t>(i);
    m_table->first[i] = static_cast<uint8_t>(i);
    m_table->length[i] = 1;
  }
  m_count = m_clear + 2;
}

void GifLzw::AddEntry(int32_t first) {
  if (m_count >= kMaxCodes) return;
  Table& t = *m_table;
  t.prefix[m_count] = static_cast<uint16_t>(m_previous);
  t.last[m_count] = static_cast<uint8_t>(first);
  t.first[m_count] = t.first[m_previous];
  t.length[m_count] = static_cast<uint16_t>(t.length[m_previous] + 1);
  ++m_count;
  if (m_count - 1 == m_maxCode && m_codeSize < 12) {
    ++m_codeSize;
    m_maxCode = (1 << m_codeSize) - 1;
  }
}

// Appends the string of code (root first) and, for the code one past the
// table, the first byte of the previous string; full rows are stored.
void GifLzw::Output(int32_t code, bool appendFirstOfPrevious) {
  const Table& t = *m_table;
  const int32_t length = t.length[code];
  const int32_t total = length + (appendFirstOfPrevious ? 1 : 0);
  // Back to front into the row when the whole string fits before its end.
  const bool direct = total <= m_width - m_x;
  uint8_t* start = direct ? m_row.data() + m_x : m_scratch;
  uint8_t* p = start + length;
  if (appendFirstOfPrevious) *p = t.first[code];
  int32_t walk = code;
  while (p != start) {
    *--p = t.last[walk];
    walk = t.prefix[walk];
  }
  if (!direct) {
    Put(m_scratch, total);
    return;
  }
  m_x += total;
  if (m_x == m_width) EndRow();
}

// Copies bytes into the rows, storing each row as it fills.
void GifLzw::Put(const uint8_t* bytes, int32_t count) {
  while (count > 0) {
    const int32_t n = std::min(count, m_width - m_x);
    std::memcpy(m_row.data() + m_x, bytes, static_cast<size_t>(n));
    bytes += n;
    count -= n;
    m_x += n;
    if (m_x == m_width) EndRow();
  }
}

// Stores the full row at its place (rows outside the image are dropped)
// and finds the next row's place.
void GifLzw::EndRow() {
  m_x = 0;
  if (m_image.empty()) m_image.assign(static_cast<size_t>(m_height) * static_cast<size_t>(m_lineBytes), 0);
  if (m_y >= 0 && m_y < m_height) {
    std::memcpy(m_image.data() + static_cast<size_t>(m_y) * static_cast<size_t>(m_lineBytes), m_row.data(),
                static_cast<size_t>(m_width));
    m_stored = true;
    m_rowStored[static_cast<size_t>(m_y)] = 1;
  }
  if (!m_interlaced) {
    ++m_y;
    return;
  }
  if (m_pass > 3) return;  // every row after the last pass is dropped
  m_y += kPassStep[m_pass];
  while (m_y >= m_height && m_pass <= 3) {
    ++m_pass;
    m_y = m_pass <= 3 ? kPassStart[m_pass] : m_height;
  }
}

bool GifLzw::Run(int32_t d) {
  m_d = d;
  m_clear = 1 << d;
  const int32_t end = m_clear + 1;
  m_table = std::make_unique<Table>();
  ResetTable();
  m_row.assign(static_cast<size_t>(m_width), 0);
  m_rowStored.assign(static_cast<size_t>(m_height), 0);
  int32_t code = 0;
  while (ReadCode(m_codeSize, code)) {
    if (code == end) break;
    if (code == m_clear) {
      ResetTable();
      // The code after a clear must be a root; further clears repeat.
      bool ended = false;
      for (;;) {
        if (!ReadCode(m_codeSize, code) || code == end) {
          ended = true;
          break;
        }
        if (code != m_clear) break;
      }
      if (ended || code >= m_count) break;
      m_previous = code;
      Output(code, false);
      continue;
    }
    if (code < m_count) {
      Output(code, false);
      if (m_previous >= 0) AddEntry(m_table->first[code]);
      m_previous = code;
    } else if (code == m_count && m_previous >= 0) {
      // The string of the previous code followed by its own first byte.
      Output(m_previous, true);
      AddEntry(m_table->first[m_previous]);
      m_previous = code;
    } else {
      break;  // a code beyond the table: the data are damaged
    }
  }
  return m_stored;
}

}  // namespace

RavBGDgif::~RavBGDgif() {
  try {
    if (m_open != 0) Close();
    Reset();
  } catch (...) {
  }
}

bool RavBGDgif::ReadByte(uint8_t& byte) { return m_fio->Read(&byte, 1, nullptr) == 1; }

bool RavBGDgif::ReadBytes(void* destination, uint32_t count) {
  return count == 0 || m_fio->Read(destination, count, nullptr) == count;
}

bool RavBGDgif::ReadColourTable(uint8_t packed) {
  const int32_t entries = 1 << ((packed & 7) + 1);
  uint8_t rgb[3 * 256];
  if (!ReadBytes(rgb, static_cast<uint32_t>(3 * entries))) return false;
  m_palette.resize(static_cast<size_t>(entries));
  for (int32_t i = 0; i < entries; ++i) {
    m_palette[static_cast<size_t>(i)] =
        (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
  }
  return true;
}

bool RavBGDgif::ReadExtension() {
  // An extension is its label and sub-blocks up to the first empty one; the
  // first sub-block may itself be that terminator (an empty comment).  The
  // first sub-block of a graphic control extension carries transparency.
  uint8_t label = 0;
  if (!ReadByte(label)) return false;
  for (bool first = true;; first = false) {
    uint8_t size = 0;
    if (!ReadByte(size)) return false;
    if (size == 0) return true;
    if (first && label == 0xF9) {
      if (!ReadGraphicControl(size)) return false;
    } else if (m_fio->Seek(size, 1) != 0) {
      return false;
    }
  }
}

bool RavBGDgif::ReadGraphicControl(uint32_t size) {
  uint8_t block[255];
  if (!ReadBytes(block, size)) return false;
  if (size >= 4) {
    m_transparent = block[0] & 1;
    m_transparentIndex = block[3];
  }
  return true;
}

int32_t RavBGDgif::ParseHeader() {
  if (m_fio == nullptr) return kNoSource;
  if (m_fio->Seek(0, 0) != 0) return kNoCore;
  uint8_t head[13];
  if (!ReadBytes(head, 13)) return kNoCore;
  m_palette.clear();
  if ((head[10] & 0x80) != 0 && !ReadColourTable(head[10])) return kNoCore;
  for (;;) {
    uint8_t byte = 0;
    if (!ReadByte(byte)) return kNoCore;
    if (byte == 0x21) {
      if (!ReadExtension()) return kNoCore;
    } else if (byte == 0x2C) {
      uint8_t descriptor[9];
      if (!ReadBytes(descriptor, 9)) return kNoCore;
      m_width = descriptor[4] | (descriptor[5] << 8);
      m_height = descriptor[6] | (descriptor[7] << 8);
      m_lineBytes = ((m_width * 8 + 31) / 32) * 4;
      if ((descriptor[8] & 0x80) != 0) {
        // A local table replaces the global one only when it reads whole.
        const std::vector<uint32_t> global = m_palette;
        if (!ReadColourTable(descriptor[8])) m_palette = global;
      }
      break;
    }
  }
  m_fio->Seek(0, 0);
  return 0;
}

int32_t RavBGDgif::Decode() {
  if (m_fio->Seek(0, 0) != 0) return kNoCore;
  uint8_t head[13];
  if (!ReadBytes(head, 13)) return kNoCore;
  if ((head[10] & 0x80) != 0 && !ReadColourTable(head[10])) return kNoCore;
  bool interlaced = false;
  for (;;) {
    uint8_t byte = 0;
    if (!ReadByte(byte)) return kNoCore;
    if (byte == 0x21) {
      if (!ReadExtension()) return kNoCore;
    } else if (byte == 0x2C) {
      uint8_t descriptor[9];
      if (!ReadBytes(descriptor, 9)) return kNoCore;
      interlaced = (descriptor[8] & 0x40) != 0;
      if ((descriptor[8] & 0x80) != 0 && !ReadColourTable(descriptor[8])) return kNoCore;
    } else {
      // The minimum code size of the image; 12 and above cannot be coded.
      if (byte >= 12) return kNoCore;
      if (m_width <= 0 || m_height <= 0) return kNoCore;
      if (!RavBGImageAllowed(m_width, m_height, 1)) return kNoMemory;
      GifLzw lzw(m_fio, m_width, m_height, m_lineBytes, interlaced, m_image);
      const bool stored = lzw.Run(byte);
      m_decodedRows = lzw.LeadingRows();
      // Leave the file at the next block.
      uint8_t next = 0;
      while (ReadByte(next)) {
        if (next == 0x21 || next == 0x2C || next == 0x3B) {
          m_fio->Seek(-1, 1);
          break;
        }
      }
      return stored ? 0 : kNoCore;
    }
  }
}

void RavBGDgif::Reset() {
  m_width = m_height = m_lineBytes = 0;
  m_transparent = 0;
  m_transparentIndex = 0;
  ReleaseBuffers();
  m_palette.clear();
  m_open = 0;
}

void RavBGDgif::ReleaseBuffers() {
  m_currentLine = 0;
  m_decodedRows = 0;
  std::vector<uint8_t>().swap(m_image);
  m_reading = 0;
}

int32_t RavBGDgif::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                int32_t* format, int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return RavBGPutImageInfo(width, height, rowBytes, bits, format, m_width, m_height, m_lineBytes, 8, 0);
}

int32_t RavBGDgif::GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (!IsFirstImage(image, resolution)) return kBadArgument;
    int32_t value = 0;
    switch (property) {
      case 17: value = m_transparent; break;
      case 18: value = m_transparentIndex; break;
      default: return RavBGAnswerNames(property, out, item, "gif", "GIF[*.gif]");
    }
    if (out == nullptr) return kBadArgument;
    std::memcpy(out, &value, 4);
    return 0;
  });
}

int32_t RavBGDgif::BeginLines(int32_t image, int32_t resolution) {
  return RavBGGuard(kException, [&]() -> int32_t {
    int32_t status = CheckBeginLines(image, resolution);
    if (status != 0) return status;
    m_currentLine = 0;
    std::vector<uint8_t>().swap(m_image);
    try {
      status = Decode();
    } catch (...) {
      ReleaseBuffers();
      return kException;
    }
    if (status != 0) {
      ReleaseBuffers();
      return status;
    }
    m_reading = 1;
    return 0;
  });
}

int32_t RavBGDgif::ReadLine(void* destination) {
  const int32_t status = CheckReadLine(destination);
  if (status != 0) return status;
  if (m_currentLine < 0 || m_currentLine >= m_height) return kPastEnd;
  // A row the image data never reached (they ended early, were cut or
  // went wrong): the file is damaged, and no row is made up for it.
  if (m_currentLine >= m_decodedRows) return kNoCore;
  const size_t bytes = static_cast<size_t>(m_lineBytes);
  std::memcpy(destination, m_image.data() + static_cast<size_t>(m_currentLine) * bytes, bytes);
  ++m_currentLine;
  return 0;
}

int32_t RavBGDgif::SeekLine(int32_t line) {
  if (line < 0 || line > m_height) return kBadArgument;
  m_currentLine = line;
  return 0;
}

int32_t RavBGDgif::GetPaletteCount(int32_t image, int32_t resolution) {
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return static_cast<int32_t>(m_palette.size());
}

int32_t RavBGDgif::GetPalette(void* destination, int32_t image, int32_t resolution) {
  if (!IsFirstImage(image, resolution) || destination == nullptr) return kBadArgument;
  if (!m_palette.empty()) std::memcpy(destination, m_palette.data(), 4 * m_palette.size());
  return 0;
}
