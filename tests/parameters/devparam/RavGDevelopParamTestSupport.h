// Fixtures of the development-parameter tests: retouch data with several
// cells and records, and a parameter with every part the text keeps filled
// with values other than the defaults.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RavZ/tccb/RavZPixelCopyElm.h"
#include "RavZ/tccb/RavZPixelCopyParam.h"
#include "parameters/devparam/RavGDevelopParam.h"

// Retouch data over three cells (one far right, so the grid is wide), with
// records of one to three sources; seed varies the coordinates.
inline RavZPixelCopyParam* RavGDPTestPixelCopy(int32_t seed = 0) {
  RavZPixelCopyElmList list;
  const int32_t points[][2] = {{5 + seed, 7}, {6 + seed, 7}, {100, 90 + seed}, {300, 10}};
  int32_t n = 1;
  for (const auto& p : points) {
    RavZPixelCopyElm e(p[0], p[1]);
    for (int32_t k = 0; k < n; ++k) e.m_sources.Add(p[0] + 3 + k, p[1] + 1, 100 * (k + 1) + seed);
    list.Append(e);
    n = n % 3 + 1;
  }
  auto* param = new RavZPixelCopyParam(0);
  EXPECT_EQ(param->Build(list, 1, nullptr, 0), 0);
  EXPECT_TRUE(param->IsValid());
  return param;
}

// A raw parameter whose header, appendix, sets, geometry, paths, EXIF edits
// and pixel copy all differ from the defaults.  No ";" in its texts (the
// preprocessor would cut them).
inline void RavGDPTestPopulate(RavGDevelopParam* p, bool withPixelCopy = true) {
  p->RAW = true;
  p->REPLACEDEFAULT = true;
  p->LOCK = true;
  p->UPDATETIME.SetFields(2024, 5, 17, 13, 45, 9);
  p->SetUserOrientation(6);
  p->USER_MARK = 0x2a;
  p->SetTitle("Evening harbour");
  p->SetUserComment(2, "first line\r\nsecond \\ line");
  p->PresetCategory = 4;
  p->PresetCategoryMask = 0x1881ffe;
  p->SensorWidth = 23.7;
  p->SensorHeight = 15.6;
  p->AnalogR = 1.25;
  p->AnalogG = 1.0;
  p->AnalogB = 1.5;
  p->MARINETASTEFLAG = true;
  RavGDevelopParamAppendix a;
  a.SetCameraName("KX-7 Pro");
  a.SetISO(400);
  a.SetExposureTime(1.0 / 250);
  a.SetFNumber(5.6);
  a.SetFocalLength(35);
  a.SetTiffJpegDevelop(true);
  p->SetAppendix(&a);
  p->Tmc.SetMethod(RavGDPTypeDefine::TMC_CAMERA);
  {
    RavGDPDA r(*p->DA.GetRecord(RavGDPTypeDefine::DA_TELMORAN15));
    r.bSet = true;
    ASSERT_EQ(r.Set(700, 40, 2, 120, 30, 128, true, true, false), 0);
    ASSERT_EQ(p->DA.SetRecord(RavGDPTypeDefine::DA_TELMORAN15, &r, true), 0);
    p->DA.SetMethod(RavGDPTypeDefine::DA_TELMORAN15);
  }
  {
    RavGDPBrightness r(*p->Brightness.GetRecord(0));
    ASSERT_EQ(r.Set(0.7, -0.3, 0.5, 1), 0);
    ASSERT_EQ(p->Brightness.SetRecord(0, &r, true), 0);
  }
  {
    RavGDPWB r(*p->WB.GetRecord(RavGDPTypeDefine::WB_SET));
    r.bSet = true;
    r.WBR = 1.8;
    r.WBB = 1.3;
    ASSERT_EQ(p->WB.SetRecord(RavGDPTypeDefine::WB_SET, &r, true), 0);
    p->WB.SetMethod(RavGDPTypeDefine::WB_SET);
  }
  {
    RavGDPSharp r(*p->Sharp.GetCurrentRecord());
    ASSERT_EQ(r.Set(300, 600, 12.5, 90, 20), 0);
    ASSERT_EQ(p->Sharp.SetRecord(static_cast<uint32_t>(p->Sharp.GetMethod()), &r, true), 0);
  }
  {
    RavGDPTone r(*p->Tone.GetRecord(2));
    r.bSet = true;
    r.Contrast = 1.2;
    r.ContrastCenter = 0.4;
    r.bNewToneMode = true;
    ASSERT_EQ(p->Tone.SetRecord(2, &r, true), 0);
    p->Tone.SetMethod(2);
  }
  {
    RavGDPRotAffine r(*p->RotAffine.GetRecord(1));
    r.bSet = true;
    r.bRotateAng = true;
    r.RotateAng = 0.05;
    ASSERT_EQ(p->RotAffine.SetRecord(1, &r, true), 0);
    p->RotAffine.SetMethod(1);
  }
  {
    RavGDPUSM r(*p->USM.GetRecord(1));
    r.bSet = true;
    r.FACTOR = 120;
    r.RADIUS = 1.5;
    ASSERT_EQ(p->USM.SetRecord(1, &r, true), 0);
    p->USM.SetMethod(1);
  }
  const int32_t incidental[2] = {1600, 1200};
  p->SetIncidentalOutputSize(incidental);
  RavYPathSpecA src, dst;
  ASSERT_EQ(src.SetFileName("/photos/2024/IMG_0042.kvr"), 0);
  ASSERT_EQ(dst.SetFileName("/exports/IMG_0042.tif"), 0);
  p->SetSrcPathSpec(&src);
  p->SetDstPathSpec(&dst);
  const RavZRect out(10, 20, 3010, 2020), image(0, 0, 4000, 3000);
  p->SetRect(&out);
  const int32_t size[2] = {1500, 1000};
  p->SetOutputSize(size);
  p->SetFullSizeMode(true);
  p->SetRect2(&image);
  p->ExifEditInfo.SetString("Artist", "K. Lindqvist");
  p->ExifEditInfo.SetMarkedValue("Lens", "35mm f/2", true);
  p->ExifEditInfo.SetString("UserComment", "line1\r\nline2");
  if (withPixelCopy) p->PixelCopy.SetObject(RavGDPTestPixelCopy());
}
