/*
 * Keeps the cache folder on disk within a size limit by deleting its oldest cache files. The work
 * starts from a periodic tick or, while no tick is registered, from a direct trigger, and each
 * path spaces its folder passes with its own timer. Both end in GlobalCacheDirectoryMaintenance,
 * which copies the folder path, searches the folder, derives a limit from the free space and
 * deletes what lies beyond it. Clock, disk and file calls go through a replaceable
 * RavEGlobalCacheSystem. Separate locks guard the folder path, the folder pass and the trigger's
 * timer.
 */
#include "RavE/manager/RavEGlobalCacheMaintenance.h"

#include <atomic>
#include <new>

#include "RavE/manager/RavEDevelopISManager.h"
#include "RavY/RavYPathSpecFileKind.h"
#include "RavY/RavYPathSpecUtil.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavY/RavYPhysicalMemory.h"
#include "RavY/RavYThread.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/tccb/RavYTccbSection.h"
#include "host/RavXTccbHost.h"

namespace {

constexpr const char* kRavEGlobalCacheMaintenanceSource = ".\\RavE";

constexpr int64_t kDefaultFolderLimit = 0x280000000;  // 10 GiB
constexpr int64_t kFreeSpaceReserve = 0x20000000;     // 512 MiB
constexpr int64_t kSmallestFolderLimit = 0x4000000;   // 64 MiB
// Marks a size that could not be learnt, for a single file as well as for a volume's free space.
constexpr uint64_t kUnknownSize = ~uint64_t{0};
constexpr int64_t kTickFolderInterval = 30000000;     // 30 s
constexpr int64_t kTriggerFolderInterval = 60000000;  // 60 s

// Made on first use and never destroyed, like the locks and the folder below, so late callers at
// process exit still find it alive.
RavEGlobalCacheSystem& MachineSystem() {
  static RavEGlobalCacheSystem* system = new RavEGlobalCacheSystem;
  return *system;
}
std::atomic<RavEGlobalCacheSystem*> g_cacheSystem{nullptr};

RavZSemaphoreXSpin& FolderLock() {
  static RavZSemaphoreXSpin* lock = new RavZSemaphoreXSpin;
  return *lock;
}
RavZSemaphoreXSpin& TriggerLock() {
  static RavZSemaphoreXSpin* lock = new RavZSemaphoreXSpin;
  return *lock;
}
RavZSemaphoreXSpin& CacheFolderLock() {
  static RavZSemaphoreXSpin* lock = new RavZSemaphoreXSpin;
  return *lock;
}
RavYPathSpecDirA& CacheFolder() {
  static RavYPathSpecDirA* folder = new RavYPathSpecDirA;
  return *folder;
}

// While this is set, RavEMaintainCachesNow leaves the folder to the tick.
std::atomic<bool> g_tickRegistered{false};
// When the folder upkeep last ran from the tick and from the trigger
// (microseconds); the flags say whether it ever did.
int64_t g_tickLastRun = 0;
bool g_tickRan = false;
int64_t g_triggerLastRun = 0;
bool g_triggerRan = false;

// One found cache file, ordered by its last change.
class RavEPathSpecA_UpdateTime : public RavZListElement {
 public:
  explicit RavEPathSpecA_UpdateTime(RavYPathSpecA* path) : m_path(path) {}
  ~RavEPathSpecA_UpdateTime() override = default;

  bool operator<(const RavEPathSpecA_UpdateTime& other) const {
    return m_path->m_modifiedTime.IsBefore(other.m_path->m_modifiedTime);
  }

  // Borrowed from the search result, which has to outlive the element.
  RavYPathSpecA* m_path;
};

using FileList = RavZListSorted<RavZList, RavEPathSpecA_UpdateTime, RavEPathSpecA_UpdateTime>;

// The delete's status is dropped: a file that cannot be removed stays, and the pass goes on with
// the next one.
void DeleteProfiled(RavEGlobalCacheSystem& system, const RavYPathSpecA& path) {
  RAVY_PERFORMANCE_SCOPE("RavE::GlobalCacheDirectoryMaintenance() : RavYPathSpecUtil::DeleteFile() にかかる時間");
  system.DeleteFile(path);
}

// total + free - 512 MiB, at least 64 MiB, without overflow.
int64_t AllowedSize(uint64_t total, int64_t freeSpace) {
  uint64_t sum = 0;
  // A sum too large for a signed 64-bit value means ample room, so the upper limit of 10 GiB
  // applies.
  if (__builtin_add_overflow(total, static_cast<uint64_t>(freeSpace), &sum) || sum > INT64_MAX) {
    return kDefaultFolderLimit;
  }
  // With 3 GiB of cache files and 1 GiB free the limit is 3.5 GiB; with 100 MiB of files and 200
  // MiB free the value is negative and rises to 64 MiB.
  int64_t value = static_cast<int64_t>(sum) - kFreeSpaceReserve;
  if (value < kSmallestFolderLimit) value = kSmallestFolderLimit;
  return value < kDefaultFolderLimit ? value : kDefaultFolderLimit;
}

int16_t TickCallback(void* /*userData*/, int32_t /*argument*/) { return RavEGlobalCacheTick(); }

}  // namespace

