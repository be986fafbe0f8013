#include "RavZ/tccb/RavZPixelCopyParam.h"

#include <gtest/gtest.h>

namespace {

// A parameter that is valid by its content: one cell, one record, a packed
// buffer and a cell table with storage, and a non-empty key.
RavZPixelCopyParam* MakeFilled(uint16_t keyWord) {
  auto* p = new RavZPixelCopyParam(0);
  auto* packed = new RavZPixelCopyFastAccessElm;
  packed->Alloc(34, true);
  p->m_packed = packed;
  auto* table = new RavZPixelCopyAccessTableElm;
  table->Alloc(9, true);
  p->m_table = table;
  p->m_columns = 3;
  p->m_rows = 3;
  p->m_cellCount = 1;
  p->m_recordCount = 1;
  p->m_key.AddInt16(keyWord);
  return p;
}

}  // namespace

TEST(PixelCopyContainerTest, EqualityNeedsBothEmptyOrEqualParameters) {
  RavZObjContainer<RavZPixelCopyParam> empty1, empty2, a, b, c;
  a = MakeFilled(7);
  b = MakeFilled(7);
  c = MakeFilled(8);
  EXPECT_TRUE(empty1.IsEqual(empty2));
  EXPECT_FALSE(empty1.IsEqual(a));
  EXPECT_FALSE(a.IsEqual(empty1));
  EXPECT_TRUE(a.IsNotEqual(empty1));
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_TRUE(a.IsNotEqual(c));
  // The marked value takes part in the comparison.
  b->m_marked = 1;
  EXPECT_FALSE(a.IsEqual(b));
}

TEST(PixelCopyContainerTest, CacheKeyOnlyOfAValidParameter) {
  RavZObjContainer<RavZPixelCopyParam> empty, invalid, valid, marked;
  EXPECT_FALSE(empty.GetCacheKey().IsSet());
  invalid = MakeFilled(7);
  invalid->m_recordCount = 0;
  EXPECT_FALSE(invalid->IsValid());
  EXPECT_FALSE(invalid.GetCacheKey().IsSet());
  valid = MakeFilled(7);
  EXPECT_TRUE(valid->IsValid());
  EXPECT_EQ(valid.GetCacheKey().GetValue(), valid->GetKey().GetValue());
  EXPECT_TRUE(valid.GetCacheKey().IsSet());
  // A marked parameter counts as valid without any content.
  marked = new RavZPixelCopyParam(1);
  EXPECT_TRUE(marked->IsValid());
  EXPECT_FALSE(marked.GetCacheKey().IsSet());
}

TEST(PixelCopyContainerTest, WriteRefusesMissingOrInvalidData) {
  RavZObjContainer<RavZPixelCopyParam> empty, invalid;
  EXPECT_EQ(empty.Write(nullptr), -1);
  invalid = new RavZPixelCopyParam(0);
  EXPECT_EQ(invalid.Write(nullptr), 1);
}
