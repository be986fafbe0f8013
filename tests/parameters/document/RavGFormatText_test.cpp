/*
 * Builds small TIFF, JPEG, DNG, NEF, ARW and CR2 files, reads each with the matching exif class
 * and checks the format description made for a type code. Later tests check which colour space is
 * reported for an exif object and when an embedded profile is handed out. Vendor files are read
 * from memory and described with an empty path, whereas the TIFF and JPEG ones are written to the
 * temporary folder first. Expected parts such as "<278>" stand for string table entries, which the
 * fixture fills before each test.
 */
#include "parameters/document/RavGFormatText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RavZ/color/RavZcmsProfile.h"
#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "RavZ/makernote/RavZTiffExifSony.h"
#include "RavZ/tiffexif/RavZTiffExifDNG.h"
#include "RavZ/tiffexif/RavZTiffExifRAV.h"
#include "support/RavTestJpegBuilder.h"
#include "support/RavTestRawContainers.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"
#include "support/dng_builder.h"
#include "support/libjpeg_fixtures.h"
#include "support/maker_note_values.h"
#include "tests/parameters/document/RavGDocumentTextFixtures.h"

namespace {

class RavGFormatTextTest : public ::testing::Test {
 protected:
  void SetUp() override { RavGTestFillStringTable(); }
  void TearDown() override { RavGClearStringTable(); }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return m_dir.writeFile(name, bytes.data(), bytes.size());
  }
  // The result of SetFileName is ignored, because the tests that read from memory pass an empty
  // name on purpose.
  static RavYPathSpecA PathOf(const std::string& file) {
    RavYPathSpecA path;
    path.SetFileName(file.c_str());
    return path;
  }
  // The format text of a file read by exif, or "<none>".
  static std::string FormatOf(int32_t type, RavZTiffExif& exif, const std::string& file, int32_t* lines = nullptr) {
    // Both outputs start with marker values, so each failing call also proves that neither was
    // touched.
    RavZString out("untouched");
    int32_t count = -7;
    if (RavGMakeFormatText(type, &exif, PathOf(file), 0, &out, &count) != 0) {
      EXPECT_STREQ(out, "untouched");
      EXPECT_EQ(count, -7);
      return "<none>";
    }
    if (lines) *lines = count;
    return static_cast<const char*>(out);
  }

  RavTestTempDir m_dir;
};

TEST_F(RavGFormatTextTest, LibtiffRgb16WithPrediction) {
  const std::string file = m_dir.path() + "/rgb16.tif";
  ASSERT_EQ(RavGTestWriteLibtiffRgb16(file, 4, 3).size(), 3u);
  RavZTiffExif exif;
  ASSERT_EQ(exif.ReadFile(file.c_str()), 0);
  int32_t lines = 0;
  EXPECT_EQ(FormatOf(100, exif, file, &lines), "TIFF 16bit RGB <347>");
  EXPECT_EQ(lines, 1);
  // A plain TIFF of another type code reads the same by its file type.
  EXPECT_EQ(FormatOf(348, exif, file), "TIFF 16bit RGB <347>");
}

