/*
 * Checks a masked rectangle fill byte by byte on 24-bit and 32-bit bitmaps, then its error codes
 * and the cases that succeed without painting.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RavZ/bitmap/RavZDIB.h"

namespace {

// Every byte of the bitmap's rows, top row first.
std::vector<uint8_t> Bytes(const RavZDIB& dib) {
  std::vector<uint8_t> b;
  for (int32_t y = 0; y < dib.GetAbsHeight(); ++y) {
    const uint8_t* row = dib.GetLinePointer(y);
    b.insert(b.end(), row, row + dib.GetStride());
  }
  return b;
}

}  // namespace

TEST(RavZDIBFillRect, MaskBytesSelectThePixelBytes) {
  const uint8_t colour[4] = {0x11, 0x22, 0x33, 0x44};
  for (int32_t bits : {24, 32}) {
    RavZDIB dib;
    ASSERT_TRUE(dib.Create(5, 4, bits));
    // Presets the whole stride, so any byte the fill should have left alone shows up as something
    // other than 0xEE.
    for (int32_t y = 0; y < 4; ++y) std::memset(dib.GetLinePointer(y), 0xEE, static_cast<size_t>(dib.GetStride()));
    // Bits 8-15 only: byte 1 of the pixels inside the clipped rectangle.
    ASSERT_EQ(RavZDIB::FillRect(&dib, RavZRect(3, -2, 9, 2), colour, 0x0000FF00u), 0);
    const int32_t step = bits / 8;
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 5; ++x)
        for (int32_t k = 0; k < step; ++k) {
          // Clipping (3, -2, 9, 2) to the 5 x 4 bitmap leaves columns 3 and 4 of rows 0 and 1.
          const bool filled = x >= 3 && y < 2 && k == 1;
          EXPECT_EQ(dib.GetLinePointer(y)[x * step + k], filled ? 0x22 : 0xEE) << bits << ":" << x << "," << y;
        }
    // All bits: every byte (the fourth only on 32 bits).
    ASSERT_EQ(RavZDIB::FillRect(&dib, RavZRect(0, 3, 1, 4), colour, 0xFFFFFFFFu), 0);
    for (int32_t k = 0; k < step; ++k) EXPECT_EQ(dib.GetLinePointer(3)[k], colour[k]);
    // The first byte of the next pixel: offset 3 on 24 bits, where a fill writing four bytes per
    // pixel would spill over, and offset 4 on 32 bits.
    EXPECT_EQ(dib.GetLinePointer(3)[step], 0xEE);
  }
}

TEST(RavZDIBFillRect, RefusalsAndEarlyAnswers) {
  const uint8_t colour[4] = {1, 2, 3, 4};
  RavZDIB none;
  // A null pointer and a bitmap never created share one code; a valid bitmap of an unsupported
  // depth, 8 or 48 bits, gets the other.
  EXPECT_EQ(RavZDIB::FillRect(&none, RavZRect(0, 0, 1, 1), colour, 0xFF), -10001);
  EXPECT_EQ(RavZDIB::FillRect(nullptr, RavZRect(0, 0, 1, 1), colour, 0xFF), -10001);
  EXPECT_EQ(RavZDIB::FillRect(&none, RavZRect(0, 0, 1, 1), colour, 0), 0);  // a zero mask first
  RavZDIB gray;
  ASSERT_TRUE(gray.Create(4, 4, 8));
  EXPECT_EQ(RavZDIB::FillRect(&gray, RavZRect(0, 0, 1, 1), colour, 0xFF), -10002);
  RavZDIB wide;
  ASSERT_TRUE(wide.Create(4, 4, 48));
  EXPECT_EQ(RavZDIB::FillRect(&wide, RavZRect(0, 0, 1, 1), colour, 0xFF), -10002);
  // Alpha only on a 24-bit bitmap: nothing to paint.
  RavZDIB rgb;
  ASSERT_TRUE(rgb.Create(2, 2, 24));
  // Taken over the full stride, so the comparison also covers the padding: 2 pixels take 6 of 8
  // bytes.
  const std::vector<uint8_t> before = Bytes(rgb);
  EXPECT_EQ(RavZDIB::FillRect(&rgb, RavZRect(0, 0, 2, 2), colour, 0xFF000000u), 0);
  EXPECT_EQ(Bytes(rgb), before);
}
