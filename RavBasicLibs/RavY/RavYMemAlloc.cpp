#include "RavY/RavYMemAlloc.h"

#include <cmath>

#include "RavY/RavYPhysicalMemory.h"
#include "RavZ/foundation/RavZMath.h"
#include "platform/rav_memory.h"

namespace {

uintptr_t PageSize() { return static_cast<uintptr_t>(RavPlatformPageSize()); }

}  // namespace

// Everything still tracked goes back through this class's Free, which the
// base destructor could no longer reach.
RavYMemAlloc::~RavYMemAlloc() { FreeAll(); }

RavYMemAllocReal::~RavYMemAllocReal() = default;

void* RavYMemAlloc::Malloc(size_t n) {
  if (n == 0) return nullptr;
  const uint64_t physical = RavYGetPhysicalMemoryProvider()->GetPhysicalMemorySize();
  uint64_t size = 0;
  if (m_factor >= 0.0) {
    const double growth = static_cast<double>(n) * m_factor;
    // The growth term is rounded up with the engine's tolerance; beyond the
    // 32-bit range it is taken as it comes.
    const double rounded = growth < 2147483647.0 ? static_cast<double>(RavZCeilEps(growth)) : std::ceil(growth);
    const uint64_t c = rounded >= 18446744073709549568.0 ? UINT64_MAX : static_cast<uint64_t>(n) + static_cast<uint64_t>(rounded);
    size = c < n ? n : std::min<uint64_t>(physical, c);
  } else {
    size = physical;
  }
  if (m_upperBound != 0 && size > m_upperBound) size = m_upperBound;
  // The caller uses all n bytes: a smaller range would let it run past the
  // end of the reservation.
  if (size < n) return nullptr;
  void* block = VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_RESERVE | MEM_TOP_DOWN, PAGE_READWRITE);
  // A refused reservation leaves the size of the last one in force, which
  // resizes of that block are measured against.
  if (block != nullptr) m_reserved = static_cast<size_t>(size);
  return block;
}

void* RavYMemAlloc::Realloc(void* block, size_t size, size_t oldSize) {
  if (size == oldSize) return block;
  if (size > oldSize) return m_reserved >= size ? block : nullptr;
  Decommit(static_cast<unsigned char*>(block) + size, oldSize - size);
  return block;
}

void RavYMemAlloc::Free(void* block, size_t /*size*/) {
  // The platform releases the length recorded at reservation.
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

void RavYMemAlloc::Commit(void* address, size_t size) {
  if (address != nullptr && size != 0) VirtualAlloc(address, static_cast<SIZE_T>(size), MEM_COMMIT, PAGE_READWRITE);
}

void RavYMemAlloc::Decommit(void* address, size_t size) {
  const uintptr_t page = PageSize();
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  const uintptr_t begin = (a + page - 1) / page * page;
  const uintptr_t end = (a + size) / page * page;
  if (address == nullptr || end <= begin) return;
  VirtualFree(reinterpret_cast<void*>(begin), static_cast<SIZE_T>(end - begin), MEM_DECOMMIT);
}

bool RavYMemAlloc::MovesOnResize() { return false; }

int16_t RavYMemAlloc::SetReserve(double factor, size_t upperBound) {
  m_factor = factor;
  m_upperBound = upperBound;
  return 0;
}

size_t RavYMemAlloc::GetMaxBytes() { return m_upperBound; }

int64_t RavYMemAlloc::GetAvailableMemory() { return RavYGetPhysicalMemoryProvider()->GetAvailableMemory(); }
