// The Nikon parser over writer-built notes: its tags against exiftool, the
// exposure gain by model and ISO expansion, the camera-data end, and the
// factory attaching it by Make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZMakerNoteRegister.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "support/RavTestExiftool.h"
#include "support/RavTestRawContainers.h"
#include "support/RavTestRawPeers.h"
#include "support/RavTestTempDir.h"
#include "support/raw_packings.h"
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

// A small JPEG for the preview IFD.
const std::vector<uint8_t> kNikonPreviewJpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0, 4, 1, 2, 0xFF, 0xD9};

std::vector<uint8_t> NikonWritten(RavZTiffExif& exif) {
  RavZBufferINT8U buffer;
  EXPECT_EQ(exif.WriteToBuffer(buffer), 0);
  return std::vector<uint8_t>(buffer.GetAt(0), buffer.GetAt(0) + buffer.GetValidCount());
}

// The values a note carries, as the parser answers them.
struct NikonAnswers {
  int64_t serial = 0, shutter = 0;
  double gain = 0, red = 0, blue = 0;
  int32_t iso = 0;
  std::string lens;
  std::vector<uint8_t> preview;  // the JPEG the preview IFD locates
};

NikonAnswers NikonAnswersOf(const std::vector<uint8_t>& bytes) {
  NikonAnswers a;
  RavZTiffExifNikon nikon;
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  EXPECT_EQ(nikon.Read(&storage), 0);
  a.serial = nikon.GetSerialNumber();
  a.shutter = nikon.GetShutterCount();
  a.gain = nikon.GetExposureGainFactor();
  double g = 0;
  nikon.GetWBScales(a.red, a.blue, g);
  a.iso = nikon.GetISOSpeedRatings();
  RavZString lens;
  if (nikon.GetLensName(lens, false) == 0) a.lens = static_cast<const char*>(lens);
  RavZTiffExifIFD preview;
  int32_t base = 0;
  int32_t start = 0, length = 0;
  if (nikon.GetPreviewIFD(&storage, preview, base) == 0 && preview.GetTagLong(start, 0x201) == 0 &&
      preview.GetTagLong(length, 0x202) == 0 && length > 0 &&
      static_cast<uint64_t>(base) + static_cast<uint32_t>(start) + static_cast<uint32_t>(length) <= bytes.size())
    a.preview.assign(bytes.begin() + base + start, bytes.begin() + base + start + length);
  return a;
}

void ExpectSameAnswers(const NikonAnswers& a, const NikonAnswers& b) {
  EXPECT_EQ(a.serial, b.serial);
  EXPECT_EQ(a.shutter, b.shutter);
  EXPECT_EQ(a.gain, b.gain);
  EXPECT_EQ(a.red, b.red);
  EXPECT_EQ(a.blue, b.blue);
  EXPECT_EQ(a.iso, b.iso);
  EXPECT_EQ(a.lens, b.lens);
  EXPECT_EQ(a.preview, b.preview);
}

// A colour-balance value (tag 151) of `size` bytes: the version, filler and
// the four levels at the version's place, in the note's order, scrambled
// from the version's first scrambled byte with the key of (serial, count).
struct NikonBalanceCase {
  const char* version;
  int32_t levelsAt;
  int32_t scrambledFrom;  // -1: plain
  const char* exiftoolName;
};

std::vector<uint8_t> NikonBalance(const NikonBalanceCase& c, const uint16_t levels[4], bool big, int32_t serialKey,
                                  uint32_t count, size_t size = 400) {
  std::vector<uint8_t> b(size);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
  std::copy(c.version, c.version + 4, b.begin());
  for (int i = 0; i < 4; ++i) {
    const uint8_t hi = static_cast<uint8_t>(levels[i] >> 8), lo = static_cast<uint8_t>(levels[i]);
    b[static_cast<size_t>(c.levelsAt + 2 * i)] = big ? hi : lo;
    b[static_cast<size_t>(c.levelsAt + 2 * i + 1)] = big ? lo : hi;
  }
  if (c.scrambledFrom >= 0)
    RavZTiffExifNikon::ScrambleColorBalance(b.data() + c.scrambledFrom, b.size() - static_cast<size_t>(c.scrambledFrom),
                                            serialKey, count);
  return b;
}

