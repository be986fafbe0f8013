#include "host/RavXTccbHost.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/rav_dc.h"
#include "platform/rav_messagebox.h"
#include "support/RavTestTempDir.h"
#include "RavY/RavYTccbMemory.h"
#include "RavZ/foundation/RavZAllocationFailures.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZThreadService.h"
#include "RavZ/tccb/RavYTccbManager.h"
#include "RavZ/tccb/RavYTccbSection.h"
#include "RavZ/tccb/RavZTccb.h"

namespace {

constexpr int64_t kMiB = 0x100000;

// Figures the host sees instead of the machine's.
uint64_t g_total = 0;
uint64_t g_available = 0;
uint64_t g_room = UINT64_MAX;
uint64_t g_freeDisk = 0;
int64_t g_micros = 0;
struct Shown {
  std::string text;
  UINT style;
};
std::vector<Shown> g_shown;

void FakeMemory(RavYMemoryStatus* out) {
  out->total = g_total;
  out->available = g_available;
  out->availableVirtual = g_room;
}
uint64_t FakeFreeDisk(const char*) { return g_freeDisk; }
int64_t FakeClock() { return g_micros; }
void NoSleep(uint32_t) {}
void Record(const char* text, UINT style) { g_shown.push_back({text, style}); }

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_total = 1024 * kMiB;
    g_available = 600 * kMiB;
    g_freeDisk = 1024 * kMiB;
    g_micros = 1000000;
    g_shown.clear();
    RavYSetMemoryStatusHook(&FakeMemory);
    RavXTccbHost::SetFreeDiskHook(&FakeFreeDisk);
    RavXTccbHost::SetClockHook(&FakeClock);
    RavXTccbHost::SetSleepHook(&NoSleep);
    RavXTccbHost::SetMessageHook(&Record);
    RavPlatformResetScreenCaps();
    RavXTccbHost::CheckFreeDisk();  // plenty of space: the warning counts restart
  }
  void TearDown() override {
    RavXTccbHost::End();
    RavYSetMemoryStatusHook(nullptr);
    RavXTccbHost::SetFreeDiskHook(nullptr);
    RavXTccbHost::SetClockHook(nullptr);
    RavXTccbHost::SetSleepHook(nullptr);
    RavXTccbHost::SetMessageHook(nullptr);
    RavPlatformResetScreenCaps();
  }

  // Begin as the engine calls it, in the test's folder.
  int16_t Begin(int64_t initial = 10 * kMiB, int32_t cap = 0x30000000, int64_t sizeLimit = -1) {
    return RavXTccbHost::Begin(0x3200000, initial, dir.path().c_str(), true, true, cap, 65536, sizeLimit);
  }

  bool Exists(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }
  size_t FileCount() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++n;
    return n;
  }

  RavTestTempDir dir;
};

TEST_F(HostTest, BudgetFromPhysicalMemory) {
  struct Case {
    uint64_t total;
    uint64_t available;
    int32_t expected;
  };
  const Case cases[] = {
      {1024 * kMiB, 600 * kMiB, 528 * kMiB},  // 1024 - 232 = 792, two thirds
      {256 * kMiB, 100 * kMiB, 69905066},     // the available 100 MiB, two thirds
      {64 * kMiB, 20 * kMiB, 32 * kMiB},      // never below 32 MiB
      {4096 * kMiB, 3000 * kMiB, 768 * kMiB}, // the cap
      // Below the minimum memory and no whole number of blocks: the first
      // pool is the whole budget, which the reservation still holds.
      {292 * kMiB + 1500, 45 * kMiB, 40 * kMiB + 1000},
  };
  for (const Case& c : cases) {
    g_total = c.total;
    g_available = c.available;
    ASSERT_EQ(Begin(10 * kMiB, 768 * kMiB), 0) << c.total;
    EXPECT_EQ(RavXTccbHost::GetBudget(), c.expected) << c.total;
    // The minimum memory asked for, never above the budget.
    EXPECT_EQ(RavXTccbHost::GetWorkingLimit(), std::min<int32_t>(50 * kMiB, c.expected)) << c.total;
    EXPECT_EQ(RavXTccbHost::End(), 0);
  }
}

