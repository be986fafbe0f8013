/*
 * Exercises doubly linked lists whose elements carry their own links, checking contents, return
 * values and the cursor. The cursor remembers the index and address of an element found earlier so
 * that a later lookup can start there, and insertions and removals must keep the two in step.
 * Items count themselves while alive, which shows whether an owning list deleted what it held.
 * Further tests cover a queue shared between threads, a list of plain values and a list ordered by
 * key.
 */
#include "RavZ/foundation/RavZList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <random>
#include <thread>
#include <vector>

namespace {

// The live count is atomic because the queue test creates and deletes items on several threads at
// once.
struct Item : RavZListElement {
  explicit Item(int v) : value(v) { ++alive; }
  ~Item() override { --alive; }
  int value;
  static inline std::atomic<int> alive{0};
};

// Null becomes -999, a value no item here holds, so a failed lookup can be compared like a found
// one. The cast is unchecked: the element must be an Item.
int ValueOf(RavZListElement* e) { return e ? static_cast<Item*>(e)->value : -999; }

// A list of n items 0..n-1 that it owns.
struct Filled : RavZList {
  explicit Filled(int n) {
    // With this flag set, the list deletes whatever it still holds when it is destroyed.
    m_ownsElements = 1;
    for (int i = 0; i < n; ++i) AddTail(new Item(i));
  }
};

// Links, count and cursor agree with the expected values.
void ExpectList(const RavZList& list, const std::list<int>& expected) {
  ASSERT_EQ(list.GetCount(), static_cast<int32_t>(expected.size()));
  // Starting at the sentinel lets the loop check the head's back link like the others; for an
  // empty list the sentinel must point to itself both ways.
  const RavZListElement* e = &list.m_sentinel;
  for (int v : expected) {
    ASSERT_EQ(e->m_next->m_prev, e);
    e = e->m_next;
    ASSERT_EQ(static_cast<const Item*>(e)->value, v);
  }
  ASSERT_EQ(e->m_next, &list.m_sentinel);
  ASSERT_EQ(list.m_sentinel.m_prev, e);
  // A negative index means no cursor, and m_cursor is then not looked at.
  if (list.m_cursorIndex >= 0) {
    ASSERT_LT(list.m_cursorIndex, list.GetCount());
    auto it = expected.begin();
    std::advance(it, list.m_cursorIndex);
    ASSERT_EQ(static_cast<Item*>(list.m_cursor)->value, *it);
  }
}

}  // namespace