// TIFF and JPEG exports of Nikon notes in every form and both orders, in
// files of both orders: the note keeps its own byte order (its sub-records,
// the colour balance here, are stored in it), so the parser reads back the
// source's values and exiftool decodes them; the preview IFD and its JPEG
// come along.
TEST(RavZTiffExifNikon, ExportsKeepTheNoteItsOrderAndItsPreview) {
  struct Case {
    rav_test::NikonForm form;
    RavZByteOrder file, note;
  };
  using rav_test::NikonForm;
  const RavZByteOrder II = RavZByteOrder::Little, MM = RavZByteOrder::Big;
  for (const Case c : {Case{NikonForm::kOwnHeader, II, MM}, Case{NikonForm::kOwnHeader, II, II},
                       Case{NikonForm::kOwnHeader, MM, II}, Case{NikonForm::kOwnHeader, MM, MM},
                       Case{NikonForm::kBare, MM, MM}, Case{NikonForm::kBare, II, II},
                       Case{NikonForm::kShortHeader, II, II}}) {
    SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(c.form) << " file "
                                    << (c.file == MM ? "MM" : "II") << " note " << (c.note == MM ? "MM" : "II"));
    NikonValues v = NikonSample();
    v.form = c.form;
    v.noteOrder = c.note;
    if (c.form == NikonForm::kOwnHeader) v.preview = kNikonPreviewJpeg;
    v.scanIFD = true;
    const uint16_t levels[4] = {512, 256, 256, 384};
    v.colorBalance = NikonBalance({"0102", 10, -1, "WB_RGGBLevels"}, levels, c.note == MM, 0, 0);
    const std::vector<uint8_t> source = NikonFile(v, "NIKON D3X", c.file, false);
    const NikonAnswers before = NikonAnswersOf(source);
    ASSERT_EQ(before.serial, 6012345);
    EXPECT_NEAR(before.gain, 2.0 * 0.7071, 1e-12);  // Hi 0.5 of the D3X's gain 2.0
    ASSERT_EQ(before.preview.empty(), c.form != NikonForm::kOwnHeader);
    // The parser reading the file, and the one the factory attaches to a
    // plain read.
    RavZTiffExifNikon read;
    RavZTiffExif plain;
    {
      RavZStorageMemBrowse storage(source.data(), static_cast<LONG>(source.size()));
      ASSERT_EQ(read.Read(&storage), 0);
      RavZTiffExifMakersRegister();
      RavZStorage::SeekTo(&storage, 0, RAVZ_SEEK_SET);
      ASSERT_EQ(plain.Read(&storage), 0);
    }
    RavZTiffExifNikon* attached = RavZTiffExifNikon::Cast(plain.GetMakerNoteObject().Get());
    ASSERT_NE(attached, nullptr);
    std::unique_ptr<RavZTiffExif> fromFactory(
        attached->CreateExportExif(8, 4, 8, 3, nullptr, nullptr, 72, 72, 0, 0, nullptr, false, true, 1, 0x0230, true,
                                   nullptr));
    ASSERT_NE(fromFactory, nullptr);
    ExpectSameAnswers(NikonAnswersOf(NikonWritten(*fromFactory)), before);
    for (bool jpegExport : {false, true}) {
      SCOPED_TRACE(jpegExport ? "JPEG export" : "TIFF export");
      std::unique_ptr<RavZTiffExif> out(
          jpegExport ? read.CreateExportExifForJpeg(8, 4, 72, 72, 0, 0, nullptr, false, true, 1, 1, 0x0230, nullptr)
                     : read.CreateExportExif(8, 4, 8, 3, nullptr, nullptr, 72, 72, 0, 0, nullptr, false, true, 1,
                                             0x0230, true, nullptr));
      ASSERT_NE(out, nullptr);
      EXPECT_FALSE(out->IsMakerNoteDropped());
      std::vector<uint8_t> file = NikonWritten(*out);
      ExpectSameAnswers(NikonAnswersOf(file), before);
      {
        // A scanning program's IFD is not carried, so no offset of the
        // written note leads to bytes it does not hold.
        RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
        RavZTiffExifNikon again;
        ASSERT_EQ(again.Read(&storage), 0);
        RavZTiffExifTag scan;
        EXPECT_NE(again.GetMakerNoteTag(&scan, 0x0E10), 0);
      }
      if (jpegExport) continue;
      file.resize(file.size() + 8 * 4 * 3, 0x40);
      RavTestTempDir dir;
      RavTestExiftoolTags t;
      ASSERT_TRUE(RavTestExiftool(dir.writeFile("export.tif", file.data(), file.size()), t));
      EXPECT_EQ(RavTestExiftoolValue(t, "ExifTool:Warning"), "<none>");
      if (c.form == NikonForm::kShortHeader) {
        // The older table names none of these tags; the note's tags are there.
        EXPECT_EQ(RavTestExiftoolValue(t, "Nikon:Nikon_Type2_0x001d"), "6012345");
        continue;
      }
      EXPECT_EQ(RavTestExiftoolValue(t, "Nikon:SerialNumber"), "6012345");
      EXPECT_EQ(RavTestExiftoolValue(t, "Nikon:ShutterCount"), "48213");
      EXPECT_EQ(RavTestExiftoolValue(t, "Nikon:ISOExpansion"), "258");
      EXPECT_EQ(RavTestExiftoolValue(t, "Nikon:WB_RBLevels"), "1.98828125 1.3515625 1 1");
      EXPECT_EQ(RavTestExiftoolValue(t, "Nikon:WB_RGGBLevels"), "512 256 256 384");
      if (c.form == NikonForm::kOwnHeader) {
        EXPECT_EQ(RavTestExiftoolValue(t, "PreviewIFD:PreviewImageLength"), std::to_string(kNikonPreviewJpeg.size()));
      }
    }
  }
}

