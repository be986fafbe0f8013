/*
 * Decodes MAKI02 images line by line from three streams that lie one after another behind the
 * palette. Bits of flag stream A say which bytes of the running flag line are changed by XOR with
 * a byte of stream B. Each half of a flag byte then yields one 16-bit unit, either read from the
 * pixel stream or copied from an earlier place in a ring of the last 16 lines. BeginLines
 * allocates the buffers and Rewind places the streams; only then can DecodeLine run. Every line
 * builds on those before it, so lines must be decoded in order.
 */
#include "RavBG3/RavBGDmag.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace RavBGStatus;

namespace {

// Copy vectors by flag: units to the left, lines up.
constexpr int32_t kDx[16] = {0, -1, -2, -4, 0, -1, 0, -1, -2, 0, -1, -2, 0, -1, -2, 0};
// Flag 5, for example, copies from one unit left and one line up. Entry 0 is not used as a vector,
// since flag 0 means a literal unit.
constexpr int32_t kDy[16] = {0, 0, 0, 0, -1, -1, -2, -2, -2, -4, -4, -4, -8, -8, -8, -16};

int32_t Signed16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
// Returns 64 bits so that differences of two offsets cannot overflow.
int64_t Signed32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

RavBGDmag::~RavBGDmag() {
  // A destructor is noexcept by default, so an exception leaving it would end the process.
  try {
    if (m_open != 0) Close();
  } catch (...) {
  }
}

uint32_t RavBGDmag::SkipComment() {
  uint32_t count = 0;
  if (m_fio->Seek(12, 0) == 0) {
    uint8_t byte = 0;
    while (m_fio->Read(&byte, 1, nullptr) == 1 && byte != 0x1A) ++count;
  }
  // The offset just behind the 0x1A byte: with that byte at 20, count is 8 and the result 21.
  // Without one, the result lies past the end of the file and reading the header fails.
  return 12 + count + 1;
}

int32_t RavBGDmag::GetHeaderOffset() {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_fio == nullptr) return kIoFailed;
    return static_cast<int32_t>(SkipComment());
  });
}

int32_t RavBGDmag::ParseHeader() {
  if (m_fio == nullptr) return kIoFailed;
  const int32_t seek = m_fio->Seek(0, 0);
  if (seek != 0) return seek;
  uint8_t signature[8];
  if (m_fio->Read(signature, 8, nullptr) != 8) return kIoFailed;
  if (std::memcmp(signature, "MAKI02  ", 8) != 0) return kNoCore;
  m_headerOffset = SkipComment();
  // The margin leaves room for the 32-byte header and a palette of 256 three-byte entries.
  if (m_headerOffset > INT32_MAX - 32 - 768 || m_fio->Seek(static_cast<int32_t>(m_headerOffset), 0) != 0 ||
      m_fio->Read(m_header, 32, nullptr) != 32) {
    return kIoFailed;
  }
  const uint32_t paletteBytes = static_cast<uint32_t>(PaletteBytes());
  if (m_fio->Seek(static_cast<int32_t>(m_headerOffset + 32), 0) != 0 ||
      m_fio->Read(m_palette, paletteBytes, nullptr) != paletteBytes) {
    return kIoFailed;
  }
  const int32_t xStart = Signed16(m_header + 4);
  const int32_t yStart = Signed16(m_header + 6);
  const int32_t xEnd = Signed16(m_header + 8);
  const int32_t yEnd = Signed16(m_header + 10);
  // Only the differences between the stored offsets are used; Rewind lays the streams end to end
  // itself.
  const int64_t flagASize = Signed32(m_header + 16) - Signed32(m_header + 12);
  const int64_t flagBSize = Signed32(m_header + 24) - Signed32(m_header + 16);
  const int64_t pixelSize = Signed32(m_header + 28);
  if (xEnd < xStart || yEnd < yStart || flagASize < 0 || flagBSize < 0 || pixelSize < 0) return kNoCore;
  // Every stream must start where a 32-bit seek reaches.
  const int64_t flagAStart = int64_t{m_headerOffset} + 32 + paletteBytes;
  if (flagAStart + flagASize + flagBSize > INT32_MAX) return kNoCore;
  m_xStart = xStart;
  // Both ends are inclusive. In 16 colours xStart 5 and xEnd 20 give width 16, but the flag bytes
  // cover whole groups of 8 pixels, columns 0 to 23, so there are (16 - 0 + 15) / 8 = 3.
  m_width = xEnd - xStart + 1;
  m_height = yEnd - yStart + 1;
  // Arithmetic shifts round negative starts down as well.
  m_flagBytes = Is256() ? ((xEnd >> 2) * 4 - (xStart >> 2) * 4 + 7) / 4 : ((xEnd >> 3) * 8 - (xStart >> 3) * 8 + 15) / 8;
  m_flagASize = static_cast<uint32_t>(flagASize);
  m_flagBSize = static_cast<uint32_t>(flagBSize);
  m_pixelSize = static_cast<uint32_t>(pixelSize);
  return 0;
}

