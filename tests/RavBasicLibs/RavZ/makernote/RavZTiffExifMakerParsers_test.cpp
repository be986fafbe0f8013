// The Canon, Nikon and Sony parsers: what they compute themselves (mode
// tables, model codes and indices, decode parameters) over writer-built
// notes.
#include <gtest/gtest.h>

#include <vector>

#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "RavZ/makernote/RavZTiffExifSony.h"
#include "support/maker_note_values.h"

namespace {

// Reads a Canon JPEG/EXIF-less TIFF whose note holds v.
int16_t ReadCanon(RavZTiffExifCanon& canon, const rav_test::CanonValues& v) {
  rav_test::MakerFile file("Canon", "Canon EOS 5D");
  file.setNote(rav_test::CanonNote(v));
  std::vector<uint8_t> bytes = file.build();
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  return canon.Read(&storage);
}

// A decoding record: version bytes, predictors 1..4, the count and values
// (big-endian), padded to size.
std::vector<uint8_t> Record(uint8_t v0, uint8_t v1, const std::vector<uint16_t>& values, size_t size, int64_t d = 2,
                            uint16_t split = 0) {
  std::vector<uint8_t> r(static_cast<size_t>(d), 0);
  r[0] = v0;
  r[1] = v1;
  auto put = [&](uint32_t v) {
    r.push_back(static_cast<uint8_t>(v >> 8));
    r.push_back(static_cast<uint8_t>(v));
  };
  for (uint32_t p : {1u, 2u, 3u, 4u}) put(p);
  put(static_cast<uint32_t>(values.size()));
  for (uint16_t v : values) put(v);
  r.resize(size, 0);
  const size_t at = 2 * values.size() + 48;
  if (split && at + 2 <= r.size()) {
    r[at] = static_cast<uint8_t>(split >> 8);
    r[at + 1] = static_cast<uint8_t>(split);
  }
  return r;
}

RavZDecompressorNikon::_NikonDecodeParam Decode(const std::vector<uint8_t>& r, int64_t d, int32_t bits) {
  RavZDecompressorNikon::_NikonDecodeParam p;
  RavZTiffExifNikon::DecodeParamsFromBytes(r.data(), static_cast<int64_t>(r.size()), d, true, bits, p);
  return p;
}

TEST(RavZTiffExifNikon, DecodeParamsBuildTheirCurve) {
  // Lossy record: three values over 12 bits, step 2048, interpolated.
  auto p = Decode(Record(0x44, 0x20, {0, 1000, 4000}, 80, 2, 777), 2, 12);
  EXPECT_EQ(p.curvePresent, 1);
  EXPECT_EQ(p.predictors[3], 4);
  ASSERT_EQ(p.curve.GetValidCount(), 4097);
  EXPECT_EQ(p.curve[2048], 1000);
  EXPECT_EQ(p.curve[1024], 500);
  EXPECT_EQ(p.curve[3072], 2500);
  EXPECT_EQ(p.curve[4096], 4000);
  EXPECT_EQ(p.splitRow, 777);
  // Two equal values hold to the end.
  p = Decode(Record(0x44, 0x20, {0, 500, 500, 4000}, 80), 2, 12);
  ASSERT_EQ(p.curve.GetValidCount(), 4097);
  EXPECT_EQ(p.curve[1365], 500);
  EXPECT_EQ(p.curve[4096], 500);
  EXPECT_EQ(p.splitRow, 0);
  // A plain list, closed by 4095 when it ends below.
  p = Decode(Record(0x46, 0x30, {10, 20, 30}, 40), 2, 12);
  ASSERT_EQ(p.curve.GetValidCount(), 4);
  EXPECT_EQ(p.curve[2], 30);
  EXPECT_EQ(p.curve[3], 4095);
  p = Decode(Record(0x46, 0x30, {10, 4095}, 40), 2, 12);
  EXPECT_EQ(p.curve.GetValidCount(), 2);
  // Tag 140 (values from byte 2122): a count past the tag's end gives the
  // predictors but no curve; one that fits gives its values.
  const std::vector<uint16_t> many(20, 7);
  auto r140 = Record(0x46, 0x30, many, 2112 + 10 + 2 * 20 - 1, 2112);
  p = Decode(r140, 2112, 12);
  EXPECT_EQ(p.curvePresent, 1);
  EXPECT_EQ(p.predictors[0], 1);
  EXPECT_EQ(p.curve.GetValidCount(), 0);
  r140.push_back(0);
  p = Decode(r140, 2112, 12);
  EXPECT_EQ(p.curve.GetValidCount(), 21);
  // Too short for the predictors: nothing.
  RavZDecompressorNikon::_NikonDecodeParam none;
  const auto tiny = Record(0x46, 0x30, {}, 12);
  EXPECT_NE(RavZTiffExifNikon::DecodeParamsFromBytes(tiny.data(), 12, 2, true, 12, none), 0);
  EXPECT_EQ(none.curvePresent, 0);
}

TEST(RavZTiffExifNikon, ModelCodesCompareExactly) {
  EXPECT_EQ(RavZTiffExifNikon::ModelCodeOf("NIKON D1 "), 0);
  EXPECT_EQ(RavZTiffExifNikon::ModelCodeOf("NIKON D1"), -1);
  EXPECT_EQ(RavZTiffExifNikon::ModelCodeOf("NIKON D3"), 15);
  EXPECT_EQ(RavZTiffExifNikon::ModelCodeOf("nikon d3"), -1);
  EXPECT_EQ(RavZTiffExifNikon::ModelCodeOf("COOLPIX P6000"), 106);
}

TEST(RavZTiffExifSonyARW, ModelIndicesOfTagB001) {
  EXPECT_EQ(RavZTiffExifSonyARW::ModelIndexOfId(256), 0);
  EXPECT_EQ(RavZTiffExifSonyARW::ModelIndexOfId(257), 5);
  EXPECT_EQ(RavZTiffExifSonyARW::ModelIndexOfId(278), 16);
  EXPECT_EQ(RavZTiffExifSonyARW::ModelIndexOfId(271), -2);
}

TEST(RavZTiffExifCanon, ModeTablesAndCustomFunctions) {
  EXPECT_EQ(RavZTiffExifCanonGetTableValue(-1, 0x80000001), -1);
  EXPECT_EQ(RavZTiffExifCanonGetTableValue(0x8003, 0x80000001), -1);
  EXPECT_EQ(RavZTiffExifCanonGetTableValue(9, 0x80000001), 9);
  EXPECT_EQ(RavZTiffExifCanonGetTableValue(2, 0x1100000), 7);
  EXPECT_EQ(RavZTiffExifCanonGetTableValue(15, 0x1100000), -1);
  EXPECT_EQ(RavZTiffExifCanonGetTableValue(7, 0x1140000), -1);
  EXPECT_EQ(RavZTiffExifCanonGetTableValue(8, 0x80000168), 2);
  EXPECT_EQ(RavZTiffExifCanonGetTableValue(6, 0x80000174), 27);
  EXPECT_EQ(RavZTiffExifCanonGetTableValue(9, 0x80000236), 2);
  EXPECT_EQ(RavZTiffExifCanonGetTableValue(8, 0x80000999), 5);
  EXPECT_EQ(RavZTiffExifCanonGetTableValue(10, 0x80000999), -1);

  rav_test::CanonValues v;
  v.customFunctions = std::vector<uint32_t>(80, 0);
  (*v.customFunctions)[76] = 1;
  RavZTiffExifCanon canon;
  ASSERT_EQ(ReadCanon(canon, v), 0);
  EXPECT_TRUE(canon.CheckModelIdGroup(0x80000215));
  EXPECT_FALSE(canon.CheckModelIdGroup(0x80000176));  // position 22 holds 0
  EXPECT_FALSE(canon.CheckModelIdGroup(0x80000281));  // position 89 past the array
  EXPECT_FALSE(canon.CheckModelIdGroup(0x80000300));
  // Colour data of a length no version has: from value 25 for 0x80000175,
  // none for a model without a start of its own; a short tag fails.
  v.colorData = std::vector<uint16_t>(25 + 5 * 28, 0);
  (*v.colorData)[24] = 111;
  (*v.colorData)[25] = 222;
  ASSERT_EQ(ReadCanon(canon, v), 0);
  _RAVTIFFEXIFCANON_COLOR_DATA entries[28];
  EXPECT_NE(canon.GetColorData(entries, 0x80000200), 0);
  ASSERT_EQ(canon.GetColorData(entries, 0x80000175), 0);
  EXPECT_EQ(entries[0].red, 222);
  v.colorData->pop_back();
  ASSERT_EQ(ReadCanon(canon, v), 0);
  EXPECT_NE(canon.GetColorData(entries, 0x80000175), 0);
  v.colorData.reset();
  ASSERT_EQ(ReadCanon(canon, v), 0);
  EXPECT_NE(canon.GetColorData(entries, 0x80000200), 0);  // a missing tag
}

}  // namespace
