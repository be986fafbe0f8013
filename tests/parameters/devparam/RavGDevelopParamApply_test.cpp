// Pasting and importing another parameter, adapting to an image, and the
// conversion into the raw-read parameter with its development cache key.
#include <gtest/gtest.h>

#include <cmath>

#include "RavE/pipeline/RavERawInfo.h"
#include "RavGDPTestSupport.h"
#include "RavGDevelopParamTestSupport.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "parameters/devparam/RavGDevelopParam.h"

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

RavGDevelopParam Raw(const char* camera) {
  RavGDevelopParam p;
  p.RAW = true;
  p.Appendix.SetCameraName(camera);
  return p;
}

TEST(RavGDevelopParamApply, PasteModeFollowsCameraNames) {
  // The strict paste (same camera) takes the two-green set first; the
  // lenient one never does.
  struct Case {
    const char* mine;
    const char* theirs;
    bool strict;
  };
  const Case cases[] = {{"X ", "x", true}, {"\tKX-7", "kx-7  ", true}, {"", "", true}, {"", "x", false},
                        {"KX-7", "KX-8", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mine) + "|" + c.theirs);
    RavGDevelopParam p = Raw(c.mine), s = Raw(c.theirs);
    for (RavGDevelopParam* x : {&p, &s}) {
      RavGDPTmc r;
      r.bSet = true;
      x->Tmc.SetRecord(RavGDPTypeDefine::TMC_CAMERA, &r, true);
    }
    s.Tmc.SetMethod(RavGDPTypeDefine::TMC_CAMERA);
    p.PasteFrom(&s, nullptr, nullptr);
    EXPECT_EQ(p.Tmc.GetMethod() == RavGDPTypeDefine::TMC_CAMERA, c.strict);
  }
  RavGDevelopParam p = Raw("a"), s = Raw("a");
  EXPECT_EQ(p.PasteFrom(nullptr, nullptr, nullptr), -1);
  s.RAW = false;
  EXPECT_EQ(p.PasteFrom(&s, nullptr, nullptr), -1);
}

TEST(RavGDevelopParamApply, StrictPasteStopsAtFirstFailure) {
  // Tmc and DC selected, the demosaic merge without masks: Tmc, DA and DC
  // are taken, then NL fails (the source's NL method has no record here).
  RavGDevelopParam p = Raw("KX-7"), s = Raw("KX-7");
  for (RavGDevelopParam* x : {&p, &s}) {
    RavGDPTmc t;
    t.bSet = true;
    x->Tmc.SetRecord(RavGDPTypeDefine::TMC_CAMERA, &t, true);
    RavGDPDC d(*x->DC.GetRecord(RavGDPTypeDefine::DC_FIX));
    d.bSet = true;
    x->DC.SetRecord(RavGDPTypeDefine::DC_FIX, &d, true);
  }
  s.Tmc.SetMethod(RavGDPTypeDefine::TMC_CAMERA);
  s.DC.SetMethod(RavGDPTypeDefine::DC_FIX);
  RavGDPNonLinear n;
  n.bSet = true;
  s.NL.SetRecord(RavGDPTypeDefine::NL_SET, &n, true);
  s.NL.SetMethod(RavGDPTypeDefine::NL_SET);
  s.Shrink = 3;
  RavGDevelopParamCopyOptions o;
  o.Set(0, true);
  o.Set(6, true);
  EXPECT_EQ(p.PasteFrom(&s, nullptr, &o), -1);
  EXPECT_EQ(p.Tmc.GetMethod(), RavGDPTypeDefine::TMC_CAMERA);
  EXPECT_EQ(p.DC.GetMethod(), RavGDPTypeDefine::DC_FIX);
  EXPECT_EQ(p.NL.GetMethod(), RavGDPTypeDefine::NL_NONE);
  EXPECT_EQ(p.Shrink, 1);
  // With the NL record present the paste goes through to the end.
  p.NL.SetRecord(RavGDPTypeDefine::NL_SET, &n, true);
  EXPECT_EQ(p.PasteFrom(&s, nullptr, &o), 0);
  EXPECT_EQ(p.NL.GetMethod(), RavGDPTypeDefine::NL_SET);
  EXPECT_EQ(p.Shrink, 3);
}

