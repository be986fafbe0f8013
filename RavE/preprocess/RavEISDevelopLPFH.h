// The horizontal half of the raw low-pass pair: a separable low-pass that
// treats the green samples of a Bayer image as one plane and red and blue as
// planes of their own, run along the rows.
//
// For every sample the stage writes a working record (format 4035): the
// sample, the low-pass of its own colour along the row (red and blue sites;
// 0 at green sites) and a green value (interpolated from the horizontal
// neighbours at red and blue sites, low-passed at green sites).  The
// vertical half (RavEISDevelopLPFV) filters these down the columns and
// blends with the sample.  The taps for the distances 0..4 are 1635, 2306,
// 567, -258 and -154 in 1/4096 (the even and the odd distances each sum to
// 4096).  Lines are independent; a line may be split among threads.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"

class RavEISDevelopLPFH : public RavEISFilterNxNBase {
 public:
  RavEISDevelopLPFH() = default;
  ~RavEISDevelopLPFH() override;

  int32_t GetClassID() override { return RAVE_CLASSID_DEVELOP_LPFH; }
  int32_t GetPixelFormat() override { return RAVE_PIXEL_LPF; }
  int32_t GetBitsPerPixel() override { return 48; }
  int32_t GetBytesPerPixel() override { return 6; }
  // The source's key, then the class id; the region grows by 4.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // A null source or one of format 17; otherwise -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  bool UseRegionRuns() override { return true; }
  // Four columns on each side.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  int32_t GetMaxThreads() override { return 128; }
  int32_t GetMaxParallelThreads() override { return RAVE_THREAD_MAX_CHUNKS; }

 private:
  int32_t m_format = 0;
  RavZChannelInfo m_channel{};
};