// Under an address-space limit the pool's budget is at most a quarter of
// the room the limit leaves (never less than 32 MiB): the room left to the rest
// of the process grows with the limit, so a larger limit never starts where
// a smaller one failed, and never leaves less for a development.
TEST_F(HostTest, BudgetTakesAQuarterOfTheAddressSpaceRoom) {
  g_total = 4096 * kMiB;
  g_available = 3000 * kMiB;
  struct Case {
    uint64_t room;
    int32_t expected;
  };
  const Case cases[] = {
      {100 * kMiB, 32 * kMiB}, {200 * kMiB, 50 * kMiB}, {401 * kMiB, 401 * kMiB / 4},
      {2000 * kMiB, 500 * kMiB}, {5000 * kMiB, 768 * kMiB}, {UINT64_MAX, 768 * kMiB},
  };
  int64_t lastLeft = 0;
  for (const Case& c : cases) {
    g_room = c.room;
    ASSERT_EQ(Begin(10 * kMiB, 768 * kMiB), 0) << c.room;
    EXPECT_EQ(RavXTccbHost::GetBudget(), c.expected) << c.room;
    // The pool reserves the budget and one block.
    if (c.room < UINT64_MAX) {
      const int64_t left = static_cast<int64_t>(c.room) - (int64_t{c.expected} + 65536);
      EXPECT_GE(left, lastLeft) << c.room;
      lastLeft = left;
    }
    EXPECT_EQ(RavXTccbHost::End(), 0);
  }
  g_room = UINT64_MAX;
}

// A working folder that cannot be used fails the start with the system's
// reason kept for the caller's message, at once rather than after trying
// every section number.
TEST_F(HostTest, FolderFailuresKeepTheSystemsReason) {
  dir.writeFile("file", "x", 1);
  struct Case {
    std::string folder;
    int16_t status;
    int error;
  };
  const Case cases[] = {
      {dir.file("missing"), RAVX_HOST_ERR_FOLDER, ENOENT},
      {dir.file("file"), RAVX_HOST_ERR_FOLDER, ENOTDIR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RavXTccbHost::Begin(0x3200000, 10 * kMiB, c.folder.c_str(), true, true, 0x30000000, 65536, -1), c.status)
        << c.folder;
    EXPECT_EQ(RavXTccbHost::GetStartError(), c.error) << c.folder;
    EXPECT_FALSE(RavXTccbHost::GetManager().GetPool().IsOpen());
  }
  // A folder where files cannot be made (root may write anywhere).
  const std::string locked = dir.file("locked");
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  if (::access(locked.c_str(), W_OK) != 0) {
    EXPECT_EQ(RavXTccbHost::Begin(0x3200000, 10 * kMiB, locked.c_str(), true, true, 0x30000000, 65536, -1),
              RAVX_HOST_ERR_FOLDER);
    EXPECT_EQ(RavXTccbHost::GetStartError(), EACCES);
  }
  ::chmod(locked.c_str(), 0755);
  // A folder whose path leaves no room for the section files' names.
  std::string deep = dir.path();
  while (deep.size() < 3860) deep += "/" + std::string(200, 'd');
  deep += "/" + std::string(4069 - deep.size() - 1, 'e');
  ASSERT_EQ(deep.size(), 4069u);
  std::error_code made;
  ASSERT_TRUE(std::filesystem::create_directories(deep, made)) << made.message();
  EXPECT_EQ(RavXTccbHost::Begin(0x3200000, 10 * kMiB, deep.c_str(), true, true, 0x30000000, 65536, -1),
            RAVX_HOST_ERR_FOLDER);
  EXPECT_EQ(RavXTccbHost::GetStartError(), ENAMETOOLONG);
  // A process that may open no more files: for the lock (no descriptor
  // left) and for the section files (one left, which the lock takes).
  for (int spare : {0, 1}) {
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest + spare);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int16_t status = Begin();
    const int error = RavXTccbHost::GetStartError();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(status, RAVX_HOST_ERR_CLAIM) << spare;
    EXPECT_EQ(error, EMFILE) << spare;
  }
  g_freeDisk = 10 * kMiB;
  EXPECT_EQ(Begin(), RAVX_HOST_ERR_DISK);
  EXPECT_EQ(RavXTccbHost::GetStartError(), ENOSPC);
  g_freeDisk = 1024 * kMiB;
  ASSERT_EQ(Begin(), 0);
  EXPECT_EQ(RavXTccbHost::GetStartError(), 0);
}

