// LZW strips, decoded in two gears.  Every string of the table that the
// output already holds is known by where it starts there and by its first 8
// bytes, so a code writes its string with one 8-byte store (up to 8 bytes)
// or one copy from earlier output, never by walking its chain.  The quick
// loop takes ordinary codes while at least 8 bytes of input and of output
// are left: a code is read from the 8 bytes at its bit position through the
// bounds-checked reader, with no budget to keep.  Everything else (clear and
// end codes, the code after a clear, a code not in the table yet, a full
// table and the last bytes of input and output) goes through the careful
// step, which holds the complete rules; both share the entry and string
// code.  Chains are walked only for strings the output does not hold.
#include "RavZ/decompress/RavZDecompressorLZWTiff.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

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
  delete m_tables;
  m_tables = nullptr;
  m_output.Free();
  m_outputSize = 0;
  m_input = nullptr;
  m_byteCount = -1;
  m_stripIndex = -1;
  m_desc = Description();
}

bool RavZDecompressorLZWTiff::AllocTable() {
  if (!m_tables) {
    m_tables = new (std::nothrow) Tables;
    if (!m_tables) return false;
  }
  Entry* const table = m_tables->entry;
  Link* const links = m_tables->link;
  for (int32_t i = 0; i < 256; ++i) {
    table[i] = Entry{static_cast<uint64_t>(i), 0, 1};  // held: its head is the byte
    links[i] = Link{kNone, static_cast<uint8_t>(i)};
  }
  // The clear and end codes have no string.
  for (int32_t i : {kClear, kEnd}) {
    table[i] = Entry{0, -1, 0};
    links[i] = Link{kNone, 0};
  }
  return true;
}

