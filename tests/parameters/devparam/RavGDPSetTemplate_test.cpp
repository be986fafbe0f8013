// The set template: defaults of the 21 sets, sharing and copy-on-write,
// range checks, clearing, pasting, completion from defaults and the three
// comparisons.
#include <gtest/gtest.h>

#include <thread>
#include <type_traits>
#include <vector>

#include "RavGDPTestSupport.h"
#include "parameters/devparam/RavGDPSetCM.h"
#include "parameters/devparam/RavGDPSetSharp.h"
#include "parameters/devparam/RavGDPSetWB.h"
#include "parameters/devparam/RavGDPSets.h"

namespace {

// Current method and the present records of a default set.
template <class Set>
void ExpectDefaults(int32_t method, const char* name) {
  const Set set;
  EXPECT_EQ(set.GetMethod(), method) << name;
  for (uint32_t i = 0; i < static_cast<uint32_t>(Set::kCount); ++i) {
    // A default set has just the record of its default method present; the USM set is the
    // exception, with every record present.
    const bool expected = static_cast<int32_t>(i) == method || std::is_same_v<Set, RavGDPSetUSM>;
    EXPECT_EQ(set.GetRecord(i)->bSet, expected) << name << " record " << i;
  }
  // kCount is one past the last index: the answer is a null pointer, so callers must check an
  // index before dereferencing.
  EXPECT_EQ(set.GetRecord(Set::kCount), nullptr) << name;
}

TEST(RavGDPSetTemplate, DefaultsOfTheSets) {
  ExpectDefaults<RavGDPSetTmc>(0, "Tmc");
  // DA, DC and CL start at a method other than 0, so it is record 6, 2 or 3 that is present, and
  // record 0 is absent.
  ExpectDefaults<RavGDPSetDA>(6, "DA");
  ExpectDefaults<RavGDPSetDC>(2, "DC");
  ExpectDefaults<RavGDPSetNonLinear>(0, "NonLinear");
  ExpectDefaults<RavGDPSetBrightness>(0, "Brightness");
  ExpectDefaults<RavGDPSetWB>(0, "WB");
  ExpectDefaults<RavGDPSetSharp>(0, "Sharp");
  ExpectDefaults<RavGDPSetTone>(0, "Tone");
  ExpectDefaults<RavGDPSetCM>(0, "CM");
  ExpectDefaults<RavGDPSetSat>(0, "Sat");
  ExpectDefaults<RavGDPSetShad>(0, "Shad");
  ExpectDefaults<RavGDPSetDist>(0, "Dist");
  ExpectDefaults<RavGDPSetUserTone>(0, "UserTone");
  ExpectDefaults<RavGDPSetCL>(3, "CL");
  ExpectDefaults<RavGDPSetRB>(0, "RB");
  ExpectDefaults<RavGDPSetHotPixel>(0, "HotPixel");
  ExpectDefaults<RavGDPSetRotAffine>(0, "RotAffine");
  ExpectDefaults<RavGDPSetFineColorControl>(0, "FCC");
  ExpectDefaults<RavGDPSetUSM>(0, "USM");
  ExpectDefaults<RavGDPSetMarine>(0, "Marine");
  ExpectDefaults<RavGDPSetOF>(0, "OF");
}

TEST(RavGDPSetTemplate, CopiesShareUntilAWrite) {
  RavGDPSetWB a;
  RavGDPWB record;
  ASSERT_EQ(record.Set(2, 1.5, 1, 1, 0, 0), 0);
  record.bSet = true;
  ASSERT_EQ(a.SetRecord(RavGDPSetWB::WB_SET, &record, false), 0);
  RavGDPSetWB b(a);
  EXPECT_TRUE(b.SharesRecordsWith(a));
  EXPECT_TRUE(b.IsEqual(&a));
  RavGDPSetWB c;
  c = b;
  EXPECT_TRUE(c.SharesRecordsWith(a));

  ASSERT_EQ(record.SetGains(3, 1.5), 0);
  // The write gives b records of its own first. a and c go on sharing the old ones, so a still
  // reads 2.0 where b reads 3.0.
  ASSERT_EQ(b.SetRecord(RavGDPSetWB::WB_SET, &record, false), 0);
  EXPECT_FALSE(b.SharesRecordsWith(a));
  EXPECT_TRUE(c.SharesRecordsWith(a));
  EXPECT_FALSE(b.IsEqual(&a));
  EXPECT_EQ(a.GetRecord(RavGDPSetWB::WB_SET)->WBR, 2.0);
  EXPECT_EQ(b.GetRecord(RavGDPSetWB::WB_SET)->WBR, 3.0);
}

TEST(RavGDPSetTemplate, TwoThreadsWritingSharedCopies) {
  RavGDPSetCM original;
  // All eight copies start out sharing the original's records, so the first writes of the threads
  // race to detach from the same records.
  std::vector<RavGDPSetCM> copies(8, original);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < copies.size(); ++t) {
    threads.emplace_back([&copies, t] {
      // Each thread writes only its own element and the vector no longer grows, so the records
      // behind the copies are the only thing the threads share. GetRecordForWrite has to detach
      // before it hands out a pointer, or a write would show in the original.
      for (int32_t i = 0; i < RavGDPSetCM::kCount; ++i) copies[t].GetRecordForWrite(i)->Gamma = 1.0 + 0.1 * t;
    });
  }
  for (std::thread& th : threads) th.join();
  for (size_t t = 0; t < copies.size(); ++t) {
    EXPECT_FALSE(copies[t].SharesRecordsWith(original));
    EXPECT_DOUBLE_EQ(copies[t].GetRecord(52)->Gamma, 1.0 + 0.1 * t);
  }
  // The original keeps its 2.2, a value no thread writes (they write 1.0 to 1.7).
  EXPECT_EQ(original.GetRecord(52)->Gamma, 2.2);
}

