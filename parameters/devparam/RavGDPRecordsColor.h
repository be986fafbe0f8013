// The parameter records of the colour, geometry and detail sets: white
// balance, sharpness and noise, saturation matrix, shading, distortion,
// lateral colour (RB), rotation and keystone, fine colour control, unsharp
// mask, underwater correction (marine) and colour effect (OF).  Angles are
// in radians, colour temperatures in kelvin, white-balance gains relative to
// green.  Matrices hold their nine elements in the reverse order of the
// text's rows (element 0 is the last value of "MatrixB"... see
// RavGDPTextHelpers.h).
#pragma once

#include <cstdint>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "parameters/devparam/RavGDPBase.h"

class RavZIniFileIO;
class RavZIniFileIOSection;

// One white-balance method.
class RavGDPWB : public RavGDPBase {
 public:
  RavGDPWB() = default;
  // The base copy, then CopyValues.
  RavGDPWB(const RavGDPWB& other);
  RavGDPWB& operator=(const RavGDPWB& other);
  int16_t Assign(const RavGDPWB& other);

  // Both gains within 0..RavGGetMaxWBGain(), else -1.  When the record had no
  // valid gains or either differs from the stored one, stores both and
  // forgets the colour temperature (Kelvin -1, tint 0); every success marks
  // the gains valid.
  int16_t SetGains(double wbr, double wbb);
  // Both within 0.25..4, else -1.
  int16_t SetAdjust(double wbrAdjust, double wbbAdjust);
  // -0.1..0.1, else -1.
  int16_t SetOBShift(double x);
  // Every value is checked first: any refused value answers -1 with the
  // record unchanged; otherwise SetGains, SetAdjust, the OB shift and the
  // hue value are stored in that order.
  int16_t Set(double wbr, double wbb, double wbrAdjust, double wbbAdjust, double obShift, double hueValue);
  void SetCleared() { Set(1, 1, 1, 1, 0, 0); }
  // The nine values (gain validity included) without checks; presence and
  // title stay.
  void CopyValues(const RavGDPWB& other);
  // The other's presence, then its adjustment (when SetAdjust takes it) and
  // hue value.  Answers the presence copy's status (0).
  int16_t AssignAdjust(const RavGDPWB& other);
  // Gains and OB shift compared only when the gains are valid.
  bool IsEqual(const RavGDPWB& other) const;

  // Record text: "WBR"/"WBB" (both, accepted by SetGains, else 1, 1 without
  // valid gains), "WBRAdjust"/"WBBAdjust" (both, else 1, 1), "Kelvin" with
  // "DeltaBlackBody" (gains then invalid), "OBShift", "HueValue".
  int16_t ReadRecord(RavZIniFileIO* ini, const char* section);
  // Nothing unless present with valid gains.
  int16_t WriteRecord(RavZIniFileIO* ini, const char* section) const;

  double WBR = 1.0;
  double WBB = 1.0;
  double WBRAdjust = 1.0;
  double WBBAdjust = 1.0;
  bool bGainSet = true;
  double Kelvin = -1.0;
  double DeltaBlackBody = 0.0;
  double OBShift = 0.0;
  double HueValue = 0.0;
};

// Sharpness and noise reduction of one method.
class RavGDPSharp : public RavGDPBase {
 public:
  RavGDPSharp() = default;
  RavGDPSharp(const RavGDPSharp& other);
  RavGDPSharp& operator=(const RavGDPSharp& other);
  int16_t Assign(const RavGDPSharp& other);

  // The sharpness maximum: 4096 from parameter version 3, else 1024.
  static int32_t GetMaxSharpFactor();
  // Factor 0..maximum, detail 0..1024, noise 0..50 (relative 1e-10), NR and
  // anti-chroma 0..256.
  int16_t Set(int32_t sharpFactor, int32_t sharpDetail, double noiseLevel, int32_t nrFactor, int32_t antiCromaFactor);
  int16_t SetSharpFactor(int32_t x);
  int16_t SetNoiseLevel(double x);
  // 512, 768, 8.0, 128, 0.
  void Reset();
  void SetCleared() { Reset(); }
  int16_t AssignMasked(const RavGDPSharp& other, bool m1, bool m2, bool m3, bool m4, bool m5);
  bool IsEqual(const RavGDPSharp& other) const;

