// The HPI decoder core over memory.  The first two bytes choose lines to
// seek to; the rest is the file.
#include <cstddef>
#include <cstdint>

#include "RavBG3/RavBGDhpi.h"
#include "RavBG3/RavBReadBGFio.h"
#include "fuzz/RavBG3/decoder_core_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  RavBMRead_Mem memory;
  if (memory.Open(nullptr, data + 2, static_cast<int32_t>(size - 2)) != 0) return 0;
  RavBReadBGFio fio(&memory);
  RavBGDhpi core(&fio);
  RavFuzzRunDecoderCore(core, data, 2);
  return 0;
}
