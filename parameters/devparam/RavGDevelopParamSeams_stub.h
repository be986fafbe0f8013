// STUB: stand-ins for the set operations the development parameter calls but
// that come with other work not yet in the tree: the per-set masked merges,
// camera updates and raw-read conversions of the value and curve sets.
//
// Every stand-in answers -1 and changes nothing, except where its comment
// says otherwise; the parameter treats that as the set operation failing.
// The masked merges answer 0 when none of their masks is set, as the merges
// themselves do: there is nothing to take, so a paste that selects other
// groups goes on.
// Each is replaced by the real operation when it lands and removed here.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZObjContents.h"

class RavBRawReadParam;
class RavERawInfo;
class RavZCacheManKey;
class RavZIniFileIO;
class RavGDPSetDA;
class RavGDPSetBrightness;
class RavGDPSetTone;
class RavGDPSetShad;
class RavGDPSetUserTone;
class RavGDPSetCL;
class RavGDPSetHotPixel;
class RavGDPSetRotAffine;
class RavGDPSetUSM;
class RavGDPSetSat;
class RavGDPSetDist;

// --- Value and curve sets -----------------------------------------------------------
// The raw-read conversion of a set (the user-tone set's also takes the
// underwater set): nothing written, the key slot left empty.
template <class Set>
int16_t RavGDPSetMakeUpRawReadParam_stub(const Set& /*set*/, RavBRawReadParam* /*param*/,
                                         const RavERawInfo* /*rawInfo*/, RavZCacheManKey* /*key*/) {
  return -1;
}
// The camera update of a set (the distortion and shading sets' also take
// the replace-default flag).
template <class Set>
int16_t RavGDPSetApplyCameraInfo_stub(Set& /*set*/, const RavERawInfo* /*rawInfo*/, bool /*replaceDefault*/) {
  return -1;
}
// The completion from the defaults of the demosaic, brightness and rotation
// sets where it differs from MergeFrom.
int16_t RavGDPSetRotAffineCompleteFrom_stub(RavGDPSetRotAffine& set, const RavGDPSetRotAffine* defaults);
int16_t RavGDPSetBrightnessUpdateFromCamera_stub(RavGDPSetBrightness& set, const RavGDPSetBrightness* camera);

// The masked merges of a paste.
int16_t RavGDPSetDAImport_stub(RavGDPSetDA& set, const RavGDPSetDA* src, bool strict, bool m1, bool m2, bool m3,
                               bool m4, bool m5, bool useOtherRate);
int16_t RavGDPSetBrightnessImport_stub(RavGDPSetBrightness& set, const RavGDPSetBrightness* src, bool m1, bool m2,
                                       bool f1, bool f2);
int16_t RavGDPSetToneImport_stub(RavGDPSetTone& set, const RavGDPSetTone* src, bool m1, bool m2, bool m3, bool m4);
int16_t RavGDPSetShadImport_stub(RavGDPSetShad& set, const RavGDPSetShad* src, bool m);
int16_t RavGDPSetUserToneImport_stub(RavGDPSetUserTone& set, const RavGDPSetUserTone* src, bool m1, bool m2);
int16_t RavGDPSetCLImport_stub(RavGDPSetCL& set, const RavGDPSetCL* src, bool m1, bool m2, bool m3, bool m4);
int16_t RavGDPSetHotPixelImport_stub(RavGDPSetHotPixel& set, const RavGDPSetHotPixel* src, bool m1, bool m2,
                                     bool m3);
int16_t RavGDPSetRotAffineImport_stub(RavGDPSetRotAffine& set, const RavGDPSetRotAffine* src, bool m);
int16_t RavGDPSetUSMImport_stub(RavGDPSetUSM& set, const RavGDPSetUSM* src, bool m1, bool m2, bool m3);
