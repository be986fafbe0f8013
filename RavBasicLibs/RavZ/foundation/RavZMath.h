// Scalar helpers, the engine's rounding rules and its tolerance tests.
//
// Doubles become integers as floor(x + 0.5) (half up towards plus infinity),
// covering coordinates as floor(x + 1e-10) and ceil(x - 1e-10); every result
// saturates to its target range and a NaN gives 0.  The bounds are tested on
// the double before any cast, because casting an out-of-range double is
// undefined.  Floors and ceilings are done by truncation with a correction so
// that the per-pixel paths need no library call.
#pragma once

#include <cmath>
#include <cstdint>

// Tolerance used wherever a caller passes a negative one, and the bias of the
// "Eps" floors and ceilings.
constexpr double RAVZ_TOLERANCE = 1e-10;

inline double RavZMinDouble(double a, double b) { return a < b ? a : b; }
inline double RavZMaxDouble(double a, double b) { return a < b ? b : a; }
inline double RavZAbsDouble(double x) { return x < 0 ? -x : x; }

// lo when x < lo, else hi when hi < x, else x (lo wins when lo > hi).
inline double RavZClamp(double lo, double hi, double x) {
  if (x < lo) return lo;
  if (hi < x) return hi;
  return x;
}

// floor(y) as a signed 32-bit value, saturated; 0 for NaN.
inline int32_t RavZFloorSat32(double y) {
  if (__builtin_expect(!(y >= -2147483648.0 && y < 2147483647.0), 0)) {
    if (y != y) return 0;
    return y < 0 ? INT32_MIN : INT32_MAX;
  }
  const int32_t t = static_cast<int32_t>(y);
  return t - (static_cast<double>(t) > y);
}

// ceil(y) as a signed 32-bit value, saturated; 0 for NaN.
inline int32_t RavZCeilSat32(double y) {
  if (__builtin_expect(!(y > -2147483648.0 && y <= 2147483647.0), 0)) {
    if (y != y) return 0;
    return y < 0 ? INT32_MIN : INT32_MAX;
  }
  const int32_t t = static_cast<int32_t>(y);
  return t + (static_cast<double>(t) < y);
}

// floor(y) limited to 0..hi (hi below 2^32); 0 for NaN.
inline uint32_t RavZFloorSatU(double y, uint32_t hi) {
  const double top = static_cast<double>(hi);
  if (__builtin_expect(!(y >= 0.0 && y < top), 0)) return y >= top ? hi : 0;  // NaN gives 0
  return static_cast<uint32_t>(static_cast<int64_t>(y));  // positive: truncation is the floor
}

// ceil(y) limited to 0..hi; 0 for NaN.
inline uint32_t RavZCeilSatU(double y, uint32_t hi) {
  if (!(y > 0.0)) return 0;  // ceil is 0 or below, or NaN
  if (y > static_cast<double>(hi) - 1.0) return hi;
  uint32_t t = static_cast<uint32_t>(y);
  if (static_cast<double>(t) < y) ++t;
  return t;
}

// x truncated toward zero as a signed 32-bit value; below -2^31 gives
// INT32_MIN, above 2^31 - 1 gives INT32_MAX, NaN gives 0.
inline int32_t RavZSaturateToInt32(double x) {
  if (x < -2147483648.0) return INT32_MIN;
  if (x > 2147483647.0) return INT32_MAX;
  if (x != x) return 0;
  return static_cast<int32_t>(x);
}

inline int32_t RavZRound(double x) { return RavZFloorSat32(x + 0.5); }
inline uint8_t RavZRoundU8(double x) { return static_cast<uint8_t>(RavZFloorSatU(x + 0.5, 255)); }
inline uint16_t RavZRoundU16(double x) { return static_cast<uint16_t>(RavZFloorSatU(x + 0.5, 65535)); }
// The 16-bit sample clamp: 0 below 0 (and for NaN), 65535 above 65535, else
// truncated toward zero.
inline uint16_t RavZClampU16(double x) { return static_cast<uint16_t>(RavZFloorSatU(x, 65535)); }
inline uint32_t RavZRoundU32(double x) { return RavZFloorSatU(x + 0.5, 4294967295u); }
inline int32_t RavZFloorEps(double x) { return RavZFloorSat32(x + RAVZ_TOLERANCE); }
inline int32_t RavZCeilEps(double x) { return RavZCeilSat32(x - RAVZ_TOLERANCE); }
inline uint16_t RavZFloorToU16(double x) {
  return static_cast<uint16_t>(RavZFloorSatU(x + RAVZ_TOLERANCE, 65535));
}
inline uint16_t RavZCeilToU16(double x) {
  return static_cast<uint16_t>(RavZCeilSatU(x - RAVZ_TOLERANCE, 65535));
}

// Tolerance tests: a negative tolerance means 1e-10, 0 an exact test.
inline double RavZTolerance(double tol) { return tol < 0 ? RAVZ_TOLERANCE : tol; }

// b - |tol * b| <= a <= b + |tol * b|.
inline bool RavZEqualRel(double a, double b, double tol) {
  double t = RavZAbsDouble(RavZTolerance(tol) * b);
  return b - t <= a && a <= b + t;
}

// Relative to b when |b| >= 1, absolute below.
inline bool RavZEqualTol(double a, double b, double tol) {
  tol = RavZTolerance(tol);
  double ab = RavZAbsDouble(b);
  double t = ab >= 1.0 ? tol * ab : tol;
  return b - t <= a && a <= b + t;
}

// lo - t <= x <= hi + t with t = |tol * x|.
inline bool RavZInRangeRel(double lo, double x, double hi, double tol) {
  double t = RavZAbsDouble(RavZTolerance(tol) * x);
  return lo - t <= x && x <= hi + t;
}

inline bool RavZIsZero(double a, double tol) {
  tol = RavZTolerance(tol);
  return -tol <= a && a <= tol;
}

// a < -tol (a negative tolerance means 1e-10); NaN is not negative.
inline bool RavZIsNegative(double a, double tol) { return a < -RavZTolerance(tol); }

inline bool RavZIsPositive(double a, double tol) {
  tol = RavZTolerance(tol);
  return a > 0 && a > tol;
}

inline bool RavZIsNonNegative(double a, double tol) {
  tol = RavZTolerance(tol);
  return a > 0 || a >= -tol;
}

// 0 <= a <= tol.
inline bool RavZIsSmallNonNegative(double a, double tol) {
  tol = RavZTolerance(tol);
  return 0 <= a && a <= tol;
}

// Cosine from the library; inside [-pi, pi] the sine is derived from it as
// +-sqrt(1 - cos^2) with the sign of the angle, outside it is the library's.
// Returns 0.
int RavZSinCos(double angle, double* sine, double* cosine);
