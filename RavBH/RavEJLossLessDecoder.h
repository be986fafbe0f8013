// Decoder of one lossless-JPEG tile or strip of a DNG: decodes the whole block
// of rows at once and hands rows out by copy.
#pragma once

#include "RavBH/RavBHJByteSource.h"
#include "RavZ/foundation/RavZStorage.h"

#include <cstdint>
#include <vector>

// Asked now and then during a long decode whether to give up.
class RavEJLossLessProbe {
public:
    virtual ~RavEJLossLessProbe() = default;
    virtual bool IsCancelled() = 0;
};

class RavEJLossLessDecoder {
public:
    static constexpr int32_t kPixelTypeGrey16 = 17;  // one 16-bit sample per pixel (-2 counts as 17)
    static constexpr int32_t kPixelTypeRGB48 = 48;   // three 16-bit samples per pixel
    static constexpr int32_t kProbeWidth = 3072;     // decoded pixels between probe polls

    // Bytes a block's coded data may run on past its last row before the
    // marker that ends them (writers pad to a byte, a word or a 64-bit unit).
    static constexpr int64_t kTailPaddingBytes = 8;

    // Decodes rows x width pixels of components samples each from the
    // source's position (the frame's further rows are decoded and dropped).
    // 0 on success, -1 on a corrupt stream, a frame that does not match, or
    // a failed allocation (the decoder is then empty), 1 when the probe
    // asked to stop (also empty).  A stream is corrupt when a code does not
    // exist, the data end or meet a marker before the last row, a restart
    // marker is out of order, a sample leaves the frame's precision, or the
    // data run on past the last row (more than the padding).
    int32_t Decode(RavBHJByteSource* source, int32_t components, int32_t pixelType, int32_t width, int32_t rows,
                   RavEJLossLessProbe* probe = nullptr, bool dngRule = false);
    int32_t Decode(RavZStorage* storage, int32_t components, int32_t pixelType, int32_t width, int32_t rows,
                   RavEJLossLessProbe* probe = nullptr, bool dngRule = false);
    // Copies count pixels of a row from the first column; -1 when the row or
    // the columns lie outside the decoded block.
    int32_t CopyRow(uint16_t* destination, int32_t row, int32_t firstColumn, int32_t count) const;
    void Empty();

    bool IsEmpty() const { return m_samples.empty(); }
    int32_t Width() const { return m_width; }
    int32_t Rows() const { return m_rows; }

private:
    std::vector<uint16_t> m_samples;
    int32_t m_width = 0;
    int32_t m_rows = 0;
    int32_t m_components = 0;
    int32_t m_samplesPerPixel = 0;
};
