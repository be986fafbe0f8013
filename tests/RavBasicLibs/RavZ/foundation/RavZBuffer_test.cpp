/*
 * Checks who owns a buffer's block, which elements copies take, and how failed allocations are
 * retried. Hooks replace the real sleep and can make allocations fail, recording their calls in
 * globals that the fixture resets before each test. Bytes booked and elements alive must return to
 * their starting values afterwards, so a block taken over by a test has to be deleted there.
 */
#include "RavZ/foundation/RavZBuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "RavZ/foundation/RavZBufferChar.h"
#include "RavZ/foundation/RavZBufferRavZTiffExifRational.h"

namespace {

int g_attempts = 0;
std::vector<uint32_t> g_sleeps;

bool AlwaysFail(size_t) {
  ++g_attempts;
  return true;
}
bool CountOnly(size_t) {
  ++g_attempts;
  return false;
}
void RecordSleep(uint32_t ms) { g_sleeps.push_back(ms); }

// Element with a constructor and destructor; construction can be made to
// throw.
struct Tracked {
  static inline int alive = 0;
  static inline int throwAfter = -1;  // constructions left before a throw
  Tracked() {
    // The throw comes before the count is raised, because an object whose constructor throws gets
    // no destructor call.
    if (throwAfter == 0) throw std::runtime_error("refused");
    if (throwAfter > 0) --throwAfter;
    ++alive;
  }
  // The value is not carried over here, so the copy tests pass only if elements are assigned.
  Tracked(const Tracked&) { ++alive; }
  Tracked& operator=(const Tracked& o) {
    value = o.value;
    return *this;
  }
  ~Tracked() { --alive; }
  int value = 0;
};

// Used only for its size: 2^30 + 1 elements of 2^33 bytes exceed the signed 64-bit range.
struct Huge {
  char bytes[size_t{1} << 33];
};

class BufferTest : public testing::Test {
 protected:
  void SetUp() override {
    g_attempts = 0;
    g_sleeps.clear();
    start = RavZBufferByteCounter.Get64();
    RavZBufferSetRetrySleepHook(RecordSleep);
  }
  void TearDown() override {
    // Both hooks are global and would otherwise affect later tests.
    RavZBufferSetAllocFailHook(nullptr);
    RavZBufferSetRetrySleepHook(nullptr);
    EXPECT_EQ(RavZBufferByteCounter.Get64(), start);
    EXPECT_EQ(Tracked::alive, 0);
  }
  int64_t Booked() { return RavZBufferByteCounter.Get64() - start; }
  int64_t start = 0;
};

}  // namespace

TEST_F(BufferTest, EmptyRequestsAndOwnership) {
  RavZBuffer<int32_t> b;
  for (int32_t n : {0, -1, INT32_MIN}) {
    EXPECT_EQ(b.Alloc(n, false), nullptr);
    EXPECT_FALSE(b.IsOwned());
    EXPECT_EQ(b.GetCount(), 0);
    EXPECT_EQ(Booked(), 0);
  }
  EXPECT_EQ(b.Free(), -1);

  int32_t* first = b.Alloc(5, true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Booked(), 20);
  EXPECT_NE(b.Alloc(6, true), nullptr);  // frees the owned block first
  // Six elements make 24 bytes; 44 would mean that the old block was still booked.
  EXPECT_EQ(Booked(), 24);

  // Detach hands the block over; the buffer then leaves it alone.
  int32_t* mine = b.Detach();
  // The counter follows ownership, not memory: the detached block still exists and is deleted at
  // the end of the test.
  EXPECT_EQ(Booked(), 0);
  EXPECT_EQ(b.Detach(), nullptr);
  EXPECT_EQ(b.GetData(), mine);
  EXPECT_EQ(b.Free(), 0);  // forgets the block it does not own
  EXPECT_EQ(b.GetData(), nullptr);
  EXPECT_NE(b.Alloc(2, true), nullptr);
  delete[] mine;
}

TEST_F(BufferTest, CopiesTakeElementsInUseOnly) {
  RavZBuffer<Tracked> src(10, true);
  for (int i = 0; i < 10; ++i) src[i].value = i;
  src.SetValidCount(4);
  RavZBuffer<Tracked> copy(src);
  EXPECT_EQ(copy.GetCount(), 4);
  EXPECT_EQ(copy[3].value, 3);
  RavZBuffer<Tracked> assigned;
  assigned = src;
  EXPECT_EQ(assigned.GetCount(), 4);
  EXPECT_EQ(assigned[2].value, 2);
  RavZBuffer<Tracked>& same = assigned;
  assigned = same;
  EXPECT_EQ(assigned.GetCount(), 4);
  // Ten elements stay alive in the source, whose valid count destroys nothing, plus four in each
  // copy.
  EXPECT_EQ(Tracked::alive, 18);

  src.SetValidCount(50);
  EXPECT_EQ(src.GetValidCount(), 10);
  EXPECT_EQ(src.GetAtChecked(9), src.GetAt(9));
  EXPECT_EQ(src.GetAtChecked(10), nullptr);
  EXPECT_EQ(src.GetAtChecked(-1), nullptr);
}

