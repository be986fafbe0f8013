// The C library's heap arenas, for tests of what a program or the codec
// does to its process's allocator: how many arenas the heap has, and how
// many it has once several new threads allocated at the same time (each new
// thread takes an arena of its own while the heap's bound allows one).
// Only where the C library's own allocator serves malloc: a sanitizer's
// runtime replaces it (RAV_TEST_C_HEAP is 0 there, and in builds on another
// C library).  The checks change the process for good (an address-space
// limit, arenas that stay), so tests run them in a child process.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#define RAV_TEST_C_HEAP 1
#else
#define RAV_TEST_C_HEAP 0
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#undef RAV_TEST_C_HEAP
#define RAV_TEST_C_HEAP 0
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#undef RAV_TEST_C_HEAP
#define RAV_TEST_C_HEAP 0
#endif
#endif

#if RAV_TEST_C_HEAP
// The heap's arenas (malloc_info lists one <heap> element each).
inline int RavTestHeapArenaCount() {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  if (f == nullptr) return -1;
  malloc_info(0, f);
  std::fclose(f);
  int n = 0;
  for (const char* p = text; (p = std::strstr(p, "<heap nr=")) != nullptr; ++p) ++n;
  std::free(text);
  return n;
}

// Starts `threads` threads that each allocate while all of them live, and
// answers the heap's arenas once they did.
inline int RavTestArenasAfterConcurrentThreads(int threads) {
  std::latch allocated(threads);
  std::latch counted(1);
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) {
    running.emplace_back([&] {
      void* volatile block = std::malloc(1000);
      allocated.count_down();
      counted.wait();
      std::free(block);
    });
  }
  allocated.wait();
  const int arenas = RavTestHeapArenaCount();
  counted.count_down();
  for (std::thread& t : running) t.join();
  return arenas;
}
#endif

// Sets an address-space limit of what the process has mapped now plus
// `room` bytes: false when it cannot be set.
inline bool RavTestLimitAddressSpace(uint64_t room) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return false;
  char line[256];
  unsigned long long kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmSize: %llu kB", &kb) == 1) break;
  std::fclose(f);
  if (kb == 0) return false;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
  limit.rlim_cur = static_cast<rlim_t>(kb * 1024 + room);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) return false;
  return setrlimit(RLIMIT_AS, &limit) == 0;
}
