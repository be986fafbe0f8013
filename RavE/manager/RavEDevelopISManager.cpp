/*
 * Implements the process-wide result cache control and the settings, copy, reset and query half of
 * the development manager. The static methods size, empty and, when memory is short, evict the
 * global caches; they touch no manager object. In a manager, setters store values and raise
 * m_dirty, which tells the next GetLastServer pass to bring the chain up to date. ResetChain drops
 * the stages and raises it too, while queries read the held input or ask GetLastServer, which may
 * build the chain first. Operations on the input or chain take m_lock, and several of them call
 * one another, so the lock has to stay recursive.
 */
#include "RavE/manager/RavEDevelopISManager.h"

#include <algorithm>
#include <cstring>

#include "RavE/demosaic/RavEISDevelopDemosaicHalfBL.h"
#include "RavE/manager/RavEGlobalCacheMaintenance.h"
#include "RavE/manager/RavEGlobalCaches.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/bitmap/RavZBSLayerDocument.h"
#include "RavY/RavYPerformanceProfiler.h"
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
  // RemoveOldest answers 0 for each entry it removed, and any other answer ends the loop. With A,
  // B and C from oldest to newest and B held elsewhere, A goes while B and C both stay, so the
  // cache is not necessarily empty afterwards.
  while (cache.RemoveOldest(true) == 0) {
  }
}

// Multiplies in 64 bits and clamps to the largest int32_t, because SetGlobalCacheLevel takes any
// level from its caller. For example, 8 times a level of 300000000 is 2400000000, which would
// overflow 32 bits and becomes 2147483647 here.
int32_t Limit(int64_t times, int32_t level) {
  return static_cast<int32_t>(std::min<int64_t>(times * level, 0x7FFFFFFF));
}

RavETccbCache& Tccb(RavETccbCacheId id) { return RavEGetGlobalTccbCache(id); }

// Turns a cache id into a plain function of one signature, so that caches of different types can
// share the pointer column of kNamedCaches.
template <RavETccbCacheId id>
int16_t RemoveTccb(const RavZCacheManKey& key) {
  return Tccb(id).Remove(key, true);
}
int16_t RemoveGainMap(const RavZCacheManKey& key) { return RavEGetGlobalGainMapCache().Remove(key, true); }
int16_t RemovePreview(const RavZCacheManKey& key) { return RavEGetGlobalPreviewCache().Remove(key, true); }

// Pairs a cache name with the function that removes one key from that cache.
// GlobalCacheMaintenance compares the text of the name with the one stored in a list element, so a
// row must spell its name exactly as the listing does.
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

