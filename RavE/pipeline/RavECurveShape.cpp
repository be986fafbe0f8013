/*
 * Applies three fixed shape constants to a curve through its own ComposeShape.
 */
#include "RavE/pipeline/RavECurveShape.h"

#include "RavZ/color/RavZCurve.h"

int16_t RavECurveSetDefaultShape(RavZCurve* curve) {
  if (!curve) return -1;
  return curve->ComposeShape(1.15, 1.5, 0.461);
}
