// Three curves, one per colour channel, with the five scale values that
// relate the normalised curves to pixel values.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZVector3.h"

class RavZCurveRGB {
 public:
  RavZCurveRGB() = default;
  RavZCurveRGB(const RavZCurveRGB&) = default;
  RavZCurveRGB& operator=(const RavZCurveRGB&) = default;

  int16_t SetScalars(double fullScale, double percent, double thirdFactor, double firstFactor,
                     double commonFactor);
  // The scale of channel c: percent / 100 * common factor * full scale, times
  // the first-channel factor for c = 0 and the third-channel factor for c = 2.
  double GetScale(int c) const;
  // Any curve has two or more points.
  bool IsActive() const;
  // Copies of the curves into each non-null target.
  int16_t GetCurves(RavZCurve* c0, RavZCurve* c1, RavZCurve* c2) const;
  // Curve k becomes a copy of ck, or empty for null; scales untouched.
  int16_t Set(const RavZCurve* c0, const RavZCurve* c1, const RavZCurve* c2);
  bool Equals(const RavZCurveRGB& other) const;
  void Clear();
  // Raw points in pixel units: each channel is normalised so that its point
  // of greatest x falls on the diagonal, then set with sorting in the order
  // 0, 1, 2 (the first failure stops).  -1 with every curve unchanged when a
  // channel's point of greatest x has y = 0.
  int16_t SetPoints(const _RAVZVECTOR2* p0, int32_t n0, const _RAVZVECTOR2* p1, int32_t n1,
                    const _RAVZVECTOR2* p2, int32_t n2);
  // out = the curves applied channel by channel in pixel units (linear,
  // without clamping); returns out.
  RavZVector3* Apply(RavZVector3* out, const RavZVector3& in);
  // A copy whose curve c is this curve c composed with the other's curve c.
  RavZCurveRGB Compose(const RavZCurveRGB& other) const;

  RavZCurve& GetCurve(int c) { return m_curves[c]; }
  const RavZCurve& GetCurve(int c) const { return m_curves[c]; }

  RavZCurve m_curves[3];
  double m_percent = 100.0;
  double m_fullScale = 65535.0;
  double m_thirdFactor = 1.0;
  double m_firstFactor = 1.0;
  double m_commonFactor = 1.0;
};
