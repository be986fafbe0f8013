// STUB (see RavZAlignedHeap_stub.h): over-allocates from malloc and keeps the
// raw pointer just in front of the aligned block.
#include "RavZ/foundation/RavZAlignedHeap_stub.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

void* RavZAlignedOffsetMalloc_stub(size_t size, size_t alignment, size_t offset) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  if (size != 0 && offset >= size) return nullptr;
  if (offset > SIZE_MAX / 2 || alignment > SIZE_MAX / 4) return nullptr;
  const size_t extra = alignment - 1 + sizeof(void*) + offset;
  if (size > SIZE_MAX - extra) return nullptr;
  void* raw = std::malloc(size + extra);
  if (!raw) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
  // The smallest p >= start with (p + offset) % alignment == 0.
  const uintptr_t aligned = ((start + offset + alignment - 1) & ~(uintptr_t(alignment) - 1)) - offset;
  void* block = reinterpret_cast<void*>(aligned);
  std::memcpy(static_cast<char*>(block) - sizeof(void*), &raw, sizeof raw);
  return block;
}

void RavZAlignedFree_stub(void* block) {
  if (!block) return;
  void* raw = nullptr;
  std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof raw);
  std::free(raw);
}
