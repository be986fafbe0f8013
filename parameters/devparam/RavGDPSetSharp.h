// The sharpness-and-noise set (15 methods) and the fine-colour-control set
// (2 methods): their text sections, their merges from another parameter and
// their conversions into the raw-read parameter, where the sharpness set
// turns its record's four user values into the raw reader's sharpening
// values (integer divisions truncate toward zero).
#pragma once

#include <cstdint>

#include "parameters/devparam/RavGDPRecordsColor.h"
#include "parameters/devparam/RavGDPSetTemplate.h"

class RavBRawReadParam;
class RavERawInfo;
class RavZCacheManKey;
class RavZIniFileIO;

class RavGDPSetSharp
    : public RavGDPSetTemplate<RavGDPSharp, RavGDPTypeDefine::_SHARP_METHOD, 15, RavGDPTypeDefine::SHARP_NONE> {
 public:
  // Answered by AssignMasked when this set has no record for the other's
  // method (nothing changed).
  static constexpr int16_t kNoRecord = 1234;

  // Section "SHARP_METHOD" key "METHOD" (missing: NONE and -25002), the 15
  // records ("SHARP_NONE" ... "SHARP_PRESET_NONE", "SHARP_PRESET_LOWLOW"
  // ...); an absent NONE record is reset and made present.
  int16_t Read(RavZIniFileIO* ini);
  int16_t Write(RavZIniFileIO* ini) const;
  // The same under the names of the other sets' text operations.
  int16_t ReadIni(RavZIniFileIO* ini) { return Read(ini); }
  int16_t WriteIni(RavZIniFileIO* ini) const { return Write(ini); }
  // The record section of a method, null outside 0..14.
  static const char* SectionName(int32_t method);

  // Takes the other's method and, for every record but CAMERA present on
  // both sides, the masked values.  0 (also when no mask is set), kNoRecord
  // when this set lacks the other's method, -1 for a method outside 0..14.
  int16_t AssignMasked(const RavGDPSetSharp* src, bool m1, bool m2, bool m3, bool m4, bool m5);
  // Keeps a present CAMERA record only when the raw description carries the
  // camera's sharpness setting; otherwise CAMERA becomes absent and a
  // current CAMERA method becomes MID (when present) or NONE.
  void CheckCamera(const RavERawInfo* rawInfo);
  // The sharpening group of the raw-read parameter (method 11, or 15 for
  // the GI methods, or 0) and the key feed.  -1 for a method outside 0..14
  // and for a GI method whose record is absent.
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key) const;
  // The preset record CAMERA converts with for a camera setting (-1: none).
  static int32_t CameraPresetMethod(int32_t setting);
};

class RavGDPSetFineColorControl
    : public RavGDPSetTemplateEx<RavGDPFineColorControl, RavGDPTypeDefine::_FINECOLORCONTROL_METHOD, 2,
                                 RavGDPTypeDefine::FCC_NONE> {
 public:
  // Section "FCC_METHOD" (missing: NONE and -25002), records "FCC_NONE" and
  // "FCC_MANUAL"; an absent NONE record takes the default lists and becomes
  // present.
  int16_t Read(RavZIniFileIO* ini);
  int16_t Write(RavZIniFileIO* ini) const;
  // The same under the names of the other sets' text operations.
  int16_t ReadIni(RavZIniFileIO* ini) { return Read(ini); }
  int16_t WriteIni(RavZIniFileIO* ini) const { return Write(ini); }
  // The other's method (0 or 1 and present here, else -1) and, for each
  // record present on both sides, its presence and lists.
  int16_t CopyValuesFrom(const RavGDPSetFineColorControl* src);
  // NONE, or MANUAL without source points: method 0.  MANUAL: method 1 with
  // both lists; the key receives 1 and the source coordinates, then 1 and
  // the destination coordinates.  -1 for any other method.
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key) const;
};