// Sets the entry limits first and then empties each cache group whose keep bit is clear. With
// keepMask 0x09 and level 2, the Bayer input and the three demosaic caches keep their entries and
// the other groups are emptied. The preview cache is not touched here.
int16_t RavEDevelopISManager::SetGlobalCacheLevel(int32_t keepMask, int32_t level) {
  if (level < 0) {
    const uint64_t physical = RavYTccbManager::GetPhysicalMemory();
    // The bounds are 1124 MiB and 2148 MiB, each 100 MiB above a whole number of GiB. A machine
    // reporting 1024 MiB gets level 1, 2048 MiB gets level 2 and 4096 MiB gets level 3.
    level = physical < kLevel1Below ? 1 : physical < kLevel2Below ? 2 : 3;
  }
  // Level 0 overrides the caller's mask, so every group below is emptied whatever keepMask asked
  // for.
  const int32_t mask = level > 0 ? keepMask : 0;
  RavESetGlobalCacheKeepMask(mask);

  // A limit of 0 (level 0) is refused by the caches: their limits stay.
  Tccb(RavETccbCacheId::kBayerInput).SetMaxCount(level);
  Tccb(RavETccbCacheId::kScanMax).SetMaxCount(level);
  // This limit is a fixed entry count that does not follow the level, so it is set even at level
  // 0.
  RavEGetGlobalScanMaxCache().SetMaxCount(kMaximaLimit);
  Tccb(RavETccbCacheId::kAfterTMC).SetMaxCount(level);
  Tccb(RavETccbCacheId::kDemosaic1).SetMaxCount(level);
  Tccb(RavETccbCacheId::kDemosaic2).SetMaxCount(Limit(2, level));
  // The suffix of a cache name is not its multiplier: the caches ending in 2 get twice the level
  // and those ending in 4 get eight times. Level 3 thus allows 3, 6 and 24 entries in the three
  // demosaic caches.
  Tccb(RavETccbCacheId::kDemosaic4).SetMaxCount(Limit(8, level));
  Tccb(RavETccbCacheId::kCopyPen1).SetMaxCount(level);
  Tccb(RavETccbCacheId::kCopyPen2).SetMaxCount(Limit(2, level));
  Tccb(RavETccbCacheId::kCopyPen4).SetMaxCount(Limit(8, level));
  Tccb(RavETccbCacheId::kAfterSharp).SetMaxCount(level);
  Tccb(RavETccbCacheId::kAfterZoom).SetMaxCount(level);
  RavEGetGlobalGainMapCache().SetMaxCount(level);

  if ((mask & 0x01) == 0) Empty(Tccb(RavETccbCacheId::kBayerInput));
  if ((mask & 0x02) == 0) Empty(Tccb(RavETccbCacheId::kScanMax));
  // This cache has its own keep bit, apart from bit 0x02 of the other ScanMax cache, so a mask can
  // keep one and drop the other.
  if ((mask & 0x100) == 0) Empty(RavEGetGlobalScanMaxCache());
  if ((mask & 0x04) == 0) Empty(Tccb(RavETccbCacheId::kAfterTMC));
  // One bit governs the three demosaic caches together, and bit 0x10 does the same for the three
  // CopyPen caches.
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

// Works in two steps: it first lists the key and last use of the entries of the caches, then walks
// that list from the least recently used entry and removes by key. The list is a snapshot, so an
// entry may have gone or be in use by the time its turn comes, and the removal's answer decides
// how to go on.
int16_t RavEDevelopISManager::GlobalCacheMaintenance() {
  RavEGlobalCacheSystem& system = RavEGetGlobalCacheSystem();
  if (system.GetAvailableMemory() >= kEnoughMemory) return 1;

  RavEGlobalCacheMaintenanceList list;
  // The elements are allocated with new while the caches are listed and nothing below deletes
  // them, so the list has to own them.
  list.m_ownsElements = 1;
  for (int32_t i = 0; i < kRavETccbCacheCount; ++i) {
    const auto id = static_cast<RavETccbCacheId>(i);
    RavEAddCacheMaintenanceElements(Tccb(id), RavEGetGlobalCacheName(id), list);
  }
  RavEAddCacheMaintenanceElements(RavEGetGlobalGainMapCache(), kRavEGainMapCacheName, list);
  if (RavEGetPreviewCacheSwitch() != 0) {
    RavEAddCacheMaintenanceElements(RavEGetGlobalPreviewCache(), kRavEPreviewCacheName, list);
  }

  // This start value is also the answer when the list runs out before another status is set, for
  // instance with no entries at all or after a single removal that did not free enough.
  int16_t status = 1;
  int32_t removed = 0;
  const int32_t n = list.GetCount();
  for (int32_t i = 0; i < n; ++i) {
    const RavEGlobalCacheMaintenanceElement* e = list.GetElementAt(i);
    // A broken element is noted and skipped. The -1 lasts to the end unless a later entry sets
    // another status.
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
    // A cache that is listed above but has no row in kNamedCaches ends up here: its entries are
    // reported and passed over, so they are never evicted. A new cache therefore needs both the
    // listing and a row.
    if (cache == nullptr) {
      RavZDebugAssert(0, ".\\RavEDevelopISManager", 671,
                      "RavEDevelopISManager::GlobalCacheMaintenance() : GlobalCacheMan "
                      "のオブジェクトが特定できません。不完全にコードが追加された可能性があります。",
                      0);
      continue;
    }
    // The preview entries were listed under an earlier reading of the switch, so it is read again
    // before one is removed. Finding it off ends the whole walk, not just this entry.
    if (cache->remove == &RemovePreview && RavEGetPreviewCacheSwitch() == 0) {
      status = 2;
      break;
    }
    const int16_t result = cache->remove(e->m_key);
    // A positive answer means that this key freed nothing, so the walk goes on without counting
    // it. A negative one ends the walk with status 2, leaving newer entries alone.
    if (result > 0) continue;
    if (result < 0) {
      status = 2;
      break;
    }
    ++removed;
    // Compaction has to come before the new reading, so that the figure tested below reflects the
    // removal.
    system.CompactTileMemory();
    const int64_t available = system.GetAvailableMemory();
    // The cap is tested before the memory figure, so a second removal ends with 0 even if memory
    // is still short. If the first removal brings 150 MiB to 180 and the second brings 195, the
    // answer is 0 although 200 was not reached.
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

// --- The manager's state ---------------------------------------------------------------

namespace {

constexpr const char* kManagerLockFile = kRavEDevelopISManagerLockFile;

// Lines the lock guards record, one per operation.
constexpr int32_t kLineResetChain = 950;
constexpr int32_t kLineGetInputImageInfo = 3223;
constexpr int32_t kLineGetInputRawInfo = 3233;
constexpr int32_t kLineGetImageRect = 3248;
constexpr int32_t kLineGetValidRect = 3283;
constexpr int32_t kLineGetInputOrientation = 3350;
constexpr int32_t kLineGetInputOrientation2 = 3364;
constexpr int32_t kLineGetInputCFALayout = 3376;
constexpr int32_t kLineIsCached = 3402;
constexpr int32_t kLineSetDevelopParam = 3481;

// The profiler is a function-local static: it is made on the first comparison and shared by all
// managers in the process.
RavYPerformanceProfiler& CompareProfiler() {
  static RavYPerformanceProfiler profiler(
      "RavEDevelopISManager::SetDevelopParam() : RavBRawReadParam != にかかる時間");
  return profiler;
}

bool InSwitchRange(int32_t value) { return value >= 0 && value <= 2; }

}  // namespace

// Assigning a fresh record first discards whatever the caller's record held, so the outcome does
// not depend on its earlier contents. A null record is ignored.
void RavESetDefaultDevelopParam(RavBRawReadParam* record) {
  if (!record) return;
  *record = RavBRawReadParam();
  record->SetBrightness(0, nullptr, nullptr, 0);
  record->SetWB(0, nullptr, nullptr, nullptr, nullptr);
  record->SetTone(0, nullptr, nullptr, nullptr, nullptr);
  record->SetCM(0, nullptr, nullptr, nullptr, nullptr, nullptr);
}

RavEDevelopISManager::RavEDevelopISManager() {
  m_blockSemaphore.CreateObject();
  CopyThreadDefaults(true);
  m_gainMapParamSet = 0;
  m_dodgingValid = 0;
  // A null parameter installs the default record, and -2, 1 and 1 repeat the initial values of the
  // three fields. It comes before ResetChain, which leaves the parameter as it is.
  SetDevelopParam(nullptr, -2, 1, 1);
  ResetChain();

  // A cache folder, when the engine was given one, goes to the demosaic
  // result cache that keeps files.  Repeating this changes nothing.
  RavYPathSpecDirA folder;
  if (RavEGetGlobalCacheFolder(&folder) == 0) {
    // The cache pointer may be null, in which case the folder is simply not used.
    if (RavETccbFileCache* cache = RavEGetGlobalFileCache(RavETccbCacheId::kDemosaic4)) {
      cache->SetFolder(folder);
      cache->SetFolderSet(true);
      cache->SetName("AD4");
    }
  }
}

RavEDevelopISManager::RavEDevelopISManager(const RavEDevelopISManager& other)
    : RavEImageBasicFunctions(),
      RavEImageTypeDefine(),
      RavZColor3DTypeDefine(),
      RavZKX2BasicFunctions(),
      RavZKX2TypeDefine(),
      RavZStorageTools(),
      RavZObjContents() {
  auto& source = const_cast<RavEDevelopISManager&>(other);
  // Locking changes the source, hence the const_cast above. Only the source needs the guard, since
  // no other thread can know the object under construction; its own m_lock starts fresh and is not
  // copied.
  RavZSemaphoreXSpinCountedLock guard(&source.m_lock, __LINE__, kManagerLockFile);
  // Sharing this object makes a build on the duplicate and a build on its source exclude each
  // other, although their manager locks are separate.
  m_blockSemaphore = other.m_blockSemaphore;
  m_developParam = other.m_developParam;
  m_gainMapParam = other.m_gainMapParam;
  m_gainMapParamSet = other.m_gainMapParamSet;
  m_dodgingValid = other.m_dodgingValid;
  m_outputFormat = other.m_outputFormat;
  m_applyFileOrientation = other.m_applyFileOrientation;
  m_lastServerOption = other.m_lastServerOption;
  m_orientation = other.m_orientation;
  m_openPage = other.m_openPage;
  for (int32_t i = 0; i < 4; ++i) m_stageSwitch[i] = other.m_stageSwitch[i];
  m_inputOption = other.m_inputOption;
  for (int32_t i = 0; i < 2; ++i) m_toneSwitch[i] = other.m_toneSwitch[i];
  for (int32_t i = 0; i < kRavEPipelineThreadSlots; ++i) {
    m_threadStage[i] = other.m_threadStage[i];
    m_threadEnabled[i] = other.m_threadEnabled[i];
  }
  // The thread parameters come from the process-wide defaults.
  CopyThreadDefaults(false);
  for (int32_t i = 0; i < kRavEStageThreadPlaces; ++i) {
    m_threadCount[i] = other.m_threadCount[i];
    m_threadMode[i] = other.m_threadMode[i];
  }
  m_input = other.m_input;
  for (int32_t i = 0; i < kRavEDevelopCachingContainers; ++i) m_caching[i] = other.m_caching[i];
  m_rawSide = other.m_rawSide;
  m_builderStages = other.m_builderStages;
  m_demosaicSide = other.m_demosaicSide;
  m_outputSide = other.m_outputSide;
  m_outputSettings = other.m_outputSettings;
  m_refInput = other.m_refInput;
  m_refDemosaic = other.m_refDemosaic;
  m_refGainMap = other.m_refGainMap;
  m_region = other.m_region;
  for (int32_t i = 0; i < 3; ++i) m_warning[i] = other.m_warning[i];
  m_result = other.m_result;
  m_wbReference = other.m_wbReference;
  for (int32_t i = 0; i < 2; ++i) {
    m_asShotGains[i] = other.m_asShotGains[i];
    m_asShotSource[i] = other.m_asShotSource[i];
    m_autoWB[i] = other.m_autoWB[i];
    m_underWaterWB[i] = other.m_underWaterWB[i];
  }
  m_asShotSelect = other.m_asShotSelect;
  m_awbEstimate = other.m_awbEstimate;
  m_scanResult = other.m_scanResult;
  m_autoExposure = other.m_autoExposure;
  m_calcAutoExposure = other.m_calcAutoExposure;
  m_bsObject = other.m_bsObject;
  m_bsRevision = other.m_bsRevision;
  for (int32_t i = 0; i < 3; ++i) m_bsValues[i] = other.m_bsValues[i];
  m_builderFlag1 = other.m_builderFlag1;
  m_builderFlag2 = other.m_builderFlag2;
  // The dirty flag travels with the stages, so a duplicate of a current chain does not have to
  // rebuild it.
  m_dirty = other.m_dirty;
  m_lastFullSize = other.m_lastFullSize;
  m_rebuildAll = other.m_rebuildAll;
  m_displayOutput = other.m_displayOutput;
}

RavEDevelopISManager::~RavEDevelopISManager() = default;

// Without withParameters only the slot parameters are refreshed, and the enable flags and the
// count and mode tables stay untouched. The copy constructor relies on this, having already copied
// the enable flags from its source.
void RavEDevelopISManager::CopyThreadDefaults(bool withParameters) {
  const RavEDevelopThreadDefaults d = RavEGetDevelopThreadDefaults();
  for (int32_t i = 0; i < kRavEPipelineThreadSlots; ++i) {
    if (withParameters) m_threadEnabled[i] = d.slotEnabled[i];
    m_threadParameter[i] = d.slotParameter[i];
  }
  if (!withParameters) return;
  for (int32_t i = 0; i < kRavEStageThreadPlaces; ++i) {
    m_threadCount[i] = d.threadCount[i];
    m_threadMode[i] = d.threadMode[i];
  }
}

RavEDevelopISManager* RavEDevelopISManager::Duplicate() {
  try {
    return new RavEDevelopISManager(*this);
  } catch (...) {
    // Any exception from the copy, not just a failed allocation, becomes null, so callers must
    // test the result.
    return nullptr;
  }
}

// --- Settings ---------------------------------------------------------------------------------

int16_t RavEDevelopISManager::SetDevelopParam(const RavBRawReadParam* param, int32_t outputFormat,
                                              uint8_t applyFileOrientation, int32_t orientation) {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineSetDevelopParam, kManagerLockFile);
  if (param) {
    // The caller may pass the manager's own record, as GetDevelopParam hands it out. Comparing and
    // copying it would then be pointless.
    if (param != &m_developParam) {
      RavYPerformanceScope scope;
      scope.Begin(&CompareProfiler());
      // The comparison has to run before the assignment below, which would make the two records
      // equal. The record is stored even when it compares equal; only the dirty flag depends on
      // the outcome.
      const bool equal = param->IsEqual(m_developParam);
      scope.Stop();
      if (!equal) m_dirty = 1;
      m_developParam = *param;
    }
  } else {
    RavESetDefaultDevelopParam(&m_developParam);
  }
  if (outputFormat != m_outputFormat || applyFileOrientation != m_applyFileOrientation ||
      orientation != m_orientation) {
    m_outputFormat = outputFormat;
    m_applyFileOrientation = applyFileOrientation;
    m_orientation = orientation;
    m_dirty = 1;
  }
  return 0;
}

int16_t RavEDevelopISManager::SetRawReadParam(const RavBRawReadParam& param) {
  // Only the copy is skipped when the record is the manager's own; the set flag is raised either
  // way.
  if (&param != &m_gainMapParam) m_gainMapParam = param;
  m_gainMapParamSet = 1;
  return 0;
}

int16_t RavEDevelopISManager::SetStageSwitches(int32_t switch1, int32_t switch2, int32_t switch3, int32_t switch4,
                                               uint8_t inputOption) {
  // The check precedes the first store, so a refused call such as one with switches 1 and 3 leaves
  // all five values and the dirty flag as they were.
  if (!InSwitchRange(switch1) || !InSwitchRange(switch2)) return -1;
  m_stageSwitch[0] = switch1;
  m_stageSwitch[1] = switch2;
  m_stageSwitch[2] = switch3;
  m_stageSwitch[3] = switch4;
  m_inputOption = inputOption;
  m_dirty = 1;
  return 0;
}

int16_t RavEDevelopISManager::DisablePipelineThreads() {
  for (uint8_t& enabled : m_threadEnabled) enabled = 0;
  m_dirty = 1;
  return 0;
}

int16_t RavEDevelopISManager::ResetStageThreadTables() {
  for (int32_t i = 0; i < kRavEStageThreadPlaces; ++i) {
    m_threadCount[i] = 1;
    m_threadMode[i] = 1;
  }
  m_dirty = 1;
  return 0;
}

int16_t RavEDevelopISManager::SetExposureWarning(double high, double low, double third) {
  if (high != m_warning[0] || low != m_warning[1] || third != m_warning[2]) {
    m_warning[0] = high;
    m_warning[1] = low;
    m_warning[2] = third;
    m_dirty = 1;
  }
  return 0;
}

// Going through the setter leaves the chain clean when the levels are already -1.
int16_t RavEDevelopISManager::ClearExposureWarning() { return SetExposureWarning(-1.0, -1.0, -1.0); }

void RavEDevelopISManager::GetExposureWarning(double* high, double* low, double* third) const {
  if (high) *high = m_warning[0];
  if (low) *low = m_warning[1];
  if (third) *third = m_warning[2];
}

int16_t RavEDevelopISManager::SetRegion(const RavZObjContainer<RavERegion>& region) {
  // Objects are compared by address, not by content, so an equal region held in a different object
  // still marks the chain dirty.
  if (region.GetObject() != m_region.GetObject()) m_dirty = 1;
  m_region = region;
  return 0;
}

int16_t RavEDevelopISManager::ClearRegion() {
  if (m_region) m_dirty = 1;
  m_region = static_cast<RavERegion*>(nullptr);
  return 0;
}

int16_t RavEDevelopISManager::SetBSObject(RavZBSBase* object) {
  if (!object) {
    if (m_bsObject) m_dirty = 1;
    m_bsObject = static_cast<RavZBSBase*>(nullptr);
    return 0;
  }
  // The held copy stands for the given document while the document's
  // revision is the one the copy was made at: the same document, unchanged
  // since (revisions are unique in the process and a copy keeps its
  // original's).  Another document, or this one edited, is taken anew.
  const bool layered = object->GetClassID() == RAVZ_BS_CLASS_LAYER_DOCUMENT;
  const uint64_t revision = layered ? static_cast<const RavZBSLayerDocument*>(object)->GetRevision() : 0;
  // The test for a held object is needed because releasing it leaves m_bsRevision as it was. After
  // a document at revision 7 is set, cleared and set again, the revision alone would match and
  // nothing would be held.
  if (m_bsObject && layered && revision == m_bsRevision) return 0;
  // The chain composites a copy, so later changes of the caller's object
  // reach it only through another SetBSObject.
  RavZObjContainer<RavZBSBase> copy(object->Duplicate());
  if (!copy || copy->GetClassID() != RAVZ_BS_CLASS_LAYER_DOCUMENT) return -1;
  // The new copy is installed only after the checks above have passed, so a refused object leaves
  // the held one and its revision in place.
  m_bsObject = copy;
  m_bsRevision = revision;
  m_dirty = 1;
  return 0;
}

int16_t RavEDevelopISManager::SetWBReference(const RavEWBReference& reference) {
  if (&reference != &m_wbReference) m_wbReference = reference;
  m_dirty = 1;
  return 0;
}

// Puts back the same weights and values that a new RavEWBReference starts with, so the two places
// have to be changed together.
int16_t RavEDevelopISManager::ClearWBReference() {
  m_wbReference.calc = static_cast<RavZWBCalc*>(nullptr);
  m_wbReference.matrix.SetIdentity();
  m_wbReference.weights[0] = 0.1;
  m_wbReference.weights[1] = 0.6;
  m_wbReference.weights[2] = 0.3;
  m_wbReference.values[0] = 8;
  m_wbReference.values[1] = 160;
  m_dirty = 1;
  return 0;
}

int16_t RavEDevelopISManager::SetAsShotWB(double first, double second) {
  m_asShotGains[0] = first;
  m_asShotGains[1] = second;
  // The later of the two as-shot setters decides which pair is selected, and each leaves the other
  // pair's numbers alone. ResetChain uses this by setting the temperature pair last.
  m_asShotSelect = 1;
  m_dirty = 1;
  return 0;
}

int16_t RavEDevelopISManager::SetAsShotWBSource(double temperature, double tint) {
  m_asShotSource[0] = temperature;
  m_asShotSource[1] = tint;
  m_asShotSelect = 0;
  m_dirty = 1;
  return 0;
}

void RavEDevelopISManager::GetAsShotWB(double* first, double* second) const {
  if (first) *first = m_asShotGains[0];
  if (second) *second = m_asShotGains[1];
}

void RavEDevelopISManager::GetAsShotWBSource(double* temperature, double* tint) const {
  if (temperature) *temperature = m_asShotSource[0];
  if (tint) *tint = m_asShotSource[1];
}

// The scan result and the values kept from it are dropped together, so that no value outlives the
// scan behind it. The numbers are the markers for a value not yet computed.
int16_t RavEDevelopISManager::ClearAutoResults() {
  m_scanResult.SetObject(nullptr);
  m_autoExposure = 100.0;
  m_calcAutoExposure = 100.0;
  m_autoWB[0] = m_autoWB[1] = -1.0;
  m_underWaterWB[0] = m_underWaterWB[1] = -1.0;
  return 0;
}

void RavEDevelopISManager::GetAutoResults(double out[6]) const {
  out[0] = m_autoExposure;
  out[1] = m_calcAutoExposure;
  out[2] = m_autoWB[0];
  out[3] = m_autoWB[1];
  out[4] = m_underWaterWB[0];
  out[5] = m_underWaterWB[1];
}

int16_t RavEDevelopISManager::ResetCacheRects() {
  // Starts at index 4, so the first four caching stages keep their rectangles. ReleaseStageCaches
  // covers all eight.
  for (int32_t i = 4; i < kRavEDevelopCachingContainers; ++i) {
    if (RavEImageServerFilterCache* cache = m_caching[i].GetObject()) cache->InvalidateRect(nullptr);
  }
  return 0;
}

// Returns the chain to the state before an input is opened, but keeps the develop parameter, the
// output settings, the switches and the thread tables. The same manager can then open another file
// with its settings intact.
int16_t RavEDevelopISManager::ResetChain() {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineResetChain, kManagerLockFile);
  // 1. Pipeline-thread stages.
  for (auto& slot : m_threadStage) slot = static_cast<RavEISThread*>(nullptr);
  // 2. Every stage container from the input to the last stage, and the
  // extra inputs of the chain.
  m_input = static_cast<RavEImageServerInput*>(nullptr);
  for (auto& cache : m_caching) cache = static_cast<RavEImageServerFilterCache*>(nullptr);
  // 3. With the raw side's and the builders' stages their remembered values
  // go back to their start values.
  m_rawSide = RavEDevelopRawSide();
  m_builderStages = RavEDevelopBuilderStages();
  m_demosaicSide = RavEDevelopDemosaicSide();
  m_outputSide = RavEDevelopOutputSide();
  m_refInput = static_cast<RavEImageServer*>(nullptr);
  m_refDemosaic = static_cast<RavEImageServer*>(nullptr);
  m_refGainMap = static_cast<RavEImageServer*>(nullptr);
  m_result = static_cast<RavEImageServer*>(nullptr);
  m_region = static_cast<RavERegion*>(nullptr);
  // 4-6. White-balance reference, as-shot pairs (the second selected),
  // automatic results, warning levels.
  ClearWBReference();
  SetAsShotWB(1.0, 1.0);
  SetAsShotWBSource(5200.0, 0.003);
  ClearAutoResults();
  m_warning[0] = m_warning[1] = m_warning[2] = -1.0;
  // 7. The next GetLastServer builds everything.
  m_builderFlag1 = 0;
  m_builderFlag2 = 0;
  m_dirty = 1;
  m_lastFullSize = 0;
  m_rebuildAll = 0;
  m_displayOutput = 0;
  return 0;
}

void RavEDevelopISManager::InvalidateAllStages() {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, __LINE__, kManagerLockFile);
  // Both flags are needed: m_rebuildAll asks for every group to be built anew, and m_dirty keeps
  // the next pass from returning at once because nothing changed.
  m_rebuildAll = 1;
  m_dirty = 1;
}

