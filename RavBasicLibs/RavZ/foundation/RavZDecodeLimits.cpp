#include "RavZ/foundation/RavZDecodeLimits.h"

#include <mutex>

namespace {

std::mutex& DefaultLock() {
  static std::mutex lock;
  return lock;
}

RavZDecodeLimits& DefaultLimits() {
  static RavZDecodeLimits limits;
  return limits;
}

}  // namespace

bool RavZDecodeLimits::Allows(int64_t width, int64_t height, int64_t bytesPerPixel) const {
  if (width < 1 || height < 1 || bytesPerPixel < 0) return false;
  // Width and height up to 2^31 keep their product below 2^62; larger claims
  // are refused outright.  Bytes are compared by division, so no product
  // with bytesPerPixel is formed.
  if (width > (int64_t{1} << 31) || height > (int64_t{1} << 31)) return false;
  const int64_t pixels = width * height;
  if (maxPixels > 0 && pixels > maxPixels) return false;
  if (maxBytes > 0 && bytesPerPixel > 0 && pixels > maxBytes / bytesPerPixel) return false;
  return true;
}

RavZDecodeLimits RavZDecodeLimits::Default() {
  std::lock_guard<std::mutex> hold(DefaultLock());
  return DefaultLimits();
}

void RavZSetDefaultDecodeLimits(const RavZDecodeLimits& limits) {
  std::lock_guard<std::mutex> hold(DefaultLock());
  DefaultLimits() = limits;
}
