/*
 * Checks the cursor and the view over one ten-byte table, plus the free functions that test ranges
 * and products for overflow. Most tests walk a table of cases and check the result, the position
 * and the failure flag together. The cursor remembers a failure, so a test that goes on after a
 * refused call must clear the flag first; otherwise the next call fails for the wrong reason. The
 * view keeps no such flag, so it serves as an independent answer for the same offset and width.
 * Refused calls must leave the position alone, and the outputs checked here too.
 */
#include "RavZ/foundation/RavZByteReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Each byte is its own offset plus one, so an expected value shows where it was read: 0x090A can
// only come from offsets 8 and 9.
const uint8_t kBytes[10] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
constexpr uint64_t kHuge = std::numeric_limits<uint64_t>::max();

// Reads one unsigned value of `width` bytes at `offset` through the cursor.
bool ReadWidth(RavZByteReader& r, int width, RavZByteOrder order, uint64_t& value) {
  // The value is stored only after a successful read, so a caller's sentinel survives a refused
  // one. Widths other than 1, 2 and 4 are read as 8 bytes.
  switch (width) {
    case 1: { uint8_t v; if (!r.readIn(order, v)) return false; value = v; return true; }
    case 2: { uint16_t v; if (!r.readIn(order, v)) return false; value = v; return true; }
    case 4: { uint32_t v; if (!r.readIn(order, v)) return false; value = v; return true; }
    default: { uint64_t v; if (!r.readIn(order, v)) return false; value = v; return true; }
  }
}

struct ReadCase {
  uint64_t offset;
  int width;
  RavZByteOrder order;
  bool ok;
  uint64_t value;
};

// For each width the rows pair the last offset that fits with the next one that does not: 4 bytes
// fit at 6 (6 + 4 = 10) and fail at 7.
TEST(RavZByteReader, ReadsTableInBothOrders) {
  const RavZByteOrder B = RavZByteOrder::Big, L = RavZByteOrder::Little;
  const ReadCase cases[] = {
      {0, 1, B, true, 0x01},
      {9, 1, L, true, 0x0A},
      {10, 1, L, false, 0},
      {0, 2, B, true, 0x0102},
      {0, 2, L, true, 0x0201},
      {8, 2, B, true, 0x090A},
      {8, 2, L, true, 0x0A09},
      {9, 2, B, false, 0},
      {6, 4, B, true, 0x0708090A},
      {6, 4, L, true, 0x0A090807},
      {7, 4, L, false, 0},
      {2, 8, B, true, 0x030405060708090AULL},
      {2, 8, L, true, 0x0A09080706050403ULL},
      {3, 8, B, false, 0},
      {10, 8, B, false, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " width " << c.width << " order "
                                    << static_cast<int>(c.order));
    RavZByteReader r(kBytes, sizeof(kBytes));
    // Offset 10 is one past the last byte and still a valid position, so in those rows it is the
    // read that must fail, not the seek.
    ASSERT_TRUE(r.seek(c.offset));
    // A marker that no row expects, so a failed read that wrote to the output would show.
    uint64_t value = 0xDEAD;
    EXPECT_EQ(ReadWidth(r, c.width, c.order, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(r.position(), c.offset + c.width);
      EXPECT_FALSE(r.failed());
    } else {
      EXPECT_EQ(value, 0xDEADu);  // out untouched
      EXPECT_EQ(r.position(), c.offset);
      EXPECT_TRUE(r.failed());
    }
    // The positioned read on the view agrees with the cursor.
    uint64_t viaView = 0;
    bool viewOk = false;
    RavZByteView v(kBytes, sizeof(kBytes));
    switch (c.width) {
      case 1: { uint8_t x = 0; viewOk = v.readAt(c.offset, c.order, x); viaView = x; break; }
      case 2: { uint16_t x = 0; viewOk = v.readAt(c.offset, c.order, x); viaView = x; break; }
      case 4: { uint32_t x = 0; viewOk = v.readAt(c.offset, c.order, x); viaView = x; break; }
      default: { uint64_t x = 0; viewOk = v.readAt(c.offset, c.order, x); viaView = x; break; }
    }
    EXPECT_EQ(viewOk, c.ok);
    if (c.ok) {
      EXPECT_EQ(viaView, c.value);
    }
  }
}

// Read in big-endian order, the 18 bytes split into 2 + 4 + 4 + 8: FF FE is -2, 80 00 00 00 is
// INT32_MIN, 3F 80 00 00 is 1.0f and the last eight are pi. Nothing is left over.
TEST(RavZByteReader, SignedAndFloatingValues) {
  const uint8_t bytes[] = {0xFF, 0xFE, 0x80, 0x00, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00,
                           0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18};
  RavZByteReader r(bytes, sizeof(bytes), RavZByteOrder::Big);
  EXPECT_EQ(r.i16(), -2);
  EXPECT_EQ(r.i32be(), INT32_MIN);
  EXPECT_EQ(r.f32(), 1.0f);
  EXPECT_EQ(r.f64(), 3.141592653589793);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.remaining(), 0u);

  // The same bytes cut differently: FF is -1, then FE 80 gives 0x80FE, then the eight bytes from
  // offset 3 (00 00 00 3F 80 00 00 40) give 0x400000803F000000.
  RavZByteReader l(bytes, sizeof(bytes), RavZByteOrder::Little);
  EXPECT_EQ(l.i8(), -1);
  EXPECT_EQ(l.i16le(), static_cast<int16_t>(0x80FE));
  EXPECT_EQ(l.i64le(), static_cast<int64_t>(0x400000803F000000ULL));
}

