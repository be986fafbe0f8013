/*
 * Exercises a spin lock record with its guards, the pool of wait objects behind it and a counter
 * that keeps its peaks. Contention cases run the same body on several threads and compare plain
 * totals afterwards. The other lock cases read the record's public fields to follow owner,
 * recursion and the place of the take. The corruption case installs debug hooks and has to remove
 * them again before its checks.
 */
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/foundation/RavZInterlockedCounter.h"
#include "RavZ/foundation/RavZSemaphoreXWaitObject.h"
#include "platform/rav_thread.h"

namespace {

constexpr int kThreads = 8;
constexpr int kIncrements = 100000;

// Runs body once per thread with the indexes 0 to 7. All threads are joined before it returns, so
// bodies may capture the caller's locals by reference and the caller may read them without a lock.
void RunThreads(const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(body, i);
  for (auto& t : threads) t.join();
}

double MillisecondsOf(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(RavZSemaphoreXSpin, GuardsKeepCountsExactUnderContention) {
  RavZSemaphoreXSpin counted, uncounted, a, b;
  // Plain integers on purpose: if a guard let two threads in at once, increments could be lost and
  // the totals would fall short.
  int64_t nCounted = 0, nUncounted = 0, nA = 0, nB = 0, nPairCounted = 0;
  RunThreads([&](int id) {
    for (int i = 0; i < kIncrements; ++i) {
      {
        RavZSemaphoreXSpinCountedLock g(&counted, __LINE__, __FILE__);
        ++nCounted;
      }
      {
        RavZSemaphoreXSpinLock g(&uncounted, __LINE__, __FILE__);
        ++nUncounted;
      }
      // Pairs taken in both orders by different threads must not deadlock.
      if (id % 2) {
        RavZSemaphoreXSpinPairLock g(&a, &b);
        ++nA;
        ++nB;
      } else {
        // Even threads name the pair in the opposite order and use the counted guard, so both
        // guard kinds must exclude each other on a and b. Only these 4 of 8 threads raise
        // nPairCounted, giving 400000.
        RavZSemaphoreXSpinCountedPairLock g(&b, &a);
        ++nA;
        ++nB;
        ++nPairCounted;
      }
    }
  });
  EXPECT_EQ(nCounted, int64_t{kThreads} * kIncrements);
  EXPECT_EQ(nUncounted, int64_t{kThreads} * kIncrements);
  EXPECT_EQ(nA, int64_t{kThreads} * kIncrements);
  EXPECT_EQ(nB, int64_t{kThreads} * kIncrements);
  EXPECT_EQ(nPairCounted, int64_t{kThreads / 2} * kIncrements);
  for (RavZSemaphoreXSpin* r : {&counted, &uncounted, &a, &b}) {
    EXPECT_EQ(r->m_lock.load(), 0);
    EXPECT_EQ(r->m_line, RAVZSEMX_MARK_UNLOCKED);
  }
}

TEST(RavZSemaphoreXSpin, CountedTakeNestsAndShowsItsState) {
  RavZSemaphoreXSpin r;
  EXPECT_EQ(r.m_line, RAVZSEMX_MARK_NEW);
  EXPECT_STREQ(r.m_file, "(NEW)");

  // The inner take only raises the recursion count; line and file keep naming the outermost take.
  r.Lock(10, "outer.cpp");
  r.Lock(20, "inner.cpp");
  EXPECT_EQ(r.GetOwner(), GetCurrentThreadId());
  EXPECT_EQ(r.m_recursion, 2);
  EXPECT_EQ(r.m_line, 10u);
  EXPECT_STREQ(r.m_file, "outer.cpp");
  // Lowers the count from 2 to 1, so the lock word stays taken. Only the second Unlock frees the
  // record and changes its marker.
  r.Unlock();
  EXPECT_EQ(r.m_lock.load(), 1);
  EXPECT_STREQ(r.m_file, "outer.cpp");
  r.Unlock();
  EXPECT_EQ(r.m_lock.load(), 0);
  EXPECT_EQ(r.GetOwner(), 0u);
  EXPECT_EQ(r.m_line, RAVZSEMX_MARK_UNLOCKED);
  EXPECT_STREQ(r.m_file, "(UNLOCKED)");
  // An extra Unlock finds a recursion count of 0 and changes nothing.
  r.Unlock();
  EXPECT_EQ(r.m_lock.load(), 0);
  EXPECT_EQ(r.m_recursion, 0);

  // The destructor leaves the deleted marker behind (read back from the raw
  // storage, which the compiler regards as dead after the destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  alignas(RavZSemaphoreXSpin) unsigned char storage[sizeof(RavZSemaphoreXSpin)];
  auto* p = new (storage) RavZSemaphoreXSpin;
  p->~RavZSemaphoreXSpin();
  uint32_t marker = *reinterpret_cast<volatile uint32_t*>(storage + offsetof(RavZSemaphoreXSpin, m_line));
  const char* label = *reinterpret_cast<const char* volatile*>(storage + offsetof(RavZSemaphoreXSpin, m_file));
  EXPECT_EQ(marker, RAVZSEMX_MARK_DELETED);
  EXPECT_STREQ(label, "(DELETED)");
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

TEST(RavZSemaphoreXSpin, SamePairTakesOnce) {
  RavZSemaphoreXSpin r;
  {
    RavZSemaphoreXSpinCountedPairLock g(&r, &r);
    // With the same record given twice, the second slot is null, so the guard takes and releases
    // it once.
    EXPECT_EQ(r.m_recursion, 1);
    EXPECT_EQ(g.m_b, nullptr);
  }
  EXPECT_EQ(r.m_lock.load(), 0);
  { RavZSemaphoreXSpinPairLock g(&r, &r); }
  EXPECT_EQ(r.m_lock.load(), 0);
  { RavZSemaphoreXSpinLock empty(nullptr); }
}

TEST(RavZSemaphoreXSpin, LockWithLimitGivesUp) {
  RavZSemaphoreXSpin r;
  // The holder is this very thread, yet the limited take below fails: it does not nest on an
  // uncounted hold.
  r.LockUncounted();
  bool got = true;
  double ms0 = MillisecondsOf([&] { got = r.LockWithLimit(0); });
  EXPECT_FALSE(got);
  EXPECT_LT(ms0, 50.0);  // one attempt, no waiting

  // Limit 5 from another thread: six blocking waits of 1 ms, the first of
  // which may return at once (a fresh wait object starts signalled).
  double ms5 = 0;
  // got and ms5 are written on the other thread and read only after join.
  std::thread other([&] { ms5 = MillisecondsOf([&] { got = r.LockWithLimit(5); }); });
  other.join();
  EXPECT_FALSE(got);
  EXPECT_GE(ms5, 5.0);
  // Giving up must leave no trace: no waiter is counted and neither wait pointer is set.
  EXPECT_EQ(r.m_mainWaiting.load(), 0);
  EXPECT_EQ(r.m_sharedWait.load(), nullptr);
  EXPECT_EQ(r.m_mainWait.load(), nullptr);
  r.UnlockUncounted();

  // A limited take records the owner but no place, so line is 0 and file is null.
  EXPECT_TRUE(r.LockWithLimit(0));
  EXPECT_EQ(r.GetOwner(), GetCurrentThreadId());
  EXPECT_EQ(r.m_line, 0u);
  EXPECT_EQ(r.m_file, nullptr);
  r.UnlockUncounted();
}

TEST(RavZSemaphoreXSpin, BlockingRecordWaitsWithoutSpinning) {
  RavZSemaphoreXSpin r(RavZSemaphoreXSpinBlocking);
  EXPECT_EQ(r.m_tightTries, 0);
  EXPECT_EQ(r.m_spinPasses, 0);
  r.Lock();
  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    RavZSemaphoreXSpinCountedLock g(&r);
    taken = true;
  });
  // Gives the waiter time to block. A slow start cannot break the check below, because the record
  // is held either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(taken.load());
  // Has to wake the blocked waiter, or the join would never return.
  r.Unlock();
  waiter.join();
  EXPECT_TRUE(taken.load());
  EXPECT_EQ(r.m_lock.load(), 0);
  EXPECT_EQ(r.m_sharedWaiters + r.m_mainWaiters, 0);
}

namespace {
struct AssertCall {
  int count = 0;
  std::string file;
  int32_t line = 0;
  std::string message;
};
// Filled by a callback that captures nothing. It copies the strings, so they stay valid after the
// call.
AssertCall g_assertCall;
}  // namespace

TEST(RavZSemaphoreXSpin, CorruptLockWordIsReported) {
  RavZDebugSetOutputHook([](const char*) {});  // keep the log file out of the test
  RavZDebugSetAssertCallback([](const char* file, int32_t line, const char* message) {
    ++g_assertCall.count;
    g_assertCall.file = file ? file : "";
    g_assertCall.line = line;
    g_assertCall.message = message ? message : "";
    return 1;
  });
  RavZSemaphoreXSpin r;
  // A word of 2 is neither free (0) nor taken (1). The take must report it, fail and leave the
  // value in place.
  r.m_lock.store(2);
  EXPECT_FALSE(r.LockWithLimit(0));
  RavZDebugSetAssertCallback(nullptr);
  RavZDebugSetOutputHook(nullptr);
  // The number of reports is left open; the fields checked next hold the last one.
  EXPECT_GT(g_assertCall.count, 0);
  EXPECT_EQ(g_assertCall.file, "RavZSemaphoreX2");
  EXPECT_EQ(g_assertCall.line, 25);
  EXPECT_EQ(g_assertCall.message, "RavZSemaphoreXSpin::ErrorFunc4Lock() メモリが破壊されています。");
  EXPECT_EQ(r.m_lock.load(), 2);
  r.m_lock.store(0);
}

TEST(RavZSemaphoreXSpin, WaitObjectPoolIsLastInFirstOut) {
  RavZSemaphoreXWaitObject* w1 = RavZSemaphoreXAcquireWaitObject();
  RavZSemaphoreXWaitObject* w2 = RavZSemaphoreXAcquireWaitObject();
  ASSERT_NE(w1, nullptr);
  ASSERT_NE(w2, nullptr);
  EXPECT_NE(w1, w2);
  RavZSemaphoreXReleaseWaitObject(w1);
  // w2 goes back last and so comes out first. The null release after it must not disturb that
  // order.
  RavZSemaphoreXReleaseWaitObject(w2);
  RavZSemaphoreXReleaseWaitObject(nullptr);
  EXPECT_EQ(RavZSemaphoreXAcquireWaitObject(), w2);
  EXPECT_EQ(RavZSemaphoreXAcquireWaitObject(), w1);
  RavZSemaphoreXReleaseWaitObject(w1);
  RavZSemaphoreXReleaseWaitObject(w2);
}

TEST(RavZInterlockedCounter, AddSubRestoresValueAndKeepsPeaks) {
  RavZInterlockedCounter c;
  c.Add(100);
  EXPECT_EQ(c.Add(50), 150);
  // Sub undoes one Add in both the value and the count. The peaks do not fall: 150 for the value
  // and 2 for the count.
  EXPECT_EQ(c.Sub(50), 100);
  EXPECT_EQ(c.Sub(100), 0);
  EXPECT_EQ(c.Get64(), 0);
  EXPECT_EQ(c.GetCount64(), 0);
  EXPECT_EQ(c.GetMax64(), 150);
  EXPECT_EQ(c.GetMaxCount64(), 2);
  c.Add(int64_t{1} << 40);
  EXPECT_EQ(c.Get64(), int64_t{1} << 40);
  // 2 to the power 40 has no bit set in its low 32 bits.
  EXPECT_EQ(c.Get(), 0);  // the 32-bit read keeps the low half

  RunThreads([&](int) {
    for (int i = 0; i < 10000; ++i) {
      c.Add(3);
      c.Sub(3);
    }
  });
  EXPECT_EQ(c.Get64(), int64_t{1} << 40);
  // The paired Add and Sub calls cancel out, so the one left is the large Add before the threads.
  EXPECT_EQ(c.GetCount64(), 1);
}
