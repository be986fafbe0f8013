// STUB: aligned-offset heap pair used by the aligned buffers until the
// platform layer's RavPlatformAlignedOffsetMalloc / RavPlatformAlignedFree
// (platform/rav_memory.h) reach this tree; then these two functions forward
// to (or are replaced by) that pair and this file goes.
#pragma once

#include <cstddef>

// A block of size bytes whose address plus offset is a multiple of
// alignment (a power of two); null when that is impossible or the heap is
// exhausted.  Release with RavZAlignedFree_stub only.
void* RavZAlignedOffsetMalloc_stub(size_t size, size_t alignment, size_t offset);
void RavZAlignedFree_stub(void* block);
