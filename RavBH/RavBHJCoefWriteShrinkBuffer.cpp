/*
 * Builds the 1/8-size image from DC values alone. The store has one int16_t per block and
 * GetBlockPointers returns addresses one element apart, so the code that fills them may write just
 * the first coefficient; a full block of 64 would overwrite its neighbours. SetQuantTable has to
 * come before FlushAll, which multiplies by m_dcStep and otherwise uses a step of 1.
 */
#include "RavBH/RavBHJCoefWriteShrinkBuffer.h"

#include "RavBH/RavBHError.h"

#include <algorithm>
#include <new>

RavBHJCoefWriteShrinkBuffer::RavBHJCoefWriteShrinkBuffer(const RavBHJFrameHeader& frame, RavBHJImageWriter* sink)
    : m_frame(frame), m_sink(sink)
{
    const int64_t mcus = int64_t{frame.mcusPerRow} * frame.mcuRows;
    int64_t total = 0;
    for (int32_t i = 0; i < frame.components; ++i)
        total += mcus * frame.comp[i].blocksPerMcu;
    if (mcus < 1 || total >= (int64_t{1} << 25)) {
        m_valid = false;
        return;
    }
    try {
        for (int32_t i = 0; i < frame.components; ++i)
            m_store[i].assign(static_cast<size_t>(mcus * frame.comp[i].blocksPerMcu), 0);
    } catch (const std::bad_alloc&) {
        m_valid = false;
    }
}

void RavBHJCoefWriteShrinkBuffer::SetQuantTable(int32_t component, const uint16_t* table)
{
    if (component >= 0 && component < 4 && table)
        m_dcStep[component] = table[0];
}

void RavBHJCoefWriteShrinkBuffer::GetBlockPointers(const RavBHJFrameHeader& f, int32_t mcu, int16_t** addresses)
{
    const int64_t r = mcu / f.mcusPerRow, col = mcu % f.mcusPerRow;
    int32_t n = 0;
    for (int32_t i = 0; i < f.components; ++i) {
        const RavBHJFrameComponent& c = f.comp[i];
        const int64_t across = int64_t{c.h} * f.mcusPerRow;
        for (int32_t j = 0; j < c.v; ++j)
            for (int32_t k = 0; k < c.h; ++k)
                addresses[n++] = m_store[i].data() + (col * c.h + k) + (r * c.v + j) * across;
    }
}

void RavBHJCoefWriteShrinkBuffer::FlushAll()
{
    const int32_t w = OutputWidth(), h = OutputHeight();
    const size_t size = size_t(w) * size_t(h);
    const int32_t code = m_sink ? m_sink->ColourCode() : m_frame.colourCode;
    // Planes past this count stay zero but are still handed to the sink.
    const int32_t rendered = (code == 1 || code == 3) ? std::min(m_frame.components, 3) : 1;
    std::vector<int32_t> planes[3];
    try {
        for (auto& p : planes)
            p.assign(size, 0);
    } catch (const std::bad_alloc&) {
        RavBHError::Error(kRavBHCodeBadScan);
    }
    const int32_t shift = m_frame.precision == 12 ? 4 : 0;
    for (int32_t i = 0; i < rendered; ++i) {
        const RavBHJFrameComponent& c = m_frame.comp[i];
        const int64_t across = int64_t{c.h} * m_frame.mcusPerRow;
        const int64_t down = int64_t{c.v} * m_frame.mcuRows;
        for (int64_t j = 0; j < down; ++j)
            for (int64_t k = 0; k < across; ++k) {
                // A JPEG DC term is 8 times the block mean, so halving it leaves 4 times the mean:
                // step 16 and DC 10 give 80 for a mean of 20.
                const int64_t q = int64_t{m_dcStep[i]} * m_store[i][j * across + k] / 2;
                int32_t v = static_cast<int32_t>(std::clamp<int64_t>(q, INT32_MIN / 2, INT32_MAX / 2));
                // 12-bit images drop 4 bits with rounding: 100 becomes 108 >> 4 = 6. The clamp
                // above leaves room for the + 8.
                if (shift)
                    v = (v + 8) >> shift;
                // A subsampled component's block covers expandH x expandV pixels: with expandH =
                // 2, k = 3 fills x = 6 and 7.
                for (int64_t y = j * c.expandV; y < (j + 1) * c.expandV && y < h; ++y)
                    for (int64_t x = k * c.expandH; x < (k + 1) * c.expandH && x < w; ++x)
                        planes[i][static_cast<size_t>(y * w + x)] = v;
            }
    }
    if (m_sink) {
        const int32_t* const p[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        // The planes are locals, so these pointers are valid only during the call.
        m_sink->PutPixels(0, 0, w, h, p);
    }
}