void RavEDevelopISManager::ReleaseStageCaches() {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, __LINE__, kManagerLockFile);
  for (auto& cache : m_caching) {
    // The stages stay in their containers and the chain is not marked dirty; only what they cached
    // is given up.
    if (RavEImageServerFilterCache* stage = cache.GetObject()) stage->InvalidateRect(nullptr);
  }
}

bool RavEDevelopISManager::HasBuiltChain() {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, __LINE__, kManagerLockFile);
  // Does not look at m_dirty, so true means that a chain exists, not that it matches the current
  // settings.
  return m_input && m_result;
}

// --- Questions ----------------------------------------------------------------------------

void RavEDevelopISManager::GetRawToneGains(double out[3]) const {
  for (int32_t i = 0; i < 3; ++i) out[i] = m_rawSide.nlGains[i];
}

uint8_t RavEDevelopISManager::IsCached() {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineIsCached, kManagerLockFile);
  RavEImageServerInput* input = m_input.GetObject();
  if (!input) return 0;
  // A random-access input with layout 1 and no first caching stage in place counts as cached
  // without asking any stage.
  if (input->IsRandomAccess() && input->GetCfaLayout() == 1 && !m_caching[0]) return 1;
  // The first stage with a result settles the answer. Index 5 is not among the stages asked.
  for (int32_t i : {0, 2, 3, 1, 4, 6, 7}) {
    RavEImageServerFilterCache* cache = m_caching[i].GetObject();
    if (cache && cache->HasCachedResult()) return 1;
  }
  return 0;
}

