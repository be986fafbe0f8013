// The parameter sets of the tone, raw-stage, geometry and detail steps: the
// 16 sets stored in the parameter text by the common layout, and the
// underwater (marine) set.
//
// Parameter text of a set with prefix P: a method section "P_METHOD" whose
// key "METHOD" ("Method" for the colour-limit set) holds the keyword of the
// current method, and one record section "P_<keyword>" per present record.
// ReadIni reads the method (a missing section, key or keyword: the set's
// default method and -25002), then every record, then makes the default
// record usable; the set is always left complete.  WriteIni adds (or
// replaces in place) the method section, then the present records' sections
// in value order (shading and distortion: in keyword-table order, so MANUAL
// precedes CAMERA); it stops at the first failure.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZCurve.h"
#include "parameters/devparam/RavGDPRecordsColor.h"
#include "parameters/devparam/RavGDPRecordsTone.h"
#include "parameters/devparam/RavGDPSetTemplate.h"

class RavBRawReadParam;
class RavERawInfo;
class RavGDPSetMarine;
class RavZCacheManKey;
class RavZIniFileIO;

class RavGDPSetTmc : public RavGDPSetTemplate<RavGDPTmc, RavGDPTypeDefine::_TMC_METHOD, 4, RavGDPTypeDefine::TMC_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
  // The set's group of the raw-read parameter, with the same values fed
  // into the cache key (when given).  -1 without a call for a current
  // method outside the set's range.
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key) const;
};

class RavGDPSetDA
    : public RavGDPSetTemplate<RavGDPDA, RavGDPTypeDefine::_DA_METHOD, 11, RavGDPTypeDefine::DA_TELMORAN16> {
 public:
  // Slot 7: completion from the defaults: MergeFrom, then for every record
  // present on both sides the VT and version-5 chroma modes (while this
  // record's LPF level is 0) and the NR2 mode (while its raw NR level is 0)
  // are switched on when the other's are.
  virtual int16_t CopyFrom(const RavGDPSetDA* other);
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
  // Takes the other's values for the flagged groups (f1 precision; f2 raw
  // NR level with the NR2 and version-5 chroma modes; f3 low-pass level; f4
  // LPF level with the VT chroma mode; f5 band NR level; f6 replicate rate,
  // only while neither record's is -1) into every record present on both
  // sides, through the record's checks (all or nothing), and with
  // takeMethod the other's current method.  0 without a field flag; -1
  // when the other's method is out of range or absent here.
  int16_t Import(const RavGDPSetDA* other, bool takeMethod, bool f1, bool f2, bool f3, bool f4, bool f5, bool f6);
  // Unless the camera gives its own replicate rate, every record's rate
  // becomes automatic (-1).  -1 without a description.
  int16_t ApplyCameraInfo(const RavERawInfo* rawInfo);
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key) const;
};

class RavGDPSetDC : public RavGDPSetTemplate<RavGDPDC, RavGDPTypeDefine::_DC_METHOD, 4, RavGDPTypeDefine::DC_FIXAVG> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key) const;
};

class RavGDPSetNonLinear
    : public RavGDPSetTemplate<RavGDPNonLinear, RavGDPTypeDefine::_NL_METHOD, 2, RavGDPTypeDefine::NL_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key) const;
};

class RavGDPSetBrightness
    : public RavGDPSetTemplate<RavGDPBrightness, RavGDPTypeDefine::_BRIGHTNESS_METHOD, 2,
                               RavGDPTypeDefine::BRIGHTNESS_RELATIVE_CAMERA> {
 public:
  // Slot 5: RELATIVE_CAMERA_AUTO (1) is automatic.
  bool IsSpecialMethod(uint32_t index) const override { return index == BRIGHTNESS_RELATIVE_CAMERA_AUTO; }
  // Slot 7: completion from the defaults: the automatic record takes the
  // other's title when that is not empty; a record present on both sides
  // takes the other's title; an absent record takes the other's whole.  The
  // current method stays.  -1 for a null other.
  virtual int16_t CopyFrom(const RavGDPSetBrightness* other);
  int16_t ReadIni(RavZIniFileIO* ini);
  // Absent records are written too (without "BiasEV").
  int16_t WriteIni(RavZIniFileIO* ini) const;
  // Nothing (0) unless the bias or adjustment flag is set; -1 when the
  // other's method is out of range, or absent here and not automatic.
  // Takes the other's method, then the title and flagged values into the
  // non-automatic record when it is present on both sides.
  int16_t Import(const RavGDPSetBrightness* other, bool bias, bool adjust, bool factPIPEC, bool methodPIPEC);
  // The automatic record takes the title, bias and PIPEC values of the
  // other's (camera's) present automatic record, keeping its adjustment:
  // 0; 1 when the other's is absent; -1 for null.
  int16_t UpdateFromCamera(const RavGDPSetBrightness* other);
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key) const;
};

