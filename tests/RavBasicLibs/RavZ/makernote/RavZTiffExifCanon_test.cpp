// The Canon parser over writer-built notes and heaps: what it reads agrees
// with exiftool, the model-dependent values, the camera-data end, hostile
// heaps, and the factory attaching it by Make.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZMakerNoteRegister.h"
#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifMinolta.h"
#include "RavZ/makernote/RavZTiffExifOlympus.h"
#include "support/RavTestExiftool.h"
#include "support/RavTestRawContainers.h"
#include "support/RavTestTempDir.h"
#include "support/maker_note_values.h"

namespace {

using rav_test::CanonValues;

// ColorData of the 20D kind (582 values): entries of five from value 25.
std::vector<uint16_t> ColorData(size_t count) {
  std::vector<uint16_t> c(count);
  for (size_t i = 0; i < count; ++i) c[i] = static_cast<uint16_t>(300 + 7 * i);
  return c;
}

// Values a camera could store, none of them flat.
CanonValues CanonSample() {
  CanonValues v;
  v.modelId = 0x80000175;
  v.firmware = "Firmware Version 1.0.7";
  v.imageType = "Canon EOS 20D";
  v.tag8 = 1234567;
  v.tag12 = 890123;
  v.shotInfo = std::vector<uint16_t>{1, 160, 224, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  v.sensorInfo = std::vector<uint16_t>{5792, 3804, 1, 1, 168, 56, 5783, 3799, 0, 0, 0, 0, 0, 0, 0, 0};
  v.processingInfo = std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  v.colorData = ColorData(582);
  std::vector<uint16_t> table(3 * 24);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(900 + 3 * i);
  v.wbTable = table;
  v.colorSpace = 2;
  v.lensModel = "EF24-105mm f/4L IS USM";
  std::vector<uint16_t> settings(46, 0);
  settings[0] = 2 * 46;                     // the record's size in bytes
  settings[22] = 137;                       // lens type
  settings[23] = 105, settings[24] = 24, settings[25] = 1;  // focal lengths, units
  settings[26] = 128, settings[27] = 320;   // f/4 and f/32 in Canon's code
  v.cameraSettings = settings;
  return v;
}

std::vector<uint8_t> CanonTiff(const CanonValues& v, RavZByteOrder order = RavZByteOrder::Little) {
  rav_test::MakerFile file("Canon", "Canon EOS 20D", order);
  file.tiff().setLongs(file.exif(), 40962, {6000});
  file.tiff().setLongs(file.exif(), 40963, {4000});
  file.tiff().setShorts(file.exif(), 40961, {65535});
  file.setNote(rav_test::CanonNote(v, order));
  return file.build();
}

int16_t ReadAll(RavZTiffExifCanon& canon, const std::vector<uint8_t>& bytes) {
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  return canon.Read(&storage);
}

std::string Join(const uint16_t* v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::to_string(v[i]);
  return s;
}

TEST(RavZTiffExifCanon, NoteValuesAgreeWithExiftool) {
  const CanonValues v = CanonSample();
  for (RavZByteOrder order : {RavZByteOrder::Little, RavZByteOrder::Big}) {
    SCOPED_TRACE(order == RavZByteOrder::Big ? "MM" : "II");
    const std::vector<uint8_t> bytes = CanonTiff(v, order);
    RavTestTempDir dir;
    RavTestExiftoolTags t;
    ASSERT_TRUE(RavTestExiftool(dir.writeFile("canon.tif", bytes.data(), bytes.size()), t));
    const auto et = [&](const char* name) { return RavTestExiftoolValue(t, std::string("Canon:") + name); };
    RavZTiffExifCanon canon;
    ASSERT_EQ(ReadAll(canon, bytes), 0);
    uint32_t model = 0, second = 0;
    ASSERT_EQ(canon.GetModelIdRecord(model, second), 0);
    EXPECT_EQ(std::to_string(model), et("CanonModelID"));
    RavZString text;
    ASSERT_EQ(canon.GetFirmwareText(text), 0);
    EXPECT_EQ(std::string(text), et("CanonFirmwareVersion"));
    ASSERT_EQ(canon.GetImageTypeText(text), 0);
    EXPECT_EQ(std::string(text), et("CanonImageType"));
    int32_t n = 0;
    ASSERT_EQ(canon.GetNoteTagLong(8, n), 0);
    EXPECT_EQ(std::to_string(n), et("FileNumber"));
    ASSERT_EQ(canon.GetNoteTagLong(12, n), 0);
    EXPECT_EQ(std::to_string(n), et("SerialNumber"));
    uint16_t sensor[16];
    ASSERT_EQ(canon.GetSensorInfo(sensor), 0);
    EXPECT_EQ(std::to_string(sensor[0]), et("SensorWidth"));
    EXPECT_EQ(std::to_string(sensor[1]), et("SensorHeight"));
    EXPECT_EQ(std::to_string(sensor[4]), et("SensorLeftBorder"));
    EXPECT_EQ(std::to_string(sensor[7]), et("SensorBottomBorder"));
    EXPECT_EQ(canon.GetSensorWidth(), 5792);
    uint16_t shot[32];
    int32_t count = 0;
    ASSERT_EQ(canon.GetShotInfo(shot, &count), 0);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(std::to_string(shot[6]), et("WhiteBalance"));
    EXPECT_EQ(std::to_string(shot[8]), et("SequenceNumber"));
    uint16_t processing[11];
    ASSERT_EQ(canon.GetProcessingInfo(processing), 0);
    EXPECT_EQ(std::to_string(processing[0]), et("ToneCurve"));
    EXPECT_EQ(std::to_string(processing[3]), et("SensorRedLevel"));
    EXPECT_EQ(std::to_string(processing[6]), et("WhiteBalanceBlue"));
    EXPECT_EQ(std::to_string(processing[8]), et("ColorTemperature"));
    _RAVTIFFEXIFCANON_COLOR_DATA colors[28];
    ASSERT_EQ(canon.GetColorData(colors, model), 0);
    EXPECT_EQ(Join(&colors[0].red, 4), et("WB_RGGBLevelsAsShot"));
    EXPECT_EQ(std::to_string(colors[0].kelvin), et("ColorTempAsShot"));
    EXPECT_EQ(Join(&colors[2].red, 4), et("WB_RGGBLevelsDaylight"));
    EXPECT_EQ(std::to_string(canon.GetExifColorSpace()), et("ColorSpace"));
    RavZString lens;
    ASSERT_EQ(canon.GetLensName(lens, false), 0);
    EXPECT_EQ(std::string(lens), et("LensModel"));
    ASSERT_EQ(canon.GetLensName(lens, true), 0);
    EXPECT_EQ(std::string(lens), "137");
    EXPECT_DOUBLE_EQ(canon.GetLensSpecification()[0], 24.0);
    EXPECT_DOUBLE_EQ(canon.GetLensSpecification()[1], 105.0);
    EXPECT_NEAR(canon.GetLensSpecification()[2], 4.0, 1e-9);
    std::vector<_RAVTIFFEXIFCANON_WB_PARAM> wb;
    ASSERT_EQ(canon.GetWBTable(wb), 0);
    ASSERT_EQ(wb.size(), 3u);
    EXPECT_EQ(wb[2].values[23], 900 + 3 * 71);
  }
}

// ColorData of a version: count values, the version in value 0, the
// others distinct and below 32768 (exiftool reads them signed).
std::vector<uint16_t> VersionedColorData(size_t count, int16_t version) {
  std::vector<uint16_t> c(count);
  for (size_t i = 0; i < count; ++i) c[i] = static_cast<uint16_t>(300 + (7 * i) % 30011);
  c[0] = static_cast<uint16_t>(version);
  return c;
}

// A camera JPEG's colour data: where each version (told by the tag's
// length) keeps its as-shot and auto entries, against exiftool.  The note
// is attached by the factory, as for any JPEG, and its file has no CR2
// layout.
TEST(RavZTiffExifCanon, ColorDataEntriesStartWhereTheirVersionPutsThem) {
  RavZTiffExifMakersRegister();
  struct Version {
    size_t count;
    int16_t version;
    int asShot;  // the entries' indexes
    int automatic;
  };
  for (const Version c : {Version{582, 0, 0, 1}, Version{653, 0, 2, 0}, Version{796, 1, 0, 1},
                          Version{692, 3, 0, 1}, Version{1250, 6, 0, 1}, Version{5120, -3, 0, 1},
                          Version{5120, -4, 0, 1}, Version{1273, 10, 0, 1}, Version{1312, 10, 0, 1},
                          Version{1560, 14, 0, 1}, Version{1820, 16, 0, 1}, Version{3656, 33, 0, 1},
                          Version{3973, 34, 0, 1}}) {
    SCOPED_TRACE(std::to_string(c.count) + " " + std::to_string(c.version));
    CanonValues v;
    v.modelId = 0x80000300;
    v.colorData = VersionedColorData(c.count, c.version);
    rav_test::MakerFile file("Canon", "Canon EOS Camera");
    file.setNote(rav_test::CanonNote(v));
    const std::vector<uint8_t> bytes = file.buildJpeg();
    RavTestTempDir dir;
    RavTestExiftoolTags t;
    ASSERT_TRUE(RavTestExiftool(dir.writeFile("canon.jpg", bytes.data(), bytes.size()), t));
    const auto et = [&](const char* name) { return RavTestExiftoolValue(t, std::string("Canon:") + name); };
    RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
    RavZTiffExif plain;
    ASSERT_EQ(plain.Read(&storage), 0);
    auto* canon = dynamic_cast<RavZTiffExifCanon*>(plain.GetMakerNoteObject().Get());
    ASSERT_NE(canon, nullptr);
    _RAVTIFFEXIFCANON_COLOR_DATA colors[28];
    ASSERT_EQ(canon->GetColorData(colors, *v.modelId), 0);
    EXPECT_EQ(Join(&colors[c.asShot].red, 4), et("WB_RGGBLevelsAsShot"));
    EXPECT_EQ(std::to_string(colors[c.asShot].kelvin), et("ColorTempAsShot"));
    EXPECT_EQ(Join(&colors[c.automatic].red, 4), et("WB_RGGBLevelsAuto"));
    EXPECT_EQ(std::to_string(colors[c.automatic].kelvin), et("ColorTempAuto"));
  }
}

// The lens data from the camera settings: the focal range and
// the one f-number they hold (the widest opening, exiftool's MaxAperture),
// none for a code of 0; the smallest opening is no end of the range.
TEST(RavZTiffExifCanon, LensSpecificationHoldsTheSettingsOneFNumber) {
  struct Case {
    uint16_t shortest, longest, widest, smallest;
    const char* text;
  };
  for (const Case c : {Case{18, 55, 128, 309, "18-55mm F/4.0"}, Case{28, 135, 0, 320, "28-135mm"}}) {
    SCOPED_TRACE(c.text);
    CanonValues v;
    std::vector<uint16_t> settings(46, 0);
    settings[0] = 2 * 46;  // the record's size in bytes
    settings[23] = c.longest, settings[24] = c.shortest, settings[25] = 1;
    settings[26] = c.widest, settings[27] = c.smallest;
    v.cameraSettings = settings;
    const std::vector<uint8_t> bytes = CanonTiff(v);
    RavTestTempDir dir;
    RavTestExiftoolTags t;
    ASSERT_TRUE(RavTestExiftool(dir.writeFile("canon.tif", bytes.data(), bytes.size()), t));
    RavZTiffExifCanon canon;
    ASSERT_EQ(ReadAll(canon, bytes), 0);
    RavZString lens;
    ASSERT_EQ(canon.GetLensName(lens, false), 0);
    EXPECT_EQ(std::string(lens), c.text);
    const double* range = canon.GetLensSpecification();
    EXPECT_EQ(range[2], range[3]);
    const std::string widest = RavTestExiftoolValue(t, "Canon:MaxAperture");
    if (c.widest == 0) {
      EXPECT_EQ(widest, "<none>");
      EXPECT_EQ(range[2], 0.0);
    } else {
      EXPECT_NEAR(range[2], std::stod(widest), 1e-9);
    }
  }
}

// A CRW heap: the CIFF records against exiftool's CanonRaw reading.
TEST(RavZTiffExifCanon, HeapRecordsAgreeWithExiftool) {
  CanonValues v;
  v.modelId = 0x80000168;
  v.modelId2 = 0x12345;
  v.firmware = "Firmware Version 1.1.1";
  v.imageType = "CRW:EOS 10D CMOS RAW";
  v.shotInfo = std::vector<uint16_t>{1, 160, 224, 0, 2, 3, 4, 5};
  v.ciffWB = std::vector<_RAVCIFF_WB_PARAM>();
  for (uint16_t i = 0; i < 10; ++i)
    v.ciffWB->push_back({static_cast<uint16_t>(1800 + 11 * i), 1024, 1030, static_cast<uint16_t>(1500 - 9 * i)});
  v.ciffWhiteBits = 12;
  v.ciffJpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  v.ciffThumbnail = {0xFF, 0xD8, 0, 0xFF, 0xD9};
  const std::vector<uint8_t> bytes = RavTestCanonHeapFile(std::vector<uint8_t>(600, 7), 1, 3088, 2056,
                                                          "Canon EOS 10D", &v);
  RavTestTempDir dir;
  RavTestExiftoolTags t;
  ASSERT_TRUE(RavTestExiftool(dir.writeFile("canon.crw", bytes.data(), bytes.size()), t));
  const auto et = [&](const char* name) {
    const std::string key = name;
    for (const auto& [k, values] : t)
      if (k.size() > key.size() && k.compare(k.size() - key.size() - 1, std::string::npos, ":" + key) == 0)
        return values.front();
    return std::string("<none>");
  };
  RavZTiffExifCanon canon;
  ASSERT_EQ(ReadAll(canon, bytes), 0);
  EXPECT_TRUE(canon.IsCRW());
  uint32_t model = 0, second = 0;
  ASSERT_EQ(canon.GetModelIdRecord(model, second), 0);
  EXPECT_EQ(std::to_string(model), et("CanonModelID"));
  EXPECT_EQ(second, 0x12345u);
  uint32_t record[2];
  ASSERT_EQ(canon.GetCIFFRecord22580(record), 0);
  EXPECT_EQ(record[1], 0x12345u);
  RavZString text;
  ASSERT_EQ(canon.GetFirmwareText(text), 0);
  EXPECT_EQ(std::string(text), et("CanonFirmwareVersion"));
  EXPECT_EQ(std::to_string(canon.GetSensorWidth()), et("SensorWidth"));
  EXPECT_EQ(std::to_string(canon.GetSensorHeight()), et("SensorHeight"));
  EXPECT_EQ(canon.GetTag0081Value(), 26);
  uint16_t shot[32];
  ASSERT_EQ(canon.GetShotInfo(shot, nullptr), 0);
  EXPECT_EQ(std::to_string(shot[6]), et("WhiteBalance"));
  std::vector<_RAVCIFF_WB_PARAM> wb;
  ASSERT_EQ(canon.GetCIFFWBTable(wb), 0);
  ASSERT_EQ(wb.size(), 10u);
  EXPECT_EQ(Join(&wb[0].red, 4), et("WB_RGGBLevelsAuto"));
  EXPECT_EQ(Join(&wb[4].red, 4), et("WB_RGGBLevelsTungsten"));
  double white = 0;
  ASSERT_EQ(canon.GetCIFFWhiteValue(white), 0);
  EXPECT_EQ(white, 4096.0);
  RavZBufferINT8U table;
  ASSERT_EQ(canon.GetCIFFDecoderTable(table), 0);
  ASSERT_EQ(table.GetValidCount(), 16);
  EXPECT_EQ(std::to_string(table[0]), et("DecoderTableNumber"));
  EXPECT_EQ(std::to_string(table[8] | table[9] << 8), et("CompressedDataOffset"));
  const int64_t thumb = canon.GetCIFFJpegOffset(0), preview = canon.GetCIFFJpegOffset(1);
  ASSERT_GT(thumb, 0);
  ASSERT_GT(preview, 0);
  EXPECT_EQ(bytes[thumb + 2], 0);
  EXPECT_EQ(bytes[preview + 2], 0xFF);
  // The compact models' tables have no public layout: not found.
  std::vector<_RAVCIFF_WB_PARAM> compact;
  EXPECT_NE(canon.GetCompactWBTable(compact), 0);
}

// A heap whose two version bytes are 0 reads like any other (exiftool reads
// it too); another version and the rest of the signature still count.
TEST(RavZTiffExifCanon, HeapWithZeroVersionBytesReads) {
  CanonValues v;
  v.modelId = 0x1140000;
  v.shotInfo = std::vector<uint16_t>{1, 160, 224, 0, 2, 3, 4, 5};
  std::vector<uint8_t> bytes = RavTestCanonHeapFile(std::vector<uint8_t>(64, 1), 1, 16, 8, "Canon EOS D30", &v);
  ASSERT_EQ(bytes[14], 2);
  bytes[14] = bytes[15] = 0;
  RavTestTempDir dir;
  RavTestExiftoolTags t;
  ASSERT_TRUE(RavTestExiftool(dir.writeFile("canon.crw", bytes.data(), bytes.size()), t));
  RavZTiffExifCanon canon;
  ASSERT_EQ(ReadAll(canon, bytes), 0);
  EXPECT_TRUE(canon.IsCRW());
  uint32_t model = 0, second = 0;
  ASSERT_EQ(canon.GetModelIdRecord(model, second), 0);
  EXPECT_EQ(std::to_string(model), RavTestExiftoolValue(t, "CanonRaw:CanonModelID"));
  EXPECT_TRUE(RavZTiffExifCanon::CheckCIFFHeader(bytes.data(), 16));
  std::vector<uint8_t> other = bytes;
  other[13] = 'X';  // "HEAPCCDX"
  EXPECT_FALSE(RavZTiffExifCanon::CheckCIFFHeader(other.data(), 16));
  other = bytes;
  other[15] = 1;
  EXPECT_FALSE(RavZTiffExifCanon::CheckCIFFHeader(other.data(), 16));
  EXPECT_FALSE(RavZTiffExifCanon::CheckCIFFHeader(bytes.data(), 15));
}

// Colour-data start by model and layout for a length of no known version
// (a file of another model and no CR2 layout has none), the
// custom-function flag, the sRAW kind.
TEST(RavZTiffExifCanon, ModelDependentValues) {
  struct Case {
    uint32_t model;
    bool cr2;
    size_t start;  // 0: no entries
  };
  for (const Case c : {Case{0x80000175, false, 25}, Case{0x80000189, true, 25}, Case{0x80000174, true, 24},
                       Case{0x80000188, false, 24}, Case{0x80000218, true, 63}, Case{0x80000300, false, 0}}) {
    SCOPED_TRACE(c.model);
    CanonValues v;
    v.modelId = c.model;
    v.colorData = ColorData((c.start ? c.start : 24) + 5 * 28);
    RavTestCr2Options o;
    o.width = 16;
    o.height = 8;
    o.frame = std::vector<uint8_t>(32, 1);
    const std::vector<uint8_t> bytes = c.cr2 ? rav_test::WithCanonNote(RavTestCr2File(o, nullptr), v) : CanonTiff(v);
    RavZTiffExifCanon canon;
    ASSERT_EQ(ReadAll(canon, bytes), 0);
    EXPECT_EQ(canon.IsCR2Layout(), c.cr2);
    _RAVTIFFEXIFCANON_COLOR_DATA colors[28];
    if (c.start == 0) {
      EXPECT_NE(canon.GetColorData(colors, c.model), 0);
      continue;
    }
    ASSERT_EQ(canon.GetColorData(colors, c.model), 0);
    EXPECT_EQ(colors[0].red, 300 + 7 * c.start);
    EXPECT_EQ(colors[27].kelvin, 300 + 7 * (c.start + 5 * 27 + 4));
    // One value short of the last entry fails.
    v.colorData->pop_back();
    const std::vector<uint8_t> shorter = c.cr2 ? rav_test::WithCanonNote(RavTestCr2File(o, nullptr), v) : CanonTiff(v);
    ASSERT_EQ(ReadAll(canon, shorter), 0);
    EXPECT_NE(canon.GetColorData(colors, c.model), 0);
  }
  // Custom-function flag of 0x80000218 at position 37; past the array false.
  for (const auto& [size, expected] : {std::pair<size_t, bool>{38, true}, {37, false}}) {
    CanonValues v;
    v.customFunctions = std::vector<uint32_t>(size, 0);
    if (size > 37) (*v.customFunctions)[37] = 1;
    RavZTiffExifCanon canon;
    ASSERT_EQ(ReadAll(canon, CanonTiff(v)), 0);
    EXPECT_EQ(canon.CheckModelIdGroup(0x80000218), expected) << size;
  }
  // sRAW kind by model group and width.
  struct Kind {
    uint32_t model;
    int width;
    int sRaw;
    const char* text;
  };
  for (const Kind k : {Kind{0x80000218, 3200, 4, "sRAW2"}, Kind{0x80000218, 3201, 4, "sRAW1"},
                       Kind{0x80000250, 3801, 4, "mRAW"}, Kind{0x80000250, 3800, 4, "sRAW"},
                       Kind{0x80000300, 3801, 4, "sRAW"}, Kind{0x80000218, 3200, 0, ""}}) {
    RavTestCr2Options o;
    o.width = k.width;
    o.height = 8;
    o.frame = std::vector<uint8_t>(32, 1);
    o.sRawType = k.sRaw;
    CanonValues v;
    v.modelId = k.model;
    RavZTiffExifCanon canon;
    ASSERT_EQ(ReadAll(canon, rav_test::WithCanonNote(RavTestCr2File(o, nullptr), v)), 0);
    EXPECT_EQ(std::string(canon.GetSRawKindText()), k.text) << std::hex << k.model << std::dec << " " << k.width;
  }
}

// The camera-data end is the file's length; one byte less fails.
TEST(RavZTiffExifCanon, CameraDataEndIsTheFilesEnd) {
  RavTestCr2Options o;
  o.width = 16;
  o.height = 8;
  o.frame = std::vector<uint8_t>(40, 3);
  CanonValues v = CanonSample();
  const std::vector<std::vector<uint8_t>> files = {
      CanonTiff(v), rav_test::WithCanonNote(RavTestCr2File(o, nullptr), v),
      RavTestCanonHeapFile(std::vector<uint8_t>(300, 1), 1, 16, 8, "Canon EOS D30", &v)};
  for (const auto& bytes : files) {
    SCOPED_TRACE(bytes.size());
    int64_t end = 0;
    RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
    ASSERT_EQ(RavZTiffExifCanon::GetCameraDataEnd(&storage, end), 0);
    // The writer pads the note to an even length.
    EXPECT_GE(end, static_cast<int64_t>(bytes.size()) - 1);
    EXPECT_LE(end, static_cast<int64_t>(bytes.size()));
    RavZStorageMemBrowse cut(bytes.data(), static_cast<LONG>(end - 1));
    EXPECT_EQ(RavZTiffExifCanon::GetCameraDataEnd(&cut, end), -1);
  }
}

// Hostile heaps: nesting beyond eight levels, a record outside its heap, a
// table pointer past the heap.
TEST(RavZTiffExifCanon, HostileHeapsAreRefused) {
  rav_test::CiffHeap top;
  rav_test::CiffHeap* h = &top;
  for (int depth = 0; depth < 9; ++depth) h = &h->addHeap(0x300A);
  h->add(0x1834 & 0x3FFF, rav_test::Le32s({0x80000168}));
  RavZTiffExifCanon canon;
  EXPECT_NE(ReadAll(canon, rav_test::CiffFile(top)), 0);
  rav_test::CiffHeap flat;
  flat.add(0x080B, {'a', 0});
  std::vector<uint8_t> bytes = rav_test::CiffFile(flat);
  ASSERT_EQ(ReadAll(canon, bytes), 0);
  // The record's size (bytes 26 + 2 + 2 .. of the table) made larger than the heap.
  const size_t tableAt = 26 + (bytes[bytes.size() - 4] | bytes[bytes.size() - 3] << 8);
  bytes[tableAt + 2 + 2 + 1] = 0x40;
  EXPECT_NE(ReadAll(canon, bytes), 0);
  std::vector<uint8_t> pointer = rav_test::CiffFile(flat);
  pointer[pointer.size() - 2] = 0x7F;
  EXPECT_NE(ReadAll(canon, pointer), 0);
}

// The Canon sample's TIFF (little-endian) whose note was moved without its
// value offsets mended, as editing software does: every offset of the note
// IFD points `delta` bytes off where its values lie.
std::vector<uint8_t> CanonShiftedTiff(int32_t delta) {
  rav_test::MakerFile file("Canon", "Canon EOS 20D");
  file.setNote(rav_test::CanonNote(CanonSample()));
  std::vector<uint8_t> bytes = file.build();
  const size_t at = static_cast<size_t>(file.noteAt());
  const auto u16 = [&](size_t i) { return static_cast<uint32_t>(bytes[i] | bytes[i + 1] << 8); };
  const auto u32 = [&](size_t i) { return u16(i) | u16(i + 2) << 16; };
  constexpr uint32_t kTypeSize[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  for (uint32_t e = 0, n = u16(at); e < n; ++e) {
    const size_t entry = at + 2 + 12 * size_t{e};
    const uint32_t type = u16(entry + 2);
    if (type > 12 || static_cast<uint64_t>(kTypeSize[type]) * u32(entry + 4) <= 4) continue;
    const uint32_t offset = u32(entry + 8) + static_cast<uint32_t>(delta);
    for (int b = 0; b < 4; ++b) bytes[entry + 8 + b] = static_cast<uint8_t>(offset >> (8 * b));
  }
  return bytes;
}

// A note moved without its offsets mended reads its records from other
// bytes: the records that carry their size do not check, so the parser
// gives no value of its records (no lens text, firmware, image type,
// colour data or balance table), the plain read's lens text (the per-file
// document's lens item) is none, and an export leaves the note out and
// reports it dropped.  The same note in place gives them all.
TEST(RavZTiffExifCanon, ANoteWhoseRecordsDoNotCheckGivesNoValues) {
  RavZTiffExifMakersRegister();
  for (const int32_t delta : {0, -256, -64, 2}) {
    SCOPED_TRACE(delta);
    const bool moved = delta != 0;
    const std::vector<uint8_t> bytes = CanonShiftedTiff(delta);
    RavZTiffExifCanon canon;
    ASSERT_EQ(ReadAll(canon, bytes), 0);
    ASSERT_GT(canon.GetMakerNoteTagCount(), 10);
    EXPECT_EQ(canon.RecordsCheck(), !moved);
    RavZString text;
    EXPECT_EQ(canon.GetLensName(text, false) == 0, !moved) << static_cast<const char*>(text);
    EXPECT_EQ(canon.GetLensName(text, true) == 0, !moved);
    EXPECT_EQ(canon.GetFirmwareText(text) == 0, !moved);
    EXPECT_EQ(canon.GetImageTypeText(text) == 0, !moved);
    _RAVTIFFEXIFCANON_COLOR_DATA colors[28];
    EXPECT_EQ(canon.GetColorData(colors, 0x80000175) == 0, !moved);
    std::vector<_RAVTIFFEXIFCANON_WB_PARAM> table;
    EXPECT_EQ(canon.GetWBTable(table) == 0, !moved);
    uint16_t shot[32];
    EXPECT_EQ(canon.GetShotInfo(shot, nullptr) == 0, !moved);
    {
      RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
      RavZTiffExif plain;
      ASSERT_EQ(plain.Read(&storage), 0);
      EXPECT_EQ(plain.GetLensName(text, false) == 0, !moved) << static_cast<const char*>(text);
    }
    std::unique_ptr<RavZTiffExif> out(canon.CreateExportExif(8, 4, 8, 3, nullptr, nullptr, 72, 72, 0, 0, nullptr,
                                                             false, true, 1, 0x0230, true, nullptr));
    ASSERT_NE(out, nullptr);
    RavZBufferINT8U written;
    ASSERT_EQ(out->WriteToBuffer(written), 0);
    EXPECT_EQ(out->IsMakerNoteDropped(), moved);
    RavZTiffExif back;
    RavZStorageMemBrowse storage(written.GetAt(0), written.GetValidCount());
    ASSERT_EQ(back.Read(&storage), 0);
    EXPECT_EQ(back.GetExifTag(nullptr, 0, 37500, nullptr) == 0, !moved);
  }
}

// Every maker's note entries that hold a file offset (to data outside the
// note, which an export does not carry where it stood) are left out of an
// exported note, the rest kept: Canon's raw data and original decision
// data offsets, the Minolta and older Olympus preview starts.  exiftool
// reads the exported Canon note without a warning.
TEST(RavZTiffExifCanon, ExportsLeaveOutEntriesHoldingFileOffsets) {
  struct Maker {
    const char* make;
    std::function<std::unique_ptr<RavZTiffExifWithMakerNote>()> parser;
    std::function<rav_test::MakerNote()> note;
    std::vector<uint16_t> offsets;
    uint16_t kept;
  };
  const RavZByteOrder order = RavZByteOrder::Little;
  const Maker makers[] = {
      {"Canon", [] { return std::make_unique<RavZTiffExifCanon>(); },
       [&] {
         CanonValues v = CanonSample();
         v.tag129 = 4000;
         v.tag131 = 5000;
         return rav_test::CanonNote(v, order);
       },
       {0x0081, 0x0083}, 0x0010},
      {"KONICA MINOLTA", [] { return std::make_unique<RavZTiffExifMinolta>(); },
       [&] {
         rav_test::MakerNote n = rav_test::MakerNote::Minolta(order);
         n.ifd.setLongs(0x0088, {4000});
         n.ifd.setLongs(0x0089, {600});
         n.ifd.setLongs(0x0101, {3});
         return n;
       },
       {0x0088}, 0x0101},
      {"OLYMPUS OPTICAL CO.,LTD", [] { return std::make_unique<RavZTiffExifOlympus>(); },
       [&] {
         rav_test::MakerNote n = rav_test::MakerNote::OlympusOld(order);
         n.ifd.setLongs(0x0088, {4000});
         n.ifd.setLongs(0x0089, {600});
         n.ifd.setShorts(0x0201, {2});
         return n;
       },
       {0x0088}, 0x0201},
  };
  RavTestTempDir dir;
  for (const Maker& m : makers) {
    SCOPED_TRACE(m.make);
    rav_test::MakerFile file(m.make, "Model", order);
    file.setNote(m.note());
    const std::vector<uint8_t> bytes = file.build();
    std::unique_ptr<RavZTiffExifWithMakerNote> source = m.parser();
    RavZStorageMemBrowse in(bytes.data(), static_cast<LONG>(bytes.size()));
    ASSERT_EQ(source->Read(&in), 0);
    for (uint16_t tag : m.offsets) ASSERT_NE(source->GetMakerNoteIFD().FindTagPointer(tag), nullptr) << tag;
    std::unique_ptr<RavZTiffExif> out(source->CreateExportExif(8, 4, 8, 3, nullptr, nullptr, 72, 72, 0, 0, nullptr,
                                                               false, true, 1, 0x0230, true, nullptr));
    ASSERT_NE(out, nullptr);
    RavZBufferINT8U written;
    ASSERT_EQ(out->WriteToBuffer(written), 0);
    ASSERT_FALSE(out->IsMakerNoteDropped());
    std::unique_ptr<RavZTiffExifWithMakerNote> back = m.parser();
    RavZStorageMemBrowse again(written.GetAt(0), written.GetValidCount());
    ASSERT_EQ(back->Read(&again), 0);
    EXPECT_NE(back->GetMakerNoteIFD().FindTagPointer(m.kept), nullptr);
    for (uint16_t tag : m.offsets) EXPECT_EQ(back->GetMakerNoteIFD().FindTagPointer(tag), nullptr) << tag;
    if (std::string(m.make) == "Canon") {
      RavTestExiftoolTags t;
      ASSERT_TRUE(RavTestExiftool(dir.writeFile("export.tif", written.GetAt(0), written.GetValidCount()), t));
      EXPECT_EQ(RavTestExiftoolValue(t, "ExifTool:Warning"), "<none>");
    }
  }
}

// After registration a plain read attaches the Canon parser by Make.
TEST(RavZTiffExifCanon, FactoryAttachesByMake) {
  RavZTiffExifMakersRegister();
  for (const auto& [make, expected] : {std::pair<std::string, int32_t>{"Canon", 80}, {"FUJIFILM", -1}}) {
    rav_test::MakerFile file(make, "Camera");
    CanonValues v;
    v.modelId = 0x80000218;
    file.setNote(rav_test::CanonNote(v));
    const std::vector<uint8_t> bytes = file.build();
    RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
    RavZTiffExif plain;
    ASSERT_EQ(plain.Read(&storage), 0);
    RavZTiffExif* note = plain.GetMakerNoteObject().Get();
    EXPECT_EQ(note ? note->GetClassType() : -1, expected) << make;
    if (auto* canon = dynamic_cast<RavZTiffExifCanon*>(note)) {
      uint32_t model = 0, second = 0;
      ASSERT_EQ(canon->GetModelIdRecord(model, second), 0);
      EXPECT_EQ(model, 0x80000218u);
    }
  }
}

// The fuzz target's seeds: a selector byte (0 Canon) and a writer file.
// With RAV_WRITE_MAKER_NOTE_SEEDS=folder they are written there
// (fuzz/corpus/maker_notes/).
TEST(RavZTiffExifCanon, FuzzSeedsRead) {
  RavTestCr2Options o;
  o.width = 16;
  o.height = 8;
  o.frame = std::vector<uint8_t>(40, 3);
  o.slices = {1, 8, 8};
  const CanonValues v = CanonSample();
  CanonValues heap = v;
  heap.ciffWB = std::vector<_RAVCIFF_WB_PARAM>(10, _RAVCIFF_WB_PARAM{1900, 1024, 1024, 1400});
  heap.ciffJpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  rav_test::MakerFile jpeg("Canon", "Canon EOS 20D");
  jpeg.setNote(rav_test::CanonNote(v));
  CanonValues colors = v;
  colors.colorData = VersionedColorData(692, 3);
  rav_test::MakerFile colorJpeg("Canon", "Canon EOS 40D");
  colorJpeg.setNote(rav_test::CanonNote(colors));
  std::vector<uint8_t> version0 = RavTestCanonHeapFile(std::vector<uint8_t>(64, 1), 1, 16, 8, "Canon EOS D30", &heap);
  version0[14] = version0[15] = 0;
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = {
      {"canon_tiff.bin", CanonTiff(v)},
      {"canon_tiff_mm.bin", CanonTiff(v, RavZByteOrder::Big)},
      {"canon_cr2.bin", rav_test::WithCanonNote(RavTestCr2File(o, nullptr), v)},
      {"canon_crw.bin", RavTestCanonHeapFile(std::vector<uint8_t>(64, 1), 1, 16, 8, "Canon EOS 10D", &heap)},
      {"canon_jpeg.bin", jpeg.buildJpeg()},
      {"canon_jpeg_colordata4.bin", colorJpeg.buildJpeg()},
      {"canon_crw_version0.bin", version0},
      {"canon_tiff_shifted_note.bin", CanonShiftedTiff(-256)},
  };
  const char* dir = std::getenv("RAV_WRITE_MAKER_NOTE_SEEDS");
  for (const auto& [name, bytes] : seeds) {
    RavZTiffExifCanon canon;
    const bool isJpeg = bytes[0] == 0xFF;
    if (!isJpeg) {
      EXPECT_EQ(ReadAll(canon, bytes), 0) << name;
    }
    if (!dir) continue;
    std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
    const char selector = 0;
    out.write(&selector, 1);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace
