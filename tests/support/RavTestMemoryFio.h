// A codec file object that collects what is written into memory; a limit
// makes writes past it fail (0 bytes written).
#pragma once

#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZBGFio.h"

class RavTestMemoryFio : public RavZBGFioBase {
 public:
  uint32_t Read(void*, uint32_t, const void**) override { return 0; }
  uint32_t Write(const void* src, uint32_t n) override {
    if (limit >= 0 && bytes.size() + n > static_cast<size_t>(limit)) return 0;
    const auto* b = static_cast<const uint8_t*>(src);
    bytes.insert(bytes.end(), b, b + n);
    return n;
  }
  int32_t Seek(int32_t, int32_t) override { return -1; }
  uint32_t GetSize() override { return static_cast<uint32_t>(bytes.size()); }
  uint32_t Tell() override { return static_cast<uint32_t>(bytes.size()); }

  std::vector<uint8_t> bytes;
  int64_t limit = -1;
};
