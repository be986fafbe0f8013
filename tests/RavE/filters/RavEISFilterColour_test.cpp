// The colour stages: matrix-and-limit with the 3-D map and its manager, the
// LAB and UCS conversions, the LAB transform and the shadow correction.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RavE/filters/RavE3DCMManager.h"
#include "RavE/filters/RavEISFilter3DCM.h"
#include "RavE/filters/RavEISFilterLAB.h"
#include "RavE/filters/RavEISFilterLABTransform.h"
#include "RavE/filters/RavEISFilterShadowCorrect.h"
#include "RavE/filters/RavEISFilterUCS.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "support/RavTestStageRun.h"
#include "support/RavTestTempDir.h"

namespace {

using Px = _RAVZPIXEL48;

RavZMatrix3 Identity() {
  RavZMatrix3 m;
  m.SetIdentity();
  return m;
}

// A mapping whose table is the identity in table units (node i at i / 50).
RavZObjContainer<RavZColor3DMapping> IdentityMap(uint16_t maximum, int32_t id) {
  RavZObjContainer<RavZColor3DMapping> map(new RavZColor3DMapping(maximum));
  _RAVZPIXEL48* n = map->GetTable()->GetNodes();
  for (int i2 = 0; i2 < 52; ++i2)
    for (int i1 = 0; i1 < 52; ++i1)
      for (int i0 = 0; i0 < 52; ++i0) {
        // Channel 0 runs fastest: node (i0, i1, i2) = (1, 2, 3) lies at (3 * 52 + 2) * 52 + 1 =
        // 8217.
        _RAVZPIXEL48& p = n[(i2 * 52 + i1) * 52 + i0];
        // Steps of 400 put node 50 at 20000, the full scale of the table. Node 51 goes past it to
        // 20400, which still fits 16 bits.
        p.ch[0] = static_cast<uint16_t>(400 * i0);
        p.ch[1] = static_cast<uint16_t>(400 * i1);
        p.ch[2] = static_cast<uint16_t>(400 * i2);
      }
  // The id is what RavE3DCMManager files a mapping under, so the manager tests choose it freely.
  map->GetTable()->m_tableId = id;
  return map;
}

// A 48-bit chain of one stage.
template <class S>
struct One {
  One(const std::vector<Px>& pixels, int32_t w, int32_t h, uint16_t white) : chain(48, pixels, w, h), stage(new S) {
    // The white level is set before the stage is attached, so the stage meets the intended maxima
    // from the start.
    chain.Source()->SetWhite(white, white, white, white);
    status = chain.Add(stage);
  }
  // May be called repeatedly: tests change the stage's settings between runs and pull the same
  // pixels again.
  std::vector<Px> Run(int16_t* st = nullptr) { return RavTestPull<Px>(stage, nullptr, st); }
  RavTestChain chain;
  S* stage;
  int16_t status;
};

uint64_t KeyOf(RavEImageServer* stage) {
  // The result is checked with EXPECT because googletest's ASSERT macros cannot be used in a
  // function that returns a value.
  RavZCacheManKey key;
  EXPECT_EQ(stage->GetCacheManKey(&key, nullptr, nullptr), 0);
  return key.GetValue();
}

}  // namespace

// --- Matrix, limit and 3-D map ----------------------------------------------------------

TEST(RavEISFilter3DCM, IdentityOnlyClampsAndAddsNoMatrixToTheKey) {
  One<RavEISFilter3DCM> plain({Px{{100, 5000, 4095}}, Px{{4096, 65535, 0}}}, 2, 1, 4095);
  const uint64_t bare = KeyOf(plain.stage);
  ASSERT_EQ(plain.stage->SetMatrix(Identity()), 0);
  // An identity matrix is treated as no matrix at all, which is why the key stays equal to the
  // bare one.
  EXPECT_FALSE(plain.stage->HasMatrix());
  EXPECT_EQ(KeyOf(plain.stage), bare);
  const auto out = plain.Run();
  EXPECT_EQ(out[0].ch[0], 100);
  EXPECT_EQ(out[0].ch[1], 4095);
  EXPECT_EQ(out[1].ch[0], 4095);
  EXPECT_EQ(out[1].ch[2], 0);
  // A real matrix changes the key.
  RavZMatrix3 m = Identity();
  m.m[0][1] = 0.25;
  plain.stage->SetMatrix(m);
  // The key must follow the matrix, or a result cached without it could be taken for the new one.
  EXPECT_NE(KeyOf(plain.stage), bare);
}

TEST(RavEISFilter3DCM, RowsSumExactlyAndNegativesClampToZero) {
  // Output channel 0 weighs the inputs 0.2126, 0.7152, 0.0722 (column 0 of
  // the matrix): 218 + 732 + 74 = 1024, so grey stays grey.
  RavZMatrix3 m;
  m.m[0][0] = 0.2126;
  m.m[1][0] = 0.7152;
  m.m[2][0] = 0.0722;
  m.m[1][1] = 1;
  m.m[0][2] = -1.5;  // output 2 = 2.5 x channel 2 - 1.5 x channel 0
  m.m[2][2] = 2.5;
  One<RavEISFilter3DCM> s({Px{{3000, 3000, 3000}}, Px{{4000, 100, 100}}}, 2, 1, 4095);
  ASSERT_EQ(s.stage->SetMatrix(m), 0);
  // GetCoefficient takes the output channel first and the input second, the reverse of
  // m[input][output]. Coefficients are in 1/1024 units: 0.7152 * 1024 = 732.4, stored as 732.
  EXPECT_EQ(s.stage->GetCoefficient(0, 0) + s.stage->GetCoefficient(0, 1) + s.stage->GetCoefficient(0, 2), 1024);
  EXPECT_EQ(s.stage->GetCoefficient(0, 1), 732);
  const auto out = s.Run();
  EXPECT_EQ(out[0].ch[0], 3000);
  // The negative weight cancels for grey: 2.5 * 3000 - 1.5 * 3000 = 3000.
  EXPECT_EQ(out[0].ch[2], 3000);
  EXPECT_EQ(out[1].ch[2], 0);  // 2.5 x 100 - 1.5 x 4000 < 0
}

TEST(RavEISFilter3DCM, LimitAboveSixteenBitsSaturates) {
  // 3 m / 2 for a 16-bit maximum is 98302: kept as 65535, not 32766.
  One<RavEISFilter3DCM> s({Px{{60000, 40000, 65535}}}, 1, 1, 65535);
  s.stage->SetLimit(98302);
  RavZChannelInfo ci;
  s.stage->GetChannelInfo(&ci);
  EXPECT_EQ(ci.ch[0], 65535);
  const auto out = s.Run();
  EXPECT_EQ(out[0].ch[0], 60000);
  EXPECT_EQ(out[0].ch[2], 65535);
  s.stage->SetLimit(-1);  // the smallest source maximum
  // The white changes after SetLimit(-1), so the limit has to be worked out when it is asked for.
  // The smallest of the three values, 40000, is also reported for the fourth channel.
  s.chain.Source()->SetWhite(50000, 40000, 60000);
  s.stage->GetChannelInfo(&ci);
  EXPECT_EQ(ci.ch[3], 40000);
}

TEST(RavEISFilter3DCM, SharedMapServesEachStageItsOwnRange) {
  // One mapping made for a maximum of 4095 is given to two stages, one of which has a source
  // maximum of 65535.
  auto map = IdentityMap(4095, 7);
  One<RavEISFilter3DCM> narrow({Px{{1000, 2000, 4000}}}, 1, 1, 4095);
  One<RavEISFilter3DCM> wide({Px{{16000, 32000, 64000}}}, 1, 1, 65535);
  narrow.stage->SetColor3DMapping(map);
  wide.stage->SetColor3DMapping(map);
  const uint64_t key = KeyOf(wide.stage);
  const auto a = narrow.Run();
  const auto b = wide.Run();
  // The narrow stage runs again after the wide one, to show that the wide stage's scaling left
  // nothing behind in the shared map.
  const auto c = narrow.Run();
  EXPECT_EQ(map->GetMaximum(), 4095);  // the shared map is not written
  EXPECT_NEAR(a[0].ch[1], 2000, 2);
  EXPECT_NEAR(b[0].ch[1], 32000, 4);
  EXPECT_NEAR(b[0].ch[2], 64000, 4);
  EXPECT_EQ(c[0].ch[1], a[0].ch[1]);
  // Rendering must not alter the key; the next lines show that removing the map does.
  EXPECT_EQ(KeyOf(wide.stage), key);
  wide.stage->SetColor3DMapping(RavZObjContainer<RavZColor3DMapping>());
  EXPECT_NE(KeyOf(wide.stage), key);
}

TEST(RavE3DCMManager, OneSlotPerIdAndThirtyTwoIds) {
  RavE3DCMManager manager;
  auto first = IdentityMap(4095, 1);
  auto second = IdentityMap(4095, 1);
  ASSERT_EQ(manager.Append(first), 0);
  // The same id as the first mapping, so this one replaces it in slot 0 and the count stays at 1.
  ASSERT_EQ(manager.Append(second), 0);
  EXPECT_EQ(manager.GetCount(), 1);
  RavZObjContainer<RavZColor3DMapping> found;
  int32_t slot = -1;
  ASSERT_EQ(manager.Find(&found, 1, &slot), 0);
  EXPECT_EQ(found.GetObject(), second.GetObject());
  EXPECT_EQ(slot, 0);
  // Ids 2 to 32 take the 31 remaining slots. A further id is then refused, as is an empty
  // container, and neither changes the count.
  for (int32_t id = 2; id <= 32; ++id) ASSERT_EQ(manager.Append(IdentityMap(4095, id)), 0) << id;
  EXPECT_EQ(manager.Append(IdentityMap(4095, 33)), -1);
  EXPECT_EQ(manager.Append(RavZObjContainer<RavZColor3DMapping>()), -1);
  EXPECT_EQ(manager.GetCount(), 32);
  RavZObjContainer<RavZColor3DMapping> untouched;
  // A failed lookup leaves the result container empty, and the slot pointer may be null.
  EXPECT_EQ(manager.Find(&untouched, 33, nullptr), -1);
  EXPECT_EQ(untouched.GetObject(), nullptr);
}

TEST(RavE3DCMManager, FailedFilesAreDroppedAfterOneTry) {
  RavTestTempDir dir;
  RavE3DCMManager manager;
  manager.Append(IdentityMap(4095, 5));
  RavYPathSpecA missing;
  ASSERT_EQ(missing.SetFileName(dir.file("missing.iif").c_str()), 0);
  // Queuing succeeds although the file does not exist, since loading is first tried in
  // AppendDelay.
  ASSERT_EQ(manager.AddDelayed(missing), 0);
  EXPECT_NE(manager.AppendDelay(), 0);
  // The failed entry has left the queue, so a later call does not try it again. The mapping with
  // id 5, appended directly, is still found.
  EXPECT_EQ(manager.GetPendingCount(), 0);
  RavZObjContainer<RavZColor3DMapping> found;
  EXPECT_EQ(manager.Search(&found, 5, nullptr), 0);
  EXPECT_EQ(manager.Search(&found, 6, nullptr), -1);
}

// --- LAB and UCS --------------------------------------------------------------------------

TEST(RavEISFilterUCS, GreyRampRoundTrips) {
  std::vector<Px> ramp;
  // Steps of 5 give 820 pixels and include both ends, as 819 * 5 = 4095.
  for (uint16_t v = 0; v <= 4095; v += 5) ramp.push_back(Px{{v, v, v}});
  const int32_t w = static_cast<int32_t>(ramp.size());
  RavTestChain chain(48, ramp, w, 1);
  chain.Source()->SetWhite(4095, 4095, 4095);
  auto* forward = new RavEISFilterUCS;
  auto* backward = new RavEISFilterUCS;
  ASSERT_EQ(chain.Add(forward), 0);
  // The metrics follow Add because the colour object can only be made once the stage has a source.
  ASSERT_EQ(forward->SetRGBMertics(Identity()), 0);
  EXPECT_EQ(forward->GetPixelFormat(), RAVE_PIXEL_UCS);
  ASSERT_EQ(chain.Add(backward), 0);
  // The backward stage gets its maxima before its metrics, so its colour object is made for 4095
  // and can be the one the forward stage uses.
  ASSERT_EQ(backward->SetMaxValues(4095, 4095, 4095, 65535), 0);
  ASSERT_EQ(backward->SetRGBMertics(Identity()), 0);
  EXPECT_EQ(backward->GetPixelFormat(), 48);
  int16_t st = -1;
  const auto out = RavTestPull<Px>(backward, nullptr, &st);
  ASSERT_EQ(st, 0);
  for (size_t i = 0; i < ramp.size(); ++i)
    // The colour object's backward step works with X, Y, Z in whole
    // samples, which bounds the round trip's accuracy at a white of 4095.
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(out[i].ch[c], ramp[i].ch[c], 4) << ramp[i].ch[0];
  // Both share one cached colour object of (metrics, 4095).
  RavZObjContainer<RavZColorUCS> a, b;
  ASSERT_EQ(forward->GetHeldObject(&a), 0);
  ASSERT_EQ(backward->GetHeldObject(&b), 0);
  EXPECT_EQ(a.GetObject(), b.GetObject());
  // Setting the same metrics again keeps the object.
  ASSERT_EQ(forward->SetRGBMertics(Identity()), 0);
  RavZObjContainer<RavZColorUCS> again;
  forward->GetHeldObject(&again);
  EXPECT_EQ(again.GetObject(), a.GetObject());
}

TEST(RavEISFilterUCS, ForwardStageReportsTheLightnessOfWhite) {
  One<RavEISFilterUCS> s({Px{{1, 2, 3}}}, 1, 1, 65535);
  RavZChannelInfo ci;
  // Without a colour object the explicit maxima answer.
  s.stage->GetChannelInfo(&ci);
  EXPECT_EQ(ci.ch[0], 65535);
  ASSERT_EQ(s.stage->SetRGBMertics(Identity()), 0);
  s.stage->GetChannelInfo(&ci);
  // Once there is a colour object the colour channels report its figure, while the fourth channel
  // keeps the explicit maximum of 65535.
  EXPECT_EQ(ci.ch[0], 25471);
  EXPECT_EQ(ci.ch[2], 25471);
  EXPECT_EQ(ci.ch[3], 65535);
}

// Setting metrics on a stage with no source returns 0 but makes no object, and attaching a source
// later does not make up for it. Pulling then fails, and the channel maxima are the stage's own
// 65535 and not the source's 4095.
TEST(RavEISFilterUCS, MetricsBeforeTheSourceLeaveNoObject) {
  std::vector<Px> pixels(4);
  RavTestChain chain(48, pixels, 2, 2);
  chain.Source()->SetWhite(4095, 4095, 4095);
  auto* ucs = new RavEISFilterUCS;
  EXPECT_EQ(ucs->SetRGBMertics(Identity()), 0);
  RavZObjContainer<RavZColorUCS> held;
  EXPECT_EQ(ucs->GetHeldObject(&held), -1);
  ASSERT_EQ(chain.Add(ucs), 0);
  int16_t st = 0;
  RavTestPull<Px>(ucs, nullptr, &st);
  EXPECT_EQ(st, -1);
  RavZChannelInfo ci;
  ucs->GetChannelInfo(&ci);
  EXPECT_EQ(ci.ch[0], 65535);
}

TEST(RavEISFilterLAB, FormatsAndMaxima) {
  std::vector<Px> pixels(4);
  RavTestChain rgb(48, pixels, 2, 2);
  RavTestChain ucs(RAVE_PIXEL_UCS, pixels, 2, 2);
  RavTestChain lab(RAVE_PIXEL_LAB, pixels, 2, 2);
  // One stage is attached to several sources in turn: its direction follows the source format, LAB
  // to 48-bit and 48-bit to LAB, and a UCS source is refused.
  RavEISFilterLAB s;
  EXPECT_EQ(s.SetSourceRaw(ucs.Last()), -1);
  EXPECT_EQ(s.SetSourceRaw(lab.Last()), 0);
  EXPECT_EQ(s.GetPixelFormat(), 48);
  EXPECT_EQ(s.SetSourceRaw(rgb.Last()), 0);
  EXPECT_EQ(s.GetPixelFormat(), RAVE_PIXEL_LAB);
  // The three colour maxima must agree, so 101 among 100s is refused, while the fourth may differ,
  // as the 7 in the next call does.
  EXPECT_EQ(s.SetMaxValues(100, 101, 100, 7), -1);
  ASSERT_EQ(s.SetMaxValues(100, 100, 100, 7), 0);
  RavZChannelInfo ci;
  s.GetChannelInfo(&ci);
  EXPECT_EQ(ci, (RavZChannelInfo{{100, 100, 100, 7}}));
  s.SetSourceRaw(nullptr);
}

// --- LAB transform -------------------------------------------------------------------------

namespace {

// A 9 x 9 grid of signed chroma values at a constant 20000 in channel 0. Negative values are
// stored in two's complement, so -30000 becomes 35536. The grid stays inside +-32000, where the
// table interpolates.
std::vector<Px> ChromaPlane() {
  auto word = [](int v) { return static_cast<uint16_t>(static_cast<int16_t>(v)); };
  std::vector<Px> p;
  for (int u = -30000; u <= 30000; u += 7500)
    for (int v = -30000; v <= 30000; v += 7500) p.push_back(Px{{20000, word(u), word(v)}});
  return p;
}

}  // namespace

TEST(RavEISFilterLABTransform, NoPairsPassLinesThrough) {
  RavZObjContainer<RavEISFilterLABTransformLUT> table(new RavEISFilterLABTransformLUT);
  // Zero pairs is a valid request that yields no table, and SetLUT below accepts that empty
  // container. Null arrays with a count of 2, or a negative count, are errors.
  ASSERT_EQ(RavEISFilterLABTransform::MakeLUT(nullptr, nullptr, 0, &table), 0);
  EXPECT_EQ(table.GetObject(), nullptr);
  EXPECT_EQ(RavEISFilterLABTransform::MakeLUT(nullptr, nullptr, 2, &table), -1);
  EXPECT_EQ(RavEISFilterLABTransform::MakeLUT(nullptr, nullptr, -1, &table), -1);
  const auto plane = ChromaPlane();
  RavTestChain chain(RAVE_PIXEL_UCS, plane, 9, 9);
  auto* stage = new RavEISFilterLABTransform;
  ASSERT_EQ(chain.Add(stage), 0);
  ASSERT_EQ(stage->SetLUT(table), 0);
  const auto out = RavTestPull<Px>(stage, nullptr);
  for (size_t i = 0; i < out.size(); ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(out[i].ch[c], plane[i].ch[c]);
}

TEST(RavEISFilterLABTransform, IdentityPairsKeepColours) {
  const _RAVZVECTOR3 points[4] = {{50, 100, 50}, {40, -80, 60}, {60, -30, -90}, {70, 120, -40}};
  const auto plane = ChromaPlane();
  RavTestChain chain(RAVE_PIXEL_UCS, plane, 9, 9);
  auto* stage = new RavEISFilterLABTransform;
  ASSERT_EQ(chain.Add(stage), 0);
  // The same array serves as source and target, so each point maps to itself. A table is still
  // built, so this takes the lookup path and not the pass-through of the test above.
  ASSERT_EQ(stage->SetPoints(points, points, 4), 0);
  ASSERT_NE(stage->GetLUT(), nullptr);
  const auto out = RavTestPull<Px>(stage, nullptr);
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].ch[0], 20000);
    // Compared as signed values: -1 and 0 are one step apart, but as unsigned words they would be
    // 65535 apart.
    EXPECT_NEAR(static_cast<int16_t>(out[i].ch[1]), static_cast<int16_t>(plane[i].ch[1]), 1);
    EXPECT_NEAR(static_cast<int16_t>(out[i].ch[2]), static_cast<int16_t>(plane[i].ch[2]), 1);
  }
}

TEST(RavEISFilterLABTransform, TableEdgesAndPairOrder) {
  // A hue turn with a lightness change: a real table.
  const _RAVZVECTOR3 src[3] = {{100, 100, 50}, {100, -100, 50}, {-100, 0, 50}};
  const _RAVZVECTOR3 dst[3] = {{90, 120, 60}, {110, -90, 40}, {-100, 20, 50}};
  RavZObjContainer<RavEISFilterLABTransformLUT> table, shuffled;
  ASSERT_EQ(RavEISFilterLABTransform::MakeLUT(src, dst, 3, &table), 0);
  // Both arrays are reordered in the same way, so each source point keeps its target and only the
  // order of the pairs changes.
  const _RAVZVECTOR3 src2[3] = {src[2], src[0], src[1]};
  const _RAVZVECTOR3 dst2[3] = {dst[2], dst[0], dst[1]};
  ASSERT_EQ(RavEISFilterLABTransform::MakeLUT(src2, dst2, 3, &shuffled), 0);
  // Samples every eighth node, 0 to 128 on each axis, 289 in all, and requires exact equality.
  for (int32_t j = 0; j < 129; j += 8)
    for (int32_t i = 0; i < 129; i += 8) {
      const auto* a = table->GetNode(i, j);
      const auto* b = shuffled->GetNode(i, j);
      ASSERT_EQ(a->first, b->first);
      ASSERT_EQ(a->second, b->second);
      ASSERT_EQ(a->factor, b->factor);
    }
  // At or beyond +-32000 the edge node answers without interpolation.
  int32_t u1, v1, f1, u2, v2, f2;
  ASSERT_TRUE(table->Lookup(32000, 32000, &u1, &v1, &f1));
  // The two arguments lie beyond the edge by different amounts, and 40000 does not even fit a
  // signed 16-bit value, yet both end at node 127. On the negative side the edge is node 0.
  ASSERT_TRUE(table->Lookup(32767, 40000, &u2, &v2, &f2));
  const auto* corner = table->GetNode(127, 127);
  EXPECT_EQ(u1, corner->first);
  EXPECT_EQ(u2, corner->first);
  EXPECT_EQ(v2, corner->second);
  EXPECT_EQ(f2, corner->factor);
  ASSERT_TRUE(table->Lookup(-32768, -32000, &u1, &v1, &f1));
  EXPECT_EQ(u1, table->GetNode(0, 0)->first);
}

// --- Shadow correction ---------------------------------------------------------------------

TEST(RavEISFilterShadowCorrect, BuiltInTables) {
  const uint8_t* t1 = RavEShadowCorrectTable(-1);
  const uint8_t* t2 = RavEShadowCorrectTable(-2);
  ASSERT_TRUE(t1 && t2);
  EXPECT_EQ(RavEShadowCorrectTable(0), nullptr);
  const int32_t rows[][2] = {{0, 255},   {16, 248},  {32, 241},  {64, 227},  {128, 201}, {192, 178},
                             {256, 160}, {320, 146}, {384, 137}, {448, 132}, {480, 130}, {508, 128}};
  for (const auto& r : rows) EXPECT_EQ(t1[r[0]], r[1]) << r[0];
  // The gain may never rise with luminance. From entry 508 on it is 128, which stands for a gain
  // of 1.
  for (int32_t k = 1; k < 4096; ++k) ASSERT_LE(t1[k], t1[k - 1]);
  EXPECT_EQ(t1[4095], 128);
  // The second table runs through the first at double pace, so it reaches 128 at entry 254 instead
  // of 508.
  EXPECT_EQ(t2[127], t1[254]);
  EXPECT_EQ(t2[254], 128);
  EXPECT_GT(t2[253], 128);
  EXPECT_GT(t1[507], 128);
}

TEST(RavEISFilterShadowCorrect, GainsFromLuminance) {
  // Green maximum 4095: luminance 0 gets 255/128, luminance 508 and above
  // keeps its values, with mode -2 from 254 on.
  const std::vector<Px> pixels = {Px{{8, 0, 0}}, Px{{508, 508, 508}}, Px{{300, 300, 300}}};
  One<RavEISFilterShadowCorrect> s(pixels, 3, 1, 4095);
  auto out = s.Run();
  // A lone 8 in channel 0 counts as luminance 0 and gets the largest gain: 2040 / 128 gives 15 in
  // whole numbers.
  EXPECT_EQ(out[0].ch[0], 8 * 255 / 128);
  EXPECT_EQ(out[1].ch[1], 508);
  EXPECT_GT(out[2].ch[1], 300);
  // A saturated dark colour under a gain above 1 stays at 65535.
  One<RavEISFilterShadowCorrect> blue({Px{{65535, 0, 0}}}, 1, 1, 65535);
  EXPECT_EQ(blue.Run()[0].ch[0], 65535);
  ASSERT_EQ(s.stage->SetMode(-2, 1.0), 0);
  out = s.Run();
  // Luminance 300 is past 254, where the second table already gives a gain of 1. Under the first
  // table the same pixel was brightened.
  EXPECT_EQ(out[2].ch[1], 300);
  // Strength 0 switches the correction off whatever the table says, so the pixels come back
  // unchanged.
  ASSERT_EQ(s.stage->SetMode(-1, 0.0), 0);
  out = s.Run();
  for (size_t i = 0; i < pixels.size(); ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[i].ch[c], pixels[i].ch[c]);
  ASSERT_EQ(s.stage->SetMode(-1, -1.0), 0);  // darkens
  out = s.Run();
  EXPECT_LT(out[2].ch[1], 300);
  EXPECT_EQ(s.stage->SetMode(3, 1.0), -1);
  // The refused mode 3 leaves the earlier strength of -1.0 in place.
  EXPECT_EQ(s.stage->GetStrength(), -1.0);
  // A table of 100 entries is refused; the one accepted below has 4096.
  EXPECT_EQ(s.stage->SetTable(RavZBufferINT8U(100, true), 1.0), -1);
  RavZBufferINT8U flat(4096, true);
  for (int32_t k = 0; k < 4096; ++k) flat.GetData()[k] = 64;
  ASSERT_EQ(s.stage->SetTable(flat, 1.0), 0);
  out = s.Run();
  // A flat table of 64 is a gain of 64 / 128, so 508 is halved to 254.
  EXPECT_EQ(out[1].ch[1], 254);
}

TEST(RavEISFilterShadowCorrect, OnlyFortyEightBitSourcesOpen) {
  std::vector<uint8_t> bytes(4 * 8);
  RavTestChain chain(64, 8, bytes.data(), 2, 2);
  auto* s = new RavEISFilterShadowCorrect;
  // The 64-bit source is accepted here, and the refusal comes only when lines are pulled. The
  // status starts at 0 so that the -1 must come from the pull.
  ASSERT_EQ(chain.Add(s), 0);
  int16_t st = 0;
  RavTestPull<Px>(s, nullptr, &st);
  EXPECT_EQ(st, -1);
}
