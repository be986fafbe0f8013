/*
 * Gives lines a unit direction and intersects them, so the parameters ta and tb are distances
 * along each line and can be compared with a segment's length.
 */
#include "RavZ/foundation/RavZFig2Line.h"

#include <cmath>

int16_t RavZFig2Line::SetDirection(const _RAVZVECTOR2& v) {
  const double len = std::sqrt(v.x * v.x + v.y * v.y);
  if (len == 0) return -1;
  dx = v.x / len;
  dy = v.y / len;
  return 0;
}

int16_t RavZFig2LineP::Set(const _RAVZVECTOR2& p0, const _RAVZVECTOR2& p1) {
  const double vx = p1.x - p0.x;
  const double vy = p1.y - p0.y;
  const double len = std::sqrt(vx * vx + vy * vy);
  if (len == 0) return -1;
  x = p0.x;
  y = p0.y;
  dx = vx / len;
  dy = vy / len;
  length = len;
  return 0;
}

int16_t RavZFig2LineP::IntersectLines(const RavZFig2Line& a, const RavZFig2Line& b, _RAVZVECTOR2* point, double* ta,
                                      double* tb) {
  const double h = b.dy * a.dx - a.dy * b.dx;
  const double k = b.dy * (b.x - a.x) - b.dx * (b.y - a.y);
  double t = 0;
  double u = 0;
  if (h == 0) {
    if (k != 0) return 0;
    // The lines coincide: t stays 0, so the point is a's start and u its place on b; dividing by
    // the larger component avoids a zero divisor.
    u = std::fabs(b.dx) > std::fabs(b.dy) ? (a.x - b.x) / b.dx : (a.y - b.y) / b.dy;
  } else {
    t = k / h;
    u = ((b.x - a.x) * a.dy - a.dx * (b.y - a.y)) / h;
  }
  if (ta) *ta = t;
  if (tb) *tb = u;
  if (point) *point = _RAVZVECTOR2{a.x + a.dx * t, a.y + a.dy * t};
  return 1;
}

int16_t RavZFig2LineP::IntersectSegments(_RAVZVECTOR2* point, const RavZFig2LineP& a, const RavZFig2LineP& b,
                                         double* ta, double* tb, double tolerance) {
  _RAVZVECTOR2 p{0, 0};
  double t = 0;
  double u = 0;
  if (IntersectLines(a, b, &p, &t, &u) == 0) return 0;
  // Strict tests drop crossings at an end or within tolerance of it; with tolerance 0, coincident
  // segments give t = 0 and answer 0 too.
  if (!(t > tolerance && a.length - t > tolerance && u > tolerance && b.length - u > tolerance)) return 0;
  if (point) *point = p;
  if (ta) *ta = t;
  if (tb) *tb = u;
  return 1;
}
