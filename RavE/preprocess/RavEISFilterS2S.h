// Turns the dual-pixel working records of a square-grid S/R sensor (format
// 4011: colour, the ratio Q of the R sample to the value, the weight W) into
// demosaic records (format 4010) of twice the width and twice the height.
// The photosite at source column s and row r owns the 2 x 2 block at
// (2s, 2r): the S position (2s, 2r) takes the photosite's colour, the R
// position (2s + 1, 2r + 1) the colour scaled by a local ratio, and the two
// other positions are holes (colour 0, the photosite's side fields) that the
// back end (RavEISFilterS2SBackEnd) fills.  An output position (x, y) is a
// hole exactly when x + y is odd.
//
// The local ratio of an R position mixes the photosite's own Q with those of
// its four neighbours, the vertical pair weighted by byte 8 of the record
// (read as an unsigned weight 0..255) and the horizontal pair by the rest:
//   q = ((Qup + Qdown)(d + 1) + (Qleft + Qright)(255 - d) + (Q + 1) 512) / 1024
// The scaled colour is formed in 64 bits and held to 16 bits: a ratio above
// 256 on a bright photosite would otherwise wrap.
//
// Source coordinates are output coordinates halved, rounding down; the
// source rectangle of a request reaches every photosite the request touches
// (its right and bottom edges round up), so a request of odd size or at an
// odd offset reads only rows and columns inside its window.
#pragma once

#include <cstdint>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavE/filters/RavEISFilterResizeBase.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"

class RavEISFilterS2S : public RavEISFilterResizeBase {
 public:
  RavEISFilterS2S() = default;
  ~RavEISFilterS2S() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_S2S; }
  int32_t GetPixelFormat() override { return kRavEPixelFormatKX1x; }
  int32_t GetBitsPerPixel() override { return 112; }
  int32_t GetBytesPerPixel() override { return 14; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // One output row; the window advances once per source row.
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // The source's key, then the class id and the weight; a region rectangle
  // becomes (2 left - 2, 2 top - 2, 2 right + 2, 2 bottom + 2).
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Format 4011 only (or null).
  int16_t SetSourceRaw(RavEImageServer* source) override;
  _RAVZVECTOR2* MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  _RAVZVECTOR2* MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  RavZRect* MapRectToOutput(RavZRect* out, const RavZRect& rect, const RavZRect& image,
                            const RavZRect& valid) override;
  RavZRect* MapRectToSource(RavZRect* out, const RavZRect& rect, const RavZRect& image,
                            const RavZRect& valid) override;

  // The weight the manager clamps to 0..256; it only enters the key.
  int16_t SetLevel(int32_t level) {
    m_level = level;
    return 0;
  }
  int32_t GetLevel() const { return m_level; }

 private:
  int32_t m_level = 128;
  RavEPassLock m_s2sLock;
  RavZRect m_request;
  RavZRect m_source;
  int64_t m_outputRow = 0;
  int64_t m_nextSourceRow = 0;
};
