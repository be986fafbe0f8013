#include "RavZ/foundation/RavZFIFOPixelLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Fifo = RavZFIFOPixelLine<unsigned char>;

void Mark(unsigned char* line, unsigned char v) { line[0] = v; }
int ValueAt(Fifo& q, int32_t index) {
  unsigned char* p = q.Take(index);
  return p ? p[0] : -1;
}

}  // namespace

TEST(RavZFIFOPixelLine, InitSizesAndRefusals) {
  Fifo q;
  unsigned char* line = nullptr;
  EXPECT_EQ(q.GetFreeLine(&line), 1);  // constructed without lines
  EXPECT_EQ(q.Init(0, 16, 0), 0);
  EXPECT_EQ(q.GetFreeLine(&line), 1);
  EXPECT_EQ(line, nullptr);

  EXPECT_EQ(q.Init(3, 100, 2), 0);
  EXPECT_EQ(q.GetFreeCount(), 5);
  ASSERT_EQ(q.GetFreeLine(&line), 0);
  std::memset(line, 0xAB, 100);  // the whole line is writable (ASan)

  // Sizes that cannot be queued are refused before anything is allocated.
  EXPECT_EQ(q.Init(-1, 16, 0), -1);
  EXPECT_EQ(q.Init(1, -1, 0), -1);
  EXPECT_EQ(q.Init(1, 16, -1), -1);
  EXPECT_EQ(q.Init(2000, INT32_MAX / 2, 0), -1);
  EXPECT_EQ(q.GetFreeCount(), 0);
  RavZFIFOPixelLine<_RAVZPIXEL48> wide;
  EXPECT_EQ(wide.Init(2, INT32_MAX / 4, 0), -1);  // line bytes above INT32_MAX
}

TEST(RavZFIFOPixelLine, OrderedPutKeepsHandOutOrder) {
  Fifo q(4, 8, 0);
  unsigned char *a, *b, *c;
  ASSERT_EQ(q.GetFreeLine(&a), 0);
  ASSERT_EQ(q.GetFreeLine(&b), 0);
  ASSERT_EQ(q.GetFreeLine(&c), 0);
  Mark(a, 1), Mark(b, 2), Mark(c, 3);

  EXPECT_EQ(q.Put(c, false), 1);  // not the oldest in work: nothing moves
  EXPECT_EQ(q.Put(b, false), 1);
  EXPECT_EQ(q.GetInWorkCount(), 3);
  EXPECT_EQ(q.CheckReady(1), 1);
  EXPECT_EQ(q.Put(a, false), 0);
  EXPECT_EQ(q.Put(c, false), 1);
  EXPECT_EQ(q.Put(b, false), 0);
  EXPECT_EQ(q.Put(c, false), 0);
  EXPECT_EQ(q.CheckReady(3), 0);
  EXPECT_EQ(ValueAt(q, 0), 1);
  EXPECT_EQ(ValueAt(q, 1), 2);
  EXPECT_EQ(ValueAt(q, 2), 3);
  EXPECT_EQ(ValueAt(q, -1), 3);
  EXPECT_EQ(ValueAt(q, -2), 2);
  EXPECT_EQ(q.Take(3), nullptr);
  EXPECT_EQ(q.Take(-4), nullptr);
  // A range gives the lines Take gives, and nothing past the filled ones.
  unsigned char* range[3] = {nullptr, nullptr, nullptr};
  ASSERT_TRUE(q.TakeRange(0, 3, range));
  EXPECT_EQ(range[0], q.Take(0));
  EXPECT_EQ(range[2], q.Take(2));
  ASSERT_TRUE(q.TakeRange(1, 2, range));
  EXPECT_EQ(range[0][0], 2);
  EXPECT_EQ(range[1][0], 3);
  EXPECT_TRUE(q.TakeRange(3, 0, range));
  EXPECT_FALSE(q.TakeRange(1, 3, range));
  EXPECT_FALSE(q.TakeRange(-1, 1, range));

  // Refusals: nothing in work, null, an unknown line.
  EXPECT_EQ(q.Put(a, false), -1);
  EXPECT_EQ(q.Put(nullptr, false), -1);
  unsigned char* d;
  ASSERT_EQ(q.GetFreeLine(&d), 0);
  unsigned char stray[8];
  EXPECT_EQ(q.PutUnordered(stray), -1);
  EXPECT_EQ(q.GetStatus(), 0);
  EXPECT_EQ(q.PutUnordered(d), 0);
  EXPECT_EQ(q.CheckReady(4), 0);
  EXPECT_EQ(q.ReleaseLines(5), -1);  // more than filled: nothing moves
  EXPECT_EQ(q.GetFilledCount(), 4);
  EXPECT_EQ(q.ReleaseLines(4), 0);
  EXPECT_EQ(q.GetFreeCount(), 4);
}

