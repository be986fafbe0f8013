// The distortion stage's model: parameters, the keystone geometry, the
// magnification fit and the combined camera model.
#include <algorithm>
#include <cmath>

#include "RavE/filters/RavEDistortionCurves.h"
#include "RavE/filters/RavEISFilterDistortion.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZStatus.h"

namespace {

// Stores the geometry parameters and turns them into the conversion table. MakeUpDistortionCnv
// first sets the table up at magnification 1, measures how the frame maps through it, and sets it
// up again with the enlargement the fit mode asks for. The model setters end in that build and
// SetDistortionCurve falls back to neutral parameters when it fails. The combined model runs the
// build several times with trial parameters to find a divisor and a limiting region before its
// final build. A source must be attached for a build.
constexpr int16_t kSingular = RAVZ_ST_SINGULAR;
// Failed enlargements the fit search tries before it gives up.
constexpr int32_t kFitTries = 25;
// Extra points per edge of the outlines the fit and the combined model map.
constexpr int32_t kOutlinePoints = 31;

// The factor of the keystone geometry for a tilt value u and the squared
// view ratio l: (top or right factor, bottom or left factor).
void KeystoneFactors(double u, double l, double* first, double* second) {
  // Here o is 1 + |u| and g is chosen so that 1/o and 1/g average 1: u = 0.2 gives o = 1.2 and g =
  // 0.857. For u = 0 both are 1 and so are both factors, which leaves the frame unchanged.
  // Changing the sign of u swaps the two results.
  const double o = u > 0 ? 1 + u : 1 - u;
  const double g = o / (2 * o - 1);
  auto f = [l](double z) { return std::sqrt((1 - z) * (1 - z) / l + z * z); };
  if (u > 0) {
    *first = f(g);
    *second = f(o);
  } else {
    *first = f(o);
    *second = f(g);
  }
}

RavZVector2 CentreOf(const RavZRectW& r) {
  RavZVector2 c;
  r.Center(&c);
  return c;
}

}  // namespace

// --- Setters ---------------------------------------------------------------------------------

int16_t RavEISFilterDistortion::SetFitMode(int32_t mode) {
  // The rectangle answers follow the new mode at once, while a table already built keeps its
  // magnification until the next build.
  m_keyBuilt = false;
  m_fitMode = mode;
  return 0;
}

int16_t RavEISFilterDistortion::SetInterpolation(int32_t interpolation) {
  // The table does not depend on the interpolation, so this needs no rebuild, but the window shift
  // is chosen at opening, so it should not change during a pass.
  m_keyBuilt = false;
  m_interpolation = interpolation;
  return 0;
}

int16_t RavEISFilterDistortion::SetRotation(double angle) {
  m_keyBuilt = false;
  m_rotation = angle;
  return 0;
}

int16_t RavEISFilterDistortion::SetPerspective(double vertical, double horizontal, double angleOfView) {
  m_keyBuilt = false;
  m_keystoneV = vertical;
  m_keystoneH = horizontal;
  m_angleOfView = angleOfView;
  return 0;
}

int16_t RavEISFilterDistortion::SetCenter(double x, double y) {
  // The comparisons are written in the positive and then negated so that a NaN is refused as well.
  if (!(x >= 0 && x <= 1) || !(y >= 0 && y <= 1)) return -1;
  m_centerX = x;
  m_centerY = y;
  m_keyBuilt = false;
  return 0;
}

void RavEISFilterDistortion::ResetToNeutral() {
  // The fit mode, interpolation and centre survive the reset. Everything else is cleared before
  // the rebuild, so the model that failed has no part in the new table.
  m_curve.Clear();
  m_amount = 0;
  m_rotation = 0;
  m_keystoneV = 0;
  m_keystoneH = 0;
  m_angleOfView = RAVE_DISTORTION_DEFAULT_VIEW;
  m_divisor1 = 1.0;
  m_divisor2 = 1.0;
  m_keyBuilt = false;
  MakeUpDistortionCnv(nullptr, 0.0, nullptr);
}

