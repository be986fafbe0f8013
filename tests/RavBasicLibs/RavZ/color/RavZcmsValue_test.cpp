// ICC number encodings, the header record and the truncating saturation.
#include <gtest/gtest.h>

#include <cmath>

#include "RavZ/color/RavZcmsProfileHeader.h"
#include "RavZ/color/RavZcmsProfileSRGB.h"
#include "RavZ/color/RavZcmsValue.h"
#include "RavZ/foundation/RavZMath.h"

// Cases cover rounding and both ends of the range. 0.9642 x 65536 is 63189.81, so it is stored as
// 63190 (0xF6D6), where truncation would give 0xF6D5. NaN must give 0.
TEST(RavZcmsValue, S15Fixed16EncodesRoundedAndSaturated) {
  const struct {
    double x;
    uint32_t raw;
  } cases[] = {{0.9642, 0x0000F6D6}, {1.0, 0x00010000},   {-1.0, 0xFFFF0000},
               {40000.0, 0x7FFFFFFF}, {-40000.0, 0x80000000}, {NAN, 0}};
  for (const auto& c : cases) {
    uint8_t b[4];
    RavZcmsValueS15Fixed16::Encode(c.x, b);
    EXPECT_EQ(RavZReadU32BE(b), c.raw) << c.x;
  }
  const uint8_t half[4] = {0xFF, 0xFF, 0x80, 0x00};
  EXPECT_EQ(RavZcmsValueS15Fixed16::Decode(half), -0.5);
  const uint8_t lowest[4] = {0x80, 0, 0, 0};
  EXPECT_EQ(RavZcmsValueS15Fixed16::Decode(lowest), -32768.0);
}

// This encoding truncates, unlike S15Fixed16: 1.999 x 256 is 511.74 and gives 0x01FF, where
// rounding would give 0x0200. Negative input becomes 0, and 300 stops at 0xFFFF.
TEST(RavZcmsValue, U8Fixed8TruncatesAndClamps) {
  const struct {
    double x;
    uint8_t hi, lo;
  } cases[] = {{2.2, 0x02, 0x33}, {1.999, 0x01, 0xFF}, {-0.1, 0, 0}, {300.0, 0xFF, 0xFF}, {255.99609375, 0xFF, 0xFF}, {1.0, 1, 0}};
  for (const auto& c : cases) {
    uint8_t b[2];
    RavZcmsEncodeU8Fixed8(c.x, b);
    EXPECT_EQ(b[0], c.hi) << c.x;
    EXPECT_EQ(b[1], c.lo) << c.x;
  }
  const uint8_t g[2] = {0x02, 0x33};
  EXPECT_DOUBLE_EQ(RavZcmsDecodeU8Fixed8(g), 2.19921875);
  const uint8_t big[2] = {0xFF, 0xFE};
  EXPECT_EQ(RavZReadU16BE(big), 65534u);
}

TEST(RavZcmsValue, SaturateToInt32Truncates) {
  EXPECT_EQ(RavZSaturateToInt32(-3e9), INT32_MIN);
  EXPECT_EQ(RavZSaturateToInt32(3e9), INT32_MAX);
  // Truncation goes towards zero, so -2.9 gives -2 and not the floor, -3.
  EXPECT_EQ(RavZSaturateToInt32(-2.9), -2);
  EXPECT_EQ(RavZSaturateToInt32(2.9), 2);
  EXPECT_EQ(RavZSaturateToInt32(NAN), 0);
}

TEST(RavZcmsProfileHeader, InitAndDisplayDefaults) {
  RavZcmsProfileHeader h;
  for (int i = 0; i < 128; ++i) {
    // A fresh header is zero except for byte 3 and the signature "acsp" in bytes 36 to 39.
    const uint8_t want = i == 3 ? 0x80 : (i >= 36 && i < 40) ? "acsp"[i - 36] : 0;
    EXPECT_EQ(h.GetBytes()[i], want) << i;
  }
  h.SetDisplayDefaults();
  EXPECT_EQ(h.GetVersion(), 0x02100000u);
  EXPECT_EQ(h.GetDeviceClass(), RavZcmsSig("mntr"));
  EXPECT_EQ(h.GetColorSpace(), RavZcmsSig("RGB "));
  EXPECT_EQ(h.GetPCS(), RavZcmsSig("XYZ "));
  // X and Z of the illuminant as S15Fixed16: 0.9642 gives 63190 and 0.8249 gives 54061.
  EXPECT_EQ(RavZReadU32BE(h.GetBytes() + 68), 63190u);
  EXPECT_EQ(RavZReadU32BE(h.GetBytes() + 76), 54061u);
  EXPECT_EQ(RavZReadU32BE(h.GetBytes() + 80), RavZcmsSig("RAV "));
  EXPECT_EQ(h.GetSize(), 128u);
}

TEST(RavZcmsProfileSRGB, CurveEntries) {
  const int index[] = {0, 1, 40, 41, 512, 1023};
  // Entries are rounded: 1 / 1023 / 12.92 x 65535 is 4.96, stored as 5. Indexes 40 and 41 are the
  // last ones on the straight part of the sRGB curve.
  const int want[] = {0, 5, 198, 203, 14057, 65535};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(RavZcmsProfileSRGB::CurveEntry(index[i]), want[i]) << index[i];
}
