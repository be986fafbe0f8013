/*
 * Converts planes of decoded samples to 24-bit pixels and stores them in a caller's DIB or in the
 * kept row strip. PutStrip and PutPixels pass a call on to each other by whether m_dib is set, and
 * since that stays fixed after construction a call is passed on at most once. Clip trims each
 * request before a pixel is written. m_failed is set when strip rows cannot be reserved or the DIB
 * is not 24-bit.
 */
#include "RavBH/RavBHJDIBWriter.h"

#include "RavZ/bitmap/RavZDIB.h"

#include <algorithm>

// Strip rows are sized in whole groups of 16 pixels plus 4 bytes: width 17 gives 2 x 48 + 4 = 100
// bytes for 51 bytes of pixels.
RavBHJDIBWriter::RavBHJDIBWriter(RavBHJFrameHeader& frame, RavZDIB* dib)
    : m_converter(frame), m_strip((int64_t{OutputWidth(frame)} + 15) / 16 * 48 + 4), m_dib(dib)
{
    m_width = OutputWidth(frame);
    m_height = OutputHeight(frame);
    m_colourCode = m_converter.ColourCode();
}

void RavBHJDIBWriter::PutStrip(int32_t x, int32_t y, int32_t width, int32_t rows, const int32_t* const* planes)
{
    if (m_dib) {
        PutPixels(x, y, width, rows, planes);
        return;
    }
    int32_t columns = 0, count = 0;
    if (!Clip(x, y, width, rows, columns, count))
        return;
    if (!m_strip.Reserve(count)) {
        m_failed = true;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Planes advance by the unclipped width: with width 16 clipped to 10 columns, row 2 still
        // starts at sample 32.
        const int64_t at = int64_t{i} * width;
        m_converter.ConvertRow(planes[0] + at, planes[1] + at, planes[2] + at, columns, m_strip.Row(i) + int64_t{x} * 3,
                               3);
    }
    m_strip.SetReady(count);
}

void RavBHJDIBWriter::PutPixels(int32_t x, int32_t y, int32_t width, int32_t rows, const int32_t* const* planes)
{
    if (!m_dib) {
        PutStrip(x, y, width, rows, planes);
        return;
    }
    if (!m_dib->GetHeader())
        return;
    int32_t columns = 0, count = 0;
    if (!Clip(x, y, width, rows, columns, count))
        return;
    if (m_dib->GetBitCount() != 24) {
        m_failed = true;
        return;
    }
    // The DIB may be smaller than the image: only what lies inside it is written.
    columns = static_cast<int32_t>(std::min<int64_t>(columns, int64_t{m_dib->GetWidth()} - x));
    // Either limit can drop to zero or below when the block starts outside the DIB; the loop then
    // writes nothing.
    count = static_cast<int32_t>(std::min<int64_t>(count, int64_t{m_dib->GetAbsHeight()} - y));
    for (int32_t i = 0; i < count && columns > 0; ++i) {
        uint8_t* row = m_dib->GetLinePointer(y + i);
        if (!row)
            break;
        const int64_t at = int64_t{i} * width;
        m_converter.ConvertRow(planes[0] + at, planes[1] + at, planes[2] + at, columns, row + int64_t{x} * 3, 3);
    }
}

void RavBHJDIBWriter::PutMCU422(int32_t x, int32_t y, const int32_t* samples)
{
    if (m_dib || m_colourCode != 1)
        return;
    int32_t columns = 0, count = 0;
    if (!Clip(x, y, 16, 8, columns, count))
        return;
    if (!m_strip.Reserve(count)) {
        m_failed = true;
        return;
    }
    const RavBHJYCbCrTables& t = RavBHJGetYCbCrTables();
    const int32_t* cb = samples + 128;
    const int32_t* cr = samples + 192;
    for (int32_t r = 0; r < count; ++r) {
        uint8_t* out = m_strip.Row(r) + int64_t{x} * 3;
        for (int32_t k = 0; k < columns; ++k, out += 3) {
            // Two luma blocks side by side share one block each of Cb and Cr: r = 1, k = 9 reads
            // luma 64 + 8 + 1 = 73 and chroma 8 + 4 = 12.
            const int32_t yv = k < 8 ? samples[8 * r + k] : samples[64 + 8 * r + k - 8];
            RavBHJYCbCrPixel(t, yv, cb[8 * r + k / 2], cr[8 * r + k / 2], out);
        }
    }
    m_strip.SetReady(count);
}
