/*
 * Checks how the settings of a developed image end up as tags in a camera file's maker note and
 * Exif data. Most tests set fields on an info object, write it into a freshly read fixture note
 * through WriteToTiffExif, and read single tags back as integers. The develop-applied flag decides
 * how much is written: without it, the size and quality tags change but the exposure tag does not
 * appear. Other tests cover cloning and assignment, the import of the colour space, and
 * out-of-range numbers, which must saturate instead of wrapping.
 */
#include "codec/RavEKorvelImageInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"
#include "codec_test_support.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Value i of a maker-note tag, or -99999 when it is missing.
int32_t NoteValue(const RavZTiffExifKorvel& note, uint16_t number, uint32_t i = 0) {
  RavZTiffExifTag tag;
  int32_t v = 0;
  // The sentinel -99999 lies below both the signed and the unsigned 16-bit range, so a SHORT value
  // cannot be mistaken for a missing tag.
  if (note.GetMakerNoteTag(&tag, number) != 0 || tag.GetValue(v, i) != 0) return -99999;
  return v;
}

int32_t ExifValue(const RavZTiffExif& exif, uint16_t number) {
  RavZTiffExifTag tag;
  int32_t v = 0;
  if (exif.GetExifTag(&tag, 0, number, nullptr) != 0 || tag.GetValue(v, 0) != 0) return -99999;
  return v;
}

// A developed image's information written into a copy of the fixture note.
std::unique_ptr<RavZTiffExifKorvel> Output(RavEKorvelImageInfo& info, const KvrBuilder& builder = KvrBuilder()) {
  // This helper returns a value, so it cannot use ASSERT_TRUE, which returns void. It records the
  // failure and returns null, and callers test the pointer before they read tags from it.
  auto note = ReadNote(builder);
  EXPECT_TRUE(note);
  if (!note) return nullptr;
  EXPECT_EQ(info.WriteToTiffExif(note.get()), 0);
  return note;
}

// Sets the flag that the maker-specific writing depends on; an info without it leaves tag 64
// unwritten even when an exposure compensation is set.
RavEKorvelImageInfo Developed() {
  RavEKorvelImageInfo info;
  info.SetDevelopApplied(1);
  return info;
}

TEST(RavEKorvelImageSizeCode, LandscapePortraitAndUnknown) {
  EXPECT_EQ(RavEKorvelImageSizeCode(3008, 2000), 37);
  // Portrait sizes use the landscape code with bit 15 set: 37 is 0x25, so 2000 x 3008 gives
  // 0x8025. An unlisted size gives 0xFFFF and not 0, because 0 is the code of 640 x 480.
  EXPECT_EQ(RavEKorvelImageSizeCode(2000, 3008), 0x8025);
  EXPECT_EQ(RavEKorvelImageSizeCode(3000, 2000), 0xFFFF);
  EXPECT_EQ(RavEKorvelImageSizeCode(640, 480), 0);
  EXPECT_EQ(RavEKorvelImageSizeCode(120, 160), 0x8000 + 24);
  EXPECT_EQ(RavEKorvelImageSizeCode(-1, -1), 0xFFFF);
}

