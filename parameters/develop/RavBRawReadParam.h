// The raw-read parameter record: every setting of one development, carried
// from whoever decides the settings (the development parameter's conversion,
// the codec facade, the maker-note conversion, the inputs) to whoever carries
// them out (the development manager and its chain builder, the raw inputs,
// the quick readers, the fast development).
//
// The record is organised in groups, one per development step.  A group is a
// method code (0: the step is off) and the values that method uses.  Groups
// are written and read only through their set and get operations: a setter
// takes the method by value and optional values by pointer (null: not given),
// resets what the method does not use and returns 0 unless stated; a getter
// answers the method code and writes each value to an optional out pointer
// (null: not wanted).  The record itself offers construction, copy,
// assignment and comparison; the development manager compares each record it
// is handed with the one it holds and rebuilds its chain when they differ.
//
// The record owns its curves, curve sets, tone tables and vector lists; the
// pixel-copy container shares its object by reference count.  One thread at
// a time uses a record (the curves move their evaluation cursors).
#pragma once

#include <cstdint>
#include <span>

#include "RavZ/color/RavZColor3DMapping.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/color/RavZCurveRGB.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/tccb/RavZPixelCopyParam.h"

struct RavFDevelopParam;

class RavBRawReadParam : public RavZObjContents, public RavZColor3DTypeDefine {
 public:
  // Entries per tone table (scale 0..4087) and slots of the 3-D table list.
  static constexpr int32_t kToneTableSize = 4088;
  static constexpr int32_t kToneTableMax = 4087;
  static constexpr int32_t k3DTableListSize = 16;

  RavBRawReadParam();
  RavBRawReadParam(const RavBRawReadParam& other);
  RavBRawReadParam& operator=(const RavBRawReadParam& other);
  ~RavBRawReadParam() override;

  bool CanDelete() override { return true; }

  // True when both records hold the same settings: integers, flags and most
  // doubles exactly; the sharpness radius, the CL dynamic-range expansion and
  // the USM radius and threshold within a relative 1e-10; matrices, curves and
  // vector lists nearly equal; the 3-D table lists up to their shared 0.
  bool IsEqual(const RavBRawReadParam& other) const;

  // --- Tmc (green balance) --------------------------------------------------------
  // Resets the three values to 2, 0, 0; method 2 takes each given value.
  int16_t SetTmc(int32_t method, const int32_t* mode, const int32_t* factorGrB, const int32_t* factorGbR);
  int32_t GetTmc(int32_t* mode, int32_t* factorGrB, int32_t* factorGbR) const;

  // --- Shading --------------------------------------------------------------------
  // Curves in the pixels' channel order: blue, green, red.  Positions are
  // taken whenever given; factor, curves and angle by method (0; 1 and 3;
  // 2 with curves; 4 with an angle; 10 keeping the curves); any other
  // method is stored as 0.
  int16_t SetShad(int32_t method, const double* factor, const RavZCurve* blue, const RavZCurve* green,
                  const RavZCurve* red, const double* angle, const double* x, const double* y);
  int32_t GetShad(double* factor, RavZCurve* blue, RavZCurve* green, RavZCurve* red, double* angle, double* x,
                  double* y) const;

  // --- Demosaic and DC ------------------------------------------------------------
  // 101 needs level 1 and flag 101 (else 100); 201 needs both levels (else
  // 200); 203, 205, 207 need both levels (else 202, 204, 206) and then take
  // the seven values given by value.
  int16_t SetDA(int32_t method, const int32_t* level1, const bool* flag101, const int32_t* level2, int32_t rawNRLevel,
                int32_t lpfLevel, int32_t bandNRLevel, int32_t replicateRate, bool chromaNoiseVT, int32_t rawNRLevel2,
                bool chromaNoiseV5);
  int32_t GetDA(int32_t* level1, bool* flag101, int32_t* level2, int32_t* rawNRLevel, int32_t* lpfLevel,
                int32_t* bandNRLevel, int32_t* replicateRate, bool* chromaNoiseVT, int32_t* rawNRLevel2,
                bool* chromaNoiseV5) const;
  int16_t SetDC(int32_t method);
  int32_t GetDC() const { return m_dcMethod; }

