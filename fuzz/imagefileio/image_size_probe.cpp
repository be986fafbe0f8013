// Both header probes over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "imagefileio/RavNImageSizeProbe.h"

// Both probes read the same view, whatever the first one returns. Inputs above 1 MiB are dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const RavZByteView view(data, size);
  int32_t w = 0;
  int32_t h = 0;
  RavNProbeBmpSize(view, &w, &h);
  RavNProbeTifSize(view, &w, &h);
  return 0;
}