TEST_F(RavGFormatTextTest, JpegContainersAndSampling) {
  rav_test::LibjpegOptions progressive;
  progressive.progressive = true;
  progressive.forceBaseline = false;
  // The sampling is left at the fixture's default, which the expected text shows as 4:2:0.
  const std::string jfif = Write("progressive.jpg", rav_test::MakeLibjpegFile(32, 16, progressive));
  RavZTiffExif plain;
  ASSERT_EQ(plain.ReadFile(jfif.c_str()), 0);
  // <338> marks the progressive frame; the baseline file below gets no such part.
  EXPECT_EQ(FormatOf(101, plain, jfif), "JFIF YCbCr(4:2:0)<338>");

  // An Exif file with ExifVersion 0220 and index R98 over a baseline 4:2:2
  // frame.
  RavTestTiffBuilder tiff;
  const auto ifd0 = tiff.addIfd();
  tiff.setAscii(ifd0, 271, "Korvel");
  const auto exifIfd = tiff.addSubIfd(ifd0, 34665);
  // ExifVersion is four digits without an end mark, so it is written as Undefined and not as
  // ASCII.
  tiff.setBytes(exifIfd, 36864, {'0', '2', '2', '0'}, RavTestTiffType::Undefined);
  // The interoperability IFD hangs below the Exif IFD, not below IFD0, and its tag 1 supplies the
  // "DCF,R98" part.
  const auto interop = tiff.addSubIfd(exifIfd, 40965);
  tiff.setAscii(interop, 1, "R98");
  rav_test::LibjpegOptions yuv422;
  // Luma sampled twice as densely across but not down is 4:2:2.
  yuv422.h0 = 2;
  yuv422.v0 = 1;
  const std::vector<uint8_t> frame = rav_test::MakeLibjpegFile(32, 16, yuv422);
  RavTestJpegBuilder jpeg;
  // The frame's first two bytes are its own start marker. They are skipped because soi() has
  // already written one, and the Exif segment has to sit between the marker and the frame.
  jpeg.soi().app1Exif(tiff.build()).raw(std::vector<uint8_t>(frame.begin() + 2, frame.end()));
  const std::string exifFile = Write("exif.jpg", jpeg.bytes());
  RavZTiffExif exif;
  ASSERT_EQ(exif.ReadFile(exifFile.c_str()), 0);
  EXPECT_EQ(FormatOf(101, exif, exifFile), "Exif2.2(DCF,R98) YCbCr(4:2:2)");
  // A file that is not there makes no line.
  EXPECT_EQ(FormatOf(101, exif, m_dir.path() + "/missing.jpg"), "<none>");
}

TEST_F(RavGFormatTextTest, VersionDigits) {
  // Two digits form the major number without its leading zero, and two the minor one without a
  // trailing zero, though one digit stays: "0230" gives 2.3 and "0100" gives 1.0. Any length but
  // four, as "022" here, is expected to give an empty text.
  for (const auto& [version, digits] : std::vector<std::pair<const char*, const char*>>{
           {"0221", "2.21"}, {"0230", "2.3"}, {"0100", "1.0"}, {"1010", "10.1"}, {"022", ""}})
    EXPECT_STREQ(RavGExifVersionDigits(version), digits) << version;
}

TEST_F(RavGFormatTextTest, DngRawImageKinds) {
  struct Case {
    int32_t compression;
    int32_t photometric;
    const char* expected;
  };
  // The cases are linear raw (34892) with JPEG compression, an uncompressed colour filter array
  // (32803) and plain RGB (2). Only the first expects a bit depth in its text.
  for (const Case& c : {Case{7, 34892, "16 bit <333><335>"}, Case{1, 32803, "<332><334>"}, Case{7, 2, "<336>"}}) {
    DngBuilderOptions o;
    o.compression = c.compression == 7 ? 7 : 1;
    // Photometric 2 is not passed to the builder: it gets 34892, and the edit hook then overwrites
    // tag 262 in the raw IFD.
    o.photometric = c.photometric == 2 ? 34892 : c.photometric;
    if (c.photometric == 2)
      o.edit = [](RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId, RavTestTiffBuilder::IfdId raw) {
        t.setShorts(raw, 262, {2});
      };
    const std::string file = Write("raw.dng", DngBuilder(o).Build());
    RavZTiffExifDNG dng;
    ASSERT_EQ(dng.ReadFile(file.c_str()), 0);
    EXPECT_EQ(FormatOf(120, dng, file), c.expected) << c.compression << " " << c.photometric;
  }
  // A DNG type without a DNG object makes no line.
  RavZTiffExif plain;
  EXPECT_EQ(FormatOf(121, plain, ""), "<none>");
}

