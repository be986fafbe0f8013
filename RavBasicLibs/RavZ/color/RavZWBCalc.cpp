/*
 * Converts between a pair of white-balance gains and a colour temperature with tint, or a
 * chromaticity. Gains become a response relative to the reference gains, from which RavZColorCIE
 * computes the colour. An optional calibration bends temperatures on the mired scale, 1000000 / T,
 * and shifts the tint; TempTintToGain applies it before the model, GainToTempTint removes it after
 * the model. Setup has to return 0 before any conversion, because the conversions read the
 * references, limits and curves it stores.
 */
#include "RavZ/color/RavZWBCalc.h"

#include <cmath>
#include <memory>
#include <new>

#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZMath.h"

// Fields are stored while the checks proceed, so a call that does not return 0 may already have
// replaced some of them.
int16_t RavZWBCalc::Setup(const double* referenceGains, double referenceTemperature, double referenceTint,
                          const RavZVector2* primaries, const double* minimumGains, const double* maximumGains,
                          const double* minimumTemperature, const double* maximumTemperature,
                          const double* minimumTint, const double* maximumTint, int32_t count,
                          const _RAVZVECTOR2* calibrationGains, const double* calibrationTemperatures,
                          const double* calibrationTints) {
  if (!referenceGains || !primaries) return -1;
  // 1. Gain limits; every test is written so that a NaN fails it.
  m_minGains[0] = minimumGains ? minimumGains[0] : 0;
  m_minGains[1] = minimumGains ? minimumGains[1] : 0;
  m_maxGains[0] = maximumGains ? maximumGains[0] : 9.9;
  m_maxGains[1] = maximumGains ? maximumGains[1] : 9.9;
  // Compares the two pairs by their length, not gain by gain.
  if (!(std::hypot(m_minGains[0], m_minGains[1]) < std::hypot(m_maxGains[0], m_maxGains[1]))) return -1;
  // 2. Temperature and tint ranges.
  m_tempRange[0] = minimumTemperature ? *minimumTemperature : 2000;
  m_tempRange[1] = maximumTemperature ? *maximumTemperature : 90000;
  m_tintRange[0] = minimumTint ? *minimumTint : -0.05;
  m_tintRange[1] = maximumTint ? *maximumTint : 0.05;
  if (!(m_tempRange[0] >= 1600 && m_tempRange[0] < m_tempRange[1] && m_tintRange[0] >= -0.15 &&
        m_tintRange[1] <= 0.15 && m_tintRange[0] < m_tintRange[1]))
    return -1;
  // 3. Reference values, each stored once it is in range.
  if (!IsInRange(referenceGains)) return -1;
  // IsInRange, IsTempInRange and IsTintInRange read the limits stored by steps 1 and 2, so those
  // steps have to come first.
  m_referenceGains[0] = referenceGains[0];
  m_referenceGains[1] = referenceGains[1];
  if (!IsTempInRange(referenceTemperature)) return -1;
  m_referenceTemperature = referenceTemperature;
  if (!IsTintInRange(referenceTint)) return -1;
  m_referenceTint = referenceTint;
  // 4. Reference white.
  RavZVector2 white;
  if (RavZColorCIE::TempTintToXY(&white, m_referenceTemperature, m_referenceTint) != 0) return -1;
  m_referenceWhite = white;
  // 5. Primaries.
  for (int i = 0; i < 3; ++i) m_primaries[i] = primaries[i];
  // 6. No calibration.
  if (count == 0) {
    // A count of 0 turns the correction off; the curves need no clearing, since they are not read
    // then.
    m_correctionPoints = 0;
    m_calibrationGains.Free();
    m_calibrationTemperatures.Free();
    m_calibrationTints.Free();
    return 0;
  }
  if (count < 2 || !calibrationGains || !calibrationTemperatures) return -1;
  // 7. Calibration points: (true mired, model mired) and (true mired,
  // model tint - true tint), plus the two anchors.
  const size_t total = static_cast<size_t>(count) + 2;
  std::unique_ptr<_RAVZVECTOR2[]> A(RavZCurve::NewPointArray(static_cast<int64_t>(total)));
  std::unique_ptr<_RAVZVECTOR2[]> B(RavZCurve::NewPointArray(static_cast<int64_t>(total)));
  if (!A || !B) return -1;
  for (int32_t i = 0; i < count; ++i) {
    double modelT = 0;
    double modelTint = 0;
    // Uses the uncorrected conversion, because the correction curves are only being built here. It
    // reads the references, white and primaries, so steps 3 to 5 must be done.
    const int16_t status = GainToTempTintRaw(&modelT, calibrationGains[i].x, calibrationGains[i].y, &modelTint);
    if (status != 0) return status;
    const double T = calibrationTemperatures[i];
    if (!(T > 0) || !(modelT > 0)) return -1;
    double d = 0;
    // Without tints, or where an entry is exactly -10.0, the offset stays 0 and the point corrects
    // the temperature only.
    if (calibrationTints && calibrationTints[i] != -10.0) d = modelTint - calibrationTints[i];
    // A true 5000 that the model sees as 4000 becomes the point (200, 250).
    A[i] = _RAVZVECTOR2{1000000 / T, 1000000 / modelT};
    B[i] = _RAVZVECTOR2{1000000 / T, d};
  }
  // 8. Anchors: beyond the calibration the correction fades to none.
  A[count] = _RAVZVECTOR2{0, 0};
  // 640 mired is 1562.5 K. The lowest temperature limit allowed, 1600 K, is 625 mired, so every
  // temperature range accepted above lies between the two anchors.
  A[count + 1] = _RAVZVECTOR2{640, 640};
  B[count] = _RAVZVECTOR2{0, 0};
  B[count + 1] = _RAVZVECTOR2{640, 0};
  // 9. Curves.
  int16_t status = m_modelMired.SetPoints(A.get(), count + 2, true);
  if (status == 0) status = m_tintOffset.SetPoints(B.get(), count + 2, true);
  if (status == 0) status = m_trueMired.AssignInverse(m_modelMired);
  // Returns before the point count is updated: a positive count makes CorrectTempTint and
  // UncorrectTempTint read the curves.
  if (status != 0) return status;
  // 10. Copies of the calibration.
  m_correctionPoints = count + 2;
  m_calibrationGains.SetData(calibrationGains, count);
  m_calibrationTemperatures.SetData(calibrationTemperatures, count);
  if (calibrationTints) return m_calibrationTints.SetData(calibrationTints, count);
  m_calibrationTints.Free();
  return 0;
}

