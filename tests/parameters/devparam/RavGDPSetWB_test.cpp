// The white-balance set: its text, its conversion into the raw-read
// parameter, the transfers through colour temperature and target colour, and
// the records the camera gives.
#include <gtest/gtest.h>

#include <string>

#include "RavE/pipeline/RavERawInfo.h"
#include "RavGDPTestSupport.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "parameters/devparam/RavGDPSetCM.h"
#include "parameters/devparam/RavGDPSetWB.h"

namespace {

int16_t ReadWB(RavGDPSetWB* wb, const std::string& text) {
  RavZIniFileIO ini;
  RavGDPTestReadText(&ini, text);
  return wb->Read(&ini);
}

std::string WriteWB(const RavGDPSetWB& wb) {
  RavZIniFileIO ini;
  EXPECT_EQ(wb.Write(&ini), 0);
  return RavGDPTestWriteText(&ini);
}

TEST(RavGDPSetWB, TextRecords) {
  RavGDPSetWB wb;
  EXPECT_EQ(ReadWB(&wb, "[WB_METHOD]\nMETHOD=l_fluorescent_white\n[WB_L_FLUORESCENT_WHITE]\nWBR=2\nWBB=1.5\n"
                        "[WB_K_SHADY]\nKelvin=5000\n[WB_AUTO]\nKelvin=4000\n[WB_SET]\nWBR=1.8\nWBB=1.2\n"
                        "WBRAdjust=5\nWBBAdjust=1\nOBShift=0.2\nHueValue=0.5\n"),
            0);
  EXPECT_EQ(wb.GetMethod(), 21);
  EXPECT_EQ(wb.GetWBR(), 2.0);
  const RavGDPWB& shady = *wb.GetRecord(28);
  EXPECT_TRUE(shady.bSet);
  EXPECT_FALSE(shady.bGainSet);
  EXPECT_EQ(shady.WBR, 1.0);
  EXPECT_EQ(shady.Kelvin, 5000.0);
  EXPECT_FALSE(wb.GetRecord(3)->bSet);  // automatic without valid gains
  const RavGDPWB& set = *wb.GetRecord(2);
  EXPECT_EQ(set.WBRAdjust, 1.0);  // 5 refused: both back to 1
  EXPECT_EQ(set.OBShift, 0.0);
  EXPECT_EQ(set.HueValue, 0.5);
  // Without a WB_NONE section NONE is still present with gains 1, 1.
  EXPECT_TRUE(wb.GetRecord(0)->bSet);
  EXPECT_EQ(wb.GetRecord(0)->WBB, 1.0);

  const std::string text = WriteWB(wb);
  EXPECT_EQ(text.find("WB_K_SHADY"), std::string::npos);  // no valid gains: left out
  EXPECT_NE(text.find("[WB_SET]\r\nWBR=1.8\r\nWBB=1.2\r\nWBRAdjust=1\r\nWBBAdjust=1\r\nOBShift=0\r\nHueValue=0.5\r\n"),
            std::string::npos);
  RavGDPSetWB back;
  ReadWB(&back, text);
  EXPECT_EQ(WriteWB(back), text);

  // An unknown method is no keyword: NONE and -25002.
  EXPECT_EQ(ReadWB(&wb, "[WB_METHOD]\nMETHOD=99\n"), RAVZ_ST_DP_METHOD_MISSING);
  EXPECT_EQ(wb.GetMethod(), 0);
}

TEST(RavGDPSetWB, WriteOrderSwapsTheFluorescentPairs) {
  RavGDPSetWB wb;
  RavGDPWB r;
  r.bSet = true;
  for (uint32_t i : {8u, 9u, 10u, 11u, 19u, 20u, 21u, 22u}) ASSERT_EQ(wb.SetRecord(i, &r, false), 0);
  const std::string text = WriteWB(wb);
  const char* order[] = {"[WB_C_FLUORESCENT_DAYLIGHT]", "[WB_C_FLUORESCENT_WHITE]",
                         "[WB_C_FLUORESCENT_DAYTIMEWHITE]", "[WB_C_TUNGSTEN]",
                         "[WB_L_FLUORESCENT_DAYLIGHT]", "[WB_L_FLUORESCENT_WHITE]",
                         "[WB_L_FLUORESCENT_DAYTIMEWHITE]", "[WB_L_TUNGSTEN]"};
  size_t last = 0;
  for (const char* name : order) {
    const size_t at = text.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last) << name;
    last = at;
  }
}

