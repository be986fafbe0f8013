// Buffered reader over any storage: fetches 4096-byte windows, reads integers
// in either byte order and splits text into lines.
#pragma once

#include <cstdint>
#include <string>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZStorage.h"

class RavZStringEx2;

class RavZStorageReadBuffer {
 public:
  static constexpr LONG kWindowSize = 4096;

  explicit RavZStorageReadBuffer(RavZStorage* storage);
  // The same with windows of windowSize bytes (at least 16; the Huffman rows
  // of the X3F input read through 1 MB windows).
  RavZStorageReadBuffer(RavZStorage* storage, LONG windowSize);
  ~RavZStorageReadBuffer();
  RavZStorageReadBuffer(const RavZStorageReadBuffer&) = delete;
  RavZStorageReadBuffer& operator=(const RavZStorageReadBuffer&) = delete;

  // Fetches the window that starts at the reader's position.
  int16_t Refill();

  int16_t ReadInt32(int32_t& value, int bigEndian);
  int16_t ReadUInt16(uint16_t& value, int bigEndian) {
    // Inside the window: two bytes straight from it.
    if (m_position >= m_windowStart &&
        WindowView().readAt(static_cast<uint64_t>(m_position - m_windowStart),
                            (bigEndian & 0xFF) != 0 ? RavZByteOrder::Big : RavZByteOrder::Little, value)) {
      m_position += 2;
      return RAVZ_STG_OK;
    }
    return ReadUInt16Slow(value, bigEndian);
  }

  // Next line without its line end (CR, LF, CR LF or LF CR end one line).
  // 0 with the line, -1 at the end of the data.  NUL bytes stay in the line.
  int16_t ReadLine(std::string& line);
  // The same into an extended string (cut at a NUL byte, as its text is).
  int16_t ReadLine(RavZStringEx2& line);

  LONG GetPosition() const { return m_position; }
  void SetPosition(LONG position) { m_position = position; }

 private:
  RavZByteView WindowView() const {
    return RavZByteView(m_window.GetData(), static_cast<uint64_t>(m_windowEnd - m_windowStart));
  }
  int16_t ReadUInt16Slow(uint16_t& value, int bigEndian);
  bool InWindow() const { return m_position >= m_windowStart && m_position < m_windowEnd; }
  // Makes the byte at the position available; false at the end of the data.
  bool Ensure() { return InWindow() || Refill() == RAVZ_STG_OK; }

  RavZStorage* m_storage = nullptr;
  LONG m_position = 0;
  RavZBufferINT8U m_window;
  LONG m_windowStart = 0;
  LONG m_windowEnd = 0;
  LONG m_windowSize = kWindowSize;
};
