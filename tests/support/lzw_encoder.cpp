/*
 * Turns bytes into an LZW code stream, or packs a given list of codes as it stands.
 * RavTestLzwEncode grows a dictionary keyed by prefix code and next byte, and must change code
 * widths in step with its decoder. Both functions feed a BitSink, whose Finish comes last.
 */
#include "support/lzw_encoder.h"

#include <map>
#include <utility>

namespace {

class BitSink {
 public:
  explicit BitSink(bool lsbFirst) : m_lsb(lsbFirst) {}
  void Put(int code, int width) {
    if (m_lsb) {
      m_acc |= static_cast<uint64_t>(code) << m_bits;
      m_bits += width;
      while (m_bits >= 8) {
        m_out.push_back(static_cast<uint8_t>(m_acc & 0xFF));
        m_acc >>= 8;
        m_bits -= 8;
      }
    } else {
      // Written bits stay above the live low m_bits and fall off the top in time.
      m_acc = (m_acc << width) | static_cast<uint64_t>(code);
      m_bits += width;
      while (m_bits >= 8) {
        m_out.push_back(static_cast<uint8_t>((m_acc >> (m_bits - 8)) & 0xFF));
        m_bits -= 8;
      }
    }
  }
  std::vector<uint8_t> Finish() {
    if (m_bits > 0) {
      m_out.push_back(m_lsb ? static_cast<uint8_t>(m_acc & 0xFF) : static_cast<uint8_t>((m_acc << (8 - m_bits)) & 0xFF));
    }
    return m_out;
  }

 private:
  bool m_lsb;
  uint64_t m_acc = 0;
  int m_bits = 0;
  std::vector<uint8_t> m_out;
};

}  // namespace

std::vector<uint8_t> RavTestLzwEncode(const uint8_t* data, size_t size, bool lsbFirst) {
  BitSink sink(lsbFirst);
  std::map<std::pair<int, int>, int> dict;
  int width = 9;
  int freeEntry = 258;
  sink.Put(256, width);
  if (size == 0) {
    // Two 9-bit codes fill three bytes: 80 40 40 standard, 00 03 02 old style.
    sink.Put(257, width);
    return sink.Finish();
  }
  int current = data[0];
  for (size_t i = 1; i < size; ++i) {
    const int c = data[i];
    auto it = dict.find({current, c});
    if (it != dict.end()) {
      current = it->second;
      continue;
    }
    sink.Put(current, width);
    dict[{current, c}] = freeEntry++;
    // The decoder adds its entries one code later, so it grows at 2^w - 1
    // (standard) or 2^w (old style) where the encoder grows one later.
    const int limit = lsbFirst ? (1 << width) : (1 << width) - 1;
    if (freeEntry > limit && width < 12) ++width;
    // The clear code still goes out at the old width; the reset follows it.
    if (freeEntry >= 4093) {
      sink.Put(256, width);
      dict.clear();
      freeEntry = 258;
      width = 9;
    }
    current = c;
  }
  sink.Put(current, width);
  // The decoder adds an entry for the last code too, so the end code may need one more bit: in
  // standard order 511 becomes 512 here and it takes 10.
  ++freeEntry;
  const int limit = lsbFirst ? (1 << width) : (1 << width) - 1;
  if (freeEntry > limit && width < 12) ++width;
  sink.Put(257, width);
  return sink.Finish();
}

std::vector<uint8_t> RavTestLzwPack(const std::vector<int>& codes, const std::vector<int>& widths, bool lsbFirst) {
  BitSink sink(lsbFirst);
  for (size_t i = 0; i < codes.size() && i < widths.size(); ++i) sink.Put(codes[i], widths[i]);
  return sink.Finish();
}
