/*
 * Converts positions between a source image and its corrected output through a projective map, a
 * rotation and a radial factor looked up by squared radius. Setup prepares everything, and the
 * mapping methods then read that state. Points and rectangles go through doubles in both
 * directions, whereas MapFixed and MapLine go from output to source in 1/65536 pixel. A row may be
 * shared by two threads, which claim columns from opposite ends through one atomic word.
 */
#include "RavE/filters/RavZDistortionCnv.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "RavZ/foundation/RavZFigure.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

// Offsets are limited to 2^24 pixels before the fixed products: no image
// is that large, and every product then stays far inside 64 bits.
constexpr int64_t kMaxOffset = int64_t{1} << 24;

// Climb steps of an inscribed rectangle: twice the frame's width plus
// height, at least 64 (small frames) and at most the figure function's own
// limit of 10,000.
constexpr int32_t kMinInscribedSteps = 64;
constexpr int32_t kMaxInscribedSteps = 10000;

int32_t Saturate32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int64_t ClampOffset(int64_t v) { return std::clamp<int64_t>(v, -kMaxOffset, kMaxOffset); }

// (a b) >> 16 (arithmetic), saturated to 64 bits.
int64_t MulShift16(int64_t a, int64_t b) {
  const __int128 p = static_cast<__int128>(a) * b;
  const __int128 s = p >> 16;
  if (s > INT64_MAX) return INT64_MAX;
  if (s < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(s);
}

int64_t Mul(int64_t a, int64_t b) {
  const __int128 p = static_cast<__int128>(a) * b;
  if (p > INT64_MAX) return INT64_MAX;
  if (p < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(p);
}

// The segment table's factor of a squared radius (radii beyond 32 bits use
// the largest key).
int32_t Lookup(RavZLinearSegments& table, int64_t r2) {
  return table.Evaluate(static_cast<int32_t>(std::clamp<int64_t>(r2, INT32_MIN, INT32_MAX)));
}

bool CurveIsFinite(const RavZCurve& curve) {
  const _RAVZVECTOR2* p = curve.GetPoints();
  for (int32_t i = 0; i < curve.GetCount(); ++i)
    if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y)) return false;
  return true;
}

using PointArray = std::unique_ptr<_RAVZVECTOR2[]>;

// A curve from n points built by f(i) (sorted by x).
template <class F>
int16_t BuildCurve(RavZCurve* curve, int32_t n, F f) {
  // The array stays owned by p and is freed on return, so the curve must not keep the pointer. The
  // final true asks for sorting, since f may produce the points in another order.
  PointArray p(RavZCurve::NewPointArray(n));
  if (!p) return -1;
  for (int32_t i = 0; i < n; ++i) p[i] = f(i);
  return curve->SetPoints(p.get(), n, true);
}

// The casts through uint32_t stop a negative right end from spreading its sign bits. Taking the
// only column of a row from the right gives Pack(0, -1), which must read back as left 0 and right
// -1 to end the loop in MapLine.
constexpr uint64_t Pack(int32_t left, int32_t right) {
  return static_cast<uint64_t>(static_cast<uint32_t>(left)) | (static_cast<uint64_t>(static_cast<uint32_t>(right)) << 32);
}
constexpr int32_t LeftOf(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
constexpr int32_t RightOf(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v >> 32)); }

}  // namespace

RavZDistortionCnv::RavZDistortionCnv() = default;

RavZDistortionCnv::RavZDistortionCnv(const RavZDistortionCnv& other) : RavZObjContents(other) { CopyFrom(other); }