TEST(RavZList, IndexedAccessAndCursor) {
  // An existing cursor stays put when index 0 or a distant last index is asked for: from 2, index
  // 9 leaves it at 2. Other valid lookups move it to the index found, and out-of-range ones leave
  // it alone. Without a cursor, even an end sets it, as the one-item list shows.
  struct Case {
    int listSize;
    int cursorBefore;  // -1: none
    int index;
    int expected;      // -999: null
    int cursorAfter;
  } cases[] = {
      {10, 5, 6, 6, 6},     {10, 6, 6, 6, 6},     {10, 2, 0, 0, 2},       {10, 2, 9, 9, 2},
      {10, 8, 1, 1, 1},     {10, 8, 6, 6, 6},     {10, -1, 10, -999, -1}, {10, 3, 10, -999, 3},
      {10, -1, -1, -999, -1}, {10, 3, -1, -999, 3}, {1, -1, 0, 0, 0},       {10, -1, 7, 7, 7},
      {10, 9, 0, 0, 9},     {10, 1, 8, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cursor " << c.cursorBefore << " index " << c.index);
    Filled list(c.listSize);
    // A new list has no cursor, so this lookup places it.
    if (c.cursorBefore >= 0) {
      ASSERT_EQ(ValueOf(list.GetAt(c.cursorBefore)), c.cursorBefore);
    }
    EXPECT_EQ(ValueOf(list.GetAt(c.index)), c.expected);
    EXPECT_EQ(list.m_cursorIndex, c.cursorAfter);
    if (c.cursorAfter >= 0) {
      EXPECT_EQ(ValueOf(list.m_cursor), c.cursorAfter);
    }
  }
  // Each list died at the end of its loop pass, so a nonzero count would mean an owned item was
  // not deleted.
  EXPECT_EQ(Item::alive.load(), 0);
}

TEST(RavZList, InsertRemoveAndCursorMoves) {
  Filled list(10);
  list.GetAt(3);
  list.AddHead(new Item(-1));
  // The new head shifts the old items up by one: the cursor still points at value 3, now at index
  // 4.
  EXPECT_EQ(list.m_cursorIndex, 4);
  EXPECT_EQ(ValueOf(list.m_cursor), 3);
  list.AddTail(new Item(10));
  EXPECT_EQ(list.m_cursorIndex, 4);

  // This item is on the stack, so it must be taken out again before the owning list is destroyed,
  // or the list would delete it.
  Item extra(42);
  EXPECT_EQ(list.InsertAt(&extra, list.GetCount() + 1), RAVZLIST_E_INSERT_RANGE);
  EXPECT_EQ(list.InsertAt(&extra, -1), RAVZLIST_E_INSERT_RANGE);
  EXPECT_TRUE(extra.IsFree());
  EXPECT_EQ(list.GetCount(), 12);
  EXPECT_EQ(list.InsertAt(&extra, list.GetCount()), 0);
  EXPECT_EQ(list.GetTailElement(), &extra);
  EXPECT_EQ(list.RemoveAt(12), &extra);
  EXPECT_TRUE(extra.IsFree());

  // Removing the cursor's own index moves the cursor to the predecessor.
  list.GetAt(5);
  // With -1 at the head, index 5 holds value 4 and its predecessor at index 4 holds 3.
  RavZListElement* fifth = list.RemoveAt(5);
  EXPECT_EQ(list.m_cursorIndex, 4);
  EXPECT_EQ(ValueOf(list.m_cursor), 3);
  delete fifth;
  // Index 0 from the cursor at 4 is the head: the cursor stays and moves
  // down with the removal.
  list.GetAt(0);
  delete list.RemoveAt(0);
  EXPECT_EQ(list.m_cursorIndex, 3);
  Filled small(3);
  small.GetAt(0);
  EXPECT_EQ(small.m_cursorIndex, 0);
  delete small.RemoveAt(0);
  // The head has no predecessor to fall back on, so the cursor is dropped.
  EXPECT_EQ(small.m_cursorIndex, -1);

  // Two of the 12 items were removed above, so index 10 is just past the end; removing index 0
  // then leaves 9.
  EXPECT_EQ(RavZListRemoveAt(&list, list.GetCount()), RAVZLIST_E_REMOVE_RANGE);
  EXPECT_EQ(RavZListRemoveAt(&list, 0), 0);
  EXPECT_EQ(list.GetCount(), 9);

  // A list that does not own its elements deletes nothing.
  {
    RavZList borrowed;
    borrowed.AddTail(&extra);
  }
  EXPECT_EQ(extra.value, 42);
}

TEST(RavZList, RandomOperationsMatchStdList) {
  // The fixed seed repeats the same operations on each run, so a failing step can be reproduced.
  std::mt19937 rng(12345);
  RavZList list;
  list.m_ownsElements = 1;
  std::list<int> model;
  int next = 0;
  for (int step = 0; step < 4000; ++step) {
    const int n = static_cast<int>(model.size());
    const int op = static_cast<int>(rng() % 8);
    const int index = static_cast<int>(rng() % (n + 3)) - 1;  // -1 .. n + 1
    // For i equal to the size this yields end(), which insert() accepts as the append position.
    auto at = [&](int i) {
      auto it = model.begin();
      std::advance(it, i);
      return it;
    };
    switch (op) {
      case 0:
        list.AddTail(new Item(next));
        model.push_back(next++);
        break;
      case 1:
        list.AddHead(new Item(next));
        model.push_front(next++);
        break;
      case 2: {
        Item* e = new Item(next);
        int16_t status = list.InsertAt(e, index);
        if (index < 0 || index > n) {
          EXPECT_EQ(status, RAVZLIST_E_INSERT_RANGE);
          // A rejected insert does not take over the element, so it is deleted here, and next is
          // not advanced.
          delete e;
        } else {
          EXPECT_EQ(status, 0);
          model.insert(at(index), next++);
        }
        break;
      }
      case 3: {
        RavZListElement* e = list.RemoveAt(index);
        if (index < 0 || index >= n) {
          EXPECT_EQ(e, nullptr);
        } else {
          EXPECT_EQ(ValueOf(e), *at(index));
          model.erase(at(index));
          // Removal hands the element to the caller even though the list owns its contents.
          delete e;
        }
        break;
      }
      case 4: {
        RavZListElement* e = list.RemoveHead();
        if (n == 0) {
          EXPECT_EQ(e, nullptr);
        } else {
          EXPECT_EQ(ValueOf(e), model.front());
          model.pop_front();
          delete e;
        }
        break;
      }
      case 5:
      case 6: {
        // Random index, or the one after the cursor (the sequential path).
        int i = op == 5 ? index : list.m_cursorIndex + 1;
        // Without a cursor the sequential case asks for index 0; with the cursor on the last item
        // it asks for n and expects null.
        RavZListElement* e = list.GetAt(i);
        EXPECT_EQ(ValueOf(e), (i >= 0 && i < n) ? *at(i) : -999);
        break;
      }
      default:
        // One step in 8 gets here and one in 50 of those clears, about one step in 400, so the
        // list has time to grow in between.
        if (rng() % 50 == 0) {
          list.RemoveAll();
          model.clear();
        }
        break;
    }
    ExpectList(list, model);
    // An ASSERT inside ExpectList leaves only that helper, so the loop has to stop itself once
    // list and model differ.
    if (HasFailure()) return;
  }
}

TEST(RavZList, MTQueueRemoveDropsCursorAndCarriesItems) {
  RavZListPtrMT<Item> queue;
  queue.m_ownsElements = 1;
  Item* a = new Item(1);
  queue.AddTail(a);
  queue.AddTail(new Item(2));
  queue.AddHead(new Item(0));
  EXPECT_EQ(queue.GetAt(1), a);
  EXPECT_EQ(queue.m_cursorIndex, 1);
  EXPECT_EQ(queue.Remove(a), a);
  // Removing by pointer drops the cursor, where RemoveAt on the plain list moved it to the
  // predecessor.
  EXPECT_EQ(queue.m_cursorIndex, -1);
  EXPECT_EQ(queue.GetCount(), 2);
  EXPECT_EQ(queue.GetHead()->value, 0);
  delete a;
  while (Item* e = queue.RemoveHead()) delete e;

  // Producers and consumers through the queue, first in first out.
  constexpr int kPerProducer = 5000;
  std::atomic<int64_t> sum{0};
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < 3; ++p)
    threads.emplace_back([&] {
      for (int i = 1; i <= kPerProducer; ++i) queue.AddTail(new Item(i));
    });
  for (int c = 0; c < 3; ++c)
    threads.emplace_back([&] {
      // Consumers stop on the number taken, not on an empty queue, which may only mean that the
      // producers are behind. A lost item would keep them looping.
      while (taken.load() < 3 * kPerProducer) {
        Item* e = queue.RemoveHead();
        if (!e) {
          std::this_thread::yield();
          continue;
        }
        if (e->value > 0) {
          sum += e->value;
          ++taken;
        }
        delete e;
      }
    });
  for (auto& t : threads) t.join();
  // Three producers each add 1 to 5000, which sums to 12502500, so the total is 37507500 in
  // whatever order items are taken.
  EXPECT_EQ(sum.load(), 3 * int64_t{kPerProducer} * (kPerProducer + 1) / 2);
}

