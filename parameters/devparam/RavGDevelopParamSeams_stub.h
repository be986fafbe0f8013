// STUB: stand-ins for the set operations the development parameter calls but
// that come with other work not yet in the tree: the colour-mode set's own
// members and text, the underwater set's text and transfers, and the
// automatic white-balance estimate.
//
// Every stand-in answers -1 and changes nothing, except where its comment
// says otherwise; the parameter treats that as the set operation failing.
// The colour-mode transfers answer 0 when none of their masks is set, as
// the merges themselves do: there is nothing to take, so a paste that
// selects other groups goes on.
// Each is replaced by the real operation when it lands and removed here.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZObjContents.h"

class RavBRawReadParam;
class RavERawInfo;
class RavZCacheManKey;
class RavZIniFileIO;
class RavGDPSetCM;
class RavGDPSetMarine;
class RavGDPSetWB;
class RavZWBCalc;
class RavZMatrix3;

// --- Automatic white-balance estimate -------------------------------------------
// Reads nothing: a parameter's AWBEstimate stays empty.
class RavKAWBEstimate_stub : public RavZObjContents {
 public:
  int16_t ReadIni(RavZIniFileIO* /*ini*/) { return -1; }
};
using RavGAWBEstimate = RavKAWBEstimate_stub;

// --- Colour-mode set ------------------------------------------------------------
// Assignment: takes the other's current method and shares its records (the
// template's assignment; the set's own members come with the set).
int16_t RavGDPSetCMAssign_stub(RavGDPSetCM& dst, const RavGDPSetCM& src);
// Text: reading leaves the set as it is (-1); writing writes nothing and
// answers 0, so that the rest of a parameter can still be written.
int16_t RavGDPSetCMReadIni_stub(RavGDPSetCM& set, RavZIniFileIO* ini);
int16_t RavGDPSetCMWriteIni_stub(const RavGDPSetCM& set, RavZIniFileIO* ini);
// False: a colour-mode difference is never reported as automatic only.
bool RavGDPSetCMIsEqualForCompare_stub(const RavGDPSetCM& a, const RavGDPSetCM& b);
int16_t RavGDPSetCMCompleteFrom_stub(RavGDPSetCM& set, const RavGDPSetCM* defaults);
int16_t RavGDPSetCMTakeRecords_stub(RavGDPSetCM& set, const RavGDPSetCM* src, const RavERawInfo* rawInfo,
                                    bool takeMode, bool takeSpace);
int16_t RavGDPSetCMTakeMethod_stub(RavGDPSetCM& set, const RavGDPSetCM* src, bool takeMode, bool takeSpace);
int16_t RavGDPSetCMSetColorSpace_stub(RavGDPSetCM& set, int32_t space);
int16_t RavGDPSetCMUpdateFromCameraInfo_stub(RavGDPSetCM& set, const RavERawInfo* rawInfo);
// No calculator (null).
const RavZWBCalc* RavGDPSetCMGetWBCalcAndMatrix_stub(const RavGDPSetCM& set, RavZMatrix3* matrix);
int16_t RavGDPSetCMMakeUpRawReadParam_stub(const RavGDPSetCM& set, RavBRawReadParam* param,
                                           const RavERawInfo* rawInfo, RavZCacheManKey* key,
                                           const RavGDPSetMarine* marine);

// --- Underwater set ---------------------------------------------------------------
// Text as the colour-mode set's above.
int16_t RavGDPSetMarineReadIni_stub(RavGDPSetMarine& set, RavZIniFileIO* ini);
int16_t RavGDPSetMarineWriteIni_stub(const RavGDPSetMarine& set, RavZIniFileIO* ini);
int16_t RavGDPSetMarineTakeFrom_stub(RavGDPSetMarine& set, const RavGDPSetMarine* src, bool takeWB,
                                     bool takeCorrection, bool takeCorrection2);
int16_t RavGDPSetMarineUpdateWBAutoFrom_stub(RavGDPSetMarine& set, const RavGDPSetMarine* src);
int16_t RavGDPSetMarineCompleteFrom_stub(RavGDPSetMarine& set, const RavGDPSetMarine* defaults);
