#include "RavZ/decompress/RavZDecompressorLZWTiff.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "RavZ/foundation/RavZByteReader.h"

namespace {

constexpr int32_t kClear = 256;
constexpr int32_t kEnd = 257;
constexpr int32_t kFirstFree = 258;
// Longest string one code can produce (the 16-bit length).
constexpr int64_t kMaxString = 65535;

}  // namespace

RavZDecompressorLZWTiff::RavZDecompressorLZWTiff() { Reset(); }

RavZDecompressorLZWTiff::~RavZDecompressorLZWTiff() { Reset(); }

void RavZDecompressorLZWTiff::Reset() {
  delete[] m_table;
  m_table = nullptr;
  delete[] m_links;
  m_links = nullptr;
  m_output.Free();
  m_outputSize = 0;
  m_input = nullptr;
  m_byteCount = -1;
  m_stripIndex = -1;
  m_desc = Description();
}

bool RavZDecompressorLZWTiff::AllocTable() {
  if (!m_table) {
    m_table = new (std::nothrow) Entry[kTableSize];
    if (!m_table) return false;
  }
  if (!m_links) {
    m_links = new (std::nothrow) Link[kTableSize];
    if (!m_links) return false;
  }
  for (int32_t i = 0; i < 256; ++i) {
    m_table[i] = Entry{static_cast<uint64_t>(i), 0, 1};  // held: its head is the byte
    m_links[i] = Link{kNone, static_cast<uint8_t>(i)};
  }
  // The clear and end codes have no string.
  for (int32_t i : {kClear, kEnd}) {
    m_table[i] = Entry{0, -1, 0};
    m_links[i] = Link{kNone, 0};
  }
  return true;
}

void RavZDecompressorLZWTiff::BeginStrip() {
  // Only bytes that exist decide the bit order: shorter strips are standard.
  m_oldStyle = m_byteCount >= 2 && m_input[0] == 0 && (m_input[1] & 1) != 0;
  for (int32_t i = kFirstFree; i < kTableSize; ++i) {
    m_table[i] = Entry{0, -1, 0};
    m_links[i] = Link{kNone, 0};
  }
}

int64_t RavZDecompressorLZWTiff::ScanlineSize() const {
  const Description& d = m_desc;
  if (d.width < 1 || d.bitsPerSample < 1 || d.samplesPerPixel < 1) return -1;
  const int64_t samples = d.planar == 1 ? d.samplesPerPixel : 1;
  // width, bits and samples are each below 2^31: their product can pass 2^63
  // only through the last factor, so check it.
  const int64_t bits = static_cast<int64_t>(d.width) * d.bitsPerSample;
  if (bits > (INT64_MAX - 7) / samples) return -1;
  return (bits * samples + 7) / 8;
}

int64_t RavZDecompressorLZWTiff::TileRowSize() const {
  const Description& d = m_desc;
  if (!d.tiled || d.tileWidth < 1 || d.bitsPerSample < 1 || d.samplesPerPixel < 1) return 0;
  const int64_t samples = d.planar == 1 ? d.samplesPerPixel : 1;
  const int64_t bits = static_cast<int64_t>(d.tileWidth) * d.bitsPerSample;
  if (bits > (INT64_MAX - 7) / samples) return 0;
  return (bits * samples + 7) / 8;
}

int32_t RavZDecompressorLZWTiff::RowsInStrip(int32_t stripIndex) const {
  const int32_t length = m_desc.length;
  if (length < 1 || stripIndex < 0) return 0;
  // Rows per strip below 1 or past the image mean one strip of the image.
  int32_t rps = m_desc.rowsPerStrip;
  if (rps < 1 || rps > length) rps = length;
  const int32_t lastIndex = length / rps;
  if (stripIndex < lastIndex) return rps;
  if (stripIndex == lastIndex) return length % rps;
  return 0;
}

