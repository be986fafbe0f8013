/*
 * Turns pixel runs into compressed blocks and back, one byte plane at a time, using a prefix code
 * fixed at compile time. The encoder looks codes up by symbol, while the decoder uses a table
 * derived from the same codes, so the two directions cannot drift apart. Encoding walks a plane,
 * emits differences and runs into a bounded bit writer, and falls back to raw bytes when that
 * writer fills up or saves nothing. Decoding pulls symbols from a bit reader and rebuilds each
 * plane by running addition. Both directions must visit planes in the same order, and each plane
 * ends on a byte boundary.
 */
#include "RavZ/tccb/RavZTileHuffman.h"

#include <array>
#include <cstring>

namespace {

constexpr int32_t kSymbols = 257;
constexpr int32_t kMaxLength = 11;

struct CodeTable {
  std::array<uint16_t, kSymbols> code{};
  std::array<uint8_t, kSymbols> length{};
};

// The fixed code, by length; symbol = code value pairs in increasing code
// order (see the header for its shape).
constexpr CodeTable MakeCodes() {
  CodeTable t;
  auto set = [&t](int32_t symbol, int32_t code, int32_t length) {
    t.code[static_cast<size_t>(symbol)] = static_cast<uint16_t>(code);
    t.length[static_cast<size_t>(symbol)] = static_cast<uint8_t>(length);
  };
  struct Pair {
    int32_t symbol;
    int32_t code;
  };
  constexpr Pair k3[] = {{0, 3}};
  constexpr Pair k4[] = {{2, 1}, {254, 2}, {1, 9}, {255, 10}};
  constexpr Pair k5[] = {{5, 7}, {251, 8}, {4, 26}, {252, 27}, {253, 30}, {3, 31}};
  constexpr Pair k6[] = {{9, 18}, {247, 19}, {7, 45}, {8, 46}, {248, 47}, {249, 48}, {6, 57}, {250, 58}};
  constexpr Pair k7[] = {{15, 1},   {16, 2},   {240, 3},   {241, 4},   {14, 6},  {242, 7},  {13, 41},
                         {243, 42}, {11, 99},  {12, 100},  {244, 101}, {245, 102}, {10, 118}, {246, 119}};
  constexpr Pair k8[] = {{232, 0},  {233, 1},  {22, 11},  {234, 48},  {21, 54},   {235, 55},  {236, 80},
                         {19, 81},  {20, 86},  {237, 87}, {18, 197},  {238, 206}, {17, 207}, {239, 224}};
  constexpr Pair k9[] = {{31, 21},   {32, 98},   {33, 99},   {34, 100},  {35, 101},  {221, 102}, {222, 103}, {223, 104},
                         {224, 105}, {225, 106}, {27, 176},  {28, 177},  {29, 178},  {30, 179},  {226, 180}, {227, 181},
                         {228, 182}, {229, 183}, {23, 450},  {24, 451},  {25, 452},  {26, 453},  {230, 454}, {231, 455}};
  for (const Pair& p : k3) set(p.symbol, p.code, 3);
  for (const Pair& p : k4) set(p.symbol, p.code, 4);
  for (const Pair& p : k5) set(p.symbol, p.code, 5);
  for (const Pair& p : k6) set(p.symbol, p.code, 6);
  for (const Pair& p : k7) set(p.symbol, p.code, 7);
  for (const Pair& p : k8) set(p.symbol, p.code, 8);
  for (const Pair& p : k9) set(p.symbol, p.code, 9);
  set(209, 40, 10);
  set(210, 41, 10);
  set(RAVZ_TILE_HUFFMAN_ESCAPE, 214, 10);
  set(36, 215, 10);
  for (int32_t i = 0; i < 8; ++i) {
    set(37 + i, 368 + i, 10);
    set(211 + i, 376 + i, 10);
  }
  set(219, 512, 10);
  set(220, 513, 10);
  // These 164 codes fill the last gaps. Counted in 11-bit patterns, a code of length L takes
  // 2^(11-L) of them, and all 257 symbols together take exactly 2048. Changing one length
  // therefore forces others to change, and blocks already written would no longer decode.
  for (int32_t s = 45; s <= 168; ++s) set(s, 1028 + (s - 45), 11);
  for (int32_t s = 169; s <= 200; ++s) set(s, 1408 + (s - 169), 11);
  for (int32_t s = 201; s <= 208; ++s) set(s, 1568 + (s - 201), 11);
  return t;
}

constexpr CodeTable kCodes = MakeCodes();

// Decoding table over the next 11 bits: symbol and code length.  The code
// is complete, so every entry is set.
struct LookupEntry {
  uint16_t symbol;
  uint8_t length;
};

constexpr std::array<LookupEntry, 1u << kMaxLength> MakeLookup() {
  std::array<LookupEntry, 1u << kMaxLength> lut{};
  for (int32_t s = 0; s < kSymbols; ++s) {
    const int32_t len = kCodes.length[static_cast<size_t>(s)];
    // A code is a prefix of every 11-bit pattern that starts with it. Symbol 0 has code 3 of
    // length 3, so it fills entries 3 << 8 = 768 up to 1023; an 11-bit code fills a single entry.
    const int32_t first = kCodes.code[static_cast<size_t>(s)] << (kMaxLength - len);
    const int32_t last = (kCodes.code[static_cast<size_t>(s)] + 1) << (kMaxLength - len);
    for (int32_t i = first; i < last; ++i) lut[static_cast<size_t>(i)] = LookupEntry{static_cast<uint16_t>(s), static_cast<uint8_t>(len)};
  }
  return lut;
}

constexpr std::array<LookupEntry, 1u << kMaxLength> kLookup = MakeLookup();

// Bits of a block, most significant first, read through its byte view.  The
// buffer is topped up past the block's end with zero padding that is counted,
// so a symbol that would reach into the padding fails instead of inventing
// bits.
class BitIn {
 public:
  BitIn(RavZByteView view, uint64_t start) : m_view(view), m_pos(start) {}

