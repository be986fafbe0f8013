// A FlashPix toolkit for tests: one image of a given size whose pixel (x, y)
// at level size (w, h) is {x, y, w, h} as bytes, with counts and failures
// chosen by the test.  Installed for the life of the object.
#pragma once

#include <cstdint>
#include <string>

#include "RavBG3/RavBFpxToolkit.h"

// Serves synthetic images through the toolkit interface without touching a file. OpenImage hands
// out fixed handles, and the two close calls count only those handles back down, so both open
// counters return to zero when opens and closes balance. Pixel bytes are computed from coordinates
// and sizes, which lets a test tell which position and level a reader asked for. Tests set the
// public fields to change sizes or force failures.
class RavTestFakeFpxToolkit : public RavBFpxToolkit {
 public:
  RavTestFakeFpxToolkit() : m_previous(RavBFpxSetToolkit(this)) {}
  ~RavTestFakeFpxToolkit() override { RavBFpxSetToolkit(nullptr); }

  int32_t width = 40;
  int32_t height = 24;
  int32_t levels = 3;
  int32_t failOpen = 0;
  int32_t failSize = 0;
  int32_t failResolution = 0;
  int32_t failRead = 0;
  int32_t thumbnailBits = 32;
  std::string lastPath;
  int32_t openImages = 0;
  int32_t openStorages = 0;
  int32_t readImageWidth = 0;

  int32_t Initialise(int32_t) override { return 0; }
  int32_t Terminate() override { return 0; }
  // The writing calls all answer 19, so this toolkit only reads.
  int32_t CreateImage(const char*, int32_t, int32_t, int32_t, RavBFpxHandle*) override { return 19; }
  int32_t SetCompressionQuality(RavBFpxHandle, int32_t) override { return 19; }
  int32_t WriteLine(RavBFpxHandle, const RavBFpxPixelsIn&) override { return 19; }
  int32_t CloseImage(RavBFpxHandle image) override {
    if (image == 1) --openImages;
    return 0;
  }
  int32_t OpenImage(const char* path, RavBFpxHandle* storage, RavBFpxHandle* image) override {
    lastPath = path != nullptr ? path : "";
    // A forced failure leaves the handles and counters untouched, though the path is already
    // recorded.
    if (failOpen != 0) return failOpen;
    *storage = 2;
    *image = 1;
    ++openImages;
    ++openStorages;
    return 0;
  }
  int32_t GetImageSize(RavBFpxHandle, int32_t* w, int32_t* h) override {
    *w = width;
    *h = height;
    // The size is written even when a failure status is returned.
    return failSize;
  }
  int32_t GetResolutionInfo(RavBFpxHandle, int32_t* count) override {
    *count = levels;
    return failResolution;
  }
  int32_t ReadImage(RavBFpxHandle, int32_t w, int32_t h, uint8_t* pixels, int32_t lineStride) override {
    if (failRead != 0) return failRead;
    readImageWidth = w;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        // Rows start lineStride bytes apart, and bytes beyond 4 * w in a row stay untouched.
        uint8_t* p = pixels + static_cast<size_t>(y) * lineStride + 4 * x;
        // Values keep only their low 8 bits, so x = 300 is stored as 44.
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = static_cast<uint8_t>(w);
        p[3] = static_cast<uint8_t>(h);
      }
    }
    return 0;
  }
  int32_t ReadLine(RavBFpxHandle, int32_t row, uint8_t* pixels, int32_t bytes) override {
    // Any non-zero failRead gives 19 here, whereas ReadImage returns the field's own value.
    if (failRead != 0 || bytes < 4 * width) return 19;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t p[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(row), static_cast<uint8_t>(width),
                            static_cast<uint8_t>(height)};
      for (int c = 0; c < 4; ++c) pixels[4 * x + c] = p[c];
    }
    return 0;
  }
  int32_t ReadThumbnail(RavBFpxHandle, int32_t* w, int32_t* h, int32_t* bits, uint8_t* pixels,
                        int32_t bytes) override {
    *w = 3;
    *h = 2;
    *bits = thumbnailBits;
    // Rows are padded to 4 bytes: 3 pixels take 12 bytes at 24 or 32 bits, 4 at 8 bits.
    const int32_t row = (3 * thumbnailBits + 31) / 32 * 4;
    // Null pixels makes this a size query.
    if (pixels == nullptr) return 0;
    if (bytes < 2 * row) return 19;
    for (int32_t i = 0; i < 2 * row; ++i) pixels[i] = static_cast<uint8_t>(i + 1);
    return 0;
  }
  int32_t CloseStorage(RavBFpxHandle storage) override {
    if (storage == 2) --openStorages;
    return 0;
  }

 private:
  [[maybe_unused]] RavBFpxToolkit* m_previous;
};
