// Bit reader for raw Huffman-coded rows: bits most significant first, no
// byte stuffing, no markers.  It never reads past the end of its byte
// reader; beyond it the lookahead sees zero bits, which are counted so that
// a decoder that consumed them can fail instead of keeping invented values.
#pragma once

#include "RavBH/RavBHJReadBuffer.h"

#include <cstdint>

class RavBHJReadRawBitBuffer {
public:
    explicit RavBHJReadRawBitBuffer(RavBHJReadBuffer* source = nullptr) : m_source(source) {}

    void Fill()
    {
        if (m_count > 56)
            return;
        uint64_t w;
        if (m_source->Peek64(w)) {
            const int n = (64 - m_count) >> 3;
            m_bits |= (n == 8 ? w : (w >> (64 - 8 * n))) << (64 - m_count - 8 * n);
            m_count += 8 * n;
            m_source->Advance(n);
            return;
        }
        FillSlow();
    }
    uint32_t Peek(int n) const { return static_cast<uint32_t>(m_bits >> (64 - n)); }
    void Drop(int n)
    {
        m_bits <<= n;
        m_count -= n;
    }
    int Count() const { return m_count; }
    // True when bits beyond the end of the data were consumed.
    bool Overrun() const { return m_overrun || m_count < m_pad; }
    // Bits of the data held and not yet consumed (the padding not counted).
    int DataBitsHeld() const { return m_count > m_pad ? m_count - m_pad : 0; }

private:
    void FillSlow()
    {
        while (m_count <= 56) {
            uint8_t b;
            if (m_pad == 0 && !m_overrun && m_source->TryReadByte(b)) {
                m_bits |= uint64_t(b) << (56 - m_count);
                m_count += 8;
                continue;
            }
            // End of the data: the rest of the buffer is zero padding.
            if (m_count < m_pad || m_count < 0)
                m_overrun = true;
            if (m_count < 0)
                m_count = 0;
            m_pad += 64 - m_count;
            m_count = 64;
            if (m_pad > (1 << 30))
                m_pad = 1 << 30, m_overrun = true;
        }
    }

    RavBHJReadBuffer* m_source;
    uint64_t m_bits = 0;
    int m_count = 0;
    int m_pad = 0;  // padding bits at the low end of the buffer
    bool m_overrun = false;
};
