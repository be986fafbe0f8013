// QuickDraw picture bytes through the PICT reader (scan and full decode).
#include <cstddef>
#include <cstdint>

#include "RavBG3/RavBGIOR_PCT.h"
#include "fuzz/RavBG3/reader_fuzz_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RavFuzzReader::Drive([] { return std::make_unique<RavBGIOR_PCT>(0); }, data, size);
  return 0;
}
