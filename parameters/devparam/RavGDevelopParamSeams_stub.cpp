/*
 * Gives fixed answers for operations on RavGDPSetCM and RavGDPSetMarine. Apart from the
 * assignment, no function here reads or changes the sets and other objects passed to it. Reading,
 * completing, updating and converting report -1, while writing reports 0, which a caller that
 * stops at the first non-zero status takes as success. The functions share no state and need no
 * order of calls.
 */
#include "parameters/devparam/RavGDevelopParamSeams_stub.h"

#include "parameters/devparam/RavGDPSetCM.h"
#include "parameters/devparam/RavGDPSets.h"

int16_t RavGDPSetCMAssign_stub(RavGDPSetCM& dst, const RavGDPSetCM& src) {
  dst = src;
  return 0;
}
int16_t RavGDPSetCMReadIni_stub(RavGDPSetCM& /*set*/, RavZIniFileIO* /*ini*/) { return -1; }
int16_t RavGDPSetCMWriteIni_stub(const RavGDPSetCM& /*set*/, RavZIniFileIO* /*ini*/) { return 0; }
// Reports a difference even when both arguments are the same object.
bool RavGDPSetCMIsEqualForCompare_stub(const RavGDPSetCM& /*a*/, const RavGDPSetCM& /*b*/) { return false; }
int16_t RavGDPSetCMCompleteFrom_stub(RavGDPSetCM& /*set*/, const RavGDPSetCM* /*defaults*/) { return -1; }
// With both flags off there is nothing to take, so that call succeeds; asking for either part
// gives -1.
int16_t RavGDPSetCMTakeRecords_stub(RavGDPSetCM& /*set*/, const RavGDPSetCM* /*src*/, const RavERawInfo* /*rawInfo*/,
                                    bool takeMode, bool takeSpace) {
  return (takeMode || takeSpace) ? -1 : 0;
}
int16_t RavGDPSetCMTakeMethod_stub(RavGDPSetCM& /*set*/, const RavGDPSetCM* /*src*/, bool takeMode, bool takeSpace) {
  return (takeMode || takeSpace) ? -1 : 0;
}
int16_t RavGDPSetCMSetColorSpace_stub(RavGDPSetCM& /*set*/, int32_t /*space*/) { return -1; }
int16_t RavGDPSetCMUpdateFromCameraInfo_stub(RavGDPSetCM& /*set*/, const RavERawInfo* /*rawInfo*/) { return -1; }
// The matrix is not written, so a caller has to test the returned pointer before using it.
const RavZWBCalc* RavGDPSetCMGetWBCalcAndMatrix_stub(const RavGDPSetCM& /*set*/, RavZMatrix3* /*matrix*/) {
  return nullptr;
}
int16_t RavGDPSetCMMakeUpRawReadParam_stub(const RavGDPSetCM& /*set*/, RavBRawReadParam* /*param*/,
                                           const RavERawInfo* /*rawInfo*/, RavZCacheManKey* /*key*/,
                                           const RavGDPSetMarine* /*marine*/) {
  return -1;
}

int16_t RavGDPSetMarineReadIni_stub(RavGDPSetMarine& /*set*/, RavZIniFileIO* /*ini*/) { return -1; }
int16_t RavGDPSetMarineWriteIni_stub(const RavGDPSetMarine& /*set*/, RavZIniFileIO* /*ini*/) { return 0; }
int16_t RavGDPSetMarineTakeFrom_stub(RavGDPSetMarine& /*set*/, const RavGDPSetMarine* /*src*/, bool /*takeWB*/,
                                     bool /*takeCorrection*/, bool /*takeCorrection2*/) {
  return -1;
}
int16_t RavGDPSetMarineUpdateWBAutoFrom_stub(RavGDPSetMarine& /*set*/, const RavGDPSetMarine* /*src*/) { return -1; }
int16_t RavGDPSetMarineCompleteFrom_stub(RavGDPSetMarine& /*set*/, const RavGDPSetMarine* /*defaults*/) {
  return -1;
}
