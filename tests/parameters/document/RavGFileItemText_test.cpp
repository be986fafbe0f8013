/*
 * Turns single Exif, TIFF and IPTC items into display text and compares it with what a user of the
 * string table would get. Each test puts tags into m_exif, by Build, by a libtiff file or by an
 * attached IPTC record, and then asks for items by name through ItemTextOf. The string table is
 * filled before each test, so an expected "<154>" means that entry 154 was chosen. Tests that
 * replace an entry rely on TearDown to clear the table.
 */
#include "parameters/document/RavGFileItemText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "RavZ/tiffexif/RavZIptcRecord.h"
#include "support/RavTestJpegBuilder.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"
#include "tests/parameters/document/RavGDocumentTextFixtures.h"

namespace {

// The item's text, or "<fail>".
std::string ItemTextOf(RavZTiffExif& exif, const char* name, bool raw = false) {
  RavZString out;
  // A nonzero return becomes a text of its own, so tables can list failures beside normal results.
  // The content of out is not looked at then.
  if (RavGFormatTagItem(RavZString(name), &exif, raw, &out) != 0) return "<fail>";
  return static_cast<const char*>(out);
}

class RavGFileItemTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RavGTestFillStringTable();
    // Entry 126 is the text for coded values without one of their own; the conversion makes the
    // number visible, as in "#5" for compression 5.
    RavGSetStringTableText(0, 126, "#%d");
  }
  void TearDown() override { RavGClearStringTable(); }

  // An IFD0 with an Exif IFD filled by exifTags.
  template <class F>
  void Build(F exifTags) {
    // Tags go to IFD0 first, then the callback fills the Exif IFD hung on tag 34665. The IFD0
    // values are there for each caller, so a test can ask for Orientation or Compression without
    // setting them.
    RavTestTiffBuilder tiff;
    const auto ifd0 = tiff.addIfd();
    tiff.setLongs(ifd0, 256, {640});
    tiff.setLongs(ifd0, 257, {480});
    tiff.setShorts(ifd0, 259, {6});
    tiff.setShorts(ifd0, 274, {6});
    // Twenty values where the text shows ten, so the cut is visible in the TransferFunction check.
    tiff.setShorts(ifd0, 301, std::vector<uint16_t>(20, 7));
    const auto exifIfd = tiff.addSubIfd(ifd0, 34665);
    exifTags(tiff, exifIfd);
    // An ASSERT in a helper leaves only the helper; the calling test goes on with whatever m_exif
    // then holds.
    ASSERT_TRUE(RavGTestReadExif(m_exif, tiff.build()));
  }

  RavZTiffExif m_exif;
};

TEST_F(RavGFileItemTextTest, LibtiffFileShowsResolutionAndTheFirstTenStrips) {
  RavTestTempDir dir;
  const std::string path = dir.path() + "/rgb16.tif";
  // The image is 6 by 12 with one row per strip, hence twelve offsets, two more than the item
  // shows.
  const std::vector<uint64_t> offsets = RavGTestWriteLibtiffRgb16(path, 6, 12);
  ASSERT_EQ(offsets.size(), 12u);
  ASSERT_EQ(m_exif.ReadFile(path.c_str()), 0);
  EXPECT_EQ(ItemTextOf(m_exif, "XResolution"), "300/1");
  std::string expected;
  for (size_t i = 0; i < 10; ++i) {
    // The longest piece is a space, "0x", sixteen digits and the end mark, 20 characters in all,
    // so 24 are enough.
    char hex[24];
    std::snprintf(hex, sizeof hex, "%s0x%llX", i ? " " : "", static_cast<unsigned long long>(offsets[i]));
    expected += hex;
  }
  EXPECT_EQ(ItemTextOf(m_exif, "StripOffsets"), expected);
  EXPECT_EQ(ItemTextOf(m_exif, "BitsPerSample"), "16 16 16");
  EXPECT_EQ(ItemTextOf(m_exif, "Compression"), "#5");
  EXPECT_EQ(ItemTextOf(m_exif, "Photometricinterpretation"), "<129>");
  EXPECT_EQ(ItemTextOf(m_exif, "ResolutionUnit"), "<146>");
  EXPECT_EQ(ItemTextOf(m_exif, "RowsPerStrip"), "1");
  EXPECT_EQ(ItemTextOf(m_exif, "PixelSize"), "6 x 12");
  EXPECT_EQ(ItemTextOf(m_exif, "Make"), "Korvel");
  // The raw data's own items are no item of a raw file.
  for (const char* item : {"Compression", "XResolution", "StripOffsets", "BitsPerSample", "ImageWidth"})
    EXPECT_EQ(ItemTextOf(m_exif, item, true), "<fail>") << item;
  // Make still answers with raw set, so the flag bars the items that describe the image data and
  // not the whole file.
  EXPECT_EQ(ItemTextOf(m_exif, "Make", true), "Korvel");
}

