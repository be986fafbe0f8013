/*
 * Feeds two raw inputs small byte buffers held in memory and compares the samples, strides and
 * camera text they give back. The GP data are bare samples, so SetRawFormat has to describe them
 * before the open; the TELMORANRAW container brings its own width and height in its first eight
 * bytes. Rows come through ReadInputRows, which reports failure in st and not in the samples.
 */
#include <gtest/gtest.h>

#include <vector>

#include "RavE/makerinputs/RavEISInputBayerGP.h"
#include "RavE/makerinputs/RavEISInputBayerTELMORANRAW.h"
#include "RavE/makerinputs/maker_test_support.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

// White 16383 at coding 4097: 3F FF gives 4095 and 20 00 gives 2047; the
// presented camera is "GP Camera".
TEST(RavEISInputBayerGP, SamplesScaleToTwelveBits) {
  // Big-endian words scaled by 4095 / 16383 with the fraction dropped: 0x2000 is 8192, giving
  // 2047.6 and so 2047. The last word lies above white and is not clipped: 32767 gives 8190.
  MemoryFile file({0x3F, 0xFF, 0x20, 0x00, 0x00, 0x00, 0x7F, 0xFF});
  RavEISInputBayerGP input;
  const uint16_t black[4] = {64, 64, 64, 64};
  ASSERT_EQ(input.SetRawFormat(0, 2, 2, 4097, 1, black, 16383, nullptr, 0, 1.0, 2.0, 3.0), 0);
  EXPECT_EQ(input.GetStride(), 4);
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  int16_t st = 0;
  EXPECT_EQ(ReadInputRows(input, nullptr, &st), (std::vector<uint16_t>{4095, 2047, 0, 8190}));
  EXPECT_EQ(input.GetBayerPattern(), 1);
  RavZString model;
  ASSERT_NE(input.GetImageInfo()->GetTiffExif(), nullptr);
  ASSERT_EQ(input.GetImageInfo()->GetTiffExif()->GetModel(model, 0), 0);
  EXPECT_STREQ(model, "GP Camera");
  EXPECT_EQ(input.GetImageInfo()->GetRawInfo()->m_blackLevels.m_levels[0], 64);
}

// Strides of the codings; a white level of 0 cannot scale and is refused;
// a coding without rows answers -1 for every row.
TEST(RavEISInputBayerGP, StridesRefusalsAndRowlessCodings) {
  // At 4008 pixels, 3072 takes 12 bits each (6012 bytes), while 3076 takes 1.6 bytes each, 6412.8
  // rounded up to 6413. The unknown coding 5000 yields 0.
  const struct {
    int32_t coding;
    int64_t stride;
  } cases[] = {{2048, 4008}, {3072, 6012}, {3074, 6012}, {3076, 6413}, {4096, 8016}, {4097, 8016}, {5000, 0}};
  for (const auto& c : cases) EXPECT_EQ(RavEISInputBayerGP::DerivedStride(4008, c.coding), c.stride) << c.coding;
  RavEISInputBayerGP input;
  EXPECT_EQ(input.SetRawFormat(0, 4, 1, 4097, 0, nullptr, 0, nullptr, 0, 0, 0, 0), -1);
  MemoryFile file(std::vector<uint8_t>(64, 0x11));
  // Two rows of 13 bytes fit well within the 64, so the -1 below comes from the coding and not
  // from short data. The open itself still succeeds.
  ASSERT_EQ(input.SetRawFormat(0, 8, 2, 3076, 0, nullptr, 4095, nullptr, 0, 0, 0, 0), 0);
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  int16_t st = 0;
  ReadInputRows(input, nullptr, &st);
  EXPECT_EQ(st, -1);
  EXPECT_EQ(input.OpenInternalProfiled(&file.storage, 48), -1);
}

// The container: 0F FF is 4095; columns 100 to 199 of row 3 come from 8 +
// 6W + 200; from a stream the Model text is the container's own.
TEST(RavEISInputBayerTELMORANRAW, RowsAndModelFromAStream) {
  const int w = 300, h = 5;
  // Width 0x012C = 300 and height 5, high byte first.
  std::vector<uint8_t> bytes = {0, 0, 0x01, 0x2C, 0, 0, 0, 5};
  for (int i = 0; i < w * h; ++i) {
    // The 1500 samples stay below 4096, so each equals its own index until sample 0 is overwritten
    // below.
    const uint16_t v = static_cast<uint16_t>(i % 4096);
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    bytes.push_back(static_cast<uint8_t>(v));
  }
  bytes[8] = 0x0F;
  bytes[9] = 0xFF;
  MemoryFile file(bytes);
  RavEISInputBayerTELMORANRAW input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  int16_t st = 0;
  const RavZRect first(0, 0, 2, 1);
  EXPECT_EQ(ReadInputRows(input, &first, &st), (std::vector<uint16_t>{4095, 1}));
  // Right and bottom are exclusive: 100 samples, from index 3 * 300 + 100 = 1000 to 1099.
  const RavZRect part(100, 3, 200, 4);
  const std::vector<uint16_t> got = ReadInputRows(input, &part, &st);
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(got[0], (3 * w + 100) % 4096);
  EXPECT_EQ(got[99], (3 * w + 199) % 4096);
  RavZString model;
  ASSERT_EQ(input.GetImageInfo()->GetTiffExif()->GetModel(model, 0), 0);
  EXPECT_STREQ(model, "DSC-W310 Test01");
  EXPECT_EQ(input.OpenInternalProfiled(&file.storage, 48), -1);
}

}  // namespace
