// Row helpers shared by the raw inputs of every camera maker: the packings
// of stored sensor samples, reading a byte span at a 64-bit position, the
// in-order skip of coded rows with its cancel question, the clip of an
// active area to the image and the search of a text in a file's first bytes.
//
// The colour of a stored sample is RavECFACodeAt(x, y, pattern code) of the
// demosaic core (RavE/demosaic_core/RavECFACode.h): code c XOR the 2 x 2
// phase, within its family of four.
//
// Every helper works on bytes the caller already read and sized: a span
// helper tells how many bytes a request needs, the caller checks them
// against its line buffer and the storage, reads them, and only then
// unpacks.  Packings deliver samples as stored, without masking or scaling,
// except through a map the caller passes (the maker's own white-level
// table, for example).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"

// --- 12-bit samples, two in three bytes ------------------------------------------------

// The bytes a request of `width` samples from column x0 needs in a row of
// 12-bit samples packed two in three bytes: the offset of the first byte
// from the row's start and the byte count.  An odd x0 starts at the byte
// triple that holds it (its sample is the triple's second).
struct RavEPacked12Span {
  int64_t offset = 0;
  int64_t bytes = 0;
  bool oddStart = false;
};
inline RavEPacked12Span RavEPacked12SpanOf(int64_t x0, int64_t width) {
  RavEPacked12Span s;
  s.oddStart = (x0 & 1) != 0;
  if (s.oddStart) {
    s.offset = (12 * x0 + 19) / 8 - 3;
    s.bytes = (12 * width - 5) / 8 + 3;
  } else {
    s.offset = (12 * x0 + 7) / 8;
    s.bytes = (12 * width + 7) / 8;
  }
  return s;
}
// Bytes of one stored row of `width` 12-bit samples.
inline int64_t RavEPacked12RowBytes(int64_t width) { return (12 * width + 7) / 8; }

// The two samples of a byte triple, most significant bits first: even
// b0 * 16 + (b1 >> 4), odd (b1 & 15) * 256 + b2.
struct RavEPack12MSB {
  static uint32_t Even(const uint8_t* b) { return static_cast<uint32_t>(b[0]) << 4 | b[1] >> 4; }
  static uint32_t Odd(const uint8_t* b) { return static_cast<uint32_t>(b[1] & 15) << 8 | b[2]; }
};
// The same, least significant bits first: even ((b1 & 15) << 8) | b0, odd
// (b2 << 4) | (b1 >> 4).
struct RavEPack12LSB {
  static uint32_t Even(const uint8_t* b) { return static_cast<uint32_t>(b[1] & 15) << 8 | b[0]; }
  static uint32_t Odd(const uint8_t* b) { return static_cast<uint32_t>(b[2]) << 4 | b[1] >> 4; }
};

// A map that keeps the sample.
struct RavESampleAsStored {
  uint16_t operator()(uint32_t v) const { return static_cast<uint16_t>(v); }
};

// Unpacks `width` samples from the bytes of a span (oddStart as the span
// says); a last lone sample uses only the first byte and a half of its
// triple.
template <class Packing, class Map = RavESampleAsStored>
void RavEUnpack12(uint16_t* out, const uint8_t* b, bool oddStart, int32_t width, Map map = Map()) {
  int32_t i = 0;
  if (oddStart && width > 0) {
    out[i++] = map(Packing::Odd(b));
    b += 3;
  }
  for (; i + 1 < width; i += 2, b += 3) {
    out[i] = map(Packing::Even(b));
    out[i + 1] = map(Packing::Odd(b));
  }
  if (i < width) out[i] = map(Packing::Even(b));
}

// --- Samples of any depth up to 16 bits, most significant bits first ---------------------

// The bytes a request of `count` samples from sample x0 needs in a row of
// `bits`-bit samples packed most significant bits first without gaps: the
// offset of the byte holding the first bit of sample x0 from the row's
// start, the bytes up to the one holding the last wanted bit, and the bits
// of the first byte that belong to samples before x0.
struct RavEPackedBitsSpan {
  int64_t offset = 0;
  int64_t bytes = 0;
  int32_t skip = 0;
};
inline RavEPackedBitsSpan RavEPackedBitsSpanOf(int32_t bits, int64_t x0, int64_t count) {
  RavEPackedBitsSpan s;
  const int64_t first = bits * x0;
  s.offset = first / 8;
  s.bytes = (first + bits * count + 7) / 8 - s.offset;
  s.skip = static_cast<int32_t>(first % 8);
  return s;
}

