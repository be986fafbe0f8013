/*
 * Checks that an allocator lists its tracked blocks with their sizes and passes the right size
 * when it frees them, using a subclass that records each free.
 */
#include "RavZ/foundation/RavZMemAlloc.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Records every raw free with its size.
class RecordingAlloc : public RavZMemAlloc {
 public:
  explicit RecordingAlloc(std::vector<std::pair<void*, size_t>>* freed) : m_freed(freed) {}
  // FreeAll must run here: once the base destructor runs, virtual calls no longer reach this
  // class's Free and nothing would be recorded.
  ~RecordingAlloc() override { FreeAll(); }
  void Free(void* block, size_t size) override {
    // Recorded before the block is released, while the pointer value is still valid.
    m_freed->push_back({block, size});
    RavZMemAlloc::Free(block, size);
  }

 private:
  std::vector<std::pair<void*, size_t>>* m_freed;
};

TEST(RavZMemAlloc, TrackedBlocksAreListedUntilFreed) {
  // Declared before the allocator so that it outlives it, since the allocator's destructor still
  // writes to it.
  std::vector<std::pair<void*, size_t>> freed;
  RecordingAlloc alloc(&freed);
  void* a = alloc.MallocTracked(10);
  void* b = alloc.MallocTracked(20);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(alloc.GetTrackedCount(), 2);

  // Realloc keeps the block listed under its new size.
  void* b2 = alloc.ReallocTracked(b, 4000);
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(alloc.GetTrackedSize(b2), 4000u);
  EXPECT_EQ(alloc.GetTrackedCount(), 2);

  // Size 0 frees and unlists.
  EXPECT_EQ(alloc.ReallocTracked(a, 0), nullptr);
  EXPECT_EQ(alloc.GetTrackedCount(), 1);
  // Only a is recorded, so resizing b did not go through Free.
  ASSERT_EQ(freed.size(), 1u);
  EXPECT_EQ(freed[0], std::make_pair(a, size_t{10}));

  // Unlisted blocks, null and blocks freed before are left alone.
  int local = 0;
  EXPECT_EQ(alloc.ReallocTracked(&local, 8), nullptr);
  alloc.FreeTracked(nullptr);
  alloc.FreeTracked(a);
  alloc.FreeTracked(&local);
  EXPECT_EQ(freed.size(), 1u);
  EXPECT_EQ(alloc.GetTrackedCount(), 1);

  // Resizing null acts as a new tracked allocation.
  void* c = alloc.ReallocTracked(nullptr, 7);
  EXPECT_EQ(alloc.GetTrackedSize(c), 7u);
}

TEST(RavZMemAlloc, DestructionFreesEveryTrackedBlockWithItsSize) {
  std::vector<std::pair<void*, size_t>> freed;
  void* blocks[3];
  {
    RecordingAlloc alloc(&freed);
    blocks[0] = alloc.MallocTracked(1);
    blocks[1] = alloc.MallocTracked(2);
    blocks[2] = alloc.MallocTracked(3);
    EXPECT_TRUE(alloc.MovesOnResize());
    EXPECT_EQ(alloc.SetReserve(1.0, 5), -1);
    EXPECT_EQ(alloc.GetAvailableMemory(), -1);
  }
  ASSERT_EQ(freed.size(), 3u);
  // Blocks are freed in allocation order, with sizes 1, 2 and 3.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(freed[i], std::make_pair(blocks[i], i + 1));
}

}  // namespace
