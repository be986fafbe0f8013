#include "RavBH/RavBHJReadBitBuffer.h"

void RavBHJReadBitBuffer::FillSlow()
{
    while (m_count <= 56) {
        uint8_t b;
        if (!m_source->TryReadByte(b)) {
            m_ended = true;
            return;
        }
        if (b == 0xFF) {
            uint8_t b2;
            do {
                if (!m_source->TryReadByte(b2)) {
                    m_ended = true;
                    return;
                }
            } while (b2 == 0xFF);
            if (b2 != 0) {
                m_marker = b2;
                m_source->pendingMarker = b2;
                return;
            }
        }
        m_bits |= uint64_t(b) << (56 - m_count);
        m_count += 8;
    }
}

void RavBHJReadBitBuffer::FillStrict(int n)
{
    switch (m_marker) {
    case 0xC4: case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6:
    case 0xD7: case 0xD9: case 0xDA: case 0xDB: case 0xDE:
        RavBHError::Marker(m_marker);
    default:
        break;
    }
    if (m_marker) {
        // Another marker inside the data.  A lossless scan has no use for
        // one: it stands where a stuffed 0xFF was damaged, and the bits
        // after it would decode out of step, so it fails the scan.  The
        // other scans step over it and read on.
        if (m_strictEnd)
            RavBHError::Marker(m_marker);
        m_marker = 0;
        m_source->pendingMarker = 0;
    }
    Fill();
    if (m_count < n) {
        if (m_marker)
            RavBHError::Marker(m_marker);
        RavBHError::Problem(kRavBHCodeEndOfData);
    }
}