TEST(RavEKorvelImageInfo, KindQualityAndClone) {
  RavEKorvelImageInfo info;
  EXPECT_EQ(info.GetInfoKind(), 2);
  // The base's JPEG quality is not the maker's picture quality.
  EXPECT_EQ(info.SetQuality(101), -1);
  EXPECT_EQ(info.GetQuality(), 95);
  EXPECT_EQ(info.GetMakerQuality(), 5);

  // The fields get values that differ from their defaults where possible, so that a member left
  // out of the copy shows up in the checks on the clone.
  info.SetDevelopApplied(1);
  info.SetSaturationApplicable(0);
  info.SetContrastLevel(-2);
  info.SetTag127Value(9);
  info.SetShadowCorrection(1, 3, 0.25);
  info.SetToneMix(-2, 1, 3, 4);
  info.SetTint(0.01);
  info.SetModeParamSub(7);
  info.SetMakerQuality(8);
  info.SetDevelopedSize(30, 20);
  info.SetSecondSize(3, 2);
  info.SetWBFineSteps(-1, 2);
  info.SetOutputVariant(2);
  info.SetDropListFlag(1);
  info.SetSkipSizeFlag(1);
  info.SetQualitySub(2);
  RavZBufferINT8U bytes(3, true);
  bytes[2] = 9;
  RavZTiffExifIFD ifd;
  RavZTiffExifTag tag;
  tag.SetSHORTValue(77, 1);
  ifd.SetTag(tag);
  info.SetStoredMakerNote(1, &bytes, &ifd);
  info.SetColorSpace(1);

  std::unique_ptr<RavEImageInfo> clone(info.Clone());
  ASSERT_TRUE(clone);
  ASSERT_EQ(clone->GetInfoKind(), 2);
  // The kind check just above is what makes this downcast valid, since Clone hands back a base
  // pointer.
  auto& c = static_cast<RavEKorvelImageInfo&>(*clone);
  EXPECT_EQ(c.IsDevelopApplied(), 1);
  EXPECT_EQ(c.IsSaturationApplicable(), 0);
  EXPECT_EQ(c.GetContrastLevel(), -2);
  EXPECT_EQ(c.GetTag127Value(), 9);
  int32_t integer = 0;
  double strength = 0;
  EXPECT_EQ(c.GetShadowCorrection(&integer, &strength), 1);
  EXPECT_EQ(integer, 3);
  EXPECT_DOUBLE_EQ(strength, 0.25);
  int16_t v1 = 0, v3 = 0, v4 = 0;
  uint8_t v2 = 0;
  c.GetToneMix(&v1, &v2, &v3, &v4);
  EXPECT_EQ(v1, -2);
  EXPECT_EQ(v4, 4);
  EXPECT_DOUBLE_EQ(c.GetTint(), 0.01);
  EXPECT_EQ(c.GetModeParamSub(), 7);
  EXPECT_EQ(c.GetMakerQuality(), 8);
  int32_t a = 0, b = 0;
  c.GetDevelopedSize(&a, &b);
  // Folds width and height into one number: 30 * 100 + 20 = 3020. Swapped values would give 2030.
  EXPECT_EQ(a * 100 + b, 3020);
  c.GetSecondSize(&a, &b);
  EXPECT_EQ(a * 100 + b, 302);
  EXPECT_EQ(c.GetWBFineStep1(), -1);
  EXPECT_EQ(c.GetWBFineStep2(), 2);
  EXPECT_EQ(c.GetOutputVariant(), 2);
  EXPECT_EQ(c.GetDropListFlag(), 1);
  EXPECT_EQ(c.GetSkipSizeFlag(), 1);
  EXPECT_EQ(c.GetQualitySub(), 2);
  EXPECT_EQ(c.HasStoredMakerNote(), 1);
  ASSERT_EQ(c.GetStoredMakerNoteBytes().GetValidCount(), 3);
  EXPECT_EQ(c.GetStoredMakerNoteBytes()[2], 9);
  // The clone must carry the stored IFD with its tags as well as the raw bytes, so tag 77 has to
  // be found in it.
  EXPECT_NE(c.GetStoredMakerNoteIFD().FindTagPointer(77), nullptr);
  EXPECT_EQ(c.GetColorSpace(), 1);

  // Assign from a base object keeps the maker fields; from the maker's kind
  // takes them.
  RavEImageInfo base;
  c.Assign(base);
  EXPECT_EQ(c.GetContrastLevel(), -2);
  RavEKorvelImageInfo fresh;
  // Here the source has the maker's kind, so its defaults replace the fields: contrast goes from
  // -2 to 0 and the stored note is dropped.
  c.Assign(fresh);
  EXPECT_EQ(c.GetContrastLevel(), 0);
  EXPECT_EQ(c.HasStoredMakerNote(), 0);
}