TEST(RavGDPSetTemplate, IndexesOutOfRangeAndClearing) {
  RavGDPSetShad shad;
  // This set has the records 0 to 4, so 5 is the first index refused. Both setters give the range
  // status, SetRecord even with a null record, and the method stays 0.
  EXPECT_EQ(shad.SetMethod(5), RAVZ_ST_DP_METHOD_RANGE);
  EXPECT_EQ(shad.SetRecord(5, nullptr, false), RAVZ_ST_DP_METHOD_RANGE);
  EXPECT_EQ(shad.GetMethod(), 0);
  EXPECT_EQ(shad.SetMethod(3), 0);  // the record need not be present
  EXPECT_FALSE(shad.GetCurrentRecord()->bSet);

  // Clearing stores the class's cleared values, present or not.
  RavGDPSetWB wb;
  RavGDPWB odd;
  ASSERT_EQ(odd.Set(3, 2, 2, 2, 0.05, 1), 0);
  odd.bSet = true;
  ASSERT_EQ(wb.SetRecord(7, &odd, false), 0);
  // A null record means clear this slot.
  ASSERT_EQ(wb.SetRecord(7, nullptr, false), 0);
  const RavGDPWB& cleared = *wb.GetRecord(7);
  EXPECT_FALSE(cleared.bSet);
  EXPECT_EQ(cleared.WBR, 1.0);
  EXPECT_EQ(cleared.WBRAdjust, 1.0);
  EXPECT_EQ(cleared.OBShift, 0.0);

  RavGDPSetDist dist;
  RavGDPDist withCurve;
  const _RAVZVECTOR2 pts[2] = {{0, 0}, {1, 1}};
  ASSERT_EQ(withCurve.DistCNVPOLY.SetPoints(pts, 2, false), 0);
  // Unlike the record above, this one never gets its bSet turned on; clearing still brings the
  // factor from 0.3 back to 1.0.
  withCurve.DistFactor = 0.3;
  ASSERT_EQ(dist.SetRecord(1, &withCurve, false), 0);
  ASSERT_EQ(dist.SetRecord(1, nullptr, false), 0);
  EXPECT_EQ(dist.GetRecord(1)->DistFactor, 1.0);
  EXPECT_EQ(dist.GetRecord(1)->DistCNVPOLY.GetCount(), 2);  // the curve stays

  // Keep-title stores the values under the slot's old title.
  RavGDPSetTone tone;
  RavGDPTone slot;
  slot.SetTitle("old");
  ASSERT_EQ(tone.SetRecord(4, &slot, false), 0);
  RavGDPTone values;
  ASSERT_EQ(values.Set(2.0, 0.5, 1.0, 1, true, false), 0);
  values.bSet = true;
  values.SetTitle("new");
  ASSERT_EQ(tone.SetRecord(4, &values, true), 0);
  EXPECT_STREQ(static_cast<const char*>(tone.GetRecord(4)->GetTitle()), "old");
  EXPECT_TRUE(tone.GetRecord(4)->bSet);
  EXPECT_EQ(tone.GetRecord(4)->Contrast, 2.0);
}

