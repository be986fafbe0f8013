// The colour-mode set: one colour-mode record per colour mode (53), the
// current mode, the input colour space with its titles, and an extra record
// (WBCALC) used only for white-balance calculations.
//
// A mode names a camera matrix source (the camera's own, a preset, a DNG
// calibration, a matrix of the text), an output colour space and a look.
// Every mode has an sRGB and an Adobe RGB twin (SetColorSpace) and some
// force a 3-D colour table in the conversion; both come from one constant
// table.  A record may build on another mode's record (ParentMethod): its
// matrix is then multiplied with the parent's, following at most 52 links,
// so a chain that loops (text can make one) fails instead of recursing for
// ever.
//
// Text: section "CM_METHOD" (keys "METHOD", "InputCS"), "CM_CSTITLE" (the
// input-space titles), one section per present record ("CM_NOTHING" for
// mode 0, else "CM_" and the mode's keyword), all in the mode table's
// order; the WBCALC record is read from "WBCALC" but never written.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZString.h"
#include "parameters/devparam/RavGDPCM.h"
#include "parameters/devparam/RavGDPSetTemplate.h"

class RavBRawReadParam;
class RavERawInfo;
class RavGDPSetMarine;
class RavZCacheManKey;

// One input colour-space title entry of the colour-mode set: a title with
// its colour-space value (-1 until set).
struct RavGDPSetCMTitleEntry {
  RavZString Title;
  int32_t Value = -1;
};

// A list of 3-D table codes ended by 0 (at most 15 codes; further codes are
// not kept).
struct RavGDPCM3DTableList {
  static constexpr int32_t kSize = 16;
  int32_t Codes[kSize] = {};
  // Appends a non-zero code while there is room, keeping the 0 after it.
  void Append(int32_t code);
  int32_t Count() const;
};

// The base (mode 0) or the second (mode 1) form of a colour mode of the
// pairs 4/11, 5/12, 6/13, 7/14, 8/15, 9/16, 18/23, 19/24, 20/25, 21/26,
// 22/27, 28/29, 31/37, 32/38, 33/39, 34/40, 35/41, 36/42, 43/48, 44/49,
// 45/50, 46/51 and 47/52; any other method (and any other mode) as it is.
int32_t RavGMapColorModeMethod(int32_t method, int32_t mode);

