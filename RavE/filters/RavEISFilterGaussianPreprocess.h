// One separable pass of a Gaussian (or deconvolution) filter on 16-bit
// three-channel lines: the lines are convolved in one direction with an
// integer 1-D kernel, and the filtered values travel on together with the
// untouched samples.  Two passes in a row (horizontal, then vertical) make a
// 2-D filter; the closing stage (RavEISFilterGaussian) or the smart
// sharpening's first pass reads their output.
//
// Formats: 48 or 4030 in, 4030 out (three 32-bit filtered values and the
// three samples); 560 or 4031 in, 4031 out (only channel 0 is filtered, the
// chroma channels are carried).  An optional edge-preserving convolution
// cuts off taps across strong edges.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavZ/bitmap/RavZFilterObject.h"

inline constexpr int32_t RAVE_CLASSID_GAUSSIAN_PREPROCESS = 3360;
inline constexpr int32_t RAVE_CLASSID_GAUSSIAN = 3370;
inline constexpr int32_t RAVE_PIXEL_GAUSS48 = 4030;
inline constexpr int32_t RAVE_PIXEL_GAUSS16 = 4031;
// The widest kernel that may be inverted: the least-squares inverse costs
// O(m^3) per try with m up to 5 n, over 2 n + 1 tries.
inline constexpr int32_t RAVE_GAUSSIAN_MAX_INVERT_TAPS = 15;

#pragma pack(push, 1)
// Format 4030.
struct _RAVEGAUSSPIXEL48 {
  int32_t filtered[3];
  uint16_t sample[3];
  uint8_t unused[2];  // never written by the stages; zero in fresh lines
};
// Format 4031.
struct _RAVEGAUSSPIXEL16 {
  uint16_t filtered;  // channel 0, filtered
  uint16_t carried[2];  // channels 1 and 2
  uint16_t sample;    // channel 0, unfiltered
};
#pragma pack(pop)
static_assert(sizeof(_RAVEGAUSSPIXEL48) == 20, "format 4030 is 20 bytes");
static_assert(sizeof(_RAVEGAUSSPIXEL16) == 8, "format 4031 is 8 bytes");

class RavEISFilterGaussianPreprocess : public RavEISFilterNxNBase {
 public:
  RavEISFilterGaussianPreprocess() = default;
  ~RavEISFilterGaussianPreprocess() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_GAUSSIAN_PREPROCESS; }
  // 48 or 4030 give 4030; 560 or 4031 give 4031; else 0.
  int32_t GetPixelFormat() override;
  int32_t GetBitsPerPixel() override;
  int32_t GetBytesPerPixel() override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Formats 48, 560, 4030 and 4031 (a null source passes).
  int16_t SetSourceRaw(RavEImageServer* source) override;
  bool UseRegionRuns() override { return true; }
  // Horizontal: n, 0; vertical: 0, n (n the tap count).
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  int16_t EndFiltering() override { return 0; }
  int32_t GetMaxThreads() override { return 128; }

  // --- Setters ---------------------------------------------------------------
  // A Gaussian of sigma (taps -1: from sigma and the cut-off), whole steps;
  // with invert its least-squares inverse (kernels of more than
  // RAVE_GAUSSIAN_MAX_INVERT_TAPS taps are refused with -1 and the kernel
  // kept).  Direction 0 horizontal, 1 vertical (anything else -1).
  int16_t SetKernel(double sigma, int32_t direction, int32_t taps, double cutoff, double base, bool invert);
  // A Gaussian of sigma with half-step sampling and base e.
  int16_t SetKernelHalfStep(double sigma, int32_t direction, double cutoff);
  // Edge-preserving convolution with threshold >= 0 and ramp > 0.
  int16_t SetEdgeLimit(int32_t threshold, int32_t ramp);
  // Copies the kernel (and the direction when asked); -1 for a null kernel.
  int16_t GetKernel(RavZFilterObject1D* kernel, uint8_t* direction);

  // The stage itself when it is a pre-pass, else null.
  static RavEISFilterGaussianPreprocess* DownCast(RavEImageServer* stage);

  const RavZFilterObject1D& Kernel() const { return m_kernel; }
  uint8_t GetDirection() const { return m_direction; }

 private:
  RavZFilterObject1D m_kernel;
  int32_t m_edgeThreshold = -1;
  int32_t m_edgeRamp = 0;
  uint8_t m_direction = 0;
};