  // --- White balance --------------------------------------------------------------
  // 1000 becomes 3 when the current method is 1 or 3, else 2.  Gains reset to
  // 1.0, temperature and tint to 0.0; methods 2, 3, 5 and 11..25 (odd) take
  // the gains, 6 takes temperature and tint.
  int16_t SetWB(int32_t method, const double* gain1, const double* gain2, const double* kelvin, const double* tint);
  int32_t GetWB(double* gain1, double* gain2, double* kelvin, double* tint, double* obShift = nullptr) const;

  // --- Brightness -----------------------------------------------------------------
  int16_t SetBrightness(int32_t method, const double* factor, const double* gainMapFactor, int32_t gainMapMethod);
  int32_t GetBrightness(double* factor, double* gainMapFactor, int32_t* gainMapMethod) const;

  // --- Colour mode ----------------------------------------------------------------
  // Matrix reset to the identity (methods 2 and 101..199 take the given one),
  // gamma given or 2.2 (1.0 for method 0), indices given or -1, flag given
  // or 0.
  int16_t SetCM(int32_t method, const RavZMatrix3* matrix, const double* gamma, const int32_t* index1,
                const int32_t* index2, const bool* flag);
  int32_t GetCM(RavZMatrix3* matrix, double* gamma, int32_t* index1, int32_t* index2, bool* flag) const;
  // Second colour-mode matrix; null (or all zeros) means unset.
  int16_t SetCMMatrix(const RavZMatrix3* matrix);
  // -1 while unset, else 0 with the matrix copied out.
  int16_t GetCMMatrix(RavZMatrix3* matrix) const;
  // Colour-mode details written by the colour-mode set's conversion: the
  // 3-D table code, the list of further table codes (ended by 0) and the
  // tone space.  A list without 0 among its first 16 entries is refused
  // with -1 and leaves the stored list empty; null empties it.
  int16_t Set3DTableCode(int32_t code);
  int32_t Get3DTableCode() const { return m_3DTableCode; }
  int16_t Set3DTableList(const int32_t* list);
  // Copies the 16 slots out; answers the number of codes before the 0.
  int32_t Get3DTableList(int32_t out[k3DTableListSize]) const;
  int16_t SetToneSpace(int32_t value);
  int32_t GetToneSpace() const { return m_toneSpace; }

  // --- Saturation -----------------------------------------------------------------
  // Level reset to 100 and matrix to the identity; 2 and 101 take a level
  // of 0 or more and refuse a negative one with -1 (method not stored); 3
  // takes the matrix; 40 the integer.
  int16_t SetSat(int32_t method, int32_t level, const RavZMatrix3* matrix, int32_t integer);
  int32_t GetSat(int32_t* level, RavZMatrix3* matrix, int32_t* integer) const;

  // --- Sharpness ------------------------------------------------------------------
  // Resets radius 32, A 0, B 3, levels 112, 128, 64, 200, index -1, curve 0,
  // flag 0, value 20 0.  Methods 10, 11, 15, 101 take radius, levels, flag,
  // index and curve, then A and B; 2 and 3 take A and B; 20 takes value 20.
  int16_t SetSharp(int32_t method, const int32_t* valueA, const int32_t* valueB, const int32_t* radius,
                   const int32_t* level1, const int32_t* level2, const int32_t* level3, const int32_t* level4,
                   const bool* flag, const int32_t* index, const int32_t* curve, const int32_t* value20);
  // The same with a double radius, stored whatever the method.
  int16_t SetSharp2(int32_t method, const int32_t* valueA, const int32_t* valueB, const double* radius,
                    const int32_t* level1, const int32_t* level2, const int32_t* level3, const int32_t* level4,
                    const bool* flag, const int32_t* index, const int32_t* curve, const int32_t* value20);
  // The radius rounded to the nearest integer.
  int32_t GetSharp(int32_t* valueA, int32_t* valueB, int32_t* radius, int32_t* level1, int32_t* level2,
                   int32_t* level3, int32_t* level4, bool* flag, int32_t* index, int32_t* curve,
                   int32_t* value20) const;
  int32_t GetSharp2(int32_t* valueA, int32_t* valueB, double* radius, int32_t* level1, int32_t* level2,
                    int32_t* level3, int32_t* level4, bool* flag, int32_t* index, int32_t* curve,
                    int32_t* value20) const;

