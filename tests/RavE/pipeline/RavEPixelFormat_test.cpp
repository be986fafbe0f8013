/*
 * Pins two lookup tables: the bytes per pixel of each format code, and the class name of each
 * class id. Both answer unknown input with a neutral value, 0 or null, which callers have to
 * check.
 */
#include "RavE/pipeline/RavEPixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(PixelFormat, SizesOfCodes) {
  // The size can't be computed from the code: 47 and 48 both take 6 bytes, while 49 is unknown and
  // gives 0.
  const struct {
    int32_t code;
    int32_t bytes;
  } cases[] = {{16, 2},   {17, 2},   {24, 3},   {32, 4},   {47, 6},   {48, 6},    {50, 6},    {54, 6},
               {304, 6},  {560, 6},  {64, 8},   {4000, 6}, {4001, 10}, {4002, 16}, {4003, 20}, {4010, 14},
               {4011, 18}, {4021, 14}, {4022, 8}, {4026, 22}, {4027, 26}, {4028, 16}, {4029, 20}, {4040, 8},
               {4024, 12}, {4025, 18}, {4030, 20}, {4031, 8}, {0, 0}, {4099, 0}, {49, 0}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(RavEPixelFormatBytes(c.code), c.bytes) << c.code;
}

TEST(PixelFormat, ClassIdRegistry) {
  // Has to be changed together with the registry whenever a class is added or removed.
  EXPECT_EQ(RavEClassIdCount(), 181);
  EXPECT_STREQ(RavEClassIdToName(2500), "RavEISInputBayerFilter");
  EXPECT_STREQ(RavEClassIdToName(120), "RavEImageServerTccb");
  EXPECT_STREQ(RavEClassIdToName(3010), "RavEImageServerFilterFrontEnd");
  EXPECT_STREQ(RavEClassIdToName(6040), "RavEISGenerateColorCircle");
  // Ids that fall between registered ones give null, not the nearest name.
  EXPECT_EQ(RavEClassIdToName(3000), nullptr);
  EXPECT_EQ(RavEClassIdToName(5999), nullptr);
  EXPECT_EQ(RavEClassIdToName(0), nullptr);
  // Unimplemented classes carry a note: after a tab, or after a blank.
  EXPECT_STREQ(RavEClassIdToName(1400), "RavEImageServerInputRSF\t(未実装:Rav image Server File)");
  // The whole string is compared, so separator and note belong to the returned name.
  EXPECT_STREQ(RavEClassIdToName(1910), "RavEImageServerInputKyoceraRaw (未実装)");
  EXPECT_STREQ(RavEClassIdToName(3410), "RavEISFilterCromaNRProprocess");
}