TEST(RavGDPSetTemplate, CopyValuesFrom) {
  RavGDPSetTone src;
  RavGDPSetTone dst;
  RavGDPTone r;
  r.bSet = true;
  r.SetTitle("theirs");
  ASSERT_EQ(r.Set(3.0, 0.5, 1.0, 2, false, false), 0);
  ASSERT_EQ(src.SetRecord(5, &r, false), 0);
  ASSERT_EQ(src.SetRecord(0, &r, false), 0);
  ASSERT_EQ(src.SetMethod(5), 0);
  EXPECT_EQ(dst.CopyValuesFrom(&src), -1);  // method 5 absent here
  // The refusal comes before any change: record 0 is present on both sides and could have taken
  // 3.0, but still has 1.0.
  EXPECT_EQ(dst.GetMethod(), 0);
  EXPECT_EQ(dst.GetRecord(0)->Contrast, 1.0);

  RavGDPTone mine;
  mine.bSet = true;
  mine.SetTitle("mine");
  ASSERT_EQ(dst.SetRecord(5, &mine, false), 0);
  ASSERT_EQ(dst.CopyValuesFrom(&src), 0);
  EXPECT_EQ(dst.GetMethod(), 5);
  EXPECT_EQ(dst.GetRecord(5)->Contrast, 3.0);
  EXPECT_STREQ(static_cast<const char*>(dst.GetRecord(5)->GetTitle()), "mine");
  // A paste covers more than the current method: record 0, present on both sides, takes the values
  // too.
  EXPECT_EQ(dst.GetRecord(0)->Contrast, 3.0);
  EXPECT_FALSE(dst.GetRecord(6)->bSet);  // absent on both sides: untouched
}

TEST(RavGDPSetTemplate, MergeFromCompletesFromDefaults) {
  RavGDPSetWB defaults;
  RavGDPWB r;
  r.bSet = true;
  r.SetTitle("Default title");
  ASSERT_EQ(r.SetGains(1.5, 1.5), 0);
  for (uint32_t i : {0u, 2u, 3u}) ASSERT_EQ(defaults.SetRecord(i, &r, false), 0);
  ASSERT_EQ(defaults.SetMethod(2), 0);

  RavGDPSetWB mine;
  RavGDPWB own;
  own.bSet = true;
  ASSERT_EQ(own.SetGains(2.5, 1.2), 0);
  ASSERT_EQ(mine.SetRecord(2, &own, false), 0);
  ASSERT_EQ(mine.SetMethod(3), 0);  // automatic, absent
  EXPECT_EQ(mine.MergeFrom(nullptr), -1);
  ASSERT_EQ(mine.MergeFrom(&defaults), 0);
  // Method 3 is automatic, so it is kept even though its record was absent when the merge began.
  EXPECT_EQ(mine.GetMethod(), 3);
  EXPECT_EQ(mine.GetRecord(2)->WBR, 2.5);  // present values kept
  // own had no title, so the defaults' title is taken while the gains stay.
  EXPECT_STREQ(static_cast<const char*>(mine.GetRecord(2)->GetTitle()), "Default title");
  EXPECT_TRUE(mine.GetRecord(3)->bSet);  // absent filled whole
  EXPECT_EQ(mine.GetRecord(3)->WBR, 1.5);

  // A non-automatic absent current method takes the other's.
  RavGDPSetWB other;
  ASSERT_EQ(other.SetMethod(7), 0);
  ASSERT_EQ(other.MergeFrom(&defaults), 0);
  EXPECT_EQ(other.GetMethod(), 2);
}

