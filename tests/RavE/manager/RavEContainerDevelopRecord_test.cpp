/*
 * Checks the start values of a develop record and what Clear, copying and assignment do to them.
 * Most members are plain numbers; the name, the point list and the rectangle list manage storage
 * and get the closer look. The helpers support this by filling points with values that tell their
 * position and by finding out where the text of a name is stored.
 */
#include "RavE/manager/RavEContainerDevelopRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool IsInline(const RavEContainerDevelopRecord& r) {
  // Text kept inside the string object has an address within the object's own bytes; text stored
  // elsewhere falls outside that range.
  const char* text = static_cast<const char*>(r.m_name);
  const char* begin = reinterpret_cast<const char*>(&r.m_name);
  return text >= begin && text < begin + sizeof(RavZString);
}

void FillPoints(RavEContainerDevelopRecord& r, int32_t n) {
  // A fatal assertion returns from this helper alone, so the calling test carries on after a
  // failure here.
  ASSERT_NE(r.m_points.Alloc(n, true), nullptr);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = 0; k < 5; ++k) r.m_points[i].values[k] = i * 10 + k;
}

TEST(ContainerDevelopRecord, ClearedValues) {
  RavEContainerDevelopRecord r;
  EXPECT_EQ(r.m_present, 0);
  EXPECT_EQ(r.m_bytes[3], 255);
  EXPECT_TRUE(r.m_name.IsEmpty());
  EXPECT_EQ(r.m_values1[2], 100);
  EXPECT_EQ(r.m_values1[6], -1);
  EXPECT_EQ(r.m_levels[0], 100.0);
  EXPECT_EQ(r.m_levels[1], 100.0);
  EXPECT_EQ(r.m_values2[3], 100);
  EXPECT_EQ(r.m_doubles1[6], -1.0);
  EXPECT_EQ(r.m_doubles3[0], -1.0);
  EXPECT_EQ(r.m_value5, -1);
  EXPECT_EQ(r.m_vectors[2].z, 0.0);
  EXPECT_EQ(r.GetPoints(), nullptr);
  EXPECT_EQ(r.m_rects.GetCount(), 0);

  // Clear keeps the table and empties the lists.
  r.m_present = 1;
  r.m_levels[0] = 3.5;
  r.m_table[7] = 77;
  FillPoints(r, 2);
  ASSERT_NE(r.m_rects.Alloc(1, true), nullptr);
  // The list answers before Clear, so the null checked afterwards is the work of Clear.
  ASSERT_NE(r.GetPoints(), nullptr);
  r.Clear();
  EXPECT_EQ(r.m_present, 0);
  EXPECT_EQ(r.m_levels[0], 100.0);
  EXPECT_EQ(r.m_table[7], 77);
  EXPECT_EQ(r.GetPoints(), nullptr);
  EXPECT_EQ(r.m_rects.GetCount(), 0);
}

TEST(ContainerDevelopRecord, CopiesAndNames) {
  RavEContainerDevelopRecord a;
  a.m_present = 1;
  a.m_values2[1] = 42;
  a.m_vectors[1] = RavZVector3(1, 2, 3);
  a.m_table[255] = 9;
  FillPoints(a, 3);
  ASSERT_NE(a.m_rects.Alloc(2, true), nullptr);
  a.m_rects[1] = _RAVZRECT{1, 2, 3, 4};

  // Self-assignment keeps the point list.
  const _RAVECONTAINERPOINT* before = a.m_points.GetData();
  RavEContainerDevelopRecord& same = a;
  a = same;
  ASSERT_NE(a.GetPoints(), nullptr);
  // An equal address shows that the buffer was not freed and allocated again; the value 24 is
  // point 2, slot 4 (2 * 10 + 4).
  EXPECT_EQ(a.m_points.GetData(), before);
  EXPECT_EQ(a.m_points[2].values[4], 24);

  // The two lengths lie on either side of the inline limit: 127 characters and the terminator take
  // 128 bytes, and one more character moves the text out of the object.
  for (const int length : {127, 128}) {
    a.m_name = std::string(static_cast<size_t>(length), 'n').c_str();
    const RavEContainerDevelopRecord b(a);
    EXPECT_EQ(b.m_name.GetLength(), length);
    EXPECT_EQ(IsInline(b), length <= 127) << length;
    EXPECT_EQ(b.m_present, 1);
    EXPECT_EQ(b.m_values2[1], 42);
    EXPECT_EQ(b.m_vectors[1].y, 2.0);
    EXPECT_EQ(b.m_table[255], 9);
    ASSERT_NE(b.GetPoints(), nullptr);
    EXPECT_EQ(b.m_points.GetCount(), 3);
    EXPECT_EQ(b.m_points[1].values[3], 13);
    ASSERT_EQ(b.m_rects.GetCount(), 2);
    EXPECT_EQ(b.m_rects[1].bottom, 4);
  }

  // Assignment of a record without points empties the list.
  RavEContainerDevelopRecord empty;
  a = empty;
  // The three points that a held until now must not survive the assignment.
  EXPECT_EQ(a.GetPoints(), nullptr);
  EXPECT_EQ(a.m_present, 0);
}

}  // namespace