TEST_F(BufferTest, SetData) {
  RavZBuffer<int16_t> b;
  const int16_t values[] = {1, 2, 3, 4, 5};
  // The third argument asks for two extra elements behind the five copied ones.
  EXPECT_EQ(b.SetData(values, 5, 2), 0);
  EXPECT_EQ(b.GetCount(), 7);
  EXPECT_EQ(b[4], 5);
  // Its own data at the length in use: nothing changes.
  b.SetValidCount(5);
  int16_t* data = b.GetData();
  EXPECT_EQ(b.SetData(data, 5), 0);
  EXPECT_EQ(b.GetData(), data);
  // A reallocation would have cut the count to 5, so 7 proves that the block was left alone.
  EXPECT_EQ(b.GetCount(), 7);
  // A part of its own data: copied before the old block goes.
  EXPECT_EQ(b.SetData(data + 2, 3), 0);
  EXPECT_EQ(b.GetCount(), 3);
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[2], 5);
  EXPECT_EQ(b.SetData(values, 2, -1), -1);
  // The sum 1 + INT32_MAX does not fit in 32 bits and must be refused before allocating.
  EXPECT_EQ(b.SetData(values, 1, INT32_MAX), -1);
  EXPECT_EQ(b.SetData(nullptr, 3), 0);  // frees
  EXPECT_EQ(b.GetData(), nullptr);
}

TEST_F(BufferTest, RetriesSleepAndBookNothingOnFailure) {
  RavZBufferSetAllocFailHook(AlwaysFail);
  RavZBuffer<double> b;
  EXPECT_EQ(b.AllocWithRetry(100, true, 3), nullptr);
  // Three retries follow the first attempt, with a sleep before each that grows by 10 ms.
  EXPECT_EQ(g_attempts, 4);
  EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{10, 20, 30}));
  EXPECT_EQ(Booked(), 0);
  EXPECT_EQ(RavZBufferByteCounter.GetMax64() >= start + 800, true);  // booked before each attempt

  g_attempts = 0;
  g_sleeps.clear();
  EXPECT_EQ(b.AllocWithRetry(100, true, 0), nullptr);
  EXPECT_EQ(g_attempts, 1);
  EXPECT_TRUE(g_sleeps.empty());

  // A size that cannot be represented fails at once.
  g_attempts = 0;
  RavZBufferSetAllocFailHook(CountOnly);
  RavZBuffer<Huge> huge;
  EXPECT_EQ(huge.AllocWithRetry((1 << 30) + 1, true, 5), nullptr);
  EXPECT_EQ(g_attempts, 0);
  EXPECT_TRUE(g_sleeps.empty());

  // A constructor that throws counts as a failed attempt; what was built
  // is destroyed again.
  RavZBufferSetAllocFailHook(nullptr);
  // The first attempt builds three elements and throws on the fourth. The counter then stays at 0,
  // so the retry throws at once.
  Tracked::throwAfter = 3;
  RavZBuffer<Tracked> t;
  EXPECT_EQ(t.AllocWithRetry(8, true, 1), nullptr);
  EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{10}));
  Tracked::throwAfter = -1;
  EXPECT_NE(t.AllocWithRetry(8, true, 1), nullptr);
  EXPECT_EQ(Tracked::alive, 8);
}

TEST_F(BufferTest, DefaultRetryCountAndMirror) {
  // The default is shared by the whole process, so it is saved here and restored below.
  const int32_t before = RavZBufferGetDefaultRetryCount();
  EXPECT_EQ(RavZBufferSetDefaultRetryCount(-1), -1);
  EXPECT_EQ(RavZBufferGetDefaultRetryCount(), before);
  EXPECT_EQ(RavZBufferSetDefaultRetryCount(20), 0);
  EXPECT_EQ(RavZBufferChar().GetRetryCount(), 20);
  EXPECT_EQ(RavZBufferSetDefaultRetryCount(before), 0);

  char* mirror = nullptr;
  RavZBufferChar b;
  b.SetMirror(&mirror);
  // The buffer writes its block address to the outside pointer as well, and Free clears both.
  EXPECT_EQ(b.AllocWithRetry(16, true, -1), mirror);
  EXPECT_NE(mirror, nullptr);
  EXPECT_EQ(b.Free(), 0);
  EXPECT_EQ(mirror, nullptr);
  // A mirror already cleared by its owner: the block is not released again.
  char* block = b.AllocWithRetry(16, true, -1);
  mirror = nullptr;
  EXPECT_EQ(b.Free(), 0);
  // Free trusted the cleared mirror and kept the booking, so the test deletes the block and
  // subtracts its 16 bytes to balance the counter for TearDown.
  EXPECT_EQ(Booked(), 16);
  delete[] block;
  RavZBufferByteCounter.Sub(16);

  RavZBufferRavZTiffExifRational r(2, true);
  r[1].numerator = 7;
  RavZBufferRavZTiffExifSrational s(1, true);
  s[0].denominator = -1;
  // Two unsigned and one signed rational take 8 bytes each.
  EXPECT_EQ(Booked(), 8 * 3);
}