  bool Symbol(int32_t* symbol) {
    // Eleven bits must be present, real or padding, because the lookup index is always 11 bits
    // wide even when the code found is shorter.
    if (m_count < kMaxLength) Fill();
    const LookupEntry e = kLookup[static_cast<size_t>(m_bits >> (64 - kMaxLength))];
    if (!Take(e.length)) return false;
    *symbol = e.symbol;
    return true;
  }

  bool Byte(uint8_t* value) {
    if (m_count < 8) Fill();
    const auto v = static_cast<uint8_t>(m_bits >> 56);
    if (!Take(8)) return false;
    *value = v;
    return true;
  }

  // Drops the rest of a partly read byte.
  void Align() {
    // The dropped bits are real ones, because the view is loaded in whole bytes. With 35 bits
    // consumed, 35 % 8 = 3, so 5 bits go.
    const uint64_t used = ConsumedBits() % 8;
    if (used != 0) Take(static_cast<int32_t>(8 - used));
  }

  // Bits consumed from the view's start (a whole number of bytes after
  // Align).
  uint64_t ConsumedBits() const { return m_pos * 8 - static_cast<uint64_t>(m_count - m_pad); }

 private:
  bool Take(int32_t n) {
    // Only real bits may be taken. Padding thus stays at the tail of the buffer and m_count never
    // falls below m_pad.
    if (n > m_count - m_pad) return false;
    m_bits <<= n;
    m_count -= n;
    return true;
  }

  void Fill() {
    const uint64_t size = m_view.size();
    if (m_pos + 8 <= size) {
      uint64_t v = 0;
      m_view.readAt(m_pos, RavZByteOrder::Big, v);
      // Loads only whole bytes that fit while keeping the count at 63 or less. With 10 bits held,
      // k = 53 >> 3 = 6 and the total becomes 58; the mask clears what was read beyond that, since
      // m_pos advances by 6 bytes only.
      const int32_t k = (63 - m_count) >> 3;
      const int32_t total = m_count + 8 * k;
      m_bits |= (v >> m_count) & (~uint64_t{0} << (64 - total));
      m_pos += static_cast<uint64_t>(k);
      m_count = total;
      return;
    }
    // Fewer than 8 bytes are left, so bytes go in singly. m_pos stops at the view's size, which
    // keeps the consumed-bit count right once padding starts.
    while (m_count <= 56) {
      uint8_t b = 0;
      if (m_pos < size) {
        m_view.readAt(m_pos, RavZByteOrder::Big, b);
        ++m_pos;
      } else {
        m_pad += 8;
      }
      m_bits |= static_cast<uint64_t>(b) << (56 - m_count);
      m_count += 8;
    }
  }

  RavZByteView m_view;
  uint64_t m_pos;
  // Unread bits, left-aligned: the next bit of the stream is bit 63.
  uint64_t m_bits = 0;
  // Valid bits in m_bits, padding included.
  int32_t m_count = 0;
  int32_t m_pad = 0;
};

// Bytes of a compressed block after its mode byte, at most limit of them.
class BitOut {
 public:
  BitOut(uint8_t* out, int64_t limit) : m_out(out), m_limit(limit) {}

