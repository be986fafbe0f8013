// One-call helpers of the JPEG library.
#pragma once

#include "RavBH/RavBHJByteSource.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZStorage.h"

#include <cstdint>

class RavZProgress;
class RavZTccb;

class RavBHJpegTools {
public:
    // Width and height of the JPEG at the source's position, -1 and -1 when
    // its header does not parse; the source's position is restored.
    static void GetJpegSize(RavBHJByteSource* source, int32_t* width, int32_t* height);
    static void GetJpegSize(RavZStorage* storage, int32_t* width, int32_t* height);

    // Decodes the JPEG at the storage's position into the holder's tiled
    // image of 4-byte pixels (blue, green, red, 255; its valid rectangle
    // grows by the image).  flag and value are accepted and not used.  The
    // progress (may be null) gets the MCU rows as its total and position; a
    // cancel stops the decode.  0, or -1 for any failure (also a part of the
    // image that could not be written, or a cancel).
    static int16_t ReadJpeg(RavZStorage* storage, RavZObjContainer<RavZTccb>* holder, int32_t flag, int32_t value,
                            RavZProgress* progress);
};