TEST(RavZByteReader, FailureIsStickyAndThenThrows) {
  RavZByteReader r(kBytes, sizeof(kBytes), RavZByteOrder::Big);
  EXPECT_EQ(r.u64(), 0x0102030405060708ULL);
  EXPECT_EQ(r.u32(), 0u);  // only 2 bytes left
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.position(), 8u);
  // After a failure the reader reports nothing remaining, although the position is still 8 and two
  // bytes lie beyond it.
  EXPECT_EQ(r.remaining(), 0u);
  // A read that would fit on its own still fails after the first failure.
  EXPECT_EQ(r.u8(), 0u);
  // Even requests for zero bytes, and a seek to a valid offset, are refused while the failure
  // stands.
  EXPECT_FALSE(r.skip(0));
  EXPECT_FALSE(r.seek(0));
  RavZByteView none;
  EXPECT_FALSE(r.getBytes(0, none));
  EXPECT_THROW(r.require(), RavZByteReaderError);
  // Clearing the flag does not move the cursor, so the next read takes 09 0A from offset 8.
  r.clearFailure();
  EXPECT_EQ(r.u16(), 0x090Au);
  EXPECT_NO_THROW(r.require());
}

TEST(RavZByteReader, ThrowingFormsCarryTheRange) {
  RavZByteReader r(kBytes, sizeof(kBytes));
  EXPECT_EQ(r.takeBE<uint16_t>(), 0x0102u);
  EXPECT_EQ(r.takeLE<uint16_t>(), 0x0403u);
  // Two reads of 2 bytes and a skip of 4 put the cursor at 8, so the 4-byte take below needs bytes
  // 8 to 11 of a 10-byte input.
  r.skipOrThrow(4);
  try {
    r.take<uint32_t>();
    FAIL() << "no throw";
  } catch (const RavZByteReaderError& e) {
    // The exception carries the refused range and the input size: start 8, wanted 4, available in
    // total 10.
    EXPECT_EQ(e.offset(), 8u);
    EXPECT_EQ(e.length(), 4u);
    EXPECT_EQ(e.size(), 10u);
  }
  RavZByteView v(kBytes, sizeof(kBytes));
  // 4 + 7 = 11, one byte past the end. The cursor forms below use a fresh reader each, so no
  // earlier failure can cause the throw.
  EXPECT_THROW(v.sub(4, 7), RavZByteReaderError);
  EXPECT_THROW(v.subFrom(11), RavZByteReaderError);
  EXPECT_THROW(RavZByteReader(v).seekOrThrow(11), RavZByteReaderError);
  EXPECT_THROW(RavZByteReader(v).takeBytes(11), RavZByteReaderError);
}