  void Put(uint32_t code, int32_t length) {
    m_acc = (m_acc << length) | code;
    m_bits += length;
    while (m_bits >= 8) {
      // Checked before each store, so nothing is written past the limit. Once set, m_over stays
      // set, and the output is only fit to be discarded.
      if (m_count >= m_limit) {
        m_over = true;
        m_bits = 0;
        return;
      }
      m_bits -= 8;
      m_out[m_count++] = static_cast<uint8_t>(m_acc >> m_bits);
    }
    m_acc &= (uint64_t{1} << m_bits) - 1;
  }
  void Symbol(int32_t s) {
    Put(kCodes.code[static_cast<size_t>(s)], kCodes.length[static_cast<size_t>(s)]);
  }
  void Pad() {
    if (m_bits > 0) Put(0, 8 - m_bits);
  }
  // A writer that is exactly full also counts as over, since such a block would not be smaller
  // than the raw form.
  bool Over() const { return m_over || m_count >= m_limit; }
  int64_t Count() const { return m_count; }

 private:
  uint8_t* m_out;
  int64_t m_limit;
  int64_t m_count = 0;
  uint64_t m_acc = 0;
  int32_t m_bits = 0;
  bool m_over = false;
};

// The longest run is 255 + kMinRun, so that the stored length fits symbols 0..255 and never
// collides with the escape.
constexpr int32_t kMaxRun = 263;
constexpr int32_t kMinRun = 8;

// One plane (byte p of each of n pixels) into the bit stream.
void EncodePlane(BitOut& out, const uint8_t* px, int32_t n, int32_t p) {
  auto value = [px, p](int32_t i) { return px[static_cast<size_t>(i) * 4 + static_cast<size_t>(p)]; };
  auto diff = [&value](int32_t i) { return static_cast<uint8_t>(value(i) - value(i - 1)); };
  out.Put(value(0), 8);
  int32_t i = 1;
  while (i < n - 1 && !out.Over()) {
    const uint8_t d = diff(i);
    out.Symbol(d);
    // Counts the pixels after i that repeat d, stopping before the last pixel, which is coded
    // separately below.
    int32_t k = 0;
    while (k < kMaxRun && i + 1 + k < n - 1 && diff(i + 1 + k) == d) ++k;
    // A flat plane of 100 pixels gives 8 bits for the first byte, a literal 0 (3 bits), the escape
    // (10), k = 97 stored as 89 (11) and the final literal (3): 35 bits, padded to 5 bytes.
    // Shorter repeats go out as single literals.
    if (k >= kMinRun) {
      out.Symbol(RAVZ_TILE_HUFFMAN_ESCAPE);
      out.Symbol(k - kMinRun);
      i += k + 1;
    } else {
      ++i;
    }
  }
  // The last difference is always a literal. This reads pixel n - 2, so n must be at least 2.
  out.Symbol(diff(n - 1));
  out.Pad();
}

// One plane of n pixels out of the bit stream; false for a malformed stream.
bool DecodePlane(BitIn& in, uint8_t* px, int32_t n, int32_t p) {
  uint8_t v = 0;
  if (!in.Byte(&v)) return false;
  const auto at = [px, p](int32_t i) -> uint8_t& { return px[static_cast<size_t>(i) * 4 + static_cast<size_t>(p)]; };
  at(0) = v;
  int32_t i = 1;
  bool literal = false;
  uint8_t d = 0;
  while (i < n) {
    int32_t s = 0;
    if (!in.Symbol(&s)) return false;
    if (s != RAVZ_TILE_HUFFMAN_ESCAPE) {
      d = static_cast<uint8_t>(s);
      // Wraps modulo 256, as the encoder's subtraction does: from 250 to 3 the difference is
      // stored as 9, and 250 + 9 comes back as 3.
      v = static_cast<uint8_t>(v + d);
      at(i++) = v;
      literal = true;
      continue;
    }
    // A run repeats the difference of the literal just before it.
    if (!literal) return false;
    int32_t r = 0;
    if (!in.Symbol(&r) || r == RAVZ_TILE_HUFFMAN_ESCAPE) return false;
    const int32_t count = r + kMinRun;
    // Keeps a run from writing past the n pixels of the destination.
    if (count > n - i) return false;
    for (int32_t k = 0; k < count; ++k) {
      v = static_cast<uint8_t>(v + d);
      at(i++) = v;
    }
    // Two runs in a row are rejected. The encoder meets this rule because it emits a literal after
    // each run, even when the same difference continues.
    literal = false;
  }
  in.Align();
  return true;
}

constexpr int32_t kPlaneOrder[4] = {2, 1, 0, 3};

}  // namespace