TEST(RavGDPSetTemplate, ComparisonsExceptSpecialAndEffective) {
  RavGDPSetTone a;
  RavGDPSetTone b;
  RavGDPTone titled;
  titled.bSet = true;
  titled.SetTitle("x");
  // Both sets have a present record 0 with default values, so the title is the only difference.
  // Equality is by value and does not depend on shared records.
  ASSERT_EQ(a.SetRecord(0, &titled, false), 0);
  EXPECT_TRUE(a.IsEqual(&b));  // titles never compared
  EXPECT_FALSE(a.SharesRecordsWith(b));

  RavGDPSetBrightness b1;
  RavGDPSetBrightness b2;
  RavGDPBrightness r;
  r.bSet = true;
  ASSERT_EQ(r.Set(1.0, 0, 0, 0), 0);
  ASSERT_EQ(b1.SetRecord(1, &r, false), 0);
  EXPECT_FALSE(b1.IsEqual(&b2));
  // Record 1 is the one this comparison passes over; the same values in record 0 make the sets
  // differ again.
  EXPECT_TRUE(b1.IsEqualExceptSpecial(&b2));
  ASSERT_EQ(b1.SetRecord(0, &r, false), 0);
  EXPECT_FALSE(b1.IsEqualExceptSpecial(&b2));

  RavGDPSetMarine m1;
  RavGDPSetMarine m2;
  RavGDPMarine deep;
  deep.bSet = true;
  ASSERT_EQ(deep.Set(500, 0, 0, 0), 0);
  ASSERT_EQ(m1.SetRecord(0, &deep, false), 0);
  EXPECT_FALSE(m1.IsEqualExceptSpecial(&m2));
  // Only the method of m2 changes, yet the depth difference stops counting, whichever side the
  // comparison starts from.
  ASSERT_EQ(m2.SetMethod(2), 0);
  EXPECT_TRUE(m1.IsEqualExceptSpecial(&m2));
  EXPECT_TRUE(m2.IsEqualExceptSpecial(&m1));
  EXPECT_EQ(m1.GetWD(), 500.0);

  RavGDPSetShad s1;
  RavGDPSetShad s2;
  RavGDPShad other;
  other.bSet = true;
  ASSERT_EQ(s1.SetRecord(3, &other, false), 0);
  // Both sets are at method 0, so a difference in record 3 has no effect; IsAllEqual looks at it
  // all the same.
  EXPECT_TRUE(s1.IsEffectiveEqual(&s2));
  EXPECT_FALSE(s1.IsAllEqual(&s2));
  ASSERT_EQ(s1.SetMethod(1), 0);
  ASSERT_EQ(s2.SetMethod(1), 0);
  // Record 3 is still the only stored difference and is not the current record, yet at method 1
  // the sets count as effectively different.
  EXPECT_FALSE(s1.IsEffectiveEqual(&s2));
  EXPECT_TRUE(s1.IsEffectiveNotEqual(&s2));

  // The rotation set's full comparison sees values behind a switched-off
  // angle.
  RavGDPSetRotAffine r1;
  RavGDPSetRotAffine r2;
  RavGDPRotAffine angled;
  angled.bSet = true;
  angled.RotateAng = 0.2;
  ASSERT_EQ(r1.SetRecord(0, &angled, false), 0);
  EXPECT_TRUE(r1.IsEffectiveEqual(&r2));
  EXPECT_FALSE(r1.IsAllEqual(&r2));
}

TEST(RavGDPSetTemplate, CompletionSlotsOfBrightnessAndDemosaic) {
  RavGDPSetBrightness defaults;
  RavGDPBrightness d;
  d.bSet = true;
  d.SetTitle("Auto");
  ASSERT_EQ(d.Set(0.5, 0, 0, 0), 0);
  ASSERT_EQ(defaults.SetRecord(1, &d, false), 0);
  RavGDPSetBrightness mine;
  ASSERT_EQ(mine.SetMethod(1), 0);
  EXPECT_EQ(mine.CopyFrom(nullptr), -1);
  ASSERT_EQ(mine.CopyFrom(&defaults), 0);
  // The method stays 1 with its record still absent, so completion does not guarantee a present
  // current record.
  EXPECT_EQ(mine.GetMethod(), 1);
  EXPECT_FALSE(mine.GetRecord(1)->bSet);  // the automatic record takes only the title
  EXPECT_STREQ(static_cast<const char*>(mine.GetRecord(1)->GetTitle()), "Auto");

  RavGDPSetDA da;
  RavGDPSetDA daDefaults;
  RavGDPDA flags;
  flags.bSet = true;
  ASSERT_EQ(flags.Set(800, 0, 1, 0, 0, -1, true, true, true), 0);
  ASSERT_EQ(daDefaults.SetRecord(6, &flags, false), 0);
  // Record 6 is already present in a default set, yet the three mode flags are expected as the
  // defaults have them.
  ASSERT_EQ(da.CopyFrom(&daDefaults), 0);
  EXPECT_TRUE(da.GetRecord(6)->CromaNRVTMode);
  EXPECT_TRUE(da.GetRecord(6)->NR2Mode);
  EXPECT_TRUE(da.GetRecord(6)->CromaNRVer5Mode);
}

}  // namespace
