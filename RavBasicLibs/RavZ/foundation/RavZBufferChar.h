// Buffer of 8-bit characters (the memory storages' byte blocks).
#pragma once

#include "RavZ/foundation/RavZBuffer.h"

class RavZBufferChar : public RavZBuffer<char> {
 public:
  RavZBufferChar() = default;
  RavZBufferChar(int32_t count, bool own) : RavZBuffer<char>(count, own) {}
  RavZBufferChar(const RavZBufferChar& other) = default;
  RavZBufferChar& operator=(const RavZBufferChar& other) = default;
};
