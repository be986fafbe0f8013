// The vertical half of the raw low-pass pair: takes the working records of
// RavEISDevelopLPFH (format 4035) and gives Bayer lines again.
//
// Green is low-passed down the column over the interpolated green values of
// all nine rows (rows of both kinds, taps of every distance, in 1/8192), red
// and blue over their own colour's low-pass in the rows of the same colour
// (even distances, in 1/4096).  The output blends the sample with this
// low-pass by the strength s in 1/256 (0 keeps the sample, 256 takes the
// low-pass).  Lines are independent; a line may be split among threads.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"

class RavEISDevelopLPFV : public RavEISFilterNxNBase {
 public:
  RavEISDevelopLPFV() = default;
  ~RavEISDevelopLPFV() override;

  int32_t GetClassID() override { return RAVE_CLASSID_DEVELOP_LPFV; }
  int32_t GetPixelFormat() override { return RAVE_PIXEL_BAYER; }
  int32_t GetBitsPerPixel() override { return 16; }
  int32_t GetBytesPerPixel() override { return 2; }
  // The source's key, then class id and strength; the region grows by 4.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // A null source or one of format 4035; otherwise -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  bool UseRegionRuns() override { return true; }
  // Four rows above and below.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  int32_t GetMaxThreads() override { return 128; }
  int32_t GetMaxParallelThreads() override { return RAVE_THREAD_MAX_CHUNKS; }

  // Stores s limited to 0..256.  0.
  int16_t SetStrength(int32_t s);
  int32_t GetStrength() const { return m_strength; }

 private:
  int32_t m_strength = 256;
  int32_t m_format = 0;
  RavZChannelInfo m_channel{};
};