struct SubCase {
  uint64_t offset;
  uint64_t length;
  bool ok;
};

// An empty range is allowed up to and including the end, so {10, 0} passes and {11, 0} does not.
// The rows with huge numbers would pass if offset and length were simply added: the largest value
// plus 1 wraps to 0.
TEST(RavZByteView, SubViewsAtTheEdges) {
  const SubCase cases[] = {
      {0, 10, true},  {0, 0, true},          {10, 0, true},       {9, 1, true},
      {10, 1, false}, {11, 0, false},        {1, 10, false},      {0, 11, false},
      {kHuge, 1, false}, {1, kHuge, false},  {kHuge, kHuge, false},
      // A negative 32-bit offset from a file becomes a huge unsigned one.
      {static_cast<uint64_t>(static_cast<int64_t>(int32_t{-4})), 4, false},
  };
  RavZByteView v(kBytes, sizeof(kBytes));
  for (const SubCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " length " << c.length);
    // Starts as a 3-byte view, so a refused call that changed the output would be seen in its
    // size.
    RavZByteView s(kBytes, 3);
    EXPECT_EQ(v.trySub(c.offset, c.length, s), c.ok);
    if (c.ok) {
      EXPECT_EQ(s.size(), c.length);
      // For an empty view only the size is checked; where its pointer stands is left open.
      if (c.length) {
        EXPECT_EQ(s.data(), kBytes + c.offset);
      }
    } else {
      EXPECT_EQ(s.size(), 3u);  // out untouched
    }
  }
  // Nested views stay inside their parent.
  RavZByteView inner = v.sub(2, 6).sub(1, 4);
  // The offsets add up, 2 + 1 = 3, so the inner view covers the bytes 04 to 07. Reading at 4 must
  // fail although the parent has a byte there.
  EXPECT_EQ(inner.data(), kBytes + 3);
  uint8_t x;
  EXPECT_FALSE(inner.readAt(4, RavZByteOrder::Big, x));
  EXPECT_TRUE(inner.readAt(3, RavZByteOrder::Big, x));
  EXPECT_EQ(x, 0x07);
  // A null pointer is an empty view.
  EXPECT_EQ(RavZByteView(nullptr, 100).size(), 0u);
}

TEST(RavZByteReader, OverflowingCountTimesSizeIsRefused) {
  uint64_t bytes = 0;
  // 2^31 times 2^32 is 2^63 and still fits in 64 bits; 2^32 times 2^32 is 2^64 and does not.
  EXPECT_TRUE(RavZCheckedMul(1ULL << 31, 1ULL << 32, bytes));
  EXPECT_EQ(bytes, 1ULL << 63);
  EXPECT_FALSE(RavZCheckedMul(1ULL << 32, 1ULL << 32, bytes));
  EXPECT_FALSE(RavZCheckedAdd(kHuge, 1, bytes));
  EXPECT_TRUE(RavZRangeFits(4, 6, 10));
  // 4 + (2^64 - 3) wraps to 1, which would look as if it lay within 10.
  EXPECT_FALSE(RavZRangeFits(4, kHuge - 2, 10));
  // With the limit at the largest value, only the check on the product can refuse this.
  EXPECT_FALSE(RavZArrayFits(0, (1ULL << 62) + 1, 4, kHuge, bytes));  // wraps to 4
  // 4 elements of 2 bytes are 8 bytes, and 2 + 8 = 10 ends exactly at the limit.
  EXPECT_TRUE(RavZArrayFits(2, 4, 2, 10, bytes));
  EXPECT_EQ(bytes, 8u);

  RavZByteView v(kBytes, sizeof(kBytes));
  RavZByteView out;
  // 2^62+1 elements of 4 bytes wrap to 4 bytes in 64 bits: must not pass.
  EXPECT_FALSE(v.trySubArray(0, (1ULL << 62) + 1, 4, out));
  EXPECT_TRUE(v.trySubArray(2, 4, 2, out));
  EXPECT_EQ(out.size(), 8u);

  RavZByteReader r(v, RavZByteOrder::Big);
  uint16_t dst[5] = {};
  EXPECT_FALSE(r.readArray(dst, (1ULL << 63) + 1));  // count * 2 wraps to 2
  EXPECT_TRUE(r.failed());
  r.clearFailure();
  EXPECT_FALSE(r.getArrayView(kHuge, 2, out));
  r.clearFailure();
  // The refused calls above did not move the cursor, so all five values are read from offset 0 and
  // use up the input.
  EXPECT_TRUE(r.readArray(dst, 5));
  EXPECT_EQ(dst[0], 0x0102u);
  EXPECT_EQ(dst[4], 0x090Au);
}