  int16_t ReadRecord(RavZIniFileIO* ini, const char* section);
  int16_t WriteRecord(RavZIniFileIO* ini, const char* section) const;

  int32_t SharpFactor = 512;
  int32_t SharpDetail = 768;
  double NoiseLevel = 8.0;
  int32_t NRFactor = 128;
  int32_t AntiCromaFactor = 0;
};

// Saturation and colour matrix.
class RavGDPSat : public RavGDPBase {
 public:
  RavGDPSat();
  RavGDPSat(const RavGDPSat& other);
  RavGDPSat& operator=(const RavGDPSat& other);
  int16_t Assign(const RavGDPSat& other);

  // A null matrix stands for the identity; the matrix must be invertible
  // and manualSet at least 0 or exactly -1, else -1.  A null matrix with -1
  // stores 1.0.
  int16_t Set(const RavZMatrix3* matrix, double manualSet);
  void SetCleared() { Set(nullptr, -1); }
  // Null stores the identity; a matrix without an inverse is refused (-1,
  // record unchanged).
  int16_t SetMatrix(const RavZMatrix3* matrix);
  // -1 (unchanged) for a negative or non-finite value.
  int16_t SetManualSet(double value);
  bool IsEqual(const RavGDPSat& other) const;

  // The matrix keys (taken only when all hold three values and the matrix
  // is invertible, else the identity) and "ManualSet" (negative: 1.0,
  // missing: -1).
  int16_t ReadIni(RavZIniFileIO* ini, const char* section);
  int16_t WriteIni(RavZIniFileIO* ini, const char* section) const;

  RavZMatrix3 Matrix;
  double ManualSet = -1.0;
};

// Shading.
class RavGDPShad : public RavGDPBase {
 public:
  RavGDPShad() = default;
  RavGDPShad(const RavGDPShad& other);
  RavGDPShad& operator=(const RavGDPShad& other);
  int16_t Assign(const RavGDPShad& other);

  // Factor 0..2, cos4 0..1, angles 5..125 degrees, angle factor -0.5..2; all
  // tested first; a null curve leaves that curve.
  int16_t Set(double shadFactor, double shadCos4, const RavZCurve* curveB, const RavZCurve* curveG,
              const RavZCurve* curveR, double shadAng, double shadFactorAng, double shadAngDef);
  // Clamped into 5..125 degrees (NaN: 47 degrees); always 0.
  int16_t SetShadAng(double x);
  int16_t SetShadAngDef(double x);
  // The numbers' defaults; the curves stay.
  void Reset();
  void SetCleared() { Reset(); }
  bool IsEqual(const RavGDPShad& other) const;

  int16_t ReadIni(RavZIniFileIO* ini, const char* section);
  int16_t WriteIni(RavZIniFileIO* ini, const char* section) const;

  double ShadFactor = 1.0;
  double ShadCos4 = 1.0;
  RavZCurve CNVPOLY_B;
  RavZCurve CNVPOLY_G;
  RavZCurve CNVPOLY_R;
  double ShadFactorAng = 0.0;
  double ShadAng = RAVG_DP_ANGLE_47;
  double ShadAngDef = RAVG_DP_ANGLE_47;
};

// Distortion.
class RavGDPDist : public RavGDPBase {
 public:
  RavGDPDist() = default;
  RavGDPDist(const RavGDPDist& other);
  RavGDPDist& operator=(const RavGDPDist& other);
  int16_t Assign(const RavGDPDist& other);

  // The three numbers are stored only when all are in range (factor and MN
  // factor 0..1, fifth power -0.5..0.5); a given curve replaces the curve in
  // any case.  -1 only when the numbers are refused and no curve was given.
  int16_t Set(double distFactor, double distMNFactor, const RavZCurve* curve, double distPow5);
  void SetCleared();
  bool IsEqual(const RavGDPDist& other) const;

  int16_t ReadIni(RavZIniFileIO* ini, const char* section);
  int16_t WriteIni(RavZIniFileIO* ini, const char* section) const;

  double DistFactor = 1.0;
  double DistMNFactor = 0.5;
  RavZCurve DistCNVPOLY;
  double DistPow5 = 0.0;
};