TEST(RavEKorvelImageInfo, UnknownColourSpaceKindIs255) {
  auto note = ReadNote(KvrBuilder());
  ASSERT_TRUE(note);
  // The builder's file names sRGB in its Exif IFD.
  RavEKorvelImageInfo srgb;
  srgb.SetTiffExif(note.get());
  srgb.ImportFromTiffExif();
  EXPECT_EQ(srgb.GetColorSpace(), 0);

  // A plain structure of a file whose Exif colour space is uncalibrated.
  KvrBuilder other;
  other.SetExifShorts(40961, {0xFFFF});
  std::vector<uint8_t> bytes = other.Build();
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  RavZTiffExif uncalibrated_;
  ASSERT_EQ(uncalibrated_.Read(&storage), 0);
  RavZTiffExif* uncalibrated = &uncalibrated_;
  ASSERT_EQ(uncalibrated->GetColorSpaceKind(), -1);
  RavEKorvelImageInfo info;
  info.SetTiffExif(uncalibrated);
  info.ImportFromTiffExif();
  EXPECT_EQ(info.GetColorSpace(), 255);
  RavEImageInfo base;
  base.SetTiffExif(uncalibrated);
  base.ImportFromTiffExif();
  // The base class keeps the -1 it reads from the same file; the 255 above comes from the maker's
  // override.
  EXPECT_EQ(base.GetColorSpace(), -1);
  // An already known colour space stays.
  RavEKorvelImageInfo known;
  known.SetColorSpace(1);
  known.SetTiffExif(uncalibrated);
  known.ImportFromTiffExif();
  EXPECT_EQ(known.GetColorSpace(), 1);
}

TEST(RavEKorvelImageInfo, ExposureTemperatureAndLevels) {
  struct Case {
    double ev;
    int32_t tag64;
  };
  // Tag 64 holds ten times the compensation plus 50, rounded and held to 0..65535. So 1.0 gives
  // 60, 0.04 gives 50.4 and thus 50, and 0.05 gives 50.5 and thus 51. -9.0 would be -40 and
  // becomes 0, 1e300 stops at 65535, and NaN is written as 0.
  for (const Case c : {Case{-5.0, 0}, Case{1.0, 60}, Case{-9.0, 0}, Case{1e300, 65535}, Case{kNaN, 0},
                       Case{0.04, 50}, Case{0.05, 51}}) {
    RavEKorvelImageInfo info = Developed();
    info.SetExposureCompensation(c.ev);
    auto note = Output(info);
    ASSERT_TRUE(note);
    EXPECT_EQ(NoteValue(*note, 64), c.tag64) << c.ev;
  }

  RavEKorvelImageInfo kelvin = Developed();
  kelvin.SetWhiteBalanceMode(30);
  kelvin.SetColorTemperature(5000.0);
  kelvin.SetSaturationApplicable(0);
  kelvin.SetSharpnessLevel(3);
  kelvin.SetContrastLevel(-1);
  auto note = Output(kelvin);
  ASSERT_TRUE(note);
  EXPECT_EQ(NoteValue(*note, 80), 48190);
  EXPECT_EQ(NoteValue(*note, 25), 17);
  EXPECT_EQ(NoteValue(*note, 31), 0xFFFF);
  EXPECT_EQ(NoteValue(*note, 32), 3);
  EXPECT_EQ(NoteValue(*note, 33), 6);
  // The Exif tags have coarser scales than the levels set above: contrast -1 becomes 1 (soft),
  // sharpness 3 becomes 2 (hard), and white balance mode 30 is reported as 1 (manual). Saturation
  // is 0 (normal) because it was marked as not applicable.
  EXPECT_EQ(ExifValue(*note, 41993), 0);
  EXPECT_EQ(ExifValue(*note, 41992), 1);
  EXPECT_EQ(ExifValue(*note, 41994), 2);
  EXPECT_EQ(ExifValue(*note, 41987), 1);
  // Drop list A goes from every developed output.
  for (uint16_t t : {56, 57, 9, 81, 82, 1024, 1026, 538}) EXPECT_EQ(NoteValue(*note, t), -99999) << t;
  // The third IFD (the preview) goes too.
  EXPECT_EQ(note->GetIFDCount(), 2);
}

TEST(RavEKorvelImageInfo, Tag25ByModeKeepsTheCamerasForUnlistedModes) {
  KvrBuilder builder;
  // The 5 stands for the camera's own value. It differs from the values the listed modes write
  // (16, 4 and 11), so the result shows whether the tag was kept or replaced.
  builder.SetNoteShorts(25, {5});
  const struct {
    int32_t mode, tag25;
  } cases[] = {{0, 5}, {13, 5}, {40, 5}, {1, 16}, {22, 4}, {33, 11}};
  for (const auto& c : cases) {
    RavEKorvelImageInfo info = Developed();
    info.SetWhiteBalanceMode(c.mode);
    info.SetExposureCompensation(3.0);  // would be 80 for tag 64
    auto note = Output(info, builder);
    ASSERT_TRUE(note);
    EXPECT_EQ(NoteValue(*note, 25), c.tag25) << c.mode;
  }
  // Unreadable: 0.
  RavEKorvelImageInfo info = Developed();
  info.SetWhiteBalanceMode(13);
  auto note = Output(info);
  // This output uses the default builder, without the 5 set above, so mode 13 has no camera value
  // to keep.
  EXPECT_EQ(NoteValue(*note, 25), 0);
}

