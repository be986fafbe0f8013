// Byte and bit output of the JPEG encoder.
//
// RavBHJWriteBuffer is the byte output base: one byte (slot 2) or an array
// (slot 3); each default calls the other, so a derived class overrides at
// least one.  RavBHJWriteSimpleBuffer collects 1024 bytes and passes them on
// as arrays.  The bit writers share RavBHJBitWriter: bits go most significant
// first into a 64-bit accumulator and leave it as bytes four at a time, into
// a byte area that the derived class empties (the stuffing writer, which
// follows every 0xFF by 0x00 and hands full areas to its target) or grows
// (the temporary writer of a parallel slice, which keeps its bits unstuffed
// until they are appended to the stuffing writer at its bit position).
#pragma once

#include <cstddef>
#include <cstdint>

class RavBHJWriteBuffer {
public:
    virtual ~RavBHJWriteBuffer() = default;
    virtual void Reserved() {}
    virtual void WriteByte(uint8_t value) { WriteBytes(&value, 1); }
    virtual void WriteBytes(const uint8_t* data, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            WriteByte(data[i]);
    }
};

class RavBHJWriteSimpleBuffer : public RavBHJWriteBuffer {
public:
    static constexpr size_t kSize = 1024;

    explicit RavBHJWriteSimpleBuffer(RavBHJWriteBuffer* target = nullptr) : m_target(target) {}
    void Attach(RavBHJWriteBuffer* target)
    {
        m_target = target;
        m_used = 0;
    }
    void WriteByte(uint8_t value) override
    {
        if (m_used == kSize)
            Flush();
        m_data[m_used++] = value;
    }
    void WriteBytes(const uint8_t* data, size_t count) override;
    void WriteWord(uint32_t value)
    {
        WriteByte(static_cast<uint8_t>(value >> 8));
        WriteByte(static_cast<uint8_t>(value));
    }
    // Passes the buffered bytes to the target.
    void Flush();

private:
    RavBHJWriteBuffer* m_target;
    size_t m_used = 0;
    uint8_t m_data[kSize];
};

class RavBHJBitWriter {
public:
    virtual ~RavBHJBitWriter() = default;

    // n (0..32) low bits of value; bits above n must be 0.
    void PutBits(uint32_t value, int n)
    {
        m_acc = (m_acc << n) | value;
        m_count += n;
        if (m_count >= 32)
            Drain(32);
    }
    // Pads the last byte with 1-bits and moves every whole byte out of the
    // accumulator.
    void PadToByte()
    {
        const int pad = (8 - (m_count & 7)) & 7;
        if (pad)
            PutBits((1u << pad) - 1, pad);
        Drain(m_count);
    }
    bool Failed() const { return m_failed; }
    bool Stuffing() const { return m_stuff; }

protected:
    explicit RavBHJBitWriter(bool stuff) : m_stuff(stuff) {}
    // Makes room for at least `need` more bytes at m_cur; false when none
    // could be made (the writer then fails and drops its bytes).
    virtual bool MakeRoom(size_t need) = 0;
    void Drain(int bits);
    void SetArea(uint8_t* begin, uint8_t* end)
    {
        m_cur = begin;
        m_end = end;
    }

    uint64_t m_acc = 0;
    int m_count = 0;
    uint8_t* m_cur = nullptr;
    uint8_t* m_end = nullptr;
    bool m_stuff;
    bool m_failed = false;

    friend class RavBHJWriteBitBuffer;
};

class RavBHJWriteBitTempBuffer;

// Bit writer with byte stuffing over a byte output.
class RavBHJWriteBitBuffer : public RavBHJBitWriter {
public:
    explicit RavBHJWriteBitBuffer(RavBHJWriteBuffer* target = nullptr);
    void Attach(RavBHJWriteBuffer* target);
    // Pads to a byte (1-bits, stuffed) and hands every byte to the target.
    void Flush();
    // Pads, then writes the marker FF code unstuffed (restart markers).
    void PutMarker(uint8_t code);
    // Appends the temporary writer's bits at this writer's bit position,
    // stuffing as they land.
    void Append(const RavBHJWriteBitTempBuffer& bits);

protected:
    bool MakeRoom(size_t need) override;

private:
    void Hand();
    RavBHJWriteBuffer* m_target;
    uint8_t m_area[4096];
};

// Unstuffed bits in a growing byte buffer of its own.
class RavBHJWriteBitTempBuffer : public RavBHJBitWriter {
public:
    explicit RavBHJWriteBitTempBuffer(size_t initialBytes = 0);
    ~RavBHJWriteBitTempBuffer() override;
    RavBHJWriteBitTempBuffer(const RavBHJWriteBitTempBuffer&) = delete;
    RavBHJWriteBitTempBuffer& operator=(const RavBHJWriteBitTempBuffer&) = delete;

    // Empties the buffer; grows it to at least `bytes`.  False when the
    // growth failed.
    bool Reset(size_t bytes);
    // Whole bytes held and the bits left in the accumulator.
    size_t ByteCount() const { return static_cast<size_t>(m_cur - m_data); }
    const uint8_t* Data() const { return m_data; }
    uint64_t TailBits() const { return m_acc; }
    int TailCount() const { return m_count; }
    size_t Capacity() const { return m_capacity; }

protected:
    bool MakeRoom(size_t need) override;

private:
    uint8_t* m_data = nullptr;
    size_t m_capacity = 0;
};
