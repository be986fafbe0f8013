// Coefficient writer of reduced-size (1/8) decoding: keeps the DC value of
// every block and, at FlushAll, hands the sink one pixel per block, the
// image of (MCUs per row x Hmax) x (MCU rows x Vmax) pixels in one
// PutPixels.  No inverse transform runs.
#pragma once

#include "RavBH/RavBHJCoefWriterBase.h"
#include "RavBH/RavBHJImageWriter.h"

#include <cstdint>
#include <vector>

class RavBHJCoefWriteShrinkBuffer : public RavBHJCoefWriterBase {
public:
    RavBHJCoefWriteShrinkBuffer(const RavBHJFrameHeader& frame, RavBHJImageWriter* sink);

    // Keeps the DC step (the table's first entry).
    void SetQuantTable(int32_t component, const uint16_t* table) override;
    // Addresses of 16-bit DC slots: only the first coefficient of each block
    // is stored.
    void GetBlockPointers(const RavBHJFrameHeader& geometry, int32_t mcu, int16_t** addresses) override;
    // Builds the reduced image and hands it to the sink; throws RavBHError
    // (RavBHJXERR 4101) when its planes cannot be allocated.
    void FlushAll() override;
    bool IsValid() const { return m_valid; }

    // Output size.
    int32_t OutputWidth() const { return m_frame.mcusPerRow * m_frame.maxH; }
    int32_t OutputHeight() const { return m_frame.mcuRows * m_frame.maxV; }

private:
    RavBHJFrameHeader m_frame;
    RavBHJImageWriter* m_sink;
    int32_t m_dcStep[4] = {1, 1, 1, 1};
    std::vector<int16_t> m_store[4];
    bool m_valid = true;
};