RavZDistortionCnv& RavZDistortionCnv::operator=(const RavZDistortionCnv& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

RavZDistortionCnv::~RavZDistortionCnv() = default;

void RavZDistortionCnv::CopyFrom(const RavZDistortionCnv& other) {
  m_segments2 = other.m_segments2;
  m_model = other.m_model;
  m_sourceCentre = other.m_sourceCentre;
  m_fixedSourceX = other.m_fixedSourceX;
  m_fixedSourceY = other.m_fixedSourceY;
  m_magnification = other.m_magnification;
  m_angle = other.m_angle;
  m_radial = other.m_radial;
  m_forward = other.m_forward;
  m_inverse = other.m_inverse;
  m_outputCentre = other.m_outputCentre;
  m_outputX = other.m_outputX;
  m_outputY = other.m_outputY;
  m_segments = other.m_segments;
  m_tableBound = other.m_tableBound;
  m_rotation = other.m_rotation;
  m_sin = other.m_sin;
  m_cos = other.m_cos;
  m_projective = other.m_projective;
  m_transform = other.m_transform;
  // The progress of a shared row belongs to the object that is filling it. A copy starts with no
  // row open, so its first two-thread call becomes the left one.
  m_toggle = false;
  m_cursors.store(0);
}

// --- Set-up ----------------------------------------------------------------------------------

void RavZDistortionCnv::SetSourceCentre(const _RAVZVECTOR2& point) {
  m_sourceCentre = RavZVector2(point);
  m_fixedSourceX = RavZRound(point.x * 65536.0);
  m_fixedSourceY = RavZRound(point.y * 65536.0);
}

void RavZDistortionCnv::SetOutputCentre(const _RAVZVECTOR2* offset) {
  // The offset is relative to the source centre, so SetSourceCentre has to run first.
  m_outputCentre = offset ? m_sourceCentre + RavZVector2(*offset) : m_sourceCentre;
  // The integer mapping works from a whole-pixel output centre, while the double mapping keeps the
  // fraction: a centre at 100.25 counts as 100 here.
  m_outputX = RavZRound(m_outputCentre.x);
  m_outputY = RavZRound(m_outputCentre.y);
}

void RavZDistortionCnv::SetAngle(double angle) {
  if (!std::isfinite(angle) || RavZIsZero(angle, RAVZ_TOLERANCE)) {
    m_sin = 0;
    m_cos = 65536;
    m_angle = 0;
    m_rotation = false;
    return;
  }
  m_angle = angle;
  // With a radial table the magnification is already inside its factors, so the sines must not
  // apply it again. Without one they carry it: magnification 2 and a quarter turn give m_sin =
  // 131072 and m_cos = 0. This reads m_radial and m_magnification, which must be settled before
  // the call.
  const double scale = m_radial ? 1.0 : m_magnification;
  m_sin = RavZRound(65536.0 * std::sin(angle) * scale);
  m_cos = RavZRound(65536.0 * std::cos(angle) * scale);
  m_rotation = true;
}

int16_t RavZDistortionCnv::Setup(const double* normalising, const _RAVZVECTOR2& centre, const RavZCurve* curve,
                                 double amount, double magnification, double angle,
                                 const RavEProjectiveTransform* projective) {
  const double n = normalising ? *normalising : 0.0;
  // Refused arguments return before any member changes, so the previous set-up stays in force.
  if (!std::isfinite(n) || n < 0 || !std::isfinite(magnification) || !(magnification > 0)) return -1;
  SetSourceCentre(centre);
  SetOutputCentre(nullptr);
  if (projective) {
    // The magnification moves into the transform as scale 1 / magnification, whose reciprocal
    // enlarges the offset on the way back to the source. The local value then becomes 1, so that
    // neither the table nor the sines apply it a second time.
    m_transform = *projective;
    m_projective = true;
    m_transform.SetScale(1.0 / magnification);
    magnification = 1.0;
  } else {
    m_transform = RavEProjectiveTransform();
    m_projective = false;
  }
  m_magnification = magnification;
  // The radial state is emptied first and m_radial turns true only after every curve and table is
  // built. m_tableBound keeps its old value, which matters to no one while m_radial is false.
  m_radial = false;
  m_forward.Clear();
  m_inverse.Clear();
  m_segments.Build(nullptr, 0, 1, 1);
  m_segments2 = m_segments;

  int16_t status = 0;
  // An absent, too short, non-finite or zero-strength curve is not an error: the radial step is
  // left out and the status stays 0.
  const bool usable = curve && curve->GetCount() >= 2 && std::isfinite(amount) &&
                      !RavZIsZero(amount, RAVZ_TOLERANCE) && CurveIsFinite(*curve);
  if (!usable) {
    m_model.Clear();
  } else if ((status = m_model.AssignScaled(*curve, 1.0, amount)) != 0) {
    m_model.Clear();
  } else if (!CurveIsFinite(m_model)) {
    m_model.Clear();
  } else {
    // The normalising value is a squared length, and a model x of 1 stands for half that length.
    const double length = std::sqrt(n);
    const double b = m_magnification;
    const int32_t count = m_model.GetCount();
    const _RAVZVECTOR2* model = m_model.GetPoints();
    RavZCurve radius;
    RavZCurve inverseRadius;
    // Radius before magnification against source radius. With n = 4000000 the length is 2000, so a
    // model point (0.5, 0.02) gives r = 500 and a source radius of 510.
    status = BuildCurve(&radius, count, [&](int32_t i) {
      const double r = length * model[i].x / 2;
      return _RAVZVECTOR2{r, r * (1 + model[i].y)};
    });
    if (status == 0) status = inverseRadius.AssignInverse(radius);
    if (status == 0)
      status = BuildCurve(&m_forward, count, [&](int32_t i) {
        // Keys are squared output radii, which spares a square root per pixel. Continuing the
        // example with b = 2, the key is 62500 (radius 250) and the factor 2.04, and 250 * 2.04 is
        // again 510.
        const double x = model[i].x;
        return _RAVZVECTOR2{x * x * n / 4 / (b * b), b * (1 + model[i].y)};
      });
    if (status == 0) {
      const int32_t k = inverseRadius.GetCount();
      const _RAVZVECTOR2* q = inverseRadius.GetPoints();
      status = BuildCurve(&m_inverse, k, [&](int32_t i) {
        const double R = q[i].x;
        const double r = q[i].y;
        // The inverse runs from source radius to output radius: 500 / 510 / 2 takes 510 back to
        // 250. At the centre the quotient would be 0 / 0, so plain 1 / b stands in.
        const double f = RavZIsZero(R, RAVZ_TOLERANCE) ? 1 / b : r / R / b;
        return _RAVZVECTOR2{R * R, f};
      });
    }
    if (status == 0) status = m_segments.Build(m_forward.GetPoints(), m_forward.GetCount(), 1.0, 65536.0);
    if (status == 0) {
      // The largest factor the table answers for any squared radius: it
      // is linear between its keys, so its ends and both sides of every key.
      m_tableBound = std::abs(int64_t{m_segments.Evaluate(0)});
      // The values are widened before std::abs because negating INT32_MIN would overflow 32 bits.
      m_tableBound = std::max(m_tableBound, std::abs(int64_t{m_segments.Evaluate(INT32_MAX)}));
      const _RAVZVECTOR2* keys = m_forward.GetPoints();
      for (int32_t i = 0; i < m_forward.GetCount(); ++i) {
        const int32_t k = std::clamp(RavZRound(keys[i].x), 0, INT32_MAX);
        m_tableBound = std::max(m_tableBound, std::abs(int64_t{m_segments.Evaluate(k)}));
        if (k > 0) m_tableBound = std::max(m_tableBound, std::abs(int64_t{m_segments.Evaluate(k - 1)}));
      }
      // Evaluate is called through a non-const reference, so the second thread of a shared row
      // gets its own table instead of using this one at the same time.
      m_segments2 = m_segments;
      m_radial = true;
    } else {
      // A failed build falls back to the map without a radial step; the rotation below is still
      // set and the caller gets the failing status.
      m_model.Clear();
      m_forward.Clear();
      m_inverse.Clear();
      m_segments.Build(nullptr, 0, 1, 1);
      m_segments2 = m_segments;
    }
  }
  // Comes last because the scale of the sines depends on m_radial and m_magnification.
  SetAngle(angle);
  return status;
}

// --- Points in doubles -----------------------------------------------------------------------

RavZVector2 RavZDistortionCnv::MapPointBackward(const RavZVector2& p) {
  // The steps run in the reverse order of MapPointForward: projective map, rotation by minus the
  // angle, then the radial factor. A new step has to be added to both methods in mirrored places.
  RavZVector2 d = p - m_outputCentre;
  if (m_projective) d = m_transform.MapInverse(d);
  if (m_rotation) {
    const double c = std::cos(m_angle);
    const double s = std::sin(m_angle);
    d = RavZVector2(d.x * c + d.y * s, d.y * c - d.x * s);
  }
  if (m_radial)
    d *= m_forward.EvaluateLinear(d.x * d.x + d.y * d.y, false);
  else
    d *= m_magnification;
  return m_sourceCentre + d;
}

RavZVector2 RavZDistortionCnv::MapPointForward(const RavZVector2& p) {
  RavZVector2 d = p - m_sourceCentre;
  // m_inverse is keyed by the squared source radius, so it must be evaluated on the offset from
  // the source centre before anything scales it.
  if (m_radial) d *= m_inverse.EvaluateLinear(d.x * d.x + d.y * d.y, false);
  else if (m_rotation) d /= m_magnification;
  if (m_rotation) {
    const double c = std::cos(m_angle);
    const double s = std::sin(m_angle);
    d = RavZVector2(d.x * c - d.y * s, d.y * c + d.x * s);
  }
  if (m_projective) d = m_transform.MapForward(d);
  return m_outputCentre + d;
}

double RavZDistortionCnv::MapRadius(double r) {
  if (!m_radial) return r;
  return r * m_forward.EvaluateLinear(r * r, false);
}

// --- Fixed point -----------------------------------------------------------------------------

void RavZDistortionCnv::MapOffset(int32_t* outX, int32_t* outY, int64_t dx, int64_t dy, RavZLinearSegments& table) {
  // With offsets up to 2^24 the squared radius stays within 2^49 and a product with a sine within
  // 2^55. The clamp also makes the casts to int32_t below lossless.
  dx = ClampOffset(dx);
  dy = ClampOffset(dy);
  const int64_t c = m_cos;
  const int64_t s = m_sin;
  int64_t ox = 0;
  int64_t oy = 0;
  if (m_projective) {
    int32_t px = 0;
    int32_t py = 0;
    if (m_transform.Map(&px, &py, static_cast<int32_t>(dx), static_cast<int32_t>(dy)) != 0) {
      // No image of this point: a position beyond any source.
      *outX = RAVE_PROJECTIVE_FAR;
      *outY = RAVE_PROJECTIVE_FAR;
      return;
    }
    const int64_t X = px;
    const int64_t Y = py;
    if (m_radial) {
      // X and Y are in 1/65536 pixel and their full squares could add up to 2^63. Dividing by 256
      // first and shifting the squares by 16 gives whole squared pixels: X = 300 * 65536 gives ex
      // = 76800 and a square of 90000.
      const int64_t ex = X / 256;
      const int64_t ey = Y / 256;
      const int64_t g = Lookup(table, ((ex * ex) >> 16) + ((ey * ey) >> 16));
      if (m_rotation) {
        // Each product can reach 2^62, so the terms are shifted before they are added; adding
        // first could overflow.
        const int64_t u = ((c * X) >> 16) + ((s * Y) >> 16);
        const int64_t w = ((-s * X) >> 16) + ((c * Y) >> 16);
        ox = MulShift16(u, g);
        oy = MulShift16(w, g);
      } else {
        ox = MulShift16(X, g);
        oy = MulShift16(Y, g);
      }
    } else if (m_rotation) {
      ox = ((c * X) >> 16) + ((s * Y) >> 16);
      oy = ((-s * X) >> 16) + ((c * Y) >> 16);
    } else {
      ox = X;
      oy = Y;
    }
  } else if (m_radial) {
    // Here the offsets are whole pixels, so their squares are already in the unit of the table's
    // keys.
    const int64_t g = Lookup(table, dx * dx + dy * dy);
    if (m_rotation) {
      // Sine and factor each bring 16 fraction bits, and the shift removes one set. Without
      // rotation there is only the factor's set, so Mul does not shift.
      ox = MulShift16(c * dx + s * dy, g);
      oy = MulShift16(c * dy - s * dx, g);
    } else {
      ox = Mul(dx, g);
      oy = Mul(dy, g);
    }
  } else if (m_rotation) {
    ox = c * dx + s * dy;
    oy = c * dy - s * dx;
  } else {
    ox = dx * 65536;
    oy = dy * 65536;
  }
  *outX = Saturate32(int64_t{m_fixedSourceX} + std::clamp<int64_t>(ox, INT32_MIN * 2LL, INT32_MAX * 2LL));
  *outY = Saturate32(int64_t{m_fixedSourceY} + std::clamp<int64_t>(oy, INT32_MIN * 2LL, INT32_MAX * 2LL));
}

void RavZDistortionCnv::MapFixed(int32_t* outX, int32_t* outY, int32_t x, int32_t y) {
  MapOffset(outX, outY, int64_t{x} - m_outputX, int64_t{y} - m_outputY, m_segments);
}

// Fills a row with the arithmetic of MapOffset but updates squared radius and rotated offset by
// additions. It has no projective branch, so FillLeftToRight must keep such rows away.
template <bool kWide>
void RavZDistortionCnv::FillRow(int32_t* points, int64_t dx, int64_t dy, int32_t n) {
  // kWide: hostile tables or offsets, every product saturated; otherwise
  // the bounds checked by the caller keep every product inside 64 bits.
  auto mulShift = [](int64_t a, int64_t b) { return kWide ? MulShift16(a, b) : (a * b) >> 16; };
  auto mul = [](int64_t a, int64_t b) { return kWide ? Mul(a, b) : a * b; };
  const int64_t c = m_cos;
  const int64_t s = m_sin;
  const int64_t fx = m_fixedSourceX;
  const int64_t fy = m_fixedSourceY;
  auto store = [&](int32_t i, int64_t ox, int64_t oy) {
    // Clamping keeps the addition of the source centre from overflowing. The narrow form needs
    // none, as its offsets stay within about 2^48.
    if (kWide) {
      ox = std::clamp<int64_t>(ox, INT32_MIN * 2LL, INT32_MAX * 2LL);
      oy = std::clamp<int64_t>(oy, INT32_MIN * 2LL, INT32_MAX * 2LL);
    }
    points[2 * i] = Saturate32(fx + ox);
    points[2 * i + 1] = Saturate32(fy + oy);
  };
  if (m_radial) {
    int64_t r2 = dx * dx + dy * dy;
    if (m_rotation) {
      int64_t u = c * dx + s * dy;
      int64_t w = c * dy - s * dx;
      for (int32_t i = 0; i < n; ++i) {
        const int64_t g = Lookup(m_segments, r2);
        store(i, mulShift(u, g), mulShift(w, g));
        // The next square follows from (dx + 1)^2 = dx^2 + 2 dx + 1, so this must come before dx
        // is advanced: at dx = 3 it adds 7, taking 9 to 16.
        r2 += 2 * dx + 1;
        ++dx;
        // One column to the right adds 1 to dx, hence c to c dx + s dy and -s to c dy - s dx.
        u += c;
        w -= s;
      }
    } else {
      for (int32_t i = 0; i < n; ++i) {
        const int64_t g = Lookup(m_segments, r2);
        store(i, mul(dx, g), mul(dy, g));
        r2 += 2 * dx + 1;
        ++dx;
      }
    }
  } else if (m_rotation) {
    int64_t u = c * dx + s * dy;
    int64_t w = c * dy - s * dx;
    for (int32_t i = 0; i < n; ++i) {
      store(i, u, w);
      u += c;
      w -= s;
    }
  } else {
    const int64_t oy = dy * 65536;
    for (int32_t i = 0; i < n; ++i, ++dx) store(i, dx * 65536, oy);
  }
}

void RavZDistortionCnv::FillLeftToRight(int32_t* points, int32_t x0, int32_t y, int32_t n) {
  const int64_t dy = ClampOffset(int64_t{y} - m_outputY);
  const int64_t first = int64_t{x0} - m_outputX;
  // Computed in 64 bits, so a start column near the 32-bit limit cannot wrap. Both ends are
  // tested, which covers the columns between them.
  const int64_t last = first + n - 1;
  // The incremental loops need every offset of the row within the clamp;
  // rows that are not (no real image) go column by column.
  if (m_projective || first < -kMaxOffset || last > kMaxOffset) {
    for (int32_t i = 0; i < n; ++i) MapOffset(&points[2 * i], &points[2 * i + 1], first + i, dy, m_segments);
    return;
  }
  // Offsets within 2^16 and radial factors below 2^13 (in 1/65536) keep
  // (c dx + s dy) g below 2^63: the plain loop.
  constexpr int64_t kNarrowOffset = int64_t{1} << 16;
  const bool narrow = first >= -kNarrowOffset && last <= kNarrowOffset && dy >= -kNarrowOffset &&
                      dy <= kNarrowOffset && (!m_radial || m_tableBound <= (int64_t{1} << 29));
  if (narrow)
    FillRow<false>(points, first, dy, n);
  else
    FillRow<true>(points, first, dy, n);
}

void RavZDistortionCnv::MapLine(int32_t* points, int32_t x0, int32_t y, int32_t n, bool twoThreads) {
  // Returns before the toggle is touched, so two calls with the same empty row leave the pairing
  // intact.
  if (!points || n <= 0) return;
  if (!twoThreads) {
    FillLeftToRight(points, x0, y, n);
    return;
  }
  bool fromLeft = false;
  {
    // Two-thread calls come in pairs with the same row: the first opens it and works from the
    // left, the second joins from the right. The cursors are set under the lock so that the second
    // finds them ready. Neither call waits for the other, so the row is complete only when both
    // have returned, and the next row must not start before that.
    RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, "RavZDistortionCnv");
    fromLeft = !m_toggle;
    m_toggle = !m_toggle;
    if (fromLeft) m_cursors.store(Pack(0, n - 1));
  }
  const int64_t dy = int64_t{y} - m_outputY;
  RavZLinearSegments& table = fromLeft ? m_segments : m_segments2;
  uint64_t state = m_cursors.load();
  for (;;) {
    const int32_t left = LeftOf(state);
    const int32_t right = RightOf(state);
    if (left > right) break;
    const int32_t column = fromLeft ? left : right;
    const uint64_t next = fromLeft ? Pack(left + 1, right) : Pack(left, right - 1);
    // Both ends sit in one word, so a column cannot be claimed twice. On failure state receives
    // the current value and the ends are read again. With one column left at (5, 5), the left
    // thread stores (6, 5) and the right one then sees left > right and stops.
    if (!m_cursors.compare_exchange_weak(state, next)) continue;
    MapOffset(&points[2 * column], &points[2 * column + 1], int64_t{x0} + column - m_outputX, dy, table);
    state = next;
  }
}