// The older forms: "Nikon\0\1\0" with the IFD behind it, and the D1's bare
// IFD, both with offsets from the file's TIFF header, in either order; the
// D1's serial number in tag 160 ("NO= 20025585").  The values agree with
// exiftool's where its table names them.
TEST(RavZTiffExifNikon, OlderNoteFormsAreRead) {
  using rav_test::NikonForm;
  for (const NikonForm form : {NikonForm::kBare, NikonForm::kShortHeader}) {
    for (const RavZByteOrder order : {RavZByteOrder::Big, RavZByteOrder::Little}) {
      for (const bool sameOrder : {true, false}) {
        SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(form) << " note "
                                        << (order == RavZByteOrder::Big ? "MM" : "II") << " same " << sameOrder);
        NikonValues v;
        v.form = form;
        v.noteOrder = order;
        v.iso = 400;
        v.wbRed = 1.5;
        v.wbBlue = 1.25;
        v.serialOld = "NO= 20025585";
        const RavZByteOrder fileOrder =
            sameOrder ? order : (order == RavZByteOrder::Big ? RavZByteOrder::Little : RavZByteOrder::Big);
        const std::vector<uint8_t> bytes = NikonFile(v, "NIKON D1 ", fileOrder, false);
        RavZTiffExifNikon nikon;
        ASSERT_EQ(ReadAll(nikon, bytes), 0);
        EXPECT_EQ(nikon.GetNoteForm(), form == NikonForm::kBare ? RavZTiffExifNikon::NoteForm::kBare
                                                                : RavZTiffExifNikon::NoteForm::kShortHeader);
        EXPECT_EQ(nikon.GetMakerNoteByteOrder(), order == RavZByteOrder::Big);
        EXPECT_EQ(nikon.GetISOSpeedRatings(), 400);
        EXPECT_EQ(nikon.GetSerialNumber(), 20025585);
        double r = 0, b = 0, g = 0;
        ASSERT_EQ(nikon.GetWBScales(r, b, g), 0);
        // The D1's levels (exiftool's WB_RBLevels below) times its factors.
        EXPECT_DOUBLE_EQ(r, 1.5 * 256 / 527);
        EXPECT_DOUBLE_EQ(b, 1.25 * 256 / 317);
        // The factory attaches the same note by Make.
        RavZTiffExifMakersRegister();
        RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
        RavZTiffExif plain;
        ASSERT_EQ(plain.Read(&storage), 0);
        RavZTiffExifNikon* attached = RavZTiffExifNikon::Cast(plain.GetMakerNoteObject().Get());
        ASSERT_NE(attached, nullptr);
        EXPECT_EQ(attached->GetISOSpeedRatings(), 400);
        // exiftool reads the bare form of the file's order with the main table.
        if (form != NikonForm::kBare || !sameOrder) continue;
        RavTestTempDir dir;
        RavTestExiftoolTags t;
        ASSERT_TRUE(RavTestExiftool(dir.writeFile("d1.tif", bytes.data(), bytes.size()), t));
        EXPECT_EQ(RavTestExiftoolValue(t, "Nikon:ISO"), "0 400");
        EXPECT_EQ(RavTestExiftoolValue(t, "Nikon:WB_RBLevels"), "1.5 1.25 1 1");
        EXPECT_EQ(RavTestExiftoolValue(t, "Nikon:SerialNumber"), "NO= 20025585");
      }
    }
  }
  // A value that is none of the forms is refused.
  RavZTiffExifNikon nikon;
  const uint8_t foreign[16] = {'F', 'O', 'R', 'E', 'I', 'G', 'N', 0};
  EXPECT_EQ(nikon.CheckMakerNoteHeader(foreign, sizeof foreign), -1);
}

