/*
 * Drives the process-wide develop caches through their public calls and checks limits, entry
 * counts, eviction order and the upkeep of the cache folder. The caches are shared by every test
 * in the program, so each fixture empties them and lifts their limits both before and after a
 * test. The level tests work on the real caches, with only the memory size overridden. The
 * maintenance tests also install a fake system and a fake tick, so memory figures, files, dates
 * and time are set by hand; both are taken out again before the fixture is destroyed.
 */
#include "RavE/manager/RavEGlobalCaches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/manager/RavEGlobalCacheMaintenance.h"
#include "RavZ/tccb/RavYTccbManager.h"
#include "platform/rav_path.h"
#include "support/RavTestTempDir.h"

namespace {

constexpr int64_t kMiB = 0x100000;

RavZCacheManKey Key(uint32_t n) {
  RavZCacheManKey k;
  k.AddInt32(n);
  return k;
}

// The thirteen chain caches in the order of their limits.
std::vector<int32_t> Limits() {
  // The expected vectors rely on this order: the scan-max element cache sits third here, between
  // the second and third tile caches, whereas Counts() puts it after all the tile caches. The same
  // index can therefore mean different caches in the two lists.
  std::vector<int32_t> out;
  auto tccb = [](RavETccbCacheId id) { return RavEGetGlobalTccbCache(id).GetMaxCount(); };
  out.push_back(tccb(RavETccbCacheId::kBayerInput));
  out.push_back(tccb(RavETccbCacheId::kScanMax));
  out.push_back(RavEGetGlobalScanMaxCache().GetMaxCount());
  for (int32_t i = 2; i < kRavETccbCacheCount; ++i) out.push_back(tccb(static_cast<RavETccbCacheId>(i)));
  out.push_back(RavEGetGlobalGainMapCache().GetMaxCount());
  return out;
}

std::vector<int32_t> Counts() {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < kRavETccbCacheCount; ++i) {
    out.push_back(RavEGetGlobalTccbCache(static_cast<RavETccbCacheId>(i)).GetCount());
  }
  out.push_back(RavEGetGlobalScanMaxCache().GetCount());
  out.push_back(RavEGetGlobalGainMapCache().GetCount());
  return out;
}

// Returns void because ASSERT_EQ needs it; a failure leaves this helper but not the test that
// called it.
void AddTccbEntry(RavETccbCacheId id, uint32_t key) {
  RavZObjContainer<RavEGlobalTccbCacheElement> e(new RavEGlobalTccbCacheElement);
  ASSERT_EQ(RavEGetGlobalTccbCache(id).Add(Key(key), e), 0);
}

void FillEveryCache() {
  // The keys differ per cache (100, 101, ...), but a second fill uses the same ones again. Entries
  // kept by an earlier step are then met under their own key, and Add must still return 0.
  for (int32_t i = 0; i < kRavETccbCacheCount; ++i) AddTccbEntry(static_cast<RavETccbCacheId>(i), 100 + i);
  RavZObjContainer<RavEGlobalScanMaxCacheElement> maxima(new RavEGlobalScanMaxCacheElement);
  RavEGetGlobalScanMaxCache().Add(Key(1), maxima);
  RavZObjContainer<RavEGlobalGainMapCacheElement> gains(new RavEGlobalGainMapCacheElement);
  RavEGetGlobalGainMapCache().Add(Key(2), gains);
}

// Every cache empty with the start limit.
void ResetCaches() {
  // Level 0 empties the caches but does not touch their limits, so the limits are raised by hand
  // below. It also leaves the keep mask at 0.
  RavEDevelopISManager::SetGlobalCacheLevel(0, 0);
  for (int32_t i = 0; i < kRavETccbCacheCount; ++i) {
    RavEGetGlobalTccbCache(static_cast<RavETccbCacheId>(i)).SetMaxCount(0x7FFFFFFF);
  }
  RavEGetGlobalScanMaxCache().SetMaxCount(0x7FFFFFFF);
  RavEGetGlobalGainMapCache().SetMaxCount(0x7FFFFFFF);
}

class CacheLevelTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetCaches(); }
  void TearDown() override {
    // The override is static and would outlive the fixture, so it goes back to 0 here.
    RavYTccbManager::SetMemoryOverride(0);
    ResetCaches();
  }
};