  // --- Tone tables ----------------------------------------------------------------
  // The code is stored first.  Codes 10000..11999, 20001 and 20002 fill the
  // three tables (entries 0..4087); any other code leaves them.  With count
  // 4087 the sources are whole tables of 4088 entries scaled by 4087 /
  // maximum; otherwise they are count sample points per channel on 0..1
  // evaluated piecewise linearly.  Fewer than 2 points, a maximum whose low
  // 16 bits are 0, or a source shorter than needed make the code 20000 and
  // leave the tables.  Returns 0.
  int16_t SetToneCurveTable(int32_t code, std::span<const uint16_t> source0, std::span<const uint16_t> source1,
                            std::span<const uint16_t> source2, uint32_t maximum, int32_t count);
  // Copies the tables asked for (4088 entries each); answers the code.
  int32_t GetToneCurveTable(uint16_t* table0, uint16_t* table1, uint16_t* table2) const;

  // --- Non-linear curves ----------------------------------------------------------
  // Null clears the three curves.
  int16_t SetNonLinear(const RavZCurveRGB* curves);
  RavZCurveRGB GetNonLinear() const { return m_nonLinear; }

  // --- Tone and contrast ----------------------------------------------------------
  // Method 2 takes the curve, 13 the curve set; the flags whenever given.
  int16_t SetTone(int32_t method, const RavZCurve* curve, const RavZCurveRGB* curveSet, const bool* newToneMode,
                  const bool* useCameraTone);
  int32_t GetTone(RavZCurve* curve, RavZCurveRGB* curveSet, bool* newToneMode, bool* useCameraTone) const;
  // Method 2 takes the three doubles, 10 the integer.
  int16_t SetContrast(int32_t method, const double* contrast, const double* centre, const double* gamma,
                      const int32_t* integer);
  int32_t GetContrast(double* contrast, double* centre, double* gamma, int32_t* integer) const;

  // --- Distortion -----------------------------------------------------------------
  // Stores the method and each given value; nothing is reset.
  int16_t SetDist(int32_t method, const double* factor, const RavZCurve* curve, const int32_t* integer1,
                  const int32_t* integer2, const double* mnFactor, const double* fifthPowerFactor,
                  const double* value3, const double* value4);
  int32_t GetDist(double* factor, RavZCurve* curve, int32_t* integer1, int32_t* integer2, double* mnFactor,
                  double* fifthPowerFactor, double* value3, double* value4) const;
  double GetDistExtraFactor() const { return m_distExtraFactor; }
  // Use the camera's own distortion data when present.
  int16_t SetDistUseCamera(bool flag);
  int16_t GetDistUseCamera(bool* flag) const;

  // --- Colour limit ---------------------------------------------------------------
  int16_t SetCL(int32_t method, const int32_t* luminanceFactor, const int32_t* hueFactor,
                const int32_t* highestFactor, const double* expandDynamicRange, const bool* highlightRecovery);
  int32_t GetCL(int32_t* luminanceFactor, int32_t* hueFactor, int32_t* highestFactor, double* expandDynamicRange,
                bool* highlightRecovery) const;
  // A colour-limit request that the maker-note conversion turns into CL
  // method 2 with the two values as luminance and hue factors.
  int16_t SetDeferredCL(bool flag, int32_t value1, int32_t value2);
  bool GetDeferredCL(int32_t* value1, int32_t* value2) const;

  // --- Lateral chromatic aberration -----------------------------------------------
  int16_t SetRB(int32_t method, const double* redFactor, const double* blueFactor, const RavZCurve* redCurve,
                const RavZCurve* blueCurve, const double* manualRed, const double* manualBlue, const double* value3,
                const double* value4);
  int32_t GetRB(double* redFactor, double* blueFactor, RavZCurve* redCurve, RavZCurve* blueCurve, double* manualRed,
                double* manualBlue, double* value3, double* value4) const;
  int16_t SetRBUseCamera(bool flag);
  int16_t GetRBUseCamera(bool* flag) const;

  // --- User tone ------------------------------------------------------------------
  // Each given curve is copied (null keeps that curve); the four types are
  // always stored.
  int16_t SetUserTone(int32_t method, int16_t level, const RavZCurve* rgbCurve, const int32_t& rgbType,
                      const RavZCurve* redCurve, const int32_t& redType, const RavZCurve* greenCurve,
                      const int32_t& greenType, const RavZCurve* blueCurve, const int32_t& blueType);
  int32_t GetUserTone(int16_t* level, RavZCurve* rgbCurve, int32_t* rgbType, RavZCurve* redCurve, int32_t* redType,
                      RavZCurve* greenCurve, int32_t* greenType, RavZCurve* blueCurve, int32_t* blueType) const;
  // 0 means none.
  int16_t SetUserToneExtra(int16_t level);
  int16_t GetUserToneExtra() const { return m_userToneExtra; }