namespace {

// Copies of 8 and 16 bytes write up to 15 bytes past a string's end (later
// strings write over them).  A failed strip leaves zero after the output it
// made, so those bytes are cleared again.
inline void ClearAhead(BYTE* out, int32_t pos, int32_t n) {
  std::memset(out + pos, 0, static_cast<size_t>(std::min(n - pos, 16)));
}

bool Failed(BYTE* out, int32_t pos, int32_t n) {
  ClearAhead(out, pos, n);
  return false;
}

// The 8 bytes of a head, first byte first.
inline void StoreHead(BYTE* p, uint64_t head) {
  if constexpr (RavZByteOrderDetail::kNative != RavZByteOrder::Little) head = __builtin_bswap64(head);
  std::memcpy(p, &head, 8);
}

}  // namespace

template <bool kLsbFirst>
bool RavZDecompressorLZWTiff::Decode(BYTE* out, int32_t n) {
  constexpr RavZByteOrder kOrder = kLsbFirst ? RavZByteOrder::Little : RavZByteOrder::Big;
  Entry* const table = m_table;
  Link* const links = m_links;
  RavZByteReader in(m_input, static_cast<uint64_t>(m_byteCount), kOrder);
  int64_t bitsLeft = static_cast<int64_t>(m_byteCount) * 8;
  // Bits held: standard strips keep them at the top of the word (first bit
  // highest), old-style strips at the bottom (first bit lowest).  Past the
  // data the reader adds zero bits, which the budget above never lets a code
  // consume.
  uint64_t held = 0;
  int32_t heldBits = 0;
  int32_t width = 9;
  int32_t freeEntry = kFirstFree;
  int32_t growAt = kLsbFirst ? 511 : 510;
  int32_t previous = -1;
  // The previous code's string: its entry's head and length, and where the
  // output holds it (-1 where it does not: a code of 256 or more right after
  // a clear stands for its low byte only, and strings built on such a code
  // are not in the output either).
  uint64_t prevHead = 0;
  int32_t prevLength = 0;
  int32_t previousAt = -1;
  int32_t pos = 0;

  // Reads one code of the current width; kEnd when the budget cannot hold
  // it.
  auto readCode = [&]() __attribute__((always_inline)) -> int32_t {
    if (bitsLeft < width) return kEnd;
    if (heldBits < width) {
      uint64_t w;
      const int32_t take = (64 - heldBits) >> 3;
      if (in.peekIn(kOrder, w)) {
        if constexpr (kLsbFirst) {
          held |= (take == 8 ? w : w & ((uint64_t{1} << (8 * take)) - 1)) << heldBits;
        } else {
          held |= (take == 8 ? w : w >> (64 - 8 * take)) << (64 - heldBits - 8 * take);
        }
        in.skip(static_cast<uint64_t>(take));
        heldBits += 8 * take;
      } else {
        for (int32_t i = 0; i < take; ++i) {
          uint8_t byte = 0;
          in.tryRead(byte);  // 0 past the end
          if constexpr (kLsbFirst) {
            held |= static_cast<uint64_t>(byte) << heldBits;
          } else {
            held |= static_cast<uint64_t>(byte) << (56 - heldBits);
          }
          heldBits += 8;
        }
      }
    }
    int32_t code;
    if constexpr (kLsbFirst) {
      code = static_cast<int32_t>(held & ((uint64_t{1} << width) - 1));
      held >>= width;
    } else {
      code = static_cast<int32_t>(held >> (64 - width));
      held <<= width;
    }
    heldBits -= width;
    bitsLeft -= width;
    return code;
  };

  while (pos < n) {
    int32_t code = readCode();
    if ((code & ~1) == kClear) {  // clear or end
      if (code == kEnd) break;
      freeEntry = kFirstFree;
      width = 9;
      growAt = kLsbFirst ? 511 : 510;
      code = readCode();
      if (code == kEnd) break;
      // Kept on purpose: any code's low byte, as old encoders' strips expect
      // (docs/kept-behaviours.md).
      previous = code;
      prevHead = table[code].head;
      prevLength = table[code].length;
      previousAt = code < 256 ? pos : -1;
      out[pos++] = static_cast<BYTE>(code & 0xFF);
      continue;
    }
    if (freeEntry >= kTableSize || previous < 0) return Failed(out, pos, n);
    // A code above the free entry is not in the table yet.  After a second
    // clear the entries above it still hold strings from before the clear,
    // so their length cannot tell; the position can.
    if (code > freeEntry) return Failed(out, pos, n);
    // The new entry: the previous string and the first byte of this code's
    // (of the previous one's for the code being added now, whose string the
    // output will hold right after the previous one).
    uint64_t head = 0;
    int32_t len = 0;
    int32_t from = -1;
    if (code < freeEntry) {
      const Entry& e = table[code];
      head = e.head;
      len = e.length;
      from = e.where;
    }
    const uint8_t last = static_cast<uint8_t>(code < freeEntry ? head : prevHead);
    const uint64_t addedHead =
        prevLength >= 1 && prevLength < 8 ? prevHead | (static_cast<uint64_t>(last) << (8 * prevLength)) : prevHead;
    Entry& added = table[freeEntry];
    added.head = addedHead;
    added.length = static_cast<uint16_t>(prevLength + 1);
    added.where = previousAt;
    links[freeEntry] = Link{static_cast<uint16_t>(previous), last};
    if (code == freeEntry) {
      head = addedHead;
      len = prevLength + 1;
      from = previousAt;
    }
    if (++freeEntry > growAt) {
      if (width < 12) ++width;
      growAt = kLsbFirst ? (1 << width) - 1 : (1 << width) - 2;
    }
    previous = code;
    prevHead = head;
    prevLength = len;
    previousAt = from >= 0 ? pos : -1;
    if (static_cast<uint32_t>(len - 1) < 8 && from >= 0 && pos + 8 <= n) {
      // A single byte or a short string: one store of the head.
      StoreHead(out + pos, head);
      pos += len;
      continue;
    }
    if (code < 256) {
      out[pos++] = static_cast<BYTE>(code);
      continue;
    }
    if (len == 0) return Failed(out, pos, n);
    const int32_t room = n - pos;
    if (from >= 0) {
      // One copy from where the string was made.  Its last byte may be the
      // one about to be written (the code just added): that byte is the
      // string's first.
      const int32_t whole = from + len <= pos ? len : len - 1;
      const int32_t copy = whole < room ? whole : room;
      BYTE* dst = out + pos;
      const BYTE* src = out + from;
      if (pos + copy + 16 <= n) {
        for (int32_t i = 0; i < copy; i += 16) {
          uint8_t chunk[16];
          std::memcpy(chunk, src + i, 16);
          std::memcpy(dst + i, chunk, 16);
        }
      } else {
        std::memmove(dst, src, static_cast<size_t>(copy));
      }
      if (copy < room && whole < len) dst[copy] = src[0];
      if (len > room) {
        pos = n;
        break;
      }
      pos += len;
      continue;
    }
    // A string the output does not hold: walk its chain (what it wrote stays
    // when the chain turns out broken).
    ClearAhead(out, pos, n);
    if (len > room) {
      // Cut: only the string's first bytes fit.  Skip its tail first.
      int32_t skip = len - room;
      int32_t k = code;
      while (skip-- > 0) {
        k = links[k].next;
        if (k == kNone) return false;
      }
      for (int32_t i = room - 1; i >= 0; --i) {
        if (k == kNone) return false;
        out[pos + i] = links[k].last;
        k = links[k].next;
      }
      if (k != kNone) return false;
      pos = n;
      break;
    }
    int32_t k = code;
    int32_t i = pos + len - 1;
    while (k != kNone && i >= pos) {
      out[i--] = links[k].last;
      k = links[k].next;
    }
    // A chain longer than the string it claims to be is broken input.
    if (k != kNone) return false;
    pos += len;
  }
  return pos == n || Failed(out, pos, n);
}

