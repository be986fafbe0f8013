/*
 * Checks where buffers keep their elements, how heap blocks are aligned, and what copying,
 * detaching and resizing do to contents and ownership. The byte counter is shared by all buffers,
 * so the tests measure differences from its value at the start. Reciprocals and a member test on
 * an object with virtual functions are covered as well.
 */
#include "RavZ/foundation/RavZBufferAligned.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "RavZ/foundation/RavZBufferRealloc.h"
#include "RavZ/foundation/RavZHasField4.h"
#include "RavZ/foundation/RavZReciprocal.h"

namespace {

class AlignedTest : public testing::Test {
 protected:
  void SetUp() override { start = RavZBufferByteCounter.Get64(); }
  // Locals of the test body are destroyed by now, so a difference means that a booking was left
  // behind.
  void TearDown() override { EXPECT_EQ(RavZBufferByteCounter.Get64(), start); }
  int64_t Booked() { return RavZBufferByteCounter.Get64() - start; }
  int64_t start = 0;
};

bool AlignedTo(const void* p, uintptr_t a) { return reinterpret_cast<uintptr_t>(p) % a == 0; }

}  // namespace

// The inline limit is 128 bytes, not elements: 16 doubles fit, while 17 take 136 bytes on the
// heap. Once a heap alignment has been chosen, even a smaller request stays on the heap, as the
// row with 100 after 129 shows.
TEST_F(AlignedTest, PlacementAndStickyAlignment) {
  // Each row allocates on a fresh buffer, or again on the previous row's
  // buffer (whose automatic alignment, once chosen, stays).
  struct Step {
    bool fresh;
    bool doubles;  // RavZBufferFLT64 instead of RavZBufferINT8U
    int32_t n;
    bool inlineData;
    uint32_t alignment;
    int64_t booked;
  } steps[] = {
      {true, false, 128, true, 0, 0},     {true, false, 129, false, 16, 129},
      {false, false, 100, false, 16, 100}, {true, false, 4096, false, 256, 4096},
      {false, false, 10, false, 256, 10},  {true, true, 16, true, 0, 0},
      {true, true, 17, false, 16, 17 * 8},
  };
  std::unique_ptr<RavZBufferINT8U> bytes;
  std::unique_ptr<RavZBufferFLT64> doubles;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.n);
    void* p = nullptr;
    uint32_t alignment = 0;
    bool inlineData = false;
    if (s.doubles) {
      if (s.fresh) doubles = std::make_unique<RavZBufferFLT64>();
      p = doubles->Alloc(s.n, true);
      alignment = doubles->GetAlignment();
      inlineData = doubles->IsInline();
    } else {
      if (s.fresh) bytes = std::make_unique<RavZBufferINT8U>();
      p = bytes->Alloc(s.n, true);
      alignment = bytes->GetAlignment();
      inlineData = bytes->IsInline();
      std::memset(p, 0xAB, s.n);
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(inlineData, s.inlineData);
    EXPECT_EQ(alignment, s.alignment);
    // Inline rows have alignment 0, which would be a division by zero in AlignedTo.
    if (!s.inlineData) {
      EXPECT_TRUE(AlignedTo(p, s.alignment));
    }
    // The byte buffer of earlier rows is released so that only the doubles are counted.
    if (s.doubles) bytes.reset();
    EXPECT_EQ(Booked(), s.booked);
  }
}

TEST_F(AlignedTest, DetachCopyAndAssign) {
  RavZBufferINT8U small(100, true);
  uint8_t* inlineData = small.GetData();
  // The pointer leads into the object itself, so it must not be freed and is valid no longer than
  // small.
  EXPECT_EQ(small.Detach(), inlineData);
  EXPECT_FALSE(small.IsOwned());
  EXPECT_EQ(small.Detach(), nullptr);

  RavZBufferINT8U big(1000, true);
  for (int i = 0; i < 1000; ++i) big[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(big.Detach(), nullptr);  // heap blocks stay with the buffer
  EXPECT_TRUE(big.IsOwned());

  big.SetValidCount(300);
  RavZBufferINT8U copy(big);
  EXPECT_EQ(copy.GetCount(), 300);
  EXPECT_EQ(copy[299], static_cast<uint8_t>(299));
  RavZBufferINT8U assigned;
  assigned.Assign(big);
  EXPECT_EQ(assigned.GetCount(), 300);
  EXPECT_EQ(assigned[77], 77);
  assigned.Assign(assigned);
  EXPECT_EQ(assigned.GetCount(), 300);
  RavZBufferINT16U other;
  other = RavZBufferINT16U(3, true);
  EXPECT_EQ(other.GetCount(), 3);
  // The source keeps its whole block while each copy books only the 300 elements in use. The other
  // two buffers are inline and add nothing.
  EXPECT_EQ(Booked(), 1000 + 300 + 300);
}

TEST_F(AlignedTest, ResizeKeepsContents) {
  RavZBufferRealloc<uint8_t> r;
  ASSERT_NE(r.Alloc(4, true), nullptr);
  std::memcpy(r.GetData(), "abcd", 4);
  ASSERT_NE(r.Resize(10000), nullptr);
  EXPECT_EQ(std::memcmp(r.GetData(), "abcd", 4), 0);
  EXPECT_EQ(r.GetCount(), 10000);
  EXPECT_EQ(Booked(), 10000);
  ASSERT_NE(r.Resize(2), nullptr);
  EXPECT_EQ(std::memcmp(r.GetData(), "ab", 2), 0);
  EXPECT_EQ(Booked(), 2);
  // Null is the normal result here, not a sign of failure, and the block is gone.
  EXPECT_EQ(r.Resize(0), nullptr);
  EXPECT_EQ(r.GetData(), nullptr);
  EXPECT_EQ(Booked(), 0);
}

TEST(RavZReciprocal, ValuesAndZeroDivisor) {
  RavZReciprocal r;
  r.Set(2);
  EXPECT_EQ(r.GetReciprocal(), 1 << 30);
  // The exact value 2^31 is one too large for the type, so it is capped, whereas -2^31 for divisor
  // -1 just fits.
  r.Set(1);
  EXPECT_EQ(r.GetReciprocal(), INT32_MAX);
  r.Set(7);
  EXPECT_EQ(r.GetReciprocal(), (int64_t{1} << 31) / 7);
  r.Set(0);
  EXPECT_EQ(r.GetDivisor(), 0);
  EXPECT_EQ(r.GetReciprocal(), 0);
  r.Set(-1);
  EXPECT_EQ(r.GetReciprocal(), INT32_MIN);
  EXPECT_EQ(RavZReciprocal(3).GetReciprocal(), (int64_t{1} << 31) / 3);
}

namespace {
// The virtual destructor means that the first declared member need not be at offset 0, so
// RavZFirstField names the member to test.
class WithTable {
 public:
  virtual ~WithTable() = default;
  const int* m_table = nullptr;
  static constexpr auto RavZFirstField = &WithTable::m_table;
};
}  // namespace

TEST(RavZHasField4, TestsTheNamedFirstMember) {
  WithTable w;
  EXPECT_FALSE(RavZHasField4(&w));
  int x = 0;
  w.m_table = &x;
  EXPECT_TRUE(RavZHasField4(&w));
  // The type must be spelled out because it cannot be deduced from nullptr.
  EXPECT_FALSE(RavZHasField4<WithTable>(nullptr));
}
