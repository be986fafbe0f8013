// The parameter records of the tone, exposure and raw-stage sets: two-green
// balance (Tmc), demosaic and raw noise (DA), direction correction (DC),
// non-linear curves, brightness, tone, user tone curves, colour limit (CL)
// and hot pixels.  Each stores validated values, copies and compares itself
// (never the title) and reads and writes its record section of the
// parameter text (ReadIni, WriteIni: section names come from the set).
//
// A record read from an existing section is present; a missing section
// answers -25002 and leaves the values (exceptions noted per record).  Bad
// or missing values take their key's default; nothing fails a read.
#pragma once

#include <array>
#include <cstdint>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/color/RavZCurveRGB.h"
#include "parameters/devparam/RavGDPBase.h"

class RavZIniFileIO;

// Two factors of the two-green balance stage.
class RavGDPTmc : public RavGDPBase {
 public:
  RavGDPTmc() = default;
  RavGDPTmc(const RavGDPTmc& other);
  RavGDPTmc& operator=(const RavGDPTmc& other);
  int16_t Assign(const RavGDPTmc& other);

  // Both within -999..999, else -1 (nothing stored).
  int16_t Set(int32_t factGrB, int32_t factGbR);
  bool IsEqual(const RavGDPTmc& other) const;

  // "FactGrB", "FactGbR": taken only together and in range, else both 0.
  int16_t ReadIni(RavZIniFileIO* ini, const char* section);
  int16_t WriteIni(RavZIniFileIO* ini, const char* section) const;

  int32_t FactGrB = -999;
  int32_t FactGbR = -999;
};

// Demosaic precision and raw noise reduction.
class RavGDPDA : public RavGDPBase {
 public:
  RavGDPDA() = default;
  RavGDPDA(const RavGDPDA& other);
  RavGDPDA& operator=(const RavGDPDA& other);
  int16_t Assign(const RavGDPDA& other);

  // Precision 0..999, raw NR 0..200, low-pass 1..3, LPF any, band NR 0..100,
  // replicate rate -1 or 0..256.
  int16_t Set(int32_t demosaicPrecision, int32_t rawNRLevel, int32_t lowpassLevel, int32_t lpfLevel,
              int32_t bandNRLevel, int32_t rapplicateRate, bool cromaNRVTMode, bool nr2Mode, bool cromaNRVer5Mode);
  int16_t SetRapplicateRate(int32_t rate);
  // The nine defaults (presence and title stay).
  void Reset();
  void SetCleared() { Reset(); }
  // The own title kept, the other's presence taken, then the selected values
  // (noise: raw NR level, NR2 and version-5 modes; LPF: LPF level and VT
  // mode); the replicate rate only with useOtherRate and neither rate -1.
  int16_t AssignMasked(const RavGDPDA& other, bool mPrecision, bool mNoise, bool mLowpass, bool mLPF, bool mBand,
                       bool useOtherRate);
  bool IsEqual(const RavGDPDA& other) const;

  int16_t ReadIni(RavZIniFileIO* ini, const char* section);
  int16_t WriteIni(RavZIniFileIO* ini, const char* section) const;

  int32_t DemosaicPrecision = 800;
  int32_t RawNRLevel = 0;
  int32_t LowpassLevel = 1;
  int32_t LPFLevel = 0;
  int32_t BandNRLevel = 0;
  int32_t RapplicateRate = -1;
  bool CromaNRVTMode = false;
  bool NR2Mode = false;
  bool CromaNRVer5Mode = false;
};

// The direction-correction record: the set's method carries all meaning.
class RavGDPDC : public RavGDPBase {
 public:
  RavGDPDC() = default;
  RavGDPDC(const RavGDPDC& other) = default;
  RavGDPDC& operator=(const RavGDPDC& other) = default;
  int16_t Assign(const RavGDPDC& other) {
    *this = other;
    return 0;
  }
  bool IsEqual(const RavGDPDC& other) const { return bSet == other.bSet; }