// Lateral chromatic aberration.
class RavGDPRB : public RavGDPBase {
 public:
  RavGDPRB() = default;
  RavGDPRB(const RavGDPRB& other);
  RavGDPRB& operator=(const RavGDPRB& other);
  int16_t Assign(const RavGDPRB& other);

  // Factors (0..1) stored when both are in range; each given curve replaced;
  // manual factors (-1..1) stored when both are in range, otherwise left
  // silently.  -1 only when the factors are refused and no curve was given.
  int16_t Set(double rbFactorR, double rbFactorB, const RavZCurve* curveR, const RavZCurve* curveB,
              double rbFactorManR, double rbFactorManB);
  bool IsEqual(const RavGDPRB& other) const;

  int16_t ReadIni(RavZIniFileIO* ini, const char* section);
  int16_t WriteIni(RavZIniFileIO* ini, const char* section) const;

  double RBFactor_R = 1.0;
  double RBFactor_B = 1.0;
  RavZCurve RBCNVPOLY_R;
  RavZCurve RBCNVPOLY_B;
  double RBFactorMan_R = 0.0;
  double RBFactorMan_B = 0.0;
};

// Rotation and keystone.
class RavGDPRotAffine : public RavGDPBase {
 public:
  RavGDPRotAffine() = default;
  RavGDPRotAffine(const RavGDPRotAffine& other);
  RavGDPRotAffine& operator=(const RavGDPRotAffine& other);
  int16_t Assign(const RavGDPRotAffine& other);

  // The angle (-45..45 degrees) and the two affine factors (-1..1) are
  // checked; the shift angles are stored as given.
  int16_t Set(bool rotateAng, double rotateAngle, bool affine, double virticalAffineFactor,
              double horizontalAffineFactor, double shiftAng, double shiftAngDef);
  int16_t SetRotateAng(double x);
  int16_t SetVirticalAffineFactor(double x);
  int16_t SetHorizontalAffineFactor(double x);
  // Clamped into 20..125 degrees (NaN: 47 degrees); always 0.
  int16_t SetShiftAng(double x);
  int16_t SetShiftAngDef(double x);
  void SetCleared() { Set(false, 0, false, 0, 0, RAVG_DP_ANGLE_47, RAVG_DP_ANGLE_47); }
  // The angle only while switched on, the affine values (shift angles
  // included) only while switched on.
  bool IsEqual(const RavGDPRotAffine& other) const;
  // All seven values, whatever the switches.
  bool IsAllEqual(const RavGDPRotAffine& other) const;

  int16_t ReadIni(RavZIniFileIO* ini, const char* section);
  int16_t WriteIni(RavZIniFileIO* ini, const char* section) const;

  bool bRotateAng = false;
  double RotateAng = 0.0;
  bool bAffine = false;
  double VirticalAffineFactor = 0.0;
  double HorizontalAffineFactor = 0.0;
  double ShiftAng = RAVG_DP_ANGLE_47;
  double ShiftAngDef = RAVG_DP_ANGLE_47;
};

// Fine colour control: source and destination colour points.
class RavGDPFineColorControl : public RavGDPBase {
 public:
  RavGDPFineColorControl() = default;
  // Through Set.
  RavGDPFineColorControl(const RavGDPFineColorControl& other);
  RavGDPFineColorControl& operator=(const RavGDPFineColorControl& other);
  int16_t Assign(const RavGDPFineColorControl& other);

  // Both lists given: owned copies of their valid points, 0.  Either
  // missing: both become the default list, -1.
  int16_t Set(const RavZBufferRAVZVECTOR3* src, const RavZBufferRAVZVECTOR3* dst);
  // The default colour list: (40, 0, 50) turned in steps of -45 degrees,
  // eight points.
  static void MakeDefaultList(RavZBufferRAVZVECTOR3* out);
  static int16_t CopyList(RavZBufferRAVZVECTOR3* out, const RavZBufferRAVZVECTOR3& in);
  static bool ListsEqual(const RavZBufferRAVZVECTOR3& a, const RavZBufferRAVZVECTOR3& b);
  bool IsEqual(const RavGDPFineColorControl& other) const;

  // "FCC_SRCNUM"/"FCC_SRC", "FCC_DSTNUM"/"FCC_DST": n > 0 points of three
  // doubles; a list left without points becomes the default list.
  int16_t ReadRecord(RavZIniFileIO* ini, const char* section);
  // Nothing unless present; an empty section when either list is empty.
  int16_t WriteRecord(RavZIniFileIO* ini, const char* section) const;

