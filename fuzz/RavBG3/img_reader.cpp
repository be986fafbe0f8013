// Collage ".img" bytes through its reader.
#include <cstddef>
#include <cstdint>

#include "RavBG3/RavBGIOR_IMG.h"
#include "fuzz/RavBG3/reader_fuzz_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RavFuzzReader::Drive([] { return std::make_unique<RavBGIOR_IMG>(); }, data, size);
  return 0;
}
