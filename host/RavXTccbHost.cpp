#include "host/RavXTccbHost.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>

#include "host/RavXDebug.h"
#include "host/RavXTccbDisp.h"
#include "host/RavXTccbHostState.h"
#include "platform/rav_file.h"
#include "RavY/RavYSectionLock.h"
#include "RavY/RavYTccbMemory.h"
#include "RavY/RavYThread.h"
#include "RavZ/foundation/RavZAllocationFailures.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZInitialize.h"
#include "RavZ/tccb/RavYTccbManager.h"
#include "RavZ/tccb/RavYTccbSection.h"
#include "RavZ/tccb/RavZTccb.h"

namespace {

constexpr int64_t kMiB = 0x100000;
constexpr int64_t kMinimumPool = 32 * kMiB;
// The allocation-failure handler's window (microseconds) and its tries.
constexpr int64_t kNewHandlerWindow = 3000000;
constexpr int32_t kNewHandlerTries = 200;

// Built on first use and never destroyed: the exit-time End of the holder
// below still reads it.
RavXTccbHostState* g_state = nullptr;

// The manager is built first and destroyed last: the holder's destructor
// ends a host that is still running (at process exit) before the manager
// frees the sections and the pool.  The display converter and the host
// values are made before the holder, so they outlive it.
struct HostHolder {
  HostHolder() { RavXTccbDispGlobal(); }
  ~HostHolder() { RavXTccbHost::End(); }
  RavYTccbManager manager;
};

RavXTabletLibrary g_tablet;

int64_t NowMicroseconds() {
  RavXTccbHostState& h = RavXTccbHostValues();
  if (h.clockHook != nullptr) return h.clockHook();
  return RavYCounterToMicroseconds(RavYQueryPerformanceCounter());
}

void InstallNewHandler(RavXTccbHostState& h) {
  if (h.handlerInstalled) return;
  h.previousHandler = std::set_new_handler(&RavXTccbHost::NewHandler);
  h.handlerInstalled = true;
}

void RestoreNewHandler(RavXTccbHostState& h) {
  if (!h.handlerInstalled) return;
  std::set_new_handler(h.previousHandler);
  h.previousHandler = nullptr;
  h.handlerInstalled = false;
}

// Undoes a Begin that failed once the pool exists: the section and the pool
// go, a claimed lock file is deleted and closed, and the previous allocation
// handler comes back, so that a retry starts clean and sees its own error.
int16_t FailBegin(RavXTccbHostState& h, int16_t status) {
  RavXTccbHost::GetManager().DeleteAllSections();
  h.section = nullptr;
  if (h.lockFd >= 0) RavYReleaseSectionLock(h.lockFd, h.lockPath, true);
  h.lockFd = -1;
  h.lockPath.clear();
  h.sectionName.clear();
  RestoreNewHandler(h);
  return status;
}

// A system error of the process, not of the folder, that every section
// number would meet: no more files may be opened.
bool ProcessFault(int error) { return error == EMFILE || error == ENFILE; }

// The start's status for a system error that ends the claim of a section:
// no room, the process's own limit, or the folder.
int16_t StartFailure(int error) {
  if (error == ENOSPC || error == EDQUOT) return RAVX_HOST_ERR_DISK;
  return ProcessFault(error) ? RAVX_HOST_ERR_CLAIM : RAVX_HOST_ERR_FOLDER;
}

// The absolute form of folder ending in '/', or empty when it cannot be had
// or names no folder.
std::string AbsoluteFolder(const char* folder) {
  const char* f = folder != nullptr ? folder : "./";
  if (*f == '\0') return {};
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(f, ec);
  if (ec || p.empty()) return {};
  p = p.lexically_normal();
  if (!std::filesystem::is_directory(p, ec) || ec) return {};
  std::string s = p.string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

}  // namespace

RavXTccbHostState& RavXTccbHostValues() {
  static std::once_flag once;
  std::call_once(once, [] { g_state = new RavXTccbHostState(); });
  return *g_state;
}

// --- tablet --------------------------------------------------------------------------

void RavXTabletLibrary::Init() {
  m_available = false;
  m_loaded = Load();
}

bool RavXTabletLibrary::Load() { return false; }

void RavXTabletLibrary::Unload() {
  if (m_available && m_loaded) m_loaded = false;
}

// --- start-up and shut-down ----------------------------------------------------------

RavYTccbManager& RavXTccbHost::GetManager() {
  RavXTccbHostValues();
  static HostHolder holder;
  return holder.manager;
}

namespace {

int16_t BeginHost(RavXTccbHostState& h, int32_t minimumMemory, int64_t initialSectionSize, const char* folder,
                  bool wideBuffer, bool poolGrowth, int32_t memoryCap, int32_t blockSize, int64_t sectionSizeLimit) {
  RavYTccbManager& manager = RavXTccbHost::GetManager();

  RavZBufferSetDefaultRetryCount(20);
  InstallNewHandler(h);
  RavZInitialize();
  RavYSetWorkingSetSize(0xC800000, -1);

  // Budget: the physical memory less what the system keeps (232 MiB), or
  // the available memory when that is more; two thirds of it above 50 MiB;
  // at least 32 MiB, else at most the cap.  Under an address-space limit
  // the cap is also a quarter of the room the limit leaves (the pool
  // reserves its whole budget at once): the rest of the process keeps three
  // quarters of the room, so a larger limit never leaves the development
  // less.  The C library's heap is the host's: a program under a limit
  // bounds its arenas itself (RavPlatformFitHeapToAddressLimit).
  const int64_t total = RavYGetTotalPhysicalMemory();
  const int64_t available = RavYGetAvailablePhysicalMemory();
  const uint64_t room = RavYGetAvailableVirtualMemory();
  int64_t cap = memoryCap;
  if (room / 4 < static_cast<uint64_t>(std::max<int64_t>(cap, 0)))
    cap = std::max<int64_t>(static_cast<int64_t>(room / 4), kMinimumPool);
  int64_t b = total - (RavYIsWindowsNT() ? 0x2000000 : 0x1400000) - 0xC800000;
  b = std::max(b, available);
  if (b > 0x3200000) b = b / 3 * 2;
  if (b < kMinimumPool) {
    b = kMinimumPool;
  } else {
    b = std::min<int64_t>(b, cap);
  }
  h.budget = static_cast<int32_t>(b);

  int64_t limit = minimumMemory;
  if (limit < kMinimumPool) {
    limit = kMinimumPool;
  } else if (limit > h.budget) {
    limit = h.budget;
  }
  h.workingLimit = static_cast<int32_t>(limit);
  h.trimPolicy = 1;
  h.writeBackPolicy = 1;

  // Whole blocks of the budget: the pool's reservation holds the budget
  // and one block to align its base, so a first pool of the whole budget
  // rounded up would not fit in it.
  int64_t firstPool = std::max(std::min<int64_t>(h.workingLimit, available), kMinimumPool);
  if (blockSize > 0 && h.budget / blockSize > 0)
    firstPool = std::min<int64_t>(firstPool, int64_t{h.budget} / blockSize * blockSize);
  const int16_t init = manager.Init(firstPool, nullptr, h.budget, blockSize);
  if (init != 0) {
    RestoreNewHandler(h);
    return init;
  }

  const std::string dir = AbsoluteFolder(folder);
  if (dir.empty()) {
    struct stat st {};
    h.startError = ::stat(folder != nullptr && *folder != '\0' ? folder : "./", &st) != 0 ? errno : ENOTDIR;
    return FailBegin(h, RAVX_HOST_ERR_FOLDER);
  }
  h.folder = dir;

  RavYCleanStaleSections(dir);

  // Free disk: more than the kept 10 MiB, and room for the initial section
  // beside them.  Tested in this order so that the difference cannot wrap.
  const uint64_t freeBytes = RavXTccbHost::GetFreeDiskBytes();
  constexpr uint64_t kKept = kRavXHostKeptFreeDisk;
  if (freeBytes <= kKept || (initialSectionSize > 0 && freeBytes - kKept < static_cast<uint64_t>(initialSectionSize))) {
    h.startError = ENOSPC;
    return FailBegin(h, RAVX_HOST_ERR_DISK);
  }

  int64_t sizeLimit = sectionSizeLimit >= 0 ? sectionSizeLimit : int64_t{blockSize} * 512000;
  h.sectionSizeLimit = std::clamp<int64_t>(sizeLimit, kMinimumPool, 0x500000000);

  // Claim the first number whose lock this process can take and whose
  // section files can be created.  A number another process holds moves on
  // to the next; memory that runs short would run short for every number,
  // so it ends the search at once.
  for (int n = 0; n <= kRavYLastSectionNumber && h.section == nullptr; ++n) {
    const std::string name = RavYSectionName(n);
    const std::string lockPath = dir + name + ".lck";
    int error = 0;
    const int fd = RavYTakeSectionLock(lockPath, &error);
    // A folder that cannot take a new file fails so for every number; a
    // name of this number taken by something else (a link, a folder, or
    // another user's lock file, which refuses us the same EACCES a folder
    // we cannot write gives) moves on, as a number another process holds
    // does.
    struct stat existing;
    const bool refused = error == EACCES || error == EPERM;
    const bool folderFault = (refused && ::lstat(lockPath.c_str(), &existing) != 0) || error == EROFS ||
                             error == ENOSPC || error == EDQUOT || error == ENOENT || error == ENOTDIR ||
                             error == ENAMETOOLONG;
    if (fd < 0 && (folderFault || ProcessFault(error))) {
      h.startError = error;
      return FailBegin(h, StartFailure(error));
    }
    if (fd < 0) continue;
    int16_t created = 0;
    const RavZAllocationWatch watch;
    errno = 0;
    RavYTccbSection* section =
        manager.CreateSection(initialSectionSize, name.c_str(), dir.c_str(), nullptr, h.sectionSizeLimit, &created);
    if (section == nullptr) {
      const int sectionError = errno;
      RavYReleaseSectionLock(fd, lockPath, true);
      if (watch.Status(created) == RAVZ_ST_ALLOC) return FailBegin(h, RAVZ_ST_ALLOC);
      // The section files of every number would fail alike.
      if (ProcessFault(sectionError) || sectionError == ENAMETOOLONG) {
        h.startError = sectionError;
        return FailBegin(h, StartFailure(sectionError));
      }
      continue;
    }
    h.section = section;
    h.lockFd = fd;
    h.lockPath = lockPath;
    h.sectionName = name;
  }
  if (h.section == nullptr) return FailBegin(h, RAVX_HOST_ERR_CLAIM);

  // The display converter takes its band rounding from a tile of the
  // section's own shape.
  RavZTccb* scratch = h.section->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
  if (scratch == nullptr) return FailBegin(h, -1);
  const int16_t display = RavXTccbDispGlobal().Init(nullptr, scratch, 0, 128, 128, wideBuffer);
  h.section->ReleaseTccb(scratch);
  if (display != 0) return FailBegin(h, display);
  h.started = true;

  RavZMemVirtualPool& pool = manager.GetPool();
  if (poolGrowth) {
    const int32_t size = h.section->GetBlockSize();
    pool.SetGrowthStep(256);
    pool.SetMaxBlockCount(size > 0 ? h.budget / size : 0);
  } else {
    pool.SetGrowthStep(0);
    pool.SetMaxBlockCount(0);
  }

  g_tablet.Init();
  h.section->SetCodecCallbacks(&RavXTccbHost::DecodeJpegBlob, &RavXTccbHost::EncodeJpegBlob);

  if (h.createThreadService) {
    RavYSetThreadIdealProcessor(0);
    RavYBeginTimerResolution();
    RavXTccbHost::StartThreadService(std::max(16, 2 * RavYGetProcessorCount()));
  }
  // The flag is set before the job is handed over: its first run, on a
  // worker, may start at once and reads it (Maintain).
  h.periodicRegistered = static_cast<bool>(RavZThreadServiceGlobal());
  if (h.periodicRegistered && RavYThreadServiceAddCall(&h.periodicJob, &RavXTccbHost::PeriodicCallback, nullptr, 0,
                                                       RAVZ_JOB_CLASS_PERIODIC, 0, 1000000) != 0)
    h.periodicRegistered = false;
  return 0;
}

}  // namespace

int16_t RavXTccbHost::Begin(int32_t minimumMemory, int64_t initialSectionSize, const char* folder, bool wideBuffer,
                            bool poolGrowth, int32_t memoryCap, int32_t blockSize, int64_t sectionSizeLimit) {
  RavXTccbHostState& h = RavXTccbHostValues();
  if (h.started) return -1;
  h.startError = 0;
  // The paths and names of the start are small strings; should one of them
  // not be had, the start fails for want of memory, undone as any failure.
  try {
    return BeginHost(h, minimumMemory, initialSectionSize, folder, wideBuffer, poolGrowth, memoryCap, blockSize,
                     sectionSizeLimit);
  } catch (const std::bad_alloc&) {
    if (h.started) End();
    return FailBegin(h, RAVZ_ST_ALLOC);
  }
}

int16_t RavXTccbHost::End() {
  RavXTccbHostState& h = RavXTccbHostValues();
  if (!h.started) return 0;
  const bool cancelled = h.periodicRegistered && CancelPeriodic() == 0;
  // Stopping the host's own service joins its workers: a run of the
  // periodic job that had begun is over before the values it reads change.
  StopThreadService();
  if (cancelled) h.periodicRegistered = false;
  RavYEndTimerResolution();
  h.started = false;
  RavXTccbDispGlobal().Release();

  RavYTccbManager& manager = GetManager();
  manager.DeleteSection(h.section);
  h.section = nullptr;
  const int16_t status = manager.DeleteAllSections();

  if (h.lockFd >= 0) RavYReleaseSectionLock(h.lockFd, h.lockPath, true);
  h.lockFd = -1;
  h.lockPath.clear();
  h.sectionName.clear();
  g_tablet.Unload();
  RavXReportAsserts();
  RestoreNewHandler(h);
  return status;
}

bool RavXTccbHost::IsStarted() { return RavXTccbHostValues().started; }

int RavXTccbHost::GetStartError() { return RavXTccbHostValues().startError; }

RavYTccbSection* RavXTccbHost::GetSection() { return RavXTccbHostValues().section; }

void RavXTccbHost::SetImageFileIO(RavZImageFileIORead* reader, RavZImageFileIOWrite* writer) {
  RavXTccbHostState& h = RavXTccbHostValues();
  h.reader = reader;
  h.writer = writer;
}

// --- allocation failures -------------------------------------------------------------

int RavXTccbHost::NewHandlerStep() {
  // A failure window opens at a failure 3 s or more after the last window
  // opened; its first 199 failures retry after 10 ms, the 200th gives up.
  // The wait is bounded for all allocations of an operation together, not
  // for each one: once given up, every later failure of the operation gives
  // up at once, without waiting, until 3 s pass without one (an operation
  // that is out of memory fails its allocations quickly instead of waiting
  // 2 s for each).  The state is the operation's (RavZAllocationFailures.h),
  // the thread's own outside any: another operation's shortage neither
  // gives this one up nor renews its give-up.
  RavZAllocationRetryState& state = RavZCurrentAllocationRetryState();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    const int64_t now = NowMicroseconds();
    const int64_t sinceLast = now - state.lastFailure;
    state.lastFailure = now;
    if (state.givenUp) {
      if (sinceLast >= 0 && sinceLast < kNewHandlerWindow) {
        RavZCountAllocationFailure();
        return 0;
      }
      state.givenUp = false;
      state.windowStart = now;
      state.failures = 0;
    }
    const int64_t elapsed = now - state.windowStart;
    if (elapsed < 0 || elapsed >= kNewHandlerWindow) {
      state.windowStart = now;
      state.failures = 0;
    }
    if (++state.failures >= kNewHandlerTries) {
      state.failures = 0;
      state.givenUp = true;
      RavZCountAllocationFailure();
      return 0;
    }
  }
  RavXTccbHostState& h = RavXTccbHostValues();
  if (h.sleepHook != nullptr) {
    h.sleepHook(10);
  } else {
    RavZSleep(10);
  }
  return 1;
}