// --- Rectangles ------------------------------------------------------------------------------

RavZRectW RavZDistortionCnv::MapRect(const RavZRectW& r, bool inscribed, bool backward) {
  const RavZVector2 c = backward ? m_outputCentre : m_sourceCentre;
  const RavZVector2 target = backward ? m_sourceCentre : m_outputCentre;
  // Four corners, up to four points level with the centre, and the first corner again to close the
  // outline.
  RavZVector2 outline[9];
  int32_t k = 0;
  // Strict comparisons, so a centre on an edge does not repeat a corner.
  const bool midX = r.left < c.x && c.x < r.right;
  const bool midY = r.top < c.y && c.y < r.bottom;
  outline[k++] = RavZVector2(r.left, r.top);
  if (midX) outline[k++] = RavZVector2(c.x, r.top);
  outline[k++] = RavZVector2(r.right, r.top);
  if (midY) outline[k++] = RavZVector2(r.right, c.y);
  outline[k++] = RavZVector2(r.right, r.bottom);
  if (midX) outline[k++] = RavZVector2(c.x, r.bottom);
  outline[k++] = RavZVector2(r.left, r.bottom);
  if (midY) outline[k++] = RavZVector2(r.left, c.y);
  outline[k++] = RavZVector2(r.left, r.top);

  // Up to eight sides give four points each, their start and three inner ones, plus the closing
  // point: 33.
  _RAVZVECTOR2 mapped[4 * 8 + 1];
  int32_t m = 0;
  auto add = [&](const RavZVector2& p) {
    const RavZVector2 q = backward ? MapPointBackward(p) : MapPointForward(p);
    // Points without a finite image are dropped, so m can be smaller than the outline suggests,
    // even 0.
    if (std::isfinite(q.x) && std::isfinite(q.y)) mapped[m++] = q;
  };
  for (int32_t i = 0; i + 1 < k; ++i) {
    const RavZVector2& a = outline[i];
    const RavZVector2& b = outline[i + 1];
    add(a);
    for (int32_t j = 1; j < 4; ++j) add(a + (b - a) * (j / 4.0));
  }
  add(outline[k - 1]);

  RavZRectW result;
  if (m < 2) return result;
  if (!inscribed) {
    if (RavZFigBoundingRectW(&result, mapped, m) != 0) return RavZRectW();
    return result;
  }
  const double width = r.right - r.left;
  const double height = r.bottom - r.top;
  // The search needs the frame's proportions, which an empty rectangle does not have.
  if (!(width > 0) || !(height > 0)) return result;
  _RAVZRECTW inner{};
  const _RAVZVECTOR2 start = target;
  // The climb moves the centre one unit a step.  A correction maps the frame
  // into an outline of about its own size, whose best centre lies within
  // the frame's half perimeter of the start; twice that bounds the climb, so
  // a setting that blows a small frame up to a huge outline costs steps in
  // proportion to the frame, not to the outline.
  const double reach = std::ceil(2 * (width + height));
  // The limit is compared as a double before the cast, so a huge reach is never converted. A 40 by
  // 20 frame gets 120 steps, 10 by 10 gets 64, and 6000 by 4000 gets 10000.
  const int32_t steps = reach < kMaxInscribedSteps ? std::max(static_cast<int32_t>(reach), kMinInscribedSteps)
                                                   : kMaxInscribedSteps;
  if (RavZFigLargestRectWithin(&inner, mapped, m, width / height, &start, steps) != 0) return RavZRectW();
  return RavZRectW(inner.left, inner.top, inner.right, inner.bottom);
}

