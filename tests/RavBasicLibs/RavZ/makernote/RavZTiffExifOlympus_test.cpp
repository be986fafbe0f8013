// The Olympus parser over writer-built notes of both forms: the note's and
// the image-processing IFD's values against exiftool, the exposure gain,
// the tone curves, the further IFDs kept inside the note, the thumbnail,
// the camera-data end and the factory attaching it by Make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZMakerNoteRegister.h"
#include "RavZ/makernote/RavZTiffExifOlympus.h"
#include "support/RavTestExiftool.h"
#include "support/RavTestTempDir.h"
#include "support/maker_note_values.h"

namespace {

using rav_test::OlympusValues;

// The smallest JPEG that still has some content: start marker, a comment segment and end marker.
// The segment length of 4 counts its own two bytes plus the two letters, so the ten bytes form a
// complete stream that can be compared whole.
const std::vector<uint8_t> kOlympusJpeg = {0xFF, 0xD8, 0xFF, 0xFE, 0, 4, 'o', 'l', 0xFF, 0xD9};

// The note forms: the older, the newer and the newer under the newest
// cameras' name.
enum class NoteForm { Older, Newer, OmSystem };

// One set of values serves all forms, so the same numbers can be expected whichever form is
// written. The entries within a group differ from each other, so a swapped or shifted entry shows
// up as a wrong number.
OlympusValues OlympusSample(bool newer, bool omSystem = false) {
  OlympusValues v;
  v.newer = newer;
  v.omSystem = omSystem;
  v.cameraType = "S0009";
  // Both gains are whole multiples of 1/256: 1.90625 is 488/256 and 1.4375 is 368/256. They pass
  // through the note's integer levels without rounding, which the exact comparisons rely on. The
  // matrix entries are chosen alike; 1.5 is 384/256 and -0.375 is -96/256.
  v.wbGains = std::make_pair(1.90625, 1.4375);
  v.matrix = std::vector<double>{1.5, -0.375, -0.125, -0.25, 1.375, -0.125, 0.0625, -0.5, 1.4375};
  v.black = std::vector<uint16_t>{65, 66, 67, 68};
  v.tone = 2;
  v.validBits = 12;
  v.outputSize = std::make_pair<uint32_t, uint32_t>(3648, 2736);
  v.fields = 1;
  v.crop = std::make_pair<uint16_t, uint16_t>(10, 12);
  v.gainBase = 320;
  v.calibration = std::make_pair<int16_t, int16_t>(3800, -120);
  v.lensModel = "OLYMPUS M.12-42mm F3.5-5.6";
  // The third and fourth bytes give the lens number the parser reports as text: 16 * 256 + 1 =
  // 4097.
  v.lensType = std::vector<uint8_t>{0, 0, 16, 1, 0, 0};
  v.thumbnail = kOlympusJpeg;
  return v;
}

// Builds a whole file around the note. fileOrder is the byte order of the file; a note order of
// its own comes in through v.noteOrder. The default make ends in two spaces, so the factory test
// also covers a padded Make.
std::vector<uint8_t> OlympusFile(const OlympusValues& v, RavZByteOrder fileOrder = RavZByteOrder::Little,
                                 bool gainControl = false, const char* make = "OLYMPUS IMAGING CORP.  ") {
  rav_test::MakerFile file(make, "E-P1", fileOrder);
  // ColorSpace in the EXIF IFD, set to 1 (sRGB); GetExifColorSpace is expected to give it back.
  file.tiff().setShorts(file.exif(), 40961, {1});
  // GainControl is written only on request, because the exposure gain depends on it. Without it
  // the gain correction must stay off.
  if (gainControl) file.tiff().setShorts(file.exif(), 0xA407, {1});
  file.setNote(rav_test::OlympusNote(v, fileOrder));
  return file.build();
}

// Returns the parser's own result, 0 for success. The storage is gone once this returns, so later
// getters work from what Read kept, and a getter that goes back to the file, such as
// GetThumbnailImage, has to be handed a new storage.
int16_t ReadAll(RavZTiffExifOlympus& parser, const std::vector<uint8_t>& bytes) {
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  return parser.Read(&storage);
}

// Fifteen significant digits without trailing zeros is how Perl prints a number, so the text can
// be compared directly with exiftool's: 1.90625 stays "1.90625".
std::string Format(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

// Both readers get the same bytes and most values are compared as text. The checks shared by all
// forms come first, then those of the older form, which ends its round there, and last those that
// need the further IFDs.
TEST(RavZTiffExifOlympus, NoteValuesAgreeWithExiftool) {
  for (const NoteForm form : {NoteForm::Older, NoteForm::Newer, NoteForm::OmSystem}) {
    const bool newer = form != NoteForm::Older;
    SCOPED_TRACE(form == NoteForm::OmSystem ? "OM SYSTEM" : newer ? "newer" : "older");
    const std::vector<uint8_t> bytes = OlympusFile(OlympusSample(newer, form == NoteForm::OmSystem));
    RavTestTempDir dir;
    RavTestExiftoolTags t;
    ASSERT_TRUE(RavTestExiftool(dir.writeFile("olympus.orf", bytes.data(), bytes.size()), t));
    const auto et = [&](const std::string& key) { return RavTestExiftoolValue(t, key); };
    RavZTiffExifOlympus olympus;
    ASSERT_EQ(ReadAll(olympus, bytes), 0);
    EXPECT_EQ(olympus.IsNewerForm(), newer);
    // The header length is where the forms differ first: 8 bytes for the older, 12 for the newer
    // and 16 under the longer OM SYSTEM name.
    EXPECT_EQ(olympus.GetMakerNoteHeaderSize(), form == NoteForm::Older ? 8 : form == NoteForm::Newer ? 12 : 16);
    std::string type;
    ASSERT_EQ(olympus.GetCameraType(type), 0);
    EXPECT_EQ(type, et("Olympus:CameraType"));
    // The gains in 1/256 of the levels, as exiftool's balance.
    double red = 0, blue = 0;
    ASSERT_EQ(olympus.GetWBGains(red, blue), 0);
    if (newer) {
      EXPECT_EQ(Format(red), et("Composite:RedBalance"));
      EXPECT_EQ(Format(blue), et("Composite:BlueBalance"));
    }
    EXPECT_EQ(std::to_string(olympus.GetTag103F()), et("Olympus:FieldCount"));
    std::vector<uint8_t> thumbnail;
    // A second storage over the same bytes, since the one in ReadAll no longer exists. The
    // thumbnail is fetched through it.
    RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
    ASSERT_EQ(olympus.GetThumbnailImage(&storage, thumbnail), 0);
    EXPECT_EQ(thumbnail, kOlympusJpeg);
    int32_t black[4] = {};
    ASSERT_EQ(olympus.GetBlackLevels(black), 0);
    RavZMatrix3 m;
    ASSERT_EQ(olympus.GetColorMatrix(m), 0);
    // The matrix in 1/256 as exiftool lists it.
    std::string words;
    // Scaling by 256 gives whole numbers for the sample, so the cast cuts nothing off, for
    // negative entries either. The first row becomes "384 -96 -32".
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        words += (words.empty() ? "" : " ") +
                 std::to_string(static_cast<int16_t>(m.m[r][c] * 256.0));
    // Joined with single spaces, the way exiftool prints a tag of several values.
    std::string levels = std::to_string(black[0]);
    for (int i = 1; i < 4; ++i) levels += " " + std::to_string(black[i]);
    int32_t tone = 0;
    ASSERT_EQ(olympus.GetTag1029(tone), 0);
    EXPECT_EQ(std::to_string(tone), et("Olympus:Contrast"));
    if (!newer) {
      EXPECT_EQ(Format(red), et("Olympus:RedBalance"));
      EXPECT_EQ(Format(blue), et("Olympus:BlueBalance"));
      EXPECT_EQ(words, et("Olympus:ColorMatrix"));
      EXPECT_EQ(levels, et("Olympus:BlackLevel"));
      EXPECT_EQ(std::to_string(olympus.GetOutputWidth()), et("Olympus:OlympusImageWidth"));
      EXPECT_EQ(std::to_string(olympus.GetOutputHeight()), et("Olympus:OlympusImageHeight"));
      // The older note carries no crop, and -1 reports that. The checks below concern the newer
      // form only, so the round ends here.
      EXPECT_EQ(olympus.GetCropLeft(), -1);
      continue;
    }
    // Back to the stored levels: 1.90625 * 256 = 488 and 1.4375 * 256 = 368, so the text is "488
    // 368".
    EXPECT_EQ(std::to_string(static_cast<int>(red * 256)) + " " + std::to_string(static_cast<int>(blue * 256)),
              et("Olympus:WB_RBLevels"));
    EXPECT_EQ(words, et("Olympus:ColorMatrix"));
    EXPECT_EQ(levels, et("Olympus:BlackLevel2"));
    EXPECT_EQ(std::to_string(olympus.GetOutputWidth()), et("Olympus:CropWidth"));
    EXPECT_EQ(std::to_string(olympus.GetOutputHeight()), et("Olympus:CropHeight"));
    // exiftool lists CropLeft as two numbers while the parser gives one, so the value is repeated
    // to match: "10 10". CropTop below is handled the same way.
    EXPECT_EQ(std::to_string(olympus.GetCropLeft()) + " " + std::to_string(olympus.GetCropLeft()),
              et("Olympus:CropLeft"));
    EXPECT_EQ(std::to_string(olympus.GetCropTop()) + " " + std::to_string(olympus.GetCropTop()), et("Olympus:CropTop"));
    // ValidBits has two entries and the getter supplies the first. The second is spelled out here,
    // so it must follow the sample's validBits if that changes.
    EXPECT_EQ(std::to_string(olympus.GetValue317()) + " 12", et("Olympus:ValidBits"));
    int32_t c0 = 0, c1 = 0;
    ASSERT_EQ(olympus.GetSensorCalibration(c0, c1), 0);
    // The sample's -120 proves that the entries are read as signed; taken as unsigned 16-bit it
    // would come out as 65416.
    EXPECT_EQ(std::to_string(c0) + " " + std::to_string(c1), et("Olympus:SensorCalibration"));
    RavZString lens;
    ASSERT_EQ(olympus.GetLensName(lens, false), 0);
    EXPECT_EQ(std::string(lens), et("Olympus:LensModel"));
    // With true the getter gives the lens number as text instead of the model name, 4097 for the
    // sample's type bytes.
    ASSERT_EQ(olympus.GetLensName(lens, true), 0);
    EXPECT_EQ(std::string(lens), std::to_string(16 * 256 + 1));
    double gain = 0;
    ASSERT_EQ(olympus.GetExposureGain(gain), 0);
    EXPECT_EQ(std::to_string(static_cast<int>(gain * 256)), et("Olympus:GainBase"));
    EXPECT_EQ(olympus.GetExifColorSpace(), 1);
  }
}

// The gain base over 256, corrected by tag 2052 only when its first entry
// is 1 and the EXIF GainControl is not 0.
TEST(RavZTiffExifOlympus, ExposureGainWithAndWithoutTheCorrection) {
  // One row of the table: the two entries of the correction tag or none, whether GainControl is
  // written, and the gain expected.
  struct Case {
    std::optional<std::pair<uint16_t, uint16_t>> correction;
    bool gainControl;
    double gain;
  };
  // The base alone gives 320 / 256 = 1.25. The second row multiplies that by 1.25, which is 160 /
  // 128, and gets 1.5625. Each other row lacks one condition: the tag itself, GainControl, or a
  // first entry of 1.
  for (const Case& c : {Case{std::nullopt, true, 1.25}, Case{std::make_pair<uint16_t, uint16_t>(1, 160), true, 1.5625},
                        Case{std::make_pair<uint16_t, uint16_t>(1, 160), false, 1.25},
                        Case{std::make_pair<uint16_t, uint16_t>(0, 160), true, 1.25}}) {
    OlympusValues v;
    v.gainBase = 320;
    v.gainCorrection = c.correction;
    RavZTiffExifOlympus olympus;
    ASSERT_EQ(ReadAll(olympus, OlympusFile(v, RavZByteOrder::Little, c.gainControl)), 0);
    double gain = 0;
    ASSERT_EQ(olympus.GetExposureGain(gain), 0);
    EXPECT_DOUBLE_EQ(gain, c.gain) << c.gainControl;
  }
  RavZTiffExifOlympus none;
  ASSERT_EQ(ReadAll(none, OlympusFile(OlympusValues{})), 0);
  // Any value the getter would not produce by itself does here: on failure the output has to keep
  // what the caller put in, so 7 must survive.
  double gain = 7;
  EXPECT_EQ(none.GetExposureGain(gain), -1);
  EXPECT_EQ(gain, 7);
  EXPECT_EQ(none.GetCropLeft(), -1);
  EXPECT_EQ(none.GetValue317(), -1);
  int32_t black[4];
  EXPECT_EQ(none.GetBlackLevels(black), -1);
  RavZCurve curve;
  // Without a tone in the note there is no default curve; the caller is told by -1.
  EXPECT_EQ(none.GetMakerToneCurve(curve), -1);
}

// Damaged tags of a float type: integer values (1e30 lies outside every
// integer) count as missing, and so do number values that are not finite.
TEST(RavZTiffExifOlympus, FloatValuesOfDamagedTagsCountAsMissing) {
  // Starts from a complete note and spoils just two tags, so that a failure below can only come
  // from those.
  rav_test::MakerNote note = rav_test::OlympusNote(OlympusSample(false), RavZByteOrder::Little);
  // Only the first of the four black levels is out of range, yet the whole set is refused; the
  // getter does not hand out the three good ones.
  note.ifd.setFloats(0x1012, {1e30f, 2.0f, 3.0f, 4.0f});
  // Red gain alone is damaged. Blue is still good, but the gains are useful only as a pair, so
  // GetWBGains fails.
  note.ifd.setFloats(0x1017, {std::nanf("")});
  rav_test::MakerFile file("OLYMPUS IMAGING CORP.", "E-P1");
  file.setNote(note);
  RavZTiffExifOlympus olympus;
  ASSERT_EQ(ReadAll(olympus, file.build()), 0);
  int32_t black[4];
  EXPECT_EQ(olympus.GetBlackLevels(black), -1);
  double red = 0, blue = 0;
  EXPECT_EQ(olympus.GetWBGains(red, blue), -1);
  std::string type;
  // A damaged tag must not spoil the rest of the note: Read succeeded and the untouched camera
  // type still comes out.
  ASSERT_EQ(olympus.GetCameraType(type), 0);
  EXPECT_EQ(type, "S0009");
}

// Tone index 5 takes table 1; the note's tone picks the curve it gives.
TEST(RavZTiffExifOlympus, ToneCurvesByIndex) {
  uint16_t five[1024], one[1024];
  // The tables are static and need no parser or file. Each has 1024 entries, and table 1 rises
  // from 0 to the full 16-bit value 65535 at its last entry.
  RavZTiffExifOlympus::GetToneCurveTable(5, five);
  RavZTiffExifOlympus::GetToneCurveTable(1, one);
  EXPECT_TRUE(std::equal(five, five + 1024, one));
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(one[1023], 65535);
  OlympusValues v;
  v.tone = 5;
  RavZTiffExifOlympus olympus;
  ASSERT_EQ(ReadAll(olympus, OlympusFile(v)), 0);
  RavZCurve curve;
  ASSERT_EQ(olympus.GetMakerToneCurve(curve), 0);
  EXPECT_EQ(curve.GetCount(), 1024);
}

// The further IFDs as UNDEFINED values read like pointed ones; a pointer
// outside the note, to the note IFD itself or to a table the note cannot
// hold leaves that IFD empty.  A big-endian note in a little-endian file
// reads in its own order, under either name of the form.
TEST(RavZTiffExifOlympus, FurtherIFDsStayInsideTheNote) {
  OlympusValues undefined = OlympusSample(true);
  undefined.furtherAsUndefined = true;
  OlympusValues big = OlympusSample(true);
  // OlympusFile still writes the file itself little-endian, so the parser has to take the order
  // from the note's header and not from the file.
  big.noteOrder = RavZByteOrder::Big;
  OlympusValues omBig = OlympusSample(true, true);
  omBig.noteOrder = RavZByteOrder::Big;
  for (const OlympusValues& v : {undefined, big, omBig}) {
    RavZTiffExifOlympus olympus;
    ASSERT_EQ(ReadAll(olympus, OlympusFile(v)), 0);
    EXPECT_EQ(olympus.GetCropLeft(), 10);
    EXPECT_EQ(olympus.GetOutputWidth(), 3648);
    int32_t c0 = 0, c1 = 0;
    ASSERT_EQ(olympus.GetSensorCalibration(c0, c1), 0);
    EXPECT_EQ(c1, -120);
  }
  // Offsets count from the start of the note: 0 is its header, 12 is the note IFD right after the
  // 12-byte header, and 0x7FFFFFF0 lies far past the end. The last is also only 16 below the
  // signed 32-bit limit, so adding a table size to it in that type would overflow.
  for (uint32_t offset : {0u, 12u, 0x7FFFFFF0u}) {
    rav_test::MakerNote note = rav_test::OlympusNote(OlympusSample(true), RavZByteOrder::Little);
    // Replaces just the image-processing pointer. The equipment pointer stays valid, which lets
    // the last check show that one bad pointer does not cost the other IFDs.
    note.ifd.setLongs(0x2040, {offset});
    rav_test::MakerFile file("OLYMPUS IMAGING CORP.", "E-P1");
    file.setNote(note);
    RavZTiffExifOlympus olympus;
    ASSERT_EQ(ReadAll(olympus, file.build()), 0);
    EXPECT_EQ(olympus.GetCropLeft(), -1) << offset;
    EXPECT_EQ(olympus.GetFurtherIFD(RavZTiffExifOlympus::kImageProcessing).GetTagCount(), 0) << offset;
    EXPECT_GT(olympus.GetFurtherIFD(RavZTiffExifOlympus::kEquipment).GetTagCount(), 0) << offset;
  }
}

// A written note keeps its own tags and leaves out the pointers to the
// further IFDs, which are not written with it.
TEST(RavZTiffExifOlympus, WrittenNoteDropsItsFurtherPointers) {
  for (const bool omSystem : {false, true}) {
    SCOPED_TRACE(omSystem);
    RavZTiffExifOlympus olympus;
    ASSERT_EQ(ReadAll(olympus, OlympusFile(OlympusSample(true, omSystem))), 0);
    RavZBufferINT8U written;
    ASSERT_EQ(olympus.WriteToBuffer(written), 0);
    // The count of valid bytes sets the length, as the buffer may be larger than what was written.
    const std::vector<uint8_t> bytes(written.GetData(), written.GetData() + written.GetValidCount());
    RavZTiffExifOlympus again;
    ASSERT_EQ(ReadAll(again, bytes), 0);
    // The note keeps its form and header.
    EXPECT_TRUE(again.IsNewerForm());
    EXPECT_EQ(again.GetMakerNoteHeaderSize(), omSystem ? 16 : 12);
    std::string type;
    ASSERT_EQ(again.GetCameraType(type), 0);
    EXPECT_EQ(type, "S0009");
    RavZTiffExifTag pointer;
    // Non-zero means the tag was not found. Were the pointer kept, it would lead to data that is
    // not in the written note.
    EXPECT_NE(again.GetMakerNoteTag(&pointer, 0x2040), 0);
    EXPECT_EQ(again.GetCropLeft(), -1);
  }
}

TEST(RavZTiffExifOlympus, CameraDataEndIsTheFilesEnd) {
  for (bool newer : {false, true}) {
    const std::vector<uint8_t> bytes = OlympusFile(OlympusSample(newer));
    int64_t end = 0;
    RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
    // The built files hold nothing after the camera data, so the end found must equal the file
    // size exactly.
    ASSERT_EQ(RavZTiffExifOlympus::GetCameraDataEnd(&storage, end), 0);
    EXPECT_EQ(end, static_cast<int64_t>(bytes.size())) << newer;
    // One byte short is enough for -1: the end is not quietly moved back to where the file stops.
    RavZStorageMemBrowse cut(bytes.data(), static_cast<LONG>(bytes.size() - 1));
    EXPECT_EQ(RavZTiffExifOlympus::GetCameraDataEnd(&cut, end), -1) << newer;
  }
  const uint8_t head[8] = {'O', 'L', 'Y', 'M', 'P', 0, 1, 0};
  EXPECT_TRUE(RavZTiffExifOlympus::CheckNoteHeader(head, 8));
  // The same bytes with a length of 7 are refused, as the older header needs all 8.
  EXPECT_FALSE(RavZTiffExifOlympus::CheckNoteHeader(head, 7));
  // Nine letters padded with zeros to 12 bytes, then the byte order mark and two more bytes, 16 in
  // all.
  const uint8_t om[16] = {'O', 'M', ' ', 'S', 'Y', 'S', 'T', 'E', 'M', 0, 0, 0, 'I', 'I', 3, 0};
  EXPECT_TRUE(RavZTiffExifOlympus::CheckNoteHeader(om, 16));
  // The newest cameras' files, under their maker's new name.
  const std::vector<uint8_t> bytes = OlympusFile(OlympusSample(true, true), RavZByteOrder::Little, false,
                                                 "OM Digital Solutions");
  int64_t end = 0;
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  ASSERT_EQ(RavZTiffExifOlympus::GetCameraDataEnd(&storage, end), 0);
  EXPECT_EQ(end, static_cast<int64_t>(bytes.size()));
}

TEST(RavZTiffExifOlympus, FactoryAttachesByMake) {
  // Has to run before the reads below, which pick the parser by Make. The other tests create the
  // Olympus parser directly and do without it.
  RavZTiffExifMakersRegister();
  OlympusValues v = OlympusSample(true);
  v.noteOrder = RavZByteOrder::Big;
  const std::vector<uint8_t> bytes = OlympusFile(v);
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  RavZTiffExif plain;
  ASSERT_EQ(plain.Read(&storage), 0);
  // The cast gives null both when no note object was attached and when it belongs to another
  // parser, so the check after it covers both. The pointer is used only while plain is alive.
  auto* olympus = dynamic_cast<RavZTiffExifOlympus*>(plain.GetMakerNoteObject().Get());
  ASSERT_NE(olympus, nullptr);
  // True stands for big-endian, the order of the note here; the file around it is little-endian.
  EXPECT_TRUE(olympus->GetMakerNoteByteOrder());
  EXPECT_EQ(olympus->GetCropTop(), 12);
  int32_t black[4];
  ASSERT_EQ(olympus->GetBlackLevels(black), 0);
  EXPECT_EQ(black[3], 68);
  // The newest cameras name their maker "OM Digital Solutions".
  const std::vector<uint8_t> om =
      OlympusFile(OlympusSample(true, true), RavZByteOrder::Little, false, "OM Digital Solutions");
  RavZStorageMemBrowse omStorage(om.data(), static_cast<LONG>(om.size()));
  RavZTiffExif omPlain;
  ASSERT_EQ(omPlain.Read(&omStorage), 0);
  auto* omParser = dynamic_cast<RavZTiffExifOlympus*>(omPlain.GetMakerNoteObject().Get());
  ASSERT_NE(omParser, nullptr);
  EXPECT_EQ(omParser->GetMakerNoteHeaderSize(), 16);
  EXPECT_EQ(omParser->GetCropTop(), 12);
}

// Seeds of fuzz/maker_notes (selector 3); written with
// RAV_WRITE_MAKER_NOTE_SEEDS=folder.
TEST(RavZTiffExifOlympus, FuzzSeedsRead) {
  OlympusValues big = OlympusSample(true);
  big.noteOrder = RavZByteOrder::Big;
  big.furtherAsUndefined = true;
  OlympusValues omBig = OlympusSample(true, true);
  omBig.noteOrder = RavZByteOrder::Big;
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = {
      {"olympus_older.bin", OlympusFile(OlympusSample(false), RavZByteOrder::Big)},
      {"olympus_newer.bin", OlympusFile(OlympusSample(true))},
      {"olympus_newer_mm.bin", OlympusFile(big)},
      {"olympus_om_system_mm.bin", OlympusFile(omBig)},
  };
  // Without the variable the test only checks that every seed reads; nothing is written.
  const char* dir = std::getenv("RAV_WRITE_MAKER_NOTE_SEEDS");
  for (const auto& [name, bytes] : seeds) {
    RavZTiffExifOlympus olympus;
    EXPECT_EQ(ReadAll(olympus, bytes), 0) << name;
    if (!dir) continue;
    // The selector byte goes in front of the file's bytes, so a seed is one byte longer than the
    // file it holds and is not itself a readable file.
    std::vector<uint8_t> seed = {3};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    // The stream is a temporary that closes at the end of the statement. It does not create
    // folders, so the one named must already exist.
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
}

}  // namespace
