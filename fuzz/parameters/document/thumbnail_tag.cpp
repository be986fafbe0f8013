// The developed thumbnail's tag check on hostile bytes: the file's last 64
// bytes are checked against a fixed raw-file time and a fixed key, once
// with the key and once without.  The check must answer one of its
// statuses without reading outside the storage or a field, and the same
// bytes must give the same answer twice.
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZStorage.h"
#include "parameters/document/RavGThumbnailTag.h"

namespace {

// 2023-11-14 22:13:20 UTC, and the key text the seeds carry.
constexpr int32_t kThumbnailTagTime = 1700000000;
constexpr char kThumbnailTagKey[] = "23456789ABCDE";

bool ThumbnailTagStatusKnown(int16_t st) { return st == 0 || st == -1 || st == -2 || st == -3 || st == -4; }

void ThumbnailTagFixedZone() {
  static const bool done = [] {
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  ThumbnailTagFixedZone();
  RavZCacheManKey key;
  if (key.SetString(kThumbnailTagKey) != 0) std::abort();
  const RavZCacheManKey* keys[2] = {&key, nullptr};
  for (const RavZCacheManKey* k : keys) {
    RavZStorageMemBrowse first(data, static_cast<LONG>(size));
    const int16_t a = RavGCheckThumbnailTag(&first, kThumbnailTagTime, k);
    RavZStorageMemBrowse second(data, static_cast<LONG>(size));
    const int16_t b = RavGCheckThumbnailTag(&second, kThumbnailTagTime, k);
    if (a != b) std::abort();
    // A memory view never fails, so the answer is one of the check's own.
    if (!ThumbnailTagStatusKnown(a)) std::abort();
  }
  return 0;
}