namespace {

// One sample of T's width stored in the given byte order.
template <typename T, bool kBig>
inline T LoadSample(const BYTE* p) {
  T v = 0;
  for (size_t b = 0; b < sizeof(T); ++b) {
    const size_t at = kBig ? b : sizeof(T) - 1 - b;
    v = static_cast<T>((v << 8) | p[at]);
  }
  return v;
}

template <typename T, bool kBig>
inline void StoreSample(BYTE* p, T v) {
  for (size_t b = 0; b < sizeof(T); ++b) {
    const size_t at = kBig ? sizeof(T) - 1 - b : b;
    p[at] = static_cast<BYTE>(v & 0xFF);
    v = static_cast<T>(v >> 8);
  }
}

// Undoes horizontal differencing on every whole row of `total` bytes: each
// sample from position s on gets the sample s positions before it added, in
// the sample's width (wrap-around) and byte order.  Rows no longer than s
// samples are left alone.
template <typename T, bool kBig>
void AccumulateRows(BYTE* data, int64_t total, int64_t rowSize, int64_t s) {
  constexpr int64_t kSize = sizeof(T);
  const int64_t samples = rowSize / kSize;
  if (samples <= s) return;
  for (int64_t row = 0; row + rowSize <= total; row += rowSize) {
    BYTE* p = data + row;
    for (int64_t i = s; i < samples; ++i) {
      const T sum = static_cast<T>(LoadSample<T, kBig>(p + kSize * i) + LoadSample<T, kBig>(p + kSize * (i - s)));
      StoreSample<T, kBig>(p + kSize * i, sum);
    }
  }
}

template <typename T>
void AccumulateRows(BYTE* data, int64_t total, int64_t rowSize, int64_t s, bool big) {
  if (big) {
    AccumulateRows<T, true>(data, total, rowSize, s);
  } else {
    AccumulateRows<T, false>(data, total, rowSize, s);
  }
}

}  // namespace

