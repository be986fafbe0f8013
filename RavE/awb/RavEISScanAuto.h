// The histogram scan of a development: the one summary of the image that the
// automatic white balance and exposure read.  RavEISScanAuto (class 5030) is
// a scanning stage; while a reduced chain is pulled through it, every sample
// goes to one cell of a grid of at most 158 x 158 cells (fitted into 160 x
// 160): per-channel sums, squares and counts and, for RGB lines, a 64-bin
// luminance histogram.  GetResult turns the cells into a
// RavEISScanAutoResult: per cell the sums, deviations, a mean colour and the
// colours of the three brightest luminance bands, together with the image's
// levels and exposure readings; with a grid size below 160 neighbouring
// cells are merged first.
#pragma once

#include <cstdint>
#include <vector>

#include "RavE/pipeline/RavEISScan.h"
#include "RavZ/bitmap/RavZHistScan.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZPixel128.h"
#include "RavZ/foundation/RavZRect.h"

inline constexpr int32_t RAVE_CLASSID_SCAN_AUTO = 5030;
inline constexpr int32_t kRavEScanAutoGrid = 160;
inline constexpr double kRavEScanAutoMissing = -1e10;

// One cell of a scan result.
struct RavEISScanAutoCell {
  int64_t sums[4] = {0, 0, 0, 0};
  int32_t counts[4] = {0, 0, 0, 0};
  double stdDev[3] = {0, 0, 0};
  int32_t mean[4] = {0, 0, 0, 0};  // channels 0..2 and luminance
  uint8_t meanValid = 0;
  double band1[4] = {0, 0, 0, 0};  // the brightest band; channels and luminance
  double band2[4] = {0, 0, 0, 0};
  uint8_t bandValid = 0;  // bands 1 and 2
  double band3[4] = {0, 0, 0, 0};
  uint8_t band3Valid = 0;
};

class RavEISScanAutoResult : public RavZObjContents {
 public:
  RavEISScanAutoResult();
  ~RavEISScanAutoResult() override = default;

  void GetMaxLevel(RavZPixel128* out) const { *out = m_maxLevel; }
  void GetBlackLevel(RavZPixel128* out) const { *out = m_blackLevel; }
  void GetCellRect(RavZRect* out) const { *out = m_cellRect; }
  // Sums and counts of a cell (each out optional); -1 outside the cell
  // rectangle.
  int16_t GetCellSums(int32_t column, int32_t row, int64_t sums[4], int32_t counts[4]) const;
  // The cell, or null outside the 160 x 160 grid.
  const RavEISScanAutoCell* GetCell(int32_t column, int32_t row) const;
  RavEISScanAutoCell* GetCell(int32_t column, int32_t row);

  int32_t m_format = 0;
  RavZPixel128 m_maxLevel{0, 0, 0, INT32_MAX};
  RavZPixel128 m_blackLevel;
  RavZPixel128 m_rawBlack;
  uint8_t m_modeFlag = 0;
  double m_av = kRavEScanAutoMissing;
  double m_tv = kRavEScanAutoMissing;
  double m_sv = kRavEScanAutoMissing;
  double m_bv = kRavEScanAutoMissing;
  double m_subjectDistance = kRavEScanAutoMissing;
  int32_t m_flash = -1;
  RavZRect m_cellRect;
  std::vector<RavEISScanAutoCell> m_cells;  // 160 x 160, row-major
};

// The working state of one pass.
class RavEISScanAutoTmp : public RavZObjContents {
 public:
  RavEISScanAutoTmp();
  ~RavEISScanAutoTmp() override = default;

  uint16_t m_maxLevel[3] = {0, 0, 0};
  uint16_t m_blackLevel[3] = {0, 0, 0};
  uint16_t m_rawBlack[4] = {0, 0, 0, 0xFFFF};
  uint8_t m_modeFlag = 0;
  double m_av = kRavEScanAutoMissing;
  double m_tv = kRavEScanAutoMissing;
  double m_sv = kRavEScanAutoMissing;
  double m_bv = kRavEScanAutoMissing;
  double m_subjectDistance = kRavEScanAutoMissing;
  int32_t m_flash = -1;
  std::vector<RavZHistScan> m_cells;  // 160 rows of 160
};

class RavEISScanAuto : public RavEISScan {
 public:
  RavEISScanAuto() = default;
  ~RavEISScanAuto() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_SCAN_AUTO; }
  int16_t ScanBegin(const RavZRect& rect, int32_t pixelFormat) override;
  int16_t ScanningLine(const void* line, const RavZRect& rect, int32_t row, int32_t pixelFormat) override;
  int16_t ScanEnd(const RavZRect& rect, int32_t pixelFormat) override;

  // Levels used instead of the source's channel maxima (null clears).  0.
  int16_t SetMaxLevel(const uint16_t* levels);
  // Luminance weights a : b : c of channels 0, 1, 2 in 1/4096.  0.
  int16_t SetWeights(double a, double b, double c);
  // The result of the last pass for band percentage p and grid size g
  // (4..160): 0, or -1 without a pass, container or usable grid size.
  int16_t GetResult(RavZObjContainer<RavEISScanAutoResult>* container, int32_t percent, int32_t grid);

  const int32_t* GetWeights() const { return m_weights; }
  const RavZRect& GetCellRange() const { return m_cellRange; }

 private:
  int32_t Luminance(int64_t c0, int64_t c1, int64_t c2) const {
    return static_cast<int32_t>((m_weights[0] * c0 + m_weights[1] * c1 + m_weights[2] * c2) / 4096);
  }
  void EvaluateCell(const RavZHistScan& h, RavEISScanAutoCell* cell, int32_t percent, bool deviations) const;

  uint16_t m_presetMax[4] = {0, 0, 0, 0};
  int32_t m_weights[3] = {1365, 1366, 1365};
  RavZObjContainer<RavEISScanAutoTmp> m_work;
  RavZRect m_cellRange;
  RavZBufferINT32S m_columnTable;
  RavZBufferINT32S m_rowTable;
  int32_t m_scannedFormat = 0;
};
