#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/rav_cpu.h"
#include "platform/rav_memory.h"
#include "support/RavTestHeapArenas.h"

TEST(PlatformMemory, ReserveCommitDecommitRelease) {
  const SIZE_T page = RavPlatformPageSize();
  const SIZE_T size = 64 * page;
  auto* base = static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_TOP_DOWN, PAGE_READWRITE));
  ASSERT_NE(base, nullptr);

  // Commit a range that starts and ends inside pages: the covering pages are
  // committed and read as zero.
  BYTE* inner = base + 3 * page + 100;
  auto* committed = static_cast<BYTE*>(VirtualAlloc(inner, 2 * page, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_EQ(committed, base + 3 * page);
  for (SIZE_T i = 0; i < 3 * page; ++i) ASSERT_EQ(committed[i], 0) << i;
  std::memset(committed, 0xAB, 3 * page);

  // After a decommit and a new commit the pages are zero again.
  ASSERT_TRUE(VirtualFree(committed, 3 * page, MEM_DECOMMIT));
  ASSERT_EQ(VirtualAlloc(committed, 3 * page, MEM_COMMIT, PAGE_READWRITE), committed);
  EXPECT_EQ(committed[0], 0);
  EXPECT_EQ(committed[3 * page - 1], 0);

  // Ranges outside any reservation, and releases that do not name one.
  int local = 0;
  EXPECT_EQ(VirtualAlloc(&local, 16, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(VirtualAlloc(base + size - page, 2 * page, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_FALSE(VirtualFree(base, size, MEM_RELEASE));  // size must be 0
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(VirtualFree(base + page, 0, MEM_RELEASE));
  EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_RESERVE, PAGE_READWRITE), nullptr);
  EXPECT_EQ(VirtualAlloc(nullptr, page, MEM_RESERVE, 0x40), nullptr);  // unknown protection

  ASSERT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(base, 0, MEM_RELEASE));  // already gone

  // Reserve and commit in one call.
  auto* both = static_cast<BYTE*>(VirtualAlloc(nullptr, 1000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(both, nullptr);
  both[999] = 1;
  EXPECT_TRUE(VirtualFree(both, 0, MEM_RELEASE));
}

TEST(PlatformMemory, StatusAndWorkingSet) {
  MEMORYSTATUS ms{};
  GlobalMemoryStatus(&ms);
  EXPECT_EQ(ms.dwLength, sizeof(MEMORYSTATUS));
  EXPECT_GT(ms.dwTotalPhys, 16u << 20);
  EXPECT_LE(ms.dwAvailPhys, ms.dwTotalPhys);
  EXPECT_LE(ms.dwMemoryLoad, 100u);
  EXPECT_GE(ms.dwTotalPageFile, ms.dwTotalPhys);
  EXPECT_GT(ms.dwTotalVirtual, ms.dwTotalPhys / 2);
  EXPECT_TRUE(SetProcessWorkingSetSize(GetCurrentProcess(), 1 << 20, 1 << 30));
}

TEST(PlatformMemory, AlignedOffsetBlocks) {
  const struct {
    SIZE_T size, alignment, offset;
  } cases[] = {{1, 1, 0}, {100, 16, 0}, {100, 16, 8}, {5000, 256, 0}, {5000, 256, 4999}, {64, 4096, 63}, {0, 8, 0}};
  for (const auto& c : cases) {
    auto* p = static_cast<BYTE*>(RavPlatformAlignedOffsetMalloc(c.size, c.alignment, c.offset));
    ASSERT_NE(p, nullptr) << c.size << " " << c.alignment << " " << c.offset;
    EXPECT_EQ((reinterpret_cast<uintptr_t>(p) + c.offset) % c.alignment, 0u);
    if (c.size) std::memset(p, 0x5A, c.size);  // the whole block is usable
    RavPlatformAlignedFree(p);
  }
  EXPECT_EQ(RavPlatformAlignedOffsetMalloc(64, 24, 0), nullptr);  // not a power of two
  EXPECT_EQ(RavPlatformAlignedOffsetMalloc(64, 16, 64), nullptr);  // offset not below the size
  EXPECT_EQ(RavPlatformAlignedOffsetMalloc(SIZE_MAX - 8, 16, 0), nullptr);  // size overflows
  RavPlatformAlignedFree(nullptr);
  void* z = LocalAlloc(LPTR, 32);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(static_cast<BYTE*>(z)[31], 0);
  EXPECT_EQ(LocalFree(z), nullptr);
}

TEST(PlatformCpu, FeaturesOfThisProcessor) {
#if defined(__x86_64__)
  ASSERT_TRUE(RavPlatformCpuidAvailable());
  RavPlatformCpuidRegs r{};
  ASSERT_TRUE(RavPlatformCpuid(0, 0, &r));
  EXPECT_GE(r.eax, 1u);
  char vendor[13] = {};
  std::memcpy(vendor, &r.ebx, 4);
  std::memcpy(vendor + 4, &r.edx, 4);
  std::memcpy(vendor + 8, &r.ecx, 4);
  EXPECT_GT(std::strlen(vendor), 0u);
  // Every x86-64 processor has MMX, SSE and SSE2.
  EXPECT_TRUE(RavPlatformCpuHasMMX());
  EXPECT_TRUE(RavPlatformCpuHasSSE());
  EXPECT_TRUE(RavPlatformCpuHasSSE2());
  // Later extensions imply the earlier ones.
  EXPECT_TRUE(!RavPlatformCpuHasAVX2() || RavPlatformCpuHasAVX());
  EXPECT_TRUE(!RavPlatformCpuHasSSE42() || RavPlatformCpuHasSSE41());
  EXPECT_TRUE(!RavPlatformCpuHasSSSE3() || RavPlatformCpuHasSSE3());
  // A leaf beyond the highest one answers false and zeros.
  ASSERT_TRUE(RavPlatformCpuid(0x80000000u, 0, &r));
  DWORD highestExtended = r.eax;
  EXPECT_FALSE(RavPlatformCpuid(highestExtended + 1, 0, &r));
  EXPECT_EQ(r.eax | r.ebx | r.ecx | r.edx, 0u);
#else
  RavPlatformCpuidRegs r{};
  EXPECT_FALSE(RavPlatformCpuid(0, 0, &r));
  EXPECT_FALSE(RavPlatformCpuHasSSE2());
#endif
}

// A program under an address-space limit keeps its heap to the main arena:
// a further arena reserves 64 MiB at once, a step that leaves a slightly
// larger limit less room than a smaller one.  Run in a child process (the
// limit and the bound stay for the process's life).
TEST(PlatformMemoryDeathTest, UnderAnAddressLimitNewThreadsShareTheMainArena) {
#if RAV_TEST_C_HEAP
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!RavTestLimitAddressSpace(uint64_t{1} << 30)) std::_Exit(2);
        RavPlatformFitHeapToAddressLimit();
        const int arenas = RavTestArenasAfterConcurrentThreads(4);
        std::fprintf(stderr, "arenas: %d\n", arenas);
        std::_Exit(arenas == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "arenas: 1");
#else
  GTEST_SKIP() << "the heap is a sanitizer's, not the C library's";
#endif
}
