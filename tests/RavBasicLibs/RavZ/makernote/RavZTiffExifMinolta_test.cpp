// The Minolta parser over writer-built MRW files and JPEG-style TIFFs: the
// blocks and the note's values against exiftool, the camera settings of a
// tag of the wrong size, the sensor data's size by model, the preview, the
// camera-data end, hostile blocks and the factory attaching it by Make.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZMakerNoteRegister.h"
#include "RavZ/makernote/RavZTiffExifMinolta.h"
#include "support/RavTestExiftool.h"
#include "support/RavTestTempDir.h"
#include "support/maker_note_builder.h"
#include "support/maker_note_values.h"

namespace {

using rav_test::MinoltaValues;

const std::vector<uint8_t> kMinoltaJpeg = {0xFF, 0xD8, 0xFF, 0xFE, 0, 4, 'm', 'i', 0xFF, 0xD9};

MinoltaValues MinoltaSample() {
  MinoltaValues v;
  v.settings = std::vector<int32_t>(56, 0);
  (*v.settings)[28] = 535;
  (*v.settings)[29] = 256;
  (*v.settings)[30] = 398;
  (*v.settings)[37] = 4;
  v.rawSize = 40 * 20 * 2;
  v.lensType = 25501;
  v.preview = kMinoltaJpeg;
  return v;
}

std::vector<uint8_t> MrwFile(const MinoltaValues& v, const std::string& model = "DYNAX 7D", bool wbg = true) {
  rav_test::MrwOptions o;
  o.sensorWidth = 40;
  o.sensorHeight = 20;
  o.imageWidth = 36;
  o.imageHeight = 18;
  if (wbg) {
    o.wbgScales = {0, 1, 1, 0};
    o.wbgLevels = {520, 256, 258, 390};
  }
  o.ttw = rav_test::MinoltaTiff("Minolta Co., Ltd.", model, v);
  const int64_t bits = v.rawSize ? 16 : 12;
  o.raw.assign(static_cast<size_t>(bits == 16 ? 40 * 20 * 2 : 40 * ((12 * 20 + 7) / 8)), 0x3C);
  return rav_test::MrwFile(o);
}

int16_t ReadAll(RavZTiffExifMinolta& parser, const std::vector<uint8_t>& bytes) {
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  return parser.Read(&storage);
}

TEST(RavZTiffExifMinolta, BlocksAndNoteAgreeWithExiftool) {
  const std::vector<uint8_t> bytes = MrwFile(MinoltaSample());
  RavTestTempDir dir;
  RavTestExiftoolTags t;
  ASSERT_TRUE(RavTestExiftool(dir.writeFile("minolta.mrw", bytes.data(), bytes.size()), t));
  const auto et = [&](const std::string& key) { return RavTestExiftoolValue(t, key); };
  RavZTiffExifMinolta minolta;
  ASSERT_EQ(ReadAll(minolta, bytes), 0);
  ASSERT_TRUE(minolta.HasMRW());
  EXPECT_EQ(std::to_string(minolta.GetRawWidth()), et("MinoltaRaw:SensorWidth"));
  EXPECT_EQ(std::to_string(minolta.GetRawHeight()), et("MinoltaRaw:SensorHeight"));
  EXPECT_EQ(std::to_string(minolta.GetImageWidth()), et("MinoltaRaw:ImageWidth"));
  EXPECT_EQ(std::to_string(minolta.GetImageHeight()), et("MinoltaRaw:ImageHeight"));
  uint8_t scales[4];
  uint16_t levels[4];
  ASSERT_EQ(minolta.GetWBGScales(scales), 0);
  ASSERT_EQ(minolta.GetWBGLevels(levels), 0);
  EXPECT_EQ(std::to_string(scales[0]) + " " + std::to_string(scales[1]) + " " + std::to_string(scales[2]) + " " +
                std::to_string(scales[3]),
            et("MinoltaRaw:WBScale"));
  EXPECT_EQ(std::to_string(levels[0]) + " " + std::to_string(levels[1]) + " " + std::to_string(levels[2]) + " " +
                std::to_string(levels[3]),
            et("MinoltaRaw:WB_RGGBLevels"));
  int32_t settings[50];
  ASSERT_EQ(minolta.GetCameraSettings(settings), 0);
  // Entries 28 to 30 in 1/256, as exiftool gives them.
  EXPECT_EQ(std::stod(et("Minolta:ColorBalanceRed")), settings[28] / 256.0);
  EXPECT_EQ(std::stod(et("Minolta:ColorBalanceBlue")), settings[30] / 256.0);
  EXPECT_EQ(std::to_string(minolta.GetModelCode()), et("Minolta:MinoltaModelID"));
  int32_t bits = 0;
  EXPECT_EQ(std::to_string(minolta.GetRawBitsAndSize(bits)), et("Minolta:CompressedImageSize"));
  EXPECT_EQ(bits, 16);
  // The start from the TTW structure's TIFF header, which exiftool lists.
  EXPECT_EQ(std::to_string(minolta.GetScreenNailOffset() - minolta.GetTiffBaseOffset()), et("Minolta:PreviewImageStart"));
  RavZString lens;
  ASSERT_EQ(minolta.GetLensName(lens, true), 0);
  EXPECT_EQ(std::string(lens), et("Minolta:LensType"));
  std::vector<uint8_t> preview;
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  ASSERT_EQ(minolta.GetPreviewImage(&storage, preview), 0);
  EXPECT_EQ(preview, kMinoltaJpeg);
  EXPECT_EQ(minolta.GetRawDataOffset(), 8 + static_cast<int64_t>(bytes.size()) - 40 * 20 * 2 - 8);
  EXPECT_EQ(minolta.GetExifColorSpace(), 1);
}

// Mend of the camera settings: a tag whose byte count is no multiple of 4
// answers 0 but leaves the record as it was and keeps no model code, so
// the model code comes from the Model text.
TEST(RavZTiffExifMinolta, SettingsOfTheWrongSizeKeepNoModelCode) {
  MinoltaValues v;
  v.settingsBytes = std::vector<uint8_t>{0, 0, 0, 1, 0, 0};
  RavZTiffExifMinolta minolta;
  ASSERT_EQ(ReadAll(minolta, MrwFile(v, "DYNAX 7D")), 0);
  int32_t settings[50];
  for (int i = 0; i < 50; ++i) settings[i] = 1000 + i;
  EXPECT_EQ(minolta.GetCameraSettings(settings), 0);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(settings[i], 1000 + i) << i;
  EXPECT_EQ(minolta.GetModelCode(), 101);
  // The old tag 1 serves when tag 3 is missing.
  MinoltaValues old;
  old.oldSettings = true;
  old.settings = std::vector<int32_t>(40, 0);
  (*old.settings)[37] = 9;
  RavZTiffExifMinolta older;
  ASSERT_EQ(ReadAll(older, MrwFile(old, "DYNAX 7D")), 0);
  EXPECT_EQ(older.GetCameraSettings(settings), 0);
  EXPECT_EQ(settings[39], 0);
  EXPECT_EQ(older.GetModelCode(), 9);
  // Neither tag: the Model text.
  RavZTiffExifMinolta none;
  ASSERT_EQ(ReadAll(none, MrwFile(MinoltaValues{}, "MAXXUM 5D")), 0);
  EXPECT_EQ(none.GetCameraSettings(settings), -1);
  EXPECT_EQ(none.GetModelCode(), 102);
}

// Tag 64 gives 16-bit data except for model codes 6 and 7, whose data is
// 12-bit packed whatever the tag says.
TEST(RavZTiffExifMinolta, RawSizeByModelCode) {
  for (int32_t code : {4, 6, 7}) {
    MinoltaValues v = MinoltaSample();
    (*v.settings)[37] = code;
    RavZTiffExifMinolta minolta;
    ASSERT_EQ(ReadAll(minolta, MrwFile(v)), 0);
    int32_t bits = 0;
    const int64_t size = minolta.GetRawBitsAndSize(bits);
    EXPECT_EQ(bits, code == 4 ? 16 : 12) << code;
    EXPECT_EQ(size, code == 4 ? 1600 : 40 * ((12 * 20 + 7) / 8)) << code;
  }
}

TEST(RavZTiffExifMinolta, CameraDataEndAndHostileBlocks) {
  for (const MinoltaValues& v : {MinoltaSample(), MinoltaValues{}}) {
    const std::vector<uint8_t> bytes = MrwFile(v);
    int64_t end = 0;
    RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
    ASSERT_EQ(RavZTiffExifMinolta::GetCameraDataEnd(&storage, end), 0);
    EXPECT_EQ(end, static_cast<int64_t>(bytes.size()));
    RavZStorageMemBrowse cut(bytes.data(), static_cast<LONG>(bytes.size() - 1));
    EXPECT_EQ(RavZTiffExifMinolta::GetCameraDataEnd(&cut, end), -1);
  }
  // A block running past the block area, and an area past the file.
  std::vector<uint8_t> bytes = MrwFile(MinoltaSample());
  std::vector<uint8_t> longBlock = bytes;
  longBlock[8 + 7] = 200;  // the PRD block's length
  RavZTiffExifMinolta a;
  EXPECT_EQ(ReadAll(a, longBlock), -1);
  std::vector<uint8_t> longArea = bytes;
  longArea[4] = 0x7F;
  RavZTiffExifMinolta b;
  EXPECT_EQ(ReadAll(b, longArea), -1);
  EXPECT_EQ(b.GetRawWidth(), -1);
}

// A JPEG-style TIFF of each of the maker's Makes attaches the parser; the
// preview stands in its note, the colour-space kind keeps -1.
TEST(RavZTiffExifMinolta, FactoryAttachesByMake) {
  RavZTiffExifMakersRegister();
  MinoltaValues v = MinoltaSample();
  v.previewInline = true;
  for (const char* make : {"Minolta Co., Ltd.", "KONICA MINOLTA CAMERA, Inc."}) {
    const std::vector<uint8_t> bytes = rav_test::MinoltaTiff(make, "DYNAX 7D", v);
    RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
    RavZTiffExif plain;
    ASSERT_EQ(plain.Read(&storage), 0);
    auto* minolta = dynamic_cast<RavZTiffExifMinolta*>(plain.GetMakerNoteObject().Get());
    ASSERT_NE(minolta, nullptr) << make;
    EXPECT_EQ(minolta->GetModelCode(), 4);
    std::vector<uint8_t> preview;
    ASSERT_EQ(minolta->GetPreviewImage(nullptr, preview), 0);
    EXPECT_EQ(preview, kMinoltaJpeg);
    EXPECT_EQ(minolta->GetRawWidth(), -1);
  }
  RavZTiffExifMinolta minolta;
  ASSERT_EQ(ReadAll(minolta, rav_test::MinoltaTiff("Minolta Co., Ltd.", "DYNAX 7D", MinoltaValues{})), 0);
  minolta.DeleteExifTag(0, 40961);
  EXPECT_EQ(minolta.GetColorSpaceKind(), -1);
  // A plain TIFF of another maker attaches nothing.
  const std::vector<uint8_t> other = rav_test::MinoltaTiff("FUJIFILM", "X", MinoltaValues{});
  RavZStorageMemBrowse storage(other.data(), static_cast<LONG>(other.size()));
  RavZTiffExif plain;
  ASSERT_EQ(plain.Read(&storage), 0);
  EXPECT_EQ(plain.GetMakerNoteObject().Get(), nullptr);
}

// Seeds of fuzz/maker_notes (selector 4); written with
// RAV_WRITE_MAKER_NOTE_SEEDS=folder.
TEST(RavZTiffExifMinolta, FuzzSeedsRead) {
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = {
      {"minolta_mrw.bin", MrwFile(MinoltaSample())},
      {"minolta_mrw_12.bin", MrwFile(MinoltaValues{}, "MAXXUM 5D", false)},
      {"minolta_tiff.bin", rav_test::MinoltaTiff("KONICA MINOLTA", "DYNAX 5D", MinoltaSample())},
  };
  const char* dir = std::getenv("RAV_WRITE_MAKER_NOTE_SEEDS");
  for (const auto& [name, bytes] : seeds) {
    RavZTiffExifMinolta minolta;
    EXPECT_EQ(ReadAll(minolta, bytes), 0) << name;
    if (!dir) continue;
    std::vector<uint8_t> seed = {4};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
}

}  // namespace