TEST(RavZFIFOPixelLine, AbortFreesOnlyThatLineAndReachesEveryone) {
  Fifo q(4, 8, 0);
  unsigned char *a, *b, *c;
  ASSERT_EQ(q.GetFreeLine(&a), 0);
  ASSERT_EQ(q.GetFreeLine(&b), 0);
  ASSERT_EQ(q.GetFreeLine(&c), 0);
  ASSERT_EQ(q.Put(a, false), 0);  // one filled line stays after the abort

  // b sits in the middle of the lines in work (c newest, b, oldest gone).
  EXPECT_EQ(q.Put(b, true), 0);
  EXPECT_EQ(q.GetInWorkCount(), 1);
  EXPECT_EQ(q.GetFreeCount(), 2);
  EXPECT_EQ(q.GetFilledCount(), 1);
  EXPECT_EQ(q.CheckReady(1), RAVZFIFO_E_ABORTED);
  unsigned char* e;
  EXPECT_EQ(q.GetFreeLine(&e), RAVZFIFO_E_ABORTED);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(q.Init(2, 8, 0), 0);  // Init ends the abort
  EXPECT_EQ(q.CheckReady(0), 0);

  // An abort with a line that is not in work still aborts, and moves nothing.
  ASSERT_EQ(q.GetFreeLine(&a), 0);
  unsigned char stray[8];
  EXPECT_EQ(q.Put(stray, true), -1);
  EXPECT_EQ(q.GetInWorkCount(), 1);
  EXPECT_EQ(q.CheckReady(0), RAVZFIFO_E_ABORTED);

  // The single producer's abort returns its only line in work.
  EXPECT_EQ(q.Init(2, 8, 0), 0);
  ASSERT_EQ(q.GetFreeLine(&a), 0);
  EXPECT_EQ(q.PutUnordered(nullptr), 0);
  EXPECT_EQ(q.GetFreeCount(), 2);
  EXPECT_EQ(q.CheckReady(0), RAVZFIFO_E_ABORTED);

  // A negative release aborts too.
  EXPECT_EQ(q.Init(2, 8, 0), 0);
  EXPECT_EQ(q.ReleaseLines(-1), 0);
  EXPECT_EQ(q.GetStatus(), RAVZFIFO_E_ABORTED);
}

TEST(RavZFIFOPixelLine, DelayHoldsReleasedLines) {
  Fifo q(3, 4, 2);
  EXPECT_EQ(q.GetFreeCount(), 5);
  unsigned char* l[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(q.GetFreeLine(&l[i]), 0);
    ASSERT_EQ(q.PutUnordered(l[i]), 0);
  }
  for (int i = 0; i < 3; ++i) ASSERT_EQ(q.ReleaseLines(1), 0);
  EXPECT_EQ(q.GetDelayedCount(), 2);
  EXPECT_EQ(q.GetFreeCount(), 3);
  // The first released line is the newest free one: handed out next.
  unsigned char* next;
  ASSERT_EQ(q.GetFreeLine(&next), 0);
  EXPECT_EQ(next, l[0]);
}

TEST(RavZFIFOPixelLine, SignalsWakeWaiters) {
  // A producer waiting for a free line wakes on ReleaseLines(0).
  {
    Fifo q(1, 4, 0);
    unsigned char* l;
    ASSERT_EQ(q.GetFreeLine(&l), 0);
    q.WaitFree(0);  // take the signal so that the next wait blocks
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
      q.WaitFree(-1);
      woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke.load());
    EXPECT_EQ(q.ReleaseLines(0), 0);
    waiter.join();
    EXPECT_TRUE(woke.load());
  }
  // Clear(true) returns only after the last line in work was put.
  {
    Fifo q(2, 4, 0);
    unsigned char* l;
    ASSERT_EQ(q.GetFreeLine(&l), 0);
    std::atomic<bool> put{false};
    std::thread producer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      put = true;
      q.PutUnordered(l);
    });
    EXPECT_EQ(q.Clear(true), 0);
    EXPECT_TRUE(put.load());
    EXPECT_EQ(q.GetFreeCount() + q.GetFilledCount() + q.GetInWorkCount(), 0);
    producer.join();
  }
}

// Parallel producers with the ordered put: the consumer sees the lines in
// the order they were handed out, whatever order the producers finish in.
TEST(RavZFIFOPixelLine, ParallelProducersDeliverInHandOutOrder) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 10000;
  constexpr int kTotal = kProducers * kPerProducer;
  Fifo q(6, sizeof(int32_t), 0);
  std::mutex handOut;  // pairs each hand-out with its sequence number
  int32_t nextSeq = 0;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&] {
      for (;;) {
        unsigned char* line = nullptr;
        int32_t seq = -1;
        {
          std::lock_guard<std::mutex> g(handOut);
          if (nextSeq >= kTotal) return;
          const int16_t s = q.GetFreeLine(&line);
          if (s == 0) seq = nextSeq++;
          else if (s != 1) return;
        }
        if (!line) {
          RavZSleep(0);
          q.WaitFree(1);
          continue;
        }
        std::memcpy(line, &seq, sizeof seq);
        if ((seq & 7) == 0) std::this_thread::yield();  // finish out of order
        for (int tries = 0;; ++tries) {
          const int16_t s = q.Put(line, false);
          if (s == 0) break;
          if (s != 1) return;
          if (tries % 100 == 99)
            q.WaitTurn(1);
          else
            RavZSleep(0);
        }
      }
    });
  int32_t expected = 0;
  bool inOrder = true;
  while (expected < kTotal) {
    int16_t s = q.CheckReady(1);
    if (s == 1) {
      RavZSleep(0);
      if ((s = q.CheckReady(1)) == 1) {
        q.LockData(1);
        continue;
      }
    }
    ASSERT_EQ(s, 0);
    int32_t seq;
    std::memcpy(&seq, q.Take(0), sizeof seq);
    inOrder = inOrder && seq == expected;
    ++expected;
    ASSERT_EQ(q.ReleaseLines(1), 0);
  }
  for (auto& t : producers) t.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(q.GetFreeCount(), 6);
}
