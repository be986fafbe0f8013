#include "RavZ/foundation/RavZObjContainer.h"

#include <gtest/gtest.h>

#include <thread>

#include "RavZ/foundation/RavZInterlockedCounter.h"
#include "RavZ/foundation/RavZListElement.h"

namespace {

int g_containerAlive = 0;

// An object whose RavZObjContents part is not its first base.
class Shared : public RavZListElement, public RavZObjContents {
 public:
  explicit Shared(int v = 0) : value(v) { ++g_containerAlive; }
  ~Shared() override { --g_containerAlive; }
  bool CanDelete() override { return deletable; }
  int value;
  bool deletable = true;
  char payload[100] = {};
};

class ContainerTest : public testing::Test {
 protected:
  void SetUp() override {
    g_containerAlive = 0;
    bytesAtStart = RavZObjContentsByteCounter.Get64();
  }
  void TearDown() override {
    EXPECT_EQ(RavZObjContentsByteCounter.Get64(), bytesAtStart);
    EXPECT_EQ(g_containerAlive, 0);
  }
  int64_t Booked() { return RavZObjContentsByteCounter.Get64() - bytesAtStart; }
  int64_t bytesAtStart = 0;
};

}  // namespace

TEST_F(ContainerTest, ShareAssignDetachReleaseBalanceTheCounter) {
  Shared* s = new Shared(7);
  {
    RavZObjContainer<Shared> a(s);
    EXPECT_EQ(a.GetObject(), s);
    EXPECT_EQ(a->value, 7);
    EXPECT_TRUE(a == s);
    EXPECT_EQ(Booked(), int64_t{sizeof(Shared)});
    EXPECT_EQ(s->m_refCount, 1);
    // The held pointer is the RavZObjContents part, not the object's start.
    EXPECT_EQ(a.GetContents(), static_cast<RavZObjContents*>(s));

    RavZObjContainer<Shared> b(a);
    RavZObjContainer<Shared> c;
    c = b;
    EXPECT_EQ(s->m_refCount, 3);
    EXPECT_EQ(Booked(), int64_t{sizeof(Shared)});  // shared, booked once

    // Self-assignment and setting the held object again change nothing.
    RavZObjContainer<Shared>& same = c;
    c = same;
    c.SetObject(s);
    EXPECT_EQ(s->m_refCount, 3);
    EXPECT_EQ(Booked(), int64_t{sizeof(Shared)});

    // Detach with others still holding: only with an out flag.
    EXPECT_EQ(c.Detach(), nullptr);
    EXPECT_EQ(s->m_refCount, 2);
    bool mustDelete = true;
    EXPECT_EQ(b.Detach(&mustDelete), s);
    EXPECT_FALSE(mustDelete);
    EXPECT_EQ(s->m_refCount, 1);
    EXPECT_TRUE(b == nullptr);
    // The last reference: the caller must delete, and the size is booked off.
    EXPECT_EQ(a.Detach(&mustDelete), s);
    EXPECT_TRUE(mustDelete);
    EXPECT_EQ(Booked(), 0);
    EXPECT_EQ(g_containerAlive, 1);
    delete s;
  }

  // Replacing and emptying delete the last holder's object.
  RavZObjContainer<Shared> d;
  EXPECT_NE(d.CreateObject(), nullptr);
  Shared* second = (d = new Shared(2));
  EXPECT_EQ(g_containerAlive, 1);
  EXPECT_EQ(d->value, 2);
  EXPECT_EQ(second->m_refCount, 1);
  d = static_cast<Shared*>(nullptr);
  EXPECT_EQ(g_containerAlive, 0);
  EXPECT_FALSE(d);
}

TEST_F(ContainerTest, RefusedDeletionKeepsObjectButBooksOff) {
  Shared keep;
  keep.deletable = false;
  {
    RavZObjContainer<Shared> a(&keep);
    EXPECT_EQ(Booked(), int64_t{sizeof(Shared)});
  }
  EXPECT_EQ(Booked(), 0);
  EXPECT_EQ(g_containerAlive, 1);
  EXPECT_EQ(keep.m_refCount, 0);
  EXPECT_EQ(keep.m_held, 1);
  {
    // Held again: booked again, and off again.
    RavZObjContainer<Shared> a(&keep);
    EXPECT_EQ(Booked(), int64_t{sizeof(Shared)});
  }
  EXPECT_EQ(Booked(), 0);
  RavZObjContainerHolder notOwning(&keep, false);
  notOwning.Release();
  EXPECT_EQ(notOwning.m_object, &keep);
  RavZObjContainerHolder owning(new Shared, true);
  owning.Release();
  EXPECT_EQ(owning.m_object, nullptr);
  EXPECT_EQ(g_containerAlive, 1);
}

