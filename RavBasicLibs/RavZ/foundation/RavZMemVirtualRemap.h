// Receiver of the merges made by RavZMemVirtual::MergeIfEqual: each merge is
// reported as (removed handle index, surviving handle index).  The tiled
// buffers' pointer remap record implements it.
#pragma once

#include <cstdint>

class RavZMemVirtualRemap {
 public:
  virtual ~RavZMemVirtualRemap() = default;
  // Answers 0, or -1 when the record has no entry for the key.
  virtual int16_t ReplaceOld(int32_t key, int32_t value) = 0;
};
