/*
 * Checks the RavZTiffExif getters along two routes. Some tests build TIFF or JPEG bytes in memory
 * and run them through Read or ValidateExif, so parsing and lookup are covered together. The
 * fixture tests skip parsing: they put single tags into an object holding one empty IFD per list,
 * then call the getter. That object lives for a whole test and tags set earlier stay in it, so the
 * order of statements within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RavZ/tiffexif/RavZTiffExif.h"
#include "support/RavTestJpegBuilder.h"
#include "support/RavTestTiffBuilder.h"

namespace {

// The marks for "no value": kMin from integer getters, kUndef from double ones. Not every getter
// uses them; several below answer -1 or 255 instead.
constexpr int32_t kMin = RAVZ_EXIF_MISSING;
constexpr double kUndef = RAVZ_EXIF_UNDEFINED;

// An object with one empty IFD in each list, filled by the tests.
class Getters : public ::testing::Test {
 protected:
  void SetUp() override {
    RavZTiffExifIFD empty;
    x.InsertIFD(empty, -1);
    x.InsertExifIFD(empty, -1);
    x.InsertInteropIFD(empty, -1);
    x.InsertSubIFD(empty, -1);
    x.InsertGPSIFD(empty, -1);
  }
  // Index 0 is the IFD that SetUp inserted. A failed ASSERT leaves only this helper, so the
  // calling test carries on with the tag unset.
  void Exif(const RavZTiffExifTag& t) { ASSERT_EQ(x.SetExifTag(t, 0), 0); }
  // Setting a number again changes its value, which lets one test step through several values of
  // the same tag.
  void ExifRational(uint16_t number, uint32_t n, uint32_t d) {
    RavZTiffExifTag t;
    t.SetRATIONALValue(number, n, d);
    Exif(t);
  }
  void ExifSRational(uint16_t number, int32_t n, int32_t d) {
    RavZTiffExifTag t;
    t.SetSRATIONALValue(number, n, d);
    Exif(t);
  }
  void ExifShort(uint16_t number, uint16_t v) {
    RavZTiffExifTag t;
    t.SetSHORTValue(number, v);
    Exif(t);
  }
  void ExifBytes(uint16_t number, const std::vector<uint8_t>& b) {
    RavZTiffExifTag t;
    t.SetUNDEFINED(number, b.data(), static_cast<int32_t>(b.size()));
    Exif(t);
  }
  RavZTiffExif x;
};

std::vector<uint8_t> Vec(const RavZBufferINT8U& b) {
  // The count is tested first so that GetAt(0) is not used on an empty buffer.
  return b.GetValidCount() > 0 ? std::vector<uint8_t>(b.GetAt(0), b.GetAt(0) + b.GetValidCount())
                               : std::vector<uint8_t>();
}

}  // namespace

TEST(RavZTiffExifGetters, ImageSizeFallsBackToTheJpegFrameOnlyForJpeg) {
  RavTestTiffBuilder t(RavZByteOrder::Big);
  const auto ifd0 = t.addIfd();
  t.setAscii(ifd0, 271, "Make");
  t.setShorts(ifd0, 262, {32803});
  const auto sub = t.addSubIfd(ifd0, 330);
  // Neither IFD gets a width or length tag (256, 257), so 640 x 480 below can come only from the
  // SOF0 frame.
  t.setShorts(sub, 273, {8});
  t.setShorts(ifd0, 273, {8});
  const std::vector<uint8_t> tiff = t.build();
  RavTestJpegBuilder j;
  j.soi().app1Exif(tiff).sof0(640, 480).sos().eoi();
  const std::vector<uint8_t> jpeg = j.bytes();

  RavZStorageMemBrowse js(jpeg.data(), static_cast<LONG>(jpeg.size()));
  RavZTiffExif fromJpeg;
  ASSERT_EQ(fromJpeg.Read(&js), 0);
  EXPECT_EQ(fromJpeg.GetImageWidth(0), 640);
  EXPECT_EQ(fromJpeg.GetImageLength(0), 480);
  // The frame size stands in for the main IFD only; a SubIFD without a width stays missing even
  // inside a JPEG.
  EXPECT_EQ(fromJpeg.GetSubIFDImageWidth(0), kMin);
  EXPECT_EQ(fromJpeg.GetPhotometricInterpretation(0), 32803);
  RavZString make;
  ASSERT_EQ(fromJpeg.GetMake(make, 0), 0);
  EXPECT_STREQ(make, "Make");
  // There is no Model tag, so the call fails and the string must still hold the Make read before
  // it.
  EXPECT_EQ(fromJpeg.GetModel(make, 0), -1);
  EXPECT_STREQ(make, "Make");

  // The same TIFF bytes without the JPEG around them: there is no frame to fall back on, so the
  // width is missing.
  RavZStorageMemBrowse ts(tiff.data(), static_cast<LONG>(tiff.size()));
  RavZTiffExif fromTiff;
  ASSERT_EQ(fromTiff.Read(&ts), 0);
  EXPECT_EQ(fromTiff.GetImageWidth(0), kMin);
  // SHORT strip offsets: accepted in a main IFD, not in a SubIFD.
  RavZBufferINT32U offsets;
  EXPECT_EQ(fromTiff.GetStripOffsets(offsets, 0), 0);
  EXPECT_EQ(*offsets.GetAt(0), 8u);
  EXPECT_EQ(fromTiff.GetSubIFDStripOffsets(offsets, 0), -1);
}

TEST_F(Getters, IsoExposureAndApex) {
  // A stored ISO of 0 counts as missing, not as a speed of zero.
  ExifShort(34855, 0);
  EXPECT_EQ(x.GetISOSpeedRatings(), kMin);
  // Tv is log2(125) = 6.97. With no F-number or ISO, av and sv come back undefined, yet ev and bv
  // are still given: the expected numbers fit F5.6 (Av 4.97) and ISO 100 (Sv 5), as 6.97 + 4.97 =
  // 11.94 and 11.94 - 5 = 6.94.
  ExifRational(33434, 1, 125);
  double av = 0, tv = 0, sv = 0, bv = 0, ev = 0;
  x.GetApexValues(&av, &tv, &sv, &bv, &ev);
  EXPECT_EQ(av, kUndef);
  EXPECT_NEAR(tv, 6.97, 0.01);
  EXPECT_EQ(sv, kUndef);
  EXPECT_NEAR(ev, 11.93, 0.01);
  EXPECT_NEAR(bv, 6.93, 0.01);
  ExifShort(34855, 100);
  // Null pointers are allowed for values the caller does not want. ISO 100 gives log2(100 / 3.125)
  // = 5.
  x.GetApexValues(nullptr, nullptr, &sv, nullptr, nullptr);
  EXPECT_NEAR(sv, 5.0, 1e-9);

  // Effective exposure time and F-number from the APEX values.
  ExifRational(33434, 0, 1);
  // An exposure time of 0 is passed over in favour of the shutter speed value: 8 gives 2^-8 =
  // 1/256 s.
  ExifSRational(37377, 8, 1);
  EXPECT_DOUBLE_EQ(x.GetEffectiveExposureTime(), 1.0 / 256);
  // 20000 s is not accepted as an exposure time, and with the shutter speed tag deleted nothing is
  // left to derive one from.
  ExifRational(33434, 20000, 1);
  x.DeleteExifTag(0, 37377);
  EXPECT_EQ(x.GetEffectiveExposureTime(), kUndef);
  ExifRational(33437, 0, 1);
  // Aperture value 5 is 2^(5/2) = 5.657, but the result must be the nominal stop 5.6.
  ExifRational(37378, 5, 1);
  EXPECT_DOUBLE_EQ(x.GetEffectiveFNumber(), 5.6);
  x.DeleteExifTag(0, 37378);
  EXPECT_EQ(x.GetEffectiveFNumber(), kUndef);
}

TEST_F(Getters, FlashBits) {
  int32_t mode = -9, none = -9, red = -9;
  // Without the tag the outputs keep their -9, so callers must look at the return value first.
  EXPECT_EQ(x.GetFlash(&mode, &none, &red), -1);
  EXPECT_EQ(mode, -9);
  // 0x59 is binary 0101 1001: bit 0 (fired) is returned as 1, bits 3 and 4 give mode 3, bit 5 (no
  // flash function) is 0 and bit 6 (red-eye) is 1. In 0x20 only bit 5 is set.
  ExifShort(37385, 0x59);
  EXPECT_EQ(x.GetFlash(&mode, &none, &red), 1);
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(red, 1);
  ExifShort(37385, 0x20);
  EXPECT_EQ(x.GetFlash(nullptr, &none, nullptr), 0);
  EXPECT_EQ(none, 1);
}

TEST_F(Getters, UserComment) {
  // The first eight bytes name the character code and the rest is text. A code alone is a valid
  // empty comment, while seven bytes or an unknown code such as ABC fail. Eight zero bytes are an
  // undefined code, reported as 0, and their text is still returned.
  const struct {
    std::vector<uint8_t> bytes;
    int32_t code;
    const char* text;
  } cases[] = {
      {{'A', 'S', 'C', 'I', 'I', 0, 0, 0}, 1, ""},
      {{'A', 'B', 'C', 0, 0, 0, 0, 0}, -1, "untouched"},
      {{'A', 'S', 'C', 'I', 'I', 0, 0}, -1, "untouched"},
      {{'J', 'I', 'S', 0, 0, 0, 0, 0, 'a', 'b'}, 2, "ab"},
      {{'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 'h', 0, 'i', 0}, 3, "h"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 'x', 'y', 'z'}, 0, "xyz"},
  };
  for (const auto& c : cases) {
    ExifBytes(37510, c.bytes);
    // Set afresh for each case, so that a failing call can be seen to leave the string alone.
    RavZString text("untouched");
    EXPECT_EQ(x.GetUserComment(text), c.code);
    EXPECT_STREQ(text, c.text);
  }
  // Text outside ASCII is stored under the all-zero code with its bytes unchanged: 8 + 5 = 13
  // bytes, not padded to 32. Plain ASCII text gets the ASCII code, hence the 1 below.
  ASSERT_EQ(x.SetUserComment(32, "caf\xC3\xA9"), 0);
  RavZBufferINT8U bytes;
  ASSERT_EQ(x.GetUserCommentBytes(bytes), 0);
  EXPECT_EQ(Vec(bytes), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 'c', 'a', 'f', 0xC3, 0xA9}));
  ASSERT_EQ(x.SetUserComment(32, "plain"), 0);
  RavZString text;
  EXPECT_EQ(x.GetUserComment(text), 1);
  EXPECT_STREQ(text, "plain");
  // A first argument of 4 is less than the eight code bytes alone need.
  EXPECT_EQ(x.SetUserComment(4, "x"), -1);
}

TEST_F(Getters, CFAPatternAndExposureMode) {
  x.SetByteOrder(false);
  // Four bytes of dimensions come before the cells, so 2 x 2 needs 4 + 4 = 8 bytes and seven fail.
  // Status and code are separate: cells 3, 4, 5, 1 are read successfully but match no known
  // layout, giving 255. In the last case 65535 x 65535 would be -131071 in signed 32-bit
  // arithmetic, which a simple size comparison would let through.
  const struct {
    std::vector<uint8_t> bytes;
    int16_t status;
    uint8_t code;
  } cases[] = {
      {{0x00, 0x02, 0x00, 0x02, 0, 1, 1, 2}, 0, 0},  // big-endian dimensions in a little-endian file
      {{0x02, 0x00, 0x02, 0x00, 3, 4, 5, 1}, 0, 255},
      {{0x02, 0x00, 0x02, 0x00, 1, 2, 0, 1}, 0, 2},
      {{0x02, 0x00, 0x02}, -1, 255},
      {{0x02, 0x00, 0x02, 0x00, 1, 2, 0}, -1, 255},
      // 65535 x 65535 cells: the size test must not wrap.
      {{0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 1, 2}, -1, 255},
  };
  for (const auto& c : cases) {
    ExifBytes(41730, c.bytes);
    int32_t cols = -1, rows = -1;
    RavZBufferINT8U pattern;
    EXPECT_EQ(x.GetCFAPattern(&cols, &rows, pattern), c.status);
    if (c.status == 0) {
      EXPECT_EQ(cols, 2);
      EXPECT_EQ(rows, 2);
      EXPECT_EQ(Vec(pattern), std::vector<uint8_t>(c.bytes.begin() + 4, c.bytes.end()));
    }
    EXPECT_EQ(x.GetCFAPatternCode(), c.code);
  }
  EXPECT_EQ(x.GetExposureMode(), 255);
  // Values beyond the known modes come back as 3, whereas 255 means no usable tag.
  ExifShort(41986, 7);
  EXPECT_EQ(x.GetExposureMode(), 3);
  ExifShort(41986, 2);
  EXPECT_EQ(x.GetExposureMode(), 2);
  RavZTiffExifTag t;
  // The type counts as well as the value: 1 stored as a LONG is not accepted.
  t.SetLONGValue(41986, 1);
  Exif(t);
  EXPECT_EQ(x.GetExposureMode(), 255);
}

TEST(RavZTiffExifGetters, ColorSpaceKind) {
  // Interop "R03" with ColorSpace 1: 2 from a JPEG, 1 from the same TIFF.
  RavTestTiffBuilder t(RavZByteOrder::Little);
  const auto ifd0 = t.addIfd();
  const auto exif = t.addSubIfd(ifd0, 34665);
  t.setShorts(exif, 40961, {1});
  // The interoperability IFD hangs off the Exif IFD, not off IFD 0.
  const auto interop = t.addSubIfd(exif, 40965);
  t.setAscii(interop, 1, "R03");
  const std::vector<uint8_t> tiff = t.build();
  RavTestJpegBuilder j;
  j.soi().app1Exif(tiff).sof0(8, 8).sos().eoi();
  const std::vector<uint8_t> jpeg = j.bytes();
  RavZStorageMemBrowse js(jpeg.data(), static_cast<LONG>(jpeg.size()));
  RavZTiffExif a;
  ASSERT_EQ(a.Read(&js), 0);
  EXPECT_STREQ(a.GetInteroperabilityIndex(), "R03");
  EXPECT_EQ(a.GetColorSpaceKind(), 2);
  RavZStorageMemBrowse ts(tiff.data(), static_cast<LONG>(tiff.size()));
  RavZTiffExif b;
  ASSERT_EQ(b.Read(&ts), 0);
  EXPECT_EQ(b.GetColorSpaceKind(), 1);

  // Chromaticities of a TIFF without ColorSpace.
  const auto rational = [](double v) { return std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(v * 10000 + 0.5), 10000); };
  // Only the green primary differs between the passes: (0.21, 0.71) is that of Adobe RGB and gives
  // 2, while the sRGB green (0.30, 0.60) gives -1, so these chromaticities alone do not report
  // sRGB.
  for (bool adobe : {true, false}) {
    RavTestTiffBuilder c(RavZByteOrder::Big);
    const auto i0 = c.addIfd();
    c.setRationals(i0, 318, {rational(0.3127), rational(0.3290)});
    const double green = adobe ? 0.21 : 0.30;
    const double greenY = adobe ? 0.71 : 0.60;
    c.setRationals(i0, 319, {rational(0.64), rational(0.33), rational(green), rational(greenY), rational(0.15),
                             rational(0.06)});
    const std::vector<uint8_t> f = c.build();
    RavZStorageMemBrowse s(f.data(), static_cast<LONG>(f.size()));
    RavZTiffExif x;
    ASSERT_EQ(x.Read(&s), 0);
    EXPECT_EQ(x.GetColorSpaceKind(), adobe ? 2 : -1);
  }
}

TEST_F(Getters, SubIFDAndGps) {
  RavZTiffExifTag t;
  // Three entries, so the same array can supply the valid count of 2 and the invalid count of 3.
  const uint16_t dims[3] = {2, 2, 2};
  t.SetSHORT(33421, dims, 2);
  ASSERT_EQ(x.SetSubIFDTag(t, 0), 0);
  const uint8_t pattern[4] = {2, 1, 1, 0};
  t.SetBYTE(33422, pattern, 4);
  ASSERT_EQ(x.SetSubIFDTag(t, 0), 0);
  int32_t cols = 0, rows = 0;
  EXPECT_EQ(x.GetSubIFDCFARepeatPatternDim(cols, rows, 0), 0);
  EXPECT_EQ(cols, 2);
  EXPECT_EQ(x.GetSubIFDCFAPatternCode(0), 3);
  // The pattern tag is still in place, but its code depends on valid dimensions and so falls to
  // 255.
  t.SetSHORT(33421, dims, 3);
  ASSERT_EQ(x.SetSubIFDTag(t, 0), 0);
  EXPECT_EQ(x.GetSubIFDCFARepeatPatternDim(cols, rows, 0), -1);
  EXPECT_EQ(x.GetSubIFDCFAPatternCode(0), 255);

  EXPECT_EQ(x.GetGPSAltitudeRef(), -1);
  // Reference 1 gives -1, the same number as an absent tag; reference 0 gives 0.
  t.SetBYTEValue(5, 1);
  x.SetGPSTag(t, 0);
  EXPECT_EQ(x.GetGPSAltitudeRef(), -1);
  t.SetBYTEValue(5, 0);
  x.SetGPSTag(t, 0);
  EXPECT_EQ(x.GetGPSAltitudeRef(), 0);
  // Lower case is accepted, and an unknown or empty reference gives 255.
  for (const auto& [ref, code] : std::vector<std::pair<const char*, int>>{{"s", 1}, {"N", 0}, {"X", 255}, {"", 255}}) {
    t.SetASCII(1, ref);
    x.SetGPSTag(t, 0);
    EXPECT_EQ(x.GetGPSLatitudeRefCode(), code) << ref;
  }
  RavZBufferRavZTiffExifRational two(2, true);
  *two.GetAt(0) = {33, 1};
  *two.GetAt(1) = {52, 1};
  // Two rationals are not degrees, minutes and seconds, so the call fails and d keeps its -5.
  t.SetRATIONAL(2, two);
  x.SetGPSTag(t, 0);
  double d = -5, m = -5, s = -5;
  EXPECT_EQ(x.GetGPSLatitudeDMS(&d, &m, &s), -1);
  EXPECT_EQ(d, -5);
  RavZBufferRavZTiffExifRational three(3, true);
  *three.GetAt(0) = {33, 1};
  *three.GetAt(1) = {52, 1};
  *three.GetAt(2) = {1234, 100};
  t.SetRATIONAL(2, three);
  x.SetGPSTag(t, 0);
  EXPECT_EQ(x.GetGPSLatitudeDMS(&d, &m, &s), 0);
  EXPECT_DOUBLE_EQ(s, 12.34);
  EXPECT_EQ(x.GetGPSAltitude(), kUndef);
  // A zero denominator reads as 0.0, which differs from the undefined result of an absent
  // altitude.
  t.SetRATIONALValue(6, 100, 0);
  x.SetGPSTag(t, 0);
  EXPECT_EQ(x.GetGPSAltitude(), 0.0);
  EXPECT_EQ(x.GetRelatedImageWidth(), -1);
}

TEST_F(Getters, OrientationAndSetters) {
  // Replacing only changes an existing tag: without one it returns 1 and adds nothing.
  EXPECT_EQ(x.ReplaceOrientation(6, 0), 1);
  EXPECT_EQ(x.GetOrientation(0), -1);
  ASSERT_EQ(x.SetOrientation(3, 0), 0);
  EXPECT_EQ(x.ReplaceOrientation(6, 0), 0);
  EXPECT_EQ(x.GetOrientation(0), 6);
  int32_t angle = 0;
  bool mirrored = true;
  EXPECT_EQ(x.GetRotation(angle, mirrored, 0), 0);
  // The setter stores 9 without a range check; the value is refused only when GetRotation
  // interprets it.
  EXPECT_EQ(x.SetOrientation(9, 0), 0);
  EXPECT_EQ(x.GetRotation(angle, mirrored, 0), -1);
  // A null date still writes a full "YYYY:MM:DD HH:MM:SS" text, which is 19 characters.
  ASSERT_EQ(x.SetDateTime(nullptr, 0), 0);
  EXPECT_EQ(x.GetDateTime(0).GetLength(), 19);
  ASSERT_EQ(x.SetSoftware("sw", 0), 0);
  EXPECT_STREQ(x.GetSoftware(0), "sw");
  // There is no IFD at index 7, and the setter does not create one.
  EXPECT_EQ(x.SetMake("m", 7), -1);
  // Lens name from the lens range tag (focal lengths and apertures).
  RavZString lens;
  EXPECT_EQ(x.GetLensName(lens, false), -1);
  x.SetLensSpecification(18, 55, 3.5, 5.6);
  ASSERT_EQ(x.GetLensName(lens, false), 0);
  EXPECT_STREQ(lens, "18-55mm F/3.5-5.6");
}

namespace {

// An uncompressed EXIF-TIFF as the engine writes it; `spoil` changes it.
std::vector<uint8_t> ExifTiff(int spoil) {
  // With `spoil` 0 the file is valid. 1 adds a JPEG data offset (513) and 2 a pixel width in the
  // Exif IFD (40962), neither of which belongs in an uncompressed image; 3 makes the bits per
  // sample 12, 8, 8 instead of equal.
  RavTestTiffBuilder t(RavZByteOrder::Little);
  const auto i0 = t.addIfd();
  t.setLongs(i0, 256, {2});
  t.setLongs(i0, 257, {1});
  t.setShorts(i0, 258, {spoil == 3 ? uint16_t{12} : uint16_t{8}, 8, 8});
  t.setShorts(i0, 259, {1});
  t.setShorts(i0, 262, {2});
  t.setShorts(i0, 277, {3});
  t.setLongs(i0, 278, {1});
  t.setRationals(i0, 282, {{72, 1}});
  t.setRationals(i0, 283, {{72, 1}});
  t.setShorts(i0, 296, {2});
  t.setStrips(i0, {{1, 2, 3, 4, 5, 6, 7}});
  if (spoil == 1) t.setLongs(i0, 513, {8});
  const auto exif = t.addSubIfd(i0, 34665);
  t.setBytes(exif, 36864, {'0', '2', '3', '0'}, RavTestTiffType::Undefined);
  t.setBytes(exif, 40960, {'0', '1', '0', '0'}, RavTestTiffType::Undefined);
  t.setShorts(exif, 40961, {1});
  if (spoil == 2) t.setLongs(exif, 40962, {2});
  return t.build();
}

}  // namespace

TEST(RavZTiffExifGetters, ValidateExif) {
  // Data ends are rounded up to even lengths, which the storage must hold.
  std::vector<uint8_t> good = ExifTiff(0);
  // One spare byte, so that an end rounded up from an odd length still lies inside the storage.
  good.push_back(0);
  RavZStorageMemBrowse s(good.data(), static_cast<LONG>(good.size()));
  RavZTiffExif x;
  int64_t length = -5;
  ASSERT_EQ(x.ValidateExif(&s, length), 0);
  EXPECT_EQ(length % 2, 0);
  EXPECT_LE(length, static_cast<int64_t>(good.size()));
  // The exact end depends on how the builder lays out its data, so the length is only required to
  // lie within the last eight bytes.
  EXPECT_GT(length, static_cast<int64_t>(good.size()) - 8);
  for (int spoil : {1, 2, 3}) {
    const std::vector<uint8_t> bad = ExifTiff(spoil);
    RavZStorageMemBrowse b(bad.data(), static_cast<LONG>(bad.size()));
    RavZTiffExif y;
    int64_t l = -5;
    EXPECT_EQ(y.ValidateExif(&b, l), -1) << spoil;
    // A rejected file must not touch the caller's length.
    EXPECT_EQ(l, -5);
  }
  // A storage that ends before the data does: the probe read fails.
  const LONG cut = static_cast<LONG>(length) - 2;
  RavZStorageMemBrowse shortStorage(good.data(), cut);
  RavZTiffExif z;
  int64_t l = -5;
  // Any nonzero status will do here, unlike the exact -1 expected for the spoiled files.
  EXPECT_NE(z.ValidateExif(&shortStorage, l), 0);
}