TEST(RavZList, MTQueueTailOperations) {
  RavZListPtrMT<Item> queue;
  EXPECT_EQ(queue.GetTail(), nullptr);
  EXPECT_EQ(queue.RemoveTail(), nullptr);
  for (int i = 0; i < 4; ++i) queue.AddTail(new Item(i));
  EXPECT_EQ(queue.GetTail()->value, 3);
  EXPECT_EQ(queue.GetCount(), 4);

  // A cursor before the new end survives; one on the removed tail is dropped.
  EXPECT_EQ(queue.GetAt(1)->value, 1);
  Item* t = queue.RemoveTail();
  EXPECT_EQ(t->value, 3);
  EXPECT_TRUE(t->IsFree());
  delete t;
  EXPECT_EQ(queue.m_cursorIndex, 1);
  ExpectList(queue, {0, 1, 2});
  // Stepping on from the cursor at 1 puts it on the tail, which the next call removes.
  EXPECT_EQ(queue.GetAt(2)->value, 2);
  delete queue.RemoveTail();
  EXPECT_EQ(queue.m_cursorIndex, -1);
  ExpectList(queue, {0, 1});
  EXPECT_EQ(queue.GetAt(1)->value, 1);  // the walk still finds the new tail

  const int before = Item::alive.load();
  // The queue was never made owner, so this call is what deletes the two items left.
  RavZListPtrMTDeleteAll(&queue);
  EXPECT_EQ(queue.GetCount(), 0);
  EXPECT_EQ(Item::alive.load(), before - 2);
}

