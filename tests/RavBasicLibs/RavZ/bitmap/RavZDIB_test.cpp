/*
 * Tests the packed bitmap code on blocks laid out as a 40-byte header, then masks or palette, then
 * rows padded to 4 bytes. Blocks come from RavZDIBCreate, from a RavZDIB that creates its own, or
 * from a byte vector; Attach checks a block and then reads it in place. The RLE tests first ask
 * for the decoded size, allocate that much, decode, and look at the rows. Most expected values are
 * sums of header, palette and row sizes, so a change to the layout moves many of them together.
 */
#include "RavZ/bitmap/RavZDIB.h"
#include <memory>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Blocks from RavZDIBCreate go back through RavZFreeMemory, so the default delete must not be used
// on them.
struct BlockDeleter {
  void operator()(BITMAPINFOHEADER* h) const { RavZFreeMemory(h); }
};
using Block = std::unique_ptr<BITMAPINFOHEADER, BlockDeleter>;

uint32_t MaskAt(const BITMAPINFOHEADER* h, int i) {
  uint32_t v;
  // The masks follow the 40-byte header directly, 4 bytes each, in the order red, green, blue.
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(h) + 40 + 4 * i, 4);
  return v;
}

}  // namespace

TEST(RavZDIBCreate, SizesMasksAndPalettes) {
  uint32_t size = 99;
  Block b(RavZDIBCreate(3, 2, 24, 2, -1, &size, 0));
  ASSERT_TRUE(b);
  // Three 24-bit pixels take 9 bytes, padded to 12; two rows make 24, and the header brings it to
  // 64.
  EXPECT_EQ(size, 64u);
  EXPECT_EQ(b->biSizeImage, 24u);
  EXPECT_EQ(b->biClrUsed, 0u);
  EXPECT_EQ(b->biCompression, BI_RGB);
  EXPECT_EQ(b->biXPelsPerMeter, 3780);

  Block m16(RavZDIBCreate(5, 5, 16, 0, 0, &size, 0));
  ASSERT_TRUE(m16);
  EXPECT_EQ(m16->biCompression, BI_BITFIELDS);
  EXPECT_EQ(MaskAt(m16.get(), 0), 0xF800u);
  EXPECT_EQ(MaskAt(m16.get(), 1), 0x07E0u);
  EXPECT_EQ(MaskAt(m16.get(), 2), 0x001Fu);
  // A refusal also sets the size to 0, so a caller cannot go on with the size of an earlier block.
  EXPECT_EQ(RavZDIBCreate(5, 5, 0x8010, 2, 0, &size, 0), nullptr);
  EXPECT_EQ(size, 0u);
  Block plain32(RavZDIBCreate(5, 5, 0x8020, 2, 0, &size, 0));
  ASSERT_TRUE(plain32);
  EXPECT_EQ(plain32->biCompression, BI_RGB);
  // 5 x 5 pixels of 4 bytes are 100; no mask bytes are added for BI_RGB.
  EXPECT_EQ(size, 40u + 100u);

  Block p16(RavZDIBCreate(4, 4, 8, 2, 16, &size, 0));
  ASSERT_TRUE(p16);
  EXPECT_EQ(p16->biClrUsed, 16u);
  // 300 entries are more than the 256 an 8-bit pixel can address. The same count passes below,
  // where only the header is made.
  EXPECT_EQ(RavZDIBCreate(4, 4, 8, 2, 300, &size, 0), nullptr);
  Block headerOnly(RavZDIBCreate(4, 4, 8, 0, 300, &size, 0));
  EXPECT_TRUE(headerOnly);
  EXPECT_EQ(size, 40u);
}

TEST(RavZDIBCreate, LargeAndNegativeSizesRefused) {
  uint32_t size = 1;
  EXPECT_EQ(RavZDIBCreate(-4, 4, 24, 2, 0, &size, 0), nullptr);
  EXPECT_EQ(RavZDIBCreate(0x40000000, 4, 32, 2, 0, &size, 0), nullptr);
  // 65536 x 4 x 65536 is 2 to the power 34, which would wrap to 0 in 32 bits and look like an
  // empty image.
  EXPECT_EQ(RavZDIBCreate(65536, 65536, 32, 2, 0, &size, 0), nullptr);
  // INT32_MIN has no positive counterpart in 32 bits, so its absolute height cannot be formed.
  EXPECT_EQ(RavZDIBCreate(4, INT32_MIN, 24, 2, 0, &size, 0), nullptr);
  EXPECT_EQ(RavZDIBStride(0x7FFFFFFF, 32), -1);
  EXPECT_EQ(RavZDIBImageSize(100000, 100000, 24), -1);
}

