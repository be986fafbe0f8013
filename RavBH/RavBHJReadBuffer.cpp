/*
 * Hands out bytes, markers and seeks through one cursor window, laid over the whole stream when it
 * is in memory and refilled from the source otherwise. The read position is the window's first
 * position plus the cursor, so both must change together. A read that finds the window empty goes
 * to Refill; a seek outside it leaves an empty window for the next read to load.
 */
#include "RavBH/RavBHJReadBuffer.h"

RavBHJReadBuffer::RavBHJReadBuffer(RavBHJByteSource* source, int64_t limit) : m_source(source)
{
    const int64_t size = source ? source->GetSize() : 0;
    m_startPos = source ? source->GetPosition() : 0;
    if (m_startPos < 0)
        m_startPos = 0;
    if (m_startPos > size)
        m_startPos = size;
    m_limitEnd = size;
    // Compared by subtraction, since start plus limit could overflow. With size 1000 and start
    // 200, limit 300 ends the data at 500, while limit 900 leaves the end at 1000.
    if (limit >= 0 && limit < size - m_startPos)
        m_limitEnd = m_startPos + limit;
    m_windowPos = m_startPos;
    const uint8_t* direct = source ? source->DirectData() : nullptr;
    if (direct) {
        // The whole stream is in memory: one window over all of it.
        inMemory = true;
        m_windowPos = 0;
        m_window = RavZByteReader(direct, static_cast<uint64_t>(m_limitEnd), RavZByteOrder::Big);
        m_window.seek(static_cast<uint64_t>(m_startPos));
    }
}

RavBHJReadBuffer::~RavBHJReadBuffer()
{
    // The window may hold bytes beyond the cursor, so the source is moved back to the first byte
    // not taken.
    if (m_source)
        m_source->SetPosition(Position());
}

bool RavBHJReadBuffer::Refill()
{
    if (m_window.remaining() > 0)
        return true;
    if (inMemory || !m_source)
        return false;
    // Taken before the window is replaced, because it is computed from that window.
    const int64_t pos = Position();
    const int64_t want = m_limitEnd - pos < kWindowSize ? m_limitEnd - pos : kWindowSize;
    if (want <= 0)
        return false;
    if (m_windowBytes.size() < static_cast<size_t>(kWindowSize))
        m_windowBytes.resize(static_cast<size_t>(kWindowSize));
    m_source->SetPosition(pos);
    int64_t got = m_source->Read(m_windowBytes.data(), want);
    if (got < 0)
        got = 0;
    if (got > want)
        got = want;
    m_windowPos = pos;
    m_window = RavZByteReader(m_windowBytes.data(), static_cast<uint64_t>(got), RavZByteOrder::Big);
    return got > 0;
}

int RavBHJReadBuffer::ReadByteSlow()
{
    uint8_t b;
    if (!TryReadByte(b))
        RavBHError::Problem(kRavBHCodeEndOfData);
    return b;
}

int RavBHJReadBuffer::NextMarker()
{
    if (pendingMarker) {
        const int m = pendingMarker;
        pendingMarker = 0;
        return m;
    }
    int skipped = 0;
    for (;;) {
        int b = ReadByte();
        if (b != 0xFF) {
            if (++skipped > 100)
                RavBHError::Problem(kRavBHCodeNoMarker);
            continue;
        }
        do {
            b = ReadByte();
        } while (b == 0xFF);
        if (b != 0)
            return b;
        // 0xFF 0x00 is stuffed data, not a marker.
        if (++skipped > 100)
            RavBHError::Problem(kRavBHCodeNoMarker);
    }
}

void RavBHJReadBuffer::Skip(int64_t count)
{
    // Checked here because SeekTo clamps silently instead of failing.
    if (count < 0 || count > BytesLeft())
        RavBHError::Problem(kRavBHCodeEndOfData);
    SeekTo(Position() + count);
}

void RavBHJReadBuffer::SeekTo(int64_t position)
{
    if (position < m_startPos)
        position = m_startPos;
    if (position > m_limitEnd)
        position = m_limitEnd;
    pendingMarker = 0;
    const int64_t inWindow = position - m_windowPos;
    // A position equal to the window's size is accepted: the cursor stands at its end and the next
    // read refills.
    if (inWindow >= 0 && static_cast<uint64_t>(inWindow) <= m_window.size()) {
        m_window.clearFailure();
        m_window.seek(static_cast<uint64_t>(inWindow));
        return;
    }
    // Outside the window: an empty window at the new position; the next read refills.
    m_windowPos = position;
    m_window = RavZByteReader();
}