  // No keys: present exactly when the section exists; written empty.
  int16_t ReadIni(RavZIniFileIO* ini, const char* section);
  int16_t WriteIni(RavZIniFileIO* ini, const char* section) const;
};

// Three point curves (blue, green, red as curves 0, 1, 2) with their scales.
class RavGDPNonLinear : public RavGDPBase {
 public:
  RavGDPNonLinear() = default;
  RavGDPNonLinear(const RavGDPNonLinear& other) = default;
  RavGDPNonLinear& operator=(const RavGDPNonLinear& other) = default;
  int16_t Assign(const RavGDPNonLinear& other) {
    *this = other;
    return 0;
  }
  // The three curves emptied.
  void ClearCurves() { Curves.Clear(); }
  bool IsEqual(const RavGDPNonLinear& other) const;

  // "RNum"/"RPoints", "GNum"/"GPoints", "BNum"/"BPoints": when at least one
  // curve reads with two or more points all three are replaced (a failed
  // one by an empty curve); otherwise the curves stay.  Present whenever the
  // section exists.
  int16_t ReadIni(RavZIniFileIO* ini, const char* section);
  // The section first (empty), then the R, G, B curves of two or more
  // points.
  int16_t WriteIni(RavZIniFileIO* ini, const char* section) const;

  RavZCurveRGB Curves;
};

// Exposure of one brightness method.
class RavGDPBrightness : public RavGDPBase {
 public:
  // Also refreshes the process-wide exposure-bias bounds.
  RavGDPBrightness();
  // The refresh itself (RavGDPUpdateBiasEVBounds under its record name).
  static void InitBiasRange();
  RavGDPBrightness(const RavGDPBrightness& other);
  RavGDPBrightness& operator=(const RavGDPBrightness& other);
  int16_t Assign(const RavGDPBrightness& other);

  // BiasEV -10..10, adjust -1..1, FactPIPEC 0..1, MethodPIPEC 0..1.
  int16_t Set(double biasEV, double biasEVAdjust, double factPIPEC, int32_t methodPIPEC);
  // Stores x only within -1..1.
  void SetBiasEVAdjust(double x);
  void SetCleared() { Set(0, 0, 0, 0); }
  int16_t AssignMasked(const RavGDPBrightness& other, bool mBiasEV, bool mAdjust, bool mFact, bool mMethod);
  bool IsEqual(const RavGDPBrightness& other) const;

  // Present only with "BiasEV"; the four values are tested together (any
  // outside: all 0).
  int16_t ReadIni(RavZIniFileIO* ini, const char* section);
  // Also writes an absent record, without "BiasEV", so that it reads back
  // absent.
  int16_t WriteIni(RavZIniFileIO* ini, const char* section) const;

  double BiasEV = 0.0;
  double BiasEVAdjust = 0.0;
  double FactPIPEC = 0.0;
  int32_t MethodPIPEC = 0;
};

// Tone curve shape.
class RavGDPTone : public RavGDPBase {
 public:
  RavGDPTone() = default;
  RavGDPTone(const RavGDPTone& other);
  RavGDPTone& operator=(const RavGDPTone& other);
  int16_t Assign(const RavGDPTone& other);

  // Contrast 0.2..5, centre 0..1, gamma 0.2..5, base curve 0..3.
  int16_t Set(double contrast, double contrastCenter, double contrastGamma, int32_t baseCurve, bool newToneMode,
              bool useCameraTone);
  void SetCleared() { Set(1.0, 0.461, 1.0, 0, false, false); }
  bool IsEqual(const RavGDPTone& other) const;

  int16_t ReadIni(RavZIniFileIO* ini, const char* section);
  int16_t WriteIni(RavZIniFileIO* ini, const char* section) const;

  double Contrast = 1.0;
  double ContrastCenter = 0.461;
  double ContrastGamma = 1.0;
  int32_t BaseCurve = 0;
  bool bNewToneMode = false;
  bool bUseCameraTone = false;
};

