// Cache-key appender of a 1-D filter kernel.  It lives beside the kernel
// class because the key belongs to the foundation, which cannot see kernels.
#include "RavZ/bitmap/RavZFilterObject.h"
#include "RavZ/foundation/RavZCacheManKey.h"

void RavZCacheManKey::AddFilter1D(const RavZFilterObject1D& kernel) {
  const int32_t* taps = kernel.GetTaps();
  const int32_t count = kernel.GetCount();
  if (!taps || count < 2 || kernel.GetSum() <= 0) return;
  AddInt32(static_cast<uint32_t>(kernel.GetSum()));
  AddInt32(static_cast<uint32_t>(kernel.GetCentre()));
  for (int32_t i = 0; i < count; ++i) AddInt32(static_cast<uint32_t>(taps[i]));
}
