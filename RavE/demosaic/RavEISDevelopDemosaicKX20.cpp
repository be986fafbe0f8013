// KX20 demosaic stage (see RavEISDevelopDemosaicKX20.h).
#include "RavE/demosaic/RavEISDevelopDemosaicKX20.h"

#include <cassert>
#include <map>
#include <mutex>

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavY/RavYPerformanceProfiler.h"

namespace {

// The guard beside the shared developers: one lock for their line work and
// their work buffers, and the number of open stages over each.
struct KX20DeveloperGuard {
  std::mutex lock;
  std::map<const RavZKX2*, int32_t> open;
};

KX20DeveloperGuard& Guard() {
  static KX20DeveloperGuard* guard = new KX20DeveloperGuard;  // lives to the end of the process
  return *guard;
}

}  // namespace

RavEISDevelopDemosaicKX20::~RavEISDevelopDemosaicKX20() {
  // A stage destroyed while open (its consumer never closed it) no longer
  // keeps the developer's buffers alive.
  if (m_openOver) {
    std::lock_guard<std::mutex> hold(Guard().lock);
    if (--Guard().open[m_openOver] <= 0) {
      Guard().open.erase(m_openOver);
      m_openOver->FreeWork();
    }
  }
}

int32_t RavEISDevelopDemosaicKX20::GetClassID() { return RAVE_CLASSID_DEMOSAIC_KX20; }

int16_t RavEISDevelopDemosaicKX20::SetKX2(const RavZObjContainer<RavZKX2>& kx2) {
  m_kx2 = kx2;
  return 0;
}

int32_t RavEISDevelopDemosaicKX20::OpenStagesOver(const RavZKX2* kx2) {
  std::lock_guard<std::mutex> hold(Guard().lock);
  const auto it = Guard().open.find(kx2);
  return it == Guard().open.end() ? 0 : it->second;
}

int16_t RavEISDevelopDemosaicKX20::PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) {
  RavZKX2* kx2 = m_kx2.GetObject();
  if (!kx2) return -1;
  *marginX = 3;
  *marginY = 3;
  if (width <= 0 || !m_run.AllocWithRetry(width, true, -1)) return -1;
  std::lock_guard<std::mutex> hold(Guard().lock);
  if (kx2->IsReady() != 0) {
    m_run.Free();
    return -1;
  }
  if (m_openOver != kx2) {
    ++Guard().open[kx2];
    m_openOver = kx2;
  }
  return 0;
}

int16_t RavEISDevelopDemosaicKX20::FinishDemosaic() {
  if (m_run.GetData()) m_run.Free();
  RavZKX2* kx2 = m_kx2.GetObject();
  if (m_openOver) {
    std::lock_guard<std::mutex> hold(Guard().lock);
    int32_t& open = Guard().open[m_openOver];
    if (--open <= 0) {
      Guard().open.erase(m_openOver);
      m_openOver->FreeWork();
    }
    m_openOver = nullptr;
  }
  return kx2 ? 0 : -1;
}

int16_t RavEISDevelopDemosaicKX20::DemosaicLine(_RAVZPIXEL48* out, unsigned short** lines, int32_t count,
                                                int32_t cfaCode, _RAVZPIXEL32* debugMap, int32_t, int32_t) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDemosaicKX20::DemosaicLine() : 処理時間", count);
  assert(debugMap == nullptr);
  (void)debugMap;
  RavZKX2* kx2 = m_kx2.GetObject();
  if (!kx2) return -1;
  _RAVZPIXEL64* run = m_run.GetData();
  if (!run || m_run.GetCount() < count) return -1;
  // Rows -3 .. +3, each from 3 samples left of the run's first pixel.
  const uint16_t* window[7];
  for (int32_t k = 0; k < 7; ++k) window[k] = lines[k - 3] - 3;
  int16_t status;
  {
    std::lock_guard<std::mutex> hold(Guard().lock);
    status = kx2->DevelopLine(run, window, cfaCode, count, 1);
  }
  if (status != 0) return status;
  for (int32_t x = 0; x < count; ++x) {
    out[x].ch[0] = run[x].ch[0];
    out[x].ch[1] = run[x].ch[1];
    out[x].ch[2] = run[x].ch[2];
  }
  return 0;
}
