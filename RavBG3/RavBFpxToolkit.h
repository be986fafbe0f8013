// The FlashPix toolkit: the outside component through which FlashPix files
// are opened, read and written by path.  Its calls are an interface; the
// process's toolkit is RavBFpxToolkit_stub, whose every call fails (no
// toolkit ships with this system), unless another was installed (tests).
// Statuses: 0 success, anything else a failure.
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

class RavBFpxToolkit {
 public:
  virtual ~RavBFpxToolkit() = default;

  virtual int32_t Initialise(int32_t memoryBytes) = 0;
  virtual int32_t Terminate() = 0;

  // Writing.
  virtual int32_t CreateImage(const char* path, int32_t width, int32_t height, int32_t bitsPerPixel,
                              RavBFpxHandle* image) = 0;
  virtual int32_t SetCompressionQuality(RavBFpxHandle image, int32_t quality) = 0;
  virtual int32_t WriteLine(RavBFpxHandle image, const RavBFpxPixelsIn& pixels) = 0;
  virtual int32_t CloseImage(RavBFpxHandle image) = 0;

  // Reading: open by path with a storage of the toolkit's own, image size,
  // number of resolution levels, the image at a size into four one-byte
  // components per pixel (lineStride bytes per row), one row of the full
  // size, the thumbnail (with pixels null, only its size and depth).
  virtual int32_t OpenImage(const char* path, RavBFpxHandle* storage, RavBFpxHandle* image) = 0;
  virtual int32_t GetImageSize(RavBFpxHandle image, int32_t* width, int32_t* height) = 0;
  virtual int32_t GetResolutionInfo(RavBFpxHandle image, int32_t* levels) = 0;
  virtual int32_t ReadImage(RavBFpxHandle image, int32_t width, int32_t height, uint8_t* pixels,
                            int32_t lineStride) = 0;
  virtual int32_t ReadLine(RavBFpxHandle image, int32_t row, uint8_t* pixels, int32_t bytes) = 0;
  virtual int32_t ReadThumbnail(RavBFpxHandle image, int32_t* width, int32_t* height, int32_t* bitsPerPixel,
                                uint8_t* pixels, int32_t bytes) = 0;
  virtual int32_t CloseStorage(RavBFpxHandle storage) = 0;
};

// The process's toolkit.
RavBFpxToolkit& RavBFpxGetToolkit();
// Installs a toolkit (null: the stub again); answers the one it replaces.
// The caller keeps ownership and must restore the stub before it dies.
RavBFpxToolkit* RavBFpxSetToolkit(RavBFpxToolkit* toolkit);
