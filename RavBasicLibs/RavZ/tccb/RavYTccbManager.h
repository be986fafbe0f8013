// System-layer tile manager: sizes the tile-memory pool from the machine's
// physical memory and backs it with the system allocator.
#pragma once

#include <cstdint>

#include "RavY/RavYMemAlloc.h"
#include "RavZ/tccb/RavZTccbManager.h"

class RavYTccbManager : public RavZTccbManager {
 public:
  RavYTccbManager() = default;
  ~RavYTccbManager() override;

  // First pool size for a request r: a negative r is all available memory
  // less |r|; a request above the available memory is cut to half of the
  // physical memory above 24 MiB; at least 32 MiB.
  static int64_t PoolBytes(int64_t requested);
  // Creates the pool of PoolBytes(requested); without an allocator the
  // manager's own system allocator reserves up to the budget.
  int16_t Init(int64_t requested, RavZMemAlloc* allocator, int32_t budget, int32_t blockSize);

 private:
  RavYMemAllocReal m_allocator;
};