int16_t RavEISFilterDistortion::SetDistortionCurve(double amount, const RavZCurve* curve, double radius,
                                                   const RavERegion* region) {
  m_keyBuilt = false;
  if (curve)
    m_curve = *curve;
  else
    m_curve.Clear();
  m_amount = amount;
  const int16_t status = MakeUpDistortionCnv(nullptr, radius, region);
  // The status of the failed build is what the caller gets, even when the neutral table is then
  // built successfully.
  if (status != 0) ResetToNeutral();
  return status;
}

int16_t RavEISFilterDistortion::SetPolynomialModel(double amount, double a, double b, double minSlope) {
  RavZCurve curve;
  // A curve error returns before any member has changed, so the previous model stays in force.
  const int16_t status = RavEMakePolynomialCurve(&curve, a, b, minSlope);
  if (status != 0) return status;
  // A divisor left by an earlier combined model must not scale this one.
  m_divisor2 = 1.0;
  return SetDistortionCurve(amount, &curve, 0.0, nullptr);
}

// --- Table -----------------------------------------------------------------------------------

int16_t RavEISFilterDistortion::BuildKeystones(RavEProjectiveTransform* out, double width, double height) {
  const double hw = width / 2;
  const double hh = height / 2;
  const double diagonal = std::sqrt(width * width + height * height);
  // The diagonal angle is split into a vertical and a horizontal part by the share of each side in
  // the diagonal. At 47 degrees a frame of 3000 by 2000 gives squared ratios of about 0.058 and
  // 0.131.
  const double t = std::tan(m_angleOfView / 2);
  const double lv = (t * height / diagonal) * (t * height / diagonal);
  const double lh = (t * width / diagonal) * (t * width / diagonal);
  // The factors divide by both squared ratios: a view of 0 (or a frame
  // without size) has no keystone geometry.
  if (!std::isfinite(lv) || !std::isfinite(lh) || lv == 0 || lh == 0) return kSingular;
  double top = 1, bottom = 1, right = 1, leftFactor = 1;
  // A keystone value of 1 becomes a tilt of 0.2. The horizontal value is negated, so its sign
  // chooses between right and left the opposite way round from top and bottom.
  KeystoneFactors(0.2 * m_keystoneV, lv, &top, &bottom);
  KeystoneFactors(-0.2 * m_keystoneH, lh, &right, &leftFactor);
  // The transform is fixed by the midpoints of the four edges, measured from the frame's centre,
  // and by where each one moves along its axis.
  const _RAVZVECTOR2 a[4] = {{0, -hh}, {hw, 0}, {0, hh}, {-hw, 0}};
  const _RAVZVECTOR2 b[4] = {{0, -top * hh}, {right * hw, 0}, {0, bottom * hh}, {-leftFactor * hw, 0}};
  for (const auto& p : b)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return kSingular;
  return out->SetQuads(a, b);
}

bool RavEISFilterDistortion::OutlineMapsInto(const RavZRect& rect, const RavERegion& region) {
  RavERegion outline;
  outline.SetRect(rect);
  RavERegion dense;
  // The outline is made dense because an edge can bulge out of the region between two corners that
  // lie inside. A failed subdivision counts as not fitting.
  if (outline.Subdivide(&dense, kOutlinePoints) != 0) return false;
  for (int32_t i = 0; i < dense.GetCount(); ++i)
    if (!region.Contains(m_cnv.MapPointBackward(dense.GetPoint(i)))) return false;
  return true;
}

