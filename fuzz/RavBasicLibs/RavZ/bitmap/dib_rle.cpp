// Bitmap headers and run-length data from image files are untrusted: the
// input is a header, palette and coded data.  It is attached with its length,
// expanded with both lengths, and every pixel of the result is read.
#include <cstdint>
#include <cstring>
#include <vector>

#include "RavZ/bitmap/RavZDIB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(BITMAPINFOHEADER) || size > (1u << 16)) return 0;
  // Aligned, writable copy (attach borrows the block).
  std::vector<uint32_t> block((size + 3) / 4);
  std::memcpy(block.data(), data, size);
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block.data());

  RavZDIB plain;
  if (plain.Attach(header, size)) {
    RGBQUAD c;
    const int64_t pixels = int64_t{plain.GetWidth()} * plain.GetAbsHeight();
    // Rows of a zero-width bitmap hold nothing to read.
    if (plain.GetWidth() > 0 && pixels <= (1 << 20)) {
      for (int32_t y = 0; y < plain.GetAbsHeight(); ++y) {
        for (int32_t x = 0; x < plain.GetWidth(); ++x) plain.GetPixelColor(x, y, &c);
      }
    }
  }

  const uint32_t decoded = RavZDIBDecodedSizeRLE(header);
  if (decoded == 0 || decoded > (1u << 22)) return 0;
  std::vector<uint32_t> out((decoded + 3) / 4);
  if (!RavZDIBDecodeRLE(header, size, out.data(), decoded)) return 0;
  RavZDIB dib;
  if (!dib.Attach(reinterpret_cast<BITMAPINFOHEADER*>(out.data()), decoded)) __builtin_trap();
  if (dib.GetWidth() < 1) return 0;
  RGBQUAD c;
  for (int32_t y = 0; y < dib.GetAbsHeight(); ++y) {
    for (int32_t x = 0; x < dib.GetWidth(); ++x) dib.GetPixelColor(x, y, &c);
  }
  return 0;
}
