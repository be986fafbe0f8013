// Positioned byte source read by the JPEG library.  It mirrors the storage
// interface (position, size, read) so that a storage adapter is a thin layer;
// memory sources also expose their bytes so the readers can work in place.
#pragma once

#include <cstddef>
#include <cstdint>

class RavBHJByteSource {
public:
    virtual ~RavBHJByteSource() = default;
    virtual int64_t GetPosition() const = 0;
    virtual void SetPosition(int64_t position) = 0;  // clamped to 0 .. size
    virtual int64_t GetSize() const = 0;
    // Reads up to count bytes at the position and advances it; answers the
    // number of bytes read (0 at the end or on a read failure).
    virtual int64_t Read(uint8_t* dst, int64_t count) = 0;
    // The whole data when it is held in memory, else null.
    virtual const uint8_t* DirectData() const { return nullptr; }
};

// Read-only view of a caller's memory block.
class RavBHJMemorySource final : public RavBHJByteSource {
public:
    RavBHJMemorySource(const void* data, size_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(data ? static_cast<int64_t>(size) : 0) {}

    int64_t GetPosition() const override { return m_pos; }
    void SetPosition(int64_t position) override {
        m_pos = position < 0 ? 0 : (position > m_size ? m_size : position);
    }
    int64_t GetSize() const override { return m_size; }
    int64_t Read(uint8_t* dst, int64_t count) override;
    const uint8_t* DirectData() const override { return m_data; }

private:
    const uint8_t* m_data;
    int64_t m_size;
    int64_t m_pos = 0;
};
