// Allocator object with a list of the blocks it handed out.
//
// The virtual-memory pool and the pointer remap tables obtain their large
// blocks through a RavZMemAlloc: the raw operations (slots 0 to 2) allocate,
// the tracked operations (3, 5 to 7) keep every block with its size so that
// the owner can free everything at once, and slots 8 to 13 are the hooks of
// allocators that reserve address space and commit it block by block.  The
// base class works over the C runtime's heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RavZ/foundation/RavZList.h"

// One tracked block: its address and the size asked for.
struct _RAVZMEMALLOC_ELEMENT {
  void* pointer;
  size_t size;
};

class RavZMemAlloc {
 public:
  RavZMemAlloc() = default;
  RavZMemAlloc(const RavZMemAlloc&) = delete;
  RavZMemAlloc& operator=(const RavZMemAlloc&) = delete;

  virtual void* Malloc(size_t size);                               // 0
  virtual void* Realloc(void* block, size_t size, size_t oldSize);  // 1
  virtual void Free(void* block, size_t size);                      // 2
  virtual void FreeAll();                                           // 3
  virtual ~RavZMemAlloc();                                          // 4: FreeAll
  virtual void FreeTracked(void* block);                            // 5
  virtual void* ReallocTracked(void* block, size_t size);           // 6
  virtual void* MallocTracked(size_t size);                         // 7
  virtual void Commit(void* address, size_t size);                  // 8
  virtual void Decommit(void* address, size_t size);                // 9
  // True when a resize may move the block.
  virtual bool MovesOnResize();                                     // 10
  // Growth factor and upper bound of reserving allocators; -1 here.
  virtual int16_t SetReserve(double factor, size_t upperBound);     // 11
  // Upper bound of a reservation, 0 when no limit is known.
  virtual size_t GetMaxBytes();                                     // 12
  // Available physical memory in bytes, -1 when unknown.
  virtual int64_t GetAvailableMemory();                             // 13

  // Number of tracked blocks and the recorded size of a tracked block (0
  // when it is not listed).
  int32_t GetTrackedCount();
  size_t GetTrackedSize(const void* block);

 private:
  // Index of the block's element, -1 when it is not listed.
  int32_t FindTracked(const void* block);

  RavZListTemplate<_RAVZMEMALLOC_ELEMENT> m_list;
};