RavZRectW RavZDistortionCnv::MapRectBackward(const RavZRectW& r, bool inscribed) { return MapRect(r, inscribed, true); }

RavZRectW RavZDistortionCnv::MapRectForward(const RavZRectW& r, bool inscribed) { return MapRect(r, inscribed, false); }

// Samples the rectangle and returns the extremes of source minus output position. The result is a
// range over samples, not a proven bound. On false, whether from lack of memory or from having no
// finite sample, the four outputs are 0.
bool RavZDistortionCnv::DisplacementRange(const RavZRectW& r, double* dxMin, double* dxMax, double* dyMin,
                                          double* dyMax) {
  *dxMin = *dxMax = *dyMin = *dyMax = 0;
  const RavZVector2 c = m_outputCentre;
  std::vector<RavZVector2> samples;
  try {
    samples.reserve(64);
    samples.emplace_back(r.left, r.top);
    samples.emplace_back(r.right, r.top);
    samples.emplace_back(r.right, r.bottom);
    samples.emplace_back(r.left, r.bottom);
    if (r.left < c.x && c.x < r.right) {
      samples.emplace_back(c.x, r.top);
      samples.emplace_back(c.x, r.bottom);
    }
    if (r.top < c.y && c.y < r.bottom) {
      samples.emplace_back(r.left, c.y);
      samples.emplace_back(r.right, c.y);
    }
    double rMax = 0;
    double rMin = HUGE_VAL;
    for (const RavZVector2& p : samples) {
      const double d = (p - c).Length();
      rMax = std::max(rMax, d);
      rMin = std::min(rMin, d);
    }
    // The samples so far hold the nearest point of the rectangle only when the centre lies outside
    // it; inside, the smallest radius is 0.
    if (r.ContainsPoint(c.x, c.y)) rMin = 0;
    // Adds the points where a circle about the output centre meets the axes and the rectangle's
    // edges, keeping those inside the rectangle.
    auto circle = [&](double radius) {
      if (!(radius >= 0) || !std::isfinite(radius)) return;
      auto inside = [&](double x, double y) { return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom; };
      const RavZVector2 axis[4] = {{c.x + radius, c.y}, {c.x - radius, c.y}, {c.x, c.y + radius}, {c.x, c.y - radius}};
      for (const RavZVector2& p : axis)
        if (inside(p.x, p.y)) samples.push_back(p);
      for (double ex : {r.left, r.right}) {
        const double a = ex - c.x;
        // A circle that does not reach the edge has no crossing, and the root below would be of a
        // negative number. For radius 5 and an edge 3 away, h is 4.
        if (std::fabs(a) > radius) continue;
        const double h = std::sqrt(radius * radius - a * a);
        for (double y : {c.y - h, c.y + h})
          if (r.top <= y && y <= r.bottom) samples.emplace_back(ex, y);
      }
      for (double ey : {r.top, r.bottom}) {
        const double a = ey - c.y;
        if (std::fabs(a) > radius) continue;
        const double h = std::sqrt(radius * radius - a * a);
        for (double x : {c.x - h, c.x + h})
          if (r.left <= x && x <= r.right) samples.emplace_back(x, ey);
      }
    };
    if (std::isfinite(rMin) && std::isfinite(rMax)) {
      if (m_radial) {
        const _RAVZVECTOR2* knots = m_forward.GetPoints();
        for (int32_t i = 0; i < m_forward.GetCount(); ++i) {
          const double key = knots[i].x;
          // The factor is linear in the squared radius between knots, so its slope changes at
          // them; the fixed spacing below could step over such a radius.
          if (rMin * rMin <= key && key <= rMax * rMax) circle(std::sqrt(key));
        }
      }
      // Every 32 pixels; a range beyond 2^16 steps is sampled more coarsely.
      const double step = std::max(32.0, (rMax - rMin) / 65536.0);
      // For radii from 0 to 100 this visits 0, 32, 64 and 96; the largest radius is already
      // covered by a corner.
      for (double radius = rMin; radius <= rMax; radius += step) circle(radius);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  bool any = false;
  for (const RavZVector2& p : samples) {
    const RavZVector2 q = MapPointBackward(p);
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    if (!std::isfinite(dx) || !std::isfinite(dy)) continue;
    // The first finite sample replaces the zeros, so a range lying wholly on one side of 0 does
    // not get stretched to include it.
    if (!any) {
      *dxMin = *dxMax = dx;
      *dyMin = *dyMax = dy;
      any = true;
      continue;
    }
    *dxMin = std::min(*dxMin, dx);
    *dxMax = std::max(*dxMax, dx);
    *dyMin = std::min(*dyMin, dy);
    *dyMax = std::max(*dyMax, dy);
  }
  return any;
}
