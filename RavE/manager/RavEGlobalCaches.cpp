/*
 * Hands out references to the process-wide result caches, building each on its first request. The
 * tiled-image caches sit together in one struct and are picked by id through two switches, one
 * returning the common base type and one the file-capable type. The scan-max, gain-map and preview
 * caches each have a static of their own. The keep mask and preview switch are atomics that merely
 * hold a value, so acting on it is up to the callers.
 */
#include "RavE/manager/RavEGlobalCaches.h"

#include <atomic>

namespace {

struct TccbCaches {
  RavETccbCache bayerInput, scanMax, afterTMC;
  RavETccbFileCache demosaic1, demosaic2, demosaic4;
  RavETccbCache copyPen1, copyPen2, copyPen4, afterSharp, afterZoom;
};

// Initialising a function-local static is thread-safe, so first calls racing on several threads
// still end up with one shared set.
TccbCaches& Caches() {
  static TccbCaches* caches = new TccbCaches;
  return *caches;
}

// Indexed by the numeric value of the id, so the order must follow the enum: id 3 gives
// "Demosaic1".
constexpr const char* kNames[kRavETccbCacheCount] = {
    "BayerInput", "ScanMax",  "AfterTMC", "Demosaic1",  "Demosaic2", "Demosaic4",
    "CopyPen1",   "CopyPen2", "CopyPen4", "AfterSharp", "AfterZoom",
};

std::atomic<int32_t> g_keepMask{0};
std::atomic<uint8_t> g_previewSwitch{0};

}  // namespace

RavETccbCache& RavEGetGlobalTccbCache(RavETccbCacheId id) {
  TccbCaches& c = Caches();
  switch (id) {
    case RavETccbCacheId::kBayerInput: return c.bayerInput;
    case RavETccbCacheId::kScanMax: return c.scanMax;
    case RavETccbCacheId::kAfterTMC: return c.afterTMC;
    case RavETccbCacheId::kDemosaic1: return c.demosaic1;
    case RavETccbCacheId::kDemosaic2: return c.demosaic2;
    case RavETccbCacheId::kDemosaic4: return c.demosaic4;
    case RavETccbCacheId::kCopyPen1: return c.copyPen1;
    case RavETccbCacheId::kCopyPen2: return c.copyPen2;
    case RavETccbCacheId::kCopyPen4: return c.copyPen4;
    case RavETccbCacheId::kAfterSharp: return c.afterSharp;
    // Leaves the switch for the final return, so an id outside the enum also yields the afterZoom
    // cache.
    case RavETccbCacheId::kAfterZoom: break;
  }
  return c.afterZoom;
}

RavETccbFileCache* RavEGetGlobalFileCache(RavETccbCacheId id) {
  TccbCaches& c = Caches();
  switch (id) {
    case RavETccbCacheId::kDemosaic1: return &c.demosaic1;
    case RavETccbCacheId::kDemosaic2: return &c.demosaic2;
    case RavETccbCacheId::kDemosaic4: return &c.demosaic4;
    default: return nullptr;
  }
}

RavZCacheMan<RavEGlobalScanMaxCacheElement>& RavEGetGlobalScanMaxCache() {
  static auto* cache = new RavZCacheMan<RavEGlobalScanMaxCacheElement>;
  return *cache;
}

RavZCacheMan<RavEGlobalGainMapCacheElement>& RavEGetGlobalGainMapCache() {
  static auto* cache = new RavZCacheMan<RavEGlobalGainMapCacheElement>;
  return *cache;
}

RavZCacheMan<RavZBSPreviewBaseCache>& RavEGetGlobalPreviewCache() {
  static auto* cache = new RavZCacheMan<RavZBSPreviewBaseCache>;
  return *cache;
}

const char* RavEGetGlobalCacheName(RavETccbCacheId id) {
  const auto i = static_cast<int32_t>(id);
  return i >= 0 && i < kRavETccbCacheCount ? kNames[i] : nullptr;
}

int32_t RavEGetGlobalCacheKeepMask() { return g_keepMask.load(); }
void RavESetGlobalCacheKeepMask(int32_t mask) { g_keepMask.store(mask); }

uint8_t RavEGetPreviewCacheSwitch() { return g_previewSwitch.load(); }
void RavESetPreviewCacheSwitch(uint8_t on) { g_previewSwitch.store(on); }
