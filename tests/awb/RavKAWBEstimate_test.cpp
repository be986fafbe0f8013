/*
 * Checks the white balance estimate: the region a light covers, the weighted elements that hold
 * the lights, the ini text that fills them, and the correction table read along with them. Tests
 * start from the five built-in elements or from a short ini text, then check values, return codes
 * and what is left after a refusal. Elements and parameters are replaced only once their own part
 * of the text has been read in full, while a bad correction table fails too late to bring the old
 * elements back.
 */
#include "awb/RavKAWBEstimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

// Reads ini text into a file object.
struct EstimateIni {
  explicit EstimateIni(const std::string& text) {
    // The view ends with this constructor, so the text is parsed here and the tests hand on only
    // the ini object.
    RavZStorageMemBrowse view(text.data(), static_cast<LONG>(text.size()));
    status = ini.Read(&view);
  }
  RavZIniFileIO ini;
  int16_t status = -1;
};

// One element with one light source around 5000 K.
const char kOneElement[] =
    "[AWBEstimate]\nNUM=1\nBFact=0.9\nACntMin=4\nbLastIsFlash=TRUE\n"
    "[AWBEstimateElement00]\nBv=7.5\nIlluminantNum=1\n"
    "Illuminant000=2,5000,5500,0.003,0.006,4500,0.002\n";

TEST(RavKAWBIlluminant, BuiltInSunAndDiskMembership) {
  RavKAWBEstimate e;
  ASSERT_EQ(e.MakeUpIlluminants(), 0);
  ASSERT_EQ(e.GetElementCount(), 5);
  const RavKAWBIlluminant* sun = e.GetElement(0)->GetIlluminant(0);
  ASSERT_NE(sun, nullptr);
  EXPECT_STREQ(static_cast<const char*>(sun->m_name), "Sun");
  // The scale is the mired distance between the two temperatures: 181.82 - 166.67 = 15.15.
  EXPECT_NEAR(sun->m_miredScale, 1000000.0 / 5500 - 1000000.0 / 6000, 1e-9);
  EXPECT_NEAR(sun->m_miredScale, 15.15, 0.01);
  EXPECT_NEAR(sun->m_tintScale, 0.003, 1e-12);
  // Element 2 lists eleven lights and keeps room for ten more.
  EXPECT_EQ(e.GetElement(2)->GetCount(), 11);
  EXPECT_EQ(e.GetElement(2)->m_lights.GetCount(), 21);
  EXPECT_DOUBLE_EQ(e.GetElement(4)->m_bv, 4.16);

  // Centre equal to the corner: a disk of radius one unit.
  const double t1 = 5000, t2 = 6000, n1 = 0.004, n2 = 0.008;
  RavKAWBIlluminant disk;
  // With 0 and -10 as the centre the region has a single focus at (200 mired, 0.004). Its scales
  // are 200 - 166.67 = 33.33 mired and 0.008 - 0.004 = 0.004 in tint.
  ASSERT_EQ(disk.Set(&t1, &t2, &n1, &n2, 0, -10, nullptr), 0);
  EXPECT_EQ(disk.m_degenerate, 1);
  const double m0 = 1000000.0 / 5000, d = disk.m_miredScale;
  EXPECT_DOUBLE_EQ(disk.MembershipAt(m0, n1), 1.0);
  // Membership falls with the square of the distance in scale units: half a unit gives 1 - 0.25 =
  // 0.75, and the whole unit on the next line gives 0.
  EXPECT_NEAR(disk.MembershipAt(m0 + 0.5 * d, n1), 0.75, 1e-12);
  EXPECT_DOUBLE_EQ(disk.MembershipAt(m0, n1 + 0.004), 0.0);

  // An elongated region: 1 along the segment between its foci.
  EXPECT_EQ(sun->m_degenerate, 0);
  // The foci are (200 mired, 0.002) and (181.82 mired, 0.004). The second point checked is halfway
  // between them, at 190.91 mired and 0.003.
  EXPECT_NEAR(sun->MembershipAt(1000000.0 / 5000, 0.002), 1.0, 1e-12);
  EXPECT_NEAR(sun->MembershipAt(0.5 * (1000000.0 / 5000 + 1000000.0 / 5500), 0.003), 1.0, 1e-12);

  // Coinciding temperatures or tints are refused and leave the light as it was.
  RavKAWBIlluminant keep = disk;
  // Equal temperatures or equal tints would make a scale of 0, and distances are measured in units
  // of that scale.
  EXPECT_EQ(keep.Set(&t1, &t1, &n1, &n2, 0, -10, nullptr), -1);
  EXPECT_EQ(keep.Set(&t1, &t2, &n1, &n1, 0, -10, nullptr), -1);
  const double zero = 0;
  // A temperature of 0 K has no mired value. The test asks only for a failure here, not for a
  // certain code.
  EXPECT_NE(keep.Set(&zero, &t2, &n1, &n2, 0, -10, nullptr), 0);
  EXPECT_DOUBLE_EQ(keep.m_miredScale, disk.m_miredScale);

  RavZVector2 box[12];
  ASSERT_EQ(sun->GetBoxPoints(box), 0);
  // The box reaches one scale unit beyond the foci: point 0 lies a tint unit above the 5500 K
  // focus, point 5 lies 15.15 mired beside it, at 166.67, and point 6 belongs to the 5000 K focus.
  EXPECT_NEAR(box[0].x, 1000000.0 / 5500, 1e-9);
  EXPECT_NEAR(box[0].y, 0.004 + 0.003, 1e-12);
  EXPECT_NEAR(box[5].x, 1000000.0 / 5500 - sun->m_miredScale, 1e-9);
  EXPECT_NEAR(box[6].x, 1000000.0 / 5000, 1e-9);
}

