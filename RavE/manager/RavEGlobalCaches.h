// The engine's global result caches: thirteen process-wide caches of chain
// results, one per caching position of a development chain, and one of
// preview images.  Entries are keyed by the cache key a stage computes from
// its whole upstream chain and parameters, so an entry is found again only
// when everything upstream is equal.
//
// The caches are made on first use and never destroyed, so that stages
// released during static destruction still find them; the engine shut-down
// empties them.  In the codec nothing ever uses them: the keep mask stays 0
// and no cache folder is given.
#pragma once

#include <cstdint>

#include "RavE/manager/RavECacheMan.h"
#include "RavE/awb/RavEISFilterScanMax.h"
#include "RavE/manager/RavEGlobalTccbCacheElement.h"
#include "RavE/filters/RavEISFilterPIPEC.h"
#include "RavZ/bitmap/RavZBSPreviewBase.h"
#include "RavZ/foundation/RavZCacheMan.h"

// The eleven caches of tiled images, in the order of their limits.
enum class RavETccbCacheId : int32_t {
  kBayerInput,
  kScanMax,
  kAfterTMC,
  kDemosaic1,
  kDemosaic2,
  kDemosaic4,
  kCopyPen1,
  kCopyPen2,
  kCopyPen4,
  kAfterSharp,
  kAfterZoom,
};
inline constexpr int32_t kRavETccbCacheCount = 11;

using RavETccbCache = RavZCacheMan<RavEGlobalTccbCacheElement>;
using RavETccbFileCache = RavECacheMan<RavEGlobalTccbCacheElement>;

// Every tiled-image cache through its common base.
RavETccbCache& RavEGetGlobalTccbCache(RavETccbCacheId id);
// The three caches that can keep files (the demosaic results), else null.
RavETccbFileCache* RavEGetGlobalFileCache(RavETccbCacheId id);
RavZCacheMan<RavEGlobalScanMaxCacheElement>& RavEGetGlobalScanMaxCache();
RavZCacheMan<RavEGlobalGainMapCacheElement>& RavEGetGlobalGainMapCache();
RavZCacheMan<RavZBSPreviewBaseCache>& RavEGetGlobalPreviewCache();

// The name under which the maintenance knows a tiled-image cache.
const char* RavEGetGlobalCacheName(RavETccbCacheId id);
// The gain-map cache's and the preview cache's names.
inline constexpr const char kRavEGainMapCacheName[] = "PIPEC";
inline constexpr const char kRavEPreviewCacheName[] = "BSPreview";

// The keep mask: one bit per cache group; a set bit lets the chain use the
// group and keeps it when the level changes.  0 at start.
int32_t RavEGetGlobalCacheKeepMask();
void RavESetGlobalCacheKeepMask(int32_t mask);

// The preview-cache switch: while set, new previews use the preview cache
// and the eviction includes it.  Nothing in the codec sets it.
uint8_t RavEGetPreviewCacheSwitch();
void RavESetPreviewCacheSwitch(uint8_t on);