  // --- Hot pixels, rotation, unsharp mask, colour effect ------------------------------
  // Each stores the method and, unless it is 0, the given values.
  int16_t SetHotPixel(int32_t method, const double* whiteThreshold, const double* blackThreshold,
                      const double* allowance);
  int32_t GetHotPixel(double* whiteThreshold, double* blackThreshold, double* allowance) const;
  int16_t SetRotAffine(int32_t method, const double* angle, const double* verticalFactor,
                       const double* horizontalFactor, const double* shiftAngle);
  int32_t GetRotAffine(double* angle, double* verticalFactor, double* horizontalFactor, double* shiftAngle) const;
  // amount: the first int32 of the caller's record.
  int16_t SetUSM(int32_t method, const int32_t* amount, const double* radius, const double* threshold);
  int32_t GetUSM(int32_t* amount, double* radius, double* threshold) const;
  int16_t SetOF(int32_t method, const RavZMatrix3* matrix);
  int32_t GetOF(RavZMatrix3* matrix) const;

  // --- Fine colour control --------------------------------------------------------
  // Stores the method; unless it is 0, copies each given list.
  int16_t SetFineColorControl(int32_t method, const RavZBufferRAVZVECTOR3* source,
                              const RavZBufferRAVZVECTOR3* target);
  int32_t GetFineColorControl(RavZBufferRAVZVECTOR3* source, RavZBufferRAVZVECTOR3* target) const;

  // --- Scalars and switches -------------------------------------------------------
  // Stored only within 0.0001..40.
  void SetScale(double scale);
  double GetScale() const { return m_scale; }
  // Integer reduction of the developed image.
  int16_t SetShrink(int32_t factor);
  int32_t GetShrink() const { return m_shrink; }
  // Quick-reader options: fast mode switch (1, 2), the two sensor-correction
  // switches and the source choice (100: the maker's embedded preview).
  int16_t SetQuickReaderOptions(int32_t fastMode, int32_t switch1, int32_t switch2, int32_t sourceChoice);
  int32_t GetFastMode() const { return m_fastMode; }
  int32_t GetQuickSwitch1() const { return m_quickSwitch1; }
  int32_t GetQuickSwitch2() const { return m_quickSwitch2; }
  int32_t GetSourceChoice() const { return m_sourceChoice; }
  // Maker mode-parameter set (-1: the camera's own) and its sub-value.
  int16_t SetModeParamIndex(int16_t index);
  int16_t GetModeParamIndex() const { return m_modeParamIndex; }
  int16_t SetModeParamSub(int16_t sub);
  int16_t GetModeParamSub() const { return m_modeParamSub; }
  int16_t SetVersionMode(int32_t mode);
  int32_t GetVersionMode() const { return m_versionMode; }
  int16_t SetShadowCorrect(int32_t method, int32_t table, double strength);
  int32_t GetShadowCorrect(int32_t* table, double* strength) const;
  // Tone adjustment for the maker-note conversion; GetToneAdjust answers 0.
  int16_t SetToneAdjust(int16_t value1, bool flag, uint16_t value2, int16_t value3);
  int16_t GetToneAdjust(int16_t* value1, bool* flag, uint16_t* value2, int16_t* value3) const;
  // Black-level override (method 0: the camera's own levels), one level per
  // Bayer position.
  int32_t GetBlackLevel(int16_t* levels4) const;
  // Generic raw layout for the generic Bayer input; a null rectangle stores
  // the all-zero rectangle.
  int16_t SetGPRawFormat(int32_t formatId, int32_t width, int32_t height, int32_t packing, int32_t formatValue,
                         const int16_t (&words)[4], int32_t whiteLevel, const RavZRect* active, int32_t bytesPerLine,
                         double value0, double value1, double value2);
  int32_t GetGPRawFormat(int32_t* width, int32_t* height, int32_t* packing, int32_t* formatValue, int16_t* words4,
                         int32_t* whiteLevel, RavZRect* active, int32_t* bytesPerLine, double* values3) const;

  // --- Fast development ------------------------------------------------------------
  // Overlays the groups this record sets on the fast development chain's
  // block (filled before with the chain's and the reader family's
  // defaults); groups with a method the chain does not know leave the
  // block as it is.  Always 0.
  int16_t MakeUpFastDevelopParam(RavFDevelopParam* block) const;

