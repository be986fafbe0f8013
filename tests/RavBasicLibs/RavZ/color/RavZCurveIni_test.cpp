// Curves in parameter files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZIniFileIO.h"

namespace {

// An ini object read from text.
void ReadText(RavZIniFileIO* ini, const std::string& text) {
  RavZStorageMemBrowse view(text.data(), static_cast<LONG>(text.size()));
  // ASSERT leaves only this helper, so the calling test would carry on after a failed read.
  ASSERT_EQ(ini->Read(&view), 0);
}

TEST(RavZCurveIni, WriteThenReadRoundTrips) {
  // One third and the long decimal need more than 15 significant digits, so the text below shows
  // where the writer rounds.
  const _RAVZVECTOR2 pts[3] = {{0, 0.1}, {1.0 / 3, 0.123456789012345678}, {1, 1}};
  RavZCurve c;
  ASSERT_EQ(c.SetPoints(pts, 3, false), 0);
  RavZIniFileIO ini;
  ASSERT_EQ(c.WriteIni(&ini, "ToneCurve", "Count", "Points"), 0);
  RavZString text;
  ASSERT_EQ(ini.FindSection("ToneCurve")->GetString("Points", &text), 0);
  EXPECT_STREQ(static_cast<const char*>(text), "0,0.1,0.333333333333333,0.123456789012346,1,1");
  RavZCurve back;
  ASSERT_EQ(back.ReadIni(&ini, "tonecurve", "Count", "Points"), 0);  // section case ignored
  ASSERT_EQ(back.GetCount(), 3);
  // The value read back is the 15-digit decimal, not 1.0 / 3, so a round trip is not exact to the
  // last bit.
  EXPECT_EQ(back.GetPoints()[1].x, 0.333333333333333);
  // Writing again replaces the values in the same section.
  ASSERT_EQ(back.SetPoints(pts, 2, false), 0);
  ASSERT_EQ(back.WriteIni(&ini, "ToneCurve", "Count", "Points"), 0);
  EXPECT_EQ(ini.GetSectionCount(), 1);
  ASSERT_EQ(c.ReadIni(&ini, "ToneCurve", "Count", "Points"), 0);
  EXPECT_EQ(c.GetCount(), 2);
}

TEST(RavZCurveIni, BadCountsAndValues) {
  RavZIniFileIO ini;
  // Short declares three points, which need six numbers, but lists five. Huge would overflow 32
  // bits once its count is doubled to count coordinates.
  ReadText(&ini,
           "[Short]\nCount=3\nPoints=0,0,0.5,0.5,1\n"
           "[One]\nCount=1\nPoints=0,0\n"
           "[Neg]\nCount=-2\nPoints=0,0,1,1\n"
           "[Huge]\nCount=2147483647\nPoints=0,0,1,1\n"
           "[NoCount]\nPoints=0,0,1,1\n"
           "[Unsorted]\nCount=3\nPoints=1,1,0,0,0.5,0.25\n");
  const _RAVZVECTOR2 keep[2] = {{0, 0}, {1, 0.5}};
  RavZCurve c;
  ASSERT_EQ(c.SetPoints(keep, 2, false), 0);
  for (const char* name : {"Short", "One", "Neg", "Huge", "NoCount", "Missing"}) {
    EXPECT_EQ(c.ReadIni(&ini, name, "Count", "Points"), -1) << name;
    EXPECT_EQ(c.GetCount(), 2);
    // Neg, Huge and NoCount list 1,1 as their second point, so 0.5 shows that the old curve was
    // kept.
    EXPECT_EQ(c.GetPoints()[1].y, 0.5);
  }
  EXPECT_EQ(c.ReadIni(nullptr, "Short", "Count", "Points"), -1);
  EXPECT_EQ(c.WriteIni(&ini, nullptr, "Count", "Points"), -1);
  ASSERT_EQ(c.ReadIni(&ini, "Unsorted", "Count", "Points"), 0);
  // Reading sorts by x: the listed order 1, 0, 0.5 becomes 0, 0.5, 1.
  EXPECT_EQ(c.GetPoints()[0].x, 0);
  EXPECT_EQ(c.GetPoints()[2].x, 1);
}

}  // namespace
