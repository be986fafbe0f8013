/*
 * Checks stride rules, row storage, level scaling and run-length decoding against small tables of
 * worked values. Table loops build a fresh object for each row, so no row depends on the one
 * before. Failures are expected as return values or stored markers such as -1, not as exceptions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RavZ/foundation/RavBImageDesc.h"
#include "RavZ/foundation/RavZKX2.h"
#include "RavZ/foundation/RavZUnpackBits.h"

namespace {

TEST(RavBSetImageDesc, StrideRules)
{
  struct Case {
    int32_t format, width, stride, want;
  };
  // A stride of -1 asks for (width * (format >> 8) + 7) / 8, truncated toward zero. Format 3072
  // gives 12 bits, so 3 pixels need 36 bits, or 5 bytes. Format -1 gives -7 / 8 = 0 at width 14
  // and -8 / 8 = -1 at width 15.
  const Case cases[] = {
      {4096, 100, 0, 0},       {4096, 100, 77, 77},    {4096, 100, -1, 200},  {3072, 3, -1, 5},
      {2048, 1, -1, 1},        {6144, 100, -1, 300},   {12288, 101, -1, 606}, {4097, 100, -1, 200},
      {0, 100, -1, 0},         {-1, 14, -1, 0},        {-1, 15, -1, -1},      {-1, 23, -1, -2},
      {-1, 100, -1, -11},      {12288, 1 << 26, -1, 402653184},
      {12288, 1 << 30, -1, -1},  // outside 32 bits: stored as -1
  };
  for (const Case& c : cases) {
    RavBImageDesc d;
    RavBSetImageDesc(&d, c.format, 1, c.width, 7, c.stride, 3, 4, nullptr, nullptr);
    EXPECT_EQ(d.stride, c.want) << c.format << " " << c.width;
  }
  RavKAWBScanImage empty;
  EXPECT_EQ(empty.Desc().format, 0);
  EXPECT_EQ(empty.Desc().cfaPosition, -1);
  EXPECT_EQ(empty.Desc().stride, 0);
  EXPECT_EQ(empty.Desc().pixels, nullptr);
}

TEST(RavKAWBScanImage, SetupAndRows)
{
  RavKAWBScanImage img;
  EXPECT_EQ(img.Setup(4096, 0, 0, 4, 100, 86), -1);
  EXPECT_EQ(img.Setup(-4096, 0, 10, 4, 100, 86), -1);
  EXPECT_EQ(img.Setup(12288, 0, 1 << 30, 4, 100, 86), -1);
  ASSERT_EQ(img.Setup(4096, 2, 3, 2, 100, 86), 0);
  EXPECT_EQ(img.Desc().stride, 6);
  const uint8_t row[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(img.SetRow(1, row), 0);
  EXPECT_EQ(img.SetRow(2, row), -1);
  // Row 1 starts one stride in, so index 6 + 5 is its last byte.
  EXPECT_EQ(static_cast<const uint8_t*>(img.Desc().pixels)[6 + 5], 6);
}

TEST(RavZKX2DevelopDebugInfo, LevelScales)
{
  struct Case {
    float value;
    uint8_t scale;
    uint16_t want;
  };
  // The scale 0 rows follow 2047 + value * 2047 / 256, truncated and held within 0 to 4095: value
  // 1 gives 2054.996, hence 2054. NaN must come out as 0.
  const Case cases[] = {
      {0, 0, 2047},   {1, 0, 2054},   {-1, 0, 2039}, {0.1f, 0, 2047}, {-0.1f, 0, 2046}, {255.9f, 0, 4093},
      {300, 0, 4095}, {-256, 0, 0},   {0, 1, 128},   {1, 1, 135},     {-1, 1, 120},     {528, 1, 4085},
      {530, 1, 4095}, {-16.5f, 1, 4}, {-17, 1, 0},   {1e30f, 0, 4095}, {NAN, 0, 0},     {-1e30f, 1, 0},
  };
  for (const Case& c : cases) {
    RavZKX2DevelopDebugInfo r;
    r.value = c.value;
    r.count = 1;
    r.scaleFlag = c.scale;
    EXPECT_EQ(r.GetLevel(), c.want) << c.value << " " << int(c.scale);
  }
  RavZKX2DevelopDebugInfo r;
  r.value = 10;
  for (int32_t count : {0, -5}) {
    r.count = count;
    EXPECT_EQ(r.GetLevel(), 0);
  }
  // The count is made positive again so that only the exclusion can cause the zero.
  r.count = 3;
  r.excluded = 1;
  EXPECT_EQ(r.GetLevel(), 0);
}

TEST(UnpackBits, RunsLiteralsAndBounds)
{
  struct Case {
    std::vector<uint8_t> in;
    int64_t capacity;
    std::vector<uint8_t> out;  // expected, '.' bytes (0x2E) untouched
  };
  // A header is a signed byte: negative n repeats the next byte 1 - n times, otherwise n + 1
  // literals follow. Here -128 is a real run, unlike in common PackBits, where it does nothing.
  const Case cases[] = {
      {{0xFE, 7, 1, 1, 2}, 6, {7, 7, 7, 1, 2, '.'}},   // run of 3, literal of 2
      {{0x80, 5}, 3, {5, 5, 5}},                       // -128 repeats 129, cut to capacity
      {{3, 1, 2}, 6, {1, 2, '.', '.', '.', '.'}},      // literal cut to the input left
      {{0xFF, 4, 0x05}, 4, {4, 4, '.', '.'}},          // lone trailing header ignored
      {{0x7F}, 4, {'.', '.', '.', '.'}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(static_cast<size_t>(c.capacity), '.');
    // The input is copied to its exact size so an overread shows under ASan.
    std::vector<uint8_t> in(c.in);
    UnpackBits(out.data(), c.capacity, in.data(), static_cast<int64_t>(in.size()));
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
