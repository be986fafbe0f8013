// Cache manager: most-recently-used order, trimming around busy objects,
// removal, lookup locks, destruction and the 64-bit tick.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "RavZ/foundation/RavZCacheMan.h"

namespace {

// Number of Cached objects now alive. Tests compare it after their scope closes, to see that the
// cache and its copies gave up every share.
std::atomic<int> g_alive{0};

class Cached : public RavZObjContents {
 public:
  explicit Cached(int v) : value(v) { ++g_alive; }
  ~Cached() override { --g_alive; }
  int value;
};

using Cache = RavZCacheMan<Cached>;

RavZCacheManKey Key(int n) {
  RavZCacheManKey k;
  k.AddInt32(static_cast<uint32_t>(n));
  return k;
}

RavZObjContainer<Cached> Make(int v) { return RavZObjContainer<Cached>(new Cached(v)); }

// Gives -1 both for an index outside the cache and for an entry without an object, so test values
// should not be negative.
int ValueAt(Cache& c, int32_t index) {
  RavZObjContainer<Cached> out;
  if (c.GetAt(&out, index, nullptr, nullptr) != 0 || !out) return -1;
  return out->value;
}

// Holds a container's object locked on another thread until released.
class Holder {
 public:
  // Returns only once the worker owns the lock, so the test can rely on the object being busy from
  // the next line on.
  explicit Holder(RavZObjContainer<Cached>* c) {
    // The thread starts in the constructor body, when the mutex, condition and flags below already
    // exist; starting it in the initializer of m_thread would run ahead of them.
    m_thread = std::thread([this, c] {
      RavZObjContainerLock lock(c, false);
      {
        std::lock_guard<std::mutex> g(m_mutex);
        m_locked = true;
      }
      m_cv.notify_all();
      std::unique_lock<std::mutex> g(m_mutex);
      // The lock object stays in scope during this wait, which is what keeps the cached object
      // busy.
      m_cv.wait(g, [this] { return m_release; });
    });
    std::unique_lock<std::mutex> g(m_mutex);
    m_cv.wait(g, [this] { return m_locked; });
  }
  // Must be called once before the Holder goes away: destroying a std::thread that was not joined
  // ends the program. After the join the lock is surely released.
  void Release() {
    {
      std::lock_guard<std::mutex> g(m_mutex);
      m_release = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }

 private:
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  // Both flags are read and written under m_mutex, and the waits test them again, so an early
  // notification is not lost.
  bool m_locked = false;
  bool m_release = false;
};

// Index 0 is the most recently used entry, and trimming takes from the other end.
TEST(RavZCacheMan, LeastRecentlyUsedEntriesGo) {
  {
    Cache c;
    ASSERT_EQ(c.SetMaxCount(2), 0);
    c.Add(Key(1), Make(1));
    c.Add(Key(2), Make(2));
    // With a maximum of 2 the third entry pushes out key 1.
    c.Add(Key(3), Make(3));
    ASSERT_EQ(c.GetCount(), 2);
    EXPECT_EQ(ValueAt(c, 0), 3);
    EXPECT_EQ(ValueAt(c, 1), 2);
    RavZObjContainer<Cached> found;
    int32_t index = -1;
    // The true argument moves the found entry to the front, so the order is 2, 3 and the next Add
    // drops 3 instead of 2.
    ASSERT_EQ(c.Find(Key(2), &found, true, &index), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(found->value, 2);
    c.Add(Key(4), Make(4));
    EXPECT_EQ(ValueAt(c, 0), 4);
    EXPECT_EQ(ValueAt(c, 1), 2);
    EXPECT_EQ(c.Find(Key(3), nullptr, false, nullptr), -1);
    // A re-added key replaces its entry.
    c.Add(Key(2), Make(22));
    EXPECT_EQ(c.GetCount(), 2);
    EXPECT_EQ(ValueAt(c, 0), 22);
    EXPECT_EQ(ValueAt(c, 1), 4);
    // A maximum of 0 is refused and the old one stays.
    EXPECT_EQ(c.SetMaxCount(0), -1);
    EXPECT_EQ(c.GetMaxCount(), 2);
    RavZCacheManKey key;
    int64_t lastUse = -1;
    EXPECT_EQ(c.GetAt(nullptr, 1, &key, &lastUse), 0);
    EXPECT_TRUE(key.IsEqual(Key(4)));
    EXPECT_GE(lastUse, 0);
    EXPECT_EQ(c.GetAt(nullptr, 2, nullptr, nullptr), -1);
    EXPECT_EQ(c.Touch(found, &index, &key, true), -1);  // found holds the dropped 2
    RavZObjContainer<Cached> current;
    c.GetAt(&current, 1, nullptr, nullptr);
    // Touch goes by the object, not the key: the object at index 1 is recognised, moved to index
    // 0, and its key handed back.
    ASSERT_EQ(c.Touch(current, &index, &key, true), 0);
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(key.IsEqual(Key(4)));
  }
  // Checked after the block, when the cache and the local containers have let go of their shares.
  EXPECT_EQ(g_alive.load(), 0);
}

TEST(RavZCacheMan, BusyObjectsAreNotDropped) {
  Cache c;
  c.SetMaxCount(1);
  RavZObjContainer<Cached> first = Make(1);
  c.Add(Key(1), first);
  // The container shares its object with the cache entry, so locking it here makes the entry busy
  // as well.
  Holder holder(&first);
  c.Add(Key(2), Make(2));
  EXPECT_EQ(c.GetCount(), 2);  // the try-only trim stopped at the busy entry
  // Remove has three answers here: 0 removed, 1 found but busy and kept, -1 no such key.
  EXPECT_EQ(c.Remove(Key(1), true), 1);
  EXPECT_EQ(c.GetCount(), 2);
  RavZObjContainer<Cached> mine = Make(99);
  RavZObjContainerLock lock;
  // Finding the key counts as success even when the object could not be locked, so a caller must
  // test the lock before using the object.
  EXPECT_EQ(c.Lookup(Key(1), &mine, &lock, true, false, nullptr), 0);
  EXPECT_TRUE(lock.IsEmpty());
  EXPECT_EQ(mine->value, 99);  // left as it was
  holder.Release();
  // The lookup itself trims: with key 1 free again, the count falls from 2 to the maximum of 1.
  EXPECT_EQ(c.Find(Key(2), nullptr, false, nullptr), 0);  // trims again
  EXPECT_EQ(c.GetCount(), 1);
  EXPECT_EQ(ValueAt(c, 0), 2);
}

TEST(RavZCacheMan, LookupHandsOutALockedShare) {
  Cache c;
  c.Add(Key(5), Make(5));
  RavZObjContainer<Cached> mine;
  RavZObjContainerLock lock;
  int32_t index = -1;
  ASSERT_EQ(c.Lookup(Key(5), &mine, &lock, true, true, &index), 0);
  EXPECT_EQ(index, 0);
  ASSERT_FALSE(lock.IsEmpty());
  EXPECT_EQ(lock.Get<Cached>()->value, 5);
  EXPECT_EQ(mine->value, 5);
  lock.Unlock();
  EXPECT_EQ(c.Lookup(Key(6), &mine, &lock, true, true, &index), -1);
  EXPECT_EQ(c.Remove(Key(5), true), 0);
  EXPECT_EQ(c.Remove(Key(5), true), -1);
  EXPECT_EQ(mine->value, 5);  // the caller's share outlives the entry
}

// An entry may hold an empty container. Lowering the maximum, removing by key and destroying the
// cache must each cope with one.
TEST(RavZCacheMan, EntriesWithoutObjectsAreDropped) {
  {
    Cache c;
    c.Add(Key(1), Make(1));
    c.Add(Key(2), RavZObjContainer<Cached>());
    c.Add(Key(3), Make(3));
    EXPECT_EQ(c.GetCount(), 3);
    c.SetMaxCount(1);
    EXPECT_EQ(c.GetCount(), 1);
    c.Add(Key(4), RavZObjContainer<Cached>());
    EXPECT_EQ(c.Remove(Key(4), true), 0);
    c.Add(Key(5), RavZObjContainer<Cached>());
  }
  EXPECT_EQ(g_alive.load(), 0);  // and LeakSanitizer sees no entry left
}

// Stands in for the 32-bit system tick, so that a test can choose when it wraps.
DWORD g_fakeTick = 0;
DWORD FakeTick() { return g_fakeTick; }

TEST(RavZCacheMan, CopiesKeepKeysOrderSharedObjectsAndTheMaximum) {
  const int before = g_alive;
  {
    Cache a;
    ASSERT_EQ(a.SetMaxCount(5), 0);
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(a.Add(Key(i), Make(i * 10)), 0);
    // Taken before copying, to show that a copy keeps the source's times instead of stamping new
    // ones.
    int64_t ticks[3];
    for (int i = 0; i < 3; ++i) ASSERT_EQ(a.GetAt(nullptr, i, nullptr, &ticks[i]), 0);
    Cache b(a);
    Cache c;
    // Gives the target something of its own, so the assignment has an entry to discard; key 9 must
    // be gone afterwards.
    c.Add(Key(9), Make(90));
    c = a;
    for (Cache* copy : {&b, &c}) {
      EXPECT_EQ(copy->GetCount(), 3);
      EXPECT_EQ(copy->GetMaxCount(), 5);
      for (int i = 0; i < 3; ++i) {
        RavZObjContainer<Cached> mine, theirs;
        RavZCacheManKey key;
        int64_t tick = 0;
        ASSERT_EQ(copy->GetAt(&mine, i, &key, &tick), 0);
        ASSERT_EQ(a.GetAt(&theirs, i, nullptr, nullptr), 0);
        // Keys were added as 1, 2, 3, so the newest comes first: index 0 holds key 3.
        EXPECT_TRUE(key.IsEqual(Key(3 - i)));
        EXPECT_EQ(mine.Get(), theirs.Get());  // shared, not copied
        EXPECT_EQ(tick, ticks[i]);
      }
      EXPECT_NE(copy->Find(Key(9), nullptr, false, nullptr), 0);
    }
    EXPECT_EQ(g_alive, before + 3);
    // Emptying a copy leaves the objects alive while the source holds them.
    while (b.RemoveOldest(false) == 0) {
    }
    EXPECT_EQ(ValueAt(a, 2), 10);
    // Self-assignment keeps everything.
    Cache& self = a;
    a = self;
    EXPECT_EQ(a.GetCount(), 3);
    EXPECT_EQ(ValueAt(a, 0), 30);
  }
  EXPECT_EQ(g_alive, before);
}

TEST(RavZGetTickCount64, AdvancesByTheRealDifferenceAcrossAWrap) {
  RavZSetTickSource(&FakeTick);
  g_fakeTick = 0xFFFFFF00u;
  const int64_t before = RavZGetTickCount64();
  // The 32-bit difference 0x100 - 0xFFFFFF00 is 0x200 modulo 2^32, which is the step the 64-bit
  // count must take; a plain 64-bit subtraction would go backwards.
  g_fakeTick = 0x00000100u;
  EXPECT_EQ(RavZGetTickCount64(), before + 0x200);
  g_fakeTick = 0x00000150u;
  EXPECT_EQ(RavZGetTickCount64(), before + 0x250);
  // Giving up the test source must not make the count run backwards.
  RavZSetTickSource(nullptr);
  EXPECT_GE(RavZGetTickCount64(), before + 0x250);
}

}  // namespace
