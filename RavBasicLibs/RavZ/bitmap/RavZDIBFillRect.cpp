// Rectangle fill of 24- and 32-bit bitmaps under a byte mask, used by the
// display code to paint backgrounds around a picture.
#include <algorithm>

#include "RavZ/bitmap/RavZDIB.h"
#include "RavZ/foundation/RavZStatus.h"

int16_t RavZDIB::FillRect(RavZDIB* dib, const RavZRect& rect, const uint8_t colour[4], uint32_t mask) {
  if (mask == 0) return 0;
  if (!dib || !dib->GetHeader()) return RAVZ_ST_POSITION;
  const int32_t bits = dib->GetBitCount();
  if (bits != 24 && bits != 32) return RAVZ_ST_BAD_MODE;
  if (mask == 0xFF000000u && bits != 32) return 0;
  if (!colour) return 0;
  // Clipping keeps the unchecked pixel loop inside the bitmap. A negative width gives an empty
  // clip, and a negative height counts by its absolute value.
  const RavZRect clip = rect & RavZRect(0, 0, std::max(0, dib->GetWidth()), dib->GetAbsHeight());
  if (clip.IsEmpty()) return 0;
  // One nonzero bit enables a whole byte: mask 0x00000100 writes colour[1] in full. Byte 3 stays
  // off at 24 bits, because p[3] would be the next pixel's first byte.
  const bool use[4] = {(mask & 0x000000FFu) != 0, (mask & 0x0000FF00u) != 0, (mask & 0x00FF0000u) != 0,
                       bits == 32 && (mask & 0xFF000000u) != 0};
  const int64_t step = bits / 8;
  for (int32_t y = clip.top; y < clip.bottom; ++y) {
    uint8_t* row = dib->GetLinePointer(y);
    if (!row) continue;
    uint8_t* p = row + int64_t{clip.left} * step;
    for (int32_t x = clip.left; x < clip.right; ++x, p += step) {
      for (int k = 0; k < 4; ++k)
        if (use[k]) p[k] = colour[k];
    }
  }
  return 0;
}