void RavZDecompressorLZWTiff::BeginStrip() {
  // Only bytes that exist decide the bit order: shorter strips are standard.
  m_oldStyle = m_byteCount >= 2 && m_input[0] == 0 && (m_input[1] & 1) != 0;
  Entry* const table = m_tables->entry;
  Link* const links = m_tables->link;
  for (int32_t i = kFirstFree; i < kTableSize; ++i) {
    table[i] = Entry{0, -1, 0};
    links[i] = Link{kNone, 0};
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
  if (m_desc.planar == 2 && m_desc.samplesPerPixel > 1) {
    // Separate planes: the strips of each sample's plane follow those of
    // the one before; the index counts them all.
    const int32_t perPlane = length / rps + (length % rps != 0 ? 1 : 0);
    if (stripIndex / perPlane >= m_desc.samplesPerPixel) return 0;
    stripIndex %= perPlane;
  }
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
  constexpr int32_t kMaxWidth = 12;
  Tables* const tables = m_tables;
  const RavZByteReader in(m_input, static_cast<uint64_t>(m_byteCount), kOrder);
  const int64_t totalBits = static_cast<int64_t>(m_byteCount) * 8;
  // The next code's first bit.  Codes are taken from the 8 bytes at its byte
  // (first bit highest in standard strips, lowest in old-style ones).
  int64_t bitPos = 0;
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
  // The code after a clear is read on its own terms.
  bool afterClear = false;
  // The quick loop runs while its position is below this: 8 bytes of output
  // left, so that strings of up to 8 bytes are stored in one piece.  A full
  // table ends it early.
  int32_t quickEnd = 0;

  // The code at the bit position from the 8 bytes there.
  auto codeFrom = [&](uint64_t w) __attribute__((always_inline)) -> int32_t {
    const int32_t shift = static_cast<int32_t>(bitPos & 7);
    if constexpr (kLsbFirst) {
      return static_cast<int32_t>((w >> shift) & ((uint64_t{1} << width) - 1));
    } else {
      return static_cast<int32_t>((w << shift) >> (64 - width));
    }
  };

  // Reads one code of the current width near the end of the data (missing
  // bytes read as zero); kEnd when the data cannot hold it.
  auto readCode = [&]() __attribute__((always_inline)) -> int32_t {
    if (totalBits - bitPos < width) return kEnd;
    const uint64_t at = static_cast<uint64_t>(bitPos >> 3);
    uint64_t w = 0;
    if (!in.peekAt(at, kOrder, w)) {
      for (uint64_t i = 0; i < 8; ++i) {
        uint8_t byte = 0;
        in.peekAt(at + i, kOrder, byte);  // 0 past the end
        w |= kLsbFirst ? static_cast<uint64_t>(byte) << (8 * i) : static_cast<uint64_t>(byte) << (56 - 8 * i);
      }
    }
    const int32_t code = codeFrom(w);
    bitPos += width;
    return code;
  };

  // Adds the free entry: the previous string and the first byte of this
  // code's (of the previous one's for the code being added now, whose
  // string the output will hold right after the previous one).
  auto addEntry = [&](int32_t code, uint8_t last) __attribute__((always_inline)) -> uint64_t {
    const uint64_t addedHead =
        static_cast<uint32_t>(prevLength - 1) < 7 ? prevHead | (static_cast<uint64_t>(last) << (8 * prevLength))
                                                  : prevHead;
    Entry& added = tables->entry[freeEntry];
    added.head = addedHead;
    added.length = static_cast<uint16_t>(prevLength + 1);
    added.where = previousAt;
    tables->link[freeEntry] = Link{static_cast<uint16_t>(previous), last};
    if (++freeEntry > growAt) [[unlikely]] {
      if (width < kMaxWidth) {
        ++width;
        growAt = kLsbFirst ? (1 << width) - 1 : (1 << width) - 2;
      } else {
        // The width stays; the next stop is the end of the table.
        growAt = kTableSize - 1;
        if (freeEntry >= kTableSize) quickEnd = 0;
      }
    }
    previous = code;
    return addedHead;
  };

  // Writes a string that is not stored from its head: copied from where the
  // output holds it, or walked along its chain.  1 when the output is full,
  // -1 for a broken chain, else 0 with the position behind the string.
  auto emit = [&](int32_t code, int32_t len, int32_t from) __attribute__((always_inline)) -> int32_t {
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
        return 1;
      }
      pos += len;
      return 0;
    }
    // A string the output does not hold: walk its chain (what it wrote stays
    // when the chain turns out broken).
    const Link* const links = tables->link;
    ClearAhead(out, pos, n);
    if (len > room) {
      // Cut: only the string's first bytes fit.  Skip its tail first.
      int32_t skip = len - room;
      int32_t k = code;
      while (skip-- > 0) {
        k = links[k].next;
        if (k == kNone) return -1;
      }
      for (int32_t i = room - 1; i >= 0; --i) {
        if (k == kNone) return -1;
        out[pos + i] = links[k].last;
        k = links[k].next;
      }
      if (k != kNone) return -1;
      pos = n;
      return 1;
    }
    int32_t k = code;
    int32_t i = pos + len - 1;
    while (k != kNone && i >= pos) {
      out[i--] = links[k].last;
      k = links[k].next;
    }
    // A chain longer than the string it claims to be is broken input.
    if (k != kNone) return -1;
    pos += len;
    return 0;
  };

  while (pos < n) {
    int32_t code = -1;
    // The quick loop, for ordinary codes once a code after a clear has set
    // the previous string and while the table has room: a code the table
    // does not hold yet, a clear or an end leaves it for the careful step
    // below, as do the last 8 bytes of input and of output.
    if (!afterClear && previous >= 0 && freeEntry < kTableSize) {
      quickEnd = n - 7;
      while (pos < quickEnd) {
        uint64_t w;
        if (!in.peekAt(static_cast<uint64_t>(bitPos >> 3), kOrder, w)) [[unlikely]] break;
        const int32_t c = codeFrom(w);
        bitPos += width;
        if (c >= freeEntry || (c & ~1) == kClear) [[unlikely]] {
          code = c;
          break;
        }
        const Entry& e = tables->entry[c];
        const uint64_t head = e.head;
        const int32_t len = e.length;
        const int32_t from = e.where;
        addEntry(c, static_cast<uint8_t>(head));
        prevHead = head;
        prevLength = len;
        if (static_cast<uint32_t>(len - 1) < 8 && from >= 0) [[likely]] {
          // A single byte or a short string: one store of the head.
          previousAt = pos;
          StoreHead(out + pos, head);
          pos += len;
          continue;
        }
        previousAt = from >= 0 ? pos : -1;
        if (len == 0) return Failed(out, pos, n);
        const int32_t status = emit(c, len, from);
        if (status < 0) return false;
        if (status > 0) break;
      }
      if (pos >= n) break;
    }
    if (code < 0) code = readCode();
    if (afterClear) {
      afterClear = false;
      if (code == kEnd) break;
      // Kept on purpose: any code's low byte, as old encoders' strips expect
      // (docs/kept-behaviours.md).
      previous = code;
      prevHead = tables->entry[code].head;
      prevLength = tables->entry[code].length;
      previousAt = code < 256 ? pos : -1;
      out[pos++] = static_cast<BYTE>(code & 0xFF);
      continue;
    }
    if ((code & ~1) == kClear) {  // clear or end
      if (code == kEnd) break;
      freeEntry = kFirstFree;
      width = 9;
      growAt = kLsbFirst ? 511 : 510;
      afterClear = true;
      continue;
    }
    if (freeEntry >= kTableSize || previous < 0) return Failed(out, pos, n);
    // A code above the free entry is not in the table yet.  After a second
    // clear the entries above it still hold strings from before the clear,
    // so their length cannot tell; the position can.
    if (code > freeEntry) return Failed(out, pos, n);
    uint64_t head = 0;
    int32_t len = 0;
    int32_t from = -1;
    if (code < freeEntry) {
      const Entry& e = tables->entry[code];
      head = e.head;
      len = e.length;
      from = e.where;
    }
    const uint8_t last = static_cast<uint8_t>(code < freeEntry ? head : prevHead);
    const int32_t added = freeEntry;
    const uint64_t addedHead = addEntry(code, last);
    if (code == added) {
      head = addedHead;
      len = prevLength + 1;
      from = previousAt;
    }
    prevHead = head;
    prevLength = len;
    previousAt = from >= 0 ? pos : -1;
    if (static_cast<uint32_t>(len - 1) < 8 && from >= 0 && pos + 8 <= n) {
      StoreHead(out + pos, head);
      pos += len;
      continue;
    }
    if (code < 256) {
      out[pos++] = static_cast<BYTE>(code);
      continue;
    }
    if (len == 0) return Failed(out, pos, n);
    const int32_t status = emit(code, len, from);
    if (status < 0) return false;
    if (status > 0) break;
  }
  return pos == n || Failed(out, pos, n);
}