// User tone curves: one for all channels and one per channel, each with a
// type (0 or 1), a black level and the black-level mode.
class RavGDPUserTone : public RavGDPBase {
 public:
  RavGDPUserTone();
  RavGDPUserTone(const RavGDPUserTone& other);
  RavGDPUserTone& operator=(const RavGDPUserTone& other);
  int16_t Assign(const RavGDPUserTone& other);

  // BkLevel 0..100, else -1.  Each curve replaces its curve's points; a null
  // curve gives the identity (0, 0), (1, 1).  Types are stored as given.
  // BkMode is not part of it.
  int16_t Set(int32_t bkLevel, const RavZCurve* curveRGB, int32_t typeRGB, const RavZCurve* curveB, int32_t typeB,
              const RavZCurve* curveG, int32_t typeG, const RavZCurve* curveR, int32_t typeR);
  int16_t SetBkLevel(int32_t level);
  // The curve becomes (0, 0), (1, 1); -1 for null.
  static int16_t SetIdentity(RavZCurve* curve);
  // BkLevel 0, every curve the identity, every type 1.
  void Reset();
  void SetCleared() { Reset(); }
  bool IsEqual(const RavGDPUserTone& other) const;

  int16_t ReadIni(RavZIniFileIO* ini, const char* section);
  int16_t WriteIni(RavZIniFileIO* ini, const char* section) const;

  uint16_t BkLevel = 0;
  RavZCurve CNVPOLY_RGB;
  int32_t CNVPOLYTYPE_RGB = 1;
  RavZCurve CNVPOLY_B;
  int32_t CNVPOLYTYPE_B = 1;
  RavZCurve CNVPOLY_G;
  int32_t CNVPOLYTYPE_G = 1;
  RavZCurve CNVPOLY_R;
  int32_t CNVPOLYTYPE_R = 1;
  int32_t BkMode = 0;
  // Four values that belong with the curves: not in the text, -1 in a new
  // record, carried by copies and by an import of the curves.
  std::array<int32_t, 4> CurveExtra{-1, -1, -1, -1};
};

// Highlight and colour limit.
class RavGDPCL : public RavGDPBase {
 public:
  RavGDPCL() = default;
  RavGDPCL(const RavGDPCL& other);
  RavGDPCL& operator=(const RavGDPCL& other);
  int16_t Assign(const RavGDPCL& other);

  // Three factors 0..256; expansion 0..6300 or -1 (within 1e-10).
  int16_t Set(int32_t luminanceFact, int32_t hueFact, int32_t highestFact, double expandDynamicRange,
              bool hilightColorRecover);
  int16_t SetExpandDynamicRange(double x);
  static bool IsValidExpandDynamicRange(double x);
  void Reset();
  void SetCleared() { Reset(); }
  bool IsEqual(const RavGDPCL& other) const;

  int16_t ReadIni(RavZIniFileIO* ini, const char* section);
  int16_t WriteIni(RavZIniFileIO* ini, const char* section) const;

  int32_t LuminanceFact = 64;
  int32_t HueFact = 128;
  int32_t HighestFact = 0;
  double ExpandDynamicRange = 0.0;
  bool bHilightColorRecover = false;
};

// Hot-pixel thresholds.
class RavGDPHotPixel : public RavGDPBase {
 public:
  RavGDPHotPixel() = default;
  RavGDPHotPixel(const RavGDPHotPixel& other);
  RavGDPHotPixel& operator=(const RavGDPHotPixel& other);
  int16_t Assign(const RavGDPHotPixel& other);

  // Each 0..1.
  int16_t Set(double whiteTh, double blackTh, double allowanceFact);
  bool IsEqual(const RavGDPHotPixel& other) const;

  // The three values are tested together (any outside: 1, 0, 0).  Present
  // after reading even without a section (then 1, 0, 0).
  int16_t ReadIni(RavZIniFileIO* ini, const char* section);
  int16_t WriteIni(RavZIniFileIO* ini, const char* section) const;

  double WhiteTh = 1.0;
  double BlackTh = 0.0;
  double AllowanceFact = 0.0;
};