// The colour balance's white-balance levels by version, plain and
// scrambled, in both note orders, against exiftool's decoding of the same
// note; then a serial number that is not the key, and a missing shutter
// count.
TEST(RavZTiffExifNikon, ColorBalanceLevelsAgreeWithExiftool) {
  const NikonBalanceCase cases[] = {
      {"0100", 72, -1, "WB_RBGGLevels"},  {"0102", 10, -1, "WB_RGGBLevels"},  {"0103", 20, -1, "WB_RGBGLevels"},
      {"0205", 18, 4, "WB_RGGBLevels"},   {"0204", 290, 284, "WB_RGGBLevels"}, {"0209", 294, 284, "WB_GRBGLevels"},
      {"0211", 300, 284, "WB_GRBGLevels"}, {"0213", 294, 284, "WB_RGGBLevels"}, {"0216", 288, 284, "WB_GRBGLevels"},
  };
  // Red 2.0, blue 1.5 of green 256 in each stored order.
  auto stored = [](const std::string& name) -> std::vector<uint16_t> {
    if (name == "WB_RBGGLevels") return {512, 384, 256, 256};
    if (name == "WB_RGGBLevels") return {512, 256, 256, 384};
    if (name == "WB_RGBGLevels") return {512, 256, 384, 256};
    return {256, 512, 384, 256};
  };
  const std::string serial = "6012345";
  const uint32_t count = 48213;
  for (const NikonBalanceCase& c : cases) {
    for (const RavZByteOrder order : {RavZByteOrder::Big, RavZByteOrder::Little}) {
      SCOPED_TRACE(testing::Message() << c.version << (order == RavZByteOrder::Big ? " MM" : " II"));
      const std::vector<uint16_t> levels = stored(c.exiftoolName);
      NikonValues v;
      v.noteOrder = order;
      v.serialNumber = serial;
      v.shutterCount = count;
      v.colorBalance = NikonBalance(c, levels.data(), order == RavZByteOrder::Big, 6012345 & 0xFF, count);
      const std::vector<uint8_t> bytes = NikonFile(v, "NIKON D3X");
      RavZTiffExifNikon nikon;
      ASSERT_EQ(ReadAll(nikon, bytes), 0);
      double r = 0, b = 0, g = 0;
      ASSERT_EQ(nikon.GetWBScales(r, b, g), 0);
      EXPECT_EQ(r, 2.0);
      EXPECT_EQ(b, 1.5);
      EXPECT_EQ(g, 1.0);
      RavTestTempDir dir;
      RavTestExiftoolTags t;
      ASSERT_TRUE(RavTestExiftool(dir.writeFile("balance.nef", bytes.data(), bytes.size()), t));
      EXPECT_EQ(RavTestExiftoolValue(t, std::string("Nikon:") + c.exiftoolName),
                std::to_string(levels[0]) + " " + std::to_string(levels[1]) + " " + std::to_string(levels[2]) + " " +
                    std::to_string(levels[3]));
      if (c.scrambledFrom < 0 || order == RavZByteOrder::Little) continue;
      // The note names another serial number: its key gives other levels,
      // to exiftool as to the parser (or none the parser takes).
      v.serialNumber = "6012346";
      const std::vector<uint8_t> wrong = NikonFile(v, "NIKON D3X");
      RavZTiffExifNikon misread;
      ASSERT_EQ(ReadAll(misread, wrong), 0);
      r = 7, b = 7;
      if (misread.GetWBScales(r, b, g) == 0) {
        EXPECT_FALSE(r == 2.0 && b == 1.5) << r << " " << b;
      }
      ASSERT_TRUE(RavTestExiftool(dir.writeFile("wrong.nef", wrong.data(), wrong.size()), t));
      const std::string misdecoded = RavTestExiftoolValue(t, std::string("Nikon:") + c.exiftoolName);
      EXPECT_NE(misdecoded, "<none>");
      EXPECT_NE(misdecoded, std::to_string(levels[0]) + " " + std::to_string(levels[1]) + " " +
                                std::to_string(levels[2]) + " " + std::to_string(levels[3]));
      // Without the shutter count there is no key.
      v.serialNumber = serial;
      v.shutterCount.reset();
      RavZTiffExifNikon keyless;
      ASSERT_EQ(ReadAll(keyless, NikonFile(v, "NIKON D3X")), 0);
      r = 7;
      EXPECT_NE(keyless.GetWBScales(r, b, g), 0);
      EXPECT_EQ(r, 7.0);
    }
  }
  // Versions of no known layout give no balance.
  for (const char* version : {"0101", "0218", "0800"}) {
    const uint16_t levels[4] = {512, 256, 256, 384};
    NikonValues v;
    v.serialNumber = serial;
    v.shutterCount = count;
    v.colorBalance = NikonBalance({version, 294, 284, "WB_RGGBLevels"}, levels, true, 6012345 & 0xFF, count);
    RavZTiffExifNikon nikon;
    ASSERT_EQ(ReadAll(nikon, NikonFile(v, "NIKON D3X")), 0);
    double r = 7, b = 7, g = 7;
    EXPECT_NE(nikon.GetWBScales(r, b, g), 0) << version;
    EXPECT_EQ(r, 7.0);
  }
}

