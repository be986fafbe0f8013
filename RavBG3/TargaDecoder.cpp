/*
 * Decodes Targa images into rows of four-byte pixels and passes them to a writer. Decode works
 * strictly in file order: header, ID field, colour map, rows. Header, map and pixel bytes all come
 * through Take, which refills one buffer from the subclass's Read and throws when the data runs
 * out. The private steps report failure by throwing XERR, which GetInfo and Decode turn into a
 * return code.
 */
#include "RavBG3/TargaDecoder.h"

#include <cstring>
#include <new>

void TargaWriter::WriteRow(int32_t, const uint8_t*, int32_t, bool) {}

void TargaDIBWriter::WriteRow(int32_t y, const uint8_t* pixels, int32_t count, bool mirrored) {
  (void)m_owner;
  if (y < 0 || y >= m_height || m_pixels == nullptr) return;
  if (count > m_width) count = m_width;
  // Row 0 is the top row but is stored last: with a height of 10, y = 0 goes to memory row 9.
  uint8_t* row = m_pixels + m_rowBytes * (m_height - 1 - y);
  for (int32_t x = 0; x < count; ++x) {
    // A mirrored row is read from its end: with 5 pixels, x = 0 takes pixel 4.
    const uint8_t* p = pixels + 4 * (mirrored ? count - 1 - x : x);
    uint8_t* o = row + static_cast<int64_t>(m_pixelBytes) * x;
    o[0] = p[0];
    o[1] = p[1];
    o[2] = p[2];
    if (m_pixelBytes == 4) o[3] = p[3];
  }
}

namespace {

constexpr size_t kBufferBytes = 1 << 16;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// 5-bit value to 8 bits: i x 255 / 31, rounded down.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v & 31) * 255 / 31); }

// Blue sits in bits 0-4, green in 5-9 and red in 10-14. The result has blue in the lowest byte, so
// 0x7C00 becomes 0x00FF0000; bit 15 is ignored and the top byte stays 0.
uint32_t Colour555(uint16_t v) {
  return uint32_t{Expand5(v)} | uint32_t{Expand5(v >> 5)} << 8 | uint32_t{Expand5(v >> 10)} << 16;
}

}  // namespace

// Delivers exactly count bytes, across as many refills as that takes, or throws kShortData. A null
// out skips the bytes.
void TargaDecoder::Take(uint8_t* out, int64_t count) {
  while (count > 0) {
    if (m_bufferAt == m_bufferEnd) {
      if (m_buffer.size() != kBufferBytes) m_buffer.resize(kBufferBytes);
      const int32_t got = Read(m_buffer.data(), static_cast<int32_t>(kBufferBytes));
      if (got <= 0) throw XERR{kShortData};
      m_bufferAt = 0;
      // A Read that reports more than it was asked for is cut to the buffer size, which keeps
      // m_bufferAt inside the buffer.
      m_bufferEnd = static_cast<size_t>(got > static_cast<int32_t>(kBufferBytes) ? kBufferBytes : got);
    }
    size_t n = m_bufferEnd - m_bufferAt;
    if (static_cast<int64_t>(n) > count) n = static_cast<size_t>(count);
    if (out != nullptr) {
      std::memcpy(out, m_buffer.data() + m_bufferAt, n);
      out += n;
    }
    m_bufferAt += n;
    count -= static_cast<int64_t>(n);
  }
}

void TargaDecoder::ReadHeader() {
  // Bytes still buffered belong to the position before the Seek and have to be dropped with it.
  m_bufferAt = m_bufferEnd = 0;
  if (Seek(0, 0) != 0) throw XERR{kShortData};
  Take(m_header, 18);
  const uint8_t* h = m_header;
  m_idLength = h[0];
  m_mapType = h[1];
  const int32_t type = h[2];
  m_mapFirst = Le16(h + 3);
  m_mapLength = Le16(h + 5);
  m_mapEntryBits = h[7];
  m_x = Le16(h + 8);
  m_y = Le16(h + 10);
  m_width = Le16(h + 12);
  m_height = Le16(h + 14);
  m_depth = h[16];
  m_descriptor = h[17];
  if ((type & 4) != 0 || type >= 16 || m_width == 0 || m_height == 0) throw XERR{kBadHeader};
  // The low three bits give the kind of image and bit 3 marks run-length data: type 10 is kind 2
  // with compression 1.
  m_kind = type & 7;
  m_compression = type >> 3;
  // A 15-bit pixel occupies two bytes, while 15 / 8 would give a pixel size of 1.
  if (m_depth == 15) m_depth = 16;
  const bool accepted = (m_kind == 1 && (m_depth == 8 || m_depth == 16)) ||
                        (m_kind == 2 && (m_depth == 16 || m_depth == 24 || m_depth == 32)) ||
                        (m_kind == 3 && (m_depth == 8 || m_depth == 16));
  if (!accepted) throw XERR{kBadHeader};
}