TEST(RavZDIBAttach, RefusesBadHeaders) {
  Block b(RavZDIBCreate(4, 4, 24, 2, 0, nullptr, 0));
  RavZDIB dib;
  b->biSize = 108;
  // Attach only borrows the block; the unique_ptr still frees it.
  EXPECT_FALSE(dib.Attach(b.get()));
  EXPECT_FALSE(dib.IsValid());
  b->biSize = 40;
  b->biCompression = BI_RLE8;
  EXPECT_FALSE(dib.Attach(b.get()));
  b->biCompression = BI_RGB;
  // Four 24-bit pixels are exactly 12 bytes, so four rows need 48 after the header; one byte less
  // is refused below.
  EXPECT_TRUE(dib.Attach(b.get(), 40 + 48));
  EXPECT_FALSE(dib.Attach(b.get(), 40 + 47));  // rows past the block's end

  Block m16(RavZDIBCreate(2, 2, 16, 2, 0, nullptr, 0));
  m16->biCompression = BI_RGB;
  // The 16-bit block was made with masks; once marked BI_RGB it is refused.
  EXPECT_FALSE(dib.Attach(m16.get()));

  Block p8(RavZDIBCreate(2, 2, 8, 2, 0, nullptr, 0));
  p8->biClrUsed = 0;
  ASSERT_TRUE(dib.Attach(p8.get()));
  // A biClrUsed of 0 stands for the full palette, 256 entries at 8 bits.
  EXPECT_EQ(dib.GetPaletteEntries(), 256);
  p8->biWidth = -2;
  EXPECT_FALSE(dib.Attach(p8.get()));
}

TEST(RavZDIB, RowsWalkAndResolution) {
  RavZDIB dib;
  ASSERT_TRUE(dib.Create(3, 6, 24));
  const int32_t stride = dib.GetStride();
  EXPECT_EQ(stride, 12);
  EXPECT_EQ(dib.GetLinePointer(0), dib.GetBits() + 5 * stride);  // bottom-up
  EXPECT_EQ(dib.GetLinePointer(5), dib.GetBits());
  EXPECT_EQ(dib.GetLinePointer(6), nullptr);
  ASSERT_TRUE(dib.BeginRows(0, 6));
  // Row 0 is stored last in a bottom-up bitmap, so walking down the picture goes backwards through
  // memory.
  EXPECT_EQ(dib.GetRowStep(), -stride);
  ASSERT_TRUE(dib.BeginRows(5, 2));
  // A start greater than the second argument walks up the picture, which here is forwards in
  // memory from the first stored row.
  EXPECT_EQ(dib.GetRowStep(), stride);
  EXPECT_EQ(dib.GetRowCurrent(), dib.GetBits());
  EXPECT_FALSE(dib.BeginRows(6, 0));

  ASSERT_TRUE(dib.SetResolution(96, 300));
  // 96 / 0.0254 is 3779.5, and the fraction is dropped; 300 / 0.0254 is just over 11811.
  EXPECT_EQ(dib.GetHeader()->biXPelsPerMeter, 3779);
  EXPECT_EQ(dib.GetHeader()->biYPelsPerMeter, 11811);
  dib.GetHeader()->biXPelsPerMeter = 3780;
  dib.GetHeader()->biYPelsPerMeter = 2835;
  uint32_t x = 0, y = 0;
  ASSERT_TRUE(dib.GetResolution(&x, &y));
  // 3780 x 0.0254 = 96.01 and 2835 x 0.0254 = 72.01, so these common header values read back as
  // whole numbers.
  EXPECT_EQ(x, 96u);
  EXPECT_EQ(y, 72u);

  RavZDIB top;
  // A negative height makes the bitmap top-down: row 0 is stored first and the walk goes forwards.
  ASSERT_TRUE(top.Create(3, -6, 24));
  EXPECT_EQ(top.GetLinePointer(0), top.GetBits());
  ASSERT_TRUE(top.BeginRows(0, 6));
  EXPECT_EQ(top.GetRowStep(), top.GetStride());
}

