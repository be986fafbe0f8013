/*
 * Sorts image samples into a grid of histogram cells and condenses the cells into a result object.
 * ScanBegin creates fresh working state, the tables that map columns and rows to cells, and the
 * histogram limits; ScanningLine looks up its cells through those tables. ScanEnd derives the
 * occupied cell range from the same tables, and GetResult refuses to run while that range is
 * empty. GetResult then passes single or merged cells through EvaluateCell. The luminance weights
 * are used in every one of these steps except ScanEnd, so they should be set before a pass and
 * left alone until its results are read.
 */
#include "RavE/awb/RavEISScanAuto.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "RavE/awb/RavEAWBRawItems.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZChannelInfo.h"
#include "RavZ/tccb/RavZZoomMapping.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

constexpr int32_t kScanAutoBins = 64;
constexpr int32_t kScanAutoCells = kRavEScanAutoGrid * kRavEScanAutoGrid;

// Histogram bin of a luminance: 0 below the range, bin count + 1 above it.
inline int32_t BinOf(const RavZHistScan& h, int64_t y) {
  if (y < h.lower) return 0;
  if (y > h.upper) return h.binCount + 1;
  // The range includes both ends, hence the + 1 in the divisor. With limits 110 and 4085 and 64
  // bins, 110 gives 0 * 64 / 3976 + 1 = 1 and 4085 gives 3975 * 64 / 3976 + 1 = 64, so values in
  // range never reach the two outer bins.
  return static_cast<int32_t>((y - h.lower) * h.binCount / (int64_t{h.upper} - h.lower + 1) + 1);
}

}  // namespace

// --- RavEISScanAutoResult --------------------------------------------------------------

RavEISScanAutoResult::RavEISScanAutoResult() : m_cells(static_cast<size_t>(kScanAutoCells)) {}

const RavEISScanAutoCell* RavEISScanAutoResult::GetCell(int32_t column, int32_t row) const {
  if (column < 0 || row < 0 || column >= kRavEScanAutoGrid || row >= kRavEScanAutoGrid) return nullptr;
  // The stride is 160 whatever grid size GetResult was asked for: column 3, row 2 is element 323.
  return &m_cells[static_cast<size_t>(row * kRavEScanAutoGrid + column)];
}

RavEISScanAutoCell* RavEISScanAutoResult::GetCell(int32_t column, int32_t row) {
  return const_cast<RavEISScanAutoCell*>(static_cast<const RavEISScanAutoResult*>(this)->GetCell(column, row));
}

int16_t RavEISScanAutoResult::GetCellSums(int32_t column, int32_t row, int64_t sums[4], int32_t counts[4]) const {
  // This test is narrower than GetCell's: a cell that exists in the array but lies outside the
  // filled rectangle is refused, and sums and counts are then left unwritten.
  if (column < m_cellRect.left || column >= m_cellRect.right || row < m_cellRect.top || row >= m_cellRect.bottom) {
    return -1;
  }
  const RavEISScanAutoCell* c = GetCell(column, row);
  if (!c) return -1;
  for (int i = 0; i < 4; ++i) {
    if (sums) sums[i] = c->sums[i];
    if (counts) counts[i] = c->counts[i];
  }
  return 0;
}

RavEISScanAutoTmp::RavEISScanAutoTmp() : m_cells(static_cast<size_t>(kScanAutoCells)) {}

// --- RavEISScanAuto -------------------------------------------------------------------------

int16_t RavEISScanAuto::SetMaxLevel(const uint16_t* levels) {
  // Zeros mean "no preset". ScanBegin looks only at entry 0 to decide, so a preset whose first
  // level is 0 is ignored as a whole. A change takes effect at the next ScanBegin.
  for (int i = 0; i < 3; ++i) m_presetMax[i] = levels ? levels[i] : 0;
  return 0;
}

int16_t RavEISScanAuto::SetWeights(double a, double b, double c) {
  const double sum = a + b + c;
  m_weights[0] = RavZRound(4096 * a / sum);
  m_weights[2] = RavZRound(4096 * c / sum);
  // The middle weight takes the rounding remainder so that the three add up to 4096 and a grey
  // pixel keeps its value as luminance. Weights 1 : 1 : 1 give 1365, 1366, 1365; 1 : 2 : 1 gives
  // 1024, 2048, 1024.
  m_weights[1] = static_cast<int32_t>(int64_t{4096} - m_weights[0] - m_weights[2]);
  return 0;
}