  RavZBufferRAVZVECTOR3 FCC_SRC;
  RavZBufferRAVZVECTOR3 FCC_DST;
};

// Unsharp mask.  A new record is present.
class RavGDPUSM : public RavGDPBase {
 public:
  RavGDPUSM() { bSet = true; }
  RavGDPUSM(const RavGDPUSM& other);
  RavGDPUSM& operator=(const RavGDPUSM& other);
  int16_t Assign(const RavGDPUSM& other);

  // Factor 0..500, radius 0.2..5, threshold 0..1.
  int16_t Set(int32_t factor, double radius, double threshold);
  void SetCleared();
  bool IsEqual(const RavGDPUSM& other) const;

  int16_t ReadIni(RavZIniFileIO* ini, const char* section);
  int16_t WriteIni(RavZIniFileIO* ini, const char* section) const;
  // The three keys ("FACTOR", "RADIUS", "THRESHOLD") in a section the caller
  // holds, as the record's section and the unsharp-mask presets store them.
  // Reading: a missing or out-of-range value takes its default; the set
  // flag is left alone.  -1 for a null section.  Writing stops at the first
  // key that cannot be put.
  int16_t ReadIniKeys(const RavZIniFileIOSection* s);
  int16_t WriteIniKeys(RavZIniFileIOSection* s) const;

  int32_t FACTOR = 0;
  double RADIUS = 0.6;
  double THRESHOLD = 1.0 / 255.0;
};

// Underwater correction.
class RavGDPMarine : public RavGDPBase {
 public:
  RavGDPMarine() = default;
  // Values copied without checks.
  RavGDPMarine(const RavGDPMarine& other) = default;
  RavGDPMarine& operator=(const RavGDPMarine& other) = default;
  int16_t Assign(const RavGDPMarine& other) {
    *this = other;
    return 0;
  }

  // Depth 0..3000, GF -2..2, corrections 0..2 and 0..1 (relative 1e-10).
  int16_t SetWD(double x);
  int16_t SetGF(double x);
  int16_t SetFactUWCorrect(double x);
  int16_t SetFactPureCorrect(double x);
  // All four checked first: -1 with the record unchanged, or all stored.
  int16_t Set(double wd, double gf, double factUWCorrect, double factPureCorrect);
  void SetCleared() { Set(0, 0, 0, 0); }
  bool IsEqual(const RavGDPMarine& other) const;

  // Takes the other's presence (the own title stays); with a flag set, the
  // values of the flagged groups (depth and GF, underwater correction, pure
  // correction) through Set.  The set template's one-argument merge (the
  // title) stays available.
  int16_t MergeFrom(const RavGDPMarine& other, bool takeDepth, bool takeUWCorrect, bool takePureCorrect);
  using RavGDPBase::MergeFrom;
  // Section text: "WD", "GF", "FactUWCorrect", "FactPureCorrect"; a value
  // the record refuses reads as 0.  Import: -25002 for a missing section
  // (absent, values 0), else present; Export writes nothing while absent.
  int16_t Import(RavZIniFileIO* ini, const char* section);
  int16_t Export(RavZIniFileIO* ini, const char* section) const;

  double WD = 0.0;
  double GF = 0.0;
  double FactUWCorrect = 0.0;
  double FactPureCorrect = 0.0;
};

// Colour effect matrix.
class RavGDPOF : public RavGDPBase {
 public:
  RavGDPOF() { Matrix.SetIdentity(); }
  RavGDPOF(const RavGDPOF& other) = default;
  RavGDPOF& operator=(const RavGDPOF& other) = default;
  int16_t Assign(const RavGDPOF& other) {
    *this = other;
    return 0;
  }

  // Null stores the identity; no check; 0.
  int16_t Set(const RavZMatrix3* matrix);
  void Reset() { Matrix.SetIdentity(); }
  bool IsEqual(const RavGDPOF& other) const;

  // The matrix keys (all three with three finite values, else the
  // identity); an identity matrix is written as an empty section.
  int16_t ReadIni(RavZIniFileIO* ini, const char* section);
  int16_t WriteIni(RavZIniFileIO* ini, const char* section) const;

  RavZMatrix3 Matrix;
};