// Tag 151's scrambled levels are taken only with both keys (the serial,
// tag 29, and the shutter count, tag 167) and when the two greens come out
// equal, as every camera writes them; otherwise tag 12's levels.
TEST(RavZTiffExifNikon, ScrambledBalanceNeedsBothKeysAndEqualGreens) {
  const uint16_t levels[4] = {256, 512, 384, 256};  // GRBG: red 2.0, blue 1.5
  const NikonBalanceCase layout = {"0209", 294, 284, "WB_GRBGLevels"};
  const uint32_t count = 48213;
  const struct {
    const char* what;
    bool serial, shutter;
    int32_t scrambledWith;  // the serial key the levels were scrambled with
    double red, blue;
  } cases[] = {
      {"both keys", true, true, 6012345 & 0xFF, 2.0, 1.5},
      {"no serial", false, true, 0, 1.305, 2.215},
      {"no shutter count", true, false, 6012345 & 0xFF, 1.305, 2.215},
      // Another serial's key: greens that differ.
      {"a wrong key", true, true, 0x17, 1.305, 2.215},
  };
  for (const auto& c : cases) {
    for (const RavZByteOrder order : {RavZByteOrder::Big, RavZByteOrder::Little}) {
      SCOPED_TRACE(testing::Message() << c.what << (order == RavZByteOrder::Big ? " MM" : " II"));
      NikonValues v;
      v.noteOrder = order;
      if (c.serial) v.serialNumber = "6012345";
      if (c.shutter) v.shutterCount = count;
      v.wbRed = 1.305;
      v.wbBlue = 2.215;
      v.colorBalance = NikonBalance(layout, levels, order == RavZByteOrder::Big, c.scrambledWith, count);
      RavZTiffExifNikon nikon;
      ASSERT_EQ(ReadAll(nikon, NikonFile(v, "NIKON D7000")), 0);
      double r = 0, b = 0, g = 0;
      ASSERT_EQ(nikon.GetWBScales(r, b, g), 0);
      EXPECT_NEAR(r, c.red, 1.0 / 256);
      EXPECT_NEAR(b, c.blue, 1.0 / 256);
      EXPECT_EQ(g, 1.0);
    }
  }
}

