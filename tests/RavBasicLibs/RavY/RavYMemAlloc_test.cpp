#include "RavY/RavYMemAlloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "RavY/RavYPhysicalMemory.h"
#include "RavZ/foundation/RavZMemVirtualPool.h"

namespace {

constexpr size_t kMB = 1024 * 1024;

// Installs fixed physical-memory figures for the life of the object.
class FixedPhysicalMemory : public RavYPhysicalMemoryProvider {
 public:
  explicit FixedPhysicalMemory(uint64_t total) : m_total(total) { m_previous = RavYSetPhysicalMemoryProvider(this); }
  ~FixedPhysicalMemory() override { RavYSetPhysicalMemoryProvider(m_previous); }
  uint64_t GetPhysicalMemorySize() override { return m_total; }
  int64_t GetAvailableMemory() override { return 123 * int64_t{kMB}; }

 private:
  uint64_t m_total;
  RavYPhysicalMemoryProvider* m_previous = nullptr;
};

TEST(RavYMemAlloc, ReservationFollowsFactorPhysicalMemoryAndBound) {
  FixedPhysicalMemory memory(2000 * kMB);
  RavYMemAllocReal alloc;
  EXPECT_FALSE(alloc.MovesOnResize());
  EXPECT_EQ(alloc.GetAvailableMemory(), 123 * int64_t{kMB});

  ASSERT_EQ(alloc.SetReserve(-1.0, 512 * kMB), 0);
  EXPECT_EQ(alloc.GetMaxBytes(), 512 * kMB);
  void* a = alloc.MallocTracked(128 * kMB);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(alloc.GetReserved(), 512 * kMB);
  // Resizes stay in place inside the reservation and fail beyond it.
  EXPECT_EQ(alloc.ReallocTracked(a, 512 * kMB), a);
  EXPECT_EQ(alloc.ReallocTracked(a, 513 * kMB), nullptr);
  EXPECT_EQ(alloc.GetTrackedSize(a), 512 * kMB);
  alloc.FreeTracked(a);

  ASSERT_EQ(alloc.SetReserve(0.5, 0), 0);
  void* b = alloc.MallocTracked(16 * kMB);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(alloc.GetReserved(), 24 * kMB);

  // A reservation below the size asked for is refused.
  ASSERT_EQ(alloc.SetReserve(0.0, 1 * kMB), 0);
  EXPECT_EQ(alloc.MallocTracked(2 * kMB), nullptr);
  EXPECT_EQ(alloc.GetTrackedCount(), 1);
  EXPECT_EQ(alloc.GetReserved(), 24 * kMB);
  FixedPhysicalMemory small(1 * kMB);
  ASSERT_EQ(alloc.SetReserve(-1.0, 0), 0);
  EXPECT_EQ(alloc.MallocTracked(2 * kMB), nullptr);
}

TEST(RavYMemAlloc, DecommitKeepsPagesSharedWithANeighbour) {
  FixedPhysicalMemory memory(2000 * kMB);
  RavYMemAllocReal alloc;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto* base = static_cast<unsigned char*>(alloc.MallocTracked(8 * page));
  ASSERT_NE(base, nullptr);
  // Two blocks of half a page share the first page.
  alloc.Commit(base, page / 2);
  alloc.Commit(base + page / 2, page / 2);
  base[0] = 0xAB;
  base[page / 2] = 0xCD;
  alloc.Decommit(base + page / 2, page / 2);
  EXPECT_EQ(base[0], 0xAB);

  // Whole pages are dropped and read as zero when committed again.
  alloc.Commit(base + page, 3 * page);
  std::memset(base + page, 0x5A, 3 * page);
  alloc.Decommit(base + page, 3 * page);
  alloc.Commit(base + page, 3 * page);
  EXPECT_EQ(base[page], 0);
  EXPECT_EQ(base[4 * page - 1], 0);

  // Shrinking decommits the tail and keeps the block.
  alloc.Commit(base + 6 * page, 2 * page);
  base[6 * page] = 7;
  EXPECT_EQ(alloc.ReallocTracked(base, 6 * page), base);
  alloc.Commit(base + 6 * page, 2 * page);
  EXPECT_EQ(base[6 * page], 0);
}

TEST(RavYMemAlloc, PoolGrowsInsideTheReservation) {
  FixedPhysicalMemory memory(2000 * kMB);
  RavYMemAllocReal alloc;
  ASSERT_EQ(alloc.SetReserve(1.0, 0), 0);  // twice the size asked for
  RavZMemVirtualPool pool;
  ASSERT_EQ(pool.Open(4096, 2, &alloc), 0);  // reserves 2 x 3 x 4096 bytes
  pool.SetGrowthStep(2);
  pool.SetMaxBlockCount(100);
  int got = 0;
  for (unsigned char* p; (p = pool.GetBlock(false)) != nullptr; ++got) std::memset(p, got, 4096);
  EXPECT_EQ(got, 4);  // 6 blocks would need 7 x 4096 bytes
  EXPECT_EQ(pool.GetBlockCount(), 4);
  EXPECT_EQ(pool.Close(), 0);
  EXPECT_EQ(alloc.GetTrackedCount(), 0);
}

}  // namespace
