#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/rav_file.h"
#include "platform/rav_thread.h"
#include "platform/rav_threadstart.h"
#include "support/RavTestHeapArenas.h"

TEST(PlatformThread, SemaphoreRefusesReleaseBeyondMaximum) {
  RavPlatformSemaphore sem(1, 1);
  EXPECT_FALSE(sem.Release());
  EXPECT_EQ(sem.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(sem.Wait(20), WAIT_TIMEOUT);
  LONG previous = -1;
  EXPECT_TRUE(sem.Release(1, &previous));
  EXPECT_EQ(previous, 0);
}

TEST(PlatformThread, AutoResetEventWakesOneWaiter) {
  RavPlatformEvent ev(false, false);
  EXPECT_EQ(ev.Wait(10), WAIT_TIMEOUT);
  std::thread t([&] { ev.Set(); });
  EXPECT_EQ(ev.Wait(5000), WAIT_OBJECT_0);
  t.join();
  EXPECT_FALSE(ev.IsSet());
}

TEST(PlatformThread, CriticalSectionIsRecursive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}

TEST(PlatformThread, ThreadIdsDiffer) {
  DWORD mine = GetCurrentThreadId();
  DWORD other = 0;
  std::thread t([&] { other = GetCurrentThreadId(); });
  t.join();
  EXPECT_NE(mine, 0u);
  EXPECT_NE(mine, other);
}

// A thread the system refuses is told apart by why, the same way by every
// start of the layer (the engine's joinable threads, the platform threads
// and the worker of an overlapped read): a stack that cannot be had is
// memory, a limit on threads is not.  Each refusal is made real in a child
// process: a data limit (RLIMIT_DATA charges the thread's writable stack as
// a strict overcommit does, and charges nothing for a mapping that is never
// written) and a limit of no further processes for a user who is not root
// (root passes that limit).
#if RAV_TEST_C_HEAP
namespace {

DWORD Idle(void*) { return 0; }

uint64_t StatusBytes(const char* name) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  unsigned long long kb = 0;
  const size_t n = std::strlen(name);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, name, n) == 0 && std::sscanf(line + n, ": %llu kB", &kb) == 1) break;
  std::fclose(f);
  return kb * 1024;
}

// Sets the limit (RLIMIT_DATA: the data the process has plus 1 MiB; or
// RLIMIT_NPROC: none, as a user other than root), tries the three starts
// and prints their last errors as "joinable J, thread T, overlapped O".
[[noreturn]] void StartUnderLimit(int resource) {
  HANDLE file = CreateFileA("/proc/self/exe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  if (file == INVALID_HANDLE_VALUE) std::_Exit(2);
  rlimit rl{0, 0};
  if (resource == RLIMIT_DATA) {
    rl.rlim_cur = static_cast<rlim_t>(StatusBytes("VmData") + (1u << 20));
    rl.rlim_max = RLIM_INFINITY;
  } else if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
    std::_Exit(3);
  }
  if (setrlimit(resource, &rl) != 0) std::_Exit(4);
  RavPlatformJoinableThread joinable;
  const DWORD a = joinable.Start(&Idle, nullptr) ? ERROR_SUCCESS : GetLastError();
  RavPlatformThread thread;
  const DWORD b = thread.Start(&Idle, nullptr) ? ERROR_SUCCESS : GetLastError();
  char byte = 0;
  OVERLAPPED overlapped{};
  const DWORD c = ReadFile(file, &byte, 1, nullptr, &overlapped) ? ERROR_SUCCESS : GetLastError();
  std::fprintf(stderr, "joinable %u, thread %u, overlapped %u\n", a, b, c);
  std::_Exit(0);
}

}  // namespace
#endif

TEST(PlatformThreadDeathTest, EveryStartTellsMemoryFromAThreadLimit) {
#if RAV_TEST_C_HEAP
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string memory = std::to_string(ERROR_NOT_ENOUGH_MEMORY);
  const std::string limit = std::to_string(ERROR_MAX_THRDS_REACHED);
  EXPECT_EXIT(StartUnderLimit(RLIMIT_DATA), ::testing::ExitedWithCode(0),
              "joinable " + memory + ", thread " + memory + ", overlapped " + memory);
  EXPECT_EXIT(StartUnderLimit(RLIMIT_NPROC), ::testing::ExitedWithCode(0),
              "joinable " + limit + ", thread " + limit + ", overlapped " + limit);
#else
  GTEST_SKIP() << "a sanitizer's runtime maps memory of its own for a thread";
#endif
}
