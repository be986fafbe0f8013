// What a stage that measured the S-R sensitivity difference of a dual-pixel
// sensor answers to the stages that convert its sites (the scan-max stage
// above this target implements it; the conversion finds it upstream by
// class id 3830).
#pragma once

#include <cstdint>

class RavESRMeasurement {
 public:
  virtual ~RavESRMeasurement() = default;
  // The class-0 ratio relative to green (red), the class-3 ratio relative
  // to green (blue) and the green ratio: 0, or -1 without a measurement
  // (outputs then -1).
  virtual int16_t GetSRRatio(double* red, double* blue, double* ratio) = 0;
  // The four levels that go with the ratios: 0, or -1 without them.
  virtual int16_t GetMeasuredLevels(uint16_t levels[4]) = 0;
};
