// The tail of every demosaic stage's cache key: after the source's key, the
// stage feeds its own values into a fresh key and appends it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZRect.h"

// Appends `own` to `key`; when `regionKey` already holds a value and `rect`
// is given and not empty, appends it to `regionKey` as well and widens
// `rect` by mx columns and my rows on each side (held within 32 bits).
inline void RavEAppendStageKey(const RavZCacheManKey& own, RavZCacheManKey* key, RavZCacheManKey* regionKey,
                               RavZRect* rect, int32_t mx, int32_t my) {
  if (key) key->AddKey(own);
  if (!regionKey || !regionKey->IsSet() || !rect || rect->IsEmpty()) return;
  regionKey->AddKey(own);
  auto widen = [](int32_t v, int64_t d) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
  };
  rect->left = widen(rect->left, -int64_t{mx});
  rect->top = widen(rect->top, -int64_t{my});
  rect->right = widen(rect->right, mx);
  rect->bottom = widen(rect->bottom, my);
}
