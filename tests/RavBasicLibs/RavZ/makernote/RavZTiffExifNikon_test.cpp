// The Nikon parser over writer-built notes: its tags against exiftool, the
// exposure gain by model and ISO expansion, the camera-data end, and the
// factory attaching it by Make.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZMakerNoteRegister.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "support/RavTestExiftool.h"
#include "support/RavTestRawContainers.h"
#include "support/RavTestTempDir.h"
#include "support/maker_note_values.h"

namespace {

using rav_test::NikonValues;

NikonValues NikonSample() {
  NikonValues v;
  v.tag147 = 3;
  v.isoExpansion = 0x102;
  v.wbRed = 1.98828125;
  v.wbBlue = 1.3515625;
  v.serialNumber = "6012345";
  v.shutterCount = 48213;
  v.iso = 6400;
  v.colorSpace = 2;
  v.lensType = 14;
  v.lens = std::vector<std::pair<uint32_t, uint32_t>>{{240, 10}, {700, 10}, {28, 10}, {28, 10}};
  v.tag150 = RavTestNikonDecodeRecord(false, {}, 0);
  return v;
}

std::vector<uint8_t> NikonFile(const NikonValues& v, const std::string& model = "NIKON D3X",
                               RavZByteOrder order = RavZByteOrder::Big, bool exifIso = true) {
  rav_test::MakerFile file("NIKON CORPORATION", model, order);
  if (exifIso) file.tiff().setShorts(file.exif(), 34855, {200});
  file.tiff().setShorts(file.exif(), 40961, {1});
  file.setNote(rav_test::NikonNote(v));
  return file.build();
}

int16_t ReadAll(RavZTiffExifNikon& nikon, const std::vector<uint8_t>& bytes) {
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  return nikon.Read(&storage);
}

TEST(RavZTiffExifNikon, NoteValuesAgreeWithExiftool) {
  const NikonValues v = NikonSample();
  for (RavZByteOrder order : {RavZByteOrder::Big, RavZByteOrder::Little}) {
    SCOPED_TRACE(order == RavZByteOrder::Big ? "MM" : "II");
    const std::vector<uint8_t> bytes = NikonFile(v, "NIKON D3X", order, false);
    RavTestTempDir dir;
    RavTestExiftoolTags t;
    ASSERT_TRUE(RavTestExiftool(dir.writeFile("nikon.nef", bytes.data(), bytes.size()), t));
    const auto et = [&](const char* name) { return RavTestExiftoolValue(t, std::string("Nikon:") + name); };
    RavZTiffExifNikon nikon;
    ASSERT_EQ(ReadAll(nikon, bytes), 0);
    EXPECT_EQ(std::to_string(nikon.GetSerialNumber()), et("SerialNumber"));
    EXPECT_EQ(std::to_string(nikon.GetShutterCount()), et("ShutterCount"));
    int32_t compression = 0;
    ASSERT_EQ(nikon.GetMakerNoteTagLong(compression, 0, 0x93), 0);
    EXPECT_EQ(std::to_string(compression), et("NEFCompression"));
    EXPECT_EQ(et("ISOExpansion"), "258");  // Hi 0.5: 2^-0.5 of the model's gain 2.0
    EXPECT_NEAR(nikon.GetExposureGainFactor(), 2.0 * 0.7071, 1e-12);
    double r = 0, b = 0, g = 0;
    ASSERT_EQ(nikon.GetWBScales(r, b, g), 0);
    char levels[64];
    std::snprintf(levels, sizeof levels, "%.10g %.10g 1 1", r, b);
    EXPECT_EQ(et("WB_RBLevels"), levels);
    EXPECT_EQ(g, 1.0);
    // The EXIF carries no ISO speed: the note's.
    EXPECT_EQ("0 " + std::to_string(nikon.GetISOSpeedRatings()), et("ISO"));
    EXPECT_EQ(std::to_string(nikon.GetExifColorSpace()), et("ColorSpace"));
    RavZString lens;
    ASSERT_EQ(nikon.GetLensName(lens, false), 0);
    EXPECT_EQ(std::string(lens), "24-70mm f/2.8");
    ASSERT_EQ(nikon.GetLensName(lens, true), 0);
    EXPECT_EQ(std::string(lens), et("LensType"));
    EXPECT_EQ(nikon.GetSubIFDCount(), 0);
    RavZDecompressorNikon::_NikonDecodeParam param;
    EXPECT_EQ(nikon.GetDecodeParams(param, 12), 0);
  }
}

// The model's gain (2.0 from code 15, 1.0 for 17, sqrt 2 for 23, 2^0.67
// for 24) times the ISO expansion's factor.
TEST(RavZTiffExifNikon, ExposureGainByModelAndExpansion) {
  struct Case {
    const char* model;
    uint16_t expansion;
    double gain;
  };
  for (const Case c : {Case{"NIKON D60", 0, 1.0}, Case{"NIKON D3000", 0, std::sqrt(2.0)},
                       Case{"NIKON D3S", 0, std::pow(2.0, 0.67)}, Case{"NIKON D3", 0x101, 2.0 * 0.7937},
                       Case{"NIKON D3", 0x103, 2.0 * 0.627}, Case{"NIKON D3", 0x104, 1.0},
                       Case{"NIKON D70", 0x104, 0.5}, Case{"NIKON D3", 0x201, 2.0}}) {
    NikonValues v;
    v.isoExpansion = c.expansion;
    RavZTiffExifNikon nikon;
    ASSERT_EQ(ReadAll(nikon, NikonFile(v, c.model)), 0);
    EXPECT_NEAR(nikon.GetExposureGainFactor(), c.gain, 1e-12) << c.model << " " << c.expansion;
  }
  // Missing tags: -1, and the EXIF ISO speed stands.
  RavZTiffExifNikon nikon;
  ASSERT_EQ(ReadAll(nikon, NikonFile(NikonValues{})), 0);
  EXPECT_EQ(nikon.GetSerialNumber(), -1);
  EXPECT_EQ(nikon.GetShutterCount(), -1);
  EXPECT_EQ(nikon.GetValue304(), -1);
  EXPECT_EQ(nikon.GetISOSpeedRatings(), 200);
  double r = 7;
  double b = 7, g = 7;
  EXPECT_NE(nikon.GetWBScales(r, b, g), 0);
  EXPECT_EQ(r, 7.0);
}

// Raw data kinds from the NEF compression, the capture data and the
// padded-row limit.
TEST(RavZTiffExifNikon, RawDataKinds) {
  const int w = 20, h = 4;
  struct Case {
    const char* model;
    int bits;
    size_t bytes;
    NikonValues note;
    int32_t kind;
  };
  NikonValues capture;
  capture.tag3585 = true;
  NikonValues limit199 = rav_test::NikonKind(1);
  limit199.value304 = 199;
  const Case cases[] = {
      {"NIKON D3X", 12, 64, rav_test::NikonKind(3), 3}, {"NIKON D3X", 14, 64, rav_test::NikonKind(6), 6},
      {"NIKON D3X", 12, 64, rav_test::NikonKind(2), 2}, {"NIKON D3X", 14, 64, rav_test::NikonKind(5), 5},
      {"NIKON D3X", 12, 4 * 32, rav_test::NikonKind(1), 1}, {"NIKON D3X", 12, 4 * 32, limit199, 2},
      {"NIKON D300", 12, 64, NikonValues{}, -2},          {"NIKON D300", 12, 64, capture, 2},
      {"NIKON D3X", 12, 64, NikonValues{}, 2},
  };
  for (const Case& c : cases) {
    RavTestNefOptions o;
    o.model = c.model;
    o.width = w;
    o.height = h;
    o.bits = c.bits;
    o.data.assign(c.bytes, 1);
    RavZTiffExifNikon nikon;
    ASSERT_EQ(ReadAll(nikon, rav_test::WithNikonNote(RavTestNefFile(o, nullptr), c.note)), 0);
    EXPECT_EQ(nikon.GetRawDataKind(), c.kind) << c.model << " " << c.kind;
  }
}

TEST(RavZTiffExifNikon, CameraDataEndIsTheFilesEnd) {
  RavTestNefOptions o;
  o.width = 16;
  o.height = 4;
  o.data.assign(32, 1);
  for (const auto& bytes : {NikonFile(NikonSample()), rav_test::WithNikonNote(RavTestNefFile(o, nullptr), NikonSample())}) {
    int64_t end = 0;
    RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
    ASSERT_EQ(RavZTiffExifNikon::GetCameraDataEnd(&storage, end), 0);
    EXPECT_GE(end, static_cast<int64_t>(bytes.size()) - 1);
    EXPECT_LE(end, static_cast<int64_t>(bytes.size()));
    RavZStorageMemBrowse cut(bytes.data(), static_cast<LONG>(end - 1));
    EXPECT_EQ(RavZTiffExifNikon::GetCameraDataEnd(&cut, end), -1);
  }
}

TEST(RavZTiffExifNikon, FactoryAttachesByMake) {
  RavZTiffExifMakersRegister();
  const std::vector<uint8_t> bytes = NikonFile(NikonSample());
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  RavZTiffExif plain;
  ASSERT_EQ(plain.Read(&storage), 0);
  RavZTiffExifNikon* nikon = RavZTiffExifNikon::Cast(plain.GetMakerNoteObject().Get());
  ASSERT_NE(nikon, nullptr);
  EXPECT_EQ(nikon->GetShutterCount(), 48213);
}

// Seeds of fuzz/maker_notes (selector 1); written with
// RAV_WRITE_MAKER_NOTE_SEEDS=folder.
TEST(RavZTiffExifNikon, FuzzSeedsRead) {
  RavTestNefOptions o;
  o.width = 16;
  o.height = 4;
  o.data.assign(32, 1);
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = {
      {"nikon_tiff.bin", NikonFile(NikonSample())},
      {"nikon_nef_ii.bin", rav_test::WithNikonNote(RavTestNefFile(o, nullptr), NikonSample())},
  };
  const char* dir = std::getenv("RAV_WRITE_MAKER_NOTE_SEEDS");
  for (const auto& [name, bytes] : seeds) {
    RavZTiffExifNikon nikon;
    EXPECT_EQ(ReadAll(nikon, bytes), 0) << name;
    EXPECT_GT(nikon.GetMakerNoteTagCount(), 0) << name;
    if (!dir) continue;
    std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
    const char selector = 1;
    out.write(&selector, 1);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace
