// System allocators: back the virtual-memory pool with a reservation of
// address space instead of heap memory.  The raw allocation reserves a range
// without committing it; the pool commits each block when it hands it out
// and decommits it when it comes back, so the committed memory follows the
// resident blocks while the block addresses stay fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RavZ/foundation/RavZMemAlloc.h"

class RavYMemAlloc : public RavZMemAlloc {
 public:
  ~RavYMemAlloc() override;

  // Reserves max(n, ...) bytes: n grown by the factor (or physical memory for
  // a negative factor), capped by physical memory and the upper bound.  A
  // reservation smaller than n is refused (null).
  void* Malloc(size_t n) override;
  // Resizes in place within the reservation; never moves.
  void* Realloc(void* block, size_t size, size_t oldSize) override;
  void Free(void* block, size_t size) override;
  void Commit(void* address, size_t size) override;
  // Decommits only the whole pages inside the range, so that a page shared
  // with a neighbouring block keeps its bytes.
  void Decommit(void* address, size_t size) override;
  bool MovesOnResize() override;
  int16_t SetReserve(double factor, size_t upperBound) override;
  size_t GetMaxBytes() override;
  int64_t GetAvailableMemory() override;

  double GetGrowthFactor() const { return m_factor; }
  size_t GetReserved() const { return m_reserved; }

 protected:
  RavYMemAlloc() = default;

  double m_factor = 0.0;
  size_t m_reserved = 0;
  size_t m_upperBound = 0;
};

// The concrete allocator embedded by the tiled-buffer manager.
class RavYMemAllocReal : public RavYMemAlloc {
 public:
  RavYMemAllocReal() = default;
  ~RavYMemAllocReal() override;
};