TEST_F(CacheLevelTest, LimitsAndEmptying) {
  FillEveryCache();
  ASSERT_EQ(RavEDevelopISManager::SetGlobalCacheLevel(0, 2), 0);
  // Most limits are the level times 1, 2 or 8: level 2 gives 2, 4 and 16, level 3 gives 3, 6 and
  // 24. The scan-max element cache has 10240 at both levels.
  EXPECT_EQ(Limits(), (std::vector<int32_t>{2, 2, 10240, 2, 2, 4, 16, 2, 4, 16, 2, 2, 2}));
  EXPECT_EQ(Counts(), std::vector<int32_t>(13, 0));

  FillEveryCache();
  ASSERT_EQ(RavEDevelopISManager::SetGlobalCacheLevel(0x1FF, 3), 0);
  EXPECT_EQ(Limits(), (std::vector<int32_t>{3, 3, 10240, 3, 3, 6, 24, 3, 6, 24, 3, 3, 3}));
  // With all nine mask bits set, changing the level from 2 to 3 changes the limits and drops no
  // entry.
  EXPECT_EQ(Counts(), std::vector<int32_t>(13, 1));
  EXPECT_EQ(RavEGetGlobalCacheKeepMask(), 0x1FF);

  // One group kept: the three demosaic caches.
  RavEDevelopISManager::SetGlobalCacheLevel(0x08, 3);
  EXPECT_EQ(Counts(), (std::vector<int32_t>{0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));

  // Level 0 keeps nothing whatever the mask and leaves the limits.
  FillEveryCache();
  RavEDevelopISManager::SetGlobalCacheLevel(0xFF, 0);
  EXPECT_EQ(RavEGetGlobalCacheKeepMask(), 0);
  EXPECT_EQ(Counts(), std::vector<int32_t>(13, 0));
  EXPECT_EQ(Limits(), (std::vector<int32_t>{3, 3, 10240, 3, 3, 6, 24, 3, 6, 24, 3, 3, 3}));
}

TEST_F(CacheLevelTest, AutomaticLevelFromPhysicalMemory) {
  const struct {
    int64_t memory;
    int32_t level;
  } cases[] = {{1024 * kMiB, 1}, {2147483648, 2}, {0x86400000, 3}};
  for (const auto& c : cases) {
    RavYTccbManager::SetMemoryOverride(c.memory);
    // Level -1 asks for the level to be chosen from the memory size. 2048 MiB still gives 2, while
    // 0x86400000 bytes (2148 MiB) gives 3.
    RavEDevelopISManager::SetGlobalCacheLevel(0x1FF, -1);
    // This cache's limit is the level times one, so it shows directly which level was chosen.
    EXPECT_EQ(RavEGetGlobalTccbCache(RavETccbCacheId::kBayerInput).GetMaxCount(), c.level) << c.memory;
    EXPECT_EQ(RavEGetGlobalCacheKeepMask(), 0x1FF);
  }
}

TEST_F(CacheLevelTest, EntryHeldByAnotherThreadEndsTheEmptying) {
  RavETccbCache& cache = RavEGetGlobalTccbCache(RavETccbCacheId::kAfterSharp);
  AddTccbEntry(RavETccbCacheId::kAfterSharp, 1);
  AddTccbEntry(RavETccbCacheId::kAfterSharp, 2);  // the newer entry, behind the held one

  std::mutex m;
  std::condition_variable cv;
  bool holding = false, release = false;
  std::thread holder([&] {
    RavZObjContainer<RavEGlobalTccbCacheElement> mine;
    // Declared after the container and so destroyed before it; the entry stays locked until the
    // thread's function returns.
    RavZObjContainerLock lock;
    ASSERT_EQ(cache.Lookup(Key(1), &mine, &lock, false, false, nullptr), 0);
    std::unique_lock<std::mutex> guard(m);
    holding = true;
    cv.notify_all();
    // The predicate guards against spurious wake-ups and against a release set before the wait
    // began. The wait gives up the mutex but not the cache entry's lock.
    cv.wait(guard, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> guard(m);
    cv.wait(guard, [&] { return holding; });
  }
  // Meeting a held entry is not an error: the call still returns 0.
  EXPECT_EQ(RavEDevelopISManager::SetGlobalCacheLevel(0, 2), 0);
  EXPECT_EQ(cache.GetCount(), 2);  // the oldest is held: nothing was removed
  {
    std::lock_guard<std::mutex> guard(m);
    release = true;
  }
  cv.notify_all();
  // The join guarantees that the entry's lock is gone before the second emptying.
  holder.join();
  RavEDevelopISManager::SetGlobalCacheLevel(0, 2);
  EXPECT_EQ(cache.GetCount(), 0);
}

// --- eviction and the cache folder, with injected figures ----------------------------

class FakeCacheSystem : public RavEGlobalCacheSystem {
 public:
  // Hands out the figures in turn and repeats the last one for good: {100, 250} answers 100, 250,
  // 250, ... An empty list answers 0, which stands for no figure.
  int64_t GetAvailableMemory() override {
    ++memoryQueries;
    if (memory.empty()) return 0;
    const int64_t m = memory.front();
    if (memory.size() > 1) memory.erase(memory.begin());
    return m;
  }
  int64_t GetFreeSpace(const RavYPathSpecDirA&) override { return freeSpace; }
  int16_t SearchFiles(RavZListTemplate<RavYPathSpecA>& list, const RavYPathSpecDirA&) override {
    ++searches;
    for (const RavYPathSpecA& f : files) list.AddTail(f);
    return files.empty() ? -1 : 0;
  }
  // Records the name but leaves the file in the list, so the next search finds it again.
  int16_t DeleteFile(const RavYPathSpecA& path) override {
    deleted.push_back(std::string(path.GetFileName()));
    return 0;
  }
  int64_t GetMicroseconds() override { return now; }
  void CompactTileMemory() override { ++compactions; }

  // One file per (size, minute of its date); names f0, f1, ... in order.
  void AddFile(uint64_t size, int minute) {
    RavYPathSpecA p;
    // The number is the current list size, so clearing the list restarts the names at f0.
    p.SetFileName(("/cache/f" + std::to_string(files.size()) + ".icf").c_str());
    p.m_size = size;
    p.m_modifiedTime.SetFields(2020, 1, 1, 10, minute, 0);
    files.push_back(p);
  }

  std::vector<int64_t> memory;
  int memoryQueries = 0;
  int64_t freeSpace = 0;
  std::vector<RavYPathSpecA> files;
  int searches = 0;
  std::vector<std::string> deleted;
  int64_t now = 1000000;
  int compactions = 0;
};

DWORD g_tick = 1000;
DWORD FakeTick() { return g_tick; }

class MaintenanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCaches();
    // The fixture owns the fake and passes a plain pointer, so TearDown must withdraw it before
    // the fixture goes.
    RavESetGlobalCacheSystem(&fake);
    RavZSetTickSource(&FakeTick);
    RavEResetGlobalCacheTimers();
    RavESetGlobalCacheTickRegistered(false);
    RavYPathSpecDirA folder;
    folder.SetPath((dir.path() + "/").c_str());
    RavESetGlobalCacheFolder(&folder);
  }
  void TearDown() override {
    RavESetGlobalCacheFolder(nullptr);
    RavZSetTickSource(nullptr);
    RavESetGlobalCacheSystem(nullptr);
    ResetCaches();
  }
  FakeCacheSystem fake;
  RavTestTempDir dir;
};

TEST_F(MaintenanceTest, EvictionRemovesTheLeastRecentlyUsed) {
  const struct {
    std::vector<int64_t> memory;
    // 1 when nothing had to be done, 0 after removals, -1 when the memory figure fails after a
    // removal.
    int16_t status;
    std::vector<int32_t> left;  // entries left in AfterZoom, BayerInput, Demosaic1
  } cases[] = {
      {{200 * kMiB}, 1, {1, 1, 1}},             // enough memory: nothing looked at
      {{100 * kMiB}, 0, {0, 0, 1}},             // short: the two oldest go
      {{100 * kMiB, 250 * kMiB}, 0, {0, 1, 1}},  // enough after the first removal
      {{100 * kMiB, 0}, -1, {0, 1, 1}},          // no figure after a removal
  };
  for (const auto& c : cases) {
    // Oldest first, in three different caches.
    g_tick += 10;
    AddTccbEntry(RavETccbCacheId::kAfterZoom, 1);
    g_tick += 10;
    AddTccbEntry(RavETccbCacheId::kBayerInput, 2);
    g_tick += 10;
    AddTccbEntry(RavETccbCacheId::kDemosaic1, 3);
    fake.memory = c.memory;
    fake.compactions = 0;
    EXPECT_EQ(RavEDevelopISManager::GlobalCacheMaintenance(), c.status) << c.memory.size();
    EXPECT_EQ(RavEGetGlobalTccbCache(RavETccbCacheId::kAfterZoom).GetCount(), c.left[0]);
    EXPECT_EQ(RavEGetGlobalTccbCache(RavETccbCacheId::kBayerInput).GetCount(), c.left[1]);
    EXPECT_EQ(RavEGetGlobalTccbCache(RavETccbCacheId::kDemosaic1).GetCount(), c.left[2]);
    // One compaction per removed entry: {0, 1, 1} left means 3 - 0 - 1 - 1 = 1.
    EXPECT_EQ(fake.compactions, 3 - c.left[0] - c.left[1] - c.left[2]);
    // The next case adds the same keys and expects to start from empty caches.
    ResetCaches();
  }
}

TEST_F(MaintenanceTest, FolderKeepsTheNewestFilesWithinTheLimit) {
  constexpr uint64_t kGiB = 1024 * kMiB;
  // 3 GiB of files with 1 GiB free: 3.5 GiB allowed, nothing goes.
  fake.AddFile(kGiB, 1);
  fake.AddFile(2 * kGiB, 2);
  fake.freeSpace = kGiB;
  EXPECT_EQ(RavE::GlobalCacheDirectoryMaintenance(false), 0);
  EXPECT_TRUE(fake.deleted.empty());

  // 100 MiB with no free space: 64 MiB allowed.  Ten files of 10 MiB, given
  // newest first, and one of unknown size that is the oldest of all.
  fake.files.clear();
  for (int i = 0; i < 10; ++i) fake.AddFile(10 * kMiB, 59 - i);
  fake.AddFile(~uint64_t{0}, 0);
  fake.freeSpace = 0;
  EXPECT_EQ(RavE::GlobalCacheDirectoryMaintenance(false), 0);
  // Six files make 60 MiB and a seventh would make 70, so f0 to f5 stay. The file of unknown size,
  // f10, is neither counted nor deleted, although it is the oldest.
  EXPECT_EQ(fake.deleted, (std::vector<std::string>{"f6.icf", "f7.icf", "f8.icf", "f9.icf"}));

  // Unknown free space: the 10 GiB limit.
  fake.deleted.clear();
  fake.freeSpace = -1;
  EXPECT_EQ(RavE::GlobalCacheDirectoryMaintenance(false), 0);
  EXPECT_TRUE(fake.deleted.empty());

  // Delete all, the unknown size included.
  EXPECT_EQ(RavE::GlobalCacheDirectoryMaintenance(true), 0);
  // All eleven are found because the fake kept the four deleted earlier in its list.
  EXPECT_EQ(fake.deleted.size(), 11u);

  RavESetGlobalCacheFolder(nullptr);
  EXPECT_EQ(RavE::GlobalCacheDirectoryMaintenance(true), -1);
}

TEST_F(MaintenanceTest, TriggerRunsAtMostOncePerMinute) {
  // With no files the fake's search would return -1.
  fake.AddFile(kMiB, 1);
  EXPECT_EQ(RavEMaintainCachesNow(), 0);
  fake.now += 59000000;
  EXPECT_EQ(RavEMaintainCachesNow(), 1);
  EXPECT_EQ(fake.searches, 1);
  // 61 seconds after the first run. The refused call at 59 seconds did not restart the minute, or
  // only 2 seconds would have passed.
  fake.now += 2000000;
  EXPECT_EQ(RavEMaintainCachesNow(), 0);
  EXPECT_EQ(fake.searches, 2);

  // With the periodic tick registered the trigger leaves the work to it.
  RavESetGlobalCacheTickRegistered(true);
  fake.now += 100000000;
  // 100 seconds have passed, yet the call is refused and no search is made.
  EXPECT_EQ(RavEMaintainCachesNow(), 1);
  EXPECT_EQ(fake.searches, 2);
  RavESetGlobalCacheTickRegistered(false);
}

TEST_F(MaintenanceTest, FileCacheEntryPath) {
  RavECacheMan<RavEGlobalTccbCacheElement> cache;
  cache.SetName("AD4");
  RavYPathSpecDirA folder;
  folder.SetPath((dir.path() + "/").c_str());
  cache.SetFolder(folder);
  RavZCacheManKey key;
  ASSERT_EQ(key.SetString("23456789ABCDZ"), 0);
  RavYPathSpecA path;
  ASSERT_EQ(cache.GetFilePath(&path, key), 0);
  std::string posix;
  ASSERT_TRUE(RavPlatformToPosixPath(path.GetPathA(), &posix));
  // The key's last character names the sub-folder, and the file name is the cache's name, the
  // whole key and the extension: AD4 + 23456789ABCDZ + .icf under Z.
  EXPECT_EQ(posix, dir.path() + "/Z/AD423456789ABCDZ.icf");

  // Storing needs the folder switch; the write then makes the sub-folder.
  RavZObjContainer<RavEGlobalTccbCacheElement> entry(new RavEGlobalTccbCacheElement);
  ASSERT_EQ(cache.Add(key, entry), 0);
  // Without the switch the store is refused before anything is made on disk, as the absent
  // sub-folder shows.
  EXPECT_EQ(cache.GetExtra(&entry), -1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("Z")));
  cache.SetFolderSet(true);
  EXPECT_NE(cache.GetExtra(&entry), 0);  // no cache file can be written yet
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("Z")));
}

}  // namespace
