#include "RavE/manager/RavEDevelopISManager.h"

#include <algorithm>
#include <cstring>

#include "RavE/manager/RavEGlobalCacheMaintenance.h"
#include "RavE/manager/RavEGlobalCaches.h"
#include "RavZ/foundation/RavZDebugAssert.h"
#include "RavZ/tccb/RavYTccbManager.h"

namespace {

// Physical memory below which the automatic level is 1, and 2.
constexpr uint64_t kLevel1Below = 0x46400000;
constexpr uint64_t kLevel2Below = 0x86400000;
constexpr int32_t kMaximaLimit = 10240;
// Available memory at which the eviction stops.
constexpr int64_t kEnoughMemory = 0xC800000;  // 200 MiB

// Empties a cache from its least recently used end.  The removal only tries
// an entry's lock, so an entry that another thread holds ends the emptying
// instead of waiting for that thread.
template <class C>
void Empty(C& cache) {
  while (cache.RemoveOldest(true) == 0) {
  }
}

int32_t Limit(int64_t times, int32_t level) {
  return static_cast<int32_t>(std::min<int64_t>(times * level, 0x7FFFFFFF));
}

RavETccbCache& Tccb(RavETccbCacheId id) { return RavEGetGlobalTccbCache(id); }

template <RavETccbCacheId id>
int16_t RemoveTccb(const RavZCacheManKey& key) {
  return Tccb(id).Remove(key, true);
}
int16_t RemoveGainMap(const RavZCacheManKey& key) { return RavEGetGlobalGainMapCache().Remove(key, true); }
int16_t RemovePreview(const RavZCacheManKey& key) { return RavEGetGlobalPreviewCache().Remove(key, true); }

struct NamedCache {
  const char* name;
  int16_t (*remove)(const RavZCacheManKey& key);
};

// The thirteen caches the eviction can name, in table order.
const NamedCache kNamedCaches[] = {
    {"BayerInput", &RemoveTccb<RavETccbCacheId::kBayerInput>},
    {"ScanMax", &RemoveTccb<RavETccbCacheId::kScanMax>},
    {"AfterTMC", &RemoveTccb<RavETccbCacheId::kAfterTMC>},
    {"Demosaic1", &RemoveTccb<RavETccbCacheId::kDemosaic1>},
    {"Demosaic2", &RemoveTccb<RavETccbCacheId::kDemosaic2>},
    {"Demosaic4", &RemoveTccb<RavETccbCacheId::kDemosaic4>},
    {"CopyPen1", &RemoveTccb<RavETccbCacheId::kCopyPen1>},
    {"CopyPen2", &RemoveTccb<RavETccbCacheId::kCopyPen2>},
    {"CopyPen4", &RemoveTccb<RavETccbCacheId::kCopyPen4>},
    {"AfterSharp", &RemoveTccb<RavETccbCacheId::kAfterSharp>},
    {"AfterZoom", &RemoveTccb<RavETccbCacheId::kAfterZoom>},
    {kRavEGainMapCacheName, &RemoveGainMap},
    {kRavEPreviewCacheName, &RemovePreview},
};

}  // namespace

