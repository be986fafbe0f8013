// Stub of the FlashPix toolkit, the outside component through which FlashPix
// files are opened, read and written by path.  No toolkit ships with this
// system: every operation of this stub answers kRavBFpxToolkitFailed, so the
// FlashPix reader never opens a file and the FlashPix writer never creates
// one.  A working toolkit replaces this class behind the same calls.
#pragma once

#include <cstdint>

constexpr int32_t kRavBFpxToolkitFailed = 19;

// Handle of an open toolkit image or storage; 0 for none.
using RavBFpxHandle = uintptr_t;

// Pixels handed to the toolkit: interleaved unsigned bytes without
// subsampling, one pointer per component into the first pixel.
struct RavBFpxPixelsIn {
  int32_t width = 0;
  int32_t components = 0;  // 3 (red, green, blue) or 4 (alpha first)
  const uint8_t* component[4] = {nullptr, nullptr, nullptr, nullptr};
  int32_t columnStride = 0;  // bytes from one pixel to the next
  int32_t lineStride = 0;    // bytes from one row to the next
};

class RavBFpxToolkit_stub {
 public:
  static int32_t Initialise(int32_t memoryBytes);

  // Writing.
  static int32_t CreateImage(const char* path, int32_t width, int32_t height, int32_t bitsPerPixel,
                             RavBFpxHandle* image);
  static int32_t SetCompressionQuality(RavBFpxHandle image, int32_t quality);
  static int32_t WriteLine(RavBFpxHandle image, const RavBFpxPixelsIn& pixels);
  static int32_t CloseImage(RavBFpxHandle image);

  // Reading: open by path with a storage of the toolkit's own, image size,
  // resolution levels, the image at a size into four one-byte components per
  // pixel, one row, the thumbnail.
  static int32_t OpenImage(const char* path, RavBFpxHandle* storage, RavBFpxHandle* image);
  static int32_t GetImageSize(RavBFpxHandle image, int32_t* width, int32_t* height);
  static int32_t GetResolutionInfo(RavBFpxHandle image, int32_t* levels);
  static int32_t ReadImage(RavBFpxHandle image, int32_t width, int32_t height, uint8_t* pixels, int32_t lineStride);
  static int32_t ReadLine(RavBFpxHandle image, int32_t row, uint8_t* pixels, int32_t bytes);
  static int32_t ReadThumbnail(RavBFpxHandle image, int32_t* width, int32_t* height, int32_t* bitsPerPixel,
                               uint8_t* pixels, int32_t bytes);
  static int32_t CloseStorage(RavBFpxHandle storage);
};
