// Pieces of the development settings that several quick readers fill the
// same way.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZMatrix3.h"

struct RavFDevelopParam;

// The second sharpening block's values the readers with own settings
// share: 384, 3, 32, 112, 0, 64, 200, and 0 at 9, 10, 11, 13 and 14.
void RavBRawReadSetDetail(RavFDevelopParam* out);
// The identity matrix.
RavZMatrix3 RavBRawReadIdentity();
