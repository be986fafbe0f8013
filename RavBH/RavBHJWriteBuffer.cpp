/*
 * Gathers output in small staging areas so that a target receives arrays. PutBits calls Drain once
 * 32 bits have collected, and Drain asks the derived class for space through MakeRoom. The
 * stuffing writer empties its fixed area into the target; the temporary writer enlarges its heap
 * block and is later merged by Append. Flush has to end the output, since up to 31 bits and a
 * part-filled area wait until then.
 */
#include "RavBH/RavBHJWriteBuffer.h"

#include <cstdlib>
#include <cstring>

// A full buffer is emptied only when another byte arrives. With 1000 bytes held and 100 coming, 24
// fill it, 1024 go out and 76 remain.
void RavBHJWriteSimpleBuffer::WriteBytes(const uint8_t* data, size_t count)
{
    while (count) {
        if (m_used == kSize)
            Flush();
        size_t n = kSize - m_used;
        if (n > count)
            n = count;
        std::memcpy(m_data + m_used, data, n);
        m_used += n;
        data += n;
        count -= n;
    }
}

void RavBHJWriteSimpleBuffer::Flush()
{
    if (m_used && m_target)
        m_target->WriteBytes(m_data, m_used);
    // Reset even without a target, when the bytes are lost; WriteBytes needs the free space or it
    // would loop for ever.
    m_used = 0;
}

void RavBHJBitWriter::Drain(int bits)
{
    // At most eight bytes leave (four stuffed bytes), so eight must fit.
    if (m_end - m_cur < 8 && !MakeRoom(8)) {
        m_failed = true;
        // The bytes count as written, which brings m_count back below 32 for the next PutBits.
        m_count -= bits & ~7;
        m_acc &= (uint64_t{1} << m_count) - 1;
        return;
    }
    while (bits >= 8) {
        m_count -= 8;
        bits -= 8;
        const uint8_t b = static_cast<uint8_t>(m_acc >> m_count);
        *m_cur++ = b;
        if (b == 0xFF && m_stuff)
            *m_cur++ = 0;
    }
    if (m_count < 64)
        m_acc &= (uint64_t{1} << m_count) - 1;
}

RavBHJWriteBitBuffer::RavBHJWriteBitBuffer(RavBHJWriteBuffer* target) : RavBHJBitWriter(true), m_target(target)
{
    SetArea(m_area, m_area + sizeof(m_area));
}

void RavBHJWriteBitBuffer::Attach(RavBHJWriteBuffer* target)
{
    m_target = target;
    m_acc = 0;
    m_count = 0;
    m_failed = false;
    SetArea(m_area, m_area + sizeof(m_area));
}

void RavBHJWriteBitBuffer::Hand()
{
    if (m_target && m_cur > m_area)
        m_target->WriteBytes(m_area, static_cast<size_t>(m_cur - m_area));
    m_cur = m_area;
}

bool RavBHJWriteBitBuffer::MakeRoom(size_t need)
{
    Hand();
    return need <= sizeof(m_area);
}

void RavBHJWriteBitBuffer::Flush()
{
    // Padding comes first because it can still move bytes into the area that Hand passes on.
    PadToByte();
    Hand();
}

void RavBHJWriteBitBuffer::PutMarker(uint8_t code)
{
    PadToByte();
    if (m_end - m_cur < 2)
        Hand();
    *m_cur++ = 0xFF;
    *m_cur++ = code;
}

void RavBHJWriteBitBuffer::Append(const RavBHJWriteBitTempBuffer& bits)
{
    const uint8_t* p = bits.Data();
    size_t n = bits.ByteCount();
    if (m_count == 0) {
        // Byte-aligned: stuff the bytes straight into the area.
        while (n) {
            if (m_end - m_cur < 2)
                Hand();
            const uint8_t b = *p++;
            *m_cur++ = b;
            if (b == 0xFF)
                *m_cur++ = 0;
            --n;
        }
    } else {
        // Off a byte boundary Drain has to do the stuffing after the shift: a source 0xFF may
        // straddle two output bytes, and a new 0xFF may arise.
        for (; n >= 4; n -= 4, p += 4)
            PutBits((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3], 32);
        for (; n; --n)
            PutBits(*p++, 8);
    }
    const int tail = bits.TailCount();
    if (tail >= 32) {
        // PutBits takes at most 32 bits, so a tail of 40 goes as its upper 32 and then its lower
        // 8.
        PutBits(static_cast<uint32_t>(bits.TailBits() >> (tail - 32)), 32);
        const int rest = tail - 32;
        if (rest)
            PutBits(static_cast<uint32_t>(bits.TailBits() & ((uint64_t{1} << rest) - 1)), rest);
    } else if (tail) {
        PutBits(static_cast<uint32_t>(bits.TailBits()), tail);
    }
}

RavBHJWriteBitTempBuffer::RavBHJWriteBitTempBuffer(size_t initialBytes) : RavBHJBitWriter(false)
{
    Reset(initialBytes);
}

RavBHJWriteBitTempBuffer::~RavBHJWriteBitTempBuffer() { std::free(m_data); }

bool RavBHJWriteBitTempBuffer::Reset(size_t bytes)
{
    m_acc = 0;
    m_count = 0;
    m_failed = false;
    if (bytes < 64)
        bytes = 64;
    if (bytes > m_capacity) {
        auto* grown = static_cast<uint8_t*>(std::realloc(m_data, bytes));
        if (!grown) {
            // A failed realloc leaves the old block valid, so it stays the writing area.
            SetArea(m_data, m_data + m_capacity);
            m_failed = true;
            return false;
        }
        m_data = grown;
        m_capacity = bytes;
    }
    SetArea(m_data, m_data + m_capacity);
    return true;
}

bool RavBHJWriteBitTempBuffer::MakeRoom(size_t need)
{
    const size_t used = ByteCount();
    size_t want = m_capacity * 2;
    if (want < used + need)
        want = used + need;
    auto* grown = static_cast<uint8_t*>(std::realloc(m_data, want));
    if (!grown) {
        // Keep writing over the first bytes: the scan fails anyway.
        m_failed = true;
        m_cur = m_data;
        return m_capacity >= need;
    }
    m_data = grown;
    m_capacity = want;
    // realloc may move the block, so the write position is rebuilt from the byte count taken
    // beforehand.
    SetArea(m_data + used, m_data + m_capacity);
    return true;
}
