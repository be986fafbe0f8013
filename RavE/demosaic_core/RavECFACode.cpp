// The six-sample step tests (see RavECFACode.h).
#include "RavE/demosaic_core/RavECFACode.h"

bool RavEHasStep(const int32_t* values, int32_t limit) {
  for (int i = 0; i + 1 < 6; ++i) {
    const int64_t d1 = static_cast<int64_t>(values[i + 1]) - values[i];
    if (d1 > limit || d1 < -static_cast<int64_t>(limit)) return true;
    if (i + 2 < 6) {
      const int64_t d2 = static_cast<int64_t>(values[i + 2]) - values[i];
      if (d2 > limit || d2 < -static_cast<int64_t>(limit)) return true;
    }
  }
  return false;
}

bool RavEHasStep32(const int32_t* values) { return RavEHasStep(values, 32); }

bool RavEHasStep512(const int32_t* values) { return RavEHasStep(values, 512); }
