/*
 * Checks the static helpers for byte order, type sizes, exposure values, orientation codes, CFA
 * patterns and 64-bit rounding. Expected values are written out or follow from a short formula,
 * and many functions are also checked by a round trip through their inverse. Out-of-range input is
 * tried too, often with outputs filled beforehand to show that a refusal does not write them.
 */
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

#include <gtest/gtest.h>

#include <cmath>

using F = RavZTiffExifBasicFunctions;

TEST(RavZTiffExifBasicFunctions, ByteOrderReadsAndWrites) {
  const uint8_t one[4] = {0, 0, 0, 1};
  EXPECT_EQ(F::ReadUInt32(one, true), 1u);
  EXPECT_EQ(F::ReadUInt32(one, false), 1u << 24);
  uint8_t out[8] = {};
  F::WriteUInt16(out, 0x1234, true);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x34);
  F::WriteUInt16(out, 0x1234, false);
  EXPECT_EQ(out[0], 0x34);
  EXPECT_EQ(out[1], 0x12);
  for (bool big : {false, true}) {
    // Both values are exact in binary, so the round trip can be compared without a tolerance.
    F::WriteDouble(out, -2.75, big);
    EXPECT_EQ(F::ReadDouble(out, big), -2.75);
    F::WriteFloat(out, 1.5f, big);
    EXPECT_EQ(F::ReadFloat(out, big), 1.5f);
  }
}

TEST(RavZTiffExifBasicFunctions, TypeSizes) {
  // Valid type codes run from 1 to 13; 0 and 14 are the nearest ones outside.
  EXPECT_EQ(F::GetTypeSize(0), -1);
  EXPECT_EQ(F::GetTypeSize(14), -1);
  for (uint32_t t : {5u, 10u, 12u}) EXPECT_EQ(F::GetTypeSize(t), 8);
  EXPECT_EQ(F::GetTypeSize(3), 2);
  EXPECT_EQ(F::GetTypeSize(13), 4);
}

TEST(RavZTiffExifBasicFunctions, RoundApexThirds) {
  // The result is the f-number 2^(v / 2) set to its customary value near a third of a stop: 2^2.5
  // = 5.66 becomes 5.6, and 8.9995 counts as 9, giving 22 and not 22.6.
  EXPECT_DOUBLE_EQ(F::RoundApexThirds(5.0), 5.6);
  EXPECT_DOUBLE_EQ(F::RoundApexThirds(4.34), 4.5);
  EXPECT_DOUBLE_EQ(F::RoundApexThirds(4.5), 4.5);
  EXPECT_DOUBLE_EQ(F::RoundApexThirds(8.9995), 22.0);
  // This value is too far from a third, so the plain power 2^(9.3 / 2) is returned.
  EXPECT_DOUBLE_EQ(F::RoundApexThirds(9.3), std::pow(2.0, 4.65));
  EXPECT_DOUBLE_EQ(F::RoundApexThirds(-0.5), std::pow(2.0, -0.25));
  EXPECT_EQ(F::RoundApexThirds(-1e10), -1e10);
  EXPECT_EQ(F::ApexToExposureTime(-1e10), -1e10);
  EXPECT_DOUBLE_EQ(F::ApexToExposureTime(3.0), 0.125);
}

TEST(RavZTiffExifBasicFunctions, FindNearestStep) {
  const int32_t table[] = {1, 2, 4, 8};
  // The border between two steps is their geometric mean: between 2 and 4 it is 2.83, so 2.9 goes
  // to 4 and 2.5 to 2. Values beyond the table take its first or last index.
  EXPECT_EQ(F::FindNearestStep(table, 4, 2.9), 2);
  EXPECT_EQ(F::FindNearestStep(table, 4, 2.5), 1);
  EXPECT_EQ(F::FindNearestStep(table, 4, 100), 3);
  EXPECT_EQ(F::FindNearestStep(table, 4, 0.5), 0);
  // Neighbours whose product does not fit 32 bits.
  const int32_t big[] = {60000, 70000};
  // The border is the square root of 60000 * 70000, about 64807.
  EXPECT_EQ(F::FindNearestStep(big, 2, 64000), 0);
  EXPECT_EQ(F::FindNearestStep(big, 2, 66000), 1);
}