// The limits themselves count as in range, and a NaN gain fails.
bool RavZWBCalc::IsInRange(const double* g) const {
  return m_minGains[0] <= g[0] && g[0] <= m_maxGains[0] && m_minGains[1] <= g[1] && g[1] <= m_maxGains[1];
}

bool RavZWBCalc::IsTempInRange(double T) const { return m_tempRange[0] <= T && T <= m_tempRange[1]; }

bool RavZWBCalc::IsTintInRange(double t) const { return m_tintRange[0] <= t && t <= m_tintRange[1]; }

// A gain and its response are inversely related, with the middle channel fixed at 1. The reference
// gains give (1, 1, 1); a first gain of 4 against a reference of 2 gives 0.5.
RavZVector3 RavZWBCalc::GainsToResponse(double rg, double bg) const {
  return RavZVector3(m_referenceGains[0] / rg, 1, m_referenceGains[1] / bg);
}

int16_t RavZWBCalc::TempTintToGainRaw(double* rg, double* bg, double T, double tint) const {
  RavZVector3 v;
  const int16_t status = RavZColorCIE::TempTintToRGB(&v, m_primaries, m_referenceWhite, T, tint);
  if (status != 0) return status;
  // Both components are divisors below, so a value near zero is refused first.
  if (RavZIsZero(v.x, 1e-10) || RavZIsZero(v.z, 1e-10)) return -1;
  // Reverses GainsToResponse: reference 2 with a response of 0.5 against 1 gives 2 * 1 / 0.5 = 4.
  const double gains[2] = {m_referenceGains[0] * v.y / v.x, v.y * m_referenceGains[1] / v.z};
  if (!IsInRange(gains)) return -1;
  // Outputs are written only after the range check, so a failure leaves them untouched; either may
  // be null.
  if (rg) *rg = gains[0];
  if (bg) *bg = gains[1];
  return 0;
}

// Neither the gains nor the resulting temperature are checked against the limits here.
int16_t RavZWBCalc::GainToTempTintRaw(double* T, double rg, double bg, double* tint) const {
  return RavZColorCIE::RGBToTemp(T, GainsToResponse(rg, bg), m_primaries, m_referenceWhite, tint);
}

