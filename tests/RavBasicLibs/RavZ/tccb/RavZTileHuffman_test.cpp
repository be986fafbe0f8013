/*
 * Checks the tile Huffman codec against blocks built bit by bit, by round trips and with damaged
 * input. A block starts with a form byte: 0 is followed by the plain bytes, 1 by a coded stream
 * for each channel. Bits builds expected or malformed streams from the codec's own code table,
 * while Encode and Decode choose between the four-channel and the alpha-only functions and check
 * or pass on the lengths.
 */
#include "RavZ/tccb/RavZTileHuffman.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Bits written most significant first, for expected and hostile blocks.
struct Bits {
  Bytes out;
  int32_t used = 0;  // bits used in the last byte
  void Put(uint32_t value, int32_t length) {
    for (int32_t k = length - 1; k >= 0; --k) {
      // A new byte is opened only when a bit needs it, so a stream that ends on a byte boundary
      // gets no extra byte. Put(5, 3) gives 0xA0 with used at 3.
      if (used == 0) out.push_back(0);
      if ((value >> k) & 1u) out.back() = uint8_t(out.back() | (0x80u >> used));
      used = (used + 1) % 8;
    }
  }
  void Symbol(int32_t s) { Put(RavZTileHuffmanCode(s), RavZTileHuffmanCodeLength(s)); }
  // The next Put opens a new byte, and the bits left over in the current one stay zero.
  void Pad() { used = 0; }
};

Bytes Encode(const Bytes& px, bool alpha) {
  const int32_t n = int32_t(px.size() / 4);
  // The plain form is the worst case: the form byte plus all pixel bytes. Alpha alone needs at
  // most n + 1.
  Bytes out(px.size() + 1);
  const int32_t len = alpha ? RavZTileHuffmanEncodeAlpha(px.data(), out.data(), n)
                            : RavZTileHuffmanEncode(px.data(), out.data(), n);
  EXPECT_GT(len, 0);
  EXPECT_LE(len, alpha ? n + 1 : 4 * n + 1);
  out.resize(size_t(len));
  return out;
}

int32_t Decode(Bytes& px, const Bytes& block, int32_t n, bool alpha) {
  const RavZByteView v(block.data(), block.size());
  return alpha ? RavZTileHuffmanDecodeAlpha(px.data(), v, n) : RavZTileHuffmanDecode(px.data(), v, n);
}

TEST(RavZTileHuffman, FlatRunsUseOneEscape) {
  // Symbol takes its codes from the table under test, so a changed table would alter the expected
  // blocks as well. These fixed numbers catch that for the escape.
  EXPECT_EQ(RavZTileHuffmanCode(RAVZ_TILE_HUFFMAN_ESCAPE), 214);
  EXPECT_EQ(RavZTileHuffmanCodeLength(RAVZ_TILE_HUFFMAN_ESCAPE), 10);
  for (int32_t n : {10, 11, 12, 100, 266, 267}) {
    Bytes px;
    for (int32_t i = 0; i < n; ++i) px.insert(px.end(), {10, 20, 30, 40});
    Bits expected;
    expected.out.push_back(1);
    // Channels are stored in the byte order 2, 1, 0, 3 of the pixel, each starting with its first
    // value as 8 plain bits and ending on a byte boundary.
    for (uint8_t v : {30, 20, 10, 40}) {
      expected.Put(v, 8);
      expected.Symbol(0);
      int32_t i = 2;
      if (n >= 11) {
        // A run covers 8 to 263 pixels and is stored less 8, so it fits 0 to 255. It starts at
        // pixel 2 and stops before the last pixel: n = 11 gives a run of 8 and one more zero
        // symbol, n = 267 a run of 263 and two.
        const int32_t run = std::min(n - 3, 263);
        expected.Symbol(RAVZ_TILE_HUFFMAN_ESCAPE);
        expected.Symbol(run - 8);
        i += run;
      }
      for (; i < n; ++i) expected.Symbol(0);
      expected.Pad();
    }
    EXPECT_EQ(Encode(px, false), expected.out) << n;
  }
}

TEST(RavZTileHuffman, RandomBytesGiveTheRawForm) {
  std::mt19937 rng(3);
  Bytes px(4 * 500);
  for (auto& b : px) b = uint8_t(rng());
  const Bytes block = Encode(px, false);
  ASSERT_EQ(block.size(), px.size() + 1);
  EXPECT_EQ(block[0], 0);
  EXPECT_TRUE(std::equal(px.begin(), px.end(), block.begin() + 1));
  const Bytes alpha = Encode(px, true);
  ASSERT_EQ(alpha.size(), 501u);
  EXPECT_EQ(alpha[0], 0);
  // The alpha form stores one byte per pixel, the fourth, which makes 1 + 500 bytes.
  EXPECT_EQ(alpha[1], px[3]);
}