void RavXTccbHost::NewHandler() {
  if (NewHandlerStep() == 0) throw std::bad_alloc();
}

// --- clock, disk and thread service --------------------------------------------------

int32_t RavXTccbHost::GetMilliseconds() {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(NowMicroseconds() / 1000)));
}

uint64_t RavXTccbHost::GetFreeDiskBytes() {
  RavXTccbHostState& h = RavXTccbHostValues();
  if (h.freeDiskHook != nullptr) return h.freeDiskHook(h.folder.c_str());
  ULARGE_INTEGER freeToCaller{};
  if (!GetDiskFreeSpaceExA(h.folder.c_str(), &freeToCaller, nullptr, nullptr)) return 0;
  return freeToCaller.QuadPart;
}

void RavXTccbHost::SetCreateThreadService(bool create) { RavXTccbHostValues().createThreadService = create; }
bool RavXTccbHost::GetCreateThreadService() { return RavXTccbHostValues().createThreadService; }

int16_t RavXTccbHost::StartThreadService(int32_t workers) {
  RavXTccbHostState& h = RavXTccbHostValues();
  if (h.hostService) return -1;
  RavYThreadService* service = h.hostService.CreateObject();
  if (service == nullptr) return -1;
  RavZObjContainer<RavZThreadService>& global = RavZThreadServiceGlobal();
  if (!global) global.SetObject(service);
  return service->Start(workers);
}

