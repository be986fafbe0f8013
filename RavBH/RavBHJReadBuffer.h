// Byte reader of the JPEG decoders over a byte source.  A memory source is
// read in place; any other source is read through a window of 4096 bytes.
// Reads never pass the end of the source nor the optional byte limit; reading
// past them throws RavBHJXPROBLEM 8197.
#pragma once

#include "RavBH/RavBHError.h"
#include "RavBH/RavBHJByteSource.h"
#include "RavZ/foundation/RavZByteReader.h"

#include <cstdint>
#include <vector>

class RavBHJReadBuffer {
public:
    static constexpr int64_t kWindowSize = 4096;

    // Starts at the source's current position; limit < 0 means no limit,
    // else at most limit bytes are read.
    explicit RavBHJReadBuffer(RavBHJByteSource* source, int64_t limit = -1);
    // Sets the source's position back to the read position.
    ~RavBHJReadBuffer();
    RavBHJReadBuffer(const RavBHJReadBuffer&) = delete;
    RavBHJReadBuffer& operator=(const RavBHJReadBuffer&) = delete;

    int ReadByte()
    {
        uint8_t b;
        if (m_window.tryRead(b))
            return b;
        return ReadByteSlow();
    }
    // Next byte without throwing; false at the end of the data.
    bool TryReadByte(uint8_t& value)
    {
        if (m_window.tryRead(value))
            return true;
        return Refill() && m_window.tryRead(value);
    }
    // The next 8 bytes, big-endian, without moving; false when the window
    // holds fewer.
    bool Peek64(uint64_t& value) const { return m_window.peekIn(RavZByteOrder::Big, value); }
    // Moves past n bytes of the window (n <= Available()).
    void Advance(int n) { m_window.skip(static_cast<uint64_t>(n)); }
    int ReadWord()
    {
        const int hi = ReadByte();
        return (hi << 8) | ReadByte();
    }
    // The pending marker (cleared) when one is set, else skips to the next
    // 0xFF followed by a byte other than 0x00 and 0xFF and answers that byte.
    // More than 100 bytes that are not 0xFF throw RavBHJXPROBLEM 8199.
    int NextMarker();
    // Skips count bytes; throws 8197 when they are not there.
    void Skip(int64_t count);

    int64_t Position() const { return m_windowPos + static_cast<int64_t>(m_window.position()); }
    int64_t BytesLeft() const { return m_limitEnd - Position(); }
    // Start position in the source.
    int64_t StartPosition() const { return m_startPos; }
    // Moves the read position to an absolute position between the start and
    // the end of the data; the pending marker is cleared.
    void SeekTo(int64_t position);
    // Bytes available in the current window.
    int64_t Available() const { return static_cast<int64_t>(m_window.remaining()); }
    // Loads the window at the read position; false when no byte is left.
    bool Refill();

    uint8_t pendingMarker = 0;  // marker met by the bit reader, 0 when none
    bool inMemory = false;      // the whole stream is in memory

private:
    int ReadByteSlow();

    RavBHJByteSource* m_source;
    RavZByteReader m_window;   // the bytes held, with the cursor
    int64_t m_windowPos = 0;   // absolute position of the window's first byte
    int64_t m_startPos = 0;
    int64_t m_limitEnd = 0;   // absolute end of the readable data
    std::vector<uint8_t> m_windowBytes;
};
