#include "RavZ/foundation/RavZPtrArray.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<void*> Contents(const RavZPtrArray& a) {
  std::vector<void*> out;
  for (int32_t i = 0; i < a.GetSize(); ++i) out.push_back(a.GetAt(i));
  return out;
}

TEST(RavZPtrArray, AddInsertRemoveKeepOrderAroundTheCursor) {
  int v[6];
  RavZPtrArray a;
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.GetAt(0), nullptr);
  EXPECT_EQ(a.Add(&v[0]), 0);
  EXPECT_EQ(a.Add(&v[1]), 1);
  EXPECT_EQ(a.Add(&v[2]), 2);
  EXPECT_EQ(a.GetAt(3), nullptr);
  EXPECT_EQ(a.GetAt(-1), nullptr);

  // The cursor sits on index 2 after the walk; inserting and removing
  // before and at it must keep later lookups right.
  EXPECT_EQ(a.GetAt(2), &v[2]);
  a.InsertAt(1, &v[3], 2);
  EXPECT_EQ(Contents(a), (std::vector<void*>{&v[0], &v[3], &v[3], &v[1], &v[2]}));
  a.InsertAt(5, &v[4]);  // at the end
  a.InsertAt(7, &v[5]);  // past the end: nothing
  a.InsertAt(-1, &v[5]);
  EXPECT_EQ(a.GetSize(), 6);
  EXPECT_EQ(a.GetAt(3), &v[1]);
  a.RemoveAt(3);  // the cursor's own element
  EXPECT_EQ(a.GetAt(3), &v[2]);
  a.RemoveAt(0);  // before the cursor
  a.RemoveAt(9);
  EXPECT_EQ(Contents(a), (std::vector<void*>{&v[3], &v[3], &v[2], &v[4]}));
}

TEST(RavZPtrArray, CopyTakesPointersAndAttributes) {
  int v[3];
  RavZPtrArray a, b;
  for (int& x : v) a.Add(&x);
  a.m_attributes[0] = 4, a.m_attributes[2] = 9;
  b.Add(&v[2]);
  EXPECT_EQ(b.Copy(a), 0);
  EXPECT_EQ(Contents(b), Contents(a));
  EXPECT_EQ(b.m_attributes[0], 4);
  EXPECT_EQ(b.m_attributes[2], 9);
  EXPECT_EQ(b.Copy(b), 0);
  EXPECT_EQ(b.GetSize(), 3);
}

}  // namespace