  // The pixel-copy (retouch) parameter of the development, shared.
  RavZObjContainer<RavZPixelCopyParam>& GetPixelCopyContainer() { return m_pixelCopy; }
  const RavZObjContainer<RavZPixelCopyParam>& GetPixelCopyContainer() const { return m_pixelCopy; }

  // White-balance extra value of the current white-balance entry, written
  // directly by the white-balance set's conversion (GetWB's fifth output).
  double OBShift = 0.0;

 private:
  // Tmc.
  int32_t m_tmcMethod = 1;
  int32_t m_tmcMode = 0;
  int32_t m_tmcFactorGrB = 0;
  int32_t m_tmcFactorGbR = 0;
  // Shading.
  int32_t m_shadMethod = 0;
  double m_shadFactor = 0.0;
  RavZCurve m_shadCurves[3];  // blue, green, red
  double m_shadAngle = 0.0;
  double m_shadX = 0.5;
  double m_shadY = 0.5;
  bool m_reservedSwitch = true;  // copied and compared, set by nothing
  // Demosaic and DC.
  int32_t m_daMethod = 1000;
  int32_t m_dcMethod = 1000;
  int32_t m_daLevel1 = 100;
  int32_t m_daLevel2 = 150;
  int32_t m_rawNRLevel = 0;
  int32_t m_lpfLevel = 0;
  int32_t m_bandNRLevel = 0;
  int32_t m_replicateRate = 128;
  bool m_chromaNoiseVT = false;
  int32_t m_rawNRLevel2 = 0;
  bool m_chromaNoiseV5 = false;
  bool m_daFlag101 = false;
  // White balance (OBShift above).
  int32_t m_wbMethod = 1;
  double m_wbGain1 = 1.0;
  double m_wbGain2 = 1.0;
  double m_wbKelvin = 5500.0;
  double m_wbTint = 0.0;
  // Brightness.
  int32_t m_brightMethod = 1;
  double m_brightFactor = 1.0;
  double m_gainMapFactor = 0.0;
  int32_t m_gainMapMethod = 0;
  // Colour mode.
  int32_t m_cmMethod = 1;
  RavZMatrix3 m_cmMatrix;
  double m_cmGamma = 2.2;
  bool m_cmFlag = false;
  int32_t m_cmIndex1 = -1;
  int32_t m_cmIndex2 = -1;
  // Non-linear curves.
  RavZCurveRGB m_nonLinear;
  // Saturation.
  int32_t m_satMethod = 0;
  int32_t m_satLevel = 100;
  RavZMatrix3 m_satMatrix;
  int32_t m_satInteger = 0;
  // Sharpness.  The curve slot holds an integer that the chain builder reads
  // as the group's tenth value.
  int32_t m_sharpMethod = 1;
  int32_t m_sharpA = 0;
  int32_t m_sharpB = 0;
  double m_sharpRadius = 32.0;
  int32_t m_sharpLevels[4] = {112, 128, 64, 200};
  int32_t m_sharpIndex = -1;
  int32_t m_sharpCurve = 0;
  bool m_sharpFlag = false;
  int32_t m_sharpValue20 = 0;
  // Fast-development stage settings (read by the fast-development
  // conversion only).
  bool m_olNoiseCut = false;
  int32_t m_noiseCutMethod = 0;
  int32_t m_noiseCutValues[3] = {0, 30, 128};
  int32_t m_noiseCutMethod2 = 0;
  int32_t m_noiseCutValues2[2] = {0, 30};
  int32_t m_gainControlMethod = 1;
  int32_t m_gainControlValue = 0;
  // Tone tables.
  int32_t m_toneTableCode = 999;
  uint16_t m_toneTables[3][kToneTableSize] = {};
  // Quick-reader options.
  int32_t m_fastMode = 0;
  int32_t m_shrink = 1;
  int32_t m_quickSwitch1 = 0;
  int32_t m_quickSwitch2 = 0;
  int32_t m_sourceChoice = 0;
  // Mode parameters.
  int16_t m_modeParamIndex = -1;
  int16_t m_modeParamSub = -1;
  // Generic raw format.
  int32_t m_gpFormatId = 0;
  int32_t m_gpWidth = 4008;
  int32_t m_gpHeight = 5344;
  int32_t m_gpPacking = 4097;
  int32_t m_gpFormatValue = 0;
  int16_t m_gpWords[4] = {0, 0, 0, 0};
  int32_t m_gpWhiteLevel = 4095;
  RavZRect m_gpActive;
  int32_t m_gpBytesPerLine = -1;
  double m_gpValues[3] = {0.0, 0.0, 0.0};
  // Tone.
  int32_t m_toneMethod = 0;
  RavZCurve m_toneCurve;
  RavZCurveRGB m_toneCurveSet;
  bool m_newToneMode = false;
  bool m_useCameraTone = false;
  // Contrast.
  int32_t m_contrastMethod = 0;
  double m_contrast = 1.0;
  double m_contrastCentre = 0.461;
  double m_contrastGamma = 1.0;
  int32_t m_contrastInteger = 0;
  // Distortion.
  int32_t m_distMethod = 0;
  double m_distFactor = 1.0;
  RavZCurve m_distCurve;
  int32_t m_distInteger1 = 0;
  int32_t m_distInteger2 = 1;
  double m_distExtraFactor = 1.0;  // set by nothing; read with method 10
  double m_distMNFactor = 0.5;
  double m_distFifthPower = 0.0;
  double m_distValue3 = 0.5;
  double m_distValue4 = 0.5;
  bool m_distUseCamera = true;
  // Colour limit.
  int32_t m_clMethod = 0;
  int32_t m_clLuminance = 0;
  int32_t m_clHue = 0;
  int32_t m_clHighest = 0;
  double m_clExpand = 0.0;
  bool m_clHighlightRecovery = false;
  // Lateral chromatic aberration.
  int32_t m_rbMethod = 0;
  double m_rbRed = 0.0;
  double m_rbBlue = 0.0;
  RavZCurve m_rbRedCurve;
  RavZCurve m_rbBlueCurve;
  double m_rbManualRed = 0.0;
  double m_rbManualBlue = 0.0;
  double m_rbValue3 = 0.5;
  double m_rbValue4 = 0.5;
  bool m_rbUseCamera = true;
  // User tone: curves and types in the order RGB, red, green, blue.
  int32_t m_userToneMethod = 0;
  int16_t m_userToneLevel = 0;
  RavZCurve m_userToneCurves[4];
  int32_t m_userToneTypes[4] = {1, 1, 1, 1};
  int16_t m_userToneExtra = 0;
  // Deferred colour limit.
  bool m_deferredCL = false;
  int32_t m_deferredCL1 = 0;
  int32_t m_deferredCL2 = 0;
  // Hot pixels.
  int32_t m_hotMethod = 0;
  double m_hotWhite = 1.0;
  double m_hotBlack = 0.0;
  double m_hotAllowance = 0.0;
  // Black-level override (set by nothing).
  int32_t m_blackMethod = 0;
  int16_t m_blackLevels[4] = {0, 0, 0, 0};
  // Version mode.
  int32_t m_versionMode = 0;
  // Colour-mode details.
  int32_t m_3DTableCode = 0;
  int32_t m_3DTableList[k3DTableListSize] = {};
  int32_t m_toneSpace = 0;
  // Rotation.
  int32_t m_rotMethod = 0;
  double m_rotAngle = 0.0;
  double m_rotVertical = 0.0;
  double m_rotHorizontal = 0.0;
  double m_rotShiftAngle = 0.0;
  // Fine colour control.
  int32_t m_fccMethod = 0;
  RavZBufferRAVZVECTOR3 m_fccSource;
  RavZBufferRAVZVECTOR3 m_fccTarget;
  // Unsharp mask.
  int32_t m_usmMethod = 0;
  int32_t m_usmAmount = 0;
  double m_usmRadius = 0.1;
  double m_usmThreshold = 0.0;
  // Second colour-mode matrix (all zero: unset).
  RavZMatrix3 m_cmMatrix2;
  // Development scale.
  double m_scale = 1.0;
  // Pixel-copy parameter.
  RavZObjContainer<RavZPixelCopyParam> m_pixelCopy;
  // Shadow correction.
  int32_t m_shadowMethod = 0;
  int32_t m_shadowTable = 0;
  double m_shadowStrength = 1.0;
  // Tone adjustment for the maker-note conversion.
  int16_t m_toneAdjust1 = 0;
  bool m_toneAdjustFlag = false;
  uint16_t m_toneAdjust2 = 0;
  int16_t m_toneAdjust3 = 0;
  // Colour effect.
  int32_t m_ofMethod = 0;
  RavZMatrix3 m_ofMatrix;
};
