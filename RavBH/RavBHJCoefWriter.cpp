/*
 * Turns the quantised coefficients of one MCU into full-resolution component planes and hands them
 * to the sink. RenderMCU runs each block through its component's inverse DCT, enlarges subsampled
 * blocks with Upsample and reduces 12-bit samples; PutMCU works out the image position. The planes
 * hold a single MCU and are overwritten by the next, so each RenderMCU needs its PutMCU before
 * another MCU is rendered, and the quantiser tables must be set before either.
 */
#include "RavBH/RavBHJCoefWriter.h"

#include <algorithm>
#include <cstring>
#include <new>

RavBHJCoefWriter::RavBHJCoefWriter(const RavBHJFrameHeader& frame, RavBHJImageWriter* sink)
    : m_frame(frame), m_sink(sink)
{
    const int32_t code = sink ? sink->ColourCode() : frame.colourCode;
    // Grey and the other single-plane codes read plane 0 only.
    m_rendered = (code == 1 || code == 3) ? std::min(frame.components, 3) : 1;
    m_stride = frame.maxH * 8;
    m_precisionShift = frame.precision == 12 ? 4 : 0;
    const size_t planeSize = size_t(64) * frame.maxH * frame.maxV;
    try {
        // The three planes share one allocation; with maxH = maxV = 2 each has 256 samples at a
        // stride of 16. Planes that are not rendered keep these zeros, so PutMCU can pass three
        // planes for a grey image too.
        m_planes.assign(planeSize * 3, 0);
    } catch (const std::bad_alloc&) {
        m_valid = false;
        return;
    }
    for (int i = 0; i < 3; ++i)
        m_plane[i] = m_planes.data() + planeSize * i;
}

void RavBHJCoefWriter::SetQuantTable(int32_t component, const uint16_t* table)
{
    if (component >= 0 && component < 4 && table)
        m_idct[component].SetQuantTable(table);
}

void RavBHJCoefWriter::GetBlockPointers(const RavBHJFrameHeader& geometry, int32_t /*mcu*/, int16_t** addresses)
{
    // Here the blocks belong to the caller: they are cleared in place and null entries are
    // skipped. The limit of 10 matches the JPEG maximum of blocks per MCU.
    for (int32_t b = 0; b < geometry.blocksPerMcu && b < 10; ++b)
        if (addresses[b])
            std::memset(addresses[b], 0, 64 * sizeof(int16_t));
}

void RavBHJCoefWriter::WriteMCU(const RavBHJFrameHeader& /*geometry*/, int32_t mcu, int16_t** addresses)
{
    RenderMCU(addresses);
    PutMCU(mcu, false);
}

void RavBHJCoefWriter::RenderMCU(int16_t** addresses)
{
    // Index of the component's first block in the MCU: with 4, 1 and 1 blocks per component it
    // takes the values 0, 4 and 5.
    int32_t first = 0;
    for (int32_t i = 0; i < m_rendered; ++i) {
        const RavBHJFrameComponent& c = m_frame.comp[i];
        int32_t* plane = m_plane[i];
        for (int32_t j = 0; j < c.v; ++j)
            for (int32_t k = 0; k < c.h; ++k) {
                const int16_t* block = addresses[first + j * c.h + k];
                // Each block covers 8 * expandH by 8 * expandV samples of the plane. Unexpanded at
                // stride 16, block j = 1, k = 1 starts at 8 * 16 + 8 = 136.
                int32_t* at = plane + int64_t{8} * c.expandV * j * m_stride + 8 * c.expandH * k;
                if (c.expandH == 1 && c.expandV == 1) {
                    m_idct[i].Transform(block, at, m_stride);
                } else {
                    m_idct[i].Transform(block, m_scratch, 8);
                    Upsample(m_scratch, at, c.expandH, c.expandV, m_stride, m_smooth);
                }
            }
        first += c.blocksPerMcu;
    }
    // Done after upsampling, so the interpolation still works on the unreduced values. Adding 8
    // rounds to nearest: 23 becomes 1 and 24 becomes 2.
    if (m_precisionShift) {
        const size_t n = size_t(64) * m_frame.maxH * m_frame.maxV;
        for (int32_t i = 0; i < m_rendered; ++i)
            for (size_t s = 0; s < n; ++s)
                m_plane[i][s] = (m_plane[i][s] + 8) >> m_precisionShift;
    }
}