TEST(RavZDIB, PixelColours) {
  RavZDIB dib;
  ASSERT_TRUE(dib.Create(4, 1, 48));
  // 16-bit channels are scaled as 12-bit values: 4095 / 16 gives 255, 15 / 16 gives 0, and 4096
  // would give 256 and is held at 255.
  const uint16_t px[3] = {4095, 4096, 15};
  std::memcpy(dib.GetLinePointer(0), px, 6);
  RGBQUAD c{};
  ASSERT_TRUE(dib.GetPixelColor(0, 0, &c));
  EXPECT_EQ(c.rgbBlue, 255);
  EXPECT_EQ(c.rgbGreen, 255);
  EXPECT_EQ(c.rgbRed, 0);
  EXPECT_EQ(RavZDIBChannelTo8(4080), 255);

  ASSERT_TRUE(dib.Create(2, 1, 16));
  const uint16_t v = 0xF81F;  // red and blue full
  std::memcpy(dib.GetLinePointer(0), &v, 2);
  ASSERT_TRUE(dib.GetPixelColor(0, 0, &c));
  // Five full bits are shifted up, 31 x 8 = 248, and the low bits are not filled in.
  EXPECT_EQ(c.rgbRed, 0xF8);
  EXPECT_EQ(c.rgbGreen, 0);
  EXPECT_EQ(c.rgbBlue, 0xF8);

  // Masks wider than 8 bits keep their highest bits.
  ASSERT_TRUE(dib.Create(1, 1, 32));
  ASSERT_TRUE(dib.SetMask(0, 0x3FF00000));
  ASSERT_TRUE(dib.SetMask(1, 0x000FFC00));
  ASSERT_TRUE(dib.SetMask(2, 0x000003FF));
  // Ten-bit channels lose their two lowest bits: 0x3FF becomes 255, 0x200 becomes 128 and 1
  // becomes 0.
  const uint32_t w = (0x3FFu << 20) | (0x200u << 10) | 0x001u;
  std::memcpy(dib.GetLinePointer(0), &w, 4);
  ASSERT_TRUE(dib.GetPixelColor(0, 0, &c));
  EXPECT_EQ(c.rgbRed, 255);
  EXPECT_EQ(c.rgbGreen, 128);
  EXPECT_EQ(c.rgbBlue, 0);
  EXPECT_EQ(c.rgbReserved, 0);  // two alpha bits, both clear

  ASSERT_TRUE(dib.Create(3, 1, 4));
  // The high nibble is the left pixel, so pixel 0 has index 1 and pixel 1 has index 15.
  dib.GetLinePointer(0)[0] = 0x1F;
  ASSERT_TRUE(dib.SetPaletteEntry(1, RGBQUAD{1, 2, 3, 0}));
  ASSERT_TRUE(dib.GetPixelColor(0, 0, &c));
  // RGBQUAD is ordered blue, green, red, so the third value is the red one.
  EXPECT_EQ(c.rgbRed, 3);
  uint64_t raw = 0;
  ASSERT_TRUE(dib.GetPixel(1, 0, &raw));
  EXPECT_EQ(raw, 15u);
  EXPECT_FALSE(dib.SetPaletteEntry(16, RGBQUAD{}));
}

TEST(RavZDIB, CreateInPlaceUsesSpareBytes) {
  RavZDIB dib;
  dib.SetSpareBytes(100);
  ASSERT_TRUE(dib.Create(4, 4, 8));  // 40 + 1024 + 16
  uint8_t* block = reinterpret_cast<uint8_t*>(dib.GetHeader());
  ASSERT_TRUE(dib.CreateInPlace(8, 8, 8, 2, -1, 0));  // needs 40 + 1024 + 64
  EXPECT_EQ(reinterpret_cast<uint8_t*>(dib.GetHeader()), block);
  // The block has 1080 bytes in use plus 100 spare; the new layout needs 1128, which leaves 52.
  EXPECT_EQ(dib.GetSpareBytes(), 52u);
  // 8 x 16 needs 1192 bytes and only 1180 are there. The refusal must leave the 8 x 8 bitmap as it
  // was.
  EXPECT_FALSE(dib.CreateInPlace(8, 16, 8, 2, -1, 0));
  EXPECT_EQ(dib.GetWidth(), 8);
}

