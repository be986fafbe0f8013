/*
 * Keeps a curve's points and evaluates them by straight segments or through a spline. Copying and
 * assignment go through SetPoints, which gets its storage from Allocate, sorts if asked, flattens
 * vertical runs at both ends and drops the state derived from the old points. EvaluateLinear
 * remembers the segment it found as the start of its next search. EvaluateSpline builds the spline
 * on first use through PrepareSpline and turns to EvaluateLinear when that fails.
 */
#include "RavZ/color/RavZCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

// Ascending x as a strict weak order also when an x is NaN (NaN sorts last),
// so that hostile points never break the sort.
bool PointXLess(const _RAVZVECTOR2& a, const _RAVZVECTOR2& b) {
  if (std::isnan(b.x)) return !std::isnan(a.x);
  if (std::isnan(a.x)) return false;
  return a.x < b.x;
}

}  // namespace

double RavZLerpPoints(const _RAVZVECTOR2& p, const _RAVZVECTOR2& q, double x) {
  if (q.x == p.x) return p.y;
  return p.y + (q.y - p.y) * (x - p.x) / (q.x - p.x);
}

int RavZCurveComparePointX(const _RAVZVECTOR2& a, const _RAVZVECTOR2& b) { return a.x > b.x ? 1 : -1; }

// The status is not passed on: if storage cannot be had, a copy stays empty and an assignment
// keeps its old points.
RavZCurve::RavZCurve(const RavZCurve& other) { SetPoints(other.m_points, other.m_count, false); }

RavZCurve& RavZCurve::operator=(const RavZCurve& other) {
  if (&other != this) SetPoints(other.m_points, other.m_count, false);
  return *this;
}

RavZCurve::~RavZCurve() { FreeHeap(); }

// Leaves m_count alone, so a caller that goes on using the curve must reset it too.
void RavZCurve::FreeHeap() {
  if (OwnsHeap()) delete[] m_points;
  m_points = nullptr;
}

_RAVZVECTOR2* RavZCurve::NewPointArray(int64_t n) {
  if (n <= 0 || n > INT32_MAX) return nullptr;
  const size_t count = static_cast<size_t>(n);
  if (RavZBufferAllocShouldFail(count * sizeof(_RAVZVECTOR2))) return nullptr;
  return new (std::nothrow) _RAVZVECTOR2[count];
}

int16_t RavZCurve::Allocate(int32_t n) {
  if (n < 2) return -1;
  // Up to 16 points use the array inside the object; 17 or more go to the heap.
  _RAVZVECTOR2* fresh = m_inline;
  if (n > kInlinePoints) {
    fresh = NewPointArray(n);
    if (!fresh) return -1;
  }
  if (OwnsHeap()) delete[] m_points;
  m_points = fresh;
  m_count = n;
  return 0;
}

int16_t RavZCurve::SetPoints(const _RAVZVECTOR2* points, int32_t n, bool sort) {
  if (n < 0 || n == 1) return -1;
  if (n == 0 || !points) {
    if (n != 0) return -1;
    FreeHeap();
    m_count = 0;
    m_splineReady = false;
    return 0;
  }
  // A source inside this curve's own heap array would be freed by the
  // reallocation: copy it aside first.
  std::unique_ptr<_RAVZVECTOR2[]> aside;
  // An equal count needs no new storage, so a source within the array is then handled by the
  // memmove below.
  if (n != m_count && OwnsHeap() && points >= m_points && points < m_points + m_count) {
    aside.reset(NewPointArray(n));
    if (!aside) return -1;
    std::memcpy(aside.get(), points, sizeof(_RAVZVECTOR2) * static_cast<size_t>(n));
    points = aside.get();
  }
  if (n != m_count && Allocate(n) != 0) return -1;
  if (points != m_points) std::memmove(m_points, points, sizeof(_RAVZVECTOR2) * static_cast<size_t>(n));
  _RAVZVECTOR2* p = m_points;

  if (sort) {
    bool descent = false;
    // Points already in order skip the sort. A comparison with NaN is false and so does not count
    // as a descent.
    for (int32_t i = 1; i < n && !descent; ++i) descent = p[i].x < p[i - 1].x;
    if (descent) {
      if (n >= 16) {
        std::sort(p, p + n, PointXLess);
      } else {
        for (int32_t k = 1; k < n; ++k)
          for (int32_t l = k; l < n; ++l)
            if (p[l].x < p[k - 1].x) std::swap(p[k - 1], p[l]);
      }
    }
  }

  // Leading run: point 0 and the following points at or left of its x all
  // take the run's least y (point 0 keeps its own).
  int32_t end = 1;
  double low = p[0].y;
  // The negated comparison also takes a NaN x into the run.
  while (end < n && !(p[end].x > p[0].x)) {
    low = std::min(low, p[end].y);
    ++end;
  }
  // For (0, 0.2), (0, 0.1), (0, 0.5), (1, 1) the run is the first three points and low is 0.1;
  // points 1 and 2 get 0.1, so the rise to (1, 1) starts there, while point 0 keeps 0.2.
  for (int32_t i = 1; i < end; ++i) p[i].y = low;
  // Trailing run: the last point and the preceding points at or right of
  // its x all take the run's greatest y (the last point keeps its own).
  int32_t begin = n - 2;
  // This pass reads y values the first one may have lowered, which matters when the two runs
  // overlap, as when all x are equal.
  double high = p[n - 1].y;
  while (begin >= 0 && !(p[begin].x < p[n - 1].x)) {
    high = std::max(high, p[begin].y);
    --begin;
  }
  for (int32_t i = begin + 1; i < n - 1; ++i) p[i].y = high;

  // Both belong to the old points: the cursor names one of their segments and the spline was built
  // from them.
  m_cursor = -1;
  m_splineReady = false;
  return 0;
}

