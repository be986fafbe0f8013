// Receiver of the decoded coefficient blocks.  The decoder asks for the block
// addresses of an MCU, fills them and hands the MCU back; writers own the
// block memory and turn finished MCUs into pixels.
#pragma once

#include "RavBH/RavBHJFrameHeader.h"

#include <cstdint>

// Writer kinds the decoder asks for, by frame.
enum class RavBHJCoefWriterKind {
    None,         // no writer for this frame
    LineStore,    // one MCU row of blocks (single interleaved sequential scan)
    ImageStore,   // all blocks of the image (progressive, multi-scan sequential)
    ShrinkStore,  // DC value of every block (reduced-size decoding)
};

class RavBHJCoefWriterBase {
public:
    virtual ~RavBHJCoefWriterBase() = default;
    // Slot 1: quantisation table (64 entries, natural order) of a component.
    virtual void SetQuantTable(int32_t /*component*/, const uint16_t* /*table*/) {}
    // Slot 2: addresses of the MCU's blocks, component by component in frame
    // order, block rows then block columns (64 coefficients each, natural order).
    // A scan of one component asks once per MCU and keeps the addresses of a
    // whole MCU row, so those of one MCU must stay valid while others are asked.
    virtual void GetBlockPointers(const RavBHJFrameHeader& /*geometry*/, int32_t /*mcu*/, int16_t** /*addresses*/) {}
    // Slot 3: the MCU's blocks are complete.
    virtual void WriteMCU(const RavBHJFrameHeader& /*geometry*/, int32_t /*mcu*/, int16_t** /*addresses*/) {}
    // Slot 4
    virtual void FlushAll() {}
    // Slot 5
    virtual bool FlushRange(const char* /*key*/, int32_t /*first*/, int32_t /*end*/) { return false; }
    // Slot 6
    virtual bool FlushesPerRow() const { return false; }
    // Slot 7
    virtual bool PullsRows() const { return false; }
};
