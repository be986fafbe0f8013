// The minimal TIFF structure reader over memory, then every entry it kept.
#include <cstddef>
#include <cstdint>

#include "RavBG3/RavBReadBGFio.h"
#include "RavBG3/RavBTiffStructure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  RavBMRead_Mem memory;
  if (memory.Open(nullptr, data, static_cast<int32_t>(size)) != 0) return 0;
  RavBReadBGFio fio(&memory);
  RavBTiffStructure structure;
  RavBTiffReadStructure(structure, &fio);
  uint64_t sum = 0;
  for (const RavBTiffIFD* ifd : {&structure.ifd0, &structure.exif, &structure.ifd1}) {
    for (int32_t i = 0;; ++i) {
      const RavBTiffIFDEntry* entry = RavBTiffGetEntry(*ifd, i);
      if (entry == nullptr) break;
      sum += entry->tag + entry->type + entry->count + entry->valueOrOffset;
    }
  }
  return sum == 1 ? 0 : 0;
}
