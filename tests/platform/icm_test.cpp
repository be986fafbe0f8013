// The colour-management layer over lcms2: profile records, colour spaces,
// layouts and the standard profile.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rav_error.h"
#include "platform/rav_icm.h"
#include "support/RavTestTempDir.h"

namespace {

// Takes over the profile: it is closed here and must not be used afterwards. The first save, with
// a null buffer, only reports the size needed; the second fills the vector.
std::vector<uint8_t> Saved(cmsHPROFILE h) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(h, nullptr, &n);
  std::vector<uint8_t> out(n);
  cmsSaveProfileToMem(h, out.data(), &n);
  cmsCloseProfile(h);
  return out;
}

// Builds an RGB profile with gamma 1.0 in memory, so the tests need no profile file of their own.
// The same curve serves all three channels; lcms2 copies it into the profile, so it is freed once,
// after the profile is made.
std::vector<uint8_t> LinearRGB() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* one = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {one, one, one};
  cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(one);
  return Saved(h);
}

// The record points straight into the caller's vector and copies nothing, which is why the
// argument is a non-const reference and not a temporary.
HPROFILE OpenMemory(std::vector<uint8_t>& bytes) {
  PROFILE record{PROFILE_MEMBUFFER, bytes.data(), DWORD(bytes.size())};
  return OpenColorProfileA(&record, PROFILE_READ, 0, OPEN_EXISTING);
}

// Zeroes the record first, so end points and gammas stay 0. The name is copied with its terminator
// and must fit in lcsFilename.
LOGCOLORSPACEA Space(LONG type, const std::string& name = "") {
  LOGCOLORSPACEA s{};
  s.lcsSignature = LCS_SIGNATURE;
  s.lcsVersion = 0x400;
  s.lcsSize = sizeof s;
  s.lcsCSType = type;
  s.lcsIntent = LCS_GM_IMAGES;
  std::memcpy(s.lcsFilename, name.c_str(), name.size() + 1);
  return s;
}

// Progress callback that counts its calls through an int whose address arrives as an integer. It
// returns true for row 0 and false for row 1, which asks the translation to stop.
BOOL StopAtRowOne(ULONG, ULONG row, uintptr_t calls) {
  ++*reinterpret_cast<int*>(calls);
  return row < 1;
}

}  // namespace

TEST(RavIcm, ProfileRecords) {
  auto linear = LinearRGB();
  HPROFILE h = OpenMemory(linear);
  ASSERT_NE(h, nullptr);
  BOOL valid = FALSE;
  EXPECT_TRUE(IsColorProfileValid(h, &valid));
  EXPECT_TRUE(valid);
  EXPECT_TRUE(CloseColorProfile(h));

  // A file record names exactly its bytes: no terminator is needed, and a
  // cut name does not reach the file.
  RavTestTempDir dir;
  const std::string path = dir.writeFile("linear.icc", linear.data(), linear.size());
  std::string padded = path + "XYZ";
  PROFILE byName{PROFILE_FILENAME, padded.data(), DWORD(path.size())};
  h = OpenColorProfileA(&byName, PROFILE_READ, 0, OPEN_EXISTING);
  ASSERT_NE(h, nullptr);
  CloseColorProfile(h);
  PROFILE cut{PROFILE_FILENAME, padded.data(), DWORD(path.size() - 1)};
  EXPECT_EQ(OpenColorProfileA(&cut, PROFILE_READ, 0, OPEN_EXISTING), nullptr);

  // A header intent beyond the four of the format is not valid (and is
  // not handed to lcms2's tables).
  auto oddIntent = linear;
  // Byte 64 is the top byte of the big-endian rendering intent in an ICC header, so the intent
  // becomes 0x40000000, far above the highest defined value, 3.
  oddIntent[64] = 0x40;
  h = OpenMemory(oddIntent);
  ASSERT_NE(h, nullptr);
  // The query itself succeeds; the verdict is in valid, so both have to be checked.
  EXPECT_TRUE(IsColorProfileValid(h, &valid));
  EXPECT_FALSE(valid);
  CloseColorProfile(h);

  std::vector<uint8_t> junk(200, 0x55);
  // Clearing the error first means that a non-zero value afterwards comes from the refused open.
  SetLastError(0);
  EXPECT_EQ(OpenMemory(junk), nullptr);
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(OpenColorProfileA(nullptr, PROFILE_READ, 0, OPEN_EXISTING), nullptr);
}

