// The second group of makers' parsers over files the maker-note writer
// builds: values against exiftool where it reads them, the values the
// parsers compute, camera-data ends and hostile sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifEpson.h"
#include "RavZ/makernote/RavZTiffExifFuji.h"
#include "RavZ/makernote/RavZTiffExifKodak.h"
#include "RavZ/makernote/RavZTiffExifLeaf.h"
#include "RavZ/makernote/RavZTiffExifMamiya.h"
#include "RavZ/makernote/RavZTiffExifPanasonic.h"
#include "RavZ/makernote/RavZTiffExifPhaseOne.h"
#include "RavZ/makernote/RavZTiffExifSigma.h"
#include "RavZ/makernote/RavZTiffExifVerivaz.h"
#include "support/RavTestExiftool.h"
#include "support/RavTestTiffBuilder.h"
#include "support/RavTestTempDir.h"
#include "support/maker_note_builder_second.h"

namespace {

using rav_test::MakerFile;
using rav_test::MakerNote;

// Wraps the bytes in a memory storage that lives only for this call, and callers often pass a
// temporary vector as well. By the time a test calls a getter both may be gone, so the parser must
// already hold all that the getter needs. A zero status from Read means success, and it is turned
// into true here.
template <class Parser>
bool ReadInto(Parser& p, const std::vector<uint8_t>& bytes) {
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  return p.Read(&storage) == 0;
}

// Folds status and result into one number: the end on success, -1 on any failure, so a test can
// compare with a single EXPECT_EQ. The class is a template argument because GetCameraDataEnd is
// static, and every instantiation has the same plain signature, which lets the case table below
// store them as function pointers.
template <class Parser>
int64_t DataEnd(const std::vector<uint8_t>& bytes) {
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  int64_t end = 0;
  return Parser::GetCameraDataEnd(&storage, end) == 0 ? end : -1;
}

// Writes the bytes to a temporary folder under the given name, runs the tool on that path and
// returns the tags it reported. The folder object has to outlive the run, so it is declared first.
// The check is an EXPECT because gtest's ASSERT macros return without a value and cannot be used
// in a function that returns one; after a failed run the caller goes on and its comparisons fail
// too.
RavTestExiftoolTags Exiftool(const std::vector<uint8_t>& bytes, const char* name) {
  RavTestTempDir dir;
  RavTestExiftoolTags t;
  EXPECT_TRUE(RavTestExiftool(dir.writeFile(name, bytes.data(), bytes.size()), t));
  return t;
}

// --- Files ---------------------------------------------------------------------------------

// An ERF: "MM", the Epson texts in IFD 0, a raw SubIFD with one strip, the
// note with the main image size, black levels and diagnostic bytes.
std::vector<uint8_t> EpsonFile(const std::string& model, const std::vector<uint8_t>& diag,
                               const std::vector<uint8_t>& preview = {}, uint16_t colorSpace = 0) {
  MakerFile f("SEIKO EPSON CORP.", model, RavZByteOrder::Big);
  // A colorSpace of 0 means that the EXIF ColorSpace tag is left out altogether, not that it is
  // written as 0.
  if (colorSpace) f.tiff().setShorts(f.exif(), 0xA001, {colorSpace});
  f.tiff().setAscii(f.ifd0(), 270, "EPSON DSC Picture");
  const auto sub = f.tiff().addSubIfd(f.ifd0(), 330);
  // The raw directory is 8 by 2, and the strip of 32 bytes gives two bytes for each sample. The
  // note below names a quite different main image size, 3040 by 2024, so a parser that mixed up
  // the two sources would be noticed.
  f.tiff().setLongs(sub, 256, {8});
  f.tiff().setLongs(sub, 257, {2});
  f.tiff().setLongs(sub, 278, {2});
  f.tiff().setStrips(sub, {std::vector<uint8_t>(32, 0x21)});
  MakerNote note = rav_test::EpsonNote(RavZByteOrder::Big);
  note.ifd.setLongs(523, {3040});
  note.ifd.setLongs(524, {2024});
  // Four different levels, so that a swapped or repeated channel shows up when the list is
  // compared in order.
  note.ifd.setLongs(1025, {63, 64, 65, 66});
  // An empty vector leaves the tag out. Diag({}) is not empty: it is 256 zero bytes, so the tag is
  // then present with zero content.
  if (!diag.empty()) note.ifd.setBytes(3712, diag);
  if (!preview.empty()) note.ifd.setBytes(0x280, preview);
  f.setNote(note);
  return f.build();
}

// Builds a zeroed record and lays the given bytes from offset 48 on. Bytes that would fall past
// size are dropped by the loop's second condition, so a short record can be asked for without
// writing out of bounds. Diag({0x80, 0, 0x80}, 51) fills offsets 48, 49 and 50 and ends there.
std::vector<uint8_t> Diag(std::vector<uint8_t> at48, size_t size = 256) {
  std::vector<uint8_t> d(size, 0);
  for (size_t i = 0; i < at48.size() && 48 + i < size; ++i) d[48 + i] = at48[i];
  return d;
}


// A RAF: header (version, camera id), the JPEG with the Fuji note (5122,
// 5123), one CFA directory and the plane with its Fuji raw directory.
std::vector<uint8_t> FujiFile(const std::string& version, const std::vector<uint8_t>& exposure = {0, 1, 0, 2},
                              uint16_t mode = 0x201) {
  // The note goes into a complete JPEG first, since a RAF carries its EXIF inside that JPEG; the
  // JPEG is then built and handed to the container as bytes. Tag 5122 takes the mode under test,
  // and the default 0x201 is what the tool prints as 513.
  MakerNote note = rav_test::FujiNote();
  note.ifd.setShorts(5122, {mode});
  note.ifd.setShorts(5123, {400});
  MakerFile jpeg("FUJIFILM", "FinePix S5Pro");
  jpeg.setNote(note);
  rav_test::MakerNoteIfd raw;
  // 16 by 4 samples at 12 bits make 16 * 4 * 12 / 8 = 96 bytes, which is the length of the plane
  // data given below. Change one of these numbers and the others have to follow.
  raw.setLongs(0xF001, {16});
  raw.setLongs(0xF002, {4});
  raw.setLongs(0xF003, {12});
  raw.setShorts(0xF006, {1});
  raw.setLongs(0xF009, {2});
  raw.setLongs(0xF00A, {128, 129, 130, 131});
  // The test expects a radius of 50 and two distortion points from these five values. The last
  // one, -150/100, comes back as y = -1.5 of the second point, which also checks that the sign
  // survives.
  raw.setSRationals(0xF00B, {{50, 1}, {0, 1}, {0, 1}, {50, 1}, {-150, 100}});
  rav_test::RafOptions o;
  o.version = version;
  o.cameraId = "FF535901";
  o.jpeg = jpeg.buildJpeg();
  // The size record is stored height first, so 4 and 16 describe the same 16 by 4 plane as the raw
  // directory. The four white balance values all differ, which makes any change of order visible.
  // The exposure bytes are two big-endian shorts a and b: {0, 1, 0, 2} means a = 1 and b = 2.
  o.directory = rav_test::RafDirectory({{0x100, rav_test::Be16s({4, 16})},
                                        {0x130, {0, 1, 2, 1}},
                                        {0x2ff0, rav_test::Be16s({302, 403, 304, 505})},
                                        {0x9650, exposure}});
  o.plane = rav_test::FujiRawPlane(raw, std::vector<uint8_t>(96, 0x33), true);
  o.cfaFormat = 5;
  // The second CFA directory repeats the first, so a second record can be parsed, while its plane
  // has its own length of 40 bytes.
  o.secondDirectory = o.directory;
  o.secondPlane = std::vector<uint8_t>(40, 1);
  return rav_test::RafFile(o);
}

// An RW2: "IIU", IFD 0 with the Panasonic tags and one strip.
std::vector<uint8_t> PanasonicFile() {
  RavTestTiffBuilder b(RavZByteOrder::Little);
  const auto ifd0 = b.addIfd();
  b.setAscii(ifd0, 271, "Panasonic");
  b.setAscii(ifd0, 272, "DMC-TEST");
  b.setBytes(ifd0, 1, {'0', '2', '0', '0'});
  b.setShorts(ifd0, 2, {40});
  b.setShorts(ifd0, 3, {20});
  // The four borders are top 1, left 2, bottom 19 and right 38, in that tag order. All differ and
  // lie inside the 40 by 20 sensor, so an exchange of left and top or of right and bottom cannot
  // pass.
  b.setShorts(ifd0, 4, {1});
  b.setShorts(ifd0, 5, {2});
  b.setShorts(ifd0, 6, {19});
  b.setShorts(ifd0, 7, {38});
  b.setShorts(ifd0, 9, {3});
  // Balance values are counted in 256ths: 520 / 256 = 2.03125, a number a double holds exactly, so
  // the test can compare it with the tool's decimal text.
  b.setShorts(ifd0, 17, {520});
  b.setShorts(ifd0, 18, {390});
  b.setShorts(ifd0, 28, {15});
  b.setShorts(ifd0, 29, {16});
  b.setShorts(ifd0, 30, {17});
  b.setShorts(ifd0, 31, {2, 5, 6, 7, 8});
  b.setShorts(ifd0, 45, {4});
  b.setStrips(ifd0, {std::vector<uint8_t>(80, 0x44)});
  // Tag 280 must hold the file offset of the strip, which is known only once the file has been
  // laid out. A zero of the same type and count reserves the room, the first build fixes the
  // layout, and the real offset then replaces the zero without moving anything. Leaving out the
  // placeholder would make the directory grow in the second build, and the offset read before
  // would be wrong.
  b.setLongs(ifd0, 280, {0});
  std::vector<uint8_t> file = b.build();
  const uint32_t strip = static_cast<uint32_t>(b.stripOffset(ifd0, 0));
  b.setLongs(ifd0, 280, {strip});
  file = b.build();
  // The builder writes the ordinary TIFF magic 42 after "II"; this byte turns it into the "IIU"
  // mark of an RW2. It has to come after the last build, because a build returns a fresh file.
  file[2] = 0x55;
  return file;
}

// A Phase One TIFF: the block as the MakerNote.
std::vector<uint8_t> PhaseOneFile(float w1, const std::string& model, bool big) {
  // The flag sets the byte order of the TIFF and of the block together, so the two always agree
  // here. The middle white balance float w1 is the divisor for the other two: with 4 the gains are
  // 2/4 and 3/4, and with 0 there is no balance to give. The margins 10 and 12 plus the size 5980
  // by 3970 stay inside the 6000 by 4000 sensor.
  MakerFile f("Phase One", "IQ Test", big ? RavZByteOrder::Big : RavZByteOrder::Little);
  f.setNote(rav_test::PhaseOneNote(rav_test::PhaseOneBlock(
      {rav_test::PhaseOneFloats(263, {2.0f, w1, 3.0f}, big), rav_test::PhaseOneInt(264, 6000, big),
       rav_test::PhaseOneInt(265, 4000, big), rav_test::PhaseOneInt(266, 10, big), rav_test::PhaseOneInt(267, 12, big),
       rav_test::PhaseOneInt(268, 5980, big), rav_test::PhaseOneInt(269, 3970, big), rav_test::PhaseOneInt(271, 64, big),
       rav_test::PhaseOneInt(540, 32, big), rav_test::PhaseOneInt(546, 3000, big), rav_test::PhaseOneInt(547, 48, big),
       rav_test::PhaseOneText(0x410, model)},
      big)));
  return f.build();
}

// A MOS: IFD 0 with the Leaf records and one strip.
std::vector<uint8_t> LeafFile(const std::string& back) {
  RavTestTiffBuilder b(RavZByteOrder::Big);
  const auto ifd0 = b.addIfd();
  b.setAscii(ifd0, 271, "Leaf");
  b.setLongs(ifd0, 256, {12});
  b.setLongs(ifd0, 257, {6});
  b.setShorts(ifd0, 258, {16});
  b.setShorts(ifd0, 259, {1});
  // The back type and name sit as children inside CameraObj while the other records stand at the
  // top level, so the parser has to find values at both depths. Values are text, also where they
  // are numbers. The neutrals give gains of 8000 / 4000 = 2 and 8000 / 2000 = 4.
  b.setBytes(ifd0, 0x8606,
             rav_test::LeafRecords({{"CameraObj", "", {{"CamProf_back_type", back}, {"CamProf_name", "Aptus"}}},
                                    {"CaptProf_CCD_valid_rect", "1 2 11 5"},
                                    {"NeutObj_neutrals", "8000 4000 8000 2000"},
                                    {"CaptProf_raw_data_rotation", "90"},
                                    {"ImgProf_rotation_angle", "180"},
                                    {"JPEG_preview_data", std::string("\xFF\xD8\xFF\xD9")}},
                                   true));
  // 144 bytes are 12 * 6 samples of 16 bits, matching the directory's size and bit depth.
  b.setStrips(ifd0, {std::vector<uint8_t>(144, 0x55)});
  return b.build();
}

// A DCR: IFD 0 with the Kodak IFD (borders, size, expansion table); a KDC
// the same with the KDC IFD holding the raw-information record.
std::vector<uint8_t> KodakFile(bool kdc, bool withModel) {
  RavTestTiffBuilder b(RavZByteOrder::Little);
  const auto ifd0 = b.addIfd();
  b.setAscii(ifd0, 271, "Kodak");
  // The model text can be left out to reach the parser's separate answer for a file without one.
  if (withModel) b.setAscii(ifd0, 272, "DCS Pro 14N");
  b.setLongs(ifd0, 256, {8});
  b.setLongs(ifd0, 257, {2});
  b.setStrips(ifd0, {std::vector<uint8_t>(16, 0x66)});
  const auto kodak = b.addSubIfd(ifd0, 0x8290);
  b.setShorts(kodak, 1003, {20});
  b.setShorts(kodak, 1004, {10});
  b.setShorts(kodak, 1005, {4400});
  b.setShorts(kodak, 1006, {3000});
  b.setShorts(kodak, 2317, {0, 10, 20, 40, 80});
  if (kdc) {
    const auto info = b.addSubIfd(ifd0, 0xFE00);
    // The raw data offset is the sum of two entries of this record, 100 + 23 = 123. Both are
    // nonzero and different, so a parser that used only one of them, or a neighbour, would give
    // another number.
    std::vector<uint32_t> raw(16, 0);
    raw[4] = 100;
    raw[12] = 23;
    b.setLongs(info, 64772, raw);
  }
  return b.build();
}

// A Mamiya or Verivaz TIFF with a bare note.
std::vector<uint8_t> BareNoteFile(const std::string& make, const std::string& model, const MakerNote& note) {
  MakerFile f(make, model);
  // The strip's 16 bytes are 4 by 2 samples of two bytes. Nothing in the directory is specific to
  // a maker; make, model and note decide which class can use the file.
  f.tiff().setLongs(f.ifd0(), 256, {4});
  f.tiff().setLongs(f.ifd0(), 257, {2});
  f.tiff().setStrips(f.ifd0(), {std::vector<uint8_t>(16, 0x77)});
  f.setNote(note);
  return f.build();
}

// An X3F: header, a JPEG preview, a format-30 raw image, properties and a
// plain CAMF block.
std::vector<uint8_t> SigmaFile(uint32_t format, bool withSaturation) {
  rav_test::X3FOptions o;
  o.columns = 2640;
  o.rows = 1760;
  o.rotation = 90;
  // The header says "Auto" while the property list says "Sunlight", which lets a test tell which
  // of the two a getter answers from.
  o.wb = "Auto";
  o.properties = {{"CAMMODEL", "SIGMA DP2"}, {"WB_DESC", "Sunlight"}, {"FIRMVERS", "1.02"}};
  rav_test::X3FImage jpeg;
  // The preview comes first in the image list and the raw image second, so a parser has to choose
  // by type and format and not by position.
  jpeg.type = 2;
  jpeg.format = 18;
  jpeg.columns = 640;
  jpeg.rows = 480;
  jpeg.data = {0xFF, 0xD8, 0xFF, 0xD9};
  rav_test::X3FImage raw;
  raw.format = format;
  raw.columns = 16;
  raw.rows = 4;
  raw.rowSize = 96;
  // Just format 30 gets the header with start values, code table and plane sizes. The numbers
  // below are set for the other formats as well, but the tests expect the plane getters to fail
  // there.
  raw.planeHeader = format == 30;
  raw.planeStarts = {100, 200, 300};
  for (size_t i = 0; i < 14; ++i) raw.planeCodes[i] = static_cast<uint16_t>(i * 3);
  // Each plane starts on a multiple of 16 counted from the first, so 17 takes 32 bytes, 33 takes
  // 48 and 16 takes 16. Together that is 96, the length of the data set on the next line.
  raw.planeSizes = {17, 33, 16};
  raw.data = std::vector<uint8_t>(96, 0x12);
  o.images = {jpeg, raw};
  o.hasCamf = true;
  // Appends one encoded entry to the block. The entries follow each other in call order with
  // nothing between them.
  auto add = [&](const std::vector<uint8_t>& e) { o.camf.block.insert(o.camf.block.end(), e.begin(), e.end()); };
  // The name ends with "SaturationLevel", the name of the next entry, and its values differ from
  // that one's by 100. A lookup that matched part of a name would return 4000 in place of 3900, or
  // find an entry when the real one is missing.
  add(rav_test::CamfEntry("RawSaturationLevel", 6, {3}, {4000, 4001, 4002}));
  if (withSaturation) add(rav_test::CamfEntry("SaturationLevel", 5, {3}, {3900, 3901, 3902}));
  add(rav_test::CamfEntry("ActiveImageArea", 5, {4}, {8, 4, 2648, 1764}));
  add(rav_test::CamfEntry("AutoRGBNeutral", 3, {3}, {0.5, 1.0, 0.75}));
  add(rav_test::CamfEntry("CamToXYZ_Flash", 3, {3, 3}, {1, 0, 0, 0, 2, 0, 0, 0, 4}));
  add(rav_test::CamfEntry("SensorTemperature", 3, {1}, {21.5}));
  add(rav_test::CamfEntry("BadPixels", 5, {2, 2}, {3, 1, 7, 2}));
  // Three maps of 2 by 2, with the last index running fastest: element [2][1][1] is number 2 * 4 +
  // 1 * 2 + 1 = 11 counted from 0, and its value is 12.
  add(rav_test::CamfEntry("SpatialGain", 3, {3, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  return rav_test::X3FFile(o);
}

// Each class's camera-data end is the writer's file length; a file cut by
// one byte fails.
TEST(RavZMakerParsersSecond, CameraDataEndsAreTheFileLength) {
  // One row for each class: its name for the trace, a complete file and the matching instantiation
  // of DataEnd.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int64_t (*end)(const std::vector<uint8_t>&);
  };
  // The same small note serves the Mamiya and the Verivaz file, since this test looks at the
  // file's extent and not at tag values.
  MakerNote mamiya = rav_test::BareNote(RavZByteOrder::Little);
  mamiya.ifd.setShorts(156, {4000});
  const std::vector<uint8_t> kdc = KodakFile(true, true);
  const Case cases[] = {
      {"Epson", EpsonFile("R-D1", Diag({})), DataEnd<RavZTiffExifEpson>},
      {"Fuji", FujiFile("0201"), DataEnd<RavZTiffExifFuji>},
      {"Panasonic", PanasonicFile(), DataEnd<RavZTiffExifPanasonic>},
      {"Mamiya", BareNoteFile("Mamiya", "ZD", mamiya), DataEnd<RavZTiffExifMamiya>},
      {"Verivaz", BareNoteFile("Verivaz", "NX10           ", mamiya), DataEnd<RavZTiffExifVerivaz>},
      {"Sigma", SigmaFile(30, true), DataEnd<RavZTiffExifSigma>},
      {"KodakKDC", kdc, DataEnd<RavZTiffExifKodakKDC>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.end(c.file), static_cast<int64_t>(c.file.size()));
    // The cut works on a copy, and the missing byte belongs to the end of the container. The
    // expected -1 means that a class has to notice that the data runs past the storage, not
    // shorten its answer to what is there.
    std::vector<uint8_t> cut = c.file;
    cut.pop_back();
    EXPECT_EQ(c.end(cut), -1);
  }
  // The plain Kodak class gives no end for this DCR although the file is whole; in the table above
  // it is the KDC class that answers for Kodak.
  EXPECT_EQ(DataEnd<RavZTiffExifKodak>(KodakFile(false, true)), -1);
}

// --- Epson ---------------------------------------------------------------------------------

TEST(RavZTiffExifEpson, NoteAgreesWithExiftoolAndScales) {
  // Both words at offset 48 are 0x8000. Since equal input gives 275 for red and 209 for blue, the
  // parser must scale the two channels by different factors, and green stays at 1.
  const std::vector<uint8_t> file = EpsonFile("R-D1", Diag({0x80, 0x00, 0x80, 0x00}));
  const RavTestExiftoolTags t = Exiftool(file, "epson.erf");
  RavZTiffExifEpson epson;
  ASSERT_TRUE(ReadInto(epson, file));
  EXPECT_EQ(std::to_string(epson.GetMainImageXDimension()), RavTestExiftoolValue(t, "Olympus:EpsonImageWidth"));
  EXPECT_EQ(std::to_string(epson.GetMainImageYDimension()), RavTestExiftoolValue(t, "Olympus:EpsonImageHeight"));
  uint16_t black[4] = {};
  ASSERT_EQ(epson.GetReferenceBlack(black), 0);
  EXPECT_EQ(std::to_string(black[0]) + " " + std::to_string(black[1]) + " " + std::to_string(black[2]) + " " +
                std::to_string(black[3]),
            RavTestExiftoolValue(t, "Olympus:BlackLevel"));
  double red = 0, blue = 0, green = 0;
  ASSERT_EQ(epson.GetWBScales(red, blue, &green), 0);
  EXPECT_DOUBLE_EQ(red, 275.0);
  EXPECT_DOUBLE_EQ(blue, 209.0);
  EXPECT_DOUBLE_EQ(green, 1.0);
  // 51 bytes fail and leave the values.
  RavZTiffExifEpson shortDiag;
  // The record ends one byte short of the second word, whose low byte would be at offset 51.
  // Reading the file still succeeds; it is the scale getter that must refuse. The -1 set before
  // the call proves that red was not written, and the null pointer shows that green is optional.
  ASSERT_TRUE(ReadInto(shortDiag, EpsonFile("R-D1", Diag({0x80, 0, 0x80}, 51))));
  red = blue = -1;
  EXPECT_NE(shortDiag.GetWBScales(red, blue, nullptr), 0);
  EXPECT_EQ(red, -1);
  EXPECT_EQ(epson.GetClassTypeName(), std::string("Epson"));
}

// Model 0 is sRGB whatever the EXIF says; model 1 follows ColorSpace.
TEST(RavZTiffExifEpson, ColourSpaceByModel) {
  // The first row alone spells out its type, which is what lets the compiler deduce the list; the
  // other rows are converted to it. 0xFFFF is EXIF's value for an uncalibrated space: "R-D1"
  // answers 1 in spite of it and "R-D1s" answers 2. The last row expects -1, no known space.
  for (const auto& [model, space, expected] : {std::tuple<const char*, uint16_t, int32_t>{"R-D1", 0xFFFF, 1},
                                                {"R-D1s", 0xFFFF, 2},
                                                {"R-D1s", 1, 1},
                                                {"R-D1x", 2, -1}}) {
    RavZTiffExifEpson epson;
    ASSERT_TRUE(ReadInto(epson, EpsonFile(model, Diag({}), {}, space)));
    EXPECT_EQ(epson.GetExifColorSpace(), expected) << model << " " << space;
  }
}

// --- Fuji ----------------------------------------------------------------------------------

TEST(RavZTiffExifFuji, RafAgreesWithExiftool) {
  const std::vector<uint8_t> file = FujiFile("0201");
  const RavTestExiftoolTags t = Exiftool(file, "fuji.raf");
  RavZTiffExifFuji fuji;
  ASSERT_TRUE(ReadInto(fuji, file));
  ASSERT_TRUE(fuji.IsRAF());
  // The container holds the id as the text "FF535901", and the parser returns it as the number
  // those hex digits spell.
  EXPECT_EQ(fuji.GetCameraID(), 0xFF535901u);
  // A Fuji note opens with eight letters and a four-byte offset, so its directory starts 12 bytes
  // into the note.
  EXPECT_EQ(fuji.GetMakerNoteIFDOffset(), 12);
  EXPECT_EQ(std::to_string(fuji.GetDevelopmentDynamicRange()),
            RavTestExiftoolValue(t, "FujiFilm:DevelopmentDynamicRange"));
  // The tool shows the raw tag, 0x201 = 513, while the parser folds it into its own code 2. That
  // is why the two are checked apart and not against each other.
  EXPECT_EQ(RavTestExiftoolValue(t, "FujiFilm:DynamicRangeSetting"), "513");
  EXPECT_EQ(fuji.GetDynamicRangeMode(), 2);
  EXPECT_EQ(std::to_string(fuji.GetFujiIFDWidth()), RavTestExiftoolValue(t, "FujiIFD:RawImageFullWidth"));
  EXPECT_EQ(std::to_string(fuji.GetFujiIFDHeight()), RavTestExiftoolValue(t, "FujiIFD:RawImageFullHeight"));
  EXPECT_EQ(fuji.GetFujiIFDWordOrder(), 1);
  EXPECT_EQ(fuji.GetFujiIFDCFACode(), 2);
  EXPECT_EQ(std::to_string(fuji.GetFujiIFDDataLength()), RavTestExiftoolValue(t, "FujiIFD:StripByteCounts"));
  EXPECT_EQ(std::to_string(fuji.GetFujiIFDDataOffset()), RavTestExiftoolValue(t, "FujiIFD:StripOffsets"));
  uint16_t black[4] = {};
  ASSERT_EQ(fuji.GetFujiIFDBlackLevels(black), 0);
  EXPECT_EQ(std::to_string(black[0]) + " " + std::to_string(black[3]), "128 131");
  double radius = 0;
  std::vector<_RAVZVECTOR2> points;
  ASSERT_EQ(fuji.GetFujiIFDDistortion(radius, points), 0);
  EXPECT_DOUBLE_EQ(radius, 50.0);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_DOUBLE_EQ(points[1].y, -1.5);
  const RavZTiffExifFuji::CFARecord* rec = fuji.GetCFARecord();
  // An ASSERT, because the lines below read through the pointer.
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(std::to_string(rec->rawWidth) + " " + std::to_string(rec->rawHeight),
            RavTestExiftoolValue(t, "RAF:RawImageFullSize"));
  EXPECT_EQ(std::to_string(rec->wb[0]) + " " + std::to_string(rec->wb[1]) + " " + std::to_string(rec->wb[2]) + " " +
                std::to_string(rec->wb[3]),
            RavTestExiftoolValue(t, "RAF:WB_GRGBLevels"));
  // The record's a = 1 and b = 2 become the factor 2 to the power of -1/2, about 0.707: the
  // quotient is negated before it is used as an exponent.
  EXPECT_DOUBLE_EQ(rec->exposure, std::pow(2.0, -0.5));
  EXPECT_EQ(fuji.GetCFAFormat(), 5);
  EXPECT_NE(fuji.GetSecondCFARecord(), nullptr);
}

// Mode of tag 5122 & 0x301; a version other than "0201" answers -1 for the
// values at 108 and beyond; an exposure record with b = 0 is absent (1.0).
TEST(RavZTiffExifFuji, ModesVersionsAndZeroExposureDivisor) {
  // The last value shows the mask at work: 0x1200 & 0x301 = 0x200, so it gives mode 1 just as
  // 0x200 does. With all three masked bits set the answer is 255.
  for (const auto& [value, mode] : {std::pair<uint16_t, int32_t>{0, 0}, {1, 4}, {0x100, 3}, {0x200, 1}, {0x201, 2},
                                    {0x301, 255}, {0x1200, 1}}) {
    RavZTiffExifFuji fuji;
    ASSERT_TRUE(ReadInto(fuji, FujiFile("0201", {0, 1, 0, 2}, value)));
    EXPECT_EQ(fuji.GetDynamicRangeMode(), mode) << value;
  }
  RavZTiffExifFuji old;
  // The writer is given the same second directory and format 5 as before, so the -1 answers below
  // come from the version text alone. The first CFA record must still be read. Its exposure is a =
  // 3 with b = 0, which cannot be divided, so the flag stays false and the factor is the neutral
  // 1.0.
  ASSERT_TRUE(ReadInto(old, FujiFile("0200", {0, 3, 0, 0})));
  EXPECT_EQ(old.GetCFAFormat(), -1);
  EXPECT_EQ(old.GetSecondCFAOffset(), -1);
  EXPECT_EQ(old.GetSecondCFALength(), -1);
  EXPECT_EQ(old.GetSecondCFARecord(), nullptr);
  ASSERT_NE(old.GetCFARecord(), nullptr);
  EXPECT_FALSE(old.GetCFARecord()->hasExposure);
  EXPECT_EQ(old.GetCFARecord()->exposure, 1.0);
  // Without a RAF header the RAF values fail.
  RavZTiffExifFuji plain;
  // An ERF is a valid file for Read, which therefore succeeds; the getters that depend on the RAF
  // container are the ones that must report nothing.
  ASSERT_TRUE(ReadInto(plain, EpsonFile("R-D1", Diag({}))));
  EXPECT_EQ(plain.GetJpegOffset(), -1);
  EXPECT_EQ(plain.GetMakerNoteIFDOffset(), -1);
  EXPECT_EQ(plain.GetCFARecord(), nullptr);
}

// --- Panasonic -----------------------------------------------------------------------------

TEST(RavZTiffExifPanasonic, Ifd0TagsAgreeWithExiftool) {
  const std::vector<uint8_t> file = PanasonicFile();
  const RavTestExiftoolTags t = Exiftool(file, "pana.rw2");
  RavZTiffExifPanasonic pana;
  ASSERT_TRUE(ReadInto(pana, file));
  EXPECT_EQ(pana.GetModelIndex(), 0);
  EXPECT_EQ(std::to_string(pana.GetWidth()), RavTestExiftoolValue(t, "IFD0:SensorWidth"));
  EXPECT_EQ(std::to_string(pana.GetHeight()), RavTestExiftoolValue(t, "IFD0:SensorHeight"));
  RavZRect valid;
  ASSERT_EQ(pana.GetValidRect(valid), 0);
  EXPECT_EQ(std::to_string(valid.left), RavTestExiftoolValue(t, "IFD0:SensorLeftBorder"));
  EXPECT_EQ(std::to_string(valid.top), RavTestExiftoolValue(t, "IFD0:SensorTopBorder"));
  EXPECT_EQ(std::to_string(valid.right), RavTestExiftoolValue(t, "IFD0:SensorRightBorder"));
  EXPECT_EQ(std::to_string(valid.bottom), RavTestExiftoolValue(t, "IFD0:SensorBottomBorder"));
  std::string version;
  ASSERT_EQ(pana.GetVersion(version), 0);
  EXPECT_EQ(version, "0200");
  int32_t v = 0;
  for (const auto& [tag, name] : {std::pair<uint16_t, const char*>{28, "IFD0:BlackLevelRed"},
                                  {29, "IFD0:BlackLevelGreen"},
                                  {30, "IFD0:BlackLevelBlue"}}) {
    ASSERT_EQ(pana.GetTagValue(tag, v), 0);
    EXPECT_EQ(std::to_string(v), RavTestExiftoolValue(t, name));
  }
  ASSERT_EQ(pana.GetTagValue(17, v), 0);
  EXPECT_DOUBLE_EQ(v / 256.0, std::stod(RavTestExiftoolValue(t, "IFD0:RedBalance")));
  // The tag counts patterns from 1 and the parser from 0: the stored 3 has to come back as 2.
  EXPECT_EQ(pana.GetPatternCode(), std::stoi(RavTestExiftoolValue(t, "IFD0:CFAPattern")) - 1);
  EXPECT_EQ(std::to_string(pana.GetCoding()), RavTestExiftoolValue(t, "IFD0:RawFormat"));
  EXPECT_EQ(std::to_string(pana.GetDataOffset()), RavTestExiftoolValue(t, "IFD0:RawDataOffset"));
  std::vector<uint16_t> defects;
  int32_t bytes = 0;
  ASSERT_EQ(pana.GetTagValues(31, defects, bytes), 0);
  // The count is in bytes, not values: five shorts make 10. The first short, 2, is returned with
  // the rest and not taken away as a header.
  EXPECT_EQ(bytes, 10);
  EXPECT_EQ(defects, (std::vector<uint16_t>{2, 5, 6, 7, 8}));
  RavZRect crop;
  // The test looks at the rectangle rather than at a status: for this file no crop may be filled
  // in, and the sensor size is refused too.
  pana.GetCropRect(crop);
  EXPECT_TRUE(crop.IsEmpty());
  double sw = 0, sh = 0;
  EXPECT_NE(pana.GetSensorSize(sw, sh), 0);
}

// --- Phase One -----------------------------------------------------------------------------

TEST(RavZTiffExifPhaseOne, BlockAgreesWithExiftoolInBothOrders) {
  // Runs the same numbers through both byte orders; the order the parser reports has to follow the
  // block, and all values have to come out alike.
  for (bool big : {false, true}) {
    const std::vector<uint8_t> file = PhaseOneFile(4.0f, "P21", big);
    const RavTestExiftoolTags t = Exiftool(file, "phase.tif");
    RavZTiffExifPhaseOne p1;
    ASSERT_TRUE(ReadInto(p1, file));
    ASSERT_TRUE(p1.HasPhaseOneBlock()) << big;
    EXPECT_EQ(p1.IsBlockBigEndian(), big);
    int32_t w = 0, h = 0, v = 0;
    ASSERT_EQ(p1.GetSize(w, h), 0);
    EXPECT_EQ(std::to_string(w), RavTestExiftoolValue(t, "PhaseOne:SensorWidth"));
    EXPECT_EQ(std::to_string(h), RavTestExiftoolValue(t, "PhaseOne:SensorHeight"));
    RavZRect valid;
    ASSERT_EQ(p1.GetValidRect(valid), 0);
    EXPECT_EQ(std::to_string(valid.left), RavTestExiftoolValue(t, "PhaseOne:SensorLeftMargin"));
    EXPECT_EQ(std::to_string(valid.top), RavTestExiftoolValue(t, "PhaseOne:SensorTopMargin"));
    // The block stores a margin and a size, the parser returns a rectangle with edges. Comparing
    // Width() and Height() with the stored size checks that right and bottom had the margin added:
    // 10 + 5980 = 5990.
    EXPECT_EQ(std::to_string(valid.Width()), RavTestExiftoolValue(t, "PhaseOne:ImageWidth"));
    EXPECT_EQ(std::to_string(valid.Height()), RavTestExiftoolValue(t, "PhaseOne:ImageHeight"));
    ASSERT_EQ(p1.GetBlockValue(546, v), 0);
    EXPECT_EQ(std::to_string(v), RavTestExiftoolValue(t, "PhaseOne:SplitColumn"));
    double red = 0, blue = 0;
    ASSERT_EQ(p1.GetWBAsShot(red, blue), 0);
    EXPECT_EQ(RavTestExiftoolValue(t, "PhaseOne:WB_RGBLevels"), "2 4 3");
    EXPECT_DOUBLE_EQ(red, 0.5);
    EXPECT_DOUBLE_EQ(blue, 0.75);
    int32_t pattern = 0;
    ASSERT_EQ(p1.GetPatternCode(pattern), 0);
    EXPECT_EQ(pattern, 1);
  }
  RavZTiffExifPhaseOne zero;
  // This one file covers two refusals: the zero divisor leaves no white balance, and "P25" has no
  // pattern code whereas "P21" above gives 1.
  ASSERT_TRUE(ReadInto(zero, PhaseOneFile(0.0f, "P25", false)));
  double red = -1, blue = -1;
  EXPECT_NE(zero.GetWBAsShot(red, blue), 0);
  int32_t pattern = 0;
  EXPECT_NE(zero.GetPatternCode(pattern), 0);
  RavZTiffExifPhaseOne none;
  ASSERT_TRUE(ReadInto(none, EpsonFile("R-D1", Diag({}))));
  EXPECT_FALSE(none.HasPhaseOneBlock());
}

// --- Leaf ----------------------------------------------------------------------------------

TEST(RavZTiffExifLeaf, RecordsAgreeWithExiftool) {
  const std::vector<uint8_t> file = LeafFile("13");
  const RavTestExiftoolTags t = Exiftool(file, "leaf.mos");
  RavZTiffExifLeaf leaf;
  ASSERT_TRUE(ReadInto(leaf, file));
  EXPECT_EQ(std::to_string(leaf.GetModelIndex()), RavTestExiftoolValue(t, "Leaf:CamProfBackType"));
  EXPECT_STREQ(RavZTiffExifLeaf::BackName(leaf.GetModelIndex()), "Leaf Aptus 75");
  int32_t w = 0, h = 0, a = 0, b = 0;
  ASSERT_EQ(leaf.GetSize(w, h), 0);
  EXPECT_EQ(std::to_string(w) + " " + std::to_string(h), RavTestExiftoolValue(t, "Composite:ImageSize"));
  ASSERT_EQ(leaf.GetAngles(a, b), 0);
  EXPECT_EQ(std::to_string(a), RavTestExiftoolValue(t, "Leaf:CaptProfRawDataRotation"));
  EXPECT_EQ(std::to_string(b), RavTestExiftoolValue(t, "Leaf:ImgProfRotationAngle"));
  RavZRect area;
  ASSERT_EQ(leaf.GetActiveArea(area), 0);
  EXPECT_EQ(area, RavZRect(1, 2, 11, 5));
  double red = 0, blue = 0;
  ASSERT_EQ(leaf.GetWBGains(red, blue), 0);
  EXPECT_DOUBLE_EQ(red, 2.0);
  EXPECT_DOUBLE_EQ(blue, 4.0);
  // The offset counts from the start of the file and not from the record, so it can index the
  // bytes directly; it must land on the two marker bytes that open a JPEG.
  const int64_t preview = leaf.GetPreviewOffset();
  ASSERT_GT(preview, 0);
  EXPECT_EQ(file[static_cast<size_t>(preview)], 0xFF);
  EXPECT_EQ(file[static_cast<size_t>(preview) + 1], 0xD8);
  EXPECT_EQ(leaf.GetDataOffset(), std::stoll(RavTestExiftoolValue(t, "IFD0:StripOffsets")));
  // The names have gaps: 10 lies between known numbers and still has none. A caller has to expect
  // a null pointer for numbers inside the range as well as for those past its end, such as 18.
  EXPECT_EQ(RavZTiffExifLeaf::BackName(10), nullptr);
  EXPECT_STREQ(RavZTiffExifLeaf::BackName(1), "Leaf DCB2");
  EXPECT_STREQ(RavZTiffExifLeaf::BackName(17), "Leaf Aptus 75S");
  EXPECT_EQ(RavZTiffExifLeaf::BackName(18), nullptr);
}

// Records whose lengths run past their parent are not read.
TEST(RavZTiffExifLeaf, RecordLengthsStayInsideTheirParent) {
  std::vector<uint8_t> records = rav_test::LeafRecords({{"CamProf_back_type", "13"}}, true);
  records[50] = 0x7F;  // length 0x7F.. past the value
  RavTestTiffBuilder b(RavZByteOrder::Big);
  const auto ifd0 = b.addIfd();
  b.setBytes(ifd0, 0x8606, records);
  RavZTiffExifLeaf leaf;
  // The damaged record must not make the whole read fail. It is skipped, and the back type then
  // counts as absent, which gives -1.
  ASSERT_TRUE(ReadInto(leaf, b.build()));
  EXPECT_EQ(leaf.GetModelIndex(), -1);
}

// --- Kodak ---------------------------------------------------------------------------------

TEST(RavZTiffExifKodak, IfdsAgreeWithExiftool) {
  const std::vector<uint8_t> file = KodakFile(true, true);
  const RavTestExiftoolTags t = Exiftool(file, "kodak.kdc");
  RavZTiffExifKodakKDC kdc;
  // The same file goes through two classes: the KDC class finds the raw data offset, the plain
  // Kodak class the borders, size and curve of the Kodak directory.
  ASSERT_TRUE(ReadInto(kdc, file));
  int64_t offset = 0;
  ASSERT_EQ(kdc.GetRawDataOffset(offset), 0);
  EXPECT_EQ(offset, 123);
  EXPECT_EQ(RavTestExiftoolValue(t, "KDC_IFD:Kodak_KDC_IFD_0xfd04"), "0 0 0 0 100 0 0 0 0 0 0 0 23 0 0 0");
  RavZTiffExifKodak dcr;
  ASSERT_TRUE(ReadInto(dcr, file));
  EXPECT_EQ(dcr.GetModelIndex(), 0);
  int32_t v = 0;
  for (const auto& [tag, name] : {std::pair<uint16_t, const char*>{1003, "KodakIFD:SensorLeftBorder"},
                                  {1004, "KodakIFD:SensorTopBorder"},
                                  {1005, "KodakIFD:SensorImageWidth"},
                                  {1006, "KodakIFD:SensorImageHeight"}}) {
    ASSERT_EQ(dcr.GetNoteInt(tag, v), 0) << tag;
    EXPECT_EQ(std::to_string(v), RavTestExiftoolValue(t, name));
  }
  std::vector<uint16_t> curve;
  ASSERT_EQ(dcr.GetCurveTable(curve), 0);
  EXPECT_EQ(curve, (std::vector<uint16_t>{0, 10, 20, 40, 80}));
  RavZTiffExifKodak noModel;
  ASSERT_TRUE(ReadInto(noModel, KodakFile(false, false)));
  // A missing model text has its own answer, -3, apart from the index 0 for the "DCS Pro 14N"
  // above.
  EXPECT_EQ(noModel.GetModelIndex(), -3);
  EXPECT_EQ(kdc.GetClassTypeName(), std::string("UNKNOWN"));
}

// --- Mamiya --------------------------------------------------------------------------------

TEST(RavZTiffExifMamiya, NoteTagsAndDefaults) {
  MakerNote note = rav_test::BareNote(RavZByteOrder::Little);
  note.ifd.setBytes(151, std::vector<uint8_t>(20, 7));
  note.ifd.setShorts(156, {4000});
  note.ifd.setBytes(175, {1, 2, 3, 4});
  std::vector<std::pair<int32_t, int32_t>> matrices;
  // 27 values are three 3 by 3 matrices in a row. Each is k / 4, so its place can be told from the
  // number: the very last element is 26 / 4 = 6.5.
  for (int k = 0; k < 27; ++k) matrices.push_back({k, 4});
  note.ifd.setSRationals(176, matrices);
  // Eight shorts are two rows of four, and the four rationals of tag 179 are their factors 1, 2,
  // 1/2 and 3. The second row then gives 210 * 2 = 420 and 310 * 1/2 = 155, the two numbers
  // checked below.
  note.ifd.setShorts(178, {100, 200, 300, 400, 110, 210, 310, 410});
  note.ifd.setRationals(179, {{1, 1}, {2, 1}, {1, 2}, {3, 1}});
  RavZTiffExifMamiya mamiya;
  ASSERT_TRUE(ReadInto(mamiya, BareNoteFile("Mamiya", "ZD", note)));
  std::vector<uint8_t> record;
  ASSERT_EQ(mamiya.GetParamRecord(record), 0);
  int32_t white = 0;
  ASSERT_EQ(mamiya.GetTagInt(156, white), 0);
  EXPECT_EQ(white, 4000);
  uint8_t borders[4];
  ASSERT_EQ(mamiya.GetBorders(borders), 0);
  EXPECT_EQ(borders[3], 4);
  RavZMatrix3 m[3];
  ASSERT_EQ(mamiya.GetMatrices176(m), 0);
  EXPECT_DOUBLE_EQ(m[2].m[2][2], 26 / 4.0);
  RavZBufferAligned<RavZTiffExifMamiya::_MEF_WBCALC_DATA, 128> calc;
  ASSERT_EQ(mamiya.GetWBCalcTable(calc), 0);
  ASSERT_EQ(calc.GetValidCount(), 2);
  EXPECT_DOUBLE_EQ(calc[1].e1, 420.0);
  EXPECT_DOUBLE_EQ(calc[1].e2, 155.0);
  // Without tag 153 every matrix is the default one.
  RavZMatrix3 given, expected;
  mamiya.GetMatrix(2, 1, given);
  RavZTiffExifMamiya::GetDefaultMatrix(2, 1, expected);
  // The comparison is byte for byte and without tolerance, because the matrix must be the default
  // itself and not one computed to be near it.
  EXPECT_EQ(std::memcmp(&given, &expected, sizeof given), 0);
  std::vector<uint16_t> table;
  EXPECT_NE(mamiya.GetToneTable(0, 0, table), 0);
  // The array starts with nines, so the zero checked below proves that the call succeeds and
  // writes zeros although the note has no black level tag.
  uint16_t black[4] = {9, 9, 9, 9};
  ASSERT_EQ(mamiya.GetBlackLevels(black), 0);
  EXPECT_EQ(black[2], 0);
}

// --- Verivaz -------------------------------------------------------------------------------

TEST(RavZTiffExifVerivaz, ModelsCurvesRectangleAndBalance) {
  // The trailing spaces belong to the names: the padded form is known, the bare "NX10" and "EX1"
  // are not. So a caller must pass the model as the file stores it, without trimming.
  for (const auto& [model, index] : {std::pair<const char*, int32_t>{"NX10           ", 0},
                                     {"NX10", -1},
                                     {"EX1    ", 1},
                                     {"EX1", -1},
                                     {"WB2000 ", 3},
                                     {"NX100          ", 4}})
    EXPECT_EQ(RavZTiffExifVerivaz::ModelIndexOf(model), index) << model;
  MakerNote note = rav_test::BareNote(RavZByteOrder::Little);
  // The rectangle is in the last four of the eight values; the zeros in front would give an empty
  // one if the parser started at the wrong place.
  note.ifd.setLongs(40976, {0, 0, 0, 0, 10, 8, 4000, 3000});
  note.ifd.setShorts(40977, {2});
  // These are the black levels for the balance values of the next line. Subtracting them gives red
  // 500 - 100 = 400, green 1110 - 110 = 1000 and blue 590 - 90 = 500, so the gains are 1000 / 400
  // = 2.5 and 1000 / 500 = 2.
  note.ifd.setShorts(40992, {100, 110, 110, 90});
  note.ifd.setShorts(40993, {500, 1110, 1110, 590});
  note.ifd.setShorts(40995, {100, 600, 600, 300});  // red at its black: fails
  // Six rationals are three points as x and y pairs: (0, 0), (1/2, 3/5) and (1, 1).
  note.ifd.setRationals(41024, {{0, 1}, {0, 1}, {1, 2}, {3, 5}, {1, 1}, {1, 1}});
  note.ifd.setRationals(41025, {{0, 1}, {0, 1}, {1, 1}, {1, 1}});
  // The leading 3 is the number of points; nine values follow, three for each of three lists. The
  // curves built from it are expected to have three points.
  note.ifd.setSRationals(41041, {{3, 1}, {0, 1}, {1, 2}, {1, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}});
  // Two codes packed in one long: the upper 16 bits hold 3 and the lower 16 bits hold 7.
  note.ifd.setLongs(40988, {0x00030007});
  for (const char* model : {"EX1    ", "NX10           "}) {
    SCOPED_TRACE(model);
    RavZTiffExifVerivaz v;
    ASSERT_TRUE(ReadInto(v, BareNoteFile("Verivaz", model, note)));
    RavZRect r;
    ASSERT_EQ(v.GetRectangle(r), 0);
    EXPECT_EQ(r, RavZRect(10, 8, 4000, 3000));
    EXPECT_EQ(v.GetVerivazColorSpace(), 2);
    RavZCurve curve;
    ASSERT_EQ(v.GetToneCurve(false, curve), 0);
    EXPECT_EQ(curve.GetCount(), 3);
    // Both models read the same note, yet the curve asked for with true is given for the "EX1"
    // alone and must be refused for the other.
    EXPECT_EQ(v.GetToneCurve(true, curve) == 0, std::string(model) == "EX1    ");
    double red = 0, blue = 0, gain = 0;
    ASSERT_EQ(v.GetWBAsShot(red, blue, gain), 0);
    EXPECT_DOUBLE_EQ(red, 1000.0 / 400.0);
    EXPECT_DOUBLE_EQ(blue, 1000.0 / 500.0);
    EXPECT_DOUBLE_EQ(gain, 1.0);
    EXPECT_NE(v.GetWBPreset(40995, red, blue), 0);
    int32_t high = 0, low = 0;
    ASSERT_EQ(v.GetLensCodes(high, low), 0);
    EXPECT_EQ(high, 3);
    EXPECT_EQ(low, 7);
    RavZCurve red2, blue2;
    ASSERT_EQ(v.GetAberrationCurves(100.0, red2, blue2), 0);
    EXPECT_EQ(red2.GetCount(), 3);
  }
}

// --- Sigma ---------------------------------------------------------------------------------

TEST(RavZTiffExifSigma, ContainerAgreesWithExiftool) {
  const std::vector<uint8_t> file = SigmaFile(30, true);
  const RavTestExiftoolTags t = Exiftool(file, "sigma.x3f");
  RavZTiffExifSigma sigma;
  ASSERT_TRUE(ReadInto(sigma, file));
  ASSERT_TRUE(sigma.IsX3F());
  EXPECT_EQ(std::to_string(sigma.GetHeaderColumns()), RavTestExiftoolValue(t, "SigmaRaw:ImageWidth"));
  EXPECT_EQ(std::to_string(sigma.GetHeaderRows()), RavTestExiftoolValue(t, "SigmaRaw:ImageHeight"));
  std::string text;
  ASSERT_EQ(sigma.GetModelText(text), 0);
  EXPECT_EQ(text, RavTestExiftoolValue(t, "SigmaRaw:Model"));
  EXPECT_EQ(std::string(static_cast<const char*>(sigma.GetSoftware(0))), RavTestExiftoolValue(t, "SigmaRaw:FirmwareVersion"));
  ASSERT_EQ(sigma.GetWBDescription(text), 0);
  EXPECT_EQ(text, "Sunlight");
  EXPECT_TRUE(RavZTiffExifSigma::CheckX3FHeader(file.data(), 232));
  EXPECT_EQ(file[static_cast<size_t>(sigma.GetJpegOffset())], 0xFF);
  EXPECT_EQ(sigma.GetDataFormat(), 30);
  EXPECT_EQ(sigma.GetColumns(), 16);
  EXPECT_EQ(sigma.GetRowSize(), 96);
  int64_t offsets[3];
  ASSERT_EQ(sigma.GetPlaneOffsets(offsets), 0);
  // The first plane begins where the image data begins, behind the plane header, so the other two
  // offsets can be checked as distances from it.
  EXPECT_EQ(offsets[0], sigma.GetDataOffset());
  EXPECT_EQ(offsets[1] - offsets[0], 32);  // 17 rounded up to 16s
  EXPECT_EQ(offsets[2] - offsets[1], 48);  // 33
  uint16_t starts[3], codes[14];
  ASSERT_EQ(sigma.GetPlaneStartValues(starts), 0);
  EXPECT_EQ(starts[2], 300);
  ASSERT_EQ(sigma.GetPlaneCodeTable(codes), 0);
  EXPECT_EQ(codes[13], 39);
  // The CAMF block.
  EXPECT_TRUE(sigma.IsCAMFDecoded());
  int32_t levels[3], area[4];
  ASSERT_EQ(sigma.GetCAMFInt3("SaturationLevel", levels), 0);
  EXPECT_EQ(levels[2], 3902);
  ASSERT_EQ(sigma.GetCAMFInt4("ActiveImageArea", area), 0);
  EXPECT_EQ(area[2], 2648);
  RavZVector3 neutral;
  ASSERT_EQ(sigma.GetCAMFVector("AutoRGBNeutral", neutral), 0);
  EXPECT_DOUBLE_EQ(neutral.z, 0.75);
  RavZMatrix3 m;
  ASSERT_EQ(sigma.GetCAMFMatrix("CamToXYZ_Flash", m), 0);
  EXPECT_DOUBLE_EQ(m.m[2][2], 4.0);
  double temp = 0;
  ASSERT_EQ(sigma.GetCAMFDouble("SensorTemperature", temp), 0);
  EXPECT_DOUBLE_EQ(temp, 21.5);
  // The block has no entry of this name, so the call must fail even though a temperature of
  // another name is there.
  EXPECT_NE(sigma.GetCAMFDouble("CalTemperature", temp), 0);
  RavZMatrixN maps[3];
  ASSERT_EQ(sigma.GetCAMFGainMaps("SpatialGain", maps), 0);
  EXPECT_DOUBLE_EQ(maps[2][1][1], 12.0);
  RavZPixelDefects bad;
  ASSERT_EQ(sigma.GetBadPixels(bad), 0);
  // The four numbers form a 2 by 2 table, which is two defects and not four.
  EXPECT_EQ(bad.GetCount(), 2);
}

// Format 5 answers no plane values; a missing "SaturationLevel" is -1; a
// scrambled block stays undecoded.
TEST(RavZTiffExifSigma, OtherFormatsMissingEntriesAndScrambledBlocks) {
  RavZTiffExifSigma sigma;
  ASSERT_TRUE(ReadInto(sigma, SigmaFile(5, false)));
  uint16_t starts[3], codes[14];
  uint32_t sizes[3];
  int64_t offsets[3];
  EXPECT_NE(sigma.GetPlaneStartValues(starts), 0);
  EXPECT_NE(sigma.GetPlaneSizes(sizes), 0);
  EXPECT_NE(sigma.GetPlaneOffsets(offsets), 0);
  EXPECT_NE(sigma.GetPlaneCodeTable(codes), 0);
  int32_t levels[3];
  // The block does hold "RawSaturationLevel", as the next line shows, so this -1 also proves that
  // names are compared whole.
  EXPECT_EQ(sigma.GetCAMFInt3("SaturationLevel", levels), -1);
  EXPECT_EQ(sigma.GetCAMFInt3("RawSaturationLevel", levels), 0);
  rav_test::X3FOptions o;
  o.columns = o.rows = 8;
  o.hasCamf = true;
  // Type 2 is what keeps the parser from reading the entries. The section can still be located and
  // its type reported, but lookups by name answer -1 until decoded bytes are supplied.
  o.camf.type = 2;
  o.camf.block = rav_test::CamfEntry("SaturationLevel", 6, {3}, {1, 2, 3});
  RavZTiffExifSigma scrambled;
  ASSERT_TRUE(ReadInto(scrambled, rav_test::X3FFile(o)));
  RavZTiffExifSigma::CAMFSection section;
  ASSERT_EQ(scrambled.GetCAMFSection(section), 0);
  EXPECT_EQ(section.type, 2);
  EXPECT_FALSE(scrambled.IsCAMFDecoded());
  EXPECT_EQ(scrambled.DescrambleCAMF_stub(), -1);
  EXPECT_EQ(scrambled.GetCAMFInt3("SaturationLevel", levels), -1);
  // The input's decoded bytes are the block.
  scrambled.SetCAMFBytes(o.camf.block);
  ASSERT_EQ(scrambled.GetCAMFInt3("SaturationLevel", levels), 0);
  EXPECT_EQ(levels[1], 2);
  // Rotation 45 and zero columns fail the header check.
  std::vector<uint8_t> head = rav_test::X3FFile(o);
  head[36] = 45;
  EXPECT_FALSE(RavZTiffExifSigma::CheckX3FHeader(head.data(), 232));
  EXPECT_FALSE(RavZTiffExifSigma::CheckX3FHeader(head.data(), 231));
}

// Seeds of fuzz/maker_notes (selectors 100 to 108, one per class and
// container); written with RAV_WRITE_MAKER_NOTE_SEEDS=folder.
TEST(RavZMakerParsersSecond, FuzzSeedsRead) {
  MakerNote mamiya = rav_test::BareNote(RavZByteOrder::Little);
  mamiya.ifd.setShorts(156, {4000});
  mamiya.ifd.setBytes(175, {1, 2, 3, 4});
  // Big-endian here, unlike the notes of the Verivaz test, so that the seeds cover that order of a
  // bare note too.
  MakerNote verivaz = rav_test::BareNote(RavZByteOrder::Big);
  verivaz.ifd.setLongs(40976, {0, 0, 0, 0, 2, 2, 30, 20});
  verivaz.ifd.setShorts(40992, {100, 110, 110, 90});
  verivaz.ifd.setShorts(40993, {500, 1110, 1110, 590});
  verivaz.ifd.setSRationals(41041, {{3, 1}, {0, 1}, {1, 2}, {1, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}});
  // Each row is a file name, the selector byte and the file itself. The Epson file is the one
  // place where the preview argument of its builder is used.
  const std::vector<std::tuple<std::string, uint8_t, std::vector<uint8_t>>> seeds = {
      {"epson_erf.bin", 100, EpsonFile("R-D1", Diag({0x80, 0, 0x80, 0}), {0xFF, 0xD8, 0xFF, 0xD9})},
      {"fuji_raf.bin", 101, FujiFile("0201")},
      {"panasonic_rw2.bin", 102, PanasonicFile()},
      {"verivaz_srw.bin", 103, BareNoteFile("Verivaz", "EX1    ", verivaz)},
      {"leaf_mos.bin", 104, LeafFile("13")},
      {"sigma_x3f.bin", 105, SigmaFile(30, true)},
      {"mamiya_mef.bin", 106, BareNoteFile("Mamiya", "ZD", mamiya)},
      {"phaseone_tif.bin", 107, PhaseOneFile(4.0f, "P21", true)},
      {"kodak_kdc.bin", 108, KodakFile(true, true)},
  };
  // Without the variable the test only checks that every builder yields more than 100 bytes and
  // writes nothing. The folder must exist, since opening a file stream does not create one.
  const char* dir = std::getenv("RAV_WRITE_MAKER_NOTE_SEEDS");
  for (const auto& [name, selector, bytes] : seeds) {
    EXPECT_GT(bytes.size(), 100u) << name;
    if (!dir) continue;
    std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
    // A seed is the selector as a single byte followed directly by the file, so offsets inside the
    // file are shifted by one in the seed. The stream is opened as binary so that no byte is
    // translated on the way.
    const char first = static_cast<char>(selector);
    out.write(&first, 1);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace
