/*
 * Checks the raw-read parameter record as a value: its defaults, what its setters keep, rewrite or
 * refuse, and how equality and copying treat it. One test drives a table of single changes, each
 * applied to a fresh record that must then differ from a default one and survive both kinds of
 * copy. Others pin down the finer comparison rules, such as tolerances, list ends and shared
 * objects. The group tests follow a setter with its getter, often several times on one record,
 * because some results depend on the earlier call. The last two tests cover how tone tables are
 * filled, clamped or left alone.
 */
#include "parameters/develop/RavBRawReadParam.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Record = RavBRawReadParam;

// A two-point curve over x = 0 to 1, so tests can tell a stored curve (count 2) from an empty one
// (count 0).
RavZCurve Line(double y0, double y1) {
  const _RAVZVECTOR2 p[2] = {{0, y0}, {1, y1}};
  RavZCurve c;
  c.SetPoints(p, 2, false);
  return c;
}

// The identity times f, which puts f on the diagonal; any f other than 1 gives a matrix distinct
// from the default identity.
RavZMatrix3 Scaled(double f) {
  RavZMatrix3 m;
  m.SetIdentity();
  return m * f;
}

TEST(RavBRawReadParamRecord, DefaultsCopiesAndEquality) {
  Record a;
  Record b;
  Record c(a);
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_TRUE(a.IsEqual(c));

  // A sample of the documented defaults through the getters.
  double g1 = 0, g2 = 0, kelvin = 0, tint = 1;
  // The group getters return the method itself and hand the values out through pointers, where a
  // null means the caller does not want that value.
  EXPECT_EQ(a.GetWB(&g1, &g2, &kelvin, &tint), 1);
  EXPECT_EQ(kelvin, 5500.0);
  double gamma = 0;
  int32_t i1 = 0;
  EXPECT_EQ(a.GetCM(nullptr, &gamma, &i1, nullptr, nullptr), 1);
  EXPECT_EQ(gamma, 2.2);
  EXPECT_EQ(i1, -1);
  EXPECT_EQ(a.GetDA(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1000);
  EXPECT_EQ(a.GetToneCurveTable(nullptr, nullptr, nullptr), 999);
  EXPECT_EQ(a.GetModeParamIndex(), -1);
  EXPECT_EQ(a.GetScale(), 1.0);
  bool use = false;
  // The camera switches return a status instead of a method: 0 when the flag was written, -1 when
  // there is no pointer to write it to.
  EXPECT_EQ(a.GetDistUseCamera(&use), 0);
  EXPECT_TRUE(use);
  EXPECT_EQ(a.GetDistUseCamera(nullptr), -1);
  EXPECT_EQ(a.GetRBUseCamera(nullptr), -1);
}

// Every change below must make a record differ from a default one, and a
// copy (by construction and by assignment) must carry it.
TEST(RavBRawReadParamRecord, EachGroupTakesPartInEqualityAndCopies) {
  const RavZCurve curve = Line(0.1, 0.9);
  RavZCurveRGB curveSet;
  curveSet.m_curves[1] = curve;
  RavZBufferRAVZVECTOR3 vectors(2, true);
  vectors[0] = {0.1, 0.2, 0.3};
  vectors[1] = {0.4, 0.5, 0.6};
  // The code list is closed by a 0, which the setter needs in order to accept it.
  const int32_t one = 1, two = 2, list[3] = {210, 220, 0};
  const double half = 0.5;
  const int16_t words[4] = {1, 2, 3, 4};
  const RavZMatrix3 m = Scaled(2.0);
  // A name for the failure trace and the one setter call that is to make a record unequal to a
  // default one.
  struct Change {
    std::string name;
    std::function<void(Record&)> apply;
  };
  // The lambdas hold references to the locals above, so those must stay alive until the loop below
  // has run. A new field in the record needs an entry here, or nothing in this test notices when
  // equality or copying leaves it out.
  const std::vector<Change> changes = {
      {"tmc", [&](Record& r) { r.SetTmc(2, &one, &two, &one); }},
      {"shading", [&](Record& r) { r.SetShad(2, &half, &curve, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"demosaic", [&](Record& r) { r.SetDA(203, &one, nullptr, &two, 1, 2, 3, 4, true, 5, true); }},
      {"dc", [&](Record& r) { r.SetDC(3); }},
      {"wb", [&](Record& r) { r.SetWB(2, &half, nullptr, nullptr, nullptr); }},
      {"ob shift", [&](Record& r) { r.OBShift = 0.05; }},
      {"brightness", [&](Record& r) { r.SetBrightness(3, &half, &half, 1); }},
      {"cm", [&](Record& r) { r.SetCM(2, &m, nullptr, nullptr, nullptr, nullptr); }},
      {"cm matrix 2", [&](Record& r) { r.SetCMMatrix(&m); }},
      {"3d code", [&](Record& r) { r.Set3DTableCode(210); }},
      {"3d list", [&](Record& r) { r.Set3DTableList(list); }},
      {"tone space", [&](Record& r) { r.SetToneSpace(1); }},
      {"non-linear", [&](Record& r) { r.SetNonLinear(&curveSet); }},
      {"saturation", [&](Record& r) { r.SetSat(3, 0, &m, 0); }},
      {"sharp curve slot", [&](Record& r) {
         // Only the curve slot is given here and the other values are null, but the method also
         // moves to 11, so this entry alone does not prove that the slot is compared.
         // SharpnessCurveSlotIsAValue does that by changing nothing but the slot.
         const int32_t curveSlot = 64;
         r.SetSharp(11, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &curveSlot,
                    nullptr);
       }},
      {"tone", [&](Record& r) { r.SetTone(13, nullptr, &curveSet, nullptr, nullptr); }},
      {"contrast", [&](Record& r) { r.SetContrast(10, nullptr, nullptr, nullptr, &two); }},
      {"distortion", [&](Record& r) { r.SetDist(2, nullptr, &curve, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"dist camera", [&](Record& r) { r.SetDistUseCamera(false); }},
      {"cl", [&](Record& r) { r.SetCL(2, &one, nullptr, nullptr, &half, nullptr); }},
      {"deferred cl", [&](Record& r) { r.SetDeferredCL(true, 1, 2); }},
      {"rb", [&](Record& r) { r.SetRB(2, nullptr, nullptr, nullptr, &curve, nullptr, nullptr, nullptr, nullptr); }},
      {"rb camera", [&](Record& r) { r.SetRBUseCamera(false); }},
      {"user tone", [&](Record& r) { r.SetUserTone(1, 0, nullptr, 1, nullptr, 1, &curve, 0, nullptr, 1); }},
      {"user tone extra", [&](Record& r) { r.SetUserToneExtra(3); }},
      {"hot pixel", [&](Record& r) { r.SetHotPixel(1, &half, nullptr, nullptr); }},
      {"rotation", [&](Record& r) { r.SetRotAffine(1, &half, nullptr, nullptr, nullptr); }},
      {"fine colour", [&](Record& r) { r.SetFineColorControl(1, &vectors, &vectors); }},
      {"usm", [&](Record& r) { r.SetUSM(1, &two, &half, &half); }},
      {"of", [&](Record& r) { r.SetOF(1, &m); }},
      {"scale", [&](Record& r) { r.SetScale(2.0); }},
      {"shrink", [&](Record& r) { r.SetShrink(2); }},
      {"quick options", [&](Record& r) { r.SetQuickReaderOptions(1, 0, 0, 100); }},
      {"mode index", [&](Record& r) { r.SetModeParamIndex(19); }},
      {"mode sub", [&](Record& r) { r.SetModeParamSub(5); }},
      {"version mode", [&](Record& r) { r.SetVersionMode(1); }},
      {"shadow", [&](Record& r) { r.SetShadowCorrect(1, -1, 0.5); }},
      {"tone adjust", [&](Record& r) { r.SetToneAdjust(0, true, 0, 0); }},
      {"generic raw", [&](Record& r) {
         const RavZRect active(1, 2, 3, 4);
         r.SetGPRawFormat(0, 4008, 5344, 4097, 0, words, 4095, &active, -1, 0, 0, 0);
       }},
  };
  const Record plain;
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    Record changed;
    change.apply(changed);
    // Asked in both directions, since a comparison that looks at a group only when its own side
    // has it set would pass one way and fail the other.
    EXPECT_FALSE(changed.IsEqual(plain));
    EXPECT_FALSE(plain.IsEqual(changed));
    const Record copy(changed);
    EXPECT_TRUE(copy.IsEqual(changed));
    // Starts as a default record, so a group that assignment forgets keeps its default and shows
    // up as a difference.
    Record assigned;
    assigned = changed;
    EXPECT_TRUE(assigned.IsEqual(changed));
  }
}

TEST(RavBRawReadParamRecord, ComparisonRules) {
  // One tone-table entry.
  Record a;
  std::vector<uint16_t> ramp(Record::kToneTableSize);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint16_t>(i);
  a.SetToneCurveTable(11500, ramp, ramp, ramp, 4087, 4087);
  Record b(a);
  EXPECT_TRUE(a.IsEqual(b));
  std::vector<uint16_t> changed(ramp);
  // The ramp holds 100 at this index, so the tables differ by 1 in a single entry, and only in the
  // third channel.
  changed[100] = 101;
  b.SetToneCurveTable(11500, ramp, ramp, changed, 4087, 4087);
  EXPECT_FALSE(a.IsEqual(b));

  // Radii within a relative 1e-10 are equal; 1e-9 apart they are not.
  const double r1 = 10.0, r2 = 10.0 * (1 + 5e-11), r3 = 10.0 * (1 + 1e-9);
  Record s1, s2, s3;
  s1.SetSharp2(10, nullptr, nullptr, &r1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  s2.SetSharp2(10, nullptr, nullptr, &r2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  s3.SetSharp2(10, nullptr, nullptr, &r3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(s1.IsEqual(s2));
  EXPECT_FALSE(s1.IsEqual(s3));

  // Code lists agree up to a shared 0; later slots do not count.
  const int32_t l1[5] = {210, 0, 5, 6, 0}, l2[5] = {210, 0, 7, 8, 0}, l3[2] = {211, 0};
  Record c1, c2, c3;
  // Both records first hold fifteen codes, so the shorter lists are stored over a longer one and
  // old codes behind the 0 must not count either. With l1 and l2 the comparison sees 210, then 0,
  // and stops before 5, 6 against 7, 8.
  const int32_t full[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
  c1.Set3DTableList(full);
  c2.Set3DTableList(full);
  c1.Set3DTableList(l1);
  c2.Set3DTableList(l2);
  c3.Set3DTableList(l3);
  EXPECT_TRUE(c1.IsEqual(c2));
  EXPECT_FALSE(c1.IsEqual(c3));
  // Sixteen codes without a 0 are refused and leave the list empty.
  const int32_t noEnd[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(c1.Set3DTableList(noEnd), -1);
  int32_t out[16];
  EXPECT_EQ(c1.Get3DTableList(out), 0);

  // Fine-colour lists: a copy is independent of its source.
  RavZBufferRAVZVECTOR3 v(1, true);
  v[0] = {1, 2, 3};
  Record f1;
  f1.SetFineColorControl(1, &v, nullptr);
  Record f2(f1);
  // f1 is set again with a changed third component. Were the list shared between the records, f2
  // would follow to 4 and the two would still be equal.
  v[0] = {1, 2, 4};
  f1.SetFineColorControl(1, &v, nullptr);
  EXPECT_FALSE(f1.IsEqual(f2));
}

TEST(RavBRawReadParamRecord, PixelCopyContainerIsComparedAndShared) {
  Record empty, filled;
  // The pointer is kept to tell sharing from cloning: the copy's container must return this same
  // address. A change made to the object through one record is therefore seen by the other.
  RavZPixelCopyParam* param = filled.GetPixelCopyContainer().CreateObject();
  ASSERT_NE(param, nullptr);
  EXPECT_FALSE(empty.IsEqual(filled));
  EXPECT_FALSE(filled.IsEqual(empty));
  Record copy(filled);
  EXPECT_EQ(copy.GetPixelCopyContainer().GetObject(), param);  // shared, not cloned
  EXPECT_TRUE(copy.IsEqual(filled));
  // A second parameter with the same key and mark is equal; another mark is not.
  Record other;
  // A separate object built with 0 matches the one from CreateObject, so equality looks at the
  // contents and not at the address.
  other.GetPixelCopyContainer().SetObject(new RavZPixelCopyParam(0));
  EXPECT_TRUE(other.IsEqual(filled));
  other.GetPixelCopyContainer().SetObject(new RavZPixelCopyParam(1));
  EXPECT_FALSE(other.IsEqual(filled));
}

TEST(RavBRawReadParamRecord, SharpnessCurveSlotIsAValue) {
  Record a;
  const int32_t slot = 64, value = 5;
  const double radius = 2.5;
  // The slot number is passed by address but kept as a number, so b still has 64 after the copy
  // and can be moved to 65 without touching a.
  a.SetSharp2(11, &value, &value, &radius, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &slot, nullptr);
  Record b(a);
  int32_t curve = 0, rounded = 0;
  EXPECT_EQ(b.GetSharp(nullptr, nullptr, &rounded, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &curve, nullptr),
            11);
  EXPECT_EQ(curve, 64);
  // GetSharp gives the radius as a whole number, 2.5 rounded to 3; GetSharp2 is the getter that
  // gives it as a double.
  EXPECT_EQ(rounded, 3);
  EXPECT_TRUE(a.IsEqual(b));
  const int32_t other = 65;
  b.SetSharp2(11, &value, &value, &radius, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &other, nullptr);
  EXPECT_FALSE(a.IsEqual(b));
}

// Each block starts from a fresh record, since several setters act on what an earlier call left
// behind. The getter's return value shows the method that was really stored, which need not be the
// one asked for.
TEST(RavBRawReadParamGroups, MethodRewritesAndResets) {
  const int32_t level = 7;
  const bool flag = true;
  const double gain = 1.5;
  {
    Record r;
    // Method 203 without its level pointers falls back to 202.
    r.SetDA(203, nullptr, nullptr, nullptr, 1, 2, 3, 4, true, 5, true);
    EXPECT_EQ(r.GetDA(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 202);
    // Method 101 needs both the level and the flag. With the flag missing it becomes 100, and the
    // level of 7 is dropped too, leaving 100 in its place.
    r.SetDA(101, &level, nullptr, nullptr, 0, 0, 0, 0, false, 0, false);
    int32_t l1 = 0;
    EXPECT_EQ(r.GetDA(&l1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 100);
    EXPECT_EQ(l1, 100);  // nothing taken
    r.SetDA(101, &level, &flag, nullptr, 0, 0, 0, 0, false, 0, false);
    bool f = false;
    EXPECT_EQ(r.GetDA(&l1, &f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 101);
    EXPECT_EQ(l1, 7);
    EXPECT_TRUE(f);
  }
  {
    // 1000: automatic (3) after construction, fixed (2) after a fixed method.
    Record r;
    r.SetWB(1000, nullptr, nullptr, nullptr, nullptr);
    // Starts at -1 so that the 0.0 expected below proves the getter wrote it.
    double kelvin = -1;
    EXPECT_EQ(r.GetWB(nullptr, nullptr, &kelvin, nullptr), 3);
    EXPECT_EQ(kelvin, 0.0);
    // The same call with 1000 gave 3 above. Only the method stored before it has changed, so
    // callers must mind the order of their SetWB calls.
    r.SetWB(2, nullptr, nullptr, nullptr, nullptr);
    r.SetWB(1000, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.GetWB(nullptr, nullptr, &kelvin, nullptr), 2);
    EXPECT_EQ(kelvin, 0.0);
    // These methods carry no gains: 1.5 goes in for both and 1.0 comes out.
    for (int32_t method : {7, 27, 29}) {
      r.SetWB(method, &gain, &gain, nullptr, nullptr);
      double g1 = 0, g2 = 0;
      EXPECT_EQ(r.GetWB(&g1, &g2, nullptr, nullptr), method);
      EXPECT_EQ(g1, 1.0);
      EXPECT_EQ(g2, 1.0);
    }
    const double k = 5200, t = 0.01;
    // Method 6 works from temperature and tint, so those are stored while the gains passed along
    // with them fall back to 1.0.
    r.SetWB(6, &gain, &gain, &k, &t);
    double g1 = 0, tint = 0;
    EXPECT_EQ(r.GetWB(&g1, nullptr, &kelvin, &tint), 6);
    EXPECT_EQ(g1, 1.0);
    EXPECT_EQ(kelvin, 5200.0);
    EXPECT_EQ(tint, 0.01);
  }
  {
    // Shading: unknown methods become 0 with unit factor and no curves; 10
    // keeps the curves.
    const RavZCurve curve = Line(0.2, 0.8);
    Record r;
    r.SetShad(2, &gain, &curve, &curve, nullptr, nullptr, nullptr, nullptr);
    // The null curves do not clear anything under method 10: blue still has the two points set by
    // method 2, and red stays empty because it was never given.
    r.SetShad(10, &gain, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    RavZCurve blue, red;
    double factor = 0;
    EXPECT_EQ(r.GetShad(&factor, &blue, nullptr, &red, nullptr, nullptr, nullptr), 10);
    EXPECT_EQ(blue.GetCount(), 2);
    EXPECT_EQ(red.GetCount(), 0);
    EXPECT_EQ(factor, 1.5);
    r.SetShad(7, &gain, &curve, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.GetShad(&factor, &blue, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(factor, 1.0);
    EXPECT_EQ(blue.GetCount(), 0);
  }
  {
    Record r;
    // With no values given, method 2 supplies its own: 3 for the second value and 32.0 for the
    // radius.
    r.SetSharp(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    int32_t b = 0;
    double radius = 0;
    EXPECT_EQ(r.GetSharp2(nullptr, &b, &radius, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              2);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(radius, 32.0);
  }
  {
    Record r;
    // A scale outside the range is ignored without an error, so two bad calls leave the default
    // 1.0. The upper limit of 40 is itself accepted.
    r.SetScale(0.00005);
    r.SetScale(41);
    EXPECT_EQ(r.GetScale(), 1.0);
    r.SetScale(40);
    EXPECT_EQ(r.GetScale(), 40.0);
  }
  {
    // A refused level keeps the method but has reset level and matrix.
    Record r;
    const RavZMatrix3 m = Scaled(3.0);
    r.SetSat(3, 0, &m, 0);
    // A caller cannot treat -1 as "nothing happened": after it the matrix of 3.0 is gone and the
    // level is back at 100, while the getter still reports method 3.
    EXPECT_EQ(r.SetSat(2, -1, nullptr, 0), -1);
    int32_t level = 0;
    RavZMatrix3 out;
    EXPECT_EQ(r.GetSat(&level, &out, nullptr), 3);
    EXPECT_EQ(level, 100);
    EXPECT_TRUE(out.IsIdentity());
  }
  {
    Record r;
    EXPECT_EQ(r.GetCMMatrix(nullptr), -1);
    const RavZMatrix3 m = Scaled(0.5);
    r.SetCMMatrix(&m);
    RavZMatrix3 out;
    EXPECT_EQ(r.GetCMMatrix(&out), 0);
    EXPECT_TRUE(out == m);
    // A null removes the matrix, after which the getter returns -1 even for a valid output
    // pointer.
    r.SetCMMatrix(nullptr);
    EXPECT_EQ(r.GetCMMatrix(&out), -1);
    // Method 0 forces gamma 1.0; methods outside 2 and 101..199 keep the
    // identity whatever matrix is given.
    const double gamma = 1.8;
    r.SetCM(0, &m, &gamma, nullptr, nullptr, nullptr);
    double g = 0;
    EXPECT_EQ(r.GetCM(&out, &g, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(g, 1.0);
    EXPECT_TRUE(out.IsIdentity());
  }
}

TEST(RavBRawReadParamToneTables, FillingForms) {
  std::vector<uint16_t> identity(Record::kToneTableSize), table(Record::kToneTableSize);
  for (size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<uint16_t>(i);

  // Whole tables, scaled by 4087 / maximum.
  Record r;
  // The maximum equals the top entry value, 4087, so the scale is 1 and the ramp comes back
  // unchanged.
  r.SetToneCurveTable(11500, identity, identity, identity, 4087, 4087);
  EXPECT_EQ(r.GetToneCurveTable(table.data(), nullptr, nullptr), 11500);
  EXPECT_EQ(table, identity);

  // Two points (0, maximum) per channel: entry j = j.
  const std::vector<uint16_t> two = {0, 1000};
  // Entry j lies at j / 4087 of the way from 0 to 1000, and scaling that by 4087 / 1000 gives j
  // again.
  Record p;
  p.SetToneCurveTable(11999, two, two, two, 1000, 2);
  EXPECT_EQ(p.GetToneCurveTable(nullptr, nullptr, table.data()), 11999);
  EXPECT_EQ(table, identity);

  // Out-of-scale sources are clamped, not wrapped: a bright entry stays bright.
  const std::vector<uint16_t> over = {0, 2000};
  p.SetToneCurveTable(11999, over, over, over, 1000, 2);
  p.GetToneCurveTable(table.data(), nullptr, nullptr);
  // Entry 2043 interpolates to about 999.8 of 1000 and scales to 4086. Clamping comes after the
  // interpolation: had the source point been cut to 1000 first, this entry would be 2043.
  EXPECT_EQ(table[2043], 4086);
  // The last entry would scale to 8174 and is held at 4087, the highest value a table may contain.
  EXPECT_EQ(table[4087], 4087);
  std::vector<uint16_t> bright(identity);
  bright[10] = 65535;
  p.SetToneCurveTable(11500, bright, bright, bright, 4087, 4087);
  p.GetToneCurveTable(table.data(), nullptr, nullptr);
  EXPECT_EQ(table[10], 4087);
}

TEST(RavBRawReadParamToneTables, UnusableInputsGiveNoTable) {
  std::vector<uint16_t> identity(Record::kToneTableSize), table(Record::kToneTableSize);
  for (size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<uint16_t>(i);
  // Every case starts from a copy of this record, so its ramp is what a refused call has to leave
  // in place.
  Record base;
  base.SetToneCurveTable(11500, identity, identity, identity, 4087, 4087);
  // A view of the first 100 entries, one short of the 101 points that the point-list case asks
  // for.
  const std::span<const uint16_t> shortSource(identity.data(), 100);
  struct Case {
    const char* name;
    int32_t code;
    std::span<const uint16_t> source;
    uint32_t maximum;
    int32_t count;
    int32_t expectedCode;
  };
  // Unusable input is stored as code 20000, as is 20000 itself; 999 is kept as given. The bounds
  // are tested closely: one point is too few to interpolate between, and 65536 is one more than a
  // 16-bit entry can hold.
  const Case cases[] = {
      {"one point", 11999, identity, 4087, 1, 20000},
      {"maximum 65536", 11999, identity, 65536, 4087, 20000},
      {"maximum 0", 11999, identity, 0, 10, 20000},
      {"short whole table", 11500, shortSource, 4087, 4087, 20000},
      {"short point list", 11999, shortSource, 4087, 101, 20000},
      {"no sources", 11999, {}, 4087, 10, 20000},
      {"code 20000", 20000, identity, 4087, 4087, 20000},
      {"code 999", 999, identity, 1, 4087, 999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record r(base);
    // The setter returns 0 even for input it cannot use, so a caller has to read the code back to
    // learn that there is no table.
    EXPECT_EQ(r.SetToneCurveTable(c.code, c.source, c.source, c.source, c.maximum, c.count), 0);
    EXPECT_EQ(r.GetToneCurveTable(table.data(), nullptr, nullptr), c.expectedCode);
    // The getter copies the stored tables out even under 20000, so filled output alone does not
    // mean that a table is in force.
    EXPECT_EQ(table, identity);  // tables as they were
  }
}

}  // namespace