TEST_F(HostTest, FreeDiskNeedsTenMiBBesideTheInitialSection) {
  struct Case {
    uint64_t freeBytes;
    int64_t initial;
    int16_t expected;
  };
  const Case cases[] = {
      {20 * kMiB, 10 * kMiB, 0},
      {20 * kMiB - 1, 10 * kMiB, RAVX_HOST_ERR_DISK},
      {10 * kMiB, 0, RAVX_HOST_ERR_DISK},  // at most 10 MiB fails whatever the section
      {5 * kMiB, 0, RAVX_HOST_ERR_DISK},   // no wrap below 10 MiB
      {10 * kMiB + 1, 0, 0},
  };
  for (const Case& c : cases) {
    g_freeDisk = c.freeBytes;
    EXPECT_EQ(Begin(c.initial), c.expected) << c.freeBytes;
    if (c.expected != 0) {
      EXPECT_FALSE(RavXTccbHost::GetManager().GetPool().IsOpen());
      EXPECT_EQ(FileCount(), 0u);
    }
    RavXTccbHost::End();
  }
}

TEST_F(HostTest, SectionSizeLimitDefaultAndBounds) {
  const std::pair<int64_t, int64_t> cases[] = {
      {-1, 21474836480},  // 65536 x 512,000 blocks, cut to 20 GiB
      {1000, 32 * kMiB},
      {64 * kMiB, 64 * kMiB},
  };
  for (const auto& [arg, expected] : cases) {
    ASSERT_EQ(Begin(10 * kMiB, 0x30000000, arg), 0);
    EXPECT_EQ(RavXTccbHost::GetSectionSizeLimit(), expected) << arg;
    RavXTccbHost::End();
  }
}

TEST_F(HostTest, BeginClaimsFirstNumberAndEndRemovesItsFiles) {
  EXPECT_EQ(RavXTccbHost::End(), 0);  // not started: nothing to do
  const std::new_handler before = std::get_new_handler();

  ASSERT_EQ(Begin(), 0);
  EXPECT_TRUE(RavXTccbHost::IsStarted());
  EXPECT_NE(RavXTccbHost::GetSection(), nullptr);
  EXPECT_EQ(RavXTccbHost::GetSectionName(), "DefaultTCCBSection0000");
  EXPECT_EQ(RavXTccbHost::GetWorkingFolder(), std::filesystem::path(dir.path()).lexically_normal().string() + "/");
  EXPECT_TRUE(Exists("DefaultTCCBSection0000.lck"));
  EXPECT_TRUE(Exists("DefaultTCCBSection0000.vm0"));
  EXPECT_EQ(std::get_new_handler(), &RavXTccbHost::NewHandler);
  EXPECT_EQ(Begin(), -1);  // once per start

  EXPECT_EQ(RavXTccbHost::End(), 0);
  EXPECT_FALSE(RavXTccbHost::IsStarted());
  EXPECT_EQ(RavXTccbHost::GetSection(), nullptr);
  EXPECT_EQ(FileCount(), 0u);
  EXPECT_EQ(std::get_new_handler(), before);
  EXPECT_FALSE(RavXTccbHost::GetManager().GetPool().IsOpen());
}

