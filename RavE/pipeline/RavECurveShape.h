// The default contrast shape the chain builder gives a tone curve when the
// development brings none of its own.
#pragma once

#include <cstdint>

class RavZCurve;

// curve := the composite shape with input headroom 1.15, exponent 1.5 about
// the pivot 0.461 (RavZCurve::ComposeShape).  -1 for a null curve, else the
// shape's status.
int16_t RavECurveSetDefaultShape(RavZCurve* curve);
