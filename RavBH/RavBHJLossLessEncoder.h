// Lossless JPEG encoder (SOF3): rows of 1 to 4 interleaved 16-bit
// components, predictor 1 (the left neighbour; the sample above at the start
// of a row; half the range for the very first sample), no point transform,
// one Huffman table optimised for the image (code lengths up to 16) shared
// by all components.  A difference of 32768 is coded as category 16 with no
// extra bits, as the lossless decoder reads it without the DNG rule.
//
// The markers are the JPEG encoder's own writers; the output goes to a
// storage.  The engine stores retouch data in its chunk file this way.
#pragma once

#include <cstdint>

#include "RavBH/RavBHJPEGEncoder.h"

class RavZStorage;

class RavBHJLossLessEncoder : public RavBHJPEGEncoder {
public:
    // Over a placeholder image reader: the samples come to Encode.
    explicit RavBHJLossLessEncoder(RavZStorage* storage);
    ~RavBHJLossLessEncoder() override = default;

    // Codes width x height pixels of components 16-bit samples, interleaved
    // row by row.  False for a shape outside 1..65535 x 1..65535 x 1..4, a
    // null sample array or a failed write (Status then holds the storage's
    // status).
    bool EncodeSamples(const uint16_t* samples, int32_t width, int32_t height, int32_t components);

    void WriteBytes(const uint8_t* data, size_t count) override;

private:
    RavZStorage* m_storage;
};