RavEImageInfo* RavEDevelopISManager::GetInputImageInfo() {
  // The guard ends when the method returns, so it does not cover later use of the returned
  // pointer.
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineGetInputImageInfo, kManagerLockFile);
  RavEImageServerInput* input = m_input.GetObject();
  return input ? input->GetImageInfo() : nullptr;
}

RavERawInfo* RavEDevelopISManager::GetInputRawInfo() {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineGetInputRawInfo, kManagerLockFile);
  RavEImageServerInput* input = m_input.GetObject();
  RavEImageInfo* info = input ? input->GetImageInfo() : nullptr;
  return info ? info->GetRawInfo() : nullptr;
}

int32_t RavEDevelopISManager::GetInputOrientation() {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineGetInputOrientation, kManagerLockFile);
  RavEImageServerInput* input = m_input.GetObject();
  RavEImageInfo* info = input ? input->GetImageInfo() : nullptr;
  // The answer 1 covers both a missing input and an input without image information.
  return info ? info->GetOrientation() : 1;
}

int32_t RavEDevelopISManager::GetInputOrientation2() {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineGetInputOrientation2, kManagerLockFile);
  RavEImageServerInput* input = m_input.GetObject();
  RavEImageInfo* info = input ? input->GetImageInfo() : nullptr;
  return info ? info->GetRecordedOrientation() : 1;
}