int16_t RavXTccbHost::StopThreadService() {
  RavXTccbHostState& h = RavXTccbHostValues();
  RavYThreadService* service = h.hostService.GetObject();
  if (service == nullptr) return -1;
  const int16_t status = service->Stop();
  RavZObjContainer<RavZThreadService>& global = RavZThreadServiceGlobal();
  if (global.GetObject() == service) global.SetObject(nullptr);
  h.hostService.SetObject(nullptr);
  return status;
}

int16_t RavXTccbHost::CancelPeriodic() {
  RavXTccbHostState& h = RavXTccbHostValues();
  if (!RavZThreadServiceGlobal() || !h.periodicJob) return -1;
  const int16_t status = RavYThreadServiceCancelJob(h.periodicJob);
  h.periodicJob.SetObject(nullptr);
  return status;
}

// --- values and test seams -----------------------------------------------------------

int32_t RavXTccbHost::GetBudget() { return RavXTccbHostValues().budget; }
int32_t RavXTccbHost::GetWorkingLimit() { return RavXTccbHostValues().workingLimit; }
int32_t RavXTccbHost::GetTrimPolicy() { return RavXTccbHostValues().trimPolicy; }
int32_t RavXTccbHost::GetWriteBackPolicy() { return RavXTccbHostValues().writeBackPolicy; }
int64_t RavXTccbHost::GetSectionSizeLimit() { return RavXTccbHostValues().sectionSizeLimit; }
std::string RavXTccbHost::GetWorkingFolder() { return RavXTccbHostValues().folder; }
std::string RavXTccbHost::GetSectionName() { return RavXTccbHostValues().sectionName; }

void RavXTccbHost::SetFreeDiskHook(uint64_t (*hook)(const char* folder)) { RavXTccbHostValues().freeDiskHook = hook; }
void RavXTccbHost::SetClockHook(int64_t (*microseconds)()) { RavXTccbHostValues().clockHook = microseconds; }
void RavXTccbHost::SetSleepHook(void (*sleep)(uint32_t ms)) { RavXTccbHostValues().sleepHook = sleep; }
void RavXTccbHost::SetMessageHook(void (*hook)(const char* text, UINT style)) {
  RavXTccbHostValues().messageHook = hook;
}
