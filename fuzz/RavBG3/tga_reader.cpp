// Targa bytes through its reader (the decoder and its bitmap writer).
#include <cstddef>
#include <cstdint>

#include "RavBG3/RavBGIOR_TGA.h"
#include "fuzz/RavBG3/reader_fuzz_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RavFuzzReader::Drive([] { return std::make_unique<RavBGIOR_TGA>(); }, data, size);
  return 0;
}