int32_t RavBGDmag::Close() {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    if (m_reading != 0) EndLines();
    FreeLineBuffers();
    Reset();
    return 0;
  });
}

void RavBGDmag::Reset() {
  m_headerOffset = 0;
  ReleaseBuffers();
  m_open = 0;
}

// Frees no memory; that is left to FreeLineBuffers. The position UINT32_MAX makes ReadStreamByte
// fail until Rewind has placed the streams.
void RavBGDmag::ReleaseBuffers() {
  m_mask = 128;
  m_currentLine = 0;
  for (Stream* s : {&m_flagA, &m_flagB, &m_pixels}) {
    s->position = UINT32_MAX;
    s->fill = 0;
    s->read = 0;
  }
  m_reading = 0;
}

// Empty m_flagLine and m_history also serve as a signal: Rewind and DecodeLine refuse to work
// without them.
void RavBGDmag::FreeLineBuffers() {
  for (Stream* s : {&m_flagA, &m_flagB, &m_pixels}) std::vector<uint8_t>().swap(s->buffer);
  std::vector<uint8_t>().swap(m_flagLine);
  std::vector<uint16_t>().swap(m_history);
}

// Halves the size when memory is short, kept even: 10, then 4. Below 4 bytes the buffer stays
// empty and ReadStreamByte reads the file byte by byte.
void RavBGDmag::AllocStreamBuffer(Stream& stream, uint32_t sectionBytes) {
  std::vector<uint8_t>().swap(stream.buffer);
  uint32_t size = sectionBytes > kMaxStreamBuffer - 1 ? kMaxStreamBuffer : sectionBytes;
  while (size >= 4) {
    try {
      stream.buffer.resize(size);
      return;
    } catch (const std::bad_alloc&) {
      size = (size / 2) & ~1u;
    }
  }
}

bool RavBGDmag::ReadStreamByte(Stream& stream, uint8_t& byte) {
  if (!stream.buffer.empty()) {
    if (stream.read >= stream.fill) {
      // The three streams share one file object, so each refill seeks first. With a buffer,
      // position is the offset of the next refill, not of the next byte handed out.
      if (stream.position > INT32_MAX || m_fio->Seek(static_cast<int32_t>(stream.position), 0) != 0) return false;
      const uint32_t got = m_fio->Read(stream.buffer.data(), static_cast<uint32_t>(stream.buffer.size()), nullptr);
      stream.position += got;
      stream.fill = got;
      stream.read = 0;
      if (got == 0) return false;
    }
    byte = stream.buffer[stream.read++];
    return true;
  }
  if (stream.position > INT32_MAX || m_fio->Seek(static_cast<int32_t>(stream.position), 0) != 0 ||
      m_fio->Read(&byte, 1, nullptr) != 1) {
    return false;
  }
  ++stream.position;
  return true;
}

