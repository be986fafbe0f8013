// The record the codec develops a ".kvr" with, as far as the chain reads it
// from demosaicing on: KX16 row 203 at strength 100 with pre-pass 150, no
// noise length, DC level 80, band switch on with band level 0, layout 128,
// no low-pass; DC method unset (1000); the smart sharpening of the maker's
// input (method 11).
#pragma once

#include <cstdint>

#include "RavE/manager/RavEDevelopISManager.h"
#include "parameters/develop/RavBRawReadParam.h"

inline RavBRawReadParam CodecRecord() {
  RavBRawReadParam p;
  RavESetDefaultDevelopParam(&p);
  const int32_t strength = 100, prePass = 150;
  p.SetDA(203, &strength, nullptr, &prePass, 0, 80, 0, 128, true, 0, false);
  p.SetDC(1000);
  const int32_t a = 543, b = 5, l1 = 60, l2 = 256, l3 = -128, l4 = 1, index = 271, curve = 64;
  const double radius = 0.0;
  const bool flag = false;
  p.SetSharp2(11, &a, &b, &radius, &l1, &l2, &l3, &l4, &flag, &index, &curve, nullptr);
  return p;
}
