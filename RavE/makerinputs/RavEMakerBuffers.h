// Row buffers of the makers' inputs sized from file values: a buffer is
// made only when the file could fill it (a row buffer larger than the whole
// file can never be filled, and would let a forged size allocate without
// bound).
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZStorage.h"

// Allocates count elements when count x the element size lies within the
// storage's size (and 32 bits); false otherwise or when it fails.
template <class T>
bool RavEAllocBacked(RavZBuffer<T>& buffer, int64_t count, RavZStorage* storage) {
  if (!storage || count < 1 || count > INT32_MAX) return false;
  const int64_t size = storage->GetSize();
  if (count > size / static_cast<int64_t>(sizeof(T)) + 16) return false;
  return buffer.Alloc(static_cast<int32_t>(count), true) != nullptr;
}
