/*
 * Checks how RavEKorvelMakeUpRawReadParam2 turns a develop parameter and a maker note into a raw
 * read parameter for a JPEG path. The tests build a note with KvrBuilder, pass it through the
 * fixture's Convert and read the result back through the getters of RavBRawReadParam. The
 * sharpness method tells the two branches apart: 11 for the generic one with built-in tables, 20
 * for the camera's own conversion. The maker-note option has to be 1, or the call refuses with -1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RavE/inputs/RavEKorvelToneCurves.h"
#include "RavY/RavYPathSpecA.h"
#include "codec/RavEKorvelDevelopParameter.h"
#include "codec/RavEKorvelRawReadParam.h"
#include "codec_test_support.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

class ModeParamConversion : public ::testing::Test {
 protected:
  // The members are constructed before SetUp runs and destroyed after the test body, so guard
  // spans both switch changes made here.
  void SetUp() override {
    EnableModels8To13();
    RavEKorvelSetMakerNoteDevelopOption(1);
    path.SetFileName("picture.jpg");
  }
  int16_t Convert(RavBRawReadParam& out, const RavEKorvelDevelopParameter& p, RavZTiffExifKorvel* note) {
    return RavEKorvelMakeUpRawReadParam2(&out, &p, &path, nullptr, note);
  }
  // The generic branch's master tone curve.
  RavZCurve Master(const RavEKorvelDevelopParameter& p) {
    auto note = ReadNote(KvrBuilder());
    RavBRawReadParam r;
    // EXPECT and not ASSERT: the fatal macros need a function returning void, and this one returns
    // the curve.
    EXPECT_EQ(Convert(r, p, note.get()), 0);
    RavZCurve master;
    int32_t type = -1;
    EXPECT_EQ(r.GetUserTone(nullptr, &master, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(type, 0);
    return master;
  }
  SwitchGuard guard;
  RavYPathSpecA path;
};

TEST_F(ModeParamConversion, OptionOffOrMissingArgumentsRefuse) {
  auto note = ReadNote(KvrBuilder());
  RavEKorvelDevelopParameter p;
  RavBRawReadParam out;
  // The valid call comes first, so that a -1 below is due to the one argument or note that
  // changed.
  EXPECT_EQ(Convert(out, p, note.get()), 0);
  EXPECT_EQ(RavEKorvelMakeUpRawReadParam2(&out, &p, nullptr, nullptr, note.get()), -1);
  EXPECT_EQ(Convert(out, p, nullptr), -1);
  KvrBuilder unknown;
  unknown.SetNoteLongs(5, {99990});
  auto unknownNote = ReadNote(unknown);
  EXPECT_EQ(Convert(out, p, unknownNote.get()), -1);

  RavEKorvelSetMakerNoteDevelopOption(0);
  for (const int32_t model : {4, 13}) {
    auto n = ReadNote(KvrBuilder(ModelOptions(model)));
    ASSERT_TRUE(n);
    EXPECT_EQ(Convert(out, p, n.get()), -1) << model;
  }
}

TEST_F(ModeParamConversion, GenericSharpnessAndSaturation) {
  auto note = ReadNote(KvrBuilder());
  // Level 9 is not clamped to the 1087 and 543 of level 4; it gives 0 and 0, the same as level -4.
  const struct {
    int32_t level, k, q;
  } cases[] = {{4, 1087, 543}, {0, 543, 271}, {1, 660, 325}, {-4, 0, 0}, {9, 0, 0}};
  for (const auto& c : cases) {
    RavEKorvelDevelopParameter p;
    p.SetSharpness(c.level);
    p.SetSaturation(2);
    RavBRawReadParam r;
    ASSERT_EQ(Convert(r, p, note.get()), 0);
    // The start values differ from the expected ones, so an output the getter leaves unwritten
    // fails the check.
    int32_t k = -1, b = 0, index = -1, curve = 0;
    EXPECT_EQ(r.GetSharp(&k, &b, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &index, &curve, nullptr), 11);
    EXPECT_EQ(k, c.k) << c.level;
    EXPECT_EQ(index, c.q) << c.level;
    EXPECT_EQ(b, 5);
    EXPECT_EQ(curve, 64);
    int32_t level = 0;
    EXPECT_EQ(r.GetSat(&level, nullptr, nullptr), 2);
    EXPECT_EQ(level, 121);
  }
}

TEST_F(ModeParamConversion, GenericContrastCurvesAndToneMix) {
  RavEKorvelDevelopParameter p;
  // One contrast level moves the second curve argument by 0.1 from 1.0 at level 0: -3 gives 0.7
  // (B), two levels up 0.9 (Bp), two levels down 0.5 (Bm).
  p.SetContrast(1, -3);
  RavZCurve B, Bp, Bm;
  B.MakeToneCurve(4087, 0.7, 0.461, 1.0);
  Bp.MakeToneCurve(4087, 0.9, 0.461, 1.0);
  Bm.MakeToneCurve(4087, 0.5, 0.461, 1.0);
  RavZCurve master = Master(p);
  for (const double x : {0.1, 0.3, 0.7}) EXPECT_NEAR(master.EvaluateLinear(x, true), B.EvaluateLinear(x, true), 1e-9);

  // Full shadow or highlight weight: next to the ends the curve is the one
  // of two levels up (shadow below 0, highlight above 0) or down.
  const double low = 2 / 4086.0, high = 4084 / 4086.0;
  // The x values lie two steps of 1/4086 inside either end of the 4087-point curve. Shadow and
  // highlight pull opposite ways: shadow -4 and highlight 4 both lead to Bp.
  const struct {
    int16_t highlight, shadow;
    double x;
    RavZCurve* towards;
  } cases[] = {{0, -4, low, &Bp}, {0, 4, low, &Bm}, {4, 0, high, &Bp}, {-4, 0, high, &Bm}};
  for (const auto& c : cases) {
    p.toneMix2 = 1;
    p.toneMix3 = c.highlight;
    p.toneMix4 = c.shadow;
    master = Master(p);
    const double b = B.EvaluateLinear(c.x, true), t = c.towards->EvaluateLinear(c.x, true);
    // The tolerance below is a fifth of the gap between the two curves, so it says something only
    // while they are clearly apart at this x.
    ASSERT_GT(std::fabs(t - b), 1e-4);
    EXPECT_NEAR(master.EvaluateLinear(c.x, true), t, 0.2 * std::fabs(t - b)) << c.highlight << "," << c.shadow;
  }

  // Tone mix 2 at contrast 0 (an identity base curve): half the built-in
  // positive curve, half the identity.
  RavEKorvelDevelopParameter mix;
  mix.toneMix1 = 2;
  RavZCurve negative, positive;
  ASSERT_EQ(RavEKvrMakeToneCurves(&negative, &positive), 0);
  master = Master(mix);
  for (const double x : {0.05, 0.25, 0.5, 0.8}) {
    EXPECT_NEAR(master.EvaluateLinear(x, true), 0.5 * x + 0.5 * positive.EvaluateLinear(x, true), 1e-6) << x;
  }
}

// Tag 557 with nine presets; preset 1 has red 3.0 and blue 1.0.
std::vector<uint8_t> Presets() {
  std::vector<uint8_t> presets = {9};
  for (uint8_t i = 0; i < 9; ++i) {
    // A record is nine bytes with its id first, so the tag is 1 + 9 * 9 = 82 bytes long.
    const std::vector<uint8_t> rec =
        i == 1 ? std::vector<uint8_t>{i, 0x60, 0, 0x20, 0, 0x20, 0, 0x20, 0}
               : std::vector<uint8_t>{i, 0x40, 0, 0x20, 0, 0x20, 0, 0x30, 0};
    presets.insert(presets.end(), rec.begin(), rec.end());
  }
  return presets;
}

TEST_F(ModeParamConversion, NewerModelPresetAsRatiosToAsShot) {
  KvrBuilder builder(ModelOptions(13));
  builder.SetNoteBytes(557, Presets());
  builder.SetNoteBytes(105, {1});
  auto note = ReadNote(builder);
  ASSERT_TRUE(note);
  RavEKorvelDevelopParameter p;
  // Shade takes preset 1, the one record unlike the others. Any other preset would give ratios of
  // 1.0 and 1.0 instead of 1.5 and about 0.667.
  p.SetWhiteBalanceShade();
  p.SetShadowCorrection(1, 0, 1.0);
  RavBRawReadParam r;
  ASSERT_EQ(Convert(r, p, note.get()), 0);
  double g1 = 0, g2 = 0;
  EXPECT_EQ(r.GetWB(&g1, &g2, nullptr, nullptr), 2);
  EXPECT_DOUBLE_EQ(g1, 3.0 / 2.0);  // as shot: red 2.0, blue 1.5
  EXPECT_DOUBLE_EQ(g2, 1.0 / 1.5);
  RavZMatrix3 m;
  EXPECT_EQ(r.GetCMMatrix(&m), 0);
  int32_t table = 0;
  EXPECT_EQ(r.GetShadowCorrect(&table, nullptr), 1);
  EXPECT_EQ(table, -2);
  // The camera's conversion, not the built-in tables.
  EXPECT_EQ(r.GetSharp(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr),
            20);

  // Without its mode parameters the newer model takes the generic branch.
  builder.RemoveNoteTag(538);
  auto partial = ReadNote(builder);
  ASSERT_EQ(Convert(r, p, partial.get()), 0);
  EXPECT_EQ(r.GetSharp(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr),
            11);
}

}  // namespace
