// Small shared routines of the base layer: aligned allocation, a run of
// 32-bit pixel values, and the 8-bit HSV to colour conversion of the layer
// blend modes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rav_types.h"

// A heap block whose address plus offset is a multiple of alignment; the
// block is also stored in *out (when given).  Null on failure.
void* RavZAlignedOffsetMalloc(void** out, size_t size, size_t alignment, size_t offset);
// Frees a block of RavZAlignedOffsetMalloc; null is ignored.
void RavZAlignedFree(void* block);

// Stores value into count consecutive 32-bit words; nothing for count <= 0.
void RavZFillWords32(uint32_t* words, uint32_t value, int32_t count);

// 8-bit hue (a 256-step circle), saturation and value to 8-bit blue, green
// and red.
void RavZHsvToBgr(BYTE hue, BYTE saturation, BYTE value, BYTE* blue, BYTE* green, BYTE* red);
