// The sharpness and fine-colour-control sets: text, merges, the camera
// check and the conversions into the raw-read parameter.
#include <gtest/gtest.h>

#include <string>

#include "RavE/pipeline/RavERawInfo.h"
#include "RavGDPTestSupport.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "parameters/devparam/RavGDPSetSharp.h"

namespace {

struct SharpGroup {
  int32_t method, a, b, level1, level2, level3, level4, index, curve;
  double radius;
  bool flag;
};

// The group is value-initialised, so an output that GetSharp2 leaves alone reads as zero. The
// method is its return value; the last output is declined with nullptr.
SharpGroup Group(const RavBRawReadParam& p) {
  SharpGroup g{};
  g.method = p.GetSharp2(&g.a, &g.b, &g.radius, &g.level1, &g.level2, &g.level3, &g.level4, &g.flag, &g.index,
                         &g.curve, nullptr);
  return g;
}

TEST(RavGDPSetSharp, DefaultRecordConversions) {
  RavGDPSetSharp sharp;
  RavGDPSharp defaults;
  defaults.bSet = true;
  // A conversion needs the record of the current method to be present, so both methods used below
  // get one, with bSet set by hand.
  for (uint32_t m : {2u, 4u}) ASSERT_EQ(sharp.SetRecord(m, &defaults, false), 0);

  ASSERT_EQ(sharp.SetMethod(2), 0);
  RavBRawReadParam param;
  RavZCacheManKey key;
  ASSERT_EQ(sharp.MakeUpRawReadParam(&param, nullptr, &key), 0);
  SharpGroup g = Group(param);
  EXPECT_EQ(g.method, 11);
  EXPECT_EQ(g.a, 384);
  EXPECT_EQ(g.b, 5);
  EXPECT_EQ(g.radius, 8.0);
  EXPECT_EQ(g.level1, 88);
  EXPECT_EQ(g.level2, 128);
  EXPECT_EQ(g.level3, 32);
  EXPECT_EQ(g.level4, 100);
  EXPECT_FALSE(g.flag);
  EXPECT_EQ(g.index, 192);
  EXPECT_EQ(g.curve, 0);
  // The key gets 11 and these values without the 5 and the flag.
  RavZCacheManKey expected;
  expected.AddInt32(11);
  expected.AddInt32(384);
  expected.AddDouble(8.0);
  for (uint32_t v : {88u, 128u, 32u, 100u, 192u, 0u}) expected.AddInt32(v);
  EXPECT_TRUE(key.IsEqual(expected));

  ASSERT_EQ(sharp.SetMethod(4), 0);
  // The same param is converted into again, so every field checked below must have been
  // overwritten; level1, for one, goes from 88 to 28. The key is optional.
  ASSERT_EQ(sharp.MakeUpRawReadParam(&param, nullptr, nullptr), 0);
  g = Group(param);
  EXPECT_EQ(g.method, 15);
  EXPECT_EQ(g.level1, 28);
  EXPECT_EQ(g.level3, -1024);  // min(g, c) with c = (512 - 1536) * 256 / 256
  EXPECT_EQ(g.level4, 4095);
  EXPECT_EQ(g.index, 384);

  // JPEG_MANUAL without sharpening and without noise reduction does nothing.
  RavGDPSharp off;
  off.bSet = true;
  ASSERT_EQ(off.Set(0, 768, 8.0, 0, 0), 0);
  ASSERT_EQ(sharp.SetRecord(13, &off, false), 0);
  ASSERT_EQ(sharp.SetMethod(13), 0);
  ASSERT_EQ(sharp.MakeUpRawReadParam(&param, nullptr, nullptr), 0);
  // param still held method 15 from the conversion before, so 0 shows that doing nothing is
  // written out, not skipped.
  EXPECT_EQ(Group(param).method, 0);
  // A GI method without its record fails.
  ASSERT_EQ(sharp.SetMethod(14), 0);
  // SetMethod accepts a method whose record is absent; the lack shows only here, at the
  // conversion.
  EXPECT_EQ(sharp.MakeUpRawReadParam(&param, nullptr, nullptr), -1);
}

TEST(RavGDPSetSharp, CameraSettingSelectsAPreset) {
  RavGDPSetSharp sharp;
  RavGDPSharp mid;
  mid.bSet = true;
  ASSERT_EQ(mid.Set(1024, 1024, 8.0, 128, 0), 0);
  ASSERT_EQ(sharp.SetRecord(9, &mid, false), 0);
  ASSERT_EQ(sharp.SetRecord(3, &mid, false), 0);
  ASSERT_EQ(sharp.SetMethod(3), 0);
  RavERawInfo raw;
  // Method 3 takes its preset from the camera's level: level 0 gives 6 and level 6 gives 12, so
  // level 3 gives 3 + 6 = 9, the record filled above.
  raw.m_sharpnessLevel.SetInt(3);
  RavBRawReadParam param;
  ASSERT_EQ(sharp.MakeUpRawReadParam(&param, &raw, nullptr), 0);
  EXPECT_EQ(Group(param).a, 1024);  // the MID record's values
  EXPECT_EQ(RavGDPSetSharp::CameraPresetMethod(0), 6);
  EXPECT_EQ(RavGDPSetSharp::CameraPresetMethod(6), 12);

  sharp.CheckCamera(&raw);
  EXPECT_TRUE(sharp.GetRecord(3)->bSet);
  // Without raw info there is no camera setting to follow: record 3 is cleared and the method,
  // which was 3, becomes 9 rather than the default 0.
  sharp.CheckCamera(nullptr);
  EXPECT_FALSE(sharp.GetRecord(3)->bSet);
  EXPECT_EQ(sharp.GetMethod(), 9);
}

TEST(RavGDPSetSharp, AssignMaskedNeverTouchesCamera) {
  RavGDPSetSharp src;
  RavGDPSetSharp dst;
  RavGDPSharp r;
  r.bSet = true;
  ASSERT_EQ(r.Set(100, 200, 3.0, 50, 60), 0);
  for (uint32_t m : {0u, 3u, 7u}) {
    ASSERT_EQ(src.SetRecord(m, &r, false), 0);
  }
  RavGDPSharp present;
  present.bSet = true;
  ASSERT_EQ(dst.SetRecord(3, &present, false), 0);
  ASSERT_EQ(src.SetMethod(7), 0);
  EXPECT_EQ(dst.AssignMasked(&src, false, false, false, false, false), 0);
  // The source's method is 7, which dst does not have, so the call is refused and dst keeps its
  // method 0.
  EXPECT_EQ(dst.AssignMasked(&src, true, true, true, true, true), RavGDPSetSharp::kNoRecord);
  EXPECT_EQ(dst.GetMethod(), 0);
  ASSERT_EQ(dst.SetRecord(7, &present, false), 0);
  // Only the first and third flags are on: SharpFactor and NoiseLevel come across, while
  // SharpDetail keeps its 768 although the source has 200.
  ASSERT_EQ(dst.AssignMasked(&src, true, false, true, false, false), 0);
  EXPECT_EQ(dst.GetMethod(), 7);
  EXPECT_EQ(dst.GetRecord(7)->SharpFactor, 100);
  EXPECT_EQ(dst.GetRecord(7)->SharpDetail, 768);
  // Record 0 is not the current one, yet it is present on both sides and so takes the values too.
  EXPECT_EQ(dst.GetRecord(0)->NoiseLevel, 3.0);
  // Record 3 is present on both sides as well but keeps its default 512 instead of taking 100.
  EXPECT_EQ(dst.GetRecord(3)->SharpFactor, 512);
}

TEST(RavGDPSetSharp, TextWithPresetSections) {
  RavZIniFileIO ini;
  RavGDPTestReadText(&ini, "[SHARP_METHOD]\nMETHOD=PNONE\n[SHARP_PRESET_NONE]\nSharpFactor=2000\nSharpDetail=100\n"
                           "NoiseLevel=60\nNRFactor=300\n");
  RavGDPSetSharp sharp;
  ASSERT_EQ(sharp.Read(&ini), 0);
  EXPECT_EQ(sharp.GetMethod(), 5);
  const RavGDPSharp& r = *sharp.GetRecord(5);
  EXPECT_TRUE(r.bSet);
  // Each key is judged on its own: 2000, 60 and 300 are out of range and give way to 512, 8.0 and
  // 128, while the 100 between them is kept.
  EXPECT_EQ(r.SharpFactor, 512);
  EXPECT_EQ(r.SharpDetail, 100);
  EXPECT_EQ(r.NoiseLevel, 8.0);
  EXPECT_EQ(r.NRFactor, 128);
  // The text has no section for record 0; reading still leaves it present.
  EXPECT_TRUE(sharp.GetRecord(0)->bSet);
  RavZIniFileIO out;
  ASSERT_EQ(sharp.Write(&out), 0);
  const std::string text = RavGDPTestWriteText(&out);
  RavGDPSetSharp back;
  ASSERT_EQ(back.Read(&out), 0);
  RavZIniFileIO again;
  ASSERT_EQ(back.Write(&again), 0);
  EXPECT_EQ(RavGDPTestWriteText(&again), text);
}

TEST(RavGDPSetFineColorControl, TextAndConversion) {
  RavZIniFileIO ini;
  RavGDPTestReadText(&ini, "[FCC_METHOD]\nMETHOD=MANUAL\n[FCC_MANUAL]\nFCC_SRCNUM=2\nFCC_SRC=1,2,3,4,5\n"
                           "FCC_DSTNUM=1\nFCC_DST=7,8,9\n");
  RavGDPSetFineColorControl fcc;
  ASSERT_EQ(fcc.Read(&ini), 0);
  const RavGDPFineColorControl& manual = *fcc.GetRecord(1);
  EXPECT_EQ(manual.FCC_SRC.GetValidCount(), 8);  // five numbers: the default list
  // The short source list does not spoil the destination list read beside it.
  ASSERT_EQ(manual.FCC_DST.GetValidCount(), 1);
  EXPECT_EQ(manual.FCC_DST[0].z, 9.0);
  EXPECT_EQ(fcc.GetRecord(0)->FCC_DST.GetValidCount(), 8);

  RavZIniFileIO out;
  ASSERT_EQ(fcc.Write(&out), 0);
  EXPECT_EQ(RavGDPTestValue(&out, "FCC_MANUAL", "FCC_DST"), "7,8,9");
  RavGDPSetFineColorControl back;
  ASSERT_EQ(back.Read(&out), 0);
  EXPECT_TRUE(back.IsAllEqual(&fcc));

  RavBRawReadParam param;
  RavZCacheManKey key;
  ASSERT_EQ(fcc.MakeUpRawReadParam(&param, nullptr, &key), 0);
  RavZBufferRAVZVECTOR3 src;
  RavZBufferRAVZVECTOR3 dst;
  EXPECT_EQ(param.GetFineColorControl(&src, &dst), 1);
  EXPECT_EQ(dst.GetValidCount(), 1);
  EXPECT_TRUE(key.IsSet());

  // MANUAL with an empty destination list still converts as method 1.
  RavGDPFineColorControl emptyDst;
  emptyDst.bSet = true;
  RavZBufferRAVZVECTOR3 none;
  // Last use of manual, which refers to the very record that the next SetRecord replaces.
  ASSERT_EQ(emptyDst.Set(&manual.FCC_SRC, &none), 0);
  ASSERT_EQ(fcc.SetRecord(1, &emptyDst, false), 0);
  ASSERT_EQ(fcc.MakeUpRawReadParam(&param, nullptr, nullptr), 0);
  EXPECT_EQ(param.GetFineColorControl(&src, &dst), 1);

  // Pasting needs this set to have the other's method.
  RavGDPSetFineColorControl plain;
  EXPECT_EQ(plain.CopyValuesFrom(&fcc), -1);
  ASSERT_EQ(fcc.SetMethod(0), 0);
  ASSERT_EQ(plain.CopyValuesFrom(&fcc), 0);
  EXPECT_TRUE(plain.GetRecord(0)->IsEqual(*fcc.GetRecord(0)));
}

}  // namespace
