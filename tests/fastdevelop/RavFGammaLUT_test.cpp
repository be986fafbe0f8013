// The gamma tables of the fast development library.
#include "fastdevelop/RavFGammaLUT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

TEST(RavFGammaLUT, DefaultDecoderAndEncoderAtGamma18) {
  RavFGammaLUT dec;
  dec.SetDefault();
  const uint16_t expectDec[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {128, 1182}, {254, 4058}, {255, 4087}};
  for (const auto& e : expectDec)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dec.Channel(c)[e[0]], e[1]) << e[0];

  auto enc = std::make_unique<RavFGammaEncodeLUT>();
  enc->SetDefault();
  const uint16_t expectEnc[][2] = {{0, 0}, {1, 3}, {2, 4}, {3, 5}, {4, 5}, {5, 6}, {2048, 174}, {4087, 255}};
  for (const auto& e : expectEnc) EXPECT_EQ(enc->EncodeValue(e[0]), e[1]) << e[0];
  // Values past the table saturate instead of reading past it.
  for (uint16_t v : {4088, 65535}) EXPECT_EQ(enc->EncodeValue(v), 255);
}

TEST(RavFGammaLUT, LinearDecoderLevelsAndSquareRootTable) {
  RavFGammaLUT dec;
  dec.Set(1.0, 1.0, 1.0, 255, 255, 255);
  EXPECT_EQ(dec.Channel(0)[1], 16);
  EXPECT_EQ(dec.Channel(0)[3], 48);
  EXPECT_EQ(dec.Channel(1)[128], 2052);
  EXPECT_EQ(dec.Channel(2)[255], 4087);

  // The smallest level spans the full scale; the others are scaled down.
  dec.Set(1.0, 1.0, 1.0, 255, 200, 255);
  EXPECT_EQ(dec.Channel(0)[255], 3205);
  EXPECT_EQ(dec.Channel(1)[255], 4087);
  EXPECT_EQ(dec.Channel(2)[255], 3205);

  auto sq = std::make_unique<RavFGammaLUT12>();
  sq->Set(0.5, 0.5, 0.5, 255, 255, 255);
  EXPECT_EQ(sq->Channel(0)[1], 64);
  EXPECT_EQ(sq->Channel(1)[2044], 2890);
  EXPECT_EQ(sq->Channel(2)[4087], 4087);
  auto enc12 = std::make_unique<RavFGammaEncodeLUT12>();
  enc12->Set(2.0, 2.0, 2.0, 255, 255, 255);  // the same square root as an encoder
  EXPECT_EQ(enc12->Channel(0)[2044], 2890);
  // In encoding the largest level spans the full output.
  enc12->Set(1.0, 1.0, 1.0, 255, 100, 255);
  EXPECT_EQ(enc12->Channel(0)[4087], 4087);
  EXPECT_EQ(enc12->Channel(1)[4087], 1603);
}

TEST(RavFGammaLUT, PixelAndLineConvertersCarryAFourthChannel) {
  auto enc = std::make_unique<RavFGammaEncodeLUT>();
  enc->Set(1.0, 1.8, 2.2, 255, 255, 255);
  const uint16_t px[2][4] = {{2048, 2048, 65535, 4095}, {0, 4087, 1000, 4079}};
  uint8_t out[8] = {};
  enc->EncodeLine32(out, px, 2);
  EXPECT_EQ(out[0], enc->Channel(0)[2048]);
  EXPECT_EQ(out[1], enc->Channel(1)[2048]);
  EXPECT_NE(out[0], out[1]);  // each channel through its own table
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], 255);  // 4095 >> 4
  EXPECT_EQ(out[5], 255);
  EXPECT_EQ(out[6], enc->Channel(2)[1000]);
  EXPECT_EQ(out[7], 254);  // 4079 >> 4
  uint8_t one[4];
  enc->EncodePixel32(one, px[1]);
  EXPECT_EQ(0, std::memcmp(one, out + 4, 4));
  uint8_t untouched[4] = {9, 9, 9, 9};
  enc->EncodeLine32(untouched, px, 0);
  EXPECT_EQ(untouched[0], 9);
}

TEST(RavFGammaLUT, ExponentsFromFilesNeverLeaveTheElementRange) {
  auto t = std::make_unique<RavFGammaLUT12>();
  t->Set(std::nan(""), -2.0, 0.0, 255, 255, 255);
  EXPECT_EQ(t->Channel(0)[100], 0);        // not a number stores 0
  EXPECT_EQ(t->Channel(1)[0], 0);          // pow(0, g) is 0 for any g
  EXPECT_EQ(t->Channel(1)[1], 65535);      // a huge value saturates
  EXPECT_EQ(t->Channel(2)[100], 4087);     // x^0
  RavFGammaLUT d;
  d.Set(1.0, 1.0, 1.0, 0, 255, 255);       // a level of 0 gives an empty channel
  EXPECT_EQ(d.Channel(0)[255], 0);
  EXPECT_EQ(d.Channel(1)[255], 0);         // min level 0 scales every channel to 0
}
