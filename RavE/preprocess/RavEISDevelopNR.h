// The first noise reduction of a raw chain: a sigma filter on undemosaiced
// lines (Bayer, format 17, or the first sample of a dual-pixel record,
// format 47).
//
// Every sample is smoothed with its eight nearest samples of the same
// colour.  The neighbours within the threshold t of the centre are averaged
// with it (the sigma average), and the result is blended with the plain
// mean of all nine by t / 512: a small t keeps the edges the sigma average
// keeps, a large one smooths evenly, and t of 512 or more gives the plain
// mean.  A threshold of 0 or less switches the stage off.  The output has
// the source's format; the second and third samples of a dual-pixel record
// pass unchanged, and lines without a Bayer phase (pattern codes 4..11, or
// none) are copied from the source.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilterBuffer.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"

class RavEISDevelopNR : public RavEImageServerFilterBuffer {
 public:
  RavEISDevelopNR() = default;
  ~RavEISDevelopNR() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_DEVELOP_NR; }
  // -1 for a source format other than 17 and 47.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // The source's key, then (class id, threshold) when the threshold is above
  // 0; the region grows by 2.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Only a source of format 17 or 47 (else -1, not stored).
  int16_t SetSourceRaw(RavEImageServer* source) override;

  // --- Operations added, in table order ------------------------------------
  // Stores the threshold (unchecked).  0.
  virtual int16_t SetThreshold(int32_t threshold);

  int32_t GetThreshold() const { return m_threshold; }

  // One line: rows[-2..2] at the line's first pixel (two pixels readable on
  // both sides), pixels of `bytesPerPixel` bytes (2 or 6), `code` the CFA
  // code of the first pixel (0..3), t >= 1.
  static void FilterLine(uint8_t* dst, uint8_t* const* rows, int32_t width, int32_t bytesPerPixel, int32_t code,
                         int32_t t);

 private:
  int32_t m_threshold = 0;
  RavZRect m_rect;
  int32_t m_line = 0;
  int32_t m_format = 0;
  RavEPassLock m_passLock;
};
