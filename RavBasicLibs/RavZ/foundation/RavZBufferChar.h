// Buffer of 8-bit characters (the memory storages' byte blocks), with text
// operations: the text held, its length and a zero behind it.  Capacities are
// whole multiples of 256 bytes.
#pragma once

#include "RavZ/foundation/RavZBuffer.h"

class RavZBufferChar : public RavZBuffer<char> {
 public:
  static constexpr uint32_t kGranule = 256;

  RavZBufferChar() = default;
  RavZBufferChar(int32_t count, bool own) : RavZBuffer<char>(count, own) {}
  RavZBufferChar(const RavZBufferChar& other) = default;
  RavZBufferChar& operator=(const RavZBufferChar& other) = default;

  // Replaces the text (null: the empty text).
  void Assign(const char* text);
  // Appends to the text; nothing is appended when no buffer can be had.
  void Append(const char* text);
  // The text, or a shared empty text while nothing is held.
  const char* GetText() const;
  int32_t GetLength() const { return m_length; }

 private:
  int32_t m_length = 0;
  uint32_t m_granule = kGranule;
};