TEST(RavGDevelopParamApply, ImportCategories) {
  RavGDevelopParam src;
  RavGDPTestPopulate(&src);
  RavGDevelopParam p = Raw("KX-7 Pro");
  const RavGDevelopParam before(p);
  const int32_t unknown = -1, all = static_cast<int32_t>(0x80000000u);
  EXPECT_EQ(p.Import(&src, nullptr, &unknown, nullptr), -1);
  EXPECT_EQ(p.Compare(before), 0u);
  EXPECT_EQ(p.ImportDefault(&src, nullptr, nullptr), -1);  // its mask is -1
  EXPECT_EQ(p.Import(&src, nullptr, &all, nullptr), 0);
  EXPECT_EQ(p.Compare(src), 0u);

  // Header categories: title, category, comment, pixel copy, EXIF edits;
  // the underwater taste flag is always taken.
  RavGDevelopParam q = Raw("KX-7 Pro");
  const int32_t header = 0x4000 | 0x8000 | 0x40000 | 0x100000 | 0x200000;
  EXPECT_EQ(q.Import(&src, nullptr, &header, nullptr), 0);
  EXPECT_STREQ(q.Title, src.Title);
  EXPECT_EQ(q.PresetCategory, src.PresetCategory);
  EXPECT_EQ(q.UserCommentMode, 2);
  EXPECT_EQ(q.PixelCopy.GetObject(), src.PixelCopy.GetObject());
  EXPECT_TRUE(q.ExifEditInfo.IsEqual(src.ExifEditInfo));
  EXPECT_TRUE(q.MARINETASTEFLAG);
  EXPECT_EQ(q.PresetCategoryMask, -1);

  // Lens category with a source whose distortion correction is off: this
  // parameter's method becomes 0 and its records stay as they were.
  RavGDevelopParam lens = Raw("KX-7 Pro");
  RavGDevelopParam off = Raw("KX-8");
  for (RavGDevelopParam* x : {&lens, &off}) {
    RavGDPDist r(*x->Dist.GetRecord(RavGDPTypeDefine::DIST_MANUAL));
    r.bSet = true;
    r.DistFactor = x == &lens ? 0.5 : 0.25;
    x->Dist.SetRecord(RavGDPTypeDefine::DIST_MANUAL, &r, true);
  }
  lens.Dist.SetMethod(RavGDPTypeDefine::DIST_MANUAL);
  const int32_t lensBits = 0x40;
  EXPECT_EQ(lens.Import(&off, nullptr, &lensBits, nullptr), 0);
  EXPECT_EQ(lens.Dist.GetMethod(), 0);
  EXPECT_EQ(lens.Dist.GetRecord(RavGDPTypeDefine::DIST_MANUAL)->DistFactor, 0.5);
}

TEST(RavGDevelopParamApply, AdaptToImage) {
  RavERawInfo info;
  const double d36[7] = {23.7, 15.6, 0, 1.0, 0, 0, 0};
  info.m_doubles36.Set(d36);
  RavGDevelopParamAppendix image;
  image.SetFocalLength(18);
  image.SetISO(800);
  image.SetExposureTime(1.0 / 250);

  RavGDevelopParam p = Raw("KX-7");
  p.AdaptToRawInfo(&info, true, &image);
  EXPECT_EQ(p.SensorWidth, 23.7);
  const double expected = 2 * std::atan2(std::sqrt(23.7 * 23.7 + 15.6 * 15.6) / 2, 18.0);
  EXPECT_NEAR(expected / kDegree, 76.5, 0.1);
  const RavGDPShad* shad = p.Shad.GetRecord(RavGDPTypeDefine::SHAD_COS4ANG);
  EXPECT_DOUBLE_EQ(shad->ShadAng, expected);
  EXPECT_DOUBLE_EQ(shad->ShadAngDef, expected);
  const RavGDPRotAffine* rot = p.RotAffine.GetRecord(RavGDPTypeDefine::ROTAFFINE_MANUAL);
  EXPECT_DOUBLE_EQ(rot->ShiftAng, expected);
  EXPECT_DOUBLE_EQ(rot->ShiftAngDef, expected);
  // A very long lens: the angle is clamped to the records' lower limits.
  image.SetFocalLength(2000);
  p.AdaptToRawInfo(&info, true, &image);
  EXPECT_DOUBLE_EQ(p.Shad.GetRecord(RavGDPTypeDefine::SHAD_COS4ANG)->ShadAng, 5 * kDegree);
  EXPECT_DOUBLE_EQ(p.RotAffine.GetRecord(1)->ShiftAng, 20 * kDegree);

  // ISO 800 over 200 (ratio 4): noise level x 4 capped at 50, LPF level
  // x 2 (e = 1 for short exposures).
  p.Appendix.SetISO(200);
  RavGDPSharp sharp(*p.Sharp.GetCurrentRecord());
  sharp.NoiseLevel = 10;
  p.Sharp.SetRecord(static_cast<uint32_t>(p.Sharp.GetMethod()), &sharp, true);
  RavGDPDA da(*p.DA.GetCurrentRecord());
  da.LPFLevel = 30;
  p.DA.SetRecord(static_cast<uint32_t>(p.DA.GetMethod()), &da, true);
  RavGDevelopParam q(p);
  EXPECT_EQ(p.AdaptNoiseToISO(&image, &info), 0);
  EXPECT_EQ(p.Sharp.GetCurrentRecord()->NoiseLevel, 40);
  EXPECT_EQ(p.DA.GetCurrentRecord()->LPFLevel, 60);
  EXPECT_EQ(p.AdaptNoiseToISO(&image, &info), 0);
  EXPECT_EQ(p.Sharp.GetCurrentRecord()->NoiseLevel, 50);
  // Exposure time 0: the copies are stored all the same, -1.
  image.SetExposureTime(0);
  EXPECT_EQ(q.AdaptNoiseToISO(&image, &info), -1);
  EXPECT_EQ(q.Sharp.GetCurrentRecord()->NoiseLevel, 40);
  EXPECT_EQ(q.AdaptNoiseToISO(nullptr, &info), 1);
  RavGDevelopParamAppendix noIso;
  EXPECT_EQ(q.AdaptNoiseToISO(&noIso, &info), -1);
}

