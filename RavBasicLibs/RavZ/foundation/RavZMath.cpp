/*
 * Computes sine and cosine together, calling std::sin only outside [-pi, pi], and skips an output
 * whose pointer is null.
 */
#include "RavZ/foundation/RavZMath.h"

int RavZSinCos(double angle, double* sine, double* cosine) {
  const double pi = 3.141592653589793;
  double c = std::cos(angle);
  double s;
  if (angle >= -pi && angle <= pi) {
    s = std::sqrt(1.0 - c * c);
    if (angle < 0) s = -s;
  } else {
    s = std::sin(angle);
  }
  if (sine) *sine = s;
  if (cosine) *cosine = c;
  return 0;
}