int32_t RavBGDmag::Rewind() {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_history.empty() || m_flagLine.empty()) return kIoFailed;
    m_currentLine = 0;
    m_flagA.fill = m_flagB.fill = m_pixels.fill = 0;
    m_flagA.read = m_flagB.read = m_pixels.read = 0;
    // ParseHeader has checked that these sums stay within INT32_MAX, so they cannot wrap.
    m_flagA.position = m_headerOffset + 32 + static_cast<uint32_t>(PaletteBytes());
    m_flagB.position = m_flagA.position + m_flagASize;
    m_pixels.position = m_flagB.position + m_flagBSize;
    m_mask = 128;
    // The first line is XORed against zero flags, and copies from above the image read zeros.
    std::fill(m_flagLine.begin(), m_flagLine.end(), 0);
    std::fill(m_history.begin(), m_history.end(), 0);
    // DecodeLine tests m_flagAByte before it reads another, so the first byte has to be loaded
    // here.
    return ReadStreamByte(m_flagA, m_flagAByte) ? 0 : kIoFailed;
  });
}

int32_t RavBGDmag::BeginLines(int32_t image, int32_t resolution) {
  return RavBGGuard(kException, [&]() -> int32_t {
    int32_t status = CheckBeginLines(image, resolution);
    if (status != 0) return status;
    ReleaseBuffers();
    AllocStreamBuffer(m_flagA, m_flagASize);
    AllocStreamBuffer(m_flagB, m_flagBSize);
    AllocStreamBuffer(m_pixels, m_pixelSize);
    const size_t units = 2 * static_cast<size_t>(m_flagBytes);
    m_flagLine.assign(static_cast<size_t>(m_flagBytes), 0);
    m_history.assign(16 * units, 0);
    status = Rewind();
    if (status != 0) return status;
    m_reading = 1;
    return 0;
  });
}

int32_t RavBGDmag::DecodeLine(uint8_t* destination) {
  // A failed pixel read freed the line buffers: nothing to decode from.
  if (m_history.empty() || m_flagLine.empty()) return kIoFailed;
  const int32_t units = 2 * m_flagBytes;
  const int64_t ring = 16 * int64_t{units};
  // The ring slot of line y still holds line y - 16 until it is overwritten, which is how flag 15
  // reaches 16 lines up.
  const int32_t row = m_currentLine & 15;
  uint16_t* out = m_history.data() + static_cast<size_t>(row) * static_cast<size_t>(units);
  // A reference's flat position in the ring, wrapped into it both ways.
  auto reference = [&](int32_t flag, int32_t unit) -> uint16_t {
    const int32_t refRow = (m_currentLine + kDy[flag]) & 15;
    int64_t at = int64_t{refRow} * units + unit + kDx[flag];
    at %= ring;
    // Going left from unit 0 lands on the last unit of the ring row before; from row 0 that is the
    // end of the ring.
    if (at < 0) at += ring;
    return m_history[static_cast<size_t>(at)];
  };
  for (int32_t i = 0; i < m_flagBytes; ++i) {
    if ((m_flagAByte & m_mask) != 0) {
      uint8_t b = 0;
      if (!ReadStreamByte(m_flagB, b)) return kIoFailed;
      // Flags carry over from the line above: 0x10 XOR 0x11 leaves 0x01, so the left unit becomes
      // a literal and the right one a copy of its left neighbour.
      m_flagLine[static_cast<size_t>(i)] ^= b;
    }
    // The mask is a member because the bits run on across line ends without alignment.
    m_mask >>= 1;
    if (m_mask == 0) {
      m_mask = 128;
      if (!ReadStreamByte(m_flagA, m_flagAByte)) return kIoFailed;
    }
    const uint8_t flags = m_flagLine[static_cast<size_t>(i)];
    for (int32_t half = 0; half < 2; ++half) {
      const int32_t flag = half == 0 ? flags >> 4 : flags & 15;
      const int32_t unit = 2 * i + half;
      if (flag == 0) {
        uint8_t high = 0;
        uint8_t low = 0;
        if (!ReadStreamByte(m_pixels, high) || !ReadStreamByte(m_pixels, low)) {
          // Leaves out dangling, so the return must follow at once.
          FreeLineBuffers();
          return kIoFailed;
        }
        out[unit] = static_cast<uint16_t>((high << 8) | low);
      } else {
        out[unit] = reference(flag, unit);
      }
    }
  }
  if (destination != nullptr) {
    // Needed for more than padding: the 16-colour branch ORs two pixels into each byte.
    std::memset(destination, 0, static_cast<size_t>(RowBytes()));
    if (Is256()) {
      // Pixels to skip at the start of the first group. The shift rounds down, so xStart 5 and
      // xStart -3 both give 1.
      const int32_t offset = m_xStart - (m_xStart >> 2) * 4;
      for (int32_t k = 0; k < m_width; ++k) {
        const int32_t p = offset + k;
        destination[k] = static_cast<uint8_t>((p & 1) == 0 ? out[p >> 1] >> 8 : out[p >> 1]);
      }
    } else {
      const int32_t offset = m_xStart - (m_xStart >> 3) * 8;
      for (int32_t k = 0; k < m_width; ++k) {
        const int32_t p = offset + k;
        // The leftmost pixel is in the top four bits: p = 5 is in unit 1, shifted right by 8.
        const uint8_t value = static_cast<uint8_t>((out[p >> 2] >> (12 - 4 * (p & 3))) & 15);
        destination[k >> 1] |= static_cast<uint8_t>((k & 1) == 0 ? value << 4 : value);
      }
    }
  }
  ++m_currentLine;
  return 0;
}