int16_t RavEISFilterDistortion::MakeUpDistortionCnv(double* magnification, double radius, const RavERegion* region) {
  RAVY_PERFORMANCE_SCOPE("RavEISFilterDistortion::MakeUpDistortionCnv()");
  if (!GetSource()) return -1;
  RavZRect valid;
  GetSourceValidRect(&valid);
  const double w = valid.Width();
  const double h = valid.Height();
  // This is the squared radius: without a positive radius a frame of 3000 by 2000 gives 13000000,
  // the square of its diagonal.
  const double n = radius > 0 ? radius * radius : w * w + h * h;
  const _RAVZVECTOR2 centre{valid.left + w * m_centerX, valid.top + h * m_centerY};

  RavEProjectiveTransform keystones;
  bool projective = false;
  // Keystones that are zero within the tolerance are left out entirely, so the table gets no
  // projective part.
  if (!RavZIsZero(m_keystoneV, RAVZ_TOLERANCE) || !RavZIsZero(m_keystoneH, RAVZ_TOLERANCE)) {
    const int16_t status = BuildKeystones(&keystones, w, h);
    if (status != 0) return status;
    projective = true;
  }
  auto setup = [&](double m) {
    return m_cnv.Setup(&n, centre, &m_curve, m_amount, m, m_rotation, projective ? &keystones : nullptr);
  };
  // The build at magnification 1 shows whether the parameters can be used at all and provides the
  // mapping that the fit measures.
  int16_t status = setup(1.0);
  if (status != 0) return status;
  // A centre left by an earlier build would shift the mapping that the fit measures next.
  m_cnv.SetOutputCentre(nullptr);
  // The table exists from here on, whatever the fit below answers: the
  // operations that build it on first use do not retry a failed fit.
  m_madeUp = true;

  double e = 1.0;
  RavZVector2 shift(0, 0);
  switch (m_fitMode) {
    case 4: {
      RavZRect image;
      GetSourceImageRect(&image);
      if (!RavZRectW(image).ContainsPoint(centre.x, centre.y)) return -1;
      // The reach is the distance from the centre to the farthest image corner, the largest radius
      // the curve is examined at.
      double reach = 0;
      for (const RavZVector2 corner : {RavZVector2(image.left, image.top), RavZVector2(image.right, image.top),
                                       RavZVector2(image.right, image.bottom), RavZVector2(image.left, image.bottom)})
        reach = std::max(reach, (corner - RavZVector2(centre)).Length());
      // The source radius of an output radius; without a radial part the
      // factor is 1, so the picture keeps its size.
      RavZCurve& forward = m_cnv.GetForwardCurve();
      const bool radial = m_cnv.HasRadial();
      auto g = [&](double r) { return radial ? r * forward.EvaluateLinear(r * r, false) : r; };
      // The two differences are the source pixels passed per output pixel at the centre and at the
      // edge. The larger becomes e, so that after scaling by 1/e these places step about one
      // source pixel: e = 1.25 sets up 0.8.
      e = std::max(g(1) - g(0), g(reach) - g(reach - 1));
      if (radial) {
        const _RAVZVECTOR2* knots = forward.GetPoints();
        // Between centre and edge the curve may rise higher, so each knot within reach is
        // considered too; x is a squared radius, hence the squared reach.
        for (int32_t i = 0; i < forward.GetCount(); ++i)
          if (knots[i].x <= reach * reach) e = std::max(e, knots[i].y);
      }
      if ((status = setup(1.0 / e / m_divisor1 / m_divisor2)) != 0) return status;
      break;
    }
    case 1:
    case 2:
    case 3:
    case 5: {
      RavZRect target;
      if (m_fitMode == 1)
        GetSourceImageRect(&target);
      else
        GetSourceValidRect(&target);
      const RavZRectW t(target);
      const RavZRectW inner = m_cnv.MapRectForward(t, true);
      // The inscribed mapping is divided by below: an empty one (a model
      // that leaves nothing of the frame) cannot be fitted.
      if (inner.IsEmpty()) return -1;
      const double tw = t.right - t.left;
      const double th = t.bottom - t.top;
      // The side that falls shortest decides the first guess: a frame of 3000 by 2000 with an
      // inscribed 2800 by 1900 starts at 3000 / 2800 = 1.071.
      e = std::max(th / (inner.bottom - inner.top), tw / (inner.right - inner.left));
      if (m_fitMode == 5) {
        e = 1.0;
      } else {
        // Each round sets the table up at 1/e, moves the picture so that the fitted rectangle is
        // centred on the frame, and maps the frame back. It is accepted when everything read lies
        // in the frame and, if given, in the region.
        for (int32_t tries = 0;;) {
          if ((status = setup(1.0 / e)) != 0) return status;
          RavZRectW fitted = m_cnv.MapRectForward(t, true);
          fitted.FitAspect(tw / th);
          shift = CentreOf(t) - CentreOf(fitted);
          m_cnv.SetOutputCentre(&shift);
          const RavZRectW s = m_cnv.MapRectBackward(t, false);
          if (s.left >= t.left && s.top >= t.top && s.right <= t.right && s.bottom <= t.bottom &&
              (!region || OutlineMapsInto(target, *region)))
            break;
          // The overshoot normally sets the next enlargement: 2020 rows read for 2000 give a
          // factor of 1.01. When the size fits but the position or the region does not, the
          // factors 1.002, 1.004 and so on keep e growing, so the search does not stall.
          const double step = 1 + 0.002 * tries;
          e *= std::max({(s.bottom - s.top) / th, (s.right - s.left) / tw, step});
          if (++tries >= kFitTries) return -1;
        }
      }
      // The divisors scale only this final setup; the search ran without them, and the reported
      // magnification leaves them out. The centre found by the search is set again afterwards.
      if ((status = setup(1.0 / e / m_divisor1 / m_divisor2)) != 0) return status;
      m_cnv.SetOutputCentre(&shift);
      break;
    }
    default:
      break;
  }
  if (magnification) *magnification = e;
  return 0;
}

