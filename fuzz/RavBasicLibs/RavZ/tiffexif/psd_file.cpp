// Photoshop structure reader over arbitrary bytes: Open, then every row of
// every channel, and the run-length unpacking over the raw bytes.
#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZUnpackBits.h"
#include "RavZ/tiffexif/RavZPSFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  RavZStorageMemBrowse storage(data, static_cast<LONG>(size));
  RavZPSFile file;
  if (file.Open(&storage) == 0) {
    // Rows read up to 64 MiB of output in all.
    const int64_t rowBytes = int64_t(file.GetWidth()) * (file.GetDepth() / 8) + 1;
    int64_t budget = int64_t(1) << 26;
    for (int32_t c = 0; c < file.GetChannels() && budget > 0; ++c)
      for (int32_t r = 0; r < file.GetHeight() && budget > 0; ++r, budget -= rowBytes) {
        uint8_t* row = nullptr;
        if (file.ReadLine(&storage, c, r, &row) == 0) delete[] row;
      }
  }
  std::vector<uint8_t> out(4096);
  UnpackBits(out.data(), static_cast<int64_t>(out.size()), data, static_cast<int64_t>(size));
  return 0;
}