TEST(RavIcm, SpacesAndLayouts) {
  auto linear = LinearRGB();
  HPROFILE dest = OpenMemory(linear);
  ASSERT_NE(dest, nullptr);
  LOGCOLORSPACEA calibrated = Space(LCS_CALIBRATED_RGB);
  // Fails although dest is a good profile; dest stays usable for the sRGB transform that follows.
  EXPECT_EQ(CreateColorTransformA(&calibrated, dest, nullptr, BEST_MODE), nullptr);
  LOGCOLORSPACEA srgb = Space(LCS_sRGB);
  HTRANSFORM t = CreateColorTransformA(&srgb, dest, nullptr, NORMAL_MODE);
  ASSERT_NE(t, nullptr);
  CloseColorProfile(dest);  // the transform keeps what it needs

  // Rows at a stride wider than they need; a quad input keeps its x.
  uint8_t in[2][12] = {{10, 20, 30, 40, 200, 100, 50, 60, 0, 0, 0, 0}, {1, 2, 3, 4, 250, 250, 250, 7, 0, 0, 0, 0}};
  uint8_t out[2][12] = {};
  // Two quads need 8 bytes, so a stride of 12 leaves 4 bytes of padding per row that must not be
  // written.
  ASSERT_TRUE(TranslateBitmapBits(t, in, BM_xRGBQUADS, 2, 2, 12, out, BM_xRGBQUADS, 12, nullptr, 0));
  EXPECT_EQ(out[0][3], 40);
  EXPECT_EQ(out[1][7], 7);
  EXPECT_EQ(out[1][8], 0);  // padding untouched
  // A triplet input gives x = 0.
  uint8_t tri[6] = {10, 20, 30, 200, 100, 50};
  uint8_t quads[8];
  // The filler makes the later zeros meaningful: each x byte has to be written, not merely left
  // alone.
  std::memset(quads, 0xEE, sizeof quads);
  ASSERT_TRUE(TranslateBitmapBits(t, tri, BM_RGBTRIPLETS, 2, 1, 0, quads, BM_xRGBQUADS, 0, nullptr, 0));
  EXPECT_EQ(quads[3], 0);
  EXPECT_EQ(quads[7], 0);
  // The first triplet has the same colour bytes as the first quad, so both layouts must give the
  // same result.
  EXPECT_EQ(std::memcmp(quads, out[0], 3), 0);

  int calls = 0;
  EXPECT_FALSE(TranslateBitmapBits(t, in, BM_xRGBQUADS, 2, 2, 12, out, BM_xRGBQUADS, 12, &StopAtRowOne,
                                   reinterpret_cast<uintptr_t>(&calls)));
  // One call for row 0, which continues, and one for row 1, which stops the work.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  // A stride shorter than the row is refused; KYMC input needs a CMYK source.
  EXPECT_FALSE(TranslateBitmapBits(t, in, BM_xRGBQUADS, 2, 2, 4, out, BM_xRGBQUADS, 12, nullptr, 0));
  EXPECT_FALSE(TranslateBitmapBits(t, in, BM_KYMCQUADS, 2, 1, 0, out, BM_xRGBQUADS, 0, nullptr, 0));

  COLOR colours[2] = {};
  colours[0].rgb = {65535, 0, 0};
  COLOR result[2];
  ASSERT_TRUE(TranslateColors(t, colours, 2, COLOR_RGB, result, COLOR_RGB));
  // The second colour is all zeros, so black has to stay without green.
  EXPECT_EQ(result[1].rgb.green, 0);
  // The transform was built from an RGB space, so CMYK input colours do not fit it.
  EXPECT_FALSE(TranslateColors(t, colours, 2, COLOR_CMYK, result, COLOR_RGB));
  EXPECT_TRUE(DeleteColorTransform(t));
}

TEST(RavIcm, StandardProfileIsSRGB) {
  DWORD size = 0;
  // A null buffer makes the call fail but still reports the size needed, which the next call uses
  // for its buffer.
  EXPECT_FALSE(GetStandardColorSpaceProfileA(nullptr, DWORD(LCS_WINDOWS_COLOR_SPACE), nullptr, &size));
  ASSERT_GT(size, 1u);
  std::vector<char> name(size);
  ASSERT_TRUE(GetStandardColorSpaceProfileA(nullptr, DWORD(LCS_sRGB), name.data(), &size));
  // Opening the name with lcms2 directly shows that it refers to a real, readable profile file.
  cmsHPROFILE h = cmsOpenProfileFromFile(name.data(), "r");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(cmsGetColorSpace(h), cmsSigRgbData);
  cmsCloseProfile(h);
  // The size is passed by pointer and may be changed, so the second call gets its own copy.
  DWORD again = size;
  std::vector<char> second(size);
  ASSERT_TRUE(GetStandardColorSpaceProfileA(nullptr, DWORD(LCS_sRGB), second.data(), &again));
  EXPECT_STREQ(second.data(), name.data());  // written once per process
}