int16_t RavZCurve::Clear() {
  FreeHeap();
  m_count = 0;
  m_splineReady = false;
  return 0;
}

int16_t RavZCurve::GetPoint(_RAVZVECTOR2* out, int32_t index) const {
  if (index < 0 || index >= m_count) return -1;
  *out = m_points[index];
  return 0;
}

bool RavZCurve::Equals(const RavZCurve& other) const {
  if (m_count != other.m_count) return false;
  for (int32_t i = 0; i < m_count; ++i)
    if (!RavZVector2(m_points[i]).NearlyEquals(other.m_points[i])) return false;
  return true;
}

double RavZCurve::EvaluateLinear(double x, bool clamp) {
  const int32_t n = m_count;
  if (n < 2) return x;
  const _RAVZVECTOR2* p = m_points;
  if (clamp) {
    if (x < p[0].x) return p[0].y;
    if (x > p[n - 1].x) return p[n - 1].y;
  }
  int32_t lo = 0;
  // The search is over segments, so the last candidate is n - 2 and point mid + 1 exists.
  int32_t hi = n - 2;
  // Starting at the previous segment makes runs of nearby x cheap; a cursor out of range falls
  // back to the middle.
  int32_t mid = (m_cursor >= 0 && m_cursor <= hi) ? m_cursor : (n - 1) / 2;
  for (;;) {
    if (x >= p[mid].x) {
      if (mid >= hi || p[mid + 1].x > x) break;
      lo = mid;
      mid = (hi + mid + 1) / 2;
    } else {
      if (mid <= lo) break;
      // Tests the left neighbour before halving, which ends the search at once when x has moved
      // back one segment.
      if (p[mid - 1].x <= x) {
        --mid;
        break;
      }
      hi = mid - 1;
      mid = (mid + lo - 1) / 2;
    }
  }
  // Without clamp, an x outside the points ends in the first or last segment, whose line is
  // extended to it.
  m_cursor = mid;
  const _RAVZVECTOR2& a = p[mid];
  const _RAVZVECTOR2& b = p[mid + 1];
  double y = a.y;
  if (b.x != a.x) y = a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
  if (clamp) y = y < 0 ? 0 : (y > 1 ? 1 : y);
  return y;
}

int16_t RavZCurve::PrepareSpline() {
  const int32_t n = m_count;
  if (n < 2) return -1;
  // Points that nearly equal their predecessor in the curve are left out.
  std::vector<_RAVZVECTOR2> kept;
  kept.reserve(static_cast<size_t>(n));
  kept.push_back(m_points[0]);
  for (int32_t i = 1; i < n; ++i)
    if (!RavZVector2(m_points[i - 1]).NearlyEquals(m_points[i])) kept.push_back(m_points[i]);
  // A result of 0 or less counts as failure and leaves m_splineReady false, so the next spline
  // evaluation tries the build again.
  if (m_spline.Setup(static_cast<int32_t>(kept.size()), kept.data(), 0.01, 0) <= 0) return -1;
  m_splineReady = true;
  return 0;
}

double RavZCurve::EvaluateSpline(double x, double, double, bool clamp) {
  const int32_t n = m_count;
  if (n < 2) return x;
  if (!m_splineReady && PrepareSpline() != 0) return EvaluateLinear(x, clamp);
  const _RAVZVECTOR2* p = m_points;
  if (clamp) {
    if (x < p[0].x) return p[0].y;
    if (x > p[n - 1].x) return p[n - 1].y;
  }
  double y = 0;
  RavZVector2 first;
  RavZVector2 second;
  // When Evaluate answers false, the value comes from the straight line through the two points it
  // handed back.
  if (!m_spline.Evaluate(x, &y, nullptr, nullptr, &first, &second)) y = RavZLerpPoints(first, second, x);
  if (clamp) y = y < 0 ? 0 : (y > 1 ? 1 : y);
  return y;
}