// --- system figures --------------------------------------------------------------------

int64_t RavEGlobalCacheSystem::GetAvailableMemory() { return RavYGetPhysicalMemoryProvider()->GetAvailableMemory(); }

int64_t RavEGlobalCacheSystem::GetFreeSpace(const RavYPathSpecDirA& folder) {
  const uint64_t free = folder.GetFreeSpace();
  // -1 stands for unknown free space; the folder pass then keeps its default limit.
  return free == kUnknownSize || free > INT64_MAX ? -1 : static_cast<int64_t>(free);
}

int16_t RavEGlobalCacheSystem::SearchFiles(RavZListTemplate<RavYPathSpecA>& list, const RavYPathSpecDirA& folder) {
  const RavYPathSpecFileKind kinds[] = {RavYPathSpecFileKind(".icf"), RavYPathSpecFileKind(".kxi")};
  return RavYPathSpecUtil::SearchFilesFast(list, folder, kinds, 2, 1);
}

int16_t RavEGlobalCacheSystem::DeleteFile(const RavYPathSpecA& path) { return RavYPathSpecUtil::DeleteFile(path); }

int64_t RavEGlobalCacheSystem::GetMicroseconds() {
  return RavYCounterToMicroseconds(RavYQueryPerformanceCounter());
}

void RavEGlobalCacheSystem::CompactTileMemory() {
  RavYTccbSection* section = RavXTccbHost::GetSection();
  if (section != nullptr) section->Maintain();
}

RavEGlobalCacheSystem* RavESetGlobalCacheSystem(RavEGlobalCacheSystem* system) {
  // Hands back the previous pointer without deleting it, so a caller can put it back later; null
  // selects the machine's own system.
  return g_cacheSystem.exchange(system);
}

RavEGlobalCacheSystem& RavEGetGlobalCacheSystem() {
  RavEGlobalCacheSystem* system = g_cacheSystem.load();
  return system != nullptr ? *system : MachineSystem();
}

// --- cache folder ----------------------------------------------------------------------

bool RavEHasGlobalCacheFolder() {
  RavZSemaphoreXSpinCountedLock guard(&CacheFolderLock(), __LINE__, kRavEGlobalCacheMaintenanceSource);
  return CacheFolder().IsValid();
}

int16_t RavEGetGlobalCacheFolder(RavYPathSpecDirA* out) {
  RavZSemaphoreXSpinCountedLock guard(&CacheFolderLock(), __LINE__, kRavEGlobalCacheMaintenanceSource);
  if (!CacheFolder().IsValid()) return -1;
  if (out != nullptr) *out = CacheFolder();
  return 0;
}

void RavESetGlobalCacheFolder(const RavYPathSpecDirA* folder) {
  RavZSemaphoreXSpinCountedLock guard(&CacheFolderLock(), __LINE__, kRavEGlobalCacheMaintenanceSource);
  if (folder != nullptr) {
    CacheFolder() = *folder;
  } else {
    CacheFolder().Clear();
  }
}

// --- folder size limit -----------------------------------------------------------------