class RavGDPSetTone
    : public RavGDPSetTemplate<RavGDPTone, RavGDPTypeDefine::_TONE_METHOD, 22, RavGDPTypeDefine::TONE_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
  // The Import form with the contrast, centre, gamma and base-curve flags;
  // the camera records (1, 3 .. 11) are never taken.  A taken record keeps
  // its new-tone-mode flag and takes the other's use-camera-tone flag.
  int16_t Import(const RavGDPSetTone* other, bool contrast, bool centre, bool gamma, bool baseCurve);
  // Without the camera's tone setting the camera records become absent; a
  // current camera method that is absent falls back to PRESET_MID (15) when
  // present, else NONE.  0.
  int16_t ApplyCameraInfo(const RavERawInfo* rawInfo);
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key) const;
};

class RavGDPSetSat : public RavGDPSetTemplate<RavGDPSat, RavGDPTypeDefine::_SAT_METHOD, 13, RavGDPTypeDefine::SAT_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
  // The matrix of the current method (CAMERA: the preset chosen by the
  // camera's saturation setting, PRESET_MID without one; MANUAL: from the
  // manual value; MONO: the fixed grey mix).  -1 for a method out of range
  // or no output.
  int16_t GetMatrix(RavZMatrix3* out, const RavERawInfo* rawInfo) const;
  // Without a present CAMERA record and the camera's saturation setting, the
  // CAMERA record becomes absent and a current CAMERA method falls back to
  // PRESET_MID (9) when present, else NONE.  0.
  int16_t ApplyCameraInfo(const RavERawInfo* rawInfo);
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key) const;
};

class RavGDPSetShad
    : public RavGDPSetTemplateEx<RavGDPShad, RavGDPTypeDefine::_SHADING_METHOD, 5, RavGDPTypeDefine::SHAD_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
  // The other's method (in range and present here, else -1), then every
  // record present on both sides becomes the other's, keeping its own
  // default angle.
  int16_t Import(const RavGDPSetShad* other);
  // The camera's lens correction for shading; the raw descriptions of this
  // system carry none, so nothing changes.  0.
  int16_t ApplyCameraInfo(const RavERawInfo* rawInfo, bool replaceDefault);
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key) const;
};

class RavGDPSetDist
    : public RavGDPSetTemplateEx<RavGDPDist, RavGDPTypeDefine::_DISTORTION_METHOD, 4, RavGDPTypeDefine::DIST_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
  // As the shading set's: nothing changes here.  0.
  int16_t ApplyCameraInfo(const RavERawInfo* rawInfo, bool replaceDefault);
  // The distortion curve of an MN factor: 20 points x = 0.1 .. 2.0, y =
  // (factor - 0.5) x 0.4 x x^2, spline prepared.  -1 for a negative or
  // non-finite factor or no curve.
  static int16_t MakeMNCurve(RavZCurve* curve, double mnFactor);
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key) const;
};

class RavGDPSetUserTone
    : public RavGDPSetTemplate<RavGDPUserTone, RavGDPTypeDefine::_USERTONE_METHOD, 2, RavGDPTypeDefine::UTONE_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
  // The Import form with the curves and level flags: curves (with their
  // types; the black level too when the level flag is also set), level
  // (black level and black mode).
  int16_t Import(const RavGDPSetUserTone* other, bool curves, bool level);
  // The user-tone group; the underwater set's pure correction (or none)
  // raises the black level.
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavGDPSetMarine* marine, const RavERawInfo* rawInfo,
                             RavZCacheManKey* key) const;
};

class RavGDPSetCL
    : public RavGDPSetTemplate<RavGDPCL, RavGDPTypeDefine::_CL_METHOD, 5, RavGDPTypeDefine::CL_PRESET_HUESAVE_MID> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
  // The Import form: luminance, hue, highest factors, expansion (kept when
  // the other's is automatic); the recovery switch always.
  int16_t Import(const RavGDPSetCL* other, bool luminance, bool hue, bool highest, bool expansion);
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key) const;
};

class RavGDPSetRB : public RavGDPSetTemplateEx<RavGDPRB, RavGDPTypeDefine::_RB_METHOD, 4, RavGDPTypeDefine::RB_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key) const;
};

