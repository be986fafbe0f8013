/*
 * Copies from a memory block, cutting each read to the bytes left and answering 0 at the end.
 */
#include "RavBH/RavBHJByteSource.h"

#include <cstring>

int64_t RavBHJMemorySource::Read(uint8_t* dst, int64_t count)
{
    if (count <= 0 || m_pos >= m_size)
        return 0;
    const int64_t n = count < m_size - m_pos ? count : m_size - m_pos;
    std::memcpy(dst, m_data + m_pos, static_cast<size_t>(n));
    m_pos += n;
    return n;
}
