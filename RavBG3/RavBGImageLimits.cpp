/*
 * Checks image sizes before buffers are made, and loads a whole byte reader into memory, where a
 * failed allocation is answered with false instead of an exception.
 */
#include "RavBG3/RavBGImageLimits.h"

#include <new>

#include "RavBG3/RavBMDevice.h"
#include "RavZ/foundation/RavZDecodeLimits.h"

bool RavBGImageAllowed(int64_t width, int64_t height, int64_t bytesPerPixel) {
  if (width < 1 || height < 1) return false;
  // Dividing avoids the product width * height, which could overflow: a width of 65536 leaves room
  // for 2^28 / 65536 = 4096 rows.
  if (width > kRavBGMaxImagePixels || height > kRavBGMaxImagePixels / width) return false;
  return RavZDecodeLimits::Default().Allows(width, height, bytesPerPixel < 1 ? 1 : bytesPerPixel);
}

bool RavBGReadAllBytes(RavBMRead* reader, std::vector<uint8_t>& out) {
  out.clear();
  if (reader == nullptr) return false;
  const int32_t size = reader->GetSize();
  if (size < 0 || reader->SeekStart(0) != 0) return false;
  try {
    out.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (size == 0) return true;
  int32_t got = 0;
  reader->Read(size, &got, out.data());
  return got == size;
}