namespace {

// Source block: header, palette, then the coded bytes.
std::vector<uint8_t> RleSource(int32_t w, int32_t h, int32_t bits, uint32_t clrUsed,
                               const std::vector<uint8_t>& coded) {
  BITMAPINFOHEADER hd{};
  hd.biSize = 40;
  hd.biWidth = w;
  hd.biHeight = h;
  hd.biPlanes = 1;
  hd.biBitCount = static_cast<WORD>(bits);
  hd.biCompression = bits == 8 ? BI_RLE8 : BI_RLE4;
  hd.biClrUsed = clrUsed;
  const int32_t entries = RavZDIBPaletteCount(bits, clrUsed);
  // The palette entries stay zero; only their count matters, as it decides where the coded bytes
  // begin.
  std::vector<uint8_t> out(40 + 4 * entries);
  std::memcpy(out.data(), &hd, 40);
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

}  // namespace

TEST(RavZDIBDecodeRLE, Rle8FullPaletteAndRunsAtRowEnd) {
  // 4 x 2, biClrUsed 0: 256 palette entries travel with the header.
  const auto src = RleSource(4, 2, 8, 0, {6, 7, 0, 0, 2, 9, 0, 1});
  const auto* hd = reinterpret_cast<const BITMAPINFOHEADER*>(src.data());
  const uint32_t size = RavZDIBDecodedSizeRLE(hd);
  EXPECT_EQ(size, 1072u);
  // Filled with a nonzero byte, so the zeros expected in unwritten pixels must come from the
  // decoder.
  std::vector<uint8_t> dst(size, 0xAB);
  ASSERT_TRUE(RavZDIBDecodeRLE(hd, src.size(), dst.data(), dst.size()));
  RavZDIB dib;
  ASSERT_TRUE(dib.Attach(reinterpret_cast<BITMAPINFOHEADER*>(dst.data()), dst.size()));
  const uint8_t* bottom = dib.GetBits();
  // The run of six 7s stops at the row's 4 pixels and does not spill into the next. The second row
  // gets two 9s and its rest stays 0.
  EXPECT_EQ(std::vector<uint8_t>(bottom, bottom + 8), (std::vector<uint8_t>{7, 7, 7, 7, 9, 9, 0, 0}));
  EXPECT_FALSE(RavZDIBDecodeRLE(hd, src.size(), dst.data(), dst.size() - 1));
}

TEST(RavZDIBDecodeRLE, Rle4LiteralAndCutData) {
  // A 5-pixel literal takes 4 bytes; the run after it proves the skip.
  const auto src = RleSource(8, 2, 4, 16, {0, 5, 0x12, 0x34, 0x50, 0x00, 3, 0xAB, 0, 0, 2});
  const auto* hd = reinterpret_cast<const BITMAPINFOHEADER*>(src.data());
  std::vector<uint8_t> dst(RavZDIBDecodedSizeRLE(hd), 0xCD);
  // The literal gives the nibbles 1 to 5 and the run of three adds A, B, A, making 12 34 5A BA.
  // The lone last byte is half a pair: decoding ends there and still succeeds.
  ASSERT_TRUE(RavZDIBDecodeRLE(hd, src.size(), dst.data(), dst.size()));
  const uint8_t* rows = dst.data() + 40 + 64;
  EXPECT_EQ(std::vector<uint8_t>(rows, rows + 8),
            (std::vector<uint8_t>{0x12, 0x34, 0x5A, 0xBA, 0, 0, 0, 0}));  // cut row 1 stays 0
}

TEST(RavZDIBDecodeRLE, CompressionAndBitCountMustMatch) {
  // Nibble mode follows the compression and the row size the bit count: RLE8
  // over 4-bit rows would write a 16-pixel run into 8-byte rows, past the end.
  struct Case {
    DWORD compression;
    WORD bits;
  };
  for (const Case c : {Case{BI_RLE8, 4}, Case{BI_RLE4, 8}}) {
    auto src = RleSource(16, 1, 4, 16, {16, 1, 0, 1});
    auto* hd = reinterpret_cast<BITMAPINFOHEADER*>(src.data());
    hd->biCompression = c.compression;
    hd->biBitCount = c.bits;
    EXPECT_EQ(RavZDIBDecodedSizeRLE(hd), 0u) << c.compression;
    // Far larger than any of these images needs, so a refusal cannot come from lack of room.
    std::vector<uint8_t> dst(8192);
    EXPECT_FALSE(RavZDIBDecodeRLE(hd, src.size(), dst.data(), dst.size())) << c.compression;
  }
}

TEST(RavZDIBDecodeRLE, HeaderOfAnotherSizeIsRefused) {
  // The expanded block copies the header; one claiming 64 bytes would not
  // attach and its palette would be read from the wrong place.
  for (const DWORD size : {12u, 64u, 124u}) {
    auto src = RleSource(8, 2, 4, 16, {0, 1});
    // Only the size field is altered, so the refusal can come from nothing else in the header.
    reinterpret_cast<BITMAPINFOHEADER*>(src.data())->biSize = size;
    const auto* hd = reinterpret_cast<const BITMAPINFOHEADER*>(src.data());
    EXPECT_EQ(RavZDIBDecodedSizeRLE(hd), 0u) << size;
    std::vector<uint8_t> dst(4096);
    EXPECT_FALSE(RavZDIBDecodeRLE(hd, src.size(), dst.data(), dst.size())) << size;
  }
}