TEST(RavGDevelopParamConvert, TargetsAndKey) {
  RavGDevelopParam notRaw;
  RavBRawReadParam P;
  RavGDevelopParamCacheKey K;
  K.Orientation = 7;
  EXPECT_EQ(notRaw.MakeUpRawReadParam(&P, nullptr, &K), -1);
  EXPECT_FALSE(K.Valid);
  EXPECT_EQ(K.Orientation, 7);
  RavGDevelopParam raw = Raw("a");
  EXPECT_EQ(raw.MakeUpRawReadParam(nullptr, nullptr, nullptr), -1);

  // Without a host the version slot stays empty and the flag unset.
  ASSERT_EQ(raw.MakeUpRawReadParam(&P, nullptr, &K), 0);
  EXPECT_TRUE(K.Valid);
  EXPECT_FALSE(K.Slots[RavGDevelopParamCacheKey::kVersionSlot].IsSet());
  EXPECT_EQ(P.GetVersionMode(), 0);
  const RavZCacheManKey base = K.GetKey(true);
  EXPECT_TRUE(base.IsSet());

  // The sharpness slot is not part of the key; white balance is.
  RavGDevelopParam sharp(raw);
  RavGDPSharp s(*sharp.Sharp.GetRecord(RavGDPTypeDefine::SHARP_MANUAL));
  s.bSet = true;
  s.SharpFactor = 100;
  sharp.Sharp.SetRecord(RavGDPTypeDefine::SHARP_MANUAL, &s, true);
  sharp.Sharp.SetMethod(RavGDPTypeDefine::SHARP_MANUAL);
  RavGDevelopParamCacheKey K2;
  ASSERT_EQ(sharp.MakeUpRawReadParam(nullptr, nullptr, &K2), 0);
  EXPECT_FALSE(K2.Slots[6].IsEqual(K.Slots[6]));
  EXPECT_TRUE(K2.GetKey(true).IsEqual(base));
  RavGDevelopParam wb(raw);
  wb.WB.SetMethod(RavGDPTypeDefine::WB_SET);
  ASSERT_EQ(wb.MakeUpRawReadParam(nullptr, nullptr, &K2), 0);
  EXPECT_FALSE(K2.GetKey(true).IsEqual(base));
  // Geometry enters only with withGeometry.
  RavGDevelopParam geo(raw);
  const RavZRect r(1, 2, 30, 40);
  geo.SetRect(&r);
  ASSERT_EQ(geo.MakeUpRawReadParam(nullptr, nullptr, &K2), 0);
  EXPECT_TRUE(K2.GetKey(false).IsEqual(K.GetKey(false)));
  EXPECT_FALSE(K2.GetKey(true).IsEqual(base));
  // Pixel copy: shared with the raw-read parameter, its key in the record.
  geo.PixelCopy.SetObject(RavGDPTestPixelCopy());
  ASSERT_EQ(geo.MakeUpRawReadParam(&P, nullptr, &K2), 0);
  EXPECT_EQ(P.GetPixelCopyContainer().GetObject(), geo.PixelCopy.GetObject());
  EXPECT_NE(K2.PixelCopyKey[0] | K2.PixelCopyKey[1], 0u);

  // With the host's conversion flag: the pixel copy is left out and the
  // parameter keeps its highlight factor.
  RavGDPTestHost host(40);
  host.App().SetConversionFlag(true);
  RavGDPBrightness b(*geo.Brightness.GetRecord(0));
  ASSERT_EQ(b.Set(0.5, 0, 0.5, 0), 0);
  geo.Brightness.SetRecord(0, &b, true);
  RavBRawReadParam P2;
  ASSERT_EQ(geo.MakeUpRawReadParam(&P2, nullptr, &K2), 0);
  EXPECT_FALSE(P2.GetPixelCopyContainer());
  EXPECT_EQ(geo.Brightness.GetRecord(0)->FactPIPEC, 0.5);
  EXPECT_EQ(P2.GetVersionMode(), 1);
  EXPECT_TRUE(K2.Slots[RavGDevelopParamCacheKey::kVersionSlot].IsSet());
}

}  // namespace
