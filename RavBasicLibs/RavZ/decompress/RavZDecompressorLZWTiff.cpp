#include "RavZ/decompress/RavZDecompressorLZWTiff.h"

#include <cstring>
#include <new>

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
  for (int32_t i = 0; i < 256; ++i) {
    m_table[i] = Entry{kNone, 1, static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
  }
  // The clear and end codes have no string.
  m_table[kClear] = Entry{kNone, 0, 0, 0};
  m_table[kEnd] = Entry{kNone, 0, 0, 0};
  return true;
}

void RavZDecompressorLZWTiff::BeginStrip() {
  // Only bytes that exist decide the bit order: shorter strips are standard.
  m_oldStyle = m_byteCount >= 2 && m_input[0] == 0 && (m_input[1] & 1) != 0;
  for (int32_t i = kFirstFree; i < kTableSize; ++i) m_table[i] = Entry{kNone, 0, 0, 0};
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

template <bool kLsbFirst>
bool RavZDecompressorLZWTiff::Decode(BYTE* out, int32_t n) {
  Entry* const table = m_table;
  const BYTE* in = m_input;
  const BYTE* const inEnd = m_input + m_byteCount;
  int64_t bitsLeft = static_cast<int64_t>(m_byteCount) * 8;
  uint64_t pending = 0;
  int32_t pendingBits = 0;
  int32_t width = 9;
  uint32_t mask = 511;
  int32_t freeEntry = kFirstFree;
  int32_t growAt = 510;
  int32_t previous = -1;
  int32_t pos = 0;

  // Reads one code of the current width; false when the budget cannot hold
  // it (which counts as the end code).
  auto readCode = [&](int32_t& code) -> bool {
    if (bitsLeft < width) return false;
    while (pendingBits < width) {
      const uint32_t byte = in < inEnd ? *in++ : 0;
      if constexpr (kLsbFirst) {
        pending |= static_cast<uint64_t>(byte) << pendingBits;
      } else {
        pending = (pending << 8) | byte;
      }
      pendingBits += 8;
    }
    if constexpr (kLsbFirst) {
      code = static_cast<int32_t>(pending & mask);
      pending >>= width;
    } else {
      code = static_cast<int32_t>((pending >> (pendingBits - width)) & mask);
    }
    pendingBits -= width;
    bitsLeft -= width;
    return true;
  };

  while (pos < n) {
    int32_t code = 0;
    if (!readCode(code) || code == kEnd) break;
    if (code == kClear) {
      freeEntry = kFirstFree;
      width = 9;
      mask = 511;
      growAt = kLsbFirst ? 511 : 510;
      if (!readCode(code) || code == kEnd) break;
      // Kept on purpose: any code's low byte, as old encoders' strips expect
      // (docs/kept-behaviours.md).
      out[pos++] = static_cast<BYTE>(code & 0xFF);
      previous = code;
      continue;
    }
    if (freeEntry >= kTableSize || previous < 0 || previous >= kTableSize) return false;
    // A code above the free entry is not in the table yet.  After a second
    // clear the entries above it still hold strings from before the clear,
    // so their length cannot tell; the position can.
    if (code > freeEntry) return false;
    Entry& added = table[freeEntry];
    const Entry& prev = table[previous];
    added.next = static_cast<uint16_t>(previous);
    added.first = prev.first;
    added.length = static_cast<uint16_t>(prev.length + 1);
    added.last = code < freeEntry ? table[code].first : prev.first;
    if (++freeEntry > growAt) {
      if (width < 12) ++width;
      mask = (1u << width) - 1;
      growAt = kLsbFirst ? static_cast<int32_t>(mask) : static_cast<int32_t>(mask) - 1;
    }
    previous = code;
    if (code < 256) {
      out[pos++] = static_cast<BYTE>(code);
      continue;
    }
    const Entry* e = &table[code];
    const int32_t len = e->length;
    if (len == 0) return false;
    const int32_t room = n - pos;
    if (len > room) {
      // Cut: only the string's first bytes fit.  Skip its tail first.
      int32_t skip = len - room;
      int32_t k = code;
      while (skip-- > 0) {
        k = table[k].next;
        if (k == kNone) return false;
      }
      for (int32_t i = room - 1; i >= 0; --i) {
        if (k == kNone) return false;
        out[pos + i] = table[k].last;
        k = table[k].next;
      }
      if (k != kNone) return false;
      pos = n;
      break;
    }
    int32_t k = code;
    int32_t i = pos + len - 1;
    while (k != kNone && i >= pos) {
      out[i--] = table[k].last;
      k = table[k].next;
    }
    // A chain longer than the string it claims to be is broken input.
    if (k != kNone) return false;
    pos += len;
  }
  return pos == n;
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