int16_t RavE::GlobalCacheDirectoryMaintenance(bool deleteAll) {
  RavYPathSpecDirA folder;
  // Works on a copy, so the path's lock is not held during the slow search and a folder set
  // meanwhile counts from the next pass.
  if (RavEGetGlobalCacheFolder(&folder) != 0) return -1;
  RavZSemaphoreXSpinCountedLock guard(&FolderLock(), 1017, kRavEGlobalCacheMaintenanceSource);
  RAVY_PERFORMANCE_SCOPE("RavE::GlobalCacheDirectoryMaintenance() : かかる時間");
  RavEGlobalCacheSystem& system = RavEGetGlobalCacheSystem();

  RavZListTemplate<RavYPathSpecA> found;
  int16_t searched = -1;
  {
    RAVY_PERFORMANCE_SCOPE("RavE::GlobalCacheDirectoryMaintenance() : RavYPathSpecUtil::SearchFilesFast() にかかる時間");
    searched = system.SearchFiles(found, folder);
  }
  // A failed search ends the pass with 0; -1 is kept for a missing folder or an entry that could
  // not be made or added.
  if (searched != 0) return 0;
  const int32_t n = found.GetCount();
  if (deleteAll) {
    for (int32_t i = 0; i < n; ++i) {
      const RavYPathSpecA* path = found.GetAt(i);
      if (path != nullptr) DeleteProfiled(system, *path);
    }
    return 0;
  }

  FileList byDate;
  // The list frees the elements but not their paths, which belong to the search result declared
  // before it.
  byDate.m_ownsElements = 1;
  uint64_t total = 0;
  for (int32_t i = 0; i < n; ++i) {
    RavYPathSpecA* path = found.GetAt(i);
    if (path == nullptr) continue;
    auto* element = new (std::nothrow) RavEPathSpecA_UpdateTime(path);
    if (element == nullptr) return -1;
    if (byDate.Add(element) != 0) {
      delete element;
      return -1;
    }
    // A size the walk could not learn counts for nothing.
    if (path->m_size != kUnknownSize && __builtin_add_overflow(total, path->m_size, &total)) total = ~uint64_t{0} >> 1;
  }

  int64_t allowed = kDefaultFolderLimit;
  const int64_t freeSpace = system.GetFreeSpace(folder);
  if (freeSpace >= 0) allowed = AllowedSize(total, freeSpace);

  // Newest first: keep files up to the allowed size, delete every older one.
  uint64_t running = 0;
  // The running sum never falls, so once it passes the limit each older file of known size goes
  // too. With a limit of 100 MiB and sizes of 60, 30, 20 and 5 MiB from newest to oldest, the sums
  // are 60, 90, 110 and 115, and the last two are deleted. Files of unknown size are neither
  // counted nor deleted here.
  for (int32_t i = byDate.GetCount() - 1; i >= 0; --i) {
    const RavEPathSpecA_UpdateTime* e = byDate.GetElementAt(i);
    if (e == nullptr || e->m_path->m_size == kUnknownSize) continue;
    if (__builtin_add_overflow(running, e->m_path->m_size, &running)) running = ~uint64_t{0};
    if (running > static_cast<uint64_t>(allowed)) DeleteProfiled(system, *e->m_path);
  }
  return 0;
}

// --- triggers --------------------------------------------------------------------------

int16_t RavEGlobalCacheTick() {
  RavEDevelopISManager::GlobalCacheMaintenance();
  const int64_t now = RavEGetGlobalCacheSystem().GetMicroseconds();
  // The flag lets the first tick run the folder pass at once, whatever the clock reads; later
  // passes wait 30 s, while the call above runs on every tick.
  if (g_tickRan && now - g_tickLastRun < kTickFolderInterval) return 0;
  RavE::GlobalCacheDirectoryMaintenance(false);
  // Set whatever the pass returned, so a failing folder is tried again only after the interval.
  g_tickLastRun = now;
  g_tickRan = true;
  return 0;
}

int16_t RavEMaintainCachesNow() {
  if (g_tickRegistered.load()) return 1;
  bool run = false;
  {
    // The turn is claimed under the lock but the pass runs after its release, so a second caller
    // gets 1 at once instead of waiting for the disk work.
    RavZSemaphoreXSpinCountedLock guard(&TriggerLock(), 1147, kRavEGlobalCacheMaintenanceSource);
    const int64_t now = RavEGetGlobalCacheSystem().GetMicroseconds();
    if (!g_triggerRan || now - g_triggerLastRun > kTriggerFolderInterval) {
      g_triggerLastRun = now;
      g_triggerRan = true;
      run = true;
    }
  }
  return run ? RavE::GlobalCacheDirectoryMaintenance(false) : 1;
}

void RavESetGlobalCacheTickRegistered(bool registered) { g_tickRegistered.store(registered); }
bool RavEIsGlobalCacheTickRegistered() { return g_tickRegistered.load(); }

// Afterwards the next tick, or the next trigger while no tick is registered, runs a folder pass
// without waiting.
void RavEResetGlobalCacheTimers() {
  RavZSemaphoreXSpinCountedLock guard(&TriggerLock(), 1147, kRavEGlobalCacheMaintenanceSource);
  g_tickRan = false;
  g_triggerRan = false;
  g_tickLastRun = 0;
  g_triggerLastRun = 0;
}

RavZThreadServiceCallback RavEGlobalCacheTickCallback() { return &TickCallback; }