// Stale sections of every number the host claims are cleaned (9999 is
// never claimed, so never cleaned).
TEST_F(HostTest, StaleSectionsOfClaimedNumbersAreCleaned) {
  for (const char* ext : {".lck", ".vm0", ".vm1", ".tcs"}) {
    for (const char* n : {"0003", "0099", "9998", "9999"})
      dir.writeFile(std::string("DefaultTCCBSection") + n + ext, "x", 1);
  }
  // A stale swap file without its lock file keeps its number from being
  // claimed: the swap file is only ever created new.
  dir.writeFile("DefaultTCCBSection0000.vm0", "x", 1);

  ASSERT_EQ(Begin(), 0);
  EXPECT_EQ(RavXTccbHost::GetSectionName(), "DefaultTCCBSection0001");
  for (const char* ext : {".lck", ".vm0", ".vm1", ".tcs"}) {
    for (const char* n : {"0003", "0099", "9998"})
      EXPECT_FALSE(Exists(std::string("DefaultTCCBSection") + n + ext)) << n << ext;
    EXPECT_TRUE(Exists(std::string("DefaultTCCBSection9999") + ext)) << ext;
  }
  EXPECT_FALSE(Exists("DefaultTCCBSection0000.lck"));
  EXPECT_TRUE(Exists("DefaultTCCBSection0000.vm0"));
}

