// Stub of the FlashPix toolkit: no toolkit ships with this system, so every
// operation answers kRavBFpxToolkitFailed; the FlashPix reader and decoder
// never open a file and the FlashPix writer never creates one.  A working
// toolkit replaces it behind the RavBFpxToolkit interface.
#pragma once

#include "RavBG3/RavBFpxToolkit.h"

class RavBFpxToolkit_stub : public RavBFpxToolkit {
 public:
  int32_t Initialise(int32_t memoryBytes) override;
  int32_t Terminate() override;
  int32_t CreateImage(const char* path, int32_t width, int32_t height, int32_t bitsPerPixel,
                      RavBFpxHandle* image) override;
  int32_t SetCompressionQuality(RavBFpxHandle image, int32_t quality) override;
  int32_t WriteLine(RavBFpxHandle image, const RavBFpxPixelsIn& pixels) override;
  int32_t CloseImage(RavBFpxHandle image) override;
  int32_t OpenImage(const char* path, RavBFpxHandle* storage, RavBFpxHandle* image) override;
  int32_t GetImageSize(RavBFpxHandle image, int32_t* width, int32_t* height) override;
  int32_t GetResolutionInfo(RavBFpxHandle image, int32_t* levels) override;
  int32_t ReadImage(RavBFpxHandle image, int32_t width, int32_t height, uint8_t* pixels,
                    int32_t lineStride) override;
  int32_t ReadLine(RavBFpxHandle image, int32_t row, uint8_t* pixels, int32_t bytes) override;
  int32_t ReadThumbnail(RavBFpxHandle image, int32_t* width, int32_t* height, int32_t* bitsPerPixel,
                        uint8_t* pixels, int32_t bytes) override;
  int32_t CloseStorage(RavBFpxHandle storage) override;
};