void RavBHJCoefWriter::PutMCU(int32_t mcu, bool strip)
{
    if (!m_sink)
        return;
    const int32_t width = m_frame.maxH * 8, rows = m_frame.maxV * 8;
    // With 16 x 16 MCUs and 10 per row, MCU 23 lands at x = 48, y = 32.
    const int32_t x = width * (mcu % m_frame.mcusPerRow);
    const int32_t y = static_cast<int32_t>(int64_t{rows} * (mcu / m_frame.mcusPerRow));
    const int32_t* const planes[3] = {m_plane[0], m_plane[1], m_plane[2]};
    if (strip)
        m_sink->PutStrip(x, y, width, rows, planes);
    else
        m_sink->PutPixels(x, y, width, rows, planes);
}

void RavBHJCoefWriter::Upsample(const int32_t* s, int32_t* dst, int32_t rh, int32_t rv, int32_t stride, bool smooth)
{
    // Each output sample weighs the nearer input 3 and the farther 1: inputs 10 and 20 give 13 and
    // 17 between them. The rounding terms 2 and 1 alternate so that the error does not lean one
    // way. Neighbouring blocks are not read, so the end samples are copied.
    if (smooth && rh == 2 && rv == 1) {
        for (int r = 0; r < 8; ++r) {
            const int32_t* in = s + 8 * r;
            int32_t* out = dst + int64_t{r} * stride;
            out[0] = in[0];
            for (int i = 0; i < 7; ++i) {
                out[2 * i + 1] = (3 * in[i] + in[i + 1] + 2) >> 2;
                out[2 * i + 2] = (3 * in[i + 1] + in[i] + 1) >> 2;
            }
            out[15] = in[7];
        }
        return;
    }
    if (smooth && rh == 1 && rv == 2) {
        for (int c = 0; c < 8; ++c) {
            auto src = [&](int k) { return s[8 * k + c]; };
            auto out = [&](int row) -> int32_t& { return dst[int64_t{row} * stride + c]; };
            out(0) = src(0);
            out(1) = (3 * src(0) + src(1) + 2) >> 2;
            // Even rows lean towards the source row above, odd rows towards the one below; rows 0,
            // 1, 14 and 15 are outside the loop because k - 1 or k + 1 would leave the block
            // there.
            for (int k = 1; k < 7; ++k) {
                out(2 * k) = (3 * src(k) + src(k - 1) + 1) >> 2;
                out(2 * k + 1) = (3 * src(k) + src(k + 1) + 2) >> 2;
            }
            out(14) = (3 * src(7) + src(6) + 1) >> 2;
            out(15) = src(7);
        }
        return;
    }
    if (smooth && rh == 2 && rv == 2) {
        // Rows 0 and 15: the horizontal rule on source rows 0 and 7.
        for (int e = 0; e < 2; ++e) {
            const int32_t* in = s + 8 * (e ? 7 : 0);
            int32_t* out = dst + int64_t{e ? 15 : 0} * stride;
            out[0] = in[0];
            for (int i = 0; i < 7; ++i) {
                out[2 * i + 1] = (3 * in[i] + in[i + 1] + 2) >> 2;
                out[2 * i + 2] = (3 * in[i + 1] + in[i] + 1) >> 2;
            }
            out[15] = in[7];
        }
        for (int y = 1; y < 15; ++y) {
            // Nearer and farther source rows of output row y.
            const int near = y / 2;
            // Row 4 has near 2 and far 1, row 5 has near 2 and far 3. Running y from 1 to 14 keeps
            // far within 0 to 7.
            const int far = (y & 1) ? near + 1 : near - 1;
            const int32_t* a = s + 8 * near;
            const int32_t* b = s + 8 * far;
            int32_t* out = dst + int64_t{y} * stride;
            out[0] = (3 * a[0] + b[0] + 2) >> 2;
            out[15] = (3 * a[7] + b[7]) >> 2;
            for (int x = 1; x < 15; ++x) {
                const int nc = x / 2;
                const int fc = (x & 1) ? nc + 1 : nc - 1;
                const int32_t r = (x & 1) ? 7 : 8;
                // The 3:1 weights of both directions multiply to 9, 3, 3 and 1, which sum to 16,
                // hence the shift by 4.
                out[x] = (9 * a[nc] + 3 * a[fc] + 3 * b[nc] + b[fc] + r) >> 4;
            }
        }
        return;
    }
    // Plain replication, for smoothing switched off and for ratios without a filter above: with rh
    // = 4, source column 2 fills output columns 8 to 11.
    for (int r = 0; r < 8; ++r)
        for (int v = 0; v < rv; ++v) {
            int32_t* out = dst + (int64_t{r} * rv + v) * stride;
            for (int c = 0; c < 8; ++c)
                for (int h = 0; h < rh; ++h)
                    out[c * rh + h] = s[8 * r + c];
        }
}