class RavGDPSetHotPixel
    : public RavGDPSetTemplate<RavGDPHotPixel, RavGDPTypeDefine::_HOTPIXEL_METHOD, 7,
                               RavGDPTypeDefine::HOTPIXEL_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
  int16_t Import(const RavGDPSetHotPixel* other, bool white, bool black, bool allowance);
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key) const;
};

class RavGDPSetRotAffine
    : public RavGDPSetTemplateEx<RavGDPRotAffine, RavGDPTypeDefine::_ROTAFFINE_METHOD, 2,
                                 RavGDPTypeDefine::ROTAFFINE_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
  // As the shading set's, keeping each record's default shift angle.
  int16_t Import(const RavGDPSetRotAffine* other);
  // Completion from the defaults: MergeFrom, then record 0 becomes the
  // other's record 0.
  int16_t CopyFrom(const RavGDPSetRotAffine* other);
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key) const;
};

class RavGDPSetUSM : public RavGDPSetTemplate<RavGDPUSM, RavGDPTypeDefine::_USM_METHOD, 2, RavGDPTypeDefine::USM_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
  int16_t Import(const RavGDPSetUSM* other, bool amount, bool radius, bool threshold);
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key) const;
};

class RavGDPSetOF : public RavGDPSetTemplate<RavGDPOF, RavGDPTypeDefine::_OF_METHOD, 7, RavGDPTypeDefine::OF_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  // Nothing while the current method is 0; otherwise the method section and
  // only the current record.
  int16_t WriteIni(RavZIniFileIO* ini) const;
  // Every method, NONE included, passes the current record's matrix.
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key) const;
};

// The underwater set, with the R/G and R/B curves of the underwater colour
// table (empty by default).  It is not converted on its own: the colour-mode
// conversion reads its white-balance depth and its correction matrix.
//
// Text: section "MARINE_METHOD" (key "METHOD": NONE, SET, WB_AUTO; anything
// else reads as NONE), the curves in "MARINE_UWCTBL" ("RGNum"/"RGPoints",
// "RBNum"/"RBPoints"; a curve that does not read is emptied), the records in
// "MARINE_NONE", "MARINE_SET", "MARINE_WB_AUTO".
class RavGDPSetMarine
    : public RavGDPSetTemplate<RavGDPMarine, RavGDPTypeDefine::_MARINE_METHOD, 3, RavGDPTypeDefine::MARINE_NONE> {
 public:
  RavGDPSetMarine() = default;
  RavGDPSetMarine(const RavGDPSetMarine& other) = default;
  RavGDPSetMarine& operator=(const RavGDPSetMarine& other) = default;
  ~RavGDPSetMarine() override = default;

  // The set's text.  Import always answers 0 (record 0 is made present with
  // zeros when the text lacks it); Export stops at the first failing write.
  int16_t Import(RavZIniFileIO* ini);
  int16_t Export(RavZIniFileIO* ini) const;
  int16_t ReadIni(RavZIniFileIO* ini) { return Import(ini); }
  int16_t WriteIni(RavZIniFileIO* ini) const { return Export(ini); }

  // The colour correction for a depth and a factor: the identity, and while
  // both are positive, with x = depth x factor, m3 = RG(x) and m6 = RB(x)
  // (curves of two or more points, linear, not clamped) and m0 = 1 - m3 - m6
  // (row order).  -1 without an output.
  int16_t CorrectionMatrix(RavZMatrix3* out, double depth, double factor) const;
  // Takes the other's current method (which must be in range and present
  // here, else -1), then merges records 0 and 1 (never the automatic record
  // 2) present on both sides with the flags.  0 without a flag.
  int16_t TakeFrom(const RavGDPSetMarine* other, bool takeDepth, bool takeUWCorrect, bool takePureCorrect);
  // Record 2 takes the other's record-2 depth and GF with this set's current
  // corrections and becomes present: 0.  1 (nothing changed) when the
  // other's record 2 is absent; -1 for null.
  int16_t UpdateWBAutoFrom(const RavGDPSetMarine* other);
  // Completion from the defaults: MergeFrom, then each curve of fewer than
  // two points takes the other's when that has two or more.
  int16_t CopyFrom(const RavGDPSetMarine* other);

  // The current record's value, 0 when the current method is above 2.
  double GetWD() const;
  double GetGF() const;
  double GetFactUWCorrect() const;
  double GetFactPureCorrect() const;
  // True when either set is in WB_AUTO (2); otherwise the same current
  // method and records 0 and 1 equal.
  bool IsEqualExceptSpecial(const RavGDPSetMarine* other) const;

  RavZCurve CurveRG;
  RavZCurve CurveRB;
};