TEST_F(HostTest, NumberHeldByAnotherProcessIsSkipped) {
  const std::string lck = dir.file("DefaultTCCBSection0000.lck");
  const std::string vm0 = dir.file("DefaultTCCBSection0000.vm0");
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child holds number 0000 the way a running host does, until told.
    const int fd = ::open(lck.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const int vm = ::open(vm0.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const char ok = (fd >= 0 && vm >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 1 : 0;
    if (::write(toParent[1], &ok, 1) != 1) ::_exit(2);
    char done = 0;
    if (::read(toChild[0], &done, 1) != 1) ::_exit(3);
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(toParent[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);

  EXPECT_EQ(Begin(), 0);
  EXPECT_EQ(RavXTccbHost::GetSectionName(), "DefaultTCCBSection0001");
  EXPECT_EQ(RavXTccbHost::End(), 0);
  EXPECT_TRUE(Exists("DefaultTCCBSection0000.lck"));
  EXPECT_TRUE(Exists("DefaultTCCBSection0000.vm0"));

  const char done = 1;
  EXPECT_EQ(::write(toChild[1], &done, 1), 1);
  int status = -1;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
}

TEST_F(HostTest, FailedBeginLeavesNothingAndRetrySucceeds) {
  const std::new_handler before = std::get_new_handler();
  RavPlatformSetScreenCaps(32, 0);  // a display that cannot copy bitmaps
  EXPECT_EQ(Begin(), -1);
  EXPECT_FALSE(RavXTccbHost::IsStarted());
  EXPECT_EQ(RavXTccbHost::GetSection(), nullptr);
  EXPECT_FALSE(RavXTccbHost::GetManager().GetPool().IsOpen());
  EXPECT_EQ(FileCount(), 0u);
  EXPECT_EQ(std::get_new_handler(), before);

  EXPECT_EQ(RavXTccbHost::Begin(0x3200000, 10 * kMiB, "", true, true, 0x30000000, 65536, -1), RAVX_HOST_ERR_FOLDER);
  EXPECT_EQ(RavXTccbHost::Begin(0x3200000, 10 * kMiB, dir.file("missing").c_str(), true, true, 0x30000000, 65536, -1),
            RAVX_HOST_ERR_FOLDER);
  EXPECT_FALSE(RavXTccbHost::GetManager().GetPool().IsOpen());

  RavPlatformResetScreenCaps();
  EXPECT_EQ(Begin(), 0);
  EXPECT_EQ(RavXTccbHost::GetSectionName(), "DefaultTCCBSection0000");
}

TEST_F(HostTest, ThreadServiceOnlyOnRequest) {
  ASSERT_EQ(Begin(), 0);
  EXPECT_FALSE(RavZThreadServiceGlobal());
  RavXTccbHost::End();

  RavXTccbHost::SetCreateThreadService(true);
  ASSERT_EQ(Begin(), 0);
  RavXTccbHost::SetCreateThreadService(false);
  EXPECT_TRUE(RavZThreadServiceGlobal());
  EXPECT_EQ(RavXTccbHost::StartThreadService(4), -1);  // one per host
  EXPECT_EQ(RavXTccbHost::End(), 0);
  EXPECT_FALSE(RavZThreadServiceGlobal());
  EXPECT_EQ(RavXTccbHost::StopThreadService(), -1);
  EXPECT_EQ(FileCount(), 0u);
}

TEST_F(HostTest, NewHandlerGivesUpAtTheTwoHundredthFailureWithinThreeSeconds) {
  // A fresh window: the clock jumps far ahead of any earlier failure.
  g_micros += 10000000;
  for (int i = 1; i < 200; ++i) ASSERT_EQ(RavXTccbHost::NewHandlerStep(), 1) << i;
  EXPECT_EQ(RavXTccbHost::NewHandlerStep(), 0);
  EXPECT_THROW(
      {
        for (int i = 0; i < 200; ++i) RavXTccbHost::NewHandler();
      },
      std::bad_alloc);

  // Failures spread over more than 3 seconds never give up.
  g_micros += 10000000;
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(RavXTccbHost::NewHandlerStep(), 1) << i;
    g_micros += 20000;  // the 151st failure is 3 s after the first: a new window
  }
}

int g_sleeps = 0;
void CountSleep(uint32_t) { ++g_sleeps; }

TEST_F(HostTest, NewHandlerWaitsForAllFailuresTogetherAtMostTwoHundredTimes) {
  RavXTccbHost::SetSleepHook(&CountSleep);
  g_sleeps = 0;
  g_micros += 10000000;
  for (int i = 1; i < 200; ++i) ASSERT_EQ(RavXTccbHost::NewHandlerStep(), 1) << i;
  EXPECT_EQ(RavXTccbHost::NewHandlerStep(), 0);
  EXPECT_EQ(g_sleeps, 199);
  // Given up: every later failure, allocation after allocation, gives up at
  // once and waits no more while failures keep coming within 3 seconds.
  const uint64_t counted = RavZAllocationFailureCount();
  for (int i = 0; i < 1000; ++i) {
    g_micros += 2000000;
    ASSERT_EQ(RavXTccbHost::NewHandlerStep(), 0) << i;
  }
  EXPECT_EQ(g_sleeps, 199);
  EXPECT_EQ(RavZAllocationFailureCount() - counted, 1000u);
  // Three quiet seconds: memory may have come back, the next failure waits.
  g_micros += 3000000;
  EXPECT_EQ(RavXTccbHost::NewHandlerStep(), 1);
  EXPECT_EQ(g_sleeps, 200);
}

// The give-up belongs to the operation that gave up: another operation's
// first failure still waits for memory, and its failures neither count in
// the first one's record nor renew its give-up.
TEST_F(HostTest, NewHandlerGivesUpForItsOwnOperationOnly) {
  g_micros += 10000000;
  RavZAllocationWatch starved;
  for (int i = 1; i < 200; ++i) ASSERT_EQ(RavXTccbHost::NewHandlerStep(), 1) << i;
  ASSERT_EQ(RavXTccbHost::NewHandlerStep(), 0);
  EXPECT_TRUE(starved.Failed());
  int other = -1;
  bool otherFailed = true;
  std::thread([&] {
    RavZAllocationWatch watch;
    other = RavXTccbHost::NewHandlerStep();
    otherFailed = watch.Failed();
  }).join();
  EXPECT_EQ(other, 1);
  EXPECT_FALSE(otherFailed);
  // A job the starved operation queues works for it, and gives up at once.
  int job = -1;
  const RavZAllocationRecordRef record = RavZAllocationRecordRef::Current();
  std::thread([&] {
    const RavZAllocationContext context(record.Get());
    job = RavXTccbHost::NewHandlerStep();
  }).join();
  EXPECT_EQ(job, 0);
}

// Lack of memory is the same for every section number: the claim ends at the
// first failed allocation instead of trying the other 9998 numbers (each
// failed allocation waits in the new handler), and leaves nothing behind.
int g_tableRequests = 0;
bool RefuseHandleTables(size_t bytes) {
  if (bytes < 16 * kMiB) return false;  // the default section's table: 20 MiB
  ++g_tableRequests;
  return true;
}

TEST_F(HostTest, ClaimEndsAtTheFirstNumberWhoseSectionLacksMemory) {
  const std::new_handler before = std::get_new_handler();
  const uint64_t counted = RavZAllocationFailureCount();
  g_tableRequests = 0;
  RavZBufferSetAllocFailHook(&RefuseHandleTables);
  const int16_t status = Begin();
  RavZBufferSetAllocFailHook(nullptr);
  EXPECT_EQ(status, RAVZ_ST_ALLOC);
  EXPECT_EQ(g_tableRequests, 1);
  EXPECT_GT(RavZAllocationFailureCount(), counted);
  EXPECT_FALSE(RavXTccbHost::IsStarted());
  EXPECT_FALSE(RavXTccbHost::GetManager().GetPool().IsOpen());
  EXPECT_EQ(FileCount(), 0u);
  EXPECT_EQ(std::get_new_handler(), before);
  // With memory back the next start claims the first number.
  EXPECT_EQ(Begin(), 0);
  EXPECT_EQ(RavXTccbHost::GetSectionName(), "DefaultTCCBSection0000");
}

TEST_F(HostTest, MemoryPolicyLimits) {
  ASSERT_EQ(Begin(), 0);
  const int32_t budget = RavXTccbHost::GetBudget();
  EXPECT_EQ(RavXTccbHost::SetMemoryPolicy(0, 2, 16 * kMiB), 0);
  EXPECT_EQ(RavXTccbHost::GetWorkingLimit(), 32 * kMiB);
  EXPECT_EQ(RavXTccbHost::GetWriteBackPolicy(), 0);
  EXPECT_EQ(RavXTccbHost::GetTrimPolicy(), 2);
  RavXTccbHost::SetMemoryPolicy(1, 1, budget + 1);
  EXPECT_EQ(RavXTccbHost::GetWorkingLimit(), budget);
  RavXTccbHost::SetMemoryPolicy(1, 1, -1);
  EXPECT_EQ(RavXTccbHost::GetWorkingLimit(), budget);
}

TEST_F(HostTest, PurgeOnlyWhenMemoryIsShortAndThePoolFullOfChanges) {
  // P = 4096 blocks: short means A < min(P / 32, 512) = 128.
  RavXMemoryFigures f{1000, 1000, 0, 4096, 100, 1000, 460};
  EXPECT_TRUE(RavXTccbHost::NeedsPurge(1, f));
  RavXMemoryFigures plenty = f;
  plenty.availableBlocks = 3000;
  for (int32_t trim : {0, 1, 2}) EXPECT_FALSE(RavXTccbHost::NeedsPurge(trim, plenty)) << trim;
  RavXMemoryFigures fewChanges = f;
  fewChanges.dirtyBlocks = 450;  // 45 % is not more than 45 %
  EXPECT_FALSE(RavXTccbHost::NeedsPurge(1, fewChanges));
  RavXMemoryFigures freeBlocks = f;
  freeBlocks.poolUsedBlocks = 999;
  EXPECT_FALSE(RavXTccbHost::NeedsPurge(1, freeBlocks));
  // With trimming off only a pool below the working limit needs blocks.
  EXPECT_FALSE(RavXTccbHost::NeedsPurge(0, f));
  RavXMemoryFigures belowLimit = f;
  belowLimit.limitBlocks = 1001;
  EXPECT_TRUE(RavXTccbHost::NeedsPurge(0, belowLimit));
}

TEST_F(HostTest, WriteBackTickIsBoundedByTheRate) {
  ASSERT_EQ(Begin(), 0);
  RavYTccbSection* section = RavXTccbHost::GetSection();
  ASSERT_NE(section, nullptr);
  // Twenty modified tiles.
  RavZTccb* t = section->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
  ASSERT_NE(t, nullptr);
  for (int32_t i = 0; i < 20; ++i) {
    RavZTccbPixelBlock b;
    ASSERT_EQ(t->LockBlockWrite(&b, i, 0, false), 0);
    b.m_address[0] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(t->UnlockBlock(&b, true), 0);
  }
  ASSERT_GE(section->GetDirtyBlockCount(), 20);
  RavXTccbHost::SetWriteRate(0x400000);  // 64 blocks of 64 KiB a second
  EXPECT_EQ(section->GetTargetWriteRate(), 64);
  const int32_t before = section->GetDirtyBlockCount();
  EXPECT_LE(section->WriteBackTimed(-1, 100), 6);
  EXPECT_GE(section->GetDirtyBlockCount(), before - 6);
  section->ReleaseTccb(t);
}

TEST_F(HostTest, LowDiskWarningsPerBand) {
  ASSERT_EQ(Begin(), 0);
  const char drive = RavXTccbHost::GetWorkingFolder()[0];
  const std::string below10 = std::string(1, drive) + ": の空き容量が10Mバイトを下回りました。";

  // Below 10 MiB: once a minute, the error form from the fourth on.
  g_freeDisk = 9 * kMiB;
  for (int minute = 0; minute < 5; ++minute) {
    RavXTccbHost::CheckFreeDisk();
    RavXTccbHost::CheckFreeDisk();  // within the minute: silent
    g_micros += 61 * 1000000LL;
  }
  ASSERT_EQ(g_shown.size(), 5u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g_shown[i].style, MB_ICONINFORMATION);
    EXPECT_EQ(g_shown[i].text.rfind(below10, 0), 0u) << g_shown[i].text;
  }
  for (size_t i = 3; i < 5; ++i) {
    EXPECT_EQ(g_shown[i].style, MB_ICONERROR);
    EXPECT_EQ(g_shown[i].text.rfind(std::string("今すぐ ") + drive + ": の容量を確保しないと", 0), 0u);
  }

  // 10 to 30 MiB: two warnings, then silence until the space was back at
  // 100 MiB.
  g_shown.clear();
  g_freeDisk = 20 * kMiB;
  for (int i = 0; i < 4; ++i) RavXTccbHost::CheckFreeDisk();
  EXPECT_EQ(g_shown.size(), 2u);
  EXPECT_EQ(g_shown[0].text, std::string(1, drive) + ": の空き容量が30Mバイトを下回りました。\n" + drive +
                                 ": の容量を確保してください。");
  g_freeDisk = 100 * kMiB;
  RavXTccbHost::CheckFreeDisk();
  g_freeDisk = 40 * kMiB;
  RavXTccbHost::CheckFreeDisk();
  RavXTccbHost::CheckFreeDisk();
  g_freeDisk = 20 * kMiB;
  RavXTccbHost::CheckFreeDisk();
  EXPECT_EQ(g_shown.size(), 4u);
}

TEST_F(HostTest, MaintainRunsOnlyWhileStarted) {
  EXPECT_FALSE(RavXTccbHost::Maintain());
  ASSERT_EQ(Begin(), 0);
  g_micros = 1000000000;  // well after any earlier check
  g_freeDisk = 9 * kMiB;
  EXPECT_TRUE(RavXTccbHost::Maintain());
  EXPECT_EQ(g_shown.size(), 1u);  // the unregistered run checks the disk
  EXPECT_TRUE(RavXTccbHost::Maintain());
  EXPECT_EQ(g_shown.size(), 1u);  // and not again within 300 ms
  EXPECT_EQ(RavXTccbHost::PeriodicCallback(nullptr, 0), 0);
}

}  // namespace