// Unpacks `count` samples of `bits` (1 to 16) bits from the bytes of a
// span; reads exactly the span's bytes.
inline void RavEUnpackBitsMSB(uint16_t* out, const uint8_t* b, int32_t skip, int32_t bits, int32_t count) {
  if (count <= 0) return;
  const uint32_t mask = (1u << bits) - 1;
  uint32_t pending = *b++ & (0xFFu >> skip);
  int32_t held = 8 - skip;
  for (int32_t i = 0; i < count; ++i) {
    while (held < bits) {
      pending = pending << 8 | *b++;
      held += 8;
    }
    held -= bits;
    out[i] = static_cast<uint16_t>(pending >> held & mask);
    pending &= (1u << held) - 1;
  }
}

// --- Ten 12-bit samples in 16 bytes ---------------------------------------------------------

// A group holds ten samples packed most significant bits first in its first
// 15 bytes; byte 15 is spare.
inline constexpr int32_t kRavETenIn16Samples = 10;
inline constexpr int32_t kRavETenIn16Bytes = 16;

// The groups a request of `width` samples from column x0 covers: the first
// group's byte offset from the row's start and the bytes of the whole
// groups from it to the one holding the last wanted sample.
struct RavETenIn16Span {
  int64_t offset = 0;
  int64_t bytes = 0;
  int32_t skip = 0;  // wanted samples begin this far into the first group
};
inline RavETenIn16Span RavETenIn16SpanOf(int64_t x0, int64_t width) {
  RavETenIn16Span s;
  const int64_t first = x0 / kRavETenIn16Samples;
  const int64_t end = (x0 + width + kRavETenIn16Samples - 1) / kRavETenIn16Samples;
  s.offset = first * kRavETenIn16Bytes;
  s.bytes = (end - first) * kRavETenIn16Bytes;
  s.skip = static_cast<int32_t>(x0 - first * kRavETenIn16Samples);
  return s;
}
// Bytes of one stored row of `width` samples: whole groups.
inline int64_t RavETenIn16RowBytes(int64_t width) {
  return (width + kRavETenIn16Samples - 1) / kRavETenIn16Samples * kRavETenIn16Bytes;
}

// Unpacks `width` samples from groups read for a span: whole groups go
// straight to out; a partial group at either end is unpacked into ten
// temporary samples and only the wanted ones copied.  The triples are
// packed most significant bits first unless another packing is named.
template <class Packing = RavEPack12MSB>
void RavEUnpackTenIn16(uint16_t* out, const uint8_t* groups, int32_t skip, int32_t width) {
  auto unpackGroup = [](uint16_t* ten, const uint8_t* g) {
    for (int32_t j = 0; j < 5; ++j) {
      ten[2 * j] = static_cast<uint16_t>(Packing::Even(g + 3 * j));
      ten[2 * j + 1] = static_cast<uint16_t>(Packing::Odd(g + 3 * j));
    }
  };
  uint16_t ten[kRavETenIn16Samples];
  int32_t done = 0;
  if (skip > 0 || width < kRavETenIn16Samples) {
    unpackGroup(ten, groups);
    const int32_t n = std::min(width, kRavETenIn16Samples - skip);
    std::memcpy(out, ten + skip, static_cast<size_t>(n) * sizeof(uint16_t));
    done = n;
    groups += kRavETenIn16Bytes;
  }
  for (; width - done >= kRavETenIn16Samples; done += kRavETenIn16Samples, groups += kRavETenIn16Bytes)
    unpackGroup(out + done, groups);
  if (done < width) {
    unpackGroup(ten, groups);
    std::memcpy(out + done, ten, static_cast<size_t>(width - done) * sizeof(uint16_t));
  }
}

// --- 16-bit words ----------------------------------------------------------------------------

