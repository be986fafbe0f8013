/*
 * Keeps three channel curves in normalised units and converts pixel values to and from them by a
 * per-channel scale. SetPoints divides raw pixel points by that scale, and Apply divides its input
 * by it, reads the curve and multiplies back. Both depend on the same five scalars, so SetScalars
 * has to run before SetPoints; changing the scalars later rescales what Apply does without
 * touching the stored points. The remaining methods copy, compare, clear or compose the curves
 * channel by channel.
 */
#include "RavZ/color/RavZCurveRGB.h"

#include <memory>
#include <new>

int16_t RavZCurveRGB::SetScalars(double fullScale, double percent, double thirdFactor, double firstFactor,
                                 double commonFactor) {
  m_fullScale = fullScale;
  m_percent = percent;
  m_thirdFactor = thirdFactor;
  m_firstFactor = firstFactor;
  m_commonFactor = commonFactor;
  return 0;
}

double RavZCurveRGB::GetScale(int c) const {
  const double base = m_percent / 100 * m_commonFactor * m_fullScale;
  if (c == 0) return base * m_firstFactor;
  if (c == 2) return base * m_thirdFactor;
  return base;
}

bool RavZCurveRGB::IsActive() const {
  for (const RavZCurve& c : m_curves)
    if (c.GetCount() >= 2) return true;
  return false;
}

int16_t RavZCurveRGB::GetCurves(RavZCurve* c0, RavZCurve* c1, RavZCurve* c2) const {
  RavZCurve* targets[3] = {c0, c1, c2};
  for (int c = 0; c < 3; ++c)
    if (targets[c]) targets[c]->SetPoints(m_curves[c].GetPoints(), m_curves[c].GetCount(), false);
  return 0;
}

int16_t RavZCurveRGB::Set(const RavZCurve* c0, const RavZCurve* c1, const RavZCurve* c2) {
  const RavZCurve* sources[3] = {c0, c1, c2};
  for (int c = 0; c < 3; ++c) {
    if (sources[c])
      m_curves[c].SetPoints(sources[c]->GetPoints(), sources[c]->GetCount(), false);
    else
      m_curves[c].Clear();
  }
  return 0;
}

bool RavZCurveRGB::Equals(const RavZCurveRGB& other) const {
  for (int c = 0; c < 3; ++c)
    if (!m_curves[c].Equals(other.m_curves[c])) return false;
  return m_percent == other.m_percent && m_fullScale == other.m_fullScale &&
         m_thirdFactor == other.m_thirdFactor && m_firstFactor == other.m_firstFactor &&
         m_commonFactor == other.m_commonFactor;
}

void RavZCurveRGB::Clear() {
  for (RavZCurve& c : m_curves) c.SetPoints(nullptr, 0, false);
}

int16_t RavZCurveRGB::SetPoints(const _RAVZVECTOR2* p0, int32_t n0, const _RAVZVECTOR2* p1, int32_t n1,
                                const _RAVZVECTOR2* p2, int32_t n2) {
  const _RAVZVECTOR2* src[3] = {p0, p1, p2};
  const int32_t n[3] = {n0, n1, n2};
  // Together with the division by m_fullScale below, this equals dividing by GetScale(c), so no
  // percent or factor in use may be 0.
  const double k[3] = {100 / (m_percent * m_firstFactor * m_commonFactor), 100 / (m_percent * m_commonFactor),
                       100 / (m_percent * m_thirdFactor * m_commonFactor)};
  std::unique_ptr<_RAVZVECTOR2[]> norm[3];
  for (int c = 0; c < 3; ++c) {
    if (n[c] <= 0 || !src[c]) continue;
    int32_t top = 0;
    for (int32_t i = 1; i < n[c]; ++i)
      if (src[c][i].x > src[c][top].x) top = i;
    // Multiplying y by X / Y puts the top point on the diagonal. With a top of (60000, 50000), the
    // point (30000, 20000) becomes (30000, 24000) before scaling. The search for the top allows
    // unsorted input.
    const double X = src[c][top].x;
    const double Y = src[c][top].y;
    // The normalisation divides by Y.
    if (Y == 0) return -1;
    norm[c].reset(RavZCurve::NewPointArray(n[c]));
    if (!norm[c]) return -1;
    for (int32_t i = 0; i < n[c]; ++i)
      norm[c][i] = _RAVZVECTOR2{src[c][i].x / m_fullScale * k[c], (src[c][i].y * X / Y) / m_fullScale * k[c]};
  }
  for (int c = 0; c < 3; ++c) {
    // By now every channel has been normalised, so the failures above leave all curves untouched.
    // A positive count with a null source is passed on as -1, not as an empty curve.
    const int16_t status = m_curves[c].SetPoints(norm[c].get(), norm[c] ? n[c] : (n[c] > 0 ? -1 : n[c]), true);
    if (status != 0) return status;
  }
  return 0;
}

RavZVector3* RavZCurveRGB::Apply(RavZVector3* out, const RavZVector3& in) {
  const double s0 = GetScale(0);
  const double s1 = GetScale(1);
  const double s2 = GetScale(2);
  *out = RavZVector3(m_curves[0].EvaluateLinear(in.x / s0, false) * s0,
                     m_curves[1].EvaluateLinear(in.y / s1, false) * s1,
                     m_curves[2].EvaluateLinear(in.z / s2, false) * s2);
  return out;
}

RavZCurveRGB RavZCurveRGB::Compose(const RavZCurveRGB& other) const {
  // The copy brings this object's scalars along; those of other have no influence.
  RavZCurveRGB result(*this);
  for (int c = 0; c < 3; ++c) result.m_curves[c] = m_curves[c].Compose(other.m_curves[c]);
  return result;
}