// Takes a true temperature and tint to the values the model works with; without calibration they
// pass unchanged.
int16_t RavZWBCalc::CorrectTempTint(double* modelT, double* modelTint, double T, double tint) {
  if (m_correctionPoints <= 0) {
    if (modelT) *modelT = T;
    if (modelTint) *modelTint = tint;
    return 0;
  }
  if (!(T > 0)) return -1;
  const double m = 1000000 / T;
  if (modelT) {
    const double cm = m_modelMired.EvaluateLinear(m, false);
    // The reciprocal below needs a positive mired value, and a NaN is refused too.
    if (!(cm > 0)) return -1;
    *modelT = 1000000 / cm;
  }
  // The offset curve is indexed by true mired and holds model tint minus true tint, so it is added
  // here and subtracted on the way back.
  if (modelTint) *modelTint = tint + m_tintOffset.EvaluateLinear(m, false);
  return 0;
}

int16_t RavZWBCalc::UncorrectTempTint(double* trueT, double* trueTint, double modelT, double modelTint) {
  if (m_correctionPoints < 1) {
    if (trueT) *trueT = modelT;
    if (trueTint) *trueTint = modelTint;
    return 0;
  }
  if (!(modelT > 0)) return -1;
  // The true mired value has to be found first even if only the tint is wanted, because the tint
  // offset is looked up by it and not by the model's value.
  const double t = m_trueMired.EvaluateLinear(1000000 / modelT, false);
  if (!(t > 0)) return -1;
  if (trueT) *trueT = 1000000 / t;
  if (trueTint) *trueTint = modelTint - m_tintOffset.EvaluateLinear(t, false);
  return 0;
}

// The correction comes first because the raw conversion expects model values. The final gains must
// lie within the limits, otherwise the call fails.
int16_t RavZWBCalc::TempTintToGain(double* rg, double* bg, double T, double tint) {
  double modelT = 0;
  double modelTint = 0;
  const int16_t status = CorrectTempTint(&modelT, &modelTint, T, tint);
  if (status != 0) return status;
  return TempTintToGainRaw(rg, bg, modelT, modelTint);
}

// Runs the steps of TempTintToGain backwards: the model's answer first, then the calibration taken
// out of it.
int16_t RavZWBCalc::GainToTempTint(double* T, double rg, double bg, double* tint) {
  double modelT = 0;
  double modelTint = 0;
  const int16_t status = GainToTempTintRaw(&modelT, rg, bg, &modelTint);
  if (status != 0) return status;
  return UncorrectTempTint(T, tint, modelT, modelTint);
}

// Goes straight from the response to the chromaticity, so the calibration has no influence here.
int16_t RavZWBCalc::GainToXY(RavZVector2* xy, double rg, double bg) const {
  return RavZColorCIE::RGBRatioToXY(xy, GainsToResponse(rg, bg), m_primaries, m_referenceWhite);
}

// Each gain is limited on its own, so the ratio between the two can change.
void RavZWBCalc::ClampGain(double* g) const {
  for (int i = 0; i < 2; ++i) {
    // Above the maximum: the maximum; below the minimum (or a maximum below
    // the minimum): the minimum, so that the result is in range.
    if (g[i] > m_maxGains[i]) g[i] = m_maxGains[i];
    if (g[i] < m_minGains[i] || m_maxGains[i] < m_minGains[i]) g[i] = m_minGains[i];
  }
}

// Like GainToXY this bypasses the calibration. With limit set, gains out of range are clamped and
// 0 is still returned, so the result may no longer match the given xy.
int16_t RavZWBCalc::XYToGain(double* rg, double* bg, const RavZVector2& xy, bool limit) const {
  RavZVector3 v;
  const int16_t status = RavZColorCIE::XYToRGBRatio(&v, xy, m_primaries, m_referenceWhite);
  if (status != 0) return status;
  // A negative component cannot yield a usable gain, and the first and third are divisors below.
  if (v.x < 0 || v.y < 0 || v.z < 0 || RavZIsZero(v.x, -1) || RavZIsZero(v.z, -1)) return -1;
  double gains[2] = {m_referenceGains[0] * v.y / v.x, v.y * m_referenceGains[1] / v.z};
  if (!IsInRange(gains)) {
    if (!limit) return -1;
    ClampGain(gains);
  }
  if (rg) *rg = gains[0];
  if (bg) *bg = gains[1];
  return 0;
}