// --- Combined model ----------------------------------------------------------------------------

int16_t RavEISFilterDistortion::SetCombinedModel(double a, double p, double q, const RavZCurve* k, double radius,
                                                 RavERegion* fill, double minSlope, bool keepFinalDivisor,
                                                 bool keepFirstDivisor) {
  if (!k || k->GetCount() < 2) return SetPolynomialModel(a, p, q, minSlope);
  if (!GetSource()) return -1;
  // The trial builds below measure the camera curve alone, so rotation and keystones are set
  // aside. Each return before the final build has to call restore, which covers just these three
  // values.
  const double rotation = m_rotation;
  const double keystoneV = m_keystoneV;
  const double keystoneH = m_keystoneH;
  auto restore = [&]() {
    m_rotation = rotation;
    m_keystoneV = keystoneV;
    m_keystoneH = keystoneH;
  };
  m_rotation = m_keystoneV = m_keystoneH = 0;
  m_keyBuilt = false;
  m_curve = *k;
  m_amount = 1.0;
  m_divisor2 = 1.0;
  int16_t status = MakeUpDistortionCnv(nullptr, radius, nullptr);
  if (status != 0) {
    restore();
    return status;
  }

  RavZRect valid;
  GetSourceValidRect(&valid);
  RavERegion frame;
  frame.SetRect(valid);
  RavERegion outline;
  RavERegion r3;
  // r3 is the frame's outline carried through the camera-only table. The next fit must keep the
  // frame's mapped outline inside it.
  if ((status = frame.Subdivide(&outline, kOutlinePoints)) != 0 || (status = outline.Map(&r3, m_cnv)) != 0) {
    restore();
    return status;
  }
  double e = 1.0;
  if ((status = MakeUpDistortionCnv(&e, radius, &r3)) != 0) {
    restore();
    return status;
  }
  // Taking 1/e as divisor cancels the enlargement of the next build: e = 1.05 gives 0.952, and 1 /
  // 1.05 / 0.952 is 1 again when the fit arrives at the same e. The outline r2 is then measured at
  // that scale.
  if (!keepFirstDivisor) m_divisor2 = 1.0 / e;
  if ((status = MakeUpDistortionCnv(nullptr, radius, &r3)) != 0) {
    restore();
    return status;
  }
  RavERegion r2;
  if ((status = outline.Map(&r2, m_cnv)) != 0) {
    restore();
    return status;
  }
  m_divisor2 = 1.0;
  // The divisor goes back to 1 before this fit so that the earlier one does not enter. A failure
  // here is tolerated and leaves the divisor at 1.
  if (MakeUpDistortionCnv(&e, radius, &r2) == 0 && !keepFinalDivisor) m_divisor2 = 1.0 / e;
  restore();

  RavZCurve polynomial;
  RavZCurve scaled;
  RavZCurve composed;
  if ((status = RavEMakePolynomialCurve(&polynomial, p, q, minSlope)) != 0) return status;
  // The polynomial's values are scaled by a before it is composed with the camera curve, so the
  // final build can run with an amount of 1.
  if ((status = scaled.AssignScaled(polynomial, 1.0, a)) != 0) return status;
  if ((status = RavEComposeRatioCurves(&composed, scaled, *k)) != 0) return status;
  // Rotation and keystones are back by now, so this is the first build that combines them with the
  // composed curve, limited to r2.
  if ((status = SetDistortionCurve(1.0, &composed, radius, &r2)) != 0) return status;

  if (fill) {
    RAVY_PERFORMANCE_SCOPE("IsIncludeRegion");
    // The table is already complete here, so trouble with the outline only empties fill and the
    // result stays 0.
    if (r3.Unmap(fill, m_cnv) != 0) {
      fill->SetPoints(static_cast<const _RAVZVECTOR2*>(nullptr), 0);
      return 0;
    }
    RavZRectW q(valid);
    q.Inflate(1, 1);
    // Both tests are needed: the corners alone would miss an edge of f that dents into q, and the
    // points alone would accept a region lying wholly beside q.
    auto contains = [&](const RavERegion& f) {
      RavERegion dense;
      const RavERegion* test = &f;
      if (f.GetCount() <= 50 && f.GetCount() > 0) {
        // Coarse outlines are filled up to about 100 points: 20 points get 4 extra per edge, 50
        // points get 1.
        const int32_t extra = std::max(0, 100 / f.GetCount() - 1);
        if (f.Subdivide(&dense, extra) == 0) test = &dense;
      }
      for (int32_t i = 0; i < test->GetCount(); ++i) {
        const RavZVector2 v = test->GetPoint(i);
        if (q.ContainsPoint(v.x, v.y)) return false;
      }
      for (const RavZVector2 corner : {RavZVector2(q.left, q.top), RavZVector2(q.right, q.top),
                                       RavZVector2(q.right, q.bottom), RavZVector2(q.left, q.bottom)})
        if (!test->Contains(corner)) return false;
      return true;
    };
    if (!contains(*fill)) {
      // The growth is limited to a fortieth of the longer side: for a frame of 3000 by 2000, q is
      // 3002 wide and margins up to 75 are tried.
      const double limit = std::max(std::max(q.right - q.left, q.bottom - q.top) / 40, 10.01);
      RavERegion grown;
      bool found = false;
      for (double m = 1.0; m <= limit; m += 0.5) {
        // Each attempt grows the original outline and not the previous attempt, so the first
        // success is the smallest margin in half-pixel steps.
        if (fill->Inflate(&grown, m, m) != 0) break;
        if (contains(grown)) {
          found = true;
          break;
        }
      }
      // When no margin within the limit is enough, fill is emptied, which the caller has to expect
      // although the status is 0.
      if (found)
        *fill = grown;
      else
        fill->SetPoints(static_cast<const _RAVZVECTOR2*>(nullptr), 0);
    }
  }
  return 0;
}