TEST(RavKAWBEstimateElement, WeightsAndCapacity) {
  const double t1 = 5000, t2 = 6000, n1 = 0.004, n2 = 0.008;
  RavKAWBIlluminant l;
  ASSERT_EQ(l.Set(&t1, &t2, &n1, &n2, 0, -10, nullptr), 0);
  RavKAWBEstimateElement el;
  const double zero = 0;
  // One light of weight 0 with room for one more. The largest weight is then 0, and its inverse
  // must be stored as 0 instead of being divided out.
  ASSERT_EQ(el.Set(3.0, &l, 1, &zero, 1), 0);
  EXPECT_EQ(el.m_maxWeight, 0);
  EXPECT_EQ(el.m_invMaxWeight, 0);
  // Adding a light brings the totals up to date: the maximum becomes 4, its inverse 1 / 4 = 0.25
  // and the sum 0 + 4. This also uses up the spare place.
  ASSERT_EQ(el.Add(l, 4.0), 0);
  EXPECT_DOUBLE_EQ(el.m_maxWeight, 4.0);
  EXPECT_DOUBLE_EQ(el.m_invMaxWeight, 0.25);
  EXPECT_DOUBLE_EQ(el.m_weightSum, 4.0);
  EXPECT_EQ(el.Add(l, 1.0), -1);  // full
  // Without weights every light weighs 1.
  ASSERT_EQ(el.Set(3.0, &l, 1, nullptr, 0), 0);
  EXPECT_DOUBLE_EQ(el.GetWeight(0), 1.0);
  EXPECT_DOUBLE_EQ(el.m_invMaxWeight, 1.0);
  // Copies are deep.
  RavKAWBEstimateElement copy(el);
  // Different buffers mean that a later change to one element's lights cannot reach the other.
  EXPECT_NE(copy.m_lights.GetData(), el.m_lights.GetData());
  EXPECT_EQ(copy.GetCount(), 1);
}

