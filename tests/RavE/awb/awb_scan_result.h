// Scan results made by hand for the calculator tests: cells whose brightest
// bands show the step of a chosen light.
#pragma once

#include <cstdint>

#include "RavE/awb/RavEISScanAuto.h"
#include "RavZ/color/RavZWBCalc.h"
#include "RavZ/foundation/RavZObjContainer.h"

// Luminance of three channel values with the scan's default weights.
inline double AwbTestLuminance(const double c[3]) { return (1365 * c[0] + 1366 * c[1] + 1365 * c[2]) / 4096.0; }

struct AwbTestScan {
  AwbTestScan() : result(new RavEISScanAutoResult) {
    r().m_format = 48;
    r().m_maxLevel.Set(4095, 4095, 4095, 4095);
    r().m_blackLevel.Set(0, 0, 0, 0);
    r().m_cellRect = RavZRect(0, 0, 16, 16);
  }
  RavEISScanAutoResult& r() { return *result.GetObject(); }
  // A cell lit by the light of gains (red, blue): band 2 a grey of level
  // base, band 1 step above it, band 3 below band 2 by drop (in line with
  // the first two when lined up, else off the line).
  void SetCell(int32_t x, int32_t y, double red, double blue, double base = 2000, double step = 400,
               bool linedUp = true) {
    RavEISScanAutoCell* c = r().GetCell(x, y);
    const double light[3] = {1 / blue, 1, 1 / red};
    for (int i = 0; i < 3; ++i) {
      c->band2[i] = base * light[i];
      c->band1[i] = (base + step) * light[i];
      c->band3[i] = (base - step) * light[i] * (linedUp ? 1 : (i == 1 ? 0.5 : 1.2));
      c->mean[i] = static_cast<int32_t>((base - 2 * step) * light[i]);
    }
    c->band1[3] = AwbTestLuminance(c->band1);
    c->band2[3] = AwbTestLuminance(c->band2);
    c->band3[3] = AwbTestLuminance(c->band3);
    const double m[3] = {static_cast<double>(c->mean[0]), static_cast<double>(c->mean[1]),
                         static_cast<double>(c->mean[2])};
    c->mean[3] = static_cast<int32_t>(AwbTestLuminance(m));
    c->meanValid = c->bandValid = c->band3Valid = 1;
    for (int i = 0; i < 3; ++i) {
      c->counts[i] = 100;
      c->sums[i] = int64_t{c->mean[i]} * 100;
    }
  }
  RavZObjContainer<RavEISScanAutoResult> result;
};
