// Scalar helpers of the colour code.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZMath.h"

// x to the integer power n by repeated squaring over |n|; a negative n gives
// the reciprocal, n = 0 gives 1.
inline double RavZPowInt(double x, int32_t n) {
  uint32_t e = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  double result = 1.0;
  double base = x;
  while (e != 0) {
    if (e & 1u) result *= base;
    e >>= 1;
    if (e != 0) base *= base;
  }
  return n < 0 ? 1.0 / result : result;
}

inline double RavZMax3(double a, double b, double c) {
  double r = a < b ? b : a;
  return r < c ? c : r;
}

// 0 below 0, 255 above 255, else truncated toward zero; NaN gives 0.
inline uint8_t RavZClampToByte(double x) {
  if (!(x >= 0)) return 0;
  if (x > 255) return 255;
  return static_cast<uint8_t>(x);
}

// The largest integer not above x, saturated to 32 bits; NaN gives 0.
inline int32_t RavZFloorToInt(double x) { return RavZFloorSat32(x); }