// The low four bits of the descriptor hold the number of alpha bits.
bool TargaDecoder::HasAlpha() const {
  const bool alphaByte = (m_kind == 2 && m_depth == 32) || (m_kind == 3 && m_depth == 16);
  return alphaByte && (m_descriptor & 15) >= 8;
}

int32_t TargaDecoder::GetInfo(Info* out) {
  try {
    ReadHeader();
  } catch (const XERR& e) {
    return e.code;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  if (out != nullptr) *out = Info{m_x, m_y, m_width, m_height};
  return 0;
}

bool TargaDecoder::DataCanFit() {
  const int64_t size = GetSourceSize();
  if (size < 0) return true;
  const int64_t pixels = int64_t{m_width} * m_height;
  const int64_t bytes = m_depth / 8;
  // The cheapest form of the data: raw pixels, or full runs of 128 pixels.
  const int64_t least = m_compression == 1 ? (pixels + 127) / 128 * (1 + bytes) : pixels * bytes;
  return least <= size - 18;
}

void TargaDecoder::ReadColourMap() {
  m_table.clear();
  if (m_mapType == 0) {
    if (m_kind == 1) throw XERR{kBadColourMap};
    return;
  }
  if (m_kind != 1) throw XERR{kBadColourMap};
  int32_t entryBytes = 0;
  switch (m_mapEntryBits) {
    case 15:
    case 16: entryBytes = 2; break;
    case 24: entryBytes = 3; break;
    case 32: entryBytes = 4; break;
    default: throw XERR{kBadColourMap};
  }
  // At least 256 entries, so any 8-bit index falls inside the table. A map with first entry 16 and
  // length 32 fills entries 16 to 47; the others stay 0.
  const int32_t entries = m_mapFirst + m_mapLength > 256 ? m_mapFirst + m_mapLength : 256;
  try {
    m_table.assign(static_cast<size_t>(entries), 0);
  } catch (const std::bad_alloc&) {
    throw XERR{kNoMemory};
  }
  uint8_t e[4];
  for (int32_t i = m_mapFirst; i < m_mapFirst + m_mapLength; ++i) {
    Take(e, entryBytes);
    switch (entryBytes) {
      case 2: m_table[static_cast<size_t>(i)] = Colour555(Le16(e)); break;
      case 3: m_table[static_cast<size_t>(i)] = uint32_t{e[0]} | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16; break;
      default:
        m_table[static_cast<size_t>(i)] =
            uint32_t{e[0]} | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16 | uint32_t{e[3]} << 24;
        break;
    }
  }
}

// Fills exactly count pixels and leaves the unused part of a packet in m_runLeft or m_literalLeft.
// With rows of 100 pixels, a run of 128 fills one row and leaves 28 for the next call.
void TargaDecoder::ReadPixelsRle(uint8_t* out, int32_t count, int32_t bytes) {
  int32_t done = 0;
  while (done < count) {
    if (m_runLeft > 0) {
      int32_t n = m_runLeft < count - done ? m_runLeft : count - done;
      for (int32_t i = 0; i < n; ++i) std::memcpy(out + static_cast<size_t>(done + i) * bytes, m_runValue, bytes);
      done += n;
      m_runLeft -= n;
    } else if (m_literalLeft > 0) {
      int32_t n = m_literalLeft < count - done ? m_literalLeft : count - done;
      Take(out + static_cast<size_t>(done) * bytes, int64_t{n} * bytes);
      done += n;
      m_literalLeft -= n;
    } else {
      uint8_t h = 0;
      Take(&h, 1);
      // The top bit selects a run and the low seven bits hold the length less one: 0x85 repeats
      // one pixel 6 times, 0x05 announces 6 separate pixels.
      if (h >= 128) {
        Take(m_runValue, bytes);
        m_runLeft = (h & 127) + 1;
      } else {
        m_literalLeft = h + 1;
      }
    }
  }
}

void TargaDecoder::DecodeRows(TargaWriter* writer) {
  const int32_t bytes = m_depth / 8;
  std::vector<uint8_t> raw(static_cast<size_t>(m_width) * bytes);
  std::vector<uint8_t> pixels(static_cast<size_t>(m_width) * 4, 0);
  const bool topDown = (m_descriptor & 0x20) != 0;
  const bool mirrored = (m_descriptor & 0x10) != 0;
  const size_t tableSize = m_table.size();
  for (int32_t r = 0; r < m_height; ++r) {
    // Percent in 16.16 fixed point, since 6553600 is 100 x 65536. The + 1 makes up for the
    // truncated division: 300 rows add 21846 each, 6553800 in all, which shifts down to 100. The
    // excess is at most one unit per row, under 65536, so 101 is never reached.
    m_progress += 6553600 / m_height + 1;
    const int32_t percent = static_cast<int32_t>(m_progress >> 16);
    // Continue is asked only when the whole percent changes; the starting value of -1 makes the
    // first row report even 0.
    if (percent != m_lastPercent) {
      m_lastPercent = percent;
      if (!Continue(percent)) throw XERR{kStopped};
    }
    if (m_compression == 1) {
      ReadPixelsRle(raw.data(), m_width, bytes);
    } else {
      Take(raw.data(), static_cast<int64_t>(raw.size()));
    }
    uint8_t* p = pixels.data();
    const uint8_t* s = raw.data();
    for (int32_t x = 0; x < m_width; ++x, p += 4, s += bytes) {
      uint32_t colour = 0;
      if (m_kind == 1) {
        const size_t index = m_depth == 16 ? Le16(s) : s[0];
        // An index past the table takes entry 0. That entry exists, because ReadColourMap has
        // thrown for kind 1 without a map.
        colour = m_table[index < tableSize ? index : 0];
      } else if (m_kind == 3) {
        // Grey, and with 16 bits its alpha in the second byte.
        p[0] = p[1] = p[2] = s[0];
        if (bytes == 2) p[3] = s[1];
        continue;
      } else if (m_depth == 16) {
        colour = Colour555(Le16(s));
      } else if (m_depth == 24) {
        // The fourth byte keeps the 0 that the row buffer was created with.
        p[0] = s[0];
        p[1] = s[1];
        p[2] = s[2];
        continue;
      } else {
        std::memcpy(p, s, 4);
        continue;
      }
      p[0] = static_cast<uint8_t>(colour);
      p[1] = static_cast<uint8_t>(colour >> 8);
      p[2] = static_cast<uint8_t>(colour >> 16);
      p[3] = static_cast<uint8_t>(colour >> 24);
    }
    // Without descriptor bit 0x20 the file starts with the bottom row, so of 10 rows the first is
    // passed as y = 9. Mirroring is left to the writer.
    writer->WriteRow(topDown ? r : m_height - 1 - r, pixels.data(), m_width, mirrored);
  }
}

int32_t TargaDecoder::Decode(TargaWriter* writer) {
  m_lastPercent = -1;
  m_progress = 0;
  // A packet left over from an earlier decode that stopped midway would otherwise spill into this
  // image.
  m_runLeft = m_literalLeft = 0;
  int32_t code = 0;
  try {
    ReadHeader();
    Take(nullptr, m_idLength);
    ReadColourMap();
    // With a null writer only the header, ID field and colour map are read and checked.
    if (writer != nullptr) DecodeRows(writer);
  } catch (const XERR& e) {
    code = e.code;
  } catch (const std::bad_alloc&) {
    code = kNoMemory;
  }
  // Table and buffer are released on failure too, while the header fields stay for the getters.
  m_table.clear();
  m_table.shrink_to_fit();
  m_buffer.clear();
  m_buffer.shrink_to_fit();
  m_bufferAt = m_bufferEnd = 0;
  return code;
}
