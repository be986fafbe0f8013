// Replacement table and string list.
#include <gtest/gtest.h>

#include <string>

#include "RavZ/foundation/RavZStringList.h"
#include "RavZ/foundation/RavZStringReplace.h"

namespace {

// Find can also report an entry's hash and position. Equal hashes with positions 0 and 1 show two
// entries sharing a bucket, so the names are told apart by case.
TEST(RavZStringReplace, DefineUndefineAndReplace) {
  RavZStringReplace table;
  EXPECT_EQ(table.Define("NAME", "one"), 0);
  EXPECT_EQ(table.Define("NAME", "two"), 0);  // replaces the value
  EXPECT_EQ(table.Define("name", "lower"), 0);  // another entry, same bucket
  uint32_t h1 = 0, h2 = 0;
  int32_t i1 = -1, i2 = -1;
  ASSERT_NE(table.Find("NAME", &h1, &i1), nullptr);
  ASSERT_NE(table.Find("name", &h2, &i2), nullptr);
  EXPECT_EQ(h1, h2);
  EXPECT_EQ(i1, 0);
  EXPECT_EQ(i2, 1);
  EXPECT_STREQ(table.Find("NAME")->GetValue(), "two");

  RavZStringEx2 exact("NAME");
  // Replace answers 0 when the whole text is a defined name and 1 when it changed nothing, so
  // NAME2, which merely begins with a name, stays.
  EXPECT_EQ(table.Replace(&exact), 0);
  EXPECT_STREQ(exact.GetText(), "two");
  RavZStringEx2 inside("NAME2");
  EXPECT_EQ(table.Replace(&inside), 1);
  EXPECT_STREQ(inside.GetText(), "NAME2");
  RavZStringEx2 otherCase("Name");
  EXPECT_EQ(table.Replace(&otherCase), 1);
  EXPECT_EQ(table.Replace(nullptr), 1);

  EXPECT_EQ(table.Define("EMPTY", ""), 0);
  RavZStringEx2 toEmpty("EMPTY");
  // An empty value is still a replacement, so the answer is 0.
  EXPECT_EQ(table.Replace(&toEmpty), 0);
  EXPECT_STREQ(toEmpty.GetText(), "");

  EXPECT_EQ(table.Undefine("NAME"), 0);
  EXPECT_EQ(table.Find("NAME"), nullptr);
  // Removing the first entry of a shared bucket must leave the second one reachable.
  EXPECT_STREQ(table.Find("name")->GetValue(), "lower");
  EXPECT_EQ(table.Undefine("NAME"), -1);
  EXPECT_EQ(table.Undefine("missing"), -1);
  EXPECT_EQ(table.Define(nullptr, "x"), -1);
}

TEST(RavZStringList, CopiesAndRemoval) {
  RavZStringList list;
  RavZString a("first");
  ASSERT_TRUE(list.Add(a));
  ASSERT_TRUE(list.Add(RavZString("second")));
  a = "changed";
  // The list keeps its own copy, so the later change to a does not show.
  EXPECT_STREQ(*list.GetAt(0), "first");
  EXPECT_STREQ(list.GetCopyAt(1), "second");
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
  // Left in the list so that its destructor has an element to release.
  ASSERT_TRUE(list.Add(RavZString("kept until destruction")));
}

}  // namespace
