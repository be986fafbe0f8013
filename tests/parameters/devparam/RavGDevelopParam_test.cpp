// The development parameter object: copying, comparison, completion from
// defaults, member rules, the appendix and the EXIF edit items.
#include <gtest/gtest.h>

#include <memory>

#include "RavGDPTestSupport.h"
#include "RavGDevelopParamTestSupport.h"
#include "RavZ/foundation/RavZStringList.h"
#include "parameters/devparam/RavGDevelopParam.h"

namespace {

// Compare looks past the header only when RAW is set, so the parameters compared here start with
// RAW on. Without it a changed set would report 0, as the end of CompareReasons shows.
RavGDevelopParam RawParam() {
  RavGDevelopParam p;
  p.RAW = true;
  return p;
}

TEST(RavGDevelopParam, CompareReasons) {
  const RavGDevelopParam a = RawParam();
  {
    const RavGDevelopParam b = RawParam();
    EXPECT_EQ(a.Compare(b), 0u);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a.IsAllEqual(b));
  }
  struct Case {
    const char* what;
    void (*change)(RavGDevelopParam&);
    uint32_t expected;
  };
  // Each case changes one thing on a fresh parameter, so the expected value is a single reason
  // bit. The title and the EXIF edits share 0x80000000, so that bit alone does not tell which of
  // the two differs.
  const Case cases[] = {
      {"title", [](RavGDevelopParam& p) { p.SetTitle("x"); }, 0x80000000u},
      {"user mark", [](RavGDevelopParam& p) { p.USER_MARK = 1; }, 0x2u},
      {"orientation", [](RavGDevelopParam& p) { p.SetUserOrientation(3); }, 0x1u},
      {"pixel copy on one side", [](RavGDevelopParam& p) { p.PixelCopy.SetObject(RavGDPTestPixelCopy()); },
       0x1000000u},
      {"automatic WB record only",
       [](RavGDevelopParam& p) {
         // The changed copy goes back into the automatic slot while the method stays as it was.
         // Compare therefore reports 0x2000000, apart from the 0x80 that a changed white-balance
         // method gives.
         RavGDPWB r(*p.WB.GetRecord(RavGDPTypeDefine::WB_AUTO));
         r.bSet = true;
         r.WBR = 2.5;
         p.WB.SetRecord(RavGDPTypeDefine::WB_AUTO, &r, true);
       },
       0x2000000u},
      {"WB method", [](RavGDevelopParam& p) { p.WB.SetMethod(RavGDPTypeDefine::WB_SET); }, 0x80u},
      {"tone method", [](RavGDevelopParam& p) { p.Tone.SetMethod(2); }, 0x200u},
      {"shading method", [](RavGDevelopParam& p) { p.Shad.SetMethod(RavGDPTypeDefine::SHAD_COS4ANG); }, 0x1000u},
      {"shrink", [](RavGDevelopParam& p) { p.Shrink = 2; }, 0x8000000u},
      {"image rect",
       [](RavGDevelopParam& p) {
         const RavZRect r(0, 0, 4, 4);
         p.SetRect2(&r);
       },
       0x10000000u},
      {"marine taste", [](RavGDevelopParam& p) { p.MARINETASTEFLAG = true; }, 0x20000000u},
      {"appendix", [](RavGDevelopParam& p) { p.Appendix.SetISO(200); }, 0x4u},
      {"exif edits", [](RavGDevelopParam& p) { p.ExifEditInfo.SetString("Artist", "A"); }, 0x80000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RavGDevelopParam b = RawParam();
    c.change(b);
    // The result must not depend on which side holds the change. This matters most for the pixel
    // copy, which exists on one side only.
    EXPECT_EQ(a.Compare(b), c.expected);
    EXPECT_EQ(b.Compare(a), c.expected);
  }
  // Without RAW only the header is looked at: a set difference is no
  // difference, a title difference still is.
  RavGDevelopParam x, y;
  y.Tone.SetMethod(2);
  EXPECT_EQ(x.Compare(y), 0u);
  y.SetTitle("t");
  EXPECT_EQ(x.Compare(y), 0x80000000u);
}

TEST(RavGDevelopParam, CopiesShareRecordsAndPixelCopy) {
  RavGDevelopParam a;
  RavGDPTestPopulate(&a);
  // Dup hands over a new object that the caller has to delete, hence the unique_ptr.
  std::unique_ptr<RavGDevelopParam> b(a.Dup());
  ASSERT_TRUE(b);
  EXPECT_EQ(a.Compare(*b), 0u);
  EXPECT_TRUE(a.IsAllEqual(*b));
  // Equal values alone would not show sharing, so the record storage and the pixel-copy pointer
  // are checked as well.
  EXPECT_TRUE(a.DA.SharesRecordsWith(b->DA));
  EXPECT_EQ(a.PixelCopy.GetObject(), b->PixelCopy.GetObject());
  // A write to the copy leaves the original as it was.
  RavGDPDA r(*b->DA.GetCurrentRecord());
  r.LPFLevel = 77;
  // SetRecord has to part the copy from the shared storage before it writes. Otherwise the 77
  // would show up in the original too, and Compare would return 0 instead of the DA bit 0x10.
  b->DA.SetRecord(static_cast<uint32_t>(b->DA.GetMethod()), &r, false);
  EXPECT_NE(a.DA.GetCurrentRecord()->LPFLevel, 77);
  EXPECT_EQ(a.Compare(*b), 0x10u);

  RavGDevelopParam c;
  c.PixelCopy.SetObject(RavGDPTestPixelCopy(3));
  RavZPixelCopyParam* kept = c.PixelCopy.GetObject();
  // With true as the second argument the target keeps its own pixel copy and takes the rest, so
  // the pixel-copy bit is the one difference left. The plain assignment further down replaces the
  // pixel copy too, which is why the kept pointer is not used after it.
  c.Assign(a, true);
  EXPECT_EQ(c.PixelCopy.GetObject(), kept);
  EXPECT_EQ(c.Compare(a), 0x1000000u);
  c = a;
  EXPECT_EQ(c.Compare(a), 0u);
  c.Reset();
  EXPECT_FALSE(c.PixelCopy);
  EXPECT_EQ(c.Compare(RavGDevelopParam()), 0u);
}

TEST(RavGDevelopParam, CompleteFromTakesGroups) {
  RavGDevelopParam defaults;
  defaults.SensorWidth = 36;
  defaults.SensorHeight = 24;
  defaults.AnalogR = 2;
  defaults.AnalogG = 1;
  defaults.AnalogB = 3;
  RavGDevelopParam p;
  p.SensorWidth = 10.0;  // height missing: both are taken
  p.AnalogR = 1.5;
  // A negative gain counts as missing, and one missing gain gives up the whole group. R goes from
  // 1.5 to 2 and B from 1.5 to 3, although both were usable, so gains of two sources are never
  // mixed.
  p.AnalogG = -1.0;
  p.AnalogB = 1.5;
  EXPECT_EQ(p.CompleteFrom(nullptr), -1);
  EXPECT_EQ(p.CompleteFrom(&defaults), 0);
  EXPECT_EQ(p.SensorWidth, 36);
  EXPECT_EQ(p.SensorHeight, 24);
  EXPECT_EQ(p.AnalogR, 2);
  EXPECT_EQ(p.AnalogB, 3);
  // A complete group stays.
  p.SensorWidth = 20;
  // After the first call both groups are full: the height is 24, G is 1 and B is 3. The new width
  // 20 and red gain 0.5 therefore survive the second call.
  p.AnalogR = 0.5;
  EXPECT_EQ(p.CompleteFrom(&defaults), 0);
  EXPECT_EQ(p.SensorWidth, 20);
  EXPECT_EQ(p.AnalogR, 0.5);
}

TEST(RavGDevelopParam, MemberRules) {
  RavGDevelopParam p;
  // Orientations run from 1 to 8. A refused value leaves the stored one alone, here the initial 1.
  EXPECT_EQ(p.SetUserOrientation(9), -25001);
  EXPECT_EQ(p.USER_ORIENTATION, 1);
  EXPECT_EQ(p.SetUserOrientation(8), 0);
  EXPECT_EQ(p.USER_ORIENTATION, 8);
  // Only the modes the text can store.
  EXPECT_EQ(p.SetUserComment(2, "c"), 0);
  // The refused call must change neither the mode nor the text, so the getter still returns mode 2
  // as its result and "c" as the comment.
  EXPECT_EQ(p.SetUserComment(3, "d"), -25001);
  RavZString comment;
  EXPECT_EQ(p.GetUserComment(&comment), 2);
  EXPECT_STREQ(comment, "c");
  EXPECT_TRUE(p.HasMissingAutoRecords());

  // Underwater values: all checked before anything is stored.
  const double bad = 3500, wd = 100, gf = 0.5;
  // The value 3500 is out of range, so the whole call fails. Method and record are both read
  // afterwards because a successful call changes both: it stores the value in record 2 and also
  // selects method 2.
  EXPECT_EQ(p.SetMarineValues(&bad, &gf, nullptr, nullptr, 2), -1);
  EXPECT_EQ(p.Marine.GetMethod(), 0);
  EXPECT_EQ(p.Marine.GetRecord(2)->WD, 0.0);
  // Null pointers stand for values that are not given, and they do not make the call fail.
  EXPECT_EQ(p.SetMarineValues(&wd, nullptr, nullptr, nullptr, 2), 0);
  EXPECT_EQ(p.Marine.GetMethod(), 2);
  EXPECT_EQ(p.Marine.GetRecord(2)->WD, 100.0);

  // The reset does more than clear: it selects method 0 and leaves that record marked as set, with
  // a radius of 0.6.
  EXPECT_EQ(p.ResetUSM(), 0);
  EXPECT_EQ(p.USM.GetMethod(), 0);
  EXPECT_TRUE(p.USM.GetRecord(0)->bSet);
  EXPECT_DOUBLE_EQ(p.USM.GetRecord(0)->RADIUS, 0.6);

  RavGDevelopParam other;
  other.SensorWidth = 5;
  other.SensorHeight = 4;
  other.Appendix.SetCameraName("B");
  p.Appendix.SetCameraName("A");
  p.CopySensorAndCameraName(&other);
  EXPECT_STREQ(p.Appendix.CameraName(), "B");
  EXPECT_EQ(p.SensorHeight, 4);
  // A source without a camera name does not erase the target's, so "B" from the first call stays.
  other.Appendix.SetCameraName(nullptr);
  p.CopySensorAndCameraName(&other);
  EXPECT_STREQ(p.Appendix.CameraName(), "B");
}

TEST(RavGDevelopParamAppendix, TextAndValues) {
  RavZIniFileIO ini;
  RavGDPTestReadText(&ini, "[APPENDIX]\r\nCAMERA_NAME=KX-7\r\nFNO=-2\r\nFOCAL_LENGTH=50\r\nISOASA=nan\r\n");
  RavGDevelopParamAppendix a;
  // Unusable numbers do not fail the import. The negative FNO and the nan ISOASA only make their
  // getters return -1, while the focal length beside them is read as 50.
  ASSERT_EQ(a.ImportText(&ini), 0);
  double v = 0;
  EXPECT_EQ(a.GetFNumber(&v), -1);
  EXPECT_EQ(a.GetISO(&v), -1);
  EXPECT_EQ(a.GetFocalLength(&v), 0);
  EXPECT_EQ(v, 50);
  EXPECT_FALSE(a.GetTiffJpegDevelop());
  RavZIniFileIO out;
  // An unusable value is left out of the exported text, so FNO is missing there. The parameter
  // read back still compares equal, because a refused value counts the same as an absent one.
  ASSERT_EQ(a.ExportText(&out), 0);
  RavGDevelopParamAppendix b;
  ASSERT_EQ(b.ImportText(&out), 0);
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_EQ(RavGDPTestValue(&out, "APPENDIX", "FNO"), "<missing>");
  // No section: everything cleared.
  RavZIniFileIO empty;
  RavGDPTestReadText(&empty, "[COMMON]\r\nRAW=TRUE\r\n");
  ASSERT_EQ(b.ImportText(&empty), 0);
  EXPECT_TRUE(b.IsEqual(RavGDevelopParamAppendix()));
}

TEST(RavGDevelopParam, ExifEditItems) {
  const std::string marker = RavGTiffExifEditInfo::kDeleteMarker;
  RavZIniFileIOSection given;
  given.SetName("ExifEditInfo");
  // The deletion mark is part of the text: the marker comes first and the value follows it.
  given.SetString("Lens", (marker + "Z").c_str());
  given.SetString("Artist", "B");
  RavZStringList keys;
  keys.Add("Lens");

  RavGDevelopParam p;
  // A listed item marked for deletion is skipped; without a list it is
  // copied with its marker.
  ASSERT_EQ(p.ImportIniSection(&given, &keys), 0);
  // The count is 0 for two reasons: Lens is listed but marked for deletion, and Artist is not in
  // the list.
  EXPECT_EQ(p.ExifEditInfo.GetItemCount(), 0);
  ASSERT_EQ(p.ImportIniSection(&given, nullptr), 0);
  RavZString text;
  ASSERT_EQ(p.ExifEditInfo.GetString("Lens", &text), 0);
  EXPECT_EQ(std::string(text), marker + "Z");

  // Free items from the section, fixed items as the parameter has them
  // (a marked one stays marked).
  given.SetString("Lens", "A");
  RavGDevelopParam q;
  q.ExifEditInfo.SetString("Lens", "C");
  q.ExifEditInfo.SetMarkedValue("FNumber", "2.8", true);
  // Lens is in both places and keeps the parameter's "C" over the section's "A". Artist is only in
  // the section and comes in as "B". FNumber is only in the parameter and keeps its value and its
  // mark.
  ASSERT_EQ(q.ImportTiffExifEditInfo(&given, nullptr), 0);
  ASSERT_EQ(q.ExifEditInfo.GetString("Lens", &text), 0);
  EXPECT_STREQ(text, "C");
  ASSERT_EQ(q.ExifEditInfo.GetString("Artist", &text), 0);
  EXPECT_STREQ(text, "B");
  bool marked = false;
  ASSERT_EQ(q.ExifEditInfo.GetMarkedValue("FNumber", &text, &marked), 0);
  EXPECT_TRUE(marked);
  EXPECT_STREQ(text, "2.8");
  // The mark is a required output; without a place for it the call fails even though the item
  // exists.
  EXPECT_EQ(q.ExifEditInfo.GetMarkedValue("FNumber", &text, nullptr), -1);

  // Merging takes the listed items of the source, markers included.
  RavGDevelopParam src;
  src.ExifEditInfo.SetMarkedValue("Lens", "L", true);
  src.ExifEditInfo.SetString("Artist", "S");
  // The list names only Lens, so "C" gives way to the marked "L". The source's Artist "S" is
  // passed over and "B" stays.
  ASSERT_EQ(q.MergeExifEditInfo(&src, &keys), 0);
  ASSERT_EQ(q.ExifEditInfo.GetMarkedValue("Lens", &text, &marked), 0);
  EXPECT_TRUE(marked);
  EXPECT_STREQ(text, "L");
  ASSERT_EQ(q.ExifEditInfo.GetString("Artist", &text), 0);
  EXPECT_STREQ(text, "B");
}

}  // namespace