TEST_F(ContainerTest, AccessorLocksAndReplaces) {
  RavZObjContainer<Shared> a(new Shared(1));
  Shared* first = a.GetObject();
  {
    RavZObjContainerLock lock = a.Lock();
    EXPECT_EQ(lock.Get<Shared>(), first);
    EXPECT_EQ(a.m_lock.m_recursion, 1);
    EXPECT_EQ(first->m_lock.m_recursion, 1);
    // Another thread cannot attach in try mode meanwhile.
    std::thread other([&] {
      RavZObjContainerLock tryLock(&a, true);
      EXPECT_TRUE(tryLock.IsEmpty());
    });
    other.join();
    // Replace through the accessor: the old object dies, the lock moves.
    Shared* next = new Shared(2);
    EXPECT_EQ(lock.SetObject(next), next);
    EXPECT_EQ(g_containerAlive, 1);
    EXPECT_EQ(next->m_lock.m_recursion, 1);
    EXPECT_EQ(lock.Get<Shared>(), next);
    // A move empties the source; only the new owner releases.
    RavZObjContainerLock moved(std::move(lock));
    EXPECT_TRUE(lock.IsEmpty());
    EXPECT_EQ(moved.Get<Shared>(), next);
  }
  EXPECT_FALSE(a.m_lock.IsHeld());
  EXPECT_FALSE(a->m_lock.IsHeld());
  // An accessor without a container refuses an object.
  RavZObjContainerLock none;
  Shared loose;
  EXPECT_EQ(none.SetContents(&loose, sizeof loose), -1);
  EXPECT_EQ(none.SetContents(nullptr, 0), 0);
}

TEST_F(ContainerTest, LockPairSelfEmptyAndBothOrders) {
  RavZObjContainer<Shared> a(new Shared(1)), b(new Shared(2)), empty;
  {
    RavZObjContainerLock second;
    RavZObjContainerLock first = a.LockPair(a, &second);
    EXPECT_EQ(first.Get<Shared>(), a.GetObject());
    EXPECT_EQ(second.Get<Shared>(), a.GetObject());
    EXPECT_EQ(a.m_lock.m_recursion, 1);
    EXPECT_EQ(a->m_lock.m_recursion, 1);
  }
  EXPECT_FALSE(a.m_lock.IsHeld());
  {
    // An empty container returns two empty accessors at once, try flag
    // clear or not.
    RavZObjContainerLock second;
    EXPECT_TRUE(a.LockPair(empty, &second, false).IsEmpty());
    EXPECT_TRUE(second.IsEmpty());
    EXPECT_TRUE(empty.LockPair(a, &second, false).IsEmpty());
    EXPECT_TRUE(second.IsEmpty());
    EXPECT_FALSE(a.m_lock.IsHeld());
  }
  // Two containers of one object lock that object once.
  RavZObjContainer<Shared> a2(a);
  {
    RavZObjContainerLock second;
    RavZObjContainerLock first = a.LockPair(a2, &second);
    EXPECT_EQ(second.Get<Shared>(), a.GetObject());
    EXPECT_EQ(a->m_lock.m_recursion, 1);
  }
  // Pairs in both orders from two threads, plus cross assignment.
  auto work = [&](bool forward) {
    for (int i = 0; i < 2000; ++i) {
      RavZObjContainerLock second;
      RavZObjContainerLock first = forward ? a.LockPair(b, &second) : b.LockPair(a, &second);
      ASSERT_FALSE(first.IsEmpty());
      ASSERT_FALSE(second.IsEmpty());
      ++first.Get<Shared>()->value;
      ++second.Get<Shared>()->value;
    }
  };
  std::thread t1(work, true), t2(work, false);
  t1.join();
  t2.join();
  EXPECT_EQ(a->value, 1 + 4000);
  EXPECT_EQ(b->value, 2 + 4000);
}
