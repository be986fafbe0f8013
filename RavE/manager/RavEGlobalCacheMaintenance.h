// Upkeep of the engine's global result caches: the size limit of the cache
// folder, the periodic tick and the on-demand trigger, with the system
// figures they read (available memory, free disk, the file walk, the clock)
// behind one replaceable object so that tests can set them.
//
// The memory-pressure eviction across the caches is
// RavEDevelopISManager::GlobalCacheMaintenance.
#pragma once

#include <cstdint>

#include "RavY/RavYPathSpecA.h"
#include "RavY/RavYPathSpecDirA.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZThreadService.h"

// The system figures of the cache upkeep.  The default answers from the
// machine; a test installs its own.
class RavEGlobalCacheSystem {
 public:
  virtual ~RavEGlobalCacheSystem() = default;
  // Available physical memory in bytes.
  virtual int64_t GetAvailableMemory();
  // Free bytes on the folder's file system; negative when unknown.
  virtual int64_t GetFreeSpace(const RavYPathSpecDirA& folder);
  // Appends the cache files (".icf" and ".kxi") of the folder and its
  // sub-folders with their sizes and dates; 0 when any was found.
  virtual int16_t SearchFiles(RavZListTemplate<RavYPathSpecA>& list, const RavYPathSpecDirA& folder);
  // Deletes one file; 0 or -1.
  virtual int16_t DeleteFile(const RavYPathSpecA& path);
  // A monotonic clock in microseconds.
  virtual int64_t GetMicroseconds();
  // Compacts the tile memory of the tiled-buffer host's section.
  virtual void CompactTileMemory();
};

// Installs the figures (null restores the machine's); answers the previous.
RavEGlobalCacheSystem* RavESetGlobalCacheSystem(RavEGlobalCacheSystem* system);
RavEGlobalCacheSystem& RavEGetGlobalCacheSystem();

// The global cache folder (empty unless given).  Nothing in the codec gives
// one, so every folder operation answers at once.
bool RavEHasGlobalCacheFolder();
// Copies the folder into out: 0, or -1 when there is none.
int16_t RavEGetGlobalCacheFolder(RavYPathSpecDirA* out);
// Sets (or, with null, clears) the folder.
void RavESetGlobalCacheFolder(const RavYPathSpecDirA* folder);

namespace RavE {
// Keeps the cache folder within its size limit: the newest cache files are
// kept up to the allowed size, older ones deleted; with deleteAll every
// cache file goes.  -1 without a valid folder or when a list element cannot
// be made, else 0 (a failed search deletes nothing).
int16_t GlobalCacheDirectoryMaintenance(bool deleteAll);
}  // namespace RavE

// The periodic job (every second, only with a thread service): the memory
// eviction, then the folder upkeep at most every 30 s.  0.
int16_t RavEGlobalCacheTick();
// The tick in the thread service's callback form.
RavZThreadServiceCallback RavEGlobalCacheTickCallback();
// The on-demand trigger after a cache file was written: 1 when the periodic
// tick is registered or the folder upkeep ran less than 60 s ago; otherwise
// the upkeep's status.
int16_t RavEMaintainCachesNow();
// Whether the periodic tick is registered (set by the engine start-up).
void RavESetGlobalCacheTickRegistered(bool registered);
bool RavEIsGlobalCacheTickRegistered();
// Forgets when the folder upkeep last ran (tests, and the engine start-up).
void RavEResetGlobalCacheTimers();