TEST(RavZTileHuffman, BothFormsRoundTrip) {
  std::mt19937 rng(11);
  std::vector<std::pair<std::string, Bytes>> inputs;
  // Covers the shortest tiles and the lengths around the longest run of 263.
  for (int32_t n : {1, 2, 3, 263, 264, 265, 600}) {
    Bytes flat, ramp, smooth, random;
    for (int32_t i = 0; i < n; ++i) {
      flat.insert(flat.end(), {7, 7, 7, 255});
      ramp.insert(ramp.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(255 - i), uint8_t(i / 300)});
      const uint8_t s = uint8_t(i / 3 + (rng() % 3));
      smooth.insert(smooth.end(), {s, uint8_t(s + 1), uint8_t(s * 2), uint8_t(i % 700 < 290 ? 0 : 255)});
      for (int k = 0; k < 4; ++k) random.push_back(uint8_t(rng()));
    }
    for (auto* b : {&flat, &ramp, &smooth, &random}) inputs.emplace_back(std::to_string(n), *b);
  }
  for (const auto& [name, px] : inputs) {
    const int32_t n = int32_t(px.size() / 4);
    for (bool alpha : {false, true}) {
      const Bytes block = Encode(px, alpha);
      // The filler shows whether alpha decoding leaves the three colour bytes of each pixel alone.
      Bytes out(px.size(), 0xA5);
      ASSERT_EQ(Decode(out, block, n, alpha), int32_t(block.size())) << name << alpha;
      for (size_t i = 0; i < px.size(); ++i) {
        const bool written = !alpha || i % 4 == 3;
        ASSERT_EQ(out[i], written ? px[i] : 0xA5) << name << " byte " << i << " alpha " << alpha;
      }
    }
  }
}

TEST(RavZTileHuffman, MalformedBlocksFailWithinTheirLength) {
  Bytes px;
  // Slowly changing values make sure that the coded form is chosen, which the check of block[0]
  // relies on.
  for (int32_t i = 0; i < 300; ++i) px.insert(px.end(), {uint8_t(i / 7), uint8_t(i / 50), 9, 255});
  for (bool alpha : {false, true}) {
    const Bytes block = Encode(px, alpha);
    ASSERT_EQ(block[0], 1);
    Bytes out(px.size());
    // Tries each proper prefix, from the empty block to one byte short.
    for (size_t cut = 0; cut < block.size(); ++cut) {
      const Bytes shorter(block.begin(), block.begin() + std::ptrdiff_t(cut));
      EXPECT_EQ(Decode(out, shorter, 300, alpha), -1) << cut;
    }
    const Bytes raw{0, 1, 2, 3};
    EXPECT_EQ(Decode(out, raw, 300, alpha), -1);
  }

  // Hand-made alpha streams of 20 pixels.
  auto alphaBlock = [](auto&& body) {
    Bits b;
    b.out.push_back(1);
    b.Put(100, 8);
    body(b);
    return b.out;
  };
  Bytes out(80);
  // An escape repeats the difference before it, and here there is none yet.
  const Bytes escapeFirst = alphaBlock([](Bits& b) {
    b.Symbol(RAVZ_TILE_HUFFMAN_ESCAPE);
    b.Symbol(2);
  });
  // The runs would cover pixels 2 to 9 and 10 to 17, the second escape directly following the
  // first run.
  const Bytes escapeTwice = alphaBlock([](Bits& b) {
    b.Symbol(1);
    b.Symbol(RAVZ_TILE_HUFFMAN_ESCAPE);
    b.Symbol(0);
    b.Symbol(RAVZ_TILE_HUFFMAN_ESCAPE);
    b.Symbol(0);
  });
  const Bytes runPastTheEnd = alphaBlock([](Bits& b) {
    b.Symbol(1);
    b.Symbol(RAVZ_TILE_HUFFMAN_ESCAPE);
    b.Symbol(11);  // 19 pixels after pixel 1
  });
  const Bytes runToTheEnd = alphaBlock([](Bits& b) {
    b.Symbol(1);
    b.Symbol(RAVZ_TILE_HUFFMAN_ESCAPE);
    b.Symbol(10);  // pixels 2 to 19
  });
  EXPECT_EQ(Decode(out, escapeFirst, 20, true), -1);
  EXPECT_EQ(Decode(out, escapeTwice, 20, true), -1);
  EXPECT_EQ(Decode(out, runPastTheEnd, 20, true), -1);
  ASSERT_EQ(Decode(out, runToTheEnd, 20, true), int32_t(runToTheEnd.size()));
  // The difference 1 is applied once by its symbol and 18 times by the run: 100 + 1 + 18 = 119.
  EXPECT_EQ(out[19 * 4 + 3], 119);
  EXPECT_EQ(Decode(out, Bytes{}, 20, true), -1);
  // A pixel count of zero is refused, whatever the block holds.
  EXPECT_EQ(RavZTileHuffmanDecode(out.data(), RavZByteView(out.data(), 80), 0), -1);
}

}  // namespace
