// Gray-axis correction: removes a colour cast that drifts with brightness in
// the darkest part of a developed 48-bit image.
//
// Before its first line the stage materialises its whole source (it is a
// caching stage), reduces it by 8 x 8 block sums and measures, level by
// level along a logarithmic brightness scale, how the ratios between the
// colour channels move from one level to the next: each level's ratio
// histogram is compared with those of up to five darker levels, and the
// best shift between two histograms (at most three bins either way) is the
// drift.  The accumulated drifts become per channel a correction curve and a
// look-up table in 1/16 steps, applied to every line with a 4 x 4 ordered
// dither.  Blue is corrected first (against green and red), then red
// (against the corrected blue and green), then green (against the mean of
// corrected blue and red).  Only values up to the stage's maximum value are
// affected.
//
// A failed analysis (too few samples, no usable level, no memory) leaves the
// tables empty and the image unchanged; a cancelled one also leaves the
// stage unready, so that its next open analyses again.
#pragma once

#include <cstdint>
#include <vector>

#include "RavE/filters/RavEGrayAxisAnalysis.h"
#include "RavE/pipeline/RavEImageServerFilterCache.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/color/RavZMatrixN.h"

inline constexpr int32_t RAVE_CLASSID_FILTER_GRAYAXIS = 3860;

class RavEISFilterGrayAxis : public RavEImageServerFilterCache {
 public:
  RavEISFilterGrayAxis();
  ~RavEISFilterGrayAxis() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_GRAYAXIS; }
  // -1 unless the stage's format is 48, or when the materialised source
  // does not cover the valid rectangle.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // Takes the tables of another gray-axis stage that has them while this
  // one has none; then the caching stage's adoption.
  int16_t CompareSource(RavEImageServer* other, int32_t mode) override;
  // The source's key, the class id and the maximum value.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;

  // The maximum value: the largest of the three (0: the largest channel
  // maximum of the source at open).  0.
  int16_t SetMaxValue(uint16_t b, uint16_t g, uint16_t r);
  // Gain grids (red, green, blue) for a spatial pre-correction of the
  // reduced image.  0.
  int16_t SetGainGrids(const RavZMatrixN grids[3]);

  bool IsReady() const { return m_ready; }
  // Table k (0 blue, 1 green, 2 red) in 1/16 of a pixel value.
  const std::vector<int32_t>& GetTable(int32_t k) const { return m_tables[k]; }

 private:
  int16_t Analyse(RavZProgress* progress);
  int16_t MakeReducedImage(RavZProgress* progress, RavEGrayAxisImage* out);

  int32_t m_maxValue = 0;
  RavZMatrixN m_grids[3];
  std::vector<int32_t> m_tables[3];
  bool m_ready = false;
  RavZRect m_open;
  int32_t m_line = 0;
  int32_t m_format = -1;
  RavEPassLock m_passLock;
};
