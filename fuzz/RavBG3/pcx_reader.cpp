// PCX or DCX bytes (the first byte's low bit picks the mode; the rest is the
// file) through the PCX reader.
#include <cstddef>
#include <cstdint>

#include "RavBG3/RavBGIOR_PCX.h"
#include "fuzz/RavBG3/reader_fuzz_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t mode = data[0] & 1;
  RavFuzzReader::Drive([mode] { return std::make_unique<RavBGIOR_PCX>(mode); }, data + 1, size - 1);
  return 0;
}