// The as-shot balance of every Nikon source against dcraw's camera
// multipliers for the same file: tag 12's levels are the multipliers
// except on the D1, whose levels the model's factors scale (red 256/527,
// blue 256/317); the colour balance of tag 151, plain and scrambled, gives
// its levels over green; where both tags are there, both readers take tag
// 151's.
TEST(RavZTiffExifNikon, AsShotBalanceAgreesWithDcraw) {
  struct Case {
    const char* name;
    const char* model;
    rav_test::NikonForm form;
    bool tag12;
    const char* balanceVersion;  // tag 151; null: none
    int32_t levelsAt, scrambledFrom;
    double red, blue;  // the expected scales
  };
  const double r12 = 506 / 256.0, b12 = 330 / 256.0;  // 1.9766 and 1.2891 as stored
  const Case cases[] = {
      {"D1 tag 12", "NIKON D1 ", rav_test::NikonForm::kBare, true, nullptr, 0, -1, r12 * 256 / 527, b12 * 256 / 317},
      {"D1X tag 12", "NIKON D1X", rav_test::NikonForm::kOwnHeader, true, nullptr, 0, -1, r12, b12},
      {"D70 tag 12", "NIKON D70", rav_test::NikonForm::kOwnHeader, true, nullptr, 0, -1, r12, b12},
      {"D100 tag 12", "NIKON D100 ", rav_test::NikonForm::kOwnHeader, true, nullptr, 0, -1, r12, b12},
      {"0100", "NIKON D3X", rav_test::NikonForm::kOwnHeader, false, "0100", 72, -1, 2.0, 1.5},
      {"0102", "NIKON D3X", rav_test::NikonForm::kOwnHeader, false, "0102", 10, -1, 2.0, 1.5},
      {"0103", "NIKON D3X", rav_test::NikonForm::kOwnHeader, false, "0103", 20, -1, 2.0, 1.5},
      {"0204 scrambled", "NIKON D3X", rav_test::NikonForm::kOwnHeader, false, "0204", 290, 284, 2.0, 1.5},
      {"0102 and tag 12", "NIKON D70", rav_test::NikonForm::kOwnHeader, true, "0102", 10, -1, 2.0, 1.5},
  };
  if (!RavTestToolInstalled("dcraw")) GTEST_SKIP() << "dcraw is not installed";
  RavTestTempDir dir;
  const int w = 64, h = 48;  // dcraw takes no raw image under 22 samples a side
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NikonValues v;
    v.form = c.form;
    if (c.tag12) {
      v.wbRed = 1.9766;
      v.wbBlue = 1.2891;
    }
    if (c.balanceVersion) {
      const std::string version = c.balanceVersion;
      // Red 2.0, blue 1.5 of green 256 in each version's stored order.
      const std::vector<uint16_t> levels = version == "0100"   ? std::vector<uint16_t>{512, 384, 256, 256}
                                           : version == "0103" ? std::vector<uint16_t>{512, 256, 384, 256}
                                                               : std::vector<uint16_t>{512, 256, 256, 384};
      v.serialNumber = "6012345";
      v.shutterCount = 48213;
      // dcraw reads 608 bytes of a scrambled balance.
      v.colorBalance = NikonBalance({c.balanceVersion, c.levelsAt, c.scrambledFrom, ""}, levels.data(), true,
                                    6012345 & 0xFF, 48213, 700);
    }
    RavTestNefOptions o;
    o.model = c.model;
    o.width = w;
    o.height = h;
    o.compression = 1;
    o.data = rav_test::PackTwelve(RavTestNoisyImage(w, h, 12, 9), w, h, true);
    const std::vector<uint8_t> bytes = rav_test::WithNikonNote(RavTestNefFile(o, nullptr), v);
    RavZTiffExifNikon nikon;
    ASSERT_EQ(ReadAll(nikon, bytes), 0);
    double r = 0, b = 0, g = 0;
    ASSERT_EQ(nikon.GetWBScales(r, b, g), 0);
    EXPECT_NEAR(r, c.red, 1e-9);
    EXPECT_NEAR(b, c.blue, 1e-9);
    EXPECT_EQ(g, 1.0);
    double m[4] = {};
    ASSERT_TRUE(RavTestDcrawCameraMultipliers(dir, "balance.nef", bytes, m));
    EXPECT_NEAR(r, m[0] / m[1], 1e-5);
    EXPECT_NEAR(b, m[2] / m[1], 1e-5);
  }
}

