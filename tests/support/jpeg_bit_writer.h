// Bit writer of the test encoders: bits most significant first, with JPEG
// byte stuffing (0xFF followed by 0x00) or without it (raw rows).
#pragma once

#include <cstdint>
#include <vector>

namespace rav_test {

class JpegBitWriter {
public:
    JpegBitWriter(std::vector<uint8_t>& out, bool stuffing) : m_out(out), m_stuffing(stuffing) {}
    void Put(uint32_t bits, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            m_acc = static_cast<uint8_t>((m_acc << 1) | ((bits >> i) & 1));
            if (++m_count == 8) {
                m_out.push_back(m_acc);
                if (m_stuffing && m_acc == 0xFF)
                    m_out.push_back(0x00);
                m_acc = 0;
                m_count = 0;
            }
        }
    }
    // Pads the last byte with the given bit.
    void Flush(uint32_t padBit = 1)
    {
        while (m_count)
            Put(padBit, 1);
    }

private:
    std::vector<uint8_t>& m_out;
    bool m_stuffing;
    uint8_t m_acc = 0;
    int m_count = 0;
};

// Magnitude category (bit length of |d|) of a difference.
inline int MagnitudeCategory(int32_t d)
{
    uint32_t a = static_cast<uint32_t>(d < 0 ? -d : d);
    int s = 0;
    while (a) {
        ++s;
        a >>= 1;
    }
    return s;
}

// The magnitude bits of a difference of category s.
inline uint32_t MagnitudeBits(int32_t d, int s)
{
    return static_cast<uint32_t>(d < 0 ? d - 1 : d) & ((1u << s) - 1);
}

}  // namespace rav_test
