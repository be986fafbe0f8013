// The process-wide default method of the JPEG encoder's forward DCT: every
// forward-DCT object copies it when it is made.  The setter and the getter
// take the default's own lock.  0 until a start-up sets it (the codec's
// engine initialisation sets 2).
#pragma once

#include <cstdint>

void RavBHJSetDefaultFDCTMethod(int32_t method);
int32_t RavBHJGetDefaultFDCTMethod();
