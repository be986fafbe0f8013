// The colour-management stage: pairings over a fake transform, and the
// display colour management's transform from sRGB to the internal profile
// against lcms2 on the same profiles.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RavE/filters/RavEISFilterCmsTransform.h"
#include "RavE/filters/RavEISFilterWarning.h"
#include "RavE/pipeline/RavEICCProfile.h"
#include "host/RavXcmsTransform.h"
#include "support/RavTestFakeTransform.h"
#include "support/RavTestStageRun.h"
#include "support/RavTestTempDir.h"

namespace {

// With failEvery 2, calls 0 and 2 fail and calls 1 and 3 succeed. The default of 0 is what the
// pairing tests use, where every pull must succeed.
RavZObjContainer<RavZcmsTransform> FakeTransformOf(int32_t failEvery = 0) {
  return RavZObjContainer<RavZcmsTransform>(new RavTestFakeTransform(failEvery));
}

// A fixed pattern with a different step per channel, so swapped channels or pixels show up. Pixel
// 0 is (0, 0, 65535) and pixel 1 is (977, 4099, 64922). The remainders wrap larger products back
// into 16 bits, for example 68 * 977 = 66436 becomes 900.
std::vector<_RAVZPIXEL48> CmsPixels48(int32_t n) {
  std::vector<_RAVZPIXEL48> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    v[i] = _RAVZPIXEL48{{uint16_t(i * 977 % 65536), uint16_t(i * 4099 % 65536), uint16_t(65535 - i * 613 % 65536)}};
  return v;
}

TEST(RavEISFilterCmsTransform, PairingsThroughAFakeTransform) {
  // 48 -> 32: the colour converted, the fourth byte 255.
  const auto px = CmsPixels48(12);
  {
    RavTestChain chain(48, px, 4, 3);
    auto* stage = new RavEISFilterCmsTransform;
    ASSERT_EQ(stage->SetTransform(FakeTransformOf()), 0);
    ASSERT_EQ(chain.Add(stage), 0);
    // No output format was set: with a transform a 48-bit source gives 32-bit output, while
    // without one the stage stays at 48 (see the pass-through test below).
    EXPECT_EQ(stage->GetPixelFormat(), 32);
    EXPECT_EQ(stage->GetBytesPerPixel(), 4);
    int16_t st = -1;
    const auto out = RavTestPull<_RAVZPIXEL32>(stage, nullptr, &st);
    ASSERT_EQ(st, 0);
    for (size_t i = 0; i < px.size(); ++i) {
      // The fake inverts each colour and keeps the high byte. Pixel 1 has 977 >> 8 = 3 in channel
      // 0, so 252 is expected.
      EXPECT_EQ(out[i].ch[0], 255 - (px[i].ch[0] >> 8));
      EXPECT_EQ(out[i].ch[2], 255 - (px[i].ch[2] >> 8));
      EXPECT_EQ(out[i].ch[3], 255);
    }
  }
  // 4040 -> 32: the warning marker becomes the fourth byte.
  {
    RavTestChain chain(48, px, 4, 3);
    chain.Source()->SetWhite(65535, 65535, 65535);
    auto* warning = new RavEISFilterWarning;
    // The warning stage has to be added first, because the colour stage picks up the marker from
    // the pixels its source delivers.
    ASSERT_EQ(chain.Add(warning), 0);
    auto* stage = new RavEISFilterCmsTransform;
    ASSERT_EQ(stage->SetTransform(FakeTransformOf()), 0);
    ASSERT_EQ(chain.Add(stage), 0);
    int16_t st = -1;
    const auto out = RavTestPull<_RAVZPIXEL32>(stage, nullptr, &st);
    ASSERT_EQ(st, 0);
    // Pixel 0 is (0, 0, 65535): examined, channel 2 clipped.
    EXPECT_EQ(out[0].ch[3], 0x11);
    // The marker travels beside a converted colour: 255 - (65535 >> 8) = 0.
    EXPECT_EQ(out[0].ch[2], 0);
  }
  // 64 -> 64: the colour converted, the fourth value kept.
  {
    std::vector<_RAVZPIXEL64> wide(6);
    for (int i = 0; i < 6; ++i) wide[i] = _RAVZPIXEL64(uint16_t(i * 100), uint16_t(i * 200), uint16_t(i), uint16_t(777 + i));
    RavTestChain chain(64, wide, 3, 2);
    auto* stage = new RavEISFilterCmsTransform;
    // Needed for a 64-bit source: with the output format unset every line read fails, as the next
    // test shows.
    ASSERT_EQ(stage->SetOutputFormat(64), 0);
    ASSERT_EQ(stage->SetTransform(FakeTransformOf()), 0);
    ASSERT_EQ(chain.Add(stage), 0);
    RavZChannelInfo ci;
    stage->GetChannelInfo(&ci);
    EXPECT_EQ(ci.ch[0], 65535);
    int16_t st = -1;
    const auto out = RavTestPull<_RAVZPIXEL64>(stage, nullptr, &st);
    ASSERT_EQ(st, 0);
    for (int i = 0; i < 6; ++i) {
      // Here the inversion keeps all 16 bits: pixel 5 gives 65535 - 500 = 65035 in channel 0.
      EXPECT_EQ(out[i].ch[0], 65535 - i * 100);
      EXPECT_EQ(out[i].ch[2], 65535 - i);
      EXPECT_EQ(out[i].ch[3], 777 + i);
    }
  }
}

TEST(RavEISFilterCmsTransform, FailuresAndRefusals) {
  // A 64-bit source with the output unset is accepted, but every line fails.
  std::vector<_RAVZPIXEL64> wide(4);
  RavTestChain chain(64, wide, 2, 2);
  auto* stage = new RavEISFilterCmsTransform;
  ASSERT_EQ(stage->SetTransform(FakeTransformOf()), 0);
  ASSERT_EQ(chain.Add(stage), 0);
  const RavZRect r(0, 0, 2, 2);
  ASSERT_EQ(stage->OpenSequentialRead(&r, nullptr), 0);
  _RAVZPIXEL64 line[2];
  // Read twice to show that the failure repeats. Closing must still succeed afterwards.
  EXPECT_EQ(stage->GetLine(line), -1);
  EXPECT_EQ(stage->GetLine(line), -1);
  EXPECT_EQ(stage->CloseSequentialRead(), 0);
  // Conflicting formats are refused.
  RavEISFilterCmsTransform fixed;
  ASSERT_EQ(fixed.SetOutputFormat(32), 0);
  // The output is fixed at 32, which cannot be paired with the chain's 64-bit source, so the
  // conflict is reported when the source is set and not at the first read.
  EXPECT_EQ(fixed.SetSourceRaw(chain.Source()), -1);
  EXPECT_EQ(fixed.SetOutputFormat(48), -1);
  const uint16_t bayer[1] = {5};
  RavTestMemorySourceHolder mono(17, 2, 1, 1, bayer, 1);
  EXPECT_EQ(fixed.SetSourceRaw(mono.source), -1);
  // Detaching with null is accepted even though an output format is fixed.
  EXPECT_EQ(fixed.SetSourceRaw(nullptr), 0);
  // A transform failing on some lines fails those lines only.
  const auto px = CmsPixels48(2 * 4);
  RavTestChain failing(48, px, 2, 4);
  auto* flaky = new RavEISFilterCmsTransform;
  // The stage calls the transform once per line, so the call numbers here are also the line
  // numbers of the four-line image.
  ASSERT_EQ(flaky->SetTransform(FakeTransformOf(2)), 0);  // calls 0 and 2 fail
  ASSERT_EQ(failing.Add(flaky), 0);
  const RavZRect all(0, 0, 2, 4);
  ASSERT_EQ(flaky->OpenSequentialRead(&all, nullptr), 0);
  _RAVZPIXEL32 quads[2];
  EXPECT_EQ(flaky->GetLine(quads), -1);
  // The fourth byte is filled in even on a line whose transform failed.
  EXPECT_EQ(quads[0].ch[3], 255);
  EXPECT_EQ(flaky->GetLine(quads), 0);
  // A failed line still uses up its row: the second read delivers row 1, whose second pixel is
  // px[3]. Its channel 0 is 2931, so 255 - 11 = 244 is expected. Had the row been read again,
  // px[1] would give 252.
  EXPECT_EQ(quads[1].ch[0], 255 - (px[3].ch[0] >> 8));
  EXPECT_EQ(flaky->GetLine(quads), -1);
  EXPECT_EQ(flaky->GetLine(quads), 0);
  EXPECT_EQ(flaky->CloseSequentialRead(), 0);
}

// Without a transform the stage keeps the source's format of 48 bits, 6 bytes per pixel, and must
// not change a single byte.
TEST(RavEISFilterCmsTransform, WithoutTransformLinesPassAsTheSourceGivesThem) {
  const auto px = CmsPixels48(6);
  RavTestChain chain(48, px, 3, 2);
  auto* stage = new RavEISFilterCmsTransform;
  ASSERT_EQ(chain.Add(stage), 0);
  EXPECT_EQ(stage->GetPixelFormat(), 48);
  EXPECT_EQ(stage->GetBytesPerPixel(), 6);
  int16_t st = -1;
  const auto out = RavTestPull<_RAVZPIXEL48>(stage, nullptr, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(0, std::memcmp(out.data(), px.data(), px.size() * sizeof px[0]));
}

TEST(RavEISFilterCmsTransform, KeyTellsTransformsApart) {
  const auto px = CmsPixels48(2);
  // Each call builds a new chain over the same pixels, so the transform is the only thing that can
  // make the keys differ. An empty container stands for no transform.
  auto keyWith = [&](RavZObjContainer<RavZcmsTransform> t) {
    RavTestChain chain(48, px, 2, 1);
    auto* stage = new RavEISFilterCmsTransform;
    stage->SetTransform(t);
    EXPECT_EQ(chain.Add(stage), 0);
    RavZCacheManKey key;
    EXPECT_EQ(stage->GetCacheManKey(&key, nullptr, nullptr), 0);
    return key.GetValue();
  };
  const uint64_t none = keyWith(RavZObjContainer<RavZcmsTransform>());
  const uint64_t fake = keyWith(FakeTransformOf());
  // Both fakes are of one class and differ only in failEvery, so the key has to reflect a
  // transform's settings and not just its presence.
  const uint64_t failing = keyWith(FakeTransformOf(1));
  EXPECT_NE(none, fake);
  EXPECT_NE(fake, failing);
  EXPECT_NE(none, failing);
}

// The display colour management from Debian's sRGB profile to the internal
// working profile, checked against lcms2's transform of the same profiles.
class CmsAgainstLcms : public RavTestTempDirFixture {
 protected:
  // The order matters: the profile folder is set before the internal profile is requested and
  // written to a file, and the transform is then built from the two paths. Skipping ends SetUp
  // early, but googletest still calls TearDown, which then runs without a folder having been set.
  void SetUp() override {
    for (const char* p : {"/usr/share/color/icc/sRGB.icc", "/usr/share/color/icc/ghostscript/srgb.icc"})
      if (::access(p, R_OK) == 0) {
        srgbPath = p;
        break;
      }
    if (srgbPath.empty()) GTEST_SKIP() << "no sRGB profile of icc-profiles-free or ghostscript";
    RavYPathSpecDirA dir;
    ASSERT_EQ(dir.SetPath(tempPath().c_str()), 0);
    ASSERT_EQ(RavESetICCProfileFolder(&dir), 0);
    RavXcmsProfile* internal = RavEGetInternalICCProfile();
    ASSERT_NE(internal, nullptr);
    // Direct() opens these same bytes, so both transforms start from an identical internal
    // profile.
    internalBytes.assign(internal->GetData()->GetBytes(),
                         internal->GetData()->GetBytes() + internal->GetData()->GetByteCount());
    ASSERT_EQ(RavEMakeUpICCProfileFile(internalBytes.data(), int32_t(internalBytes.size()), &internalPath), 0);
    ASSERT_EQ(source.SetFileName(srgbPath.c_str()), 0);
    ASSERT_EQ(RavXcmsCreateTransform(&source, &internalPath, &xcms, 0), 0);
    // A second container for the same object under its base type, which is the type SetTransform
    // takes.
    transform = RavZObjContainer<RavZcmsTransform>(xcms.GetObject());
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the profile files go before the folder is released.
    RavEDeleteICCProfileFiles();
    RavEReleaseICCProfileFolder();
  }

  // Builds the reference transform with lcms2 alone. The byte comparisons below hold only while
  // this intent and flag give the same results as RavXcmsCreateTransform. The profiles may be
  // closed at once because an lcms2 transform does not need them after creation. The caller checks
  // for null and deletes the transform.
  cmsHTRANSFORM Direct(cmsUInt32Number in, cmsUInt32Number out) {
    std::ifstream f(srgbPath, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> srgb((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    cmsHPROFILE a = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(internalBytes.data(), cmsUInt32Number(internalBytes.size()));
    cmsHTRANSFORM t = cmsCreateTransform(a, in, b, out, INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    return t;
  }

  // Empty until SetUp finds a readable profile; still empty means the test is skipped.
  std::string srgbPath;
  std::vector<uint8_t> internalBytes;
  RavYPathSpecA internalPath;
  RavYPathSpecA source;
  RavZObjContainer<RavXcmsTransform> xcms;
  RavZObjContainer<RavZcmsTransform> transform;
};

TEST_F(CmsAgainstLcms, FortyEightBitLinesEqualLcmsWithAlpha255) {
  const int32_t w = 64, h = 4;
  const auto px = CmsPixels48(w * h);
  RavTestChain chain(48, px, w, h);
  auto* stage = new RavEISFilterCmsTransform;
  ASSERT_EQ(stage->SetTransform(transform), 0);
  ASSERT_EQ(stage->SetOutputFormat(32), 0);
  ASSERT_EQ(chain.Add(stage), 0);
  int16_t st = -1;
  const auto out = RavTestPull<_RAVZPIXEL32>(stage, nullptr, &st);
  ASSERT_EQ(st, 0);
  cmsHTRANSFORM direct = Direct(TYPE_BGR_16, TYPE_BGRA_8);
  ASSERT_NE(direct, nullptr);
  std::vector<_RAVZPIXEL32> expected(px.size());
  cmsDoTransform(direct, px.data(), expected.data(), cmsUInt32Number(px.size()));
  cmsDeleteTransform(direct);
  for (size_t i = 0; i < px.size(); ++i) {
    // Only the three colour bytes are compared: without a copy-alpha flag lcms2 leaves the extra
    // channel alone, so expected holds no useful fourth byte.
    EXPECT_EQ(0, std::memcmp(out[i].ch, expected[i].ch, 3)) << i;
    EXPECT_EQ(out[i].ch[3], 255) << i;
  }
}

TEST_F(CmsAgainstLcms, SixtyFourBitLinesKeepTheirFourthValue) {
  const int32_t w = 32;
  const auto px = CmsPixels48(w);
  std::vector<_RAVZPIXEL64> wide(w);
  // The fourth value follows its own pattern, 0 to 93, so it cannot be mistaken for a constant
  // fill such as 65535.
  for (int32_t i = 0; i < w; ++i) wide[i] = _RAVZPIXEL64(px[i].ch[0], px[i].ch[1], px[i].ch[2], uint16_t(i * 3));
  RavTestChain chain(64, wide, w, 1);
  auto* stage = new RavEISFilterCmsTransform;
  ASSERT_EQ(stage->SetTransform(transform), 0);
  ASSERT_EQ(stage->SetOutputFormat(64), 0);
  ASSERT_EQ(chain.Add(stage), 0);
  int16_t st = -1;
  const auto out = RavTestPull<_RAVZPIXEL64>(stage, nullptr, &st);
  ASSERT_EQ(st, 0);
  cmsHTRANSFORM direct = Direct(TYPE_BGR_16, TYPE_BGR_16);
  ASSERT_NE(direct, nullptr);
  std::vector<_RAVZPIXEL48> expected(px.size());
  cmsDoTransform(direct, px.data(), expected.data(), cmsUInt32Number(px.size()));
  cmsDeleteTransform(direct);
  for (int32_t i = 0; i < w; ++i) {
    // Six bytes are the three 16-bit colours. The reference has no fourth channel, so that one is
    // checked against the input pattern instead.
    EXPECT_EQ(0, std::memcmp(out[i].ch, expected[i].ch, 6)) << i;
    EXPECT_EQ(out[i].ch[3], i * 3);
  }
}

}  // namespace
