// The six-sample step tests (see RavECFACode.h).
#include "RavE/demosaic_core/RavECFACode.h"

bool RavEHasStep(const int32_t* values, int32_t limit) { return RavEHasStepInline(values, limit); }

bool RavEHasStep512(const int32_t* values) { return RavEHasStepInline(values, 512); }
