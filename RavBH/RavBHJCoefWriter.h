// Coefficient writers of the JPEG decoder: they own the blocks the entropy
// decoder fills and turn finished MCUs into sample planes for a pixel sink.
//
// RavBHJCoefWriter is the plain form (the caller supplies the blocks): each
// component's blocks are inverse-transformed (RavBHJIDCT) and, when the
// component is subsampled, expanded to the MCU size; the MCU then goes to the
// sink with PutPixels.  Block (k, j) of a component with expansion ratios
// (rh, rv) covers the square at (8 rh k, 8 rv j) of the MCU.  Planes hold a
// whole MCU (64 Hmax Vmax samples).  Samples of 12-bit frames are brought to
// the 8-bit scale the sinks expect.
#pragma once

#include "RavBH/RavBHJCoefWriterBase.h"
#include "RavBH/RavBHJIDCT.h"
#include "RavBH/RavBHJImageWriter.h"

#include <cstdint>
#include <vector>

class RavBHJCoefWriter : public RavBHJCoefWriterBase {
public:
    RavBHJCoefWriter(const RavBHJFrameHeader& frame, RavBHJImageWriter* sink);

    void SetQuantTable(int32_t component, const uint16_t* table) override;
    // Clears the blocks at the given addresses.
    void GetBlockPointers(const RavBHJFrameHeader& geometry, int32_t mcu, int16_t** addresses) override;
    // Transforms the MCU's blocks and hands the MCU to the sink (PutPixels).
    void WriteMCU(const RavBHJFrameHeader& geometry, int32_t mcu, int16_t** addresses) override;
    // False when the writer's memory could not be had (it must not be used).
    virtual bool IsValid() const { return m_valid; }

    // Chroma smoothing of 2 x 1, 1 x 2 and 2 x 2 expansion (off at construction).
    void SetSmoothing(bool on) { m_smooth = on; }
    // Expands an 8 x 8 block (stride 8) into an rh x rv larger area of dst.
    static void Upsample(const int32_t* block, int32_t* dst, int32_t rh, int32_t rv, int32_t stride, bool smooth);

protected:
    // Fills the planes from the MCU's blocks.
    void RenderMCU(int16_t** addresses);
    // Hands the planes to the sink as MCU position mcu.
    void PutMCU(int32_t mcu, bool strip);

    RavBHJFrameHeader m_frame;
    RavBHJImageWriter* m_sink;
    RavBHJIDCT m_idct[4];
    bool m_smooth = false;
    bool m_valid = true;

private:
    int32_t m_stride = 8;          // Hmax x 8
    int32_t m_rendered = 1;        // components turned into planes
    int32_t m_precisionShift = 0;  // 4 for 12-bit samples
    std::vector<int32_t> m_planes;
    int32_t* m_plane[3] = {};
    int32_t m_scratch[64] = {};
};