uint16_t RavZTileHuffmanCode(int32_t symbol) {
  // Code 0 is also the valid code of symbol 232, so only a length of 0 tells that a symbol is out
  // of range.
  return symbol >= 0 && symbol < kSymbols ? kCodes.code[static_cast<size_t>(symbol)] : 0;
}

uint8_t RavZTileHuffmanCodeLength(int32_t symbol) {
  return symbol >= 0 && symbol < kSymbols ? kCodes.length[static_cast<size_t>(symbol)] : 0;
}

int32_t RavZTileHuffmanEncode(const void* source, void* destination, int32_t n) {
  // The upper bound keeps 4n + 1, the largest block length, within 32 bits.
  if (n < 1 || n > (INT32_MAX - 1) / 4) return -1;
  const auto* px = static_cast<const uint8_t*>(source);
  auto* out = static_cast<uint8_t*>(destination);
  const int64_t raw = int64_t{4} * n;
  if (n >= 2) {
    // The attempt may write up to 4n bytes before it is given up, so the destination needs its
    // full size even if the block turns out small, and it must not overlap the source, which the
    // raw fallback still reads.
    BitOut bits(out + 1, raw);
    for (int32_t p : kPlaneOrder) {
      EncodePlane(bits, px, n, p);
      if (bits.Over()) break;
    }
    if (!bits.Over() && bits.Count() + 1 < raw) {
      out[0] = 1;
      return static_cast<int32_t>(bits.Count() + 1);
    }
  }
  out[0] = 0;
  std::memcpy(out + 1, px, static_cast<size_t>(raw));
  return static_cast<int32_t>(raw + 1);
}

int32_t RavZTileHuffmanEncodeAlpha(const void* source, void* destination, int32_t n) {
  if (n < 1 || n == INT32_MAX) return -1;
  const auto* px = static_cast<const uint8_t*>(source);
  auto* out = static_cast<uint8_t*>(destination);
  if (n >= 2) {
    BitOut bits(out + 1, n);
    EncodePlane(bits, px, n, 3);
    // Here the raw form takes n bytes, so compression must come out below n in total, mode byte
    // included.
    if (!bits.Over() && bits.Count() + 1 < n) {
      out[0] = 1;
      return static_cast<int32_t>(bits.Count() + 1);
    }
  }
  out[0] = 0;
  for (int32_t i = 0; i < n; ++i) out[i + 1] = px[static_cast<size_t>(i) * 4 + 3];
  return n + 1;
}

int32_t RavZTileHuffmanDecode(void* destination, RavZByteView block, int32_t n) {
  if (n < 1 || n > (INT32_MAX - 1) / 4) return -1;
  auto* px = static_cast<uint8_t*>(destination);
  uint8_t mode = 0;
  if (!block.readAt(0, RavZByteOrder::Big, mode)) return -1;
  const uint64_t raw = uint64_t{4} * static_cast<uint64_t>(n);
  if (mode == 0) {
    if (!block.copyAt(1, px, raw)) return -1;
    return static_cast<int32_t>(raw + 1);
  }
  BitIn in(block, 1);
  for (int32_t p : kPlaneOrder) {
    // On failure the planes and pixels decoded so far stay in the destination.
    if (!DecodePlane(in, px, n, p)) return -1;
  }
  // Reading started at byte 1, so the count includes the mode byte; each plane was aligned, so the
  // division is exact.
  return static_cast<int32_t>(in.ConsumedBits() / 8);
}

int32_t RavZTileHuffmanDecodeAlpha(void* destination, RavZByteView block, int32_t n) {
  if (n < 1 || n == INT32_MAX) return -1;
  auto* px = static_cast<uint8_t*>(destination);
  uint8_t mode = 0;
  if (!block.readAt(0, RavZByteOrder::Big, mode)) return -1;
  if (mode == 0) {
    RavZByteView plane;
    // Checks the length of the whole plane once, before any destination byte is written.
    if (!block.trySub(1, static_cast<uint64_t>(n), plane)) return -1;
    for (int32_t i = 0; i < n; ++i) plane.readAt(static_cast<uint64_t>(i), RavZByteOrder::Big, px[static_cast<size_t>(i) * 4 + 3]);
    return n + 1;
  }
  BitIn in(block, 1);
  if (!DecodePlane(in, px, n, 3)) return -1;
  return static_cast<int32_t>(in.ConsumedBits() / 8);
}