class RavGDPSetCM
    : public RavGDPSetTemplate<RavGDPCM, RavGDPTypeDefine::_CM_METHOD, 53, RavGDPTypeDefine::CM_NONE> {
  using Base = RavGDPSetTemplate<RavGDPCM, RavGDPTypeDefine::_CM_METHOD, 53, RavGDPTypeDefine::CM_NONE>;

 public:
  // The longest chain of ParentMethod links CalcMatrix follows.
  static constexpr int32_t kMaxParentLinks = 52;

  // One row of the mode table.
  struct ModeRow {
    int32_t SRGBTwin;
    int32_t AdobeRGBTwin;
    // The 3-D table the conversion forces (0: none).
    int32_t Forced3D;
  };
  // The row of a mode; null outside 0..52.
  static const ModeRow* GetModeRow(int32_t mode);
  // The record section of a mode ("CM_NOTHING" for 0); null outside 0..52.
  static const char* GetSectionName(int32_t mode);
  // The twin of a mode in a colour space (0 sRGB, 1 Adobe RGB; any other
  // space gives 3); -1 for a mode outside 0..52.
  static int32_t GetTwin(int32_t mode, int32_t space);

  // Mode 0, record 0 present, no titles, InputCS and camera InputCS -1,
  // titles pending, WBCALC absent.
  RavGDPSetCM();
  // Mode and shared records, and every own member.
  RavGDPSetCM(const RavGDPSetCM& other);
  RavGDPSetCM& operator=(const RavGDPSetCM& other);
  ~RavGDPSetCM() override = default;

  // Slot 7: the template's equality and the same InputCS.
  virtual bool IsEffectiveEqual(const RavGDPSetCM* other) const;
  // Slot 8.
  virtual bool IsEffectiveNotEqual(const RavGDPSetCM* other) const { return !IsEffectiveEqual(other); }
  // Slot 9: mode, shared records and every own member (the WBCALC record by
  // the record's assignment).  -1 for null.
  virtual int16_t Assign(const RavGDPSetCM* other);

  // The set's text.  Import answers the "METHOD" status (0, or -25002 for a
  // missing key or section, then mode 0) and always reads every record;
  // Export stops at the first failing write.
  int16_t Import(RavZIniFileIO* ini);
  int16_t Export(RavZIniFileIO* ini) const;
  int16_t ReadIni(RavZIniFileIO* ini) { return Import(ini); }
  int16_t WriteIni(RavZIniFileIO* ini) const { return Export(ini); }

  // The development parameter's comparison: mode and every record equal
  // (no shared-array shortcut) and the same InputCS.
  bool IsEqualForCompare(const RavGDPSetCM* other) const;
  // Completion from the defaults: MergeFrom, then (on success) the other's
  // automatic title, input-space titles and WBCALC record.
  int16_t CompleteFrom(const RavGDPSetCM* other);
  // The twin of the current mode in the space (any other space than 0 or 1
  // gives mode 3); 0 when unchanged.
  int16_t SetColorSpace(int32_t space);
  // The colour space (CS) of the current record when it is present, else -1.
  int32_t GetCurrentCS() const;

  // Takes the other's mode: both flags its mode itself; takeSpace its space
  // for this set's look, takeLook its look in this set's space; with
  // takeSpace also its InputCS (except an embedded-profile InputCS this set
  // has no title for).  0 without a flag; -1 when the other's mode is out of
  // range or its record is absent here.
  int16_t TakeMethod(const RavGDPSetCM* other, bool takeSpace, bool takeLook);
  // TakeMethod, then (with a flag) every record present on both sides, and
  // with a raw description the camera update.
  int16_t TakeRecords(const RavGDPSetCM* other, const RavERawInfo* rawInfo, bool takeSpace, bool takeLook);

  // Takes the colour data of an image's raw description: light-source
  // references and the camera's matrix into record 3, DNG calibrations into
  // record 31, the input-space titles once, and without colour data of the
  // image a fallback matrix and titles.  -1 for null and for two DNG
  // calibrations without both colour temperatures.
  int16_t UpdateFromCameraInfo(const RavERawInfo* rawInfo);

  // The matrix of a record for a white balance (null: none), following its
  // parent links; collects the 3-D tables (list may be null) and gives the
  // record's tone space (may be null).  -1 for an absent or out-of-range
  // parent and for a chain longer than 52 links.
  int16_t CalcMatrix(RavZMatrix3* out, const RavGDPCM& record, const RavZVector2* whiteBalance,
                     RavGDPCM3DTableList* list, int32_t* toneSpace) const;
  // CalcMatrix of a mode's record; -1 outside 0..52.
  int16_t CalcMatrixOf(RavZMatrix3* out, int32_t mode, const RavZVector2* whiteBalance) const;

  // The record whose calculator converts white balance: WBCALC when present,
  // else record 3, else record 31; null without one.
  const RavGDPCM* GetWBCalcRecord() const;
  int16_t TempTintToGain(double* red, double* blue, double kelvin, double tint) const;
  int16_t GainToTempTint(double red, double blue, double* kelvin, double* tint) const;
  // The calculator (shared into calc) and the matrix (without white
  // balance) of record 3 or 31; with WBCALC present the calculator is
  // WBCALC's.  -1 without the records.
  int16_t GetWBCalcAndMatrix(RavZObjContainer<RavZWBCalc>* calc, RavZMatrix3* matrix) const;

  // Writes the colour-mode group of the raw-read parameter (and the
  // underwater white balance and correction of the marine set) and feeds the
  // key.  -1 for a mode out of range or a failing matrix.
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavGDPSetMarine* marine, const RavERawInfo* rawInfo,
                             RavZCacheManKey* key) const;

  int32_t TitleCount = 0;
  RavGDPSetCMTitleEntry Titles[3];
  // -1 undefined, 0 sRGB, 1 Adobe RGB, 2 Kodak ProPhoto RGB, 100 embedded.
  int32_t InputCS = -1;
  int32_t CameraInputCS = -1;
  RavZString InputCSAutoTitle;
  RavZString EmbeddedProfileName;
  bool TitlesPending = true;
  RavGDPCM WBCALC;

 private:
  int16_t CalcMatrixLinks(RavZMatrix3* out, const RavGDPCM& record, const RavZVector2* whiteBalance,
                          RavGDPCM3DTableList* list, int32_t* toneSpace, int32_t links) const;
  void CopyOwnMembers(const RavGDPSetCM& other);
};
