/*
 * Exercises an image stored as tiles with separate planes for each channel, and the defaults and
 * copying of an Exif record. Setup fixes the size, fill values, channels and tile size; a plane is
 * then allocated only when a written value differs from its channel's fill. Row writes clip to the
 * image and mark a dirty rectangle, whereas row reads refuse a span that leaves the image.
 */
#include "RavBG3/RavBTiledPlaneImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RavBG3/RavBGExifTag.h"

namespace {

TEST(TiledPlaneImage, TileSizesAndCounts) {
  RavBTiledPlaneImage image;
  // The 5 by 3 tiles asked for are rounded up to 8 by 4, and the tuning value 2000 is held to
  // 1000.
  ASSERT_EQ(image.Setup(10, 10, nullptr, 0, 2, 5, 3, 2000), 0);
  EXPECT_EQ(image.GetTileWidth(), 8);
  EXPECT_EQ(image.GetTileHeight(), 4);
  EXPECT_EQ(image.GetTuning(), 1000);
  ASSERT_EQ(image.Setup(100, 100, nullptr, 0, 4, 16, 16, 70), 0);
  // Six whole tiles cover 96 of the 100 pixels, so a seventh, partly used, is needed each way.
  EXPECT_EQ(image.GetTilesAcross(), 7);
  EXPECT_EQ(image.GetTilesDown(), 7);
  EXPECT_EQ(image.Setup(0, 5, nullptr, 0, 1, 16, 16, 0), RavBTiledPlaneImage::kBadSize);
  EXPECT_EQ(image.Setup(5, 5, nullptr, 0, 1025, 16, 16, 0), RavBTiledPlaneImage::kBadChannels);
  const uint8_t values[1] = {9};
  // Values are passed with a count of 0, which does not match the one channel.
  EXPECT_EQ(image.Setup(5, 5, values, 0, 1, 16, 16, 0), RavBTiledPlaneImage::kBadInitialValues);
}

TEST(TiledPlaneImage, PlanesAllocateOnlyForDifferentValues) {
  RavBTiledPlaneImage image;
  const uint8_t fill[4] = {1, 2, 3, 4};
  ASSERT_EQ(image.Setup(40, 20, fill, 4, 4, 16, 16, 50), 0);
  std::vector<uint8_t> row(4 * 40);
  // The row repeats the fill values, so writing it must allocate nothing and reading it must
  // rebuild it from the fills alone.
  for (size_t i = 0; i < row.size(); ++i) row[i] = fill[i % 4];
  ASSERT_EQ(image.WriteRow(0, 3, row.data(), 4, 40, 0), 0);
  EXPECT_EQ(image.CountStoredPlanes(), 0);
  std::vector<uint8_t> back(row.size(), 0);
  ASSERT_EQ(image.ReadRow(0, 3, back.data(), 4, 40, 0), 0);
  EXPECT_EQ(back, row);

  // A step of 3 fills channels 0 to 2 and leaves channel 3 at its fill.
  const uint8_t pixels[9] = {10, 11, 12, 20, 21, 22, 30, 31, 32};
  // Columns 15 to 17 cross the tile edge at 16, which is why each channel touched needs two
  // planes.
  ASSERT_EQ(image.WriteRow(15, 19, pixels, 3, 3, 0), 0);
  EXPECT_EQ(image.CountStoredPlanes(), 6);  // three channels in two tiles
  uint8_t four[12] = {};
  ASSERT_EQ(image.ReadRow(15, 19, four, 4, 3, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(four, four + 12),
            (std::vector<uint8_t>{10, 11, 12, 4, 20, 21, 22, 4, 30, 31, 32, 4}));

  // Resetting a channel frees its planes.
  const uint8_t zero = 0;
  ASSERT_EQ(image.SetChannelValue(0, 1, &zero), 0);
  EXPECT_EQ(image.CountStoredPlanes(), 4);
  // Two channels counted from 3 would take in channel 4, but the last one is 3.
  EXPECT_EQ(image.SetChannelValue(3, 2, &zero), RavBTiledPlaneImage::kBadChannels);
}

TEST(TiledPlaneImage, WritesClipAndReadsRefuseOutsideSpans) {
  RavBTiledPlaneImage image;
  ASSERT_EQ(image.Setup(20, 4, nullptr, 0, 1, 8, 4, 50), 0);
  // Clears the state first, so the rectangle checked below comes from the write alone.
  image.MarkClean();
  EXPECT_FALSE(image.IsDirty());
  const uint8_t source[5] = {1, 2, 3, 4, 5};
  // Starting at column -2 drops the first two source values: 3, 4 and 5 land on columns 0 to 2,
  // and column 3 keeps its fill of 0.
  ASSERT_EQ(image.WriteRow(-2, 1, source, 1, 5, 0), 0);
  uint8_t got[4] = {9, 9, 9, 9};
  ASSERT_EQ(image.ReadRow(0, 1, got, 1, 4, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{3, 4, 5, 0}));
  EXPECT_TRUE(image.IsDirty());
  EXPECT_EQ(image.GetDirtyRect()[0], 0);
  // The right edge is inclusive: 2 is the last column written.
  EXPECT_EQ(image.GetDirtyRect()[2], 2);
  EXPECT_EQ(image.ReadRow(-2, 1, got, 1, 4, 0), RavBTiledPlaneImage::kOutOfRange);
  EXPECT_EQ(image.ReadRow(18, 1, got, 1, 4, 0), RavBTiledPlaneImage::kOutOfRange);
  EXPECT_EQ(image.ReadRow(0, 4, got, 1, 4, 0), RavBTiledPlaneImage::kOutOfRange);
  // Rows outside the image and spans past the right edge store nothing more.
  EXPECT_EQ(image.WriteRow(0, 7, source, 1, 5, 0), 0);
  ASSERT_EQ(image.WriteRow(18, 2, source, 1, 5, 0), 0);
  ASSERT_EQ(image.ReadRow(16, 2, got, 1, 4, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{0, 0, 1, 2}));
}

TEST(GifExifRecord, DefaultsAndCopy) {
  RavBGExifTag tag;
  EXPECT_STREQ(tag.firstText, "");
  EXPECT_EQ(std::strlen(tag.makerText), 22u);
  EXPECT_STREQ(tag.softwareText, "RAV Codec Library");
  // Taking exactly four characters keeps the comparison from relying on a terminating zero.
  EXPECT_EQ(std::string(tag.flashPixVersion, 4), "0100");
  EXPECT_EQ(std::string(tag.exifVersion, 4), "0210");
  // A denominator of 1 keeps an unset rational a valid fraction.
  EXPECT_EQ(tag.rational1.denominator, 1u);
  EXPECT_EQ(tag.gpsLatitude[2].denominator, 1u);
  EXPECT_EQ(tag.short4, 2);
  EXPECT_EQ(tag.bytes1[0], 3);
  EXPECT_EQ(tag.bytes1[1], 1);
  EXPECT_EQ(tag.gpsSpeedRef, 'K');
  EXPECT_EQ(tag.gpsLatitudeRef, 'N');
  EXPECT_EQ(tag.gpsLongitudeRef, 0);
  EXPECT_EQ(std::string(tag.dateTimeOriginal), std::string(19, ' '));
  EXPECT_EQ(tag.xResolution.numerator, 72u);
  EXPECT_EQ(tag.resolutionUnit, 2);
  EXPECT_EQ(tag.integer8, 1);
  int32_t presentFlags = 0;
  for (const int32_t flag : tag.groupPresent) presentFlags += flag;
  EXPECT_EQ(presentFlags, 9);
  EXPECT_EQ(tag.groupPresent[0], 0);
  EXPECT_EQ(tag.integers11[0], 4);
  EXPECT_EQ(tag.integers11[2], 1);
  EXPECT_EQ(tag.integers11[17], 1);
  EXPECT_EQ(tag.integers11[16], 0);

  RavBGExifTag other;
  std::strcpy(other.firstText, "picture");
  other.xResolution = {300, 1};
  // A byte this far into the block shows that Copy takes more than its beginning.
  other.block[511] = 7;
  other.groupPresent[0] = 1;
  tag.Copy(other);
  EXPECT_STREQ(tag.firstText, "picture");
  EXPECT_EQ(tag.xResolution.numerator, 300u);
  EXPECT_EQ(tag.block[511], 7);
  EXPECT_EQ(tag.groupPresent[0], 1);
}

}  // namespace