TEST(RavKAWBEstimate, ReadIniSectionsAndDefaults) {
  RavKAWBEstimate e;
  {
    EstimateIni f(std::string(kOneElement) +
                  "[AWBParam]\nCalcKind=K1\nBlockDivNum=32\nStepX=2\nStepY=3\nAPercent=25\nLinearFact=0.8\n"
                  "CAA=CAA1\n");
    ASSERT_EQ(f.status, 0);
    ASSERT_EQ(e.ReadIni(&f.ini), 0);
  }
  EXPECT_DOUBLE_EQ(e.m_BFact, 0.9);
  EXPECT_EQ(e.m_ACntMin, 4);
  EXPECT_EQ(e.m_bLastIsFlash, 1);
  EXPECT_DOUBLE_EQ(e.m_SLimitFactMax, 0.8);  // default
  // The names in the text are stored as numbers: "K1" becomes 1 here, and "CAA1" becomes 1 in
  // m_CAA.
  EXPECT_EQ(e.m_CalcKind, 1);
  EXPECT_EQ(e.m_BlockDivNum, 32);
  EXPECT_EQ(e.m_StepY, 3);
  EXPECT_EQ(e.m_APercent, 25);
  EXPECT_EQ(e.m_HistDivChannel, 1);  // "AWBParam" without it: blue
  EXPECT_EQ(e.m_CAA, 1);
  ASSERT_EQ(e.GetElementCount(), 1);
  EXPECT_DOUBLE_EQ(e.GetElement(0)->m_bv, 7.5);
  // The weight is the first number of the "Illuminant000" line, ahead of the temperatures and
  // tints.
  EXPECT_DOUBLE_EQ(e.GetElement(0)->GetWeight(0), 2.0);
  EXPECT_TRUE(e.m_correct.IsEmpty());  // no "AWBCorrect": success, empty table

  // A missing "AWBParam" key fails and leaves the parameters as they were.
  {
    // CalcKind and BlockDivNum are present and readable, but the keys after them are not there.
    // The old 1 and 32 must survive, so no parameter may be stored before all of them have been
    // read.
    EstimateIni f(std::string(kOneElement) + "[AWBParam]\nCalcKind=K0\nBlockDivNum=8\n");
    EXPECT_EQ(e.ReadIni(&f.ini), -1);
    EXPECT_EQ(e.m_CalcKind, 1);
    EXPECT_EQ(e.m_BlockDivNum, 32);
  }
}

TEST(RavKAWBEstimate, BrokenTextKeepsTheOldElements) {
  struct Case {
    const char* what;
    std::string text;
    int16_t status;
  };
  // Announces two elements but gives only a good first one. The cases built on it fail in the
  // second, when the first has already been read, and so show that a half-read list never replaces
  // the old one.
  const std::string head = "[AWBEstimate]\nNUM=2\n[AWBEstimateElement00]\nBv=7\nIlluminantNum=1\n"
                           "Illuminant000=1,5000,5500,0.003,0.006,4500,0.002\n";
  const Case cases[] = {
      {"no estimate section", "[Other]\nNUM=1\n", -1},
      {"NUM 0", "[AWBEstimate]\nNUM=0\n", -1},
      {"NUM above the bound", "[AWBEstimate]\nNUM=65\n", -1},
      {"second element missing", head, -1},
      {"too few numbers", head + "[AWBEstimateElement01]\nBv=3\nIlluminantNum=1\nIlluminant000=1,5000,5500\n", -1},
      {"light count above the bound", head + "[AWBEstimateElement01]\nBv=3\nIlluminantNum=257\n", -1},
      {"degenerate light", head + "[AWBEstimateElement01]\nBv=3\nIlluminantNum=1\n"
                                  "Illuminant000=1,5000,5000,0.003,0.006,0,-10\n", -1},
      {"not a number", head + "[AWBEstimateElement01]\nBv=nan\nIlluminantNum=1\n"
                              "Illuminant000=1,5000,5500,0.003,0.006,4500,0.002\n", -1},
      {"infinite weight", head + "[AWBEstimateElement01]\nBv=3\nIlluminantNum=1\n"
                                 "Illuminant000=inf,5000,5500,0.003,0.006,4500,0.002\n", -1},
  };
  for (const Case& c : cases) {
    RavKAWBEstimate e;
    ASSERT_EQ(e.MakeUpIlluminants(), 0);
    EstimateIni f(c.text);
    EXPECT_EQ(e.ReadIni(&f.ini), c.status) << c.what;
    EXPECT_EQ(e.GetElementCount(), 5) << c.what;
    // The count alone could match by chance; 9.48 is the brightness of the first built-in element
    // and shows that the old list is still there.
    EXPECT_DOUBLE_EQ(e.GetElement(0)->m_bv, 9.48) << c.what;
  }
}