int16_t RavEDevelopISManager::SetGlobalCacheLevel(int32_t keepMask, int32_t level) {
  if (level < 0) {
    const uint64_t physical = RavYTccbManager::GetPhysicalMemory();
    level = physical < kLevel1Below ? 1 : physical < kLevel2Below ? 2 : 3;
  }
  const int32_t mask = level > 0 ? keepMask : 0;
  RavESetGlobalCacheKeepMask(mask);

  // A limit of 0 (level 0) is refused by the caches: their limits stay.
  Tccb(RavETccbCacheId::kBayerInput).SetMaxCount(level);
  Tccb(RavETccbCacheId::kScanMax).SetMaxCount(level);
  RavEGetGlobalScanMaxCache().SetMaxCount(kMaximaLimit);
  Tccb(RavETccbCacheId::kAfterTMC).SetMaxCount(level);
  Tccb(RavETccbCacheId::kDemosaic1).SetMaxCount(level);
  Tccb(RavETccbCacheId::kDemosaic2).SetMaxCount(Limit(2, level));
  Tccb(RavETccbCacheId::kDemosaic4).SetMaxCount(Limit(8, level));
  Tccb(RavETccbCacheId::kCopyPen1).SetMaxCount(level);
  Tccb(RavETccbCacheId::kCopyPen2).SetMaxCount(Limit(2, level));
  Tccb(RavETccbCacheId::kCopyPen4).SetMaxCount(Limit(8, level));
  Tccb(RavETccbCacheId::kAfterSharp).SetMaxCount(level);
  Tccb(RavETccbCacheId::kAfterZoom).SetMaxCount(level);
  RavEGetGlobalGainMapCache().SetMaxCount(level);

  if ((mask & 0x01) == 0) Empty(Tccb(RavETccbCacheId::kBayerInput));
  if ((mask & 0x02) == 0) Empty(Tccb(RavETccbCacheId::kScanMax));
  if ((mask & 0x100) == 0) Empty(RavEGetGlobalScanMaxCache());
  if ((mask & 0x04) == 0) Empty(Tccb(RavETccbCacheId::kAfterTMC));
  if ((mask & 0x08) == 0) {
    Empty(Tccb(RavETccbCacheId::kDemosaic1));
    Empty(Tccb(RavETccbCacheId::kDemosaic2));
    Empty(Tccb(RavETccbCacheId::kDemosaic4));
  }
  if ((mask & 0x10) == 0) {
    Empty(Tccb(RavETccbCacheId::kCopyPen1));
    Empty(Tccb(RavETccbCacheId::kCopyPen2));
    Empty(Tccb(RavETccbCacheId::kCopyPen4));
  }
  if ((mask & 0x20) == 0) Empty(Tccb(RavETccbCacheId::kAfterSharp));
  if ((mask & 0x40) == 0) Empty(Tccb(RavETccbCacheId::kAfterZoom));
  if ((mask & 0x80) == 0) Empty(RavEGetGlobalGainMapCache());
  return 0;
}

int16_t RavEDevelopISManager::GlobalCacheMaintenance() {
  RavEGlobalCacheSystem& system = RavEGetGlobalCacheSystem();
  if (system.GetAvailableMemory() >= kEnoughMemory) return 1;

  RavEGlobalCacheMaintenanceList list;
  list.m_ownsElements = 1;
  for (int32_t i = 0; i < kRavETccbCacheCount; ++i) {
    const auto id = static_cast<RavETccbCacheId>(i);
    RavEAddCacheMaintenanceElements(Tccb(id), RavEGetGlobalCacheName(id), list);
  }
  RavEAddCacheMaintenanceElements(RavEGetGlobalGainMapCache(), kRavEGainMapCacheName, list);
  if (RavEGetPreviewCacheSwitch() != 0) {
    RavEAddCacheMaintenanceElements(RavEGetGlobalPreviewCache(), kRavEPreviewCacheName, list);
  }

  int16_t status = 1;
  int32_t removed = 0;
  const int32_t n = list.GetCount();
  for (int32_t i = 0; i < n; ++i) {
    const RavEGlobalCacheMaintenanceElement* e = list.GetElementAt(i);
    if (e == nullptr || e->m_name == nullptr) {
      status = -1;
      continue;
    }
    const NamedCache* cache = nullptr;
    for (const NamedCache& c : kNamedCaches) {
      if (std::strcmp(c.name, e->m_name) == 0) {
        cache = &c;
        break;
      }
    }
    if (cache == nullptr) {
      RavZDebugAssert(0, ".\\RavEDevelopISManager", 671,
                      "RavEDevelopISManager::GlobalCacheMaintenance() : GlobalCacheMan "
                      "のオブジェクトが特定できません。不完全にコードが追加された可能性があります。",
                      0);
      continue;
    }
    if (cache->remove == &RemovePreview && RavEGetPreviewCacheSwitch() == 0) {
      status = 2;
      break;
    }
    const int16_t result = cache->remove(e->m_key);
    if (result > 0) continue;
    if (result < 0) {
      status = 2;
      break;
    }
    ++removed;
    system.CompactTileMemory();
    const int64_t available = system.GetAvailableMemory();
    if (removed >= 2) {
      status = 0;
      break;
    }
    if (available <= 0) {
      status = -1;
      break;
    }
    if (available >= kEnoughMemory) {
      status = 0;
      break;
    }
  }
  return status;
}