int16_t RavEISScanAuto::ScanBegin(const RavZRect& rect, int32_t pixelFormat) {
  // Dropping the previous pass first means that a begin that fails leaves no working state, and
  // ScanningLine, ScanEnd and GetResult then all return -1.
  m_work.SetObject(nullptr);
  if (pixelFormat != 17 && pixelFormat != 48) return -1;
  if (rect.IsEmpty()) return -1;
  RavEISScanAutoTmp* work = nullptr;
  try {
    work = new RavEISScanAutoTmp;
  } catch (...) {
    return -1;
  }
  m_work.SetObject(work);
  if (m_presetMax[0] != 0) {
    for (int i = 0; i < 3; ++i) work->m_maxLevel[i] = m_presetMax[i];
  } else {
    RavZChannelInfo ci{};
    GetChannelInfo(&ci);
    for (int i = 0; i < 3; ++i) work->m_maxLevel[i] = ci.ch[i];
  }
  RavEImageInfo* info = GetImageInfo();
  if (const RavERawInfo* raw = info ? info->GetRawInfo() : nullptr) {
    if (raw->m_blackLevels.m_valid) {
      const uint16_t* b = raw->m_blackLevels.m_levels;
      for (int i = 0; i < 4; ++i) work->m_rawBlack[i] = b[i];
      work->m_blackLevel[0] = b[0];
      // Raw levels 1 and 3 share channel 1 here, so their average is used, rounded down: 102 and
      // 105 give 103. The sum is formed in 32 bits and cannot overflow. All four separate levels
      // stay in m_rawBlack.
      work->m_blackLevel[1] = static_cast<uint16_t>((uint32_t{b[1]} + b[3]) >> 1);
      work->m_blackLevel[2] = b[2];
    }
    work->m_modeFlag = RavEAWBModeFlag(raw) ? 1 : 0;
  }
  // Without image info or Exif data the readings keep their initial "missing" values.
  if (const RavZTiffExif* exif = info ? info->GetTiffExif() : nullptr) {
    exif->GetApexValues(&work->m_av, &work->m_tv, &work->m_sv, &work->m_bv, nullptr);
    work->m_subjectDistance = exif->GetSubjectDistance();
    work->m_flash = exif->GetFlash(nullptr, nullptr, nullptr);
  }

  RavZZoomMapping mapping;
  // The target leaves a border of one cell on each side of the grid, which gives rounding in the
  // mapping some room before the clamp below has to act.
  if (mapping.Fit(rect, RavZRect(1, 1, kRavEScanAutoGrid - 1, kRavEScanAutoGrid - 1), 0, 30000) != 0 ||
      mapping.BuildColumnTable(m_columnTable, rect.left, rect.right) != 0 ||
      mapping.BuildRowTable(m_rowTable, rect.top, rect.bottom) != 0) {
    m_work.SetObject(nullptr);
    return -1;
  }
  // Cell tables clipped to the grid so that no sample lands outside it.
  auto clip = [](RavZBufferINT32S& t) {
    for (int32_t i = 0; i < t.GetCount(); ++i) t[i] = std::clamp(t[i], 0, kRavEScanAutoGrid - 1);
  };
  clip(m_columnTable);
  clip(m_rowTable);
  // Only the first and last entries are read, which relies on the tables running in ascending
  // order. Histograms are allocated just for the cells between them.
  const int32_t c0 = m_columnTable[0], c1 = m_columnTable[m_columnTable.GetCount() - 1];
  const int32_t r0 = m_rowTable[0], r1 = m_rowTable[m_rowTable.GetCount() - 1];
  // The limits sit 10 above black and 10 below the maximum, so luminances close to either end are
  // counted in the outer bins instead of the 64 regular ones.
  const int32_t lower = Luminance(work->m_blackLevel[0], work->m_blackLevel[1], work->m_blackLevel[2]) + 10;
  const int32_t upper = Luminance(work->m_maxLevel[0], work->m_maxLevel[1], work->m_maxLevel[2]) - 10;
  bool lastFailed = false;
  for (int32_t r = r0; r <= r1; ++r) {
    for (int32_t c = c0; c <= c1; ++c) {
      lastFailed = !work->m_cells[static_cast<size_t>(r * kRavEScanAutoGrid + c)].Alloc(lower, upper, kScanAutoBins);
      if (lastFailed) break;
    }
  }
  if (lastFailed) {
    m_work.SetObject(nullptr);
    return -1;
  }
  return 0;
}

