/*
 * Finds rectangles from point lists and outlines, up to a hill climb for the largest rectangle of
 * a wanted aspect. RavZFigLargestRectWithin turns the outline into segments, asks RectAround for a
 * rectangle at the current centre and at four neighbours, and ranks the answers with Score.
 * RectAround shoots four diagonal rays through RavZFigDiagonalRect, then has RavZFigExcludePoints
 * cut away outline points still inside. Nothing is kept between calls.
 */
#include "RavZ/foundation/RavZFigure.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "RavZ/foundation/RavZMath.h"

// Crosses both as endless lines, then drops a crossing behind the origin or outside 0 to
// segment.length. A ray from (0, 0) along x and a segment from (5, -1) to (5, 3) give t = 5 and u
// = 1.
int16_t RavZFigIntersectRaySegment(_RAVZVECTOR2* point, const RavZFig2Line& ray, const RavZFig2LineP& segment,
                                   double* rayT, double* segmentT) {
  _RAVZVECTOR2 p{0, 0};
  double t = 0;
  double u = 0;
  if (RavZFig2LineP::IntersectLines(ray, segment, &p, &t, &u) == 0) return 0;
  if (!RavZIsNonNegative(t, -1) || !RavZInRangeRel(0, u, segment.length, -1)) return 0;
  if (point) *point = p;
  if (rayT) *rayT = t;
  if (segmentT) *segmentT = u;
  return 1;
}

int16_t RavZFigBoundingRectW(_RAVZRECTW* out, const _RAVZVECTOR2* points, int32_t n) {
  if (!out || !points || n <= 1) return -1;
  RavZRectW r(points[0].x, points[0].y, points[0].x, points[0].y);
  for (int32_t i = 1; i < n; ++i) {
    r.left = std::min(r.left, points[i].x);
    r.top = std::min(r.top, points[i].y);
    r.right = std::max(r.right, points[i].x);
    r.bottom = std::max(r.bottom, points[i].y);
  }
  if (r.IsEmpty()) return -1;
  *out = r;
  return 0;
}

// Rounds each edge outwards: 1.2, 2.7, 5.1, 6.5 becomes 1, 2, 6, 7. The inner rectangle of the
// same input is 2, 3, 5, 6.
RavZRect RavZFigOuterRect(const _RAVZRECTW& r) {
  return RavZRect(RavZFloorEps(r.left), RavZFloorEps(r.top), RavZCeilEps(r.right), RavZCeilEps(r.bottom));
}

RavZRect RavZFigInnerRect(const _RAVZRECTW& r) {
  return RavZRect(RavZCeilEps(r.left), RavZCeilEps(r.top), RavZFloorEps(r.right), RavZFloorEps(r.bottom));
}

RavZRect RavZRectW::GetOuterRect() const { return RavZFigOuterRect(*this); }

RavZRect RavZRectW::GetInnerRect() const { return RavZFigInnerRect(*this); }

int16_t RavZFigExcludePoints(_RAVZRECTW* out, const _RAVZVECTOR2* points, int32_t count, const _RAVZRECTW* start) {
  if (!out || !points || count < 2) return -1;
  _RAVZRECTW r{};
  if (start) {
    r = *start;
  } else {
    const int16_t st = RavZFigBoundingRectW(&r, points, count);
    if (st != 0) return st;
  }
  double a = r.left, d = r.top, b = r.right, e = r.bottom;
  for (int32_t i = 0; i < count; ++i) {
    const double x = points[i].x;
    const double y = points[i].y;
    // Half-open test. A point on the left or top edge passes, but one of its pieces is then the
    // whole rectangle, so the cut changes nothing.
    if (!(a <= x && x < b && d <= y && y < e)) continue;
    // Areas left of, right of, above and below the point; the largest piece is kept, ties going to
    // above, below, left, right in that order. In a 10 by 10 rectangle at 0, point (3, 8) gives
    // 30, 70, 80 and 20, so the bottom moves to 8.
    const double L = (e - d) * (x - a);
    const double R = (e - d) * (b - x);
    const double T = (b - a) * (y - d);
    const double B = (b - a) * (e - y);
    if (T >= std::max({R, L, B})) {
      e = y;
    } else if (B >= std::max({R, L, T})) {
      d = y;
    } else if (L >= std::max({R, B, T})) {
      b = x;
    } else {
      a = x;
    }
  }
  *out = _RAVZRECTW{a, d, b, e};
  return 0;
}