// Seeds of fuzz/maker_notes (selector 1); written with
// RAV_WRITE_MAKER_NOTE_SEEDS=folder.
TEST(RavZTiffExifNikon, FuzzSeedsRead) {
  RavTestNefOptions o;
  o.width = 16;
  o.height = 4;
  o.data.assign(32, 1);
  NikonValues preview = NikonSample();
  preview.preview = kNikonPreviewJpeg;
  NikonValues d1;
  d1.form = rav_test::NikonForm::kBare;
  d1.iso = 400;
  d1.serialOld = "NO= 20025585";
  NikonValues shortHeader = d1;
  shortHeader.form = rav_test::NikonForm::kShortHeader;
  shortHeader.noteOrder = RavZByteOrder::Little;
  NikonValues balance;
  balance.serialNumber = "6012345";
  balance.shutterCount = 48213;
  const uint16_t levels[4] = {256, 512, 384, 256};
  balance.colorBalance = NikonBalance({"0209", 294, 284, "WB_GRBGLevels"}, levels, true, 6012345 & 0xFF, 48213);
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = {
      {"nikon_tiff.bin", NikonFile(NikonSample())},
      {"nikon_nef_ii.bin", rav_test::WithNikonNote(RavTestNefFile(o, nullptr), NikonSample())},
      {"nikon_preview_ii.bin", NikonFile(preview, "NIKON D3X", RavZByteOrder::Little)},
      {"nikon_d1_bare.bin", NikonFile(d1, "NIKON D1 ")},
      {"nikon_short_header.bin", NikonFile(shortHeader, "E990", RavZByteOrder::Little)},
      {"nikon_balance_0209.bin", NikonFile(balance)},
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