TEST(RavZByteReader, SkipSeekPeekAndBytes) {
  RavZByteReader r(kBytes, sizeof(kBytes), RavZByteOrder::Little);
  uint16_t p = 0;
  EXPECT_TRUE(r.peek(p));
  EXPECT_EQ(p, 0x0201u);
  EXPECT_TRUE(r.peekAt(8, RavZByteOrder::Big, p));
  EXPECT_EQ(p, 0x090Au);
  // Two bytes at 9 would end at 11. At the largest offset the end would wrap to 1, so adding first
  // and comparing afterwards would let it through.
  EXPECT_FALSE(r.peekAt(9, RavZByteOrder::Big, p));
  EXPECT_FALSE(r.peekAt(kHuge, RavZByteOrder::Big, p));
  EXPECT_FALSE(r.failed());  // failed peeks leave the reader usable
  EXPECT_EQ(r.position(), 0u);

  EXPECT_TRUE(r.skip(3));
  uint8_t copy[4] = {};
  EXPECT_TRUE(r.getBytes(copy, 4));
  EXPECT_EQ(copy[0], 0x04);
  EXPECT_EQ(copy[3], 0x07);
  RavZByteView out;
  // The copy moved the cursor from 3 to 7, and this view takes the last three bytes. It points
  // into the original table instead of holding a copy.
  EXPECT_TRUE(r.getBytes(3, out));
  EXPECT_EQ(out.data(), kBytes + 7);
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_TRUE(r.getBytes(0, out));
  EXPECT_TRUE(r.seekBy(-10));
  EXPECT_EQ(r.position(), 0u);

  struct MoveCase {
    uint64_t start;
    int64_t delta;
    bool ok;
  };
  // From 5 the reachable moves run from -5 to 5. INT64_MIN is the hard case, because its magnitude
  // has no positive int64_t form and plain negation would overflow.
  const MoveCase moves[] = {
      {5, -5, true}, {5, -6, false}, {5, 5, true}, {5, 6, false},
      {5, INT64_MIN, false}, {5, INT64_MAX, false},
  };
  for (const MoveCase& m : moves) {
    SCOPED_TRACE(testing::Message() << m.start << " by " << m.delta);
    RavZByteReader c(kBytes, sizeof(kBytes));
    ASSERT_TRUE(c.seek(m.start));
    EXPECT_EQ(c.seekBy(m.delta), m.ok);
    // A refused move leaves the cursor at its start.
    EXPECT_EQ(c.position(), m.ok ? static_cast<uint64_t>(static_cast<int64_t>(m.start) + m.delta) : m.start);
  }
  RavZByteReader c(kBytes, sizeof(kBytes));
  EXPECT_TRUE(c.seek(10));
  EXPECT_FALSE(c.seek(11));
  c.clearFailure();
  EXPECT_FALSE(c.seek(kHuge));
  c.clearFailure();
  EXPECT_FALSE(c.skip(kHuge));
  c.clearFailure();
  EXPECT_FALSE(c.getBytes(copy, kHuge));
  EXPECT_EQ(c.rest().size(), 0u);
}

TEST(RavZByteReader, EmptyInputFailsCleanly) {
  RavZByteReader r;
  EXPECT_EQ(r.u16be(), 0u);
  EXPECT_TRUE(r.failed());
  // A null pointer with a length counts as empty, and the failed floating-point read must still
  // hand back a finite number, not NaN or infinity.
  EXPECT_TRUE(std::isfinite(RavZByteReader(nullptr, 8).f64()));
}

}  // namespace
