#include "parameters/devparam/RavGDevelopParamSeams_stub.h"

#include "parameters/devparam/RavGDPSets.h"

int16_t RavGDPSetRotAffineCompleteFrom_stub(RavGDPSetRotAffine& /*set*/, const RavGDPSetRotAffine* /*defaults*/) {
  return -1;
}
int16_t RavGDPSetBrightnessUpdateFromCamera_stub(RavGDPSetBrightness& /*set*/,
                                                 const RavGDPSetBrightness* /*camera*/) {
  return -1;
}

int16_t RavGDPSetDAImport_stub(RavGDPSetDA& /*set*/, const RavGDPSetDA* /*src*/, bool /*strict*/, bool m1, bool m2,
                               bool m3, bool m4, bool m5, bool /*useOtherRate*/) {
  return (m1 || m2 || m3 || m4 || m5) ? -1 : 0;
}
int16_t RavGDPSetBrightnessImport_stub(RavGDPSetBrightness& /*set*/, const RavGDPSetBrightness* /*src*/, bool m1,
                                       bool m2, bool /*f1*/, bool /*f2*/) {
  return (m1 || m2) ? -1 : 0;
}
int16_t RavGDPSetToneImport_stub(RavGDPSetTone& /*set*/, const RavGDPSetTone* /*src*/, bool m1, bool m2, bool m3,
                                 bool m4) {
  return (m1 || m2 || m3 || m4) ? -1 : 0;
}
int16_t RavGDPSetShadImport_stub(RavGDPSetShad& /*set*/, const RavGDPSetShad* /*src*/, bool m) { return m ? -1 : 0; }
int16_t RavGDPSetUserToneImport_stub(RavGDPSetUserTone& /*set*/, const RavGDPSetUserTone* /*src*/, bool m1,
                                     bool m2) {
  return (m1 || m2) ? -1 : 0;
}
int16_t RavGDPSetCLImport_stub(RavGDPSetCL& /*set*/, const RavGDPSetCL* /*src*/, bool m1, bool m2, bool m3,
                               bool m4) {
  return (m1 || m2 || m3 || m4) ? -1 : 0;
}
int16_t RavGDPSetHotPixelImport_stub(RavGDPSetHotPixel& /*set*/, const RavGDPSetHotPixel* /*src*/, bool m1, bool m2,
                                     bool m3) {
  return (m1 || m2 || m3) ? -1 : 0;
}
int16_t RavGDPSetRotAffineImport_stub(RavGDPSetRotAffine& /*set*/, const RavGDPSetRotAffine* /*src*/, bool m) {
  return m ? -1 : 0;
}
int16_t RavGDPSetUSMImport_stub(RavGDPSetUSM& /*set*/, const RavGDPSetUSM* /*src*/, bool m1, bool m2, bool m3) {
  return (m1 || m2 || m3) ? -1 : 0;
}
