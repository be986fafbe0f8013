// Rows kept by a row-pulling pixel sink: a block of equal rows that grows to
// the tallest block put (at least 16 rows), with the count of rows ready and
// the next one to hand out.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

class RavBHJRowStrip {
public:
    static constexpr int32_t kMinRows = 16;
    // Larger strips are refused (a reduced image of a frame that passed the
    // header checks stays far below).
    static constexpr int64_t kMaxBytes = int64_t{1} << 31;

    explicit RavBHJRowStrip(int64_t rowBytes) : m_rowBytes(rowBytes > 0 ? rowBytes : 0) {}

    // Room for rows rows; false when it cannot be had.
    bool Reserve(int32_t rows)
    {
        if (rows < kMinRows)
            rows = kMinRows;
        if (rows <= m_rows)
            return true;
        const int64_t bytes = m_rowBytes * rows;
        if (bytes > kMaxBytes)
            return false;
        try {
            m_data.resize(static_cast<size_t>(bytes));
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_rows = rows;
        return true;
    }
    uint8_t* Row(int32_t i) { return m_data.data() + m_rowBytes * i; }
    // The rows 0 .. count - 1 were written.
    void SetReady(int32_t count)
    {
        m_ready = count;
        m_next = 0;
    }
    bool HasLine() const { return m_next < m_ready; }
    // Copies bytes of the next row to destination (skips it when null).
    bool GetLine(void* destination, int64_t bytes)
    {
        if (m_next >= m_ready)
            return false;
        if (destination)
            std::memcpy(destination, Row(m_next), static_cast<size_t>(bytes));
        ++m_next;
        return true;
    }

private:
    int64_t m_rowBytes;
    int32_t m_rows = 0;
    int32_t m_ready = 0;
    int32_t m_next = 0;
    std::vector<uint8_t> m_data;
};
