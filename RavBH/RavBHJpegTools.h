// One-call helpers of the JPEG library.
#pragma once

#include "RavBH/RavBHJByteSource.h"
#include "RavZ/foundation/RavZStorage.h"

#include <cstdint>

class RavBHJpegTools {
public:
    // Width and height of the JPEG at the source's position, -1 and -1 when
    // its header does not parse; the source's position is restored.
    static void GetJpegSize(RavBHJByteSource* source, int32_t* width, int32_t* height);
    static void GetJpegSize(RavZStorage* storage, int32_t* width, int32_t* height);
};
