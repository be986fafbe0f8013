// KX15 main stage (see RavEISDevelopDemosaicKX15.h).
#include "RavE/demosaic/RavEISDevelopDemosaicKX15.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/demosaic/RavEKX15Kernels.h"
#include "RavY/RavYPerformanceProfiler.h"

// Computes full-colour rows from pre-stage records, either whole or shared between two parts that
// choose their columns by thread mode. PrepareDemosaic readies the claim array, and in the
// two-ended mode DemosaicLine combines its opening serial with the current line to tell this row's
// claims from older ones.
int32_t RavEISDevelopDemosaicKX15::GetClassID() { return RAVE_CLASSID_DEMOSAIC_KX15; }

int16_t RavEISDevelopDemosaicKX15::SetLevel(int32_t newLevel, int32_t newRatioFloor, int32_t newDenoiseLimit) {
  level = newLevel;
  ratioFloor = std::max<int32_t>(newRatioFloor, 1);
  denoiseLimit = newDenoiseLimit;
  return 0;
}

int16_t RavEISDevelopDemosaicKX15::PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) {
  *marginX = 2;
  *marginY = 2;
  if (width <= 0) return -1;
  // The array only grows and outlives the pass, so a later opening of the same or smaller width
  // reuses it. A failed allocation leaves the count at 0, and the next opening tries again.
  if (m_claimCount < width) {
    m_claims.reset(new (std::nothrow) std::atomic<uint64_t>[static_cast<size_t>(width)]);
    m_claimCount = m_claims ? width : 0;
    if (!m_claims) return -1;
  }
  for (int32_t x = 0; x < m_claimCount; ++x) m_claims[x].store(0, std::memory_order_relaxed);
  ++m_openSerial;
  return 0;
}

int16_t RavEISDevelopDemosaicKX15::FinishDemosaic() { return 0; }

int16_t RavEISDevelopDemosaicKX15::DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX15PPIXEL** lines, int32_t count,
                                                int32_t cfaCode, _RAVZPIXEL32* debugMap, int32_t part,
                                                int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDemosaicKX15::DemosaicLine() : 処理時間", count);
  assert(debugMap == nullptr);
  (void)debugMap;
  RavEKX15MainRow row(out, lines, cfaCode, {level, ratioFloor, denoiseLimit});
  const int32_t mode = RavEThread::GetMode();
  if (parts <= 1 || (mode != 0 && mode != RAVE_THREAD_MODE_PAIR)) {
    const int32_t end = RavEDemosaicPartBound(part + 1, count, parts);
    for (int32_t x = RavEDemosaicPartBound(part, count, parts); x < end; ++x) row.Pixel(x);
    return 0;
  }
  if (mode == 0) {
    for (int32_t x = part; x < count; x += parts) row.Pixel(x);
    return 0;
  }
  // Mode 1: the two parts meet.  A part claims a column by stamping it with
  // the row's stamp; a column the other part has claimed ends this part.
  if (!m_claims || m_claimCount < count) return -1;
  const uint64_t stamp = (m_openSerial << 32) | static_cast<uint32_t>(currentLine);
  auto claim = [&](int32_t x) {
    uint64_t seen = m_claims[x].load(std::memory_order_relaxed);
    // The weak exchange may fail without cause and reloads seen each time, so the loop gives up
    // only when the column already carries this row's stamp.
    while (seen != stamp)
      if (m_claims[x].compare_exchange_weak(seen, stamp, std::memory_order_acq_rel)) return true;
    return false;
  };
  std::atomic<int32_t>& next0 = GetProgressMark(0);
  std::atomic<int32_t>& next1 = GetProgressMark(1);
  if (part == 0) {
    for (int32_t x = 0; x < count; ++x) {
      if (x > next1.load(std::memory_order_acquire) || !claim(x)) break;
      row.Pixel(x);
      next0.store(x + 1, std::memory_order_release);
    }
  } else {
    for (int32_t x = count - 1; x >= 0; --x) {
      // With next0 at 100, part 1 still computes column 132, publishes 131 and stops there; part 0
      // then runs on through 131, so no gap remains.
      if (x < next0.load(std::memory_order_acquire) + 32 || !claim(x)) break;
      row.Pixel(x);
      // Published after the pixel is written, with release order, so a part that reads the mark
      // also sees the finished columns behind it.
      next1.store(x - 1, std::memory_order_release);
    }
  }
  return 0;
}
