// kvrdecode's test of whether the file in its output's place is plainly a
// TIFF picture, over hostile bytes: the input is the file.  Every read the
// walk asks for is checked to lie inside the input before it is served, so
// an IFD extent the walk failed to bound traps.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tools/kvrdecode/KvrPlainPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  KvrIsPlainTiffPicture(size, [data, size](uint64_t at, void* dst, uint64_t n) {
    if (!RavZRangeFits(at, n, size)) __builtin_trap();
    if (n > 0) std::memcpy(dst, data + at, static_cast<size_t>(n));
    return true;
  });
  return 0;
}