TEST(RavEKorvelImageInfo, OutOfRangeValuesSaturate) {
  // Matrix and gains survive only without / with the drop list respectively.
  RavEKorvelImageInfo info = Developed();
  info.SetWhiteBalanceMode(30);
  info.SetColorTemperature(1e12);
  info.SetMiredShift(-1e12);
  info.SetTint(1e12);
  // The first factor lands in entry 0 of tag 513 and the second in entry 3: 1e9 saturates to 65535
  // and NaN becomes 0. Converting such doubles straight to an integer is undefined in C++, so the
  // limits have to be applied before the conversion.
  info.SetFactors(1e9, kNaN);
  info.SetColorSpace(0);
  RavZMatrix3 m;
  m.SetIdentity();
  // The three diagonal elements each test one limit. In the written order m[2][2] comes first (NaN
  // to 0), m[1][1] fifth (1e9 to 32767) and m[0][0] last (-1e9 to -32768).
  m.m[2][2] = kNaN;
  m.m[0][0] = -1e9;
  m.m[1][1] = 1e9;
  // Starts from a copy of the info's own match and hands it back with SetColorMatch, so the matrix
  // is changed on the local object first.
  RavZColorMatch match = *info.GetColorMatch();
  match.SetMatrixAndGains(&m, nullptr, nullptr, nullptr);
  info.SetColorMatch(&match);
  auto note = Output(info);
  ASSERT_TRUE(note);
  EXPECT_EQ(NoteValue(*note, 80), 0);  // the complement of the largest whole part
  EXPECT_EQ(NoteValue(*note, 513, 0), 65535);
  EXPECT_EQ(NoteValue(*note, 513, 3), 0);
  EXPECT_EQ(NoteValue(*note, 515), -99999);

  // With the flag clear, the matrix tag 515 was missing from the output although a matrix was set;
  // with the flag set it is written.
  info.SetDropListFlag(1);
  note = Output(info);
  ASSERT_TRUE(note);
  // Element order m8, m5, m2, m7, m4, m1, m6, m3, m0.
  EXPECT_EQ(NoteValue(*note, 515, 0), 0);
  EXPECT_EQ(NoteValue(*note, 515, 4), 32767);
  EXPECT_EQ(NoteValue(*note, 515, 8), -32768);
  EXPECT_EQ(NoteValue(*note, 55), 0);
  EXPECT_EQ(NoteValue(*note, 80), 0);  // written after drop list B
}

TEST(RavEKorvelImageInfo, ShadowToneMixAndFineSteps) {
  KvrBuilder builder;
  // The tone mix replaces the first value of tag 108 and must leave the 77 behind it alone.
  builder.SetNoteShorts(108, {1, 77});
  // Tag 121 holds the flag and then the strength as a number of thirds: 1.0 gives 3, 2/3 gives 2
  // and 1/3 gives 1. A strength that is none of these, such as 0.5, gives 0 and is not rounded to
  // the nearest third. With the flag at 0 the second value is 0 even at full strength.
  const struct {
    uint8_t flag;
    double strength;
    int32_t second;
  } cases[] = {{1, 1.0, 3}, {1, 2.0 / 3.0, 2}, {1, 1.0 / 3.0, 1}, {1, 0.5, 0}, {0, 1.0, 0}};
  for (const auto& c : cases) {
    RavEKorvelImageInfo info = Developed();
    info.SetShadowCorrection(c.flag, 0, c.strength);
    info.SetToneMix(-3, 1, 2, -4);
    info.SetWBFineSteps(-2, 1);
    auto note = Output(info, builder);
    ASSERT_TRUE(note);
    EXPECT_EQ(NoteValue(*note, 121, 0), c.flag);
    EXPECT_EQ(NoteValue(*note, 121, 1), c.second) << c.strength;
    // Read as an unsigned 16-bit value, -3 comes back as 65533; the cast restores the sign.
    EXPECT_EQ(static_cast<int16_t>(NoteValue(*note, 108, 0)), -3);
    EXPECT_EQ(NoteValue(*note, 108, 1), 77);
    EXPECT_EQ(NoteValue(*note, 111), 1);
    RavZTiffExifKorvel::_KVR_WBADJUST_STEPS steps;
    note->GetWBAdjustSteps0222(&steps);
    EXPECT_EQ(steps.steps[0], -2);
    EXPECT_EQ(steps.steps[1], 1);
    // 0x20A8 is 8360, and 8360 / 8192 is about 1.0205. The steps and the factors come back in one
    // structure, so writing new steps must not disturb the factors.
    EXPECT_DOUBLE_EQ(steps.f[0], 0x20A8 / 8192.0);  // the builder's factors kept
  }
}

