// A Photoshop document through its front input: the opening (for the
// pixel format the input's last byte chooses), a pass over the full image
// and a pass from an odd column and row 1.  Every delivered byte is read,
// so uninitialised output shows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RavE/inputs/RavEImageServerInputPSD.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

// Enough pixels to explore the structure, not the memory.
constexpr int64_t kMaxPixels = int64_t{1} << 20;

volatile uint32_t g_sink = 0;

void Pass(RavEImageServerInputPSD& input, const RavZRect& r) {
  if (r.IsEmpty() || int64_t{r.Width()} * r.Height() > kMaxPixels) return;
  std::vector<uint8_t> line(static_cast<size_t>(r.Width()) * 8);
  if (input.OpenSequentialRead(&r, nullptr) != 0) return;
  uint32_t sum = 0;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    if (input.GetLine(line.data()) != 0) break;
    for (size_t i = 0; i < static_cast<size_t>(r.Width()) * input.GetBytesPerPixel(); ++i) sum += line[i];
  }
  input.CloseSequentialRead();
  g_sink = g_sink + sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  static const bool ready = [] {
    RavEImageInfo prototype;
    RavESetPrototypeImageInfo(&prototype);
    return true;
  }();
  (void)ready;
  static constexpr int32_t kFormats[3] = {-2, 32, 64};
  const int32_t format = kFormats[data[size - 1] % 3];
  RavZStorageMemBrowse storage(data, static_cast<LONG>(size - 1));
  RavEImageServerInputPSD input;
  if (input.OpenInternalProfiled(&storage, format) != 0) return 0;
  RavZRect image;
  input.GetImageRect(&image);
  Pass(input, image);
  Pass(input, RavZRect(image.left + 1, image.top + 1, image.right, image.bottom));
  input.CloseStorage();
  return 0;
}