namespace {

// One sample of T's width stored in the given byte order (whole-word loads
// and stores, swapped when the order is not the machine's).
template <typename T, bool kBig>
inline T LoadSample(const BYTE* p) {
  return RavZByteOrderDetail::Load<T>(p, kBig ? RavZByteOrder::Big : RavZByteOrder::Little);
}

template <typename T, bool kBig>
inline void StoreSample(BYTE* p, T v) {
  if constexpr (sizeof(T) > 1 && kBig != (RavZByteOrderDetail::kNative == RavZByteOrder::Big)) {
    v = RavZByteOrderDetail::Swap(v);
  }
  std::memcpy(p, &v, sizeof(T));
}

// Undoes horizontal differencing on one row of `samples` samples (more
// than kS): each sample from position kS on gets the sample kS positions
// before it added, in the sample's width (wrap-around) and byte order.  The
// kS running sums stay in registers, so a sample costs one load, one add and
// one store, without waiting for the store of the sample before it.
template <typename T, bool kBig, int kS>
void AccumulateRow(BYTE* p, int64_t samples) {
  constexpr int64_t kSize = sizeof(T);
  T sum[kS];
  // One sample of each running sum; unrolled so the sums live in registers.
  auto pixel = [&]<int... kK>(BYTE* q, std::integer_sequence<int, kK...>) __attribute__((always_inline)) {
    ((sum[kK] = static_cast<T>(sum[kK] + LoadSample<T, kBig>(q + kSize * kK)),
      StoreSample<T, kBig>(q + kSize * kK, sum[kK])),
     ...);
  };
  for (int k = 0; k < kS; ++k) sum[k] = LoadSample<T, kBig>(p + kSize * k);
  int64_t i = kS;
  for (; i + kS <= samples; i += kS) pixel(p + kSize * i, std::make_integer_sequence<int, kS>());
  for (int k = 0; i < samples; ++i, ++k) {
    BYTE* q = p + kSize * i;
    sum[k] = static_cast<T>(sum[k] + LoadSample<T, kBig>(q));
    StoreSample<T, kBig>(q, sum[k]);
  }
}

// The same for any distance s (more than four samples per pixel).
template <typename T, bool kBig>
void AccumulateRowAnyDistance(BYTE* p, int64_t samples, int64_t s) {
  constexpr int64_t kSize = sizeof(T);
  for (int64_t i = s; i < samples; ++i) {
    const T sum = static_cast<T>(LoadSample<T, kBig>(p + kSize * i) + LoadSample<T, kBig>(p + kSize * (i - s)));
    StoreSample<T, kBig>(p + kSize * i, sum);
  }
}

// Every whole row of `total` bytes; rows no longer than s samples are left
// alone.
template <typename T, bool kBig>
void AccumulateRows(BYTE* data, int64_t total, int64_t rowSize, int64_t s) {
  const int64_t samples = rowSize / static_cast<int64_t>(sizeof(T));
  if (samples <= s) return;
  for (int64_t row = 0; row + rowSize <= total; row += rowSize) {
    BYTE* p = data + row;
    switch (s) {
      case 1:
        AccumulateRow<T, kBig, 1>(p, samples);
        break;
      case 2:
        AccumulateRow<T, kBig, 2>(p, samples);
        break;
      case 3:
        AccumulateRow<T, kBig, 3>(p, samples);
        break;
      case 4:
        AccumulateRow<T, kBig, 4>(p, samples);
        break;
      default:
        AccumulateRowAnyDistance<T, kBig>(p, samples, s);
        break;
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
