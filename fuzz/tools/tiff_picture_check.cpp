// kvrdecode's test of whether the file in its output's place is plainly a
// TIFF picture, over hostile bytes: the input is the file.  Every read the
// walk asks for is checked to lie inside the input before it is served, so
// an IFD extent the walk failed to bound traps.  The walk gives IFD 0's
// Software text too (how the output's clean-up knows its own files).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tools/kvrdecode/KvrPlainPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const auto read = [data, size](uint64_t at, void* dst, uint64_t n) {
    if (!RavZRangeFits(at, n, size)) __builtin_trap();
    if (n > 0) std::memcpy(dst, data + at, static_cast<size_t>(n));
    return true;
  };
  std::string software;
  KvrIsPlainTiffPicture(size, read, &software);
  if (software.size() > kKvrMaxSoftwareBytes) __builtin_trap();
  return 0;
}
