/*
 * Reads a storage through one sliding window holding the bytes from m_windowStart up to
 * m_windowEnd, while m_position marks the caller's next byte. Integer and line reads take bytes
 * from the window and call Refill when the position leaves it. Refill seeks the storage itself, so
 * the storage's own position runs ahead of the reader's. The destructor brings the two back
 * together, which means the storage has to outlive the reader.
 */
#include "RavZ/foundation/RavZStorageReadBuffer.h"

#include <cstring>

#include "RavZ/foundation/RavZStringEx2.h"

RavZStorageReadBuffer::RavZStorageReadBuffer(RavZStorage* storage) : m_storage(storage) {
  if (storage != nullptr) {
    // Start and end begin equal, so the window is empty and the first read has to fetch.
    m_position = storage->GetPosition();
    m_windowStart = m_position;
    m_windowEnd = m_position;
  }
}

RavZStorageReadBuffer::RavZStorageReadBuffer(RavZStorage* storage, LONG windowSize)
    : RavZStorageReadBuffer(storage) {
  m_windowSize = windowSize < 16 ? 16 : windowSize;
}

RavZStorageReadBuffer::~RavZStorageReadBuffer() {
  if (m_storage != nullptr) m_storage->Seek(m_position, RAVZ_SEEK_SET);
  m_storage = nullptr;
}

int16_t RavZStorageReadBuffer::Refill() {
  if (m_storage == nullptr || m_position < 0) return RAVZ_STG_FAIL;
  const int64_t available = static_cast<int64_t>(m_storage->GetSize()) - m_position;
  if (available <= 0) return RAVZ_STG_FAIL;
  if (m_window.GetData() == nullptr || m_window.GetCount() < m_windowSize) {
    if (m_window.AllocWithRetry(m_windowSize, true, -1) == nullptr) {
      m_windowStart = m_position;
      m_windowEnd = m_position;
      return RAVZ_STG_FAIL;
    }
  }
  // The last window is cut to what is left: with 5000 bytes, position 4096 and a 4096-byte window,
  // n is 904.
  const LONG n = available < m_windowSize ? static_cast<LONG>(available) : m_windowSize;
  // Forget the old window first: a failed read leaves no stale bytes behind.
  m_windowStart = m_position;
  m_windowEnd = m_position;
  int16_t st = m_storage->Seek(m_position, RAVZ_SEEK_SET);
  if (st != RAVZ_STG_OK) return st;
  st = RavZStorage::ReadData(m_storage, m_window.GetData(), n);
  if (st != RAVZ_STG_OK) return st;
  m_windowEnd = m_position + n;
  return RAVZ_STG_OK;
}

// The quick path needs all four bytes inside the window; a value split across two windows is put
// together byte by byte below. Just the low byte of bigEndian is looked at, so 0x100 means
// little-endian.
int16_t RavZStorageReadBuffer::ReadInt32(int32_t& value, int bigEndian) {
  uint32_t v = 0;
  const bool big = (bigEndian & 0xFF) != 0;
  if (m_position >= m_windowStart &&
      WindowView().readAt(static_cast<uint64_t>(m_position - m_windowStart),
                          big ? RavZByteOrder::Big : RavZByteOrder::Little, v)) {
    m_position += 4;
    value = static_cast<int32_t>(v);
    return RAVZ_STG_OK;
  }
  for (int i = 0; i < 4; ++i) {
    uint8_t b = 0;
    if (!Ensure() || !WindowView().readAt(static_cast<uint64_t>(m_position - m_windowStart),
                                          RavZByteOrder::Little, b)) {
      // The value stays unset here, but bytes already taken remain consumed.
      return RAVZ_STG_FAIL;
    }
    ++m_position;
    if (big) {
      // Bytes 01 02 03 04 build 0x01020304 here and 0x04030201 in the other branch.
      v = (v << 8) | b;
    } else {
      v |= uint32_t{b} << (8 * i);
    }
  }
  value = static_cast<int32_t>(v);
  return RAVZ_STG_OK;
}

int16_t RavZStorageReadBuffer::ReadUInt16Slow(uint16_t& value, int bigEndian) {
  uint32_t v = 0;
  const bool big = (bigEndian & 0xFF) != 0;
  for (int i = 0; i < 2; ++i) {
    uint8_t b = 0;
    if (!Ensure() || !WindowView().readAt(static_cast<uint64_t>(m_position - m_windowStart),
                                          RavZByteOrder::Little, b)) {
      return RAVZ_STG_FAIL;
    }
    ++m_position;
    if (big) {
      v = (v << 8) | b;
    } else {
      v |= uint32_t{b} << (8 * i);
    }
  }
  value = static_cast<uint16_t>(v);
  return RAVZ_STG_OK;
}

int16_t RavZStorageReadBuffer::ReadLine(std::string& line) {
  line.clear();
  if (m_storage == nullptr) return RAVZ_STG_FAIL;
  if (!Ensure()) return RAVZ_STG_FAIL;
  if (m_windowEnd <= m_windowStart) return RAVZ_STG_FAIL;
  // Window by window until a line end; a line of any length takes no stack.
  for (;;) {
    const RavZByteView window = WindowView();
    const BYTE* base = window.data();
    const size_t from = static_cast<size_t>(m_position - m_windowStart);
    const size_t to = static_cast<size_t>(window.size());
    if (from >= to) return RAVZ_STG_FAIL;
    size_t k = from;
    while (k < to && base[k] != '\r' && base[k] != '\n') ++k;
    line.append(reinterpret_cast<const char*>(base + from), k - from);
    if (k < to) {
      const BYTE term = base[k];
      // Two unlike bytes form one line end, two alike form two: "a\n\nb" reads as "a", "" and "b".
      const BYTE other = term == '\r' ? '\n' : '\r';
      // Steps past the line end before looking at the next byte, because Refill loads the window
      // from m_position; a byte that is not the partner then stays unread at index 0.
      m_position = m_windowStart + static_cast<LONG>(k) + 1;
      if (k + 1 < to) {
        if (base[k + 1] == other) ++m_position;
      } else if (Refill() == RAVZ_STG_OK && m_window.GetData()[0] == other) {
        ++m_position;  // the pair was split across two windows
      }
      return RAVZ_STG_OK;
    }
    m_position = m_windowEnd;
    if (Refill() != RAVZ_STG_OK) return RAVZ_STG_OK;  // last line without a line end
  }
}

int16_t RavZStorageReadBuffer::ReadLine(RavZStringEx2& line) {
  std::string text;
  const int16_t st = ReadLine(text);
  line.SetText(text.data(), static_cast<int>(text.size()));
  return st;
}