int32_t RavBGDmag::ReadLine(void* destination) {
  return RavBGGuard(kException, [&]() -> int32_t {
    const int32_t status = CheckReadLine(destination);
    if (status != 0) return status;
    if (m_currentLine >= m_height) return kPastEnd;
    return DecodeLine(static_cast<uint8_t*>(destination));
  });
}

int32_t RavBGDmag::SeekLine(int32_t line) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    if (m_reading == 0) return kNotReading;
    if (line < 0 || line > m_height) return kBadArgument;
    if (line == m_currentLine) return 0;
    int32_t status = Rewind();
    for (int32_t y = 0; y < line && status == 0; ++y) status = DecodeLine(nullptr);
    return status;
  });
}

int32_t RavBGDmag::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                int32_t* format, int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return RavBGPutImageInfo(width, height, rowBytes, bits, format, m_width, m_height, RowBytes(), Bits(),
                           Is256() ? 1 : -1);
}

int32_t RavBGDmag::GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) {
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return RavBGAnswerNames(property, out, item, "mag", "Device Independent Bitmap[*.mag]");
}

int32_t RavBGDmag::GetPaletteCount(int32_t image, int32_t resolution) {
  if (!IsFirstImage(image, resolution)) return -1;
  return Is256() ? 256 : 16;
}

int32_t RavBGDmag::GetPalette(void* destination, int32_t image, int32_t resolution) {
  if (!IsFirstImage(image, resolution) || destination == nullptr) return -1;
  auto* out = static_cast<uint8_t*>(destination);
  const int32_t count = Is256() ? 256 : 16;
  for (int32_t i = 0; i < count; ++i) {
    // The third stored byte goes first: entry 1 turns palette bytes 3, 4, 5 into 5, 3, 4, 0. The
    // destination needs 4 bytes per entry, so 64 or 1024.
    out[4 * i] = m_palette[3 * i + 2];
    out[4 * i + 1] = m_palette[3 * i];
    out[4 * i + 2] = m_palette[3 * i + 1];
    out[4 * i + 3] = 0;
  }
  return 0;
}