int16_t RavEISScanAuto::ScanningLine(const void* line, const RavZRect& rect, int32_t row, int32_t pixelFormat) {
  RavEISScanAutoTmp* work = m_work.GetObject();
  if (!work || !line) return -1;
  // The tables start at the origin of the rectangle given to ScanBegin, so rect must have the same
  // left and top here; row is an absolute image row.
  const int64_t ry = int64_t{row} - rect.top;
  if (ry < 0 || ry >= m_rowTable.GetCount()) return -1;
  const int32_t cellRow = m_rowTable[static_cast<int32_t>(ry)];
  RavZHistScan* cells = &work->m_cells[static_cast<size_t>(cellRow * kRavEScanAutoGrid)];
  const int32_t width = rect.Width();
  if (width > m_columnTable.GetCount()) return -1;
  if (pixelFormat == 48) {
    const uint16_t* p = static_cast<const uint16_t*>(line);
    const uint16_t* maxLevel = work->m_maxLevel;
    for (int32_t x = 0; x < width; ++x, p += 3) {
      // One channel at its maximum drops the whole pixel, which keeps the three counts of a cell
      // equal and clipped colours out of sums and bins alike.
      if (p[0] >= maxLevel[0] || p[1] >= maxLevel[1] || p[2] >= maxLevel[2]) continue;
      RavZHistScan& h = cells[m_columnTable[x]];
      for (int c = 0; c < 3; ++c) {
        h.sums[c] += p[c];
        // Each square loses its low 8 bits before it is added, so the total is in units of 256: a
        // sample of 15 adds 0, one of 16 adds 1.
        h.squares[c] += (int64_t{p[c]} * p[c]) >> 8;
        ++h.counts[c];
      }
      if (h.bins) {
        RavZHistScanBin& bin = h.bins[BinOf(h, Luminance(p[0], p[1], p[2]))];
        for (int c = 0; c < 3; ++c) bin.sum[c] += p[c];
        ++bin.count;
      }
    }
    return 0;
  }
  if (pixelFormat == 17) {
    const int32_t pattern = GetBayerPattern();
    if (pattern < 0 || pattern > 3) return -1;
    // Bit 1 of the phase selects the row's channel pair and bit 0 its order. With pattern 0, row 1
    // and left 1 the phase is 3, so samples alternate between channels 0 and 1. The left edge is
    // already included, so x counts from 0.
    const int32_t phase = (((row & 1) * 2) | (rect.left & 1)) ^ pattern;
    static constexpr int kChannels[4][2] = {{2, 3}, {3, 2}, {1, 0}, {0, 1}};
    const uint16_t* p = static_cast<const uint16_t*>(line);
    // Single-channel lines fill sums, squares and counts only; no maximum test is made and no
    // luminance bin is touched.
    for (int32_t x = 0; x < width; ++x) {
      const int c = kChannels[phase][x & 1];
      RavZHistScan& h = cells[m_columnTable[x]];
      h.sums[c] += p[x];
      h.squares[c] += (int64_t{p[x]} * p[x]) >> 8;
      ++h.counts[c];
    }
    return 0;
  }
  return 0;
}

int16_t RavEISScanAuto::ScanEnd(const RavZRect& /*rect*/, int32_t pixelFormat) {
  if (!m_work || m_columnTable.GetCount() < 1 || m_rowTable.GetCount() < 1) {
    m_cellRange.SetEmpty();
    return -1;
  }
  // Right and bottom are exclusive, hence the + 1: tables running from 1 to 158 give the range 1
  // to 159.
  m_cellRange.Set(m_columnTable[0], m_rowTable[0], m_columnTable[m_columnTable.GetCount() - 1] + 1,
                  m_rowTable[m_rowTable.GetCount() - 1] + 1);
  m_scannedFormat = pixelFormat;
  return m_cellRange.IsEmpty() ? -1 : 0;
}

// The valid flags are set only when the histogram delivers the values; otherwise the cell keeps
// its zeros and readers must check the flag. Band luminance is computed in floating point, while
// the mean's luminance is truncated to an integer.
void RavEISScanAuto::EvaluateCell(const RavZHistScan& h, RavEISScanAutoCell* cell, int32_t percent,
                                  bool deviations) const {
  for (int c = 0; c < 4; ++c) {
    cell->sums[c] = h.sums[c];
    cell->counts[c] = h.counts[c];
  }
  if (deviations) h.GetStdDev(cell->stdDev);
  int32_t mean[3];
  if (h.GetBandAverage(mean, 0, 100) == 0) {
    for (int c = 0; c < 3; ++c) cell->mean[c] = mean[c];
    cell->mean[3] = Luminance(mean[0], mean[1], mean[2]);
    cell->meanValid = 1;
  }
  double b1[3], b2[3], b3[3];
  bool third = false;
  if (h.GetTopBandAverages(percent, b1, b2, b3, &third) == 0) {
    auto store = [this](double* out, const double* in) {
      for (int c = 0; c < 3; ++c) out[c] = in[c];
      out[3] = (m_weights[0] * in[0] + m_weights[1] * in[1] + m_weights[2] * in[2]) * (1.0 / 4096);
    };
    store(cell->band1, b1);
    store(cell->band2, b2);
    cell->bandValid = 1;
    if (third) {
      store(cell->band3, b3);
      cell->band3Valid = 1;
    }
  }
}