TEST(RavGDPSetWB, RawReadConversion) {
  struct Case {
    uint32_t method;
    int32_t code;
    double red;
  };
  // SET with gain 2 and adjustment 1.5 passes 3; the camera presets pass
  // their codes and the adjustment.
  const Case cases[] = {{2, 2, 3.0},  {10, 19, 1.5}, {9, 21, 1.5}, {5, 11, 1.5},
                        {13, 5, 1.5}, {15, 29, 1.5}, {25, 2, 3.0}, {1, 3, 1.5}};
  for (const Case& c : cases) {
    RavGDPSetWB wb;
    RavGDPWB r;
    r.bSet = true;
    ASSERT_EQ(r.Set(2.0, 1.2, 1.5, 1.0, 0.05, 0), 0);
    ASSERT_EQ(wb.SetRecord(c.method, &r, false), 0);
    ASSERT_EQ(wb.SetMethod(c.method), 0);
    RavBRawReadParam param;
    RavZCacheManKey key;
    ASSERT_EQ(wb.MakeUpRawReadParam(&param, nullptr, &key, nullptr), 0);
    double red = 0;
    double blue = 0;
    EXPECT_EQ(param.GetWB(&red, &blue, nullptr, nullptr), c.code) << c.method;
    const bool takesValues = c.code == 2 || c.code == 3 || c.code == 5 || (c.code >= 11 && c.code <= 25);
    EXPECT_DOUBLE_EQ(red, takesValues ? c.red : 1.0) << c.method;
    EXPECT_EQ(param.OBShift, 0.05);
    EXPECT_TRUE(key.IsSet());
  }
  RavGDPSetWB none;
  RavBRawReadParam param;
  RavZCacheManKey key;
  ASSERT_EQ(none.MakeUpRawReadParam(&param, nullptr, &key, nullptr), 0);
  EXPECT_EQ(param.GetWB(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(RavGDPSetWB, ImportNeedsTheSourceMethodHere) {
  RavGDPSetWB src;
  RavGDPWB r;
  r.bSet = true;
  ASSERT_EQ(r.SetGains(2.2, 1.1), 0);
  ASSERT_EQ(src.SetRecord(30, &r, false), 0);
  ASSERT_EQ(src.SetMethod(30), 0);
  RavGDPSetWB dst;
  const RavGDPSetWB before(dst);
  EXPECT_EQ(dst.Import(&src, nullptr, nullptr, true, false, false, false), 0);
  EXPECT_TRUE(dst.IsEqual(&before));
  EXPECT_EQ(dst.GetMethod(), 0);

  // With the record here the conversion through temperature is needed; the
  // colour-mode sets cannot convert yet, so with keep-on-failure the gains
  // are taken unchanged.
  ASSERT_EQ(dst.SetRecord(30, &r, false), 0);
  RavGDPWB other;
  other.bSet = true;
  ASSERT_EQ(other.SetGains(1.5, 1.5), 0);
  ASSERT_EQ(dst.SetRecord(30, &other, false), 0);
  RavGDPSetCM cm;
  EXPECT_EQ(dst.Import(&src, &cm, &cm, true, false, false, false), -1);
  EXPECT_EQ(dst.GetRecord(30)->WBR, 1.5);
  EXPECT_EQ(dst.Import(&src, &cm, &cm, true, false, true, true), 0);
  EXPECT_EQ(dst.GetMethod(), 30);
  EXPECT_EQ(dst.GetRecord(30)->WBR, 2.2);
}

// Target-colour operations as the per-file document gives them: here the
// colour is just the product of gain and adjustment.
int16_t FakeTargetColor(RavZVector2* out, const RavZVector2&, double adjR, double adjB, double gainR, double gainB,
                        const RavGDPSetCM*) {
  *out = RavZVector2(adjR * gainR, adjB * gainB);
  return 0;
}

int16_t FakeTargetWB(double* adjR, double* adjB, const RavZVector2&, const RavZVector2& target, double gainR,
                     double gainB, const RavGDPSetCM*) {
  *adjR = target.x / gainR;
  *adjB = target.y / gainB;
  return 0;
}

TEST(RavGDPSetWB, AdjustmentsTravelAsColour) {
  RavGDPSetWB wb;
  RavGDPWB a;
  a.bSet = true;
  ASSERT_EQ(a.Set(2.0, 1.0, 1.2, 0.9, 0, 0), 0);
  RavGDPWB b;
  b.bSet = true;
  ASSERT_EQ(b.Set(1.6, 1.5, 1.0, 1.0, 0, 0), 0);
  ASSERT_EQ(wb.SetRecord(16, &a, false), 0);
  ASSERT_EQ(wb.SetRecord(17, &b, false), 0);
  RavGDPSetCM cm;
  // Without the document's operations the adjustment stays.
  ASSERT_EQ(wb.CarryAdjust(17, 16, &cm), 0);
  EXPECT_EQ(wb.GetRecord(17)->WBRAdjust, 1.0);

  RavGSetTargetColorHooks(FakeTargetColor, FakeTargetWB);
  ASSERT_EQ(wb.CarryAdjust(17, 16, &cm), 0);
  EXPECT_DOUBLE_EQ(wb.GetRecord(17)->WBRAdjust, 2.0 * 1.2 / 1.6);
  EXPECT_DOUBLE_EQ(wb.GetRecord(17)->WBBAdjust, 0.9 / 1.5);

  // The automatic record takes the source's gains and keeps its colour.
  RavGDPSetWB src;
  RavGDPWB autoRecord;
  autoRecord.bSet = true;
  ASSERT_EQ(autoRecord.SetGains(2.4, 1.2), 0);
  ASSERT_EQ(src.SetRecord(3, &autoRecord, false), 0);
  RavGDPWB mine;
  mine.bSet = true;
  ASSERT_EQ(mine.Set(2.0, 1.5, 1.2, 1.0, 0, 0), 0);
  ASSERT_EQ(wb.SetRecord(3, &mine, false), 0);
  EXPECT_EQ(wb.TakeAutoFrom(&src, &cm), 0);
  EXPECT_EQ(wb.GetRecord(3)->WBR, 2.4);
  EXPECT_DOUBLE_EQ(wb.GetRecord(3)->WBRAdjust, 2.0 * 1.2 / 2.4);
  RavGSetTargetColorHooks(nullptr, nullptr);

  RavGDPSetWB empty;
  EXPECT_EQ(wb.TakeAutoFrom(&empty, &cm), 1);
}

TEST(RavGDPSetWB, RecordsFromTheRawDescription) {
  RavERawInfo raw;
  raw.m_wbAsShot.Set(2.1, 1.4, 5200, -10);
  raw.m_presets[4].m_wb.Set(1.9, 1.8, 4000, -10);  // fluorescent white
  RavGDPSetWB wb;
  RavGDPWB r;
  r.bSet = true;
  for (uint32_t i : {1u, 10u, 9u}) ASSERT_EQ(wb.SetRecord(i, &r, false), 0);
  ASSERT_EQ(wb.SetFromRawInfo(&raw, nullptr), 0);
  EXPECT_EQ(wb.GetRecord(1)->WBR, 2.1);
  EXPECT_EQ(wb.GetRecord(10)->WBR, 1.9);
  EXPECT_EQ(wb.GetRecord(9)->WBR, 1.0);  // a preset the camera does not give
  EXPECT_EQ(wb.SetFromRawInfo(nullptr, nullptr), -1);

  // Without an as-shot white balance the camera record goes, and so does a
  // camera method.
  RavERawInfo bare;
  ASSERT_EQ(wb.SetMethod(1), 0);
  ASSERT_EQ(wb.SetFromRawInfo(&bare, nullptr), 0);
  EXPECT_FALSE(wb.GetRecord(1)->bSet);
  EXPECT_EQ(wb.GetMethod(), 0);
  // The second camera white balance brings it back (no title without a
  // host).
  bare.m_wbAsShot2.Set(1.7, 1.3, 0, -10);
  ASSERT_EQ(wb.SetFromRawInfo(&bare, nullptr), 0);
  EXPECT_TRUE(wb.GetRecord(1)->bSet);
  EXPECT_EQ(wb.GetRecord(1)->WBB, 1.3);
  EXPECT_TRUE(wb.GetRecord(1)->GetTitle().IsEmpty());
}

}  // namespace
