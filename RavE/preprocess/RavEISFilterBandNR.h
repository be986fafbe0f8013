// Band noise reduction, last of three stages: averages the chosen correction
// terms of RavEISFilterBandNRSecond over a window and adds them to the
// sample, giving Bayer (from 4037) or BGR48 (from 4039) again.
//
// Flags pick the path: H and V together average the row terms d1 along the
// row and the column terms d2 down the column (their sums over one count);
// V alone or H alone average one of them; R alone averages the residual
// terms d3 over 3 x 3 same-colour samples (5 x 5 pixels on BGR48).  R is
// ignored while H or V is set; with no flag every line fails.  On BGR48 the
// H-and-V and the R paths keep running column sums from line to line, so the
// stage runs on one thread and its lines must come in order.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"
#include "RavZ/foundation/RavZBufferAligned.h"

class RavEISFilterBandNR : public RavEISFilterNxNBase {
 public:
  RavEISFilterBandNR() = default;
  ~RavEISFilterBandNR() override = default;

  // Three signed running sums (one per channel) of one column.
  struct ColumnSum {
    int32_t ch[3];
  };

  int32_t GetClassID() override { return RAVE_CLASSID_BAND_NR; }
  // 48 for a 4039 source, else 17.
  int32_t GetPixelFormat() override;
  int32_t GetBitsPerPixel() override { return 8 * GetBytesPerPixel(); }
  int32_t GetBytesPerPixel() override;
  // The source's key, then class id, r and the flags H, V, R; the region
  // grows by the path's margins.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Only a source of format 4037 or 4039; otherwise -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  // Margins by the flags; the column sums for V or R.  -1 without memory.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  // Frees the column sums.
  int16_t EndFiltering() override;
  int32_t GetMaxThreads() override { return 1; }

  // -1 (unchanged) outside 0..RAVE_BAND_NR_MAX_WIDTH.
  int16_t SetRadius(int32_t r);
  int16_t SetFlags(bool h, bool v, bool r);

 private:
  void FilterBayer(uint16_t* out, uint8_t** rows, int32_t count) const;
  void FilterPixels(_RAVZPIXEL48* out, uint8_t** rows, int32_t count) const;
  void FilteringLineInternalHV48(_RAVZPIXEL48* out, uint8_t** rows, int32_t count, bool first);
  void FilteringLineInternalR48(_RAVZPIXEL48* out, uint8_t** rows, int32_t count, bool first);

  int32_t m_r = 32;
  uint8_t m_h = 1;
  uint8_t m_v = 1;
  uint8_t m_rFlag = 0;
  int32_t m_format = 0;
  RavZBufferAligned<ColumnSum, 128> m_columnSums;
};
