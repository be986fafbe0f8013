// The value records of TIFF RATIONAL and SRATIONAL tags and their
// conversions from and to doubles (16.16 fixed point on the way in).
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZMath.h"

struct RavZTiffExifRational {
  uint32_t numerator;
  uint32_t denominator;

  // numerator / denominator, 0 when the denominator is 0.
  double GetValue() const {
    if (denominator == 0) return 0.0;
    return static_cast<double>(numerator) / static_cast<double>(denominator);
  }
  // Non-negative values as n / 65536; negative ones give 0 / 0.
  void SetDouble(double x) {
    if (x >= 0) {
      denominator = 65536;
      numerator = RavZRoundU32(x * 65536.0);
    } else {
      numerator = 0;
      denominator = 0;
    }
  }
};

struct RavZTiffExifSrational {
  int32_t numerator;
  int32_t denominator;

  void SetDouble(double x) {
    denominator = 65536;
    numerator = RavZRound(x * 65536.0);
  }
};