bool RavZDecompressorLZWTiff::PredictorSupported() const {
  if (m_desc.predictor == 1) return true;
  if (m_desc.predictor != 2) return false;
  switch (m_desc.bitsPerSample) {
    case 8:
    case 16:
    case 32:
    case 64:
      return true;
    default:
      return false;
  }
}

void RavZDecompressorLZWTiff::UndoPredictor() {
  const int64_t rowSize = m_desc.tiled ? TileRowSize() : ScanlineSize();
  if (rowSize <= 0) return;
  const int64_t s = m_desc.planar == 1 ? m_desc.samplesPerPixel : 1;
  BYTE* data = m_output.GetData();
  const int64_t total = m_outputSize;
  const bool big = m_desc.bigEndian;
  switch (m_desc.bitsPerSample) {
    case 8:
      AccumulateRows<uint8_t>(data, total, rowSize, s, big);
      break;
    case 16:
      AccumulateRows<uint16_t>(data, total, rowSize, s, big);
      break;
    case 32:
      AccumulateRows<uint32_t>(data, total, rowSize, s, big);
      break;
    case 64:
      AccumulateRows<uint64_t>(data, total, rowSize, s, big);
      break;
    default:
      break;
  }
}

int16_t RavZDecompressorLZWTiff::DecodeStrip(const BYTE* data, int32_t byteCount, int32_t stripIndex) {
  m_stripIndex = stripIndex;
  m_input = data;
  m_byteCount = byteCount;
  m_outputSize = 0;
  if (!data || byteCount < 0) return -1;
  // Rows whose differencing cannot be undone are never handed out.
  if (!PredictorSupported()) return -1;
  if (!AllocTable()) return -1;
  BeginStrip();

  const int64_t scanline = ScanlineSize();
  const int32_t rows = RowsInStrip(stripIndex);
  if (scanline <= 0 || rows < 1) return -1;
  if (scanline > INT32_MAX / rows) return -1;
  // The whole image against the caller's limits (rows of all strips).
  if (!m_limits.Allows(m_desc.width, m_desc.length, 0)) return -1;
  if (m_limits.maxBytes > 0 && scanline > m_limits.maxBytes / m_desc.length) return -1;
  const int64_t size = scanline * rows;
  // Every code has at least 9 bits and yields at most one full string.
  const int64_t codes = static_cast<int64_t>(byteCount) * 8 / 9;
  if (size > codes * kMaxString) return -1;
  const int32_t n = static_cast<int32_t>(size);
  if (m_output.GetCount() != n || !m_output.GetData()) {
    if (!m_output.Alloc(n, true)) return -1;
  }
  // Bytes a broken chain leaves unwritten are zero, never stale heap bytes.
  std::memset(m_output.GetData(), 0, static_cast<size_t>(n));
  m_outputSize = n;

  const bool ok = m_oldStyle ? Decode<true>(m_output.GetData(), n) : Decode<false>(m_output.GetData(), n);
  if (!ok) return -1;
  if (m_desc.predictor == 2) UndoPredictor();
  return 0;
}