// The container is assigned only on success, so a failing call leaves the caller's object in
// place. The working state is kept, which allows further calls with another percentage or grid
// size after one pass.
int16_t RavEISScanAuto::GetResult(RavZObjContainer<RavEISScanAutoResult>* container, int32_t percent,
                                  int32_t grid) {
  RavEISScanAutoTmp* work = m_work.GetObject();
  if (!work || !container || grid < 4 || grid > kRavEScanAutoGrid || m_cellRange.IsEmpty()) return -1;
  RavZObjContainer<RavEISScanAutoResult> result;
  try {
    result.SetObject(new RavEISScanAutoResult);
  } catch (...) {
    return -1;
  }
  RavEISScanAutoResult& r = *result.GetObject();
  r.m_format = m_scannedFormat;
  r.m_maxLevel.Set(work->m_maxLevel[0], work->m_maxLevel[1], work->m_maxLevel[2],
                   Luminance(work->m_maxLevel[0], work->m_maxLevel[1], work->m_maxLevel[2]));
  r.m_blackLevel.Set(work->m_blackLevel[0], work->m_blackLevel[1], work->m_blackLevel[2],
                     Luminance(work->m_blackLevel[0], work->m_blackLevel[1], work->m_blackLevel[2]));
  r.m_rawBlack.Set(work->m_rawBlack[0], work->m_rawBlack[1], work->m_rawBlack[2], work->m_rawBlack[3]);
  r.m_modeFlag = work->m_modeFlag;
  r.m_av = work->m_av;
  r.m_tv = work->m_tv;
  r.m_sv = work->m_sv;
  r.m_bv = work->m_bv;
  r.m_subjectDistance = work->m_subjectDistance;
  r.m_flash = work->m_flash;

  if (grid == kRavEScanAutoGrid) {
    r.m_cellRect = m_cellRange;
    for (int32_t y = m_cellRange.top; y < m_cellRange.bottom; ++y) {
      for (int32_t x = m_cellRange.left; x < m_cellRange.right; ++x) {
        EvaluateCell(work->m_cells[static_cast<size_t>(y * kRavEScanAutoGrid + x)], r.GetCell(x, y), percent, true);
      }
    }
    *container = result;
    return 0;
  }

  RavZZoomMapping mapping;
  if (mapping.Fit(m_cellRange, RavZRect(0, 0, grid, grid), 0, 30000) != 0) return -1;
  std::vector<RavZHistScan> merged;
  try {
    merged.resize(static_cast<size_t>(grid) * grid);
  } catch (...) {
    return -1;
  }
  const int32_t ox = mapping.GetRoundedOffsetX(), oy = mapping.GetRoundedOffsetY();
  for (int32_t y = m_cellRange.top; y < m_cellRange.bottom; ++y) {
    const int64_t my = int64_t{mapping.MapCoordinate(y)} + oy;
    if (my < 0 || my >= grid) continue;
    for (int32_t x = m_cellRange.left; x < m_cellRange.right; ++x) {
      const int64_t mx = int64_t{mapping.MapCoordinate(x)} + ox;
      if (mx < 0 || mx >= grid) continue;
      // Merged cells are stored with a stride of grid, unlike the working and result cells with
      // their stride of 160. Several source cells may land in one target.
      merged[static_cast<size_t>(my * grid + mx)].Merge(work->m_cells[static_cast<size_t>(y * kRavEScanAutoGrid + x)]);
    }
  }
  RavZRect mapped = mapping.MapRect(m_cellRange);
  // Clamping keeps the loops below inside the merged array, whose size is exactly grid x grid.
  mapped.left = std::max(mapped.left, 0);
  mapped.top = std::max(mapped.top, 0);
  mapped.right = std::min(mapped.right, grid);
  mapped.bottom = std::min(mapped.bottom, grid);
  r.m_cellRect = mapped;
  for (int32_t y = mapped.top; y < mapped.bottom; ++y) {
    for (int32_t x = mapped.left; x < mapped.right; ++x) {
      // Deviations are not requested for merged cells, so their stdDev stays 0.
      EvaluateCell(merged[static_cast<size_t>(y * grid + x)], r.GetCell(x, y), percent, false);
    }
  }
  *container = result;
  return 0;
}