TEST_F(RavGFormatTextTest, NefRawKinds) {
  struct Case {
    int kind;
    int bits;
    const char* expected;
  };
  // The kind written to the Nikon note selects the last entry, and the bit depth is printed from
  // the file's options.
  for (const Case& c :
       {Case{5, 14, "<278>: 14bit <280>"}, Case{3, 12, "<278>: 12bit <281>"}, Case{0, 12, "<278>: 12bit <279>"}}) {
    RavTestNefOptions o;
    o.width = 20;
    o.height = 4;
    o.bits = c.bits;
    if (c.kind == 0) o.compression = 1;
    // Kind 0 is uncompressed and gets two bytes for each of its 20 x 4 samples, 160 in all; the
    // others get 64 filler bytes.
    o.data.assign(c.kind == 0 ? 20 * 4 * 2 : 64, 1);
    const std::vector<uint8_t> bytes = rav_test::WithNikonNote(RavTestNefFile(o, nullptr), rav_test::NikonKind(c.kind));
    RavZTiffExifNikon nikon;
    // The bytes are declared first and so outlive the storage built on them.
    RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
    ASSERT_EQ(nikon.Read(&storage), 0);
    // Makes sure that the note was read as intended, so a wrong text below points to the
    // formatting.
    ASSERT_EQ(nikon.GetRawDataKind(), c.kind);
    EXPECT_EQ(FormatOf(212, nikon, ""), c.expected);
  }
  // A NEF the engine cannot read says so.
  RavTestNefOptions o;
  o.model = "NIKON D300";
  o.width = 20;
  o.height = 4;
  o.data.assign(64, 1);
  // Default note values set no raw kind, unlike the cases above.
  const std::vector<uint8_t> bytes = rav_test::WithNikonNote(RavTestNefFile(o, nullptr), rav_test::NikonValues{});
  RavZTiffExifNikon nikon;
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  ASSERT_EQ(nikon.Read(&storage), 0);
  EXPECT_EQ(FormatOf(212, nikon, ""), "<278>: <319>");
}

TEST_F(RavGFormatTextTest, ArwBlockCodingIsCompressedRaw) {
  // Of the two codings only 2 gives a line; 1 fails and leaves the outputs alone.
  for (const auto& [coding, expected] : std::vector<std::pair<int, const char*>>{{2, "<278>: cRAW"}, {1, "<none>"}}) {
    RavTestArwOptions o;
    o.width = 16;
    o.height = 8;
    o.coding = coding;
    o.data.assign(16 * 8 * 2, 3);
    const std::vector<uint8_t> bytes = RavTestArwFile(o, nullptr);
    RavZTiffExifSonyARW arw;
    RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
    ASSERT_EQ(arw.Read(&storage), 0);
    EXPECT_EQ(FormatOf(332, arw, ""), expected) << coding;
  }
}

TEST_F(RavGFormatTextTest, Cr2LinesAreJoinedByOneReturn) {
  RavTestCr2Options o;
  o.width = 3200;
  o.height = 8;
  o.frame = std::vector<uint8_t>(32, 1);
  // Type 4 is what the text calls sRAW2.
  o.sRawType = 4;
  rav_test::CanonValues v;
  v.modelId = 0x80000218;
  // There are 38 entries so that index 37, the last one, exists; setting it to 1 yields the second
  // line, "ON".
  v.customFunctions = std::vector<uint32_t>(38, 0);
  (*v.customFunctions)[37] = 1;
  const std::vector<uint8_t> bytes = rav_test::WithCanonNote(RavTestCr2File(o, nullptr), v);
  RavZTiffExifCanon canon;
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  ASSERT_EQ(canon.Read(&storage), 0);
  int32_t lines = 0;
  EXPECT_EQ(FormatOf(204, canon, "", &lines), "<278>: sRAW2\r<277>: ON");
  EXPECT_EQ(lines, 2);
  // Neither an sRAW nor of the group: no line.
  rav_test::CanonValues plainValues;
  plainValues.modelId = 0x80000218;
  // The same options are reused with the sRAW type cleared, and the new values keep the model but
  // carry no custom functions, so both sources of a line are gone.
  o.sRawType = 0;
  const std::vector<uint8_t> plainBytes = rav_test::WithCanonNote(RavTestCr2File(o, nullptr), plainValues);
  RavZTiffExifCanon plain;
  RavZStorageMemBrowse plainStorage(plainBytes.data(), static_cast<LONG>(plainBytes.size()));
  ASSERT_EQ(plain.Read(&plainStorage), 0);
  EXPECT_EQ(FormatOf(204, plain, ""), "<none>");
}

