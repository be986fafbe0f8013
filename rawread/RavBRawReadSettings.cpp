#include "rawread/RavBRawReadSettings.h"

#include "fastdevelop/RavFDevelopParam.h"

void RavBRawReadSetInputCurves(RavFDevelopParam* out, const int32_t black[3], double maximum) {
  _RAVZVECTOR2 points[3][3];
  for (int c = 0; c < 3; ++c) {
    points[c][0] = _RAVZVECTOR2{0.0, 0.0};
    points[c][1] = _RAVZVECTOR2{static_cast<double>(black[c]), 0.0};
    points[c][2] = _RAVZVECTOR2{maximum, maximum};
  }
  out->inputCurve.SetPoints(points[0], 3, points[1], 3, points[2], 3);
  out->inputCurve.SetScalars(maximum, 100.0, 1.0, 1.0, 1.0);
}

void RavBRawReadSetDetail(RavFDevelopParam* out) {
  static constexpr int32_t kFirst[7] = {384, 3, 32, 112, 0, 64, 200};
  for (int i = 0; i < 7; ++i) out->detailParam[i] = kFirst[i];
  for (int i : {9, 10, 11, 13, 14}) out->detailParam[i] = 0;
}

RavZMatrix3 RavBRawReadIdentity() {
  RavZMatrix3 m;
  m.SetIdentity();
  return m;
}
