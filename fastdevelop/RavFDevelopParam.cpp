#include "fastdevelop/RavFDevelopParam.h"

RavFDevelopParam::RavFDevelopParam() {
  tmc.mode = 3;
  shading.centreX = -100000.0;  // the reference image's centre
  shading.centreY = -100000.0;
}

int16_t RavFDevelopSetBlackCurves(RavFDevelopParam* block, const int32_t black[3], double maximum) {
  if (!block || !black) return -1;
  _RAVZVECTOR2 points[3][3];
  for (int c = 0; c < 3; ++c) {
    points[c][0] = _RAVZVECTOR2{0.0, 0.0};
    points[c][1] = _RAVZVECTOR2{static_cast<double>(black[c]), 0.0};
    points[c][2] = _RAVZVECTOR2{maximum, maximum};
  }
  // The points are normalised at the curve set's full scale when they are
  // set, so the scale comes first.
  block->inputCurve.SetScalars(maximum, 100.0, 1.0, 1.0, 1.0);
  return block->inputCurve.SetPoints(points[0], 3, points[1], 3, points[2], 3);
}