TEST(RavEKorvelImageInfo, NotDevelopedOrForeignExifOnlyGetsTheBaseAndSize) {
  KvrBuilder builder;
  builder.SetNoteShorts(9, {3, 2});
  builder.SetNoteShorts(8, {1});
  RavEKorvelImageInfo info;
  info.SetDevelopedSize(3008, 2000);
  info.SetExposureCompensation(2.0);
  auto note = Output(info, builder);
  ASSERT_TRUE(note);
  // The size code for 3008 x 2000 replaces the 3 in the first value of tag 9.
  EXPECT_EQ(NoteValue(*note, 9, 0), 37);
  EXPECT_EQ(NoteValue(*note, 9, 1), 2);  // the tag's own second value
  EXPECT_EQ(NoteValue(*note, 8), 2);     // quality 5
  // The compensation of 2.0 is set but must not be written, and the third IFD stays, unlike in a
  // developed output.
  EXPECT_EQ(NoteValue(*note, 64), -99999);
  EXPECT_EQ(note->GetIFDCount(), 3);

  // The base's export runs through the override.
  info.SetDevelopApplied(1);
  // The note written above now serves as the source file, so the export starts from a maker note
  // that has no tag 64 yet.
  info.SetTiffExif(note.get());
  RavZObjContainer<RavZTiffExif> out;
  ASSERT_EQ(info.MakeExportExif(out), 0);
  ASSERT_TRUE(out);
  // The export must keep the maker's own type; as a plain Exif structure it would offer no
  // maker-note lookup.
  auto* exported = dynamic_cast<RavZTiffExifKorvel*>(out.GetObject());
  ASSERT_NE(exported, nullptr);
  // 2.0 * 10 + 50 = 70, the same rule as for a direct write.
  EXPECT_EQ(NoteValue(*exported, 64), 70);

  RavZTiffExif plain;
  // A structure of another type is accepted and returns 0, while a null pointer is an error.
  EXPECT_EQ(info.WriteToTiffExif(&plain), 0);
  EXPECT_EQ(info.WriteToTiffExif(nullptr), -1);
}

TEST(RavEKorvelImageInfo, StoredMakerNoteGoesBackIntoTheOutput) {
  KvrBuilderOptions o = ModelOptions(13);
  o.orientation = 6;
  KvrBuilder builder(o);
  builder.SetNoteShorts(8, {1});
  RavEKorvelImageInfo info = Developed();
  // The export orientation and the profile below are set so that the checks can show both being
  // ignored once a stored maker note is present.
  info.SetExportOrientation(1);
  RavZBufferINT8U profile(16, true);
  info.SetIccProfile(&profile);
  RavZBufferINT8U bytes(4, true);
  info.SetStoredMakerNote(1, &bytes, nullptr);
  auto note = Output(info, builder);
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->HasExtraSubIFD());
  // The maker quality is still the default 5, which gave 2 in the output without a stored note;
  // here it is written as 4.
  EXPECT_EQ(NoteValue(*note, 8), 4);
  EXPECT_EQ(note->GetOrientation(0), 6);  // the file's, not the export orientation
  EXPECT_EQ(note->GetICCProfile(), nullptr);
  RavZTiffExifTag tag;
  // 34675 is the ICC profile tag; looking it up directly confirms that the tag itself is absent,
  // besides the null profile above.
  EXPECT_EQ(note->GetTag(&tag, 0, 34675, nullptr), -1);
  int32_t v = 0;
  ASSERT_EQ(note->GetTag(&tag, 0, 50733, nullptr), 0);
  EXPECT_EQ(tag.GetValue(v, 0), 0);
  EXPECT_EQ(v, 2000);
  EXPECT_EQ(note->GetTag(&tag, 0, 50738, nullptr), 0);
}

}  // namespace