TEST(RavZListTemplate, ValuesCopyAndFindSorted) {
  RavZListTemplate<int32_t> list;
  // The value -5 shows whether pos is written: a miss stores the insertion index, a hit leaves it
  // alone.
  int32_t pos = -5;
  EXPECT_EQ(list.FindSorted(3, &pos), -1);
  EXPECT_EQ(pos, 0);
  for (int32_t v : {10, 20, 30}) list.AddTail(v);
  EXPECT_EQ(list.FindSorted(25, &pos), -1);
  // 25 belongs before 30, at index 2.
  EXPECT_EQ(pos, 2);
  pos = -5;
  EXPECT_EQ(list.FindSorted(20, &pos), 1);
  EXPECT_EQ(pos, -5);
  EXPECT_EQ(list.FindSorted(5, nullptr), -1);

  // Extremes: a subtraction would overflow and search the wrong way.
  RavZListTemplate<int32_t> extremes;
  for (int32_t v : {INT32_MIN, -1, INT32_MAX}) extremes.AddTail(v);
  EXPECT_EQ(extremes.FindSorted(INT32_MIN, nullptr), 0);
  EXPECT_EQ(extremes.FindSorted(-1, nullptr), 1);
  EXPECT_EQ(extremes.FindSorted(INT32_MAX, nullptr), 2);
  EXPECT_EQ(extremes.FindSorted(0, &pos), -1);
  EXPECT_EQ(pos, 2);

  // The list becomes 10, 15, 20, 30; the rejected insert at 9 adds nothing, so the copy has four
  // values.
  EXPECT_EQ(list.InsertAt(15, 1), 0);
  EXPECT_EQ(list.InsertAt(99, 9), RAVZLIST_E_INSERT_RANGE);
  RavZListTemplate<int32_t> copy(list);
  ASSERT_EQ(copy.GetCount(), 4);
  EXPECT_EQ(*copy.GetAt(1), 15);
  EXPECT_EQ(copy.GetAt(4), nullptr);
  // Out of range, GetAt gives null while GetValueAt gives a zero value.
  EXPECT_EQ(copy.GetValueAt(7), 0);
  extremes = copy;
  EXPECT_EQ(extremes.GetCount(), 4);
  EXPECT_EQ(extremes.GetValueAt(3), 30);
}

namespace {
// The tag tells apart elements that share a key.
struct Keyed : RavZListElement {
  Keyed(uint64_t k, int t) : key(k), tag(t) {}
  uint64_t GetKey() const { return key; }
  uint64_t key;
  int tag;
};
}  // namespace

TEST(RavZListSorted, AddGoesBeforeEqualKeys) {
  RavZListSorted<RavZList, Keyed, uint64_t> sorted;
  sorted.m_ownsElements = 1;
  for (uint64_t k : {50u, 10u, 30u, 30u, 70u}) EXPECT_EQ(sorted.Add(new Keyed(k, 0)), 0);
  EXPECT_EQ(sorted.Add(new Keyed(30, 1)), 0);
  // The order is now 10, 30 (tag 1), 30, 30, 50, 70: Find returns the first of the equal keys, and
  // 70 is at index 5.
  EXPECT_EQ(sorted.Find(30), 1);
  EXPECT_EQ(sorted.GetElementAt(1)->tag, 1);
  EXPECT_EQ(sorted.Find(10), 0);
  EXPECT_EQ(sorted.Find(70), 5);
  EXPECT_EQ(sorted.Find(31), -1);
  EXPECT_EQ(sorted.Find(~uint64_t{0}), -1);
  uint64_t previous = 0;
  for (int i = 0; i < sorted.GetCount(); ++i) {
    EXPECT_GE(sorted.GetElementAt(i)->key, previous);
    previous = sorted.GetElementAt(i)->key;
  }
}
