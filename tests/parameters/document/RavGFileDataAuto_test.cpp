// Automatic settings of a document: the scan's exposure and gains as they
// are stored in the parameter, and the two target-colour calculations.
#include <gtest/gtest.h>

#include <cmath>

#include "document_test_support.h"

namespace {

// Lets the tests choose what a scan would have found, so the rounding and limits applied on the
// way into the parameter can be checked with exact numbers.
class DocAuto : public DocumentTest {
 protected:
  // A document whose scan manager answers the given automatic results.
  std::unique_ptr<RavGFileData> WithScan(double stops, double red, double blue) {
    auto doc = Document({Kvr("IMG.kvr")});
    // EXPECT is used because an ASSERT needs a function that returns void, and this one returns
    // the document.
    EXPECT_NE(doc->GetCurrentDevelopParam(), nullptr);
    auto* scan = new DocFakeManager;
    scan->SetCachedExposure(stops);
    scan->SetCachedWB(red, blue);
    // The underwater slot gets the same gains, so a test sees the same input whichever of the two
    // is read.
    scan->SetCachedUnderWaterWB(red, blue);
    doc->m_ScanManager.SetObject(scan);
    return doc;
  }
};

TEST_F(DocAuto, ExposureAndGainsAsStored) {
  UseVersion(30);
  // Stops are rounded to 0.01 and held within -3 to 3, gains within 0 to 9.9. So 4.237 is stored
  // as 3.00, -0.004 rounds to 0.00 and -0.006 to -0.01, while the gains 12.0 and -0.25 become 9.9
  // and 0.0.
  const struct {
    double stops, red, blue;
    double storedStops, storedRed, storedBlue;
  } cases[] = {{4.237, 12.0, -0.25, 3.00, 9.9, 0.0},
               {-0.004, 2.0, 1.5, 0.00, 2.0, 1.5},
               {-0.006, 0.5, 9.0, -0.01, 0.5, 9.0},
               {-7.5, 1.0, 1.0, -3.00, 1.0, 1.0}};
  for (const auto& c : cases) {
    // Each case needs a new document, since a parameter that is already resolved is not resolved
    // again.
    auto doc = WithScan(c.stops, c.red, c.blue);
    ASSERT_EQ(doc->ResolveAutoDevelopParam(true, false, 8, 160, nullptr), 0) << c.stops;
    const RavGDevelopParam* p = doc->GetCurrentDevelopParam();
    const RavGDPBrightness* b = p->Brightness.GetRecord(RavGDPTypeDefine::BRIGHTNESS_RELATIVE_CAMERA_AUTO);
    EXPECT_TRUE(b->bSet);
    EXPECT_NEAR(b->BiasEV, c.storedStops, 1e-12) << c.stops;
    const RavGDPWB* w = p->WB.GetRecord(RavGDPTypeDefine::WB_AUTO);
    EXPECT_TRUE(w->bSet);
    EXPECT_NEAR(w->WBR, c.storedRed, 1e-12) << c.red;
    EXPECT_NEAR(w->WBB, c.storedBlue, 1e-12) << c.blue;
    EXPECT_TRUE(doc->IsParamChanged());

    // Resolved: nothing to do, and no scan manager is made.
    auto other = Document({Path("IMG.kvr")});
    ASSERT_NE(other->GetCurrentDevelopParam(), nullptr);
    other->SetDevelopParam(p, false);
    // Status 1 means there was nothing to resolve, as against 0 for results stored and -1 for
    // results refused.
    EXPECT_EQ(other->ResolveAutoDevelopParam(true, false, 8, 160, nullptr), 1);
    EXPECT_EQ(other->ResolveAutoDevelopParamIfNeeded(true, nullptr), 1);
    EXPECT_FALSE(other->m_ScanManager);
  }
  // Halves round upwards on both sides of zero: 0.005 gives 0.01, but -0.005 gives 0.0. A huge
  // value stops at 2147483647 hundredths instead of overflowing a 32-bit integer.
  EXPECT_EQ(RavGRoundTo001(0.005), 0.01);
  EXPECT_EQ(RavGRoundTo001(-0.005), 0.0);
  EXPECT_EQ(RavGRoundTo001(1e300), 2147483647.0 * 0.01);
  EXPECT_EQ(RavGClampAutoWBGain(-1.0), 0.0);
  EXPECT_EQ(RavGClampAutoWBGain(12.0), 9.9);
}

// With the marine switch on, the gain limit is 99.0 instead of 9.9, so 120.0 is stored as 99.0,
// and the marine record is filled as well.
TEST_F(DocAuto, UnderwaterLimitAndFailedScans) {
  RavGSetSwitch(RavGSwitch::MarineVersion, true);
  UseVersion(30);
  auto doc = WithScan(0.5, 120.0, 2.0);
  ASSERT_EQ(doc->ResolveAutoDevelopParam(true, false, 8, 160, nullptr), 0);
  const RavGDevelopParam* p = doc->GetCurrentDevelopParam();
  EXPECT_NEAR(p->WB.GetRecord(RavGDPTypeDefine::WB_AUTO)->WBR, 99.0, 1e-12);
  EXPECT_TRUE(p->WB.GetRecord(RavGDPTypeDefine::WB_MARINE_AUTO)->bSet);
  RavGSetSwitch(RavGSwitch::MarineVersion, false);

  // A result that is not a number is refused; the parameter stays.
  auto bad = WithScan(std::nan(""), 1.0, 1.0);
  // The address is kept to show that a refused result leaves the same parameter object in place.
  const RavGDevelopParam* before = bad->GetCurrentDevelopParam();
  EXPECT_EQ(bad->ResolveAutoDevelopParam(true, false, 8, 160, nullptr), -1);
  EXPECT_EQ(bad->GetCurrentDevelopParam(), before);
  // An infinite gain is refused too; it is not cut down to the upper limit as a large finite one
  // would be.
  auto badGain = WithScan(0.0, INFINITY, 1.0);
  EXPECT_EQ(badGain->ResolveAutoDevelopParam(true, false, 8, 160, nullptr), -1);
}

TEST_F(DocAuto, TargetColourCalculations) {
  auto doc = Document({Kvr("IMG.kvr")});
  const RavGDevelopParam* p = doc->GetCurrentDevelopParam();
  ASSERT_NE(p, nullptr);
  const RavGDPSetCM* cm = &p->CM;
  const RavZVector2 d65 = RavGD65WhiteUV();
  double r = 0, b = 0;
  // Equal source and target need no correction, so both ratios are 1. In the other direction,
  // ratios of 1 must hand a colour back unchanged.
  ASSERT_EQ(RavGFileData::CalcTargetWB(&r, &b, d65, d65, 2.0, 1.5, cm), 0);
  EXPECT_NEAR(r, 1.0, 1e-12);
  EXPECT_NEAR(b, 1.0, 1e-12);
  RavZVector2 out;
  const RavZVector2 warm(0.22, 0.49);
  ASSERT_EQ(RavGFileData::CalcTargetColor(&out, warm, 1.0, 1.0, 2.0, 1.5, cm), 0);
  EXPECT_NEAR(out.x, warm.x, 1e-12);
  EXPECT_NEAR(out.y, warm.y, 1e-12);

  // The ratios found carry the source onto the target.
  const RavZVector2 target(0.205, 0.475);
  // The two calculations are inverses: the first finds the ratios from source to target, the
  // second applies them to the source. The round trip is allowed 1e-6, more than the 1e-12 of the
  // identity cases.
  ASSERT_EQ(RavGFileData::CalcTargetWB(&r, &b, d65, target, 2.0, 1.5, cm), 0);
  ASSERT_EQ(RavGFileData::CalcTargetColor(&out, d65, r, b, 2.0, 1.5, cm), 0);
  EXPECT_NEAR(out.x, target.x, 1e-6);
  EXPECT_NEAR(out.y, target.y, 1e-6);
  // Installed as the parameter layer's operations.
  double r2 = 0, b2 = 0;
  // The free function has to end in the same calculation, which is why the red ratio is compared
  // for exact equality.
  ASSERT_EQ(RavGCalcTargetWB(&r2, &b2, d65, target, 2.0, 1.5, cm), 0);
  EXPECT_EQ(r2, r);
  EXPECT_EQ(RavGFileData::CalcTargetWB(&r, &b, d65, target, 2.0, 1.5, nullptr), -1);
}

}  // namespace