// Words read in the file's byte order turned into this machine's: swap is
// set when the orders differ.
inline void RavESwapWordsIf(uint16_t* p, int32_t n, bool swap) {
  if (!swap) return;
  for (int32_t i = 0; i < n; ++i) p[i] = static_cast<uint16_t>(p[i] >> 8 | p[i] << 8);
}
// Whether words stored in a file of the given byte order must be swapped on
// this machine.
inline bool RavEWordsNeedSwap(bool fileBigEndian) {
  return fileBigEndian != (std::endian::native == std::endian::big);
}

// --- Storage ---------------------------------------------------------------------------------

// Reads n bytes at an absolute 64-bit position.  A negative position, a
// short read or a failed seek fails (the seek's or read's status, else -1).
inline int16_t RavEReadAt(RavZStorage* storage, int64_t position, void* out, int64_t n) {
  if (!storage || position < 0 || n < 0 || n > RAVZ_STG_MAX) return -1;
  int16_t st = RavZTiffExifIFD::SeekAbsolute(storage, static_cast<uint64_t>(position));
  if (st != 0) return st;
  LONG count = static_cast<LONG>(n);
  st = storage->Read(out, count);
  if (st != 0) return st;
  return count == n ? 0 : -1;
}

// Whether `bytes` bytes from `position` lie inside a storage of `size`
// bytes (all in 64 bits).
inline bool RavESpanInside(int64_t position, int64_t bytes, int64_t size) {
  return position >= 0 && bytes >= 0 && size >= 0 && position <= size && bytes <= size - position;
}

// --- Coded rows --------------------------------------------------------------------------

// Brings a decoder that delivers rows strictly in order to `row`: each row
// before it is decoded and dropped through dropOne (a callable answering 0
// or a failure status), and before each the progress is asked whether the
// user cancelled.  decoded counts the rows done.  0 when decoded reached
// row; 1 when cancelled; dropOne's failure; -1 when row lies before decoded.
template <class DropOne>
int16_t RavESkipRowsTo(int32_t& decoded, int32_t row, RavZProgress* progress, DropOne dropOne) {
  if (row < decoded) return -1;
  while (decoded < row) {
    if (progress && progress->IsCanceled()) return 1;
    const int16_t st = dropOne();
    if (st != 0) return st;
    ++decoded;
  }
  return 0;
}

// --- Rectangles and headers -------------------------------------------------------------------

// The active area kept when it lies wholly inside the image (its left-top
// and right-bottom corners inside), else its intersection with the image.
inline RavZRect RavEClipToImage(const RavZRect& area, const RavZRect& image) {
  const bool inside = area.left >= image.left && area.top >= image.top && area.right <= image.right &&
                      area.bottom <= image.bottom && area.left < area.right && area.top < area.bottom;
  return inside ? area : (area & image);
}

// Whether `text` (length bytes of it, no terminator needed) begins at some
// offset from `first` to `last` (inclusive) of the given bytes; never reads
// past `size`.
inline bool RavEFindHeaderText(const uint8_t* bytes, int64_t size, const char* text, int64_t length, int64_t first,
                               int64_t last) {
  if (!bytes || !text || length <= 0 || first < 0) return false;
  last = std::min(last, size - length);
  for (int64_t at = first; at <= last; ++at)
    if (std::memcmp(bytes + at, text, static_cast<size_t>(length)) == 0) return true;
  return false;
}

// Whether the strips hold every stored row: height rows, rowsPerStrip to a
// strip (the last strip may hold fewer), rowBytes each, every strip inside
// a storage of size bytes; false for too few strips or any size below 1.
inline bool RavEStripsHoldRows(const uint32_t* strips, int64_t stripCount, int64_t rowsPerStrip, int64_t height,
                               int64_t rowBytes, int64_t size) {
  if (!strips || rowsPerStrip < 1 || height < 1 || rowBytes < 1 || size < 1) return false;
  const int64_t needed = (height + rowsPerStrip - 1) / rowsPerStrip;
  if (needed > stripCount) return false;
  for (int64_t s = 0; s < needed; ++s) {
    const int64_t rows = std::min(rowsPerStrip, height - s * rowsPerStrip);
    // rows x rowBytes: rows below 2^31, rowBytes checked against size first.
    if (rowBytes > size || !RavESpanInside(strips[s], rows * rowBytes, size)) return false;
  }
  return true;
}
