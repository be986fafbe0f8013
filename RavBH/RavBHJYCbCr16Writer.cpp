/*
 * Clips each decoded strip to the picture, packs its three planes into six-byte pixels and marks
 * the rows ready, after which GetLine can fetch them.
 */
#include "RavBH/RavBHJYCbCr16Writer.h"

#include "RavBH/RavBHJImageConverter.h"

#include <cstring>

RavBHJYCbCr16Writer::RavBHJYCbCr16Writer(RavBHJFrameHeader& frame) : m_strip(int64_t{OutputWidth(frame)} * 6)
{
    RavBHJImageConverter converter(frame);  // derives the colour code
    m_width = OutputWidth(frame);
    m_height = OutputHeight(frame);
    m_colourCode = converter.ColourCode();
    m_failed = m_colourCode != 1;
}

void RavBHJYCbCr16Writer::PutStrip(int32_t x, int32_t y, int32_t width, int32_t rows, const int32_t* const* planes)
{
    if (m_colourCode != 1)
        return;
    int32_t columns = 0, count = 0;
    if (!Clip(x, y, width, rows, columns, count))
        return;
    if (!m_strip.Reserve(count)) {
        m_failed = true;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Source rows lie a full unclipped width apart, although only `columns` pixels of each are
        // copied.
        const int64_t at = int64_t{i} * width;
        uint8_t* out = m_strip.Row(i) + int64_t{x} * 6;
        for (int32_t k = 0; k < columns; ++k, out += 6) {
            // Y arrives centred on zero; 512 is 128 in quarter units, so -512 becomes 0. Chroma
            // stays signed.
            const int16_t v[3] = {static_cast<int16_t>(planes[0][at + k] + 512), static_cast<int16_t>(planes[1][at + k]),
                                  static_cast<int16_t>(planes[2][at + k])};
            std::memcpy(out, v, 6);
        }
    }
    m_strip.SetReady(count);
}
