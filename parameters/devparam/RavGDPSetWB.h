// The white-balance set: one white-balance record per method (48) and the
// current method.  Beyond the set template it reads and writes its text
// sections, hands white balance from one parameter to another through
// colour temperature, fills the camera-given records from a file's raw
// description, carries an adjustment from one record to another as colour,
// and converts the current method into the raw-read parameter.
//
// The colour conversions go through the colour-mode set given with each call
// (gains to and from temperature and tint) and through the target-colour
// operations of the per-file document, which that layer installs here with
// RavGSetTargetColorHooks; without them those steps fail with -1.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZVector2.h"
#include "parameters/devparam/RavGDPRecordsColor.h"
#include "parameters/devparam/RavGDPSetTemplate.h"

class RavBRawReadParam;
class RavERawInfo;
class RavGDPSetCM;
class RavZCacheManKey;
class RavZIniFileIO;

// The u'v' colour the white point takes when the gains (gainR, gainB) are
// applied with the adjustment multipliers (adjR, adjB), through the
// colour-mode set's matrix for those gains: 0, or -1.
using RavGCalcTargetColorHook = int16_t (*)(RavZVector2* outUV, const RavZVector2& whiteUV, double adjR, double adjB,
                                            double gainR, double gainB, const RavGDPSetCM* cm);
// The adjustment multipliers that make the white point take targetUV under
// the gains (gainR, gainB): 0, or -1.
using RavGCalcTargetWBHook = int16_t (*)(double* outAdjR, double* outAdjB, const RavZVector2& whiteUV,
                                         const RavZVector2& targetUV, double gainR, double gainB,
                                         const RavGDPSetCM* cm);
// Installs (null: removes) the two operations.
void RavGSetTargetColorHooks(RavGCalcTargetColorHook color, RavGCalcTargetWBHook wb);
// The installed operation, or -1 without one.
int16_t RavGCalcTargetColor(RavZVector2* outUV, const RavZVector2& whiteUV, double adjR, double adjB, double gainR,
                            double gainB, const RavGDPSetCM* cm);
int16_t RavGCalcTargetWB(double* outAdjR, double* outAdjB, const RavZVector2& whiteUV, const RavZVector2& targetUV,
                         double gainR, double gainB, const RavGDPSetCM* cm);
// D65 in CIE 1976 u'v'.
RavZVector2 RavGD65WhiteUV();

class RavGDPSetWB
    : public RavGDPSetTemplate<RavGDPWB, RavGDPTypeDefine::_WB_METHOD, 48, RavGDPTypeDefine::WB_NONE> {
 public:
  // Slot 5: AUTO (3) always; MARINE_AUTO (4) while the underwater-version
  // switch is on.
  bool IsSpecialMethod(uint32_t index) const override;

  // Section "WB_METHOD" key "METHOD" (a missing section, key or keyword:
  // NONE and -25002), then every record from "WB_<keyword>"; then NONE gets
  // gains 1, 1, the automatic records without valid gains become absent, and
  // an absent NONE record becomes present with 1, 1, 1, 1, 0, 0.
  int16_t Read(RavZIniFileIO* ini);
  // The method section, then the records in the order 0-8, 10, 9, 11-19, 21,
  // 20, 22-47 (records without valid gains write nothing).
  int16_t Write(RavZIniFileIO* ini) const;
  // The same under the names of the other sets' text operations.
  int16_t ReadIni(RavZIniFileIO* ini) { return Read(ini); }
  int16_t WriteIni(RavZIniFileIO* ini) const { return Write(ini); }

  // The current record's gains when it is present with valid gains, else 0.
  double GetWBR() const;
  double GetWBB() const;
  // The current record's adjustment when it is present, else 0.
  double GetWBRAdjust() const;
  double GetWBBAdjust() const;

  // Takes white balance (bWB), adjustment (bAdjust) and OB shift (bOBShift)
  // from another set, converting gains through colour temperature between
  // the two colour-mode sets.  Answers the white-balance phase's status (0
  // when it does not run); the later phases run in any case.
  int16_t Import(const RavGDPSetWB* src, const RavGDPSetCM* dstCM, const RavGDPSetCM* srcCM, bool bWB, bool bAdjust,
                 bool bKeepOnFailure, bool bOBShift);
  // Takes the automatic records' gains of another set, keeping each
  // record's adjustment as colour.  0 when at least one record was taken,
  // else 1.
  int16_t TakeAutoFrom(const RavGDPSetWB* src, const RavGDPSetCM* srcCM);
  // Fills the camera record and the camera presets from a file's raw
  // description, and (with a colour-mode set) the gains of the temperature
  // presets.  -1 with neither a description nor a colour-mode set, else 0.
  int16_t SetFromRawInfo(const RavERawInfo* rawInfo, const RavGDPSetCM* cm);
  // Gives record dst the adjustment record src has, as colour.  Nothing (0)
  // unless both indexes lie in 0..47 and both records are present.
  int16_t CarryAdjust(int32_t dst, int32_t src, const RavGDPSetCM* cm);
  // Writes the white-balance group of the raw-read parameter (and its OB
  // shift) for the current method and feeds the key.  -1 for a method
  // outside 0..47.
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key,
                             const RavGDPSetCM* cm) const;

  // More than one record present.
  bool HasSeveralPresentRecords() const;
  // The method's record is present (false outside 0..47).
  bool IsRecordPresent(int32_t method) const;

  // The raw-read code of a camera preset method (5..15), else -1.
  static int32_t CameraPresetCode(int32_t method);
  // The raw description's preset index (0..10) of a camera preset method
  // (5..15), else -1.
  static int32_t CameraPresetIndex(int32_t method);
};