TEST_F(RavGFormatTextTest, ColorSpaceOfUndecidedFilesByMake) {
  struct Case {
    const char* make;
    int32_t expected;
  };
  // The make decides only when the file itself does not: Nikon and Canon give 1, with lower-case
  // "canon" accepted, while another make or none leaves -1.
  for (const Case& c : {Case{"NIKON CORPORATION", 1}, Case{"SONY", -1}, Case{"canon", 1}, Case{nullptr, -1}}) {
    RavTestTiffBuilder tiff;
    const auto ifd0 = tiff.addIfd();
    if (c.make) tiff.setAscii(ifd0, 271, c.make);
    RavZTiffExif exif;
    ASSERT_TRUE(RavGTestReadExif(exif, tiff.build()));
    // Guards the premise, since a file with a known colour space would not reach the rule by make.
    ASSERT_EQ(exif.GetColorSpaceKind(), -1);
    EXPECT_EQ(RavGColorSpaceOfExif(&exif, nullptr), c.expected) << (c.make ? c.make : "no Make");
  }
  RavTestTiffBuilder tiff;
  const auto ifd0 = tiff.addIfd();
  tiff.setAscii(ifd0, 271, "NIKON");
  const auto exifIfd = tiff.addSubIfd(ifd0, 34665);
  // ColorSpace 1 is sRGB and must win over the make, which alone would have given 1 instead of 0.
  tiff.setShorts(exifIfd, 40961, {1});
  RavZTiffExif srgb;
  ASSERT_TRUE(RavGTestReadExif(srgb, tiff.build()));
  EXPECT_EQ(RavGColorSpaceOfExif(&srgb, nullptr), 0);
  EXPECT_EQ(RavGColorSpaceOfExif(nullptr, nullptr), -1);
}

TEST_F(RavGFormatTextTest, ColorSpaceOfTheEnginesNoteAndOfAnEmbeddedProfile) {
  // The engine's note with its entry 256 decides by its colour-space kind
  // (2 for an undecided note) before any embedded profile is looked at.
  std::vector<uint8_t> icc(200, 7);
  icc[0] = icc[1] = icc[2] = 0;
  icc[3] = 200;  // the profile's size field
  for (const bool entry : {true, false}) {
    RavZTiffExifRAV note;
    ASSERT_EQ(note.InsertIFD(RavZTiffExifIFD(), 0), 0);
    ASSERT_EQ(note.SetICCProfileBytes(icc.data(), static_cast<int32_t>(icc.size())), 0);
    if (entry) {
      // This call supplies the entry; the temporary vector lives until the full expression ends,
      // so its pointer is good for the call.
      ASSERT_EQ(note.SetDevelopedParameter(std::vector<uint8_t>{1, 2, 3}.data(), 3), 0);
    }
    ASSERT_EQ(note.GetColorSpaceKind(), 2);
    RavZcmsProfile profile;
    // With the entry the result is 1 and the profile stays without these bytes. Without it the
    // result is -1 and the caller has to use the profile that was filled in.
    EXPECT_EQ(RavGColorSpaceOfExif(&note, &profile), entry ? 1 : -1) << entry;
    const RavZcmsProfileData* data = profile.GetData();
    // Compares "holds all 200 bytes" with !entry, so both a missing and an unwanted profile fail.
    EXPECT_EQ(data != nullptr && data->GetByteCount() == icc.size(), !entry) << entry;
    // With nowhere to put a profile, the answer is 1 in both rounds, even where it was -1 above.
    EXPECT_EQ(RavGColorSpaceOfExif(&note, nullptr), 1);
  }
}

}  // namespace
