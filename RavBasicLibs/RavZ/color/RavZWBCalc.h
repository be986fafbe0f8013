// White-balance calculator of one camera model: converts channel gains
// (R/G, B/G) to and from colour temperature with tint and to and from the
// chromaticity of the light.  The camera's primaries give its RGB <-> XYZ
// relation; a reference white balance measured at a known light anchors the
// gains; optional calibration points correct the model's temperature and
// tint through curves over mired.
//
// No lock is taken here: set up once, then read (linear evaluation of the
// correction curves moves their cursors, so each thread uses its own
// calculator or the owner's lock).
#pragma once

#include <cstdint>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZVector2.h"
#include "RavZ/foundation/RavZVector3.h"

class RavZWBCalc : public RavZObjContents {
 public:
  RavZWBCalc() = default;
  ~RavZWBCalc() override = default;

  // referenceGains, primaries: required.  The six range arguments may be
  // null (defaults apply); calibrationTints may be null.  A failure returns
  // at once; what earlier steps stored stays.
  int16_t Setup(const double* referenceGains, double referenceTemperature, double referenceTint,
                const RavZVector2* primaries, const double* minimumGains, const double* maximumGains,
                const double* minimumTemperature, const double* maximumTemperature, const double* minimumTint,
                const double* maximumTint, int32_t count, const _RAVZVECTOR2* calibrationGains,
                const double* calibrationTemperatures, const double* calibrationTints);

  // Kelvin and tint are not clamped to the ranges (callers may test them
  // with IsTempInRange and IsTintInRange first).
  int16_t TempTintToGain(double* rg, double* bg, double temperature, double tint);
  int16_t GainToTempTint(double* temperature, double rg, double bg, double* tint);
  int16_t GainToXY(RavZVector2* xy, double rg, double bg) const;
  // With limit, gains outside the range are brought into it.
  int16_t XYToGain(double* rg, double* bg, const RavZVector2& xy, bool limit) const;

  bool IsInRange(const double* gains) const;
  bool IsTempInRange(double temperature) const;
  bool IsTintInRange(double tint) const;

  const double* GetMinimumGains() const { return m_minGains; }
  const double* GetMaximumGains() const { return m_maxGains; }
  const double* GetTemperatureRange() const { return m_tempRange; }
  const double* GetTintRange() const { return m_tintRange; }
  const RavZVector2& GetReferenceWhite() const { return m_referenceWhite; }
  // The reference the calculator was set up with: gains at the reference
  // light, that light's temperature and tint, and the camera's three
  // primary chromaticities (red, green, blue).
  const double* GetReferenceGains() const { return m_referenceGains; }
  double GetReferenceTemperature() const { return m_referenceTemperature; }
  double GetReferenceTint() const { return m_referenceTint; }
  const RavZVector2* GetPrimaries() const { return m_primaries; }
  int32_t GetCorrectionPoints() const { return m_correctionPoints; }

 private:
  int16_t TempTintToGainRaw(double* rg, double* bg, double temperature, double tint) const;
  int16_t GainToTempTintRaw(double* temperature, double rg, double bg, double* tint) const;
  int16_t CorrectTempTint(double* modelT, double* modelTint, double T, double tint);
  int16_t UncorrectTempTint(double* trueT, double* trueTint, double modelT, double modelTint);
  void ClampGain(double* gains) const;
  // The camera response relative to the reference white for gains.
  RavZVector3 GainsToResponse(double rg, double bg) const;

  double m_referenceGains[2] = {0, 0};
  double m_referenceTemperature = 0;
  double m_referenceTint = 0;
  RavZVector2 m_referenceWhite;
  RavZVector2 m_primaries[3];
  double m_minGains[2] = {0, 0};
  double m_maxGains[2] = {9.9, 9.9};
  double m_tempRange[2] = {2000, 90000};
  double m_tintRange[2] = {-0.05, 0.05};
  int32_t m_correctionPoints = -1;
  RavZCurve m_modelMired;
  RavZCurve m_trueMired;
  RavZCurve m_tintOffset;
  RavZBuffer<_RAVZVECTOR2> m_calibrationGains;
  RavZBuffer<double> m_calibrationTemperatures;
  RavZBuffer<double> m_calibrationTints;
};
