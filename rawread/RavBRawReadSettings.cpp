/*
 * Fills shared detail settings, leaving detailParam entries 7, 8 and 12 as the caller set them,
 * and hands out an identity matrix.
 */
#include "rawread/RavBRawReadSettings.h"

#include "fastdevelop/RavFDevelopParam.h"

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