TEST_F(RavGFileItemTextTest, CodedAndFormattedExifValues) {
  struct Case {
    uint16_t flash;
    const char* expected;
  };
  // Flash is looked up by its full value: 0 and 2 share one text, while 3 has none and fails
  // instead of falling back to the "#%d" entry.
  for (const Case& c : {Case{33, "<192>"}, Case{3, "<fail>"}, Case{2, "<180>"}, Case{0, "<180>"}, Case{95, "<201>"}}) {
    Build([&](RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId e) { t.setShorts(e, 37385, {c.flash}); });
    EXPECT_EQ(ItemTextOf(m_exif, "Flash"), c.expected) << c.flash;
  }
  Build([](RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId e) {
    // A zero numerator over 3 still prints one decimal and no sign.
    t.setSRationals(e, 37380, {{0, 3}});
    t.setShorts(e, 41986, {7});
    t.setShorts(e, 37383, {3});
    t.setShorts(e, 34850, {9});
    t.setSRationals(e, 37379, {{-1, 1}});
    t.setShorts(e, 41989, {0});
    t.setRationals(e, 41988, {{0, 1}});
    t.setShorts(e, 41992, {2});
    t.setShorts(e, 41993, {9});
    t.setShorts(e, 34855, {400});
    t.setShorts(e, 41495, {6});
    // Component codes are single bytes of type Undefined; the sequence 1, 2, 3, 0 has a table
    // entry of its own.
    t.setBytes(e, 37121, {1, 2, 3, 0}, RavTestTiffType::Undefined);
  });
  EXPECT_EQ(ItemTextOf(m_exif, "ExposureBiasValue"), "0.0EV");
  EXPECT_EQ(ItemTextOf(m_exif, "ExposureMode"), "#3");
  EXPECT_EQ(ItemTextOf(m_exif, "MeteringMode"), "<154>");
  EXPECT_EQ(ItemTextOf(m_exif, "ExposureProgram"), "<151>");
  EXPECT_EQ(ItemTextOf(m_exif, "BrightnessValue"), "<151>");
  EXPECT_EQ(ItemTextOf(m_exif, "FocalLengthIn35mmFilm"), "<151>");
  EXPECT_EQ(ItemTextOf(m_exif, "DigitalZoomRatio"), "<217>");
  EXPECT_EQ(ItemTextOf(m_exif, "Contrast"), "<228>");
  EXPECT_EQ(ItemTextOf(m_exif, "Saturation"), "<179>");
  EXPECT_EQ(ItemTextOf(m_exif, "ISOSpeedRatings"), "ISO400");
  EXPECT_EQ(ItemTextOf(m_exif, "SensingMethod"), "#6");
  EXPECT_EQ(ItemTextOf(m_exif, "ComponentsConfiguration"), "<130>");
  // Comes from the value 6 that Build writes to IFD0, as does the Orientation below.
  EXPECT_EQ(ItemTextOf(m_exif, "Compression"), "<128>");
  EXPECT_EQ(ItemTextOf(m_exif, "Orientation"), "<136>");
  EXPECT_EQ(ItemTextOf(m_exif, "TransferFunction"), "7 7 7 7 7 7 7 7 7 7");
  // Build sets no such tag here. An absent tag, an unknown name and an empty name all fail alike.
  EXPECT_EQ(ItemTextOf(m_exif, "WhiteBalance"), "<fail>");
  EXPECT_EQ(ItemTextOf(m_exif, "NoSuchItem"), "<fail>");
  EXPECT_EQ(ItemTextOf(m_exif, ""), "<fail>");

  Build([](RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId e) {
    t.setSRationals(e, 37380, {{-7, 10}});
    // As an APEX value 8 means 1/256 s (2 to the power -8), but the expected text is the customary
    // 1/250, equal to that of ExposureTime.
    t.setSRationals(e, 37377, {{8, 1}});
    t.setRationals(e, 33434, {{1, 250}});
    t.setRationals(e, 41486, {{4000, 3}});
    // Bytes print as two upper-case hex digits each, with leading zeros kept.
    t.setBytes(e, 37500, {1, 2, 0xAB, 4}, RavTestTiffType::Undefined);
  });
  EXPECT_EQ(ItemTextOf(m_exif, "ExposureBiasValue"), "-0.7EV");
  EXPECT_EQ(ItemTextOf(m_exif, "ShutterSpeedValue"), "1/250");
  EXPECT_EQ(ItemTextOf(m_exif, "ExposureTime"), "1/250");
  EXPECT_EQ(ItemTextOf(m_exif, "FocalPlaneXResolution"), "4000/3");
  EXPECT_EQ(ItemTextOf(m_exif, "MakerNote"), "0x01 0x02 0xAB 0x04");
}

