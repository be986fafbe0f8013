// Pieces of the development settings that several quick readers fill the
// same way.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZMatrix3.h"

struct RavFDevelopParam;

// Linearisation curves: channel c through (0, 0), (black[c], 0) and
// (maximum, maximum), with the scale values 100 %, maximum and unit gains.
void RavBRawReadSetInputCurves(RavFDevelopParam* out, const int32_t black[3], double maximum);
// The second sharpening block's values the readers with own settings
// share: 384, 3, 32, 112, 0, 64, 200, and 0 at 9, 10, 11, 13 and 14.
void RavBRawReadSetDetail(RavFDevelopParam* out);
// The identity matrix.
RavZMatrix3 RavBRawReadIdentity();