TEST(RavKAWBCorrectTbl, ReadLookupAndBounds) {
  const std::string base = std::string(kOneElement) + "[AWBCorrect]\nTopLeft=0.1,0.2\nStep=0.01,0.02\n";
  {
    RavKAWBEstimate e;
    // Each row holds one x,y offset pair per column, so a width of 2 needs four numbers.
    EstimateIni f(base + "TblWidth=2\nTblHeight=2\nTbl000=0.001,0.002,0.003,0.004\nTbl001=0,0,-0.001,0.5\n");
    ASSERT_EQ(e.ReadIni(&f.ini), 0);
    ASSERT_FALSE(e.m_correct.IsEmpty());
    RavZVector2 p(0.111, 0.2);  // column 1, row 0
    // The point is (0.111 - 0.1) / 0.01 = 1.1 steps along, in column 1, so the pair 0.003,0.004 is
    // added to it.
    ASSERT_EQ(e.m_correct.Lookup(&p), 0);
    EXPECT_NEAR(p.x, 0.114, 1e-12);
    EXPECT_NEAR(p.y, 0.204, 1e-12);
    RavZVector2 outside(0.2, 0.2);
    // 0.2 lies ten steps along in a table two columns wide, and a point off the table is refused
    // instead of being moved to its edge.
    EXPECT_EQ(e.m_correct.Lookup(&outside), -1);
    int32_t c = 0, r = 0;
    // Quotients beyond the range of int32_t are limited to its ends, because converting such a
    // double directly is undefined in C++.
    e.m_correct.GetCell(&c, &r, RavZVector2(1e300, -1e300));
    EXPECT_EQ(c, INT32_MAX);
    EXPECT_EQ(r, INT32_MIN);
  }
  struct Case {
    const char* what;
    std::string rows;
    int16_t status;
    bool elementsReplaced;
  };
  // A size that is not positive counts as having no table and succeeds; the other cases fail. In
  // every case the single element from the text has already taken the place of the five built-in
  // ones, and the table ends up empty.
  const Case cases[] = {
      {"size not positive", "TblWidth=0\nTblHeight=2\n", 0, true},
      {"short row", "TblWidth=2\nTblHeight=1\nTbl000=0.001,0.002,0.003\n", -1, true},
      {"long row", "TblWidth=1\nTblHeight=1\nTbl000=0.001,0.002,0.003,0.004\n", -1, true},
      {"missing row", "TblWidth=1\nTblHeight=2\nTbl000=0.001,0.002\n", -1, true},
      {"too many cells", "TblWidth=65537\nTblHeight=1\n", -1, true},
      {"width times height above the bound", "TblWidth=300\nTblHeight=300\n", -1, true},
      {"missing key", "TblWidth=1\n", -1, true},
  };
  for (const Case& c : cases) {
    RavKAWBEstimate e;
    ASSERT_EQ(e.MakeUpIlluminants(), 0);
    EstimateIni f(base + c.rows);
    EXPECT_EQ(e.ReadIni(&f.ini), c.status) << c.what;
    EXPECT_TRUE(e.m_correct.IsEmpty()) << c.what;
    EXPECT_EQ(e.GetElementCount(), c.elementsReplaced ? 1 : 5) << c.what;
  }
}

TEST(RavKAWBEstimate, CloneCopiesEverything) {
  RavKAWBEstimate e;
  ASSERT_EQ(e.MakeUpIlluminants(), 0);
  e.SetParam(1, 48, 2, 2, 30, 7, 0.5, 0);
  RavZObjContainer<RavKAWBEstimate> held(e.Clone());
  RavKAWBEstimate* c = held.GetObject();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetElementCount(), 5);
  // The sixth argument of SetParam, 7, shows that the clone carries the parameters as well as the
  // elements.
  EXPECT_EQ(c->m_HistDivChannel, 7);
  EXPECT_EQ(c->GetElement(3)->GetCount(), 10);
  EXPECT_NE(c->GetElement(3)->m_lights.GetData(), e.GetElement(3)->m_lights.GetData());
}

}  // namespace