TEST_F(RavGFileItemTextTest, UserCommentCodes) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* expected;
  };
  // The first eight bytes name the character code and the rest is the text. ASCII text ends at the
  // first zero, so "hi", 0, "x" gives "hi"; Unicode and undefined codes are shown as hex bytes.
  // Seven bytes cannot hold the code and fail, while eight give the bare prefix.
  const std::vector<Case> cases = {
      {{'A', 'S', 'C', 'I', 'I', 0, 0, 0}, "ASCII: "},
      {{'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i', 0, 'x'}, "ASCII: hi"},
      {{'J', 'I', 'S', 0, 0, 0, 0, 0, 'j'}, "JIS: j"},
      {{'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 0x30, 0}, "Unicode: 0x30 0x00"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0x41, 0x42}, "Undefined: 0x41 0x42"},
      {{'A', 'S', 'C', 'I', 'I', 0, 0}, "<fail>"},
  };
  for (const Case& c : cases) {
    Build([&](RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId e) {
      t.setBytes(e, 37510, c.bytes, RavTestTiffType::Undefined);
    });
    EXPECT_EQ(ItemTextOf(m_exif, "UserComment"), c.expected);
  }
}

TEST_F(RavGFileItemTextTest, HostileShutterSpeedsGiveNoTime) {
  // The exposure time is 2 to the power of minus the value. For -2000 that exceeds the range of a
  // double and for -40 that of a 32 bit integer; 2000000000 makes it vanish, and 1/0 has no value
  // at all.
  for (const auto& v : std::vector<std::pair<int32_t, int32_t>>{{-2000, 1}, {-40, 1}, {2000000000, 1}, {1, 0}}) {
    Build([&](RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId e) { t.setSRationals(e, 37377, {v}); });
    EXPECT_EQ(ItemTextOf(m_exif, "ShutterSpeedValue"), "<fail>") << v.first << "/" << v.second;
  }
}

TEST_F(RavGFileItemTextTest, LocalisedFormatsTakeOnlyIntegerConversions) {
  struct Case {
    const char* format;
    const char* expected;
  };
  // Two values are on offer, so a format with three conversions comes back unchanged, while one
  // that uses fewer is filled normally.
  const int32_t values[2] = {5, 255};
  // Accepted are d, u, x and X with flags and a modest width, so 255 under %04X gives 00FF. A
  // precision, a length modifier, a width of 100 or # with d makes the whole format come back as
  // plain text, which keeps table texts from reading arguments that were not passed.
  for (const Case& c : {Case{"%s%s%n", "%s%s%n"}, Case{"%d %d %d", "%d %d %d"}, Case{"[%-3d|%04X]", "[5  |00FF]"},
                        Case{"%5u%%", "    5%"}, Case{"%.3d", "%.3d"}, Case{"%100d", "%100d"}, Case{"%ld", "%ld"},
                        Case{"%#d", "%#d"}, Case{"%#x", "0x5"}, Case{"no values", "no values"}}) {
    EXPECT_STREQ(RavGFormatLocalisedNumbers(c.format, values, 2), c.expected) << c.format;
  }
  // In a coded item the text is the number format of its one value.
  RavGSetStringTableText(0, 126, "%s");
  Build([](RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId e) { t.setShorts(e, 41986, {7}); });
  EXPECT_EQ(ItemTextOf(m_exif, "ExposureMode"), "%s");
  RavGSetStringTableText(0, 141, "%d:%d:%d");
  // Orientation 6 uses entry 136, and its own value fills the conversion.
  RavGSetStringTableText(0, 136, "turned %d");
  Build([](RavTestTiffBuilder&, RavTestTiffBuilder::IfdId) {});
  EXPECT_EQ(ItemTextOf(m_exif, "Orientation"), "turned 6");
}

TEST_F(RavGFileItemTextTest, IptcDatasetsAnswerWithoutAnXmpReader) {
  std::vector<uint8_t> iim;
  // Wraps the text as a dataset of IIM record 2 and appends it, so the calls below fix the order
  // of datasets in the stream.
  auto add = [&](uint8_t dataset, const std::string& text) {
    const auto d = RavTestJpegBuilder::iptcDataset(2, dataset, std::vector<uint8_t>(text.begin(), text.end()));
    iim.insert(iim.end(), d.begin(), d.end());
  };
  add(25, "a");
  add(5, "Title from IIM");
  // The keywords (dataset 25) are spread between other datasets to show that they are gathered in
  // stream order into "a, b, c".
  add(25, "b");
  add(55, "20210304");
  // The date and this time join into one text in Exif style, and the zone +0000 is dropped.
  add(60, "050607+0000");
  add(25, "c");
  RavZIptcRecord record;
  RavZBufferINT8U bytes;
  ASSERT_NE(bytes.Alloc(static_cast<int32_t>(iim.size()), true), nullptr);
  std::copy(iim.begin(), iim.end(), bytes.GetData());
  ASSERT_EQ(record.ParseFromBytes(bytes), 0);
  Build([](RavTestTiffBuilder&, RavTestTiffBuilder::IfdId) {});
  // Attached after Build, so the record joins the tags just read.
  ASSERT_EQ(m_exif.SetIptcRecord(&record), 0);
  // The packet carries a different title, so the answer below tells which source was used.
  const std::string packet =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt>"
      "<rdf:li xml:lang='x-default'>Title from XMP</rdf:li></rdf:Alt></dc:title></rdf:Description>"
      "</rdf:RDF></x:xmpmeta>";
  RavZBufferINT8U xmp;
  ASSERT_NE(xmp.Alloc(static_cast<int32_t>(packet.size()), true), nullptr);
  std::copy(packet.begin(), packet.end(), xmp.GetData());
  m_exif.SetXMPPacket(xmp);

  EXPECT_EQ(ItemTextOf(m_exif, "dc:subject"), "a, b, c");
  EXPECT_EQ(ItemTextOf(m_exif, "dc:title"), "Title from IIM");
  EXPECT_EQ(ItemTextOf(m_exif, "photoshop:DateCreated"), "2021:03:04 05:06:07");
  EXPECT_EQ(ItemTextOf(m_exif, "photoshop:City"), "<fail>");
  RavZString out("kept");
  // Asking for the XMP item directly gives -1 even though the packet holds a dc:title, so the
  // title above can only come from the IPTC record.
  EXPECT_EQ(GetXmpItemText(RavZString("dc:title"), &out, &m_exif), -1);
}

}  // namespace
