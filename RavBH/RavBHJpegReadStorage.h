// JPEG decoder over a byte source: opens at the source's position, keeps the
// start for rewinding and answers the header of the frame.
#pragma once

#include "RavBH/RavBHJPEGDecoder.h"

#include <cstdint>

// Image information of an opened JPEG.
struct RavBHJImageInfo {
    int32_t width = 0;         // after reduction
    int32_t height = 0;
    int32_t colourCode = 0;    // 1 YCbCr, 2 grey, 3 RGB, 4 four components, 5 two components, 6 YCCK
    int32_t frameMarker = 0;   // 0xC0, 0xC1, 0xC2
    int32_t samplingCode = -1;
    bool jfif = false;
    bool exif = false;
};

class RavBHJpegReadStorage : public RavBHJPEGDecoder {
public:
    // Reduction 1, 2, 4 or 8; 2 and 4 only for frames of the fast path
    // (baseline YCbCr with supported factors, or grey).
    bool Open(RavBHJByteSource* source, int32_t reduction);
    bool Open(RavZStorage* storage, int32_t reduction);
    bool Rewind();
    // The frame as read, with its output size after reduction.
    bool ReadHeader(RavBHJFrameHeader& header) const;
    bool ReadHeader(RavBHJImageInfo& info) const;

private:
    bool Accept(int32_t reduction);

    int32_t m_reduction = 1;
};
