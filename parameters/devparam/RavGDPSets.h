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

class RavZIniFileIO;

class RavGDPSetTmc : public RavGDPSetTemplate<RavGDPTmc, RavGDPTypeDefine::_TMC_METHOD, 4, RavGDPTypeDefine::TMC_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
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
};

class RavGDPSetDC : public RavGDPSetTemplate<RavGDPDC, RavGDPTypeDefine::_DC_METHOD, 4, RavGDPTypeDefine::DC_FIXAVG> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
};

class RavGDPSetNonLinear
    : public RavGDPSetTemplate<RavGDPNonLinear, RavGDPTypeDefine::_NL_METHOD, 2, RavGDPTypeDefine::NL_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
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
};

class RavGDPSetTone
    : public RavGDPSetTemplate<RavGDPTone, RavGDPTypeDefine::_TONE_METHOD, 22, RavGDPTypeDefine::TONE_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
};

class RavGDPSetSat : public RavGDPSetTemplate<RavGDPSat, RavGDPTypeDefine::_SAT_METHOD, 13, RavGDPTypeDefine::SAT_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
};

class RavGDPSetShad
    : public RavGDPSetTemplateEx<RavGDPShad, RavGDPTypeDefine::_SHADING_METHOD, 5, RavGDPTypeDefine::SHAD_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
};

class RavGDPSetDist
    : public RavGDPSetTemplateEx<RavGDPDist, RavGDPTypeDefine::_DISTORTION_METHOD, 4, RavGDPTypeDefine::DIST_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
};

class RavGDPSetUserTone
    : public RavGDPSetTemplate<RavGDPUserTone, RavGDPTypeDefine::_USERTONE_METHOD, 2, RavGDPTypeDefine::UTONE_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
};

class RavGDPSetCL
    : public RavGDPSetTemplate<RavGDPCL, RavGDPTypeDefine::_CL_METHOD, 5, RavGDPTypeDefine::CL_PRESET_HUESAVE_MID> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
};

class RavGDPSetRB : public RavGDPSetTemplateEx<RavGDPRB, RavGDPTypeDefine::_RB_METHOD, 4, RavGDPTypeDefine::RB_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
};

class RavGDPSetHotPixel
    : public RavGDPSetTemplate<RavGDPHotPixel, RavGDPTypeDefine::_HOTPIXEL_METHOD, 7,
                               RavGDPTypeDefine::HOTPIXEL_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
};

class RavGDPSetRotAffine
    : public RavGDPSetTemplateEx<RavGDPRotAffine, RavGDPTypeDefine::_ROTAFFINE_METHOD, 2,
                                 RavGDPTypeDefine::ROTAFFINE_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
};

class RavGDPSetUSM : public RavGDPSetTemplate<RavGDPUSM, RavGDPTypeDefine::_USM_METHOD, 2, RavGDPTypeDefine::USM_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t WriteIni(RavZIniFileIO* ini) const;
};

class RavGDPSetOF : public RavGDPSetTemplate<RavGDPOF, RavGDPTypeDefine::_OF_METHOD, 7, RavGDPTypeDefine::OF_NONE> {
 public:
  int16_t ReadIni(RavZIniFileIO* ini);
  // Nothing while the current method is 0; otherwise the method section and
  // only the current record.
  int16_t WriteIni(RavZIniFileIO* ini) const;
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