int32_t RavEDevelopISManager::GetInputCFALayout() {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineGetInputCFALayout, kManagerLockFile);
  RavEImageServerInput* input = m_input.GetObject();
  return input ? input->GetCfaLayout() : -1;
}

void RavEDevelopISManager::GetImageRect(RavZRect* out) {
  if (!out) return;
  // The guard spans the GetLastServer call, so asking for the rectangle can build the chain and
  // hold other threads up meanwhile. The holder below is declared after the guard and is thus
  // released before the lock.
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineGetImageRect, kManagerLockFile);
  RavEImageHolder last;
  if (GetLastServer(&last, 0, 0) == 0 && last) {
    last->GetImageRect(out);
  } else {
    *out = RavZRect();
  }
}

void RavEDevelopISManager::GetValidRect(RavZRect* out) {
  if (!out) return;
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineGetValidRect, kManagerLockFile);
  RavEImageHolder last;
  if (GetLastServer(&last, 0, 0) == 0 && last) {
    last->GetValidRect(out);
  } else {
    *out = RavZRect();
  }
}

int32_t RavEDevelopISManager::ChooseDisplayReduction(int32_t minimum, const int32_t* divisor) {
  RavEImageHolder last;
  if (GetLastServer(&last, 0, 0) != 0 || !last) return -1;
  RavZRect valid;
  last->GetValidRect(&valid);
  // The longer side decides, so a 6000 by 4000 image and its upright version get the same
  // reduction.
  return ChooseHalfReduction(std::max(valid.Width(), valid.Height()), minimum, divisor);
}

int32_t RavEDevelopISManager::ChooseHalfReduction(int32_t size, int32_t minimum, const int32_t* divisor) {
  // The stage is a temporary made just to consult its reduction table; it joins no chain. With
  // size 6000 and minimum 1500, no factor above 4 qualifies, since 6000 / 4 is exactly 1500.
  RavEISDevelopDemosaicHalfBL stage;
  return stage.ChooseReduction(size, minimum, divisor);
}
