// Coefficient writer for tests and fuzzing: keeps every block of the image
// in a whole-image store (padded to whole MCUs) and counts the calls.
#pragma once

#include "RavBH/RavBHJCoefWriterBase.h"
#include "RavBH/RavBHJPEGDecoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace rav_test {

// The store is sized once in the constructor, so block pointers stay valid while the writer lives
// and its store is left alone. The arrays have four places, which bounds the frame's component
// count.
class RecordingCoefWriter : public RavBHJCoefWriterBase {
public:
    explicit RecordingCoefWriter(const RavBHJFrameHeader& f) : frame(f)
    {
        for (int c = 0; c < f.components; ++c) {
            across[c] = f.mcusPerRow * f.comp[c].h;
            down[c] = f.mcuRows * f.comp[c].v;
            // Zero-filled, so a block the decoder never reaches reads as 64 zeros.
            store[c].assign(static_cast<size_t>(across[c]) * down[c] * 64, 0);
        }
    }
    void SetQuantTable(int32_t component, const uint16_t* table) override
    {
        // Keeps just the table's first entry, the last call winning.
        quantSet[component] = table[0];
    }
    void GetBlockPointers(const RavBHJFrameHeader& f, int32_t mcu, int16_t** addresses) override
    {
        // The pointers lead straight into the store, so WriteMCU has nothing to copy. With 5 MCUs
        // per row and h = 2, MCU 7 is row 1, column 2, and its blocks start at column 4. The order
        // is component, then block row, then block column.
        const int32_t r = mcu / f.mcusPerRow, col = mcu % f.mcusPerRow;
        int n = 0;
        for (int c = 0; c < f.components; ++c)
            for (int j = 0; j < f.comp[c].v; ++j)
                for (int k = 0; k < f.comp[c].h; ++k)
                    addresses[n++] = Block(c, col * f.comp[c].h + k, r * f.comp[c].v + j);
    }
    void WriteMCU(const RavBHJFrameHeader&, int32_t, int16_t**) override { ++mcusWritten; }
    void FlushAll() override { ++flushes; }

    int16_t* Block(int c, int32_t bx, int32_t by)
    {
        return store[c].data() + (static_cast<size_t>(by) * across[c] + bx) * 64;
    }

    RavBHJFrameHeader frame;
    std::vector<int16_t> store[4];
    int32_t across[4] = {};
    int32_t down[4] = {};
    int32_t quantSet[4] = {};
    int64_t mcusWritten = 0;
    int64_t flushes = 0;
};

// Decoder core that decodes into a recording writer of every writer kind.
class RecordingJpegDecoder : public RavBHJPEGDecoder {
public:
    // The cast holds because CreateCoefWriter makes no other type.
    RecordingCoefWriter* Recorder() const { return static_cast<RecordingCoefWriter*>(Writer()); }

protected:
    std::unique_ptr<RavBHJCoefWriterBase> CreateCoefWriter(RavBHJCoefWriterKind) override
    {
        return std::make_unique<RecordingCoefWriter>(Frame());
    }
};

}  // namespace rav_test