TEST(RavZTiffExifBasicFunctions, Orientation) {
  EXPECT_EQ(F::OrientationFromRotation(270, true), 5);
  EXPECT_EQ(F::OrientationFromRotation(-90, true), 5);
  EXPECT_EQ(F::OrientationFromRotation(45, false), -1);
  // Code 6 turns by 90 degrees and 8 by 270, which together make a full turn.
  EXPECT_EQ(F::ComposeOrientation(6, 8), 1);
  EXPECT_EQ(F::ComposeInverseOrientation(6, 6), 1);
  for (int32_t bad : {0, 9}) {
    EXPECT_EQ(F::ComposeOrientation(bad, 1), -1);
    EXPECT_EQ(F::ComposeOrientation(1, bad), -1);
    EXPECT_EQ(F::ComposeInverseOrientation(bad, 1), -1);
  }
  // The flag decides what happens to an invalid code: true replaces it by 1, false reports -1.
  EXPECT_EQ(F::NormalizeOrientation(0, true), 1);
  EXPECT_EQ(F::NormalizeOrientation(9, false), -1);
  // Both start values differ from the results expected for code 6, so the later checks prove that
  // they were written.
  int32_t angle = 7;
  bool mirrored = true;
  EXPECT_EQ(F::RotationFromOrientation(9, &angle, &mirrored), -1);
  EXPECT_EQ(angle, 7);
  EXPECT_EQ(F::RotationFromOrientation(6, &angle, &mirrored), 0);
  EXPECT_EQ(angle, 90);
  EXPECT_FALSE(mirrored);
  // Every code and its inverse compose to the identity.
  for (int32_t code = 1; code <= 8; ++code) EXPECT_EQ(F::ComposeInverseOrientation(code, code), 1) << code;
}

TEST(RavZTiffExifBasicFunctions, TransformRectByOrientationMapsPoints) {
  const int32_t W = 40;
  const int32_t H = 30;
  const RavZRect frame(0, 0, W, H);
  const int32_t x = 7;
  const int32_t y = 11;
  const RavZRect pixel(x, y, x + 1, y + 1);
  RavZRect out;
  // Code 6 sends (x, y) to (H - 1 - y, x), here (7, 11) to (18, 7). Code 8 sends it to (y, W - 1 -
  // x), here (11, 32).
  F::TransformRectByOrientation(out, pixel, frame, 6);
  EXPECT_EQ(out.left, H - y - 1);
  EXPECT_EQ(out.right, H - y);
  EXPECT_EQ(out.top, x);
  F::TransformRectByOrientation(out, pixel, frame, 8);
  EXPECT_EQ(out.left, y);
  EXPECT_EQ(out.top, W - x - 1);
  F::TransformRectByOrientation(out, pixel, frame, 1);
  EXPECT_EQ(out.left, x);
  EXPECT_EQ(out.bottom, y + 1);
}

TEST(RavZTiffExifBasicFunctions, CFAPatterns) {
  uint8_t pattern[4] = {9, 9, 9, 9};
  EXPECT_EQ(F::CFAPatternFromCode(12, pattern), -1);
  EXPECT_EQ(pattern[0], 9);
  for (int32_t code = 0; code < 12; ++code) {
    // Getting each code back from its pattern also shows that the twelve patterns differ from one
    // another.
    ASSERT_EQ(F::CFAPatternFromCode(code, pattern), 0);
    EXPECT_EQ(F::CFACodeFromPattern(pattern), code);
  }
}

TEST(RavZTiffExifBasicFunctions, RoundInt64Saturates) {
  // Halves round toward plus infinity, so 2.5 gives 3 but -2.5 gives -2. Values outside int64 are
  // clamped and NaN becomes 0, because a plain cast of either is undefined.
  EXPECT_EQ(RavZRoundInt64(2.5), 3);
  EXPECT_EQ(RavZRoundInt64(-2.5), -2);
  EXPECT_EQ(RavZRoundInt64(1e300), INT64_MAX);
  EXPECT_EQ(RavZRoundInt64(-1e300), INT64_MIN);
  EXPECT_EQ(RavZRoundInt64(std::nan("")), 0);
}