void RavZFigDiagonalRect(_RAVZRECTW* out, const RavZFig2LineP* segments, int32_t count, double aspect,
                         const _RAVZVECTOR2& centre) {
  const double dirs[4][2] = {{-aspect, -1}, {aspect, -1}, {aspect, 1}, {-aspect, 1}};
  _RAVZVECTOR2 hits[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
  for (int r = 0; r < 4; ++r) {
    RavZFig2Line ray;
    ray.x = centre.x;
    ray.y = centre.y;
    if (ray.SetDirection(_RAVZVECTOR2{dirs[r][0], dirs[r][1]}) != 0) continue;
    double best = 1000000;
    for (int32_t s = 0; s < count; ++s) {
      _RAVZVECTOR2 p{0, 0};
      double t = 0;
      if (RavZFigIntersectRaySegment(&p, ray, segments[s], &t, nullptr) == 1 && t < best) {
        best = t;
        hits[r] = p;
      }
    }
  }
  // Takes the inner one of the two hits on each side. With aspect 2 and centre (50, 50) in a
  // square from 0 to 100, the result is 0, 25, 100, 75.
  out->left = std::max(hits[0].x, hits[3].x);
  out->top = std::max(hits[0].y, hits[1].y);
  out->right = std::min(hits[1].x, hits[2].x);
  out->bottom = std::min(hits[2].y, hits[3].y);
}

namespace {

constexpr int32_t kMaxClimbSteps = 10000;

// Area of the largest rectangle of aspect k that fits into r. For k = 2, 100 by 40 scores 3200 (80
// by 40) and 100 by 60 scores 5000 (100 by 50).
double Score(const _RAVZRECTW& r, double k) {
  const double w = r.right - r.left;
  const double h = r.bottom - r.top;
  return w > k * h ? k * h * h : w * w / k;
}

// The rectangle found around a centre: the diagonal rectangle, then cut
// free of the outline's points.
bool RectAround(const _RAVZVECTOR2* points, int32_t count, const std::vector<RavZFig2LineP>& segments, double k,
                const _RAVZVECTOR2& centre, _RAVZRECTW* out) {
  RavZRectW r;
  RavZFigDiagonalRect(&r, segments.data(), static_cast<int32_t>(segments.size()), k, centre);
  if (r.IsEmpty()) return false;
  return RavZFigExcludePoints(out, points, count, &r) == 0;
}

}  // namespace

int16_t RavZFigLargestRect(_RAVZRECTW* out, const _RAVZVECTOR2* points, int32_t count, double aspect,
                           const _RAVZVECTOR2* start) {
  return RavZFigLargestRectWithin(out, points, count, aspect, start, kMaxClimbSteps);
}

// Aspect steers the rays and the score, but the rectangle is returned as cut, so its sides need
// not match aspect exactly.
int16_t RavZFigLargestRectWithin(_RAVZRECTW* out, const _RAVZVECTOR2* points, int32_t count, double aspect,
                                 const _RAVZVECTOR2* start, int32_t maxSteps) {
  if (!out || !points || count < 2 || !(aspect > 0) || !std::isfinite(aspect)) return -1;
  RavZRectW bounds;
  const int16_t st = RavZFigBoundingRectW(&bounds, points, count);
  if (st != 0) return st;
  _RAVZVECTOR2 c{0, 0};
  if (start) {
    c = *start;
  } else {
    bounds.Center(&c.x, &c.y);
  }
  std::vector<RavZFig2LineP> segments;
  try {
    // A last point that repeats the first adds no side; otherwise the modulo below joins the last
    // point back to the first.
    const bool closed = RavZVector2(points[count - 1].x, points[count - 1].y)
                            .NearlyEquals(RavZVector2(points[0].x, points[0].y));
    const int32_t n = closed ? count - 1 : count;
    segments.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) segments[i].Set(points[i], points[(i + 1) % count]);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  _RAVZRECTW current{};
  if (!RectAround(points, count, segments, aspect, c, &current)) return -1;
  double score = Score(current, aspect);
  const double w = current.right - current.left;
  const double h = current.bottom - current.top;
  const double m = std::max(w, h);
  if (!(m > 0) || !std::isfinite(m)) return -1;
  // Probe distances and the stop ratio stay fixed from the first rectangle: 200 by 100 gives sx =
  // 1, sy = 0.5 and stop = 1.005.
  const double sx = w / m;
  const double sy = h / m;
  const double stop = 1 + 1 / m;
  const int32_t steps = std::clamp(maxSteps, 0, kMaxClimbSteps);
  for (int32_t step = 0; step < steps; ++step) {
    const _RAVZVECTOR2 probes[4] = {{c.x, c.y - sy}, {c.x, c.y + sy}, {c.x - sx, c.y}, {c.x + sx, c.y}};
    double bestScore = score;
    int bestIndex = -1;
    _RAVZRECTW bestRect{};
    for (int i = 0; i < 4; ++i) {
      _RAVZRECTW r{};
      if (!RectAround(points, count, segments, aspect, probes[i], &r)) continue;
      const double s = Score(r, aspect);
      if (s > bestScore) {
        bestScore = s;
        bestIndex = i;
        bestRect = r;
      }
    }
    // A step must raise the score by at least the stop ratio, so the climb ends on a plateau or
    // when gains become tiny.
    if (bestIndex < 0 || !(bestScore / score >= stop)) break;
    c = probes[bestIndex];
    current = bestRect;
    score = bestScore;
  }
  *out = current;
  return 0;
}
