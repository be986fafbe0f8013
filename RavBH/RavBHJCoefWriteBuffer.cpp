/*
 * Keeps decoded coefficient blocks, for the whole image or for one MCU row, and turns them into
 * pixels later. GetBlockPointers hands out addresses inside the stores, so blocks are decoded
 * straight into place. A flush asks for the same addresses again, MCU by MCU, and passes them
 * through the base class's RenderMCU and PutMCU.
 */
#include "RavBH/RavBHJCoefWriteBuffer.h"

#include "RavBH/RavBHXferTable.h"

#include <new>

namespace {

// Stores of 2^25 blocks or more are refused.
constexpr int64_t kMaxBlocks = int64_t{1} << 25;

// Refuses before allocating, so the stores together stay below 2^25 * 64 = 2^31 coefficients. The
// zero fill matters: a coefficient that no scan delivers counts as 0 when its block is rendered.
bool AllocStores(const RavBHJFrameHeader& f, int64_t mcus, std::vector<int16_t>* stores)
{
    int64_t total = 0;
    for (int32_t i = 0; i < f.components; ++i)
        total += mcus * f.comp[i].blocksPerMcu;
    if (mcus < 1 || total >= kMaxBlocks)
        return false;
    try {
        for (int32_t i = 0; i < f.components; ++i)
            stores[i].assign(static_cast<size_t>(mcus * f.comp[i].blocksPerMcu * 64), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

RavBHJCoefWriteBuffer::RavBHJCoefWriteBuffer(const RavBHJFrameHeader& frame, RavBHJImageWriter* sink)
    : RavBHJCoefWriter(frame, sink)
{
    if (m_valid)
        m_valid = AllocStores(frame, int64_t{frame.mcusPerRow} * frame.mcuRows, m_store);
}

void RavBHJCoefWriteBuffer::GetBlockPointers(const RavBHJFrameHeader& f, int32_t mcu, int16_t** addresses)
{
    const int64_t r = mcu / f.mcusPerRow, col = mcu % f.mcusPerRow;
    int32_t n = 0;
    for (int32_t i = 0; i < f.components; ++i) {
        const RavBHJFrameComponent& c = f.comp[i];
        const int64_t across = int64_t{c.h} * f.mcusPerRow;
        // Blocks lie in raster order over the component, not grouped by MCU. With h = v = 2 and 10
        // MCUs per row, MCU 13 has r = 1, col = 3 and across = 20, which gives blocks 46, 47, 66
        // and 67.
        for (int32_t j = 0; j < c.v; ++j)
            for (int32_t k = 0; k < c.h; ++k)
                addresses[n++] = Block(i, (col * c.h + k) + (r * c.v + j) * across);
    }
}

bool RavBHJCoefWriteBuffer::FlushRange(const char* key, int32_t first, int32_t end)
{
    const int32_t total = m_frame.mcusPerRow * m_frame.mcuRows;
    if (end < 0 || end > total)
        end = total;
    if (first < 0)
        first = 0;
    RavBHXferTable table;
    const bool keyed = key && table.Build(key, total);
    int16_t* addresses[10] = {};
    for (int32_t n = first; n < end; ++n) {
        GetBlockPointers(m_frame, n, addresses);
        // One rotation is drawn per block, in MCU and then block order; another loop order would
        // pair blocks with other rotations.
        if (keyed)
            for (int32_t b = 0; b < m_frame.blocksPerMcu; ++b)
                RavBHXferTable::RotateBlock(addresses[b], table.NextRotation());
        RenderMCU(addresses);
        PutMCU(keyed ? table[n] : n, false);
    }
    return true;
}

RavBHJCoefWriteLineBuffer::RavBHJCoefWriteLineBuffer(const RavBHJFrameHeader& frame, RavBHJImageWriter* sink)
    : RavBHJCoefWriter(frame, sink)
{
    if (m_valid)
        m_valid = AllocStores(frame, frame.mcusPerRow, m_store);
}

void RavBHJCoefWriteLineBuffer::GetBlockPointers(const RavBHJFrameHeader& f, int32_t mcu, int16_t** addresses)
{
    // The row is dropped: at 10 MCUs per row, MCUs 3 and 13 share addresses, so a row must be
    // flushed before the next one is decoded.
    const int64_t col = mcu % f.mcusPerRow;
    int32_t n = 0;
    for (int32_t i = 0; i < f.components; ++i) {
        const RavBHJFrameComponent& c = f.comp[i];
        const int64_t across = int64_t{c.h} * f.mcusPerRow;
        for (int32_t j = 0; j < c.v; ++j)
            for (int32_t k = 0; k < c.h; ++k)
                addresses[n++] = m_store[i].data() + ((col * c.h + k) + j * across) * 64;
    }
}

void RavBHJCoefWriteLineBuffer::FlushAll()
{
    int16_t* addresses[10] = {};
    for (int32_t c = 0; c < m_frame.mcusPerRow; ++c) {
        GetBlockPointers(m_frame, c, addresses);
        RenderMCU(addresses);
        // m_firstMcu supplies the image row that the addresses leave out.
        PutMCU(m_firstMcu + c, true);
    }
    // The decoder clears every block before it decodes into it.
    m_firstMcu += m_frame.mcusPerRow;
}
