#include "fastdevelop/RavFDevelopParam.h"

RavFDevelopParam::RavFDevelopParam() {
  tmc.mode = 3;
  shading.centreX = -100000.0;  // the reference image's centre
  shading.centreY = -100000.0;
}
