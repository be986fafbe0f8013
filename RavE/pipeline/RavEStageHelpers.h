// Small helpers shared by the stages of the development chain: the cache-key
// protocol's last step and the column split of a neighbourhood filter.
#pragma once

#include <algorithm>
#include <cstdint>

#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZRect.h"

// Adds a stage's own key to the chain key and, when a region key is in use
// (already set) and the rectangle is given and not empty, to the region key
// as well, widening the rectangle by the stage's margins (saturated).
inline void RavEAddStageKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect,
                            const RavZCacheManKey& local, int32_t marginX, int32_t marginY) {
  if (key) key->AddKey(local);
  if (!key2 || !key2->IsSet() || !rect || rect->IsEmpty()) return;
  key2->AddKey(local);
  auto widen = [](int32_t v, int64_t by) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + by, INT32_MIN, INT32_MAX));
  };
  rect->Set(widen(rect->left, -int64_t{marginX}), widen(rect->top, -int64_t{marginY}), widen(rect->right, marginX),
            widen(rect->bottom, marginY));
}

// The columns [*begin, *end) that chunk `chunk` of `chunks` computes in a run
// of count pixels: contiguous equal parts, as the thread split hands them
// out; all columns for a single chunk.
inline void RavEChunkColumns(int32_t chunk, int32_t chunks, int32_t count, int32_t* begin, int32_t* end) {
  if (chunks <= 1) {
    *begin = 0;
    *end = count;
  } else if (chunk < 0 || chunk >= chunks) {
    *begin = *end = 0;
  } else {
    *begin = static_cast<int32_t>(int64_t{chunk} * count / chunks);
    *end = static_cast<int32_t>(int64_t{chunk + 1} * count / chunks);
  }
}

// a * b, saturated to the 64-bit range: products of a sample or a level with
// a stage parameter that the caller may set to any 32-bit value.
inline int64_t RavESatMul64(int64_t a, int64_t b) {
  int64_t r = 0;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
}

// a + b, saturated to the 64-bit range.
inline int64_t RavESatAdd64(int64_t a, int64_t b) {
  int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return a < 0 ? INT64_MIN : INT64_MAX;
}

// a - b, saturated to the 64-bit range.
inline int64_t RavESatSub64(int64_t a, int64_t b) {
  int64_t r = 0;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? INT64_MAX : INT64_MIN;
}
