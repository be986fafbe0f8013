#include "RavZ/tccb/RavYTccbManager.h"

#include <algorithm>

#include "RavY/RavYTccbMemory.h"

RavYTccbManager::~RavYTccbManager() {
  // Every section and tile block goes before the allocator behind them.
  DeleteAllSections();
}

int64_t RavYTccbManager::PoolBytes(int64_t requested) {
  const int64_t available = RavYGetAvailablePhysicalMemory();
  int64_t r = requested;
  if (r < 0) {
    r = available + r;
  } else if (r > available) {
    r = std::min<int64_t>(r, (static_cast<int64_t>(RavYGetTotalPhysicalMemory()) - 0x1800000) / 2);
  }
  return std::max<int64_t>(r, 0x2000000);
}

int16_t RavYTccbManager::Init(int64_t requested, RavZMemAlloc* allocator, int32_t budget, int32_t blockSize) {
  const int64_t r = PoolBytes(requested);
  if (allocator == nullptr) {
    allocator = &m_allocator;
    // The pool reserves one block more than it hands out, to align its
    // base to the block size: the range must hold the budget and that block.
    m_allocator.SetReserve(-1.0, budget > 0 ? static_cast<size_t>(budget) + static_cast<size_t>(std::max(blockSize, 0)) : 0);
  }
  return InitPool(r, allocator, budget, blockSize);
}
