// Coefficient writers with their own block stores.
//
// RavBHJCoefWriteBuffer keeps every block of the image (progressive images
// and sequential images in several scans): blocks accumulate over all scans
// and become pixels in FlushRange, MCU by MCU through PutPixels, optionally
// unscrambled by a keyed placement table.
//
// RavBHJCoefWriteLineBuffer keeps one MCU row (single-scan sequential
// images): FlushAll turns the row into pixels through PutStrip, then the
// decoder lets the caller pull the rows when the sink keeps them.
#pragma once

#include "RavBH/RavBHJCoefWriter.h"

#include <cstdint>
#include <vector>

class RavBHJCoefWriteBuffer : public RavBHJCoefWriter {
public:
    RavBHJCoefWriteBuffer(const RavBHJFrameHeader& frame, RavBHJImageWriter* sink);

    void GetBlockPointers(const RavBHJFrameHeader& geometry, int32_t mcu, int16_t** addresses) override;
    // Blocks stay in the store until flushed.
    void WriteMCU(const RavBHJFrameHeader&, int32_t, int16_t**) override {}
    void FlushAll() override { FlushRange(nullptr, 0, -1); }
    // Writes MCUs first .. end - 1 (end -1: all).  With a key, each MCU's
    // blocks are turned by the table's rotations and the MCU is written at
    // its table position (without the table when it cannot be made).
    bool FlushRange(const char* key, int32_t first, int32_t end) override;

    int16_t* Block(int32_t component, int64_t index) { return m_store[component].data() + index * 64; }

private:
    std::vector<int16_t> m_store[4];
};

class RavBHJCoefWriteLineBuffer : public RavBHJCoefWriter {
public:
    RavBHJCoefWriteLineBuffer(const RavBHJFrameHeader& frame, RavBHJImageWriter* sink);

    // Addresses in the row store (the MCU index is taken within its row).
    void GetBlockPointers(const RavBHJFrameHeader& geometry, int32_t mcu, int16_t** addresses) override;
    // Blocks stay in the row store until the row is flushed.
    void WriteMCU(const RavBHJFrameHeader&, int32_t, int16_t**) override {}
    // Writes the stored MCU row and moves on to the next.
    void FlushAll() override;
    bool FlushesPerRow() const override { return true; }
    bool PullsRows() const override { return m_sink && m_sink->KeepsRows(); }

private:
    std::vector<int16_t> m_store[4];
    int32_t m_firstMcu = 0;
};
