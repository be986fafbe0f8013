// The slot limiter: the limit, waiting for a slot, cancellation, limits
// changed while slots are taken.
#include "RavZ/foundation/RavZThreadServiceSlots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RavZ/foundation/RavZProgress.h"

namespace {

TEST(RavZThreadServiceSlots, LimitWaitAndCancel) {
  RavZThreadServiceSlots slots(1);
  EXPECT_FALSE(slots.Acquire(nullptr, nullptr, 1));
  EXPECT_EQ(slots.GetCount(), 1);
  // Every slot taken: an abort text or a cancelled progress stops the wait.
  EXPECT_TRUE(slots.Acquire(nullptr, "stop", 1));
  RavZProgress cancelled;
  cancelled.SetCanceled();
  EXPECT_TRUE(slots.Acquire(&cancelled, nullptr, 1));
  EXPECT_EQ(slots.GetCount(), 1);
  // Raising the limit while a slot is taken is refused; lowering is not.
  EXPECT_EQ(slots.SetLimit(2), -1);
  EXPECT_EQ(slots.SetLimit(0), -1);
  EXPECT_EQ(slots.SetLimit(1), -1);  // unchanged

  // A waiter gets the slot once it is given back.
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    RavZThreadServiceSlotHolder holder;
    EXPECT_FALSE(holder.Acquire(&slots, nullptr, nullptr, 1));
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got);
  slots.Release();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(slots.GetCount(), 0);  // the holder gave its slot back
  EXPECT_EQ(slots.SetLimit(4), 0);
  EXPECT_EQ(slots.GetLimit(), 4);
  RavZThreadServiceSlotHolder a, b;
  EXPECT_FALSE(a.Acquire(&slots, nullptr, nullptr, 1));
  EXPECT_FALSE(b.Acquire(&slots, nullptr, nullptr, 1));
  EXPECT_EQ(slots.GetCount(), 2);
  EXPECT_EQ(slots.SetLimit(2), 0);  // smaller, with slots taken
  a.Release();
  EXPECT_EQ(slots.GetCount(), 1);
}

}  // namespace
