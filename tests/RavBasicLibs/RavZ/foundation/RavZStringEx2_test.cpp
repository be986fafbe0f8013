// Extended strings: sharing, copy on write, pinning and growth steps.
#include <gtest/gtest.h>

#include <string>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZStringEx2.h"

namespace {

std::string Str(const RavZStringEx2& s) { return std::string(s.GetText()); }

TEST(RavZStringEx2, CopiesShareUntilChanged) {
  RavZStringEx2 a("original");
  RavZStringEx2 b(a);
  EXPECT_EQ(a.GetElement(), b.GetElement());
  b.Append("+more");
  EXPECT_EQ(Str(a), "original");
  EXPECT_EQ(Str(b), "original+more");
  b.Format("%d", 5);
  b.Trim();
  EXPECT_EQ(Str(a), "original");
  RavZStringEx2 c(a, b);
  EXPECT_EQ(Str(c), "original5");
  EXPECT_EQ(Str(a), "original");
  RavZStringEx2 twice(a, a);
  EXPECT_EQ(Str(twice), "originaloriginal");
}

TEST(RavZStringEx2, PinnedPointerSurvivesOneChange) {
  RavZStringEx2 s("first text");
  const char* p = s.GetText();
  s.SetText("second", 6);
  EXPECT_STREQ(p, "first text");
  const char* q = s.GetText();
  EXPECT_STREQ(q, "second");
  s.Format("%s/%s", q, q);  // formatting from its own pinned text
  EXPECT_EQ(Str(s), "second/second");
  s.SetText(s.GetText() + 7, 100);  // n beyond the terminator stops at it
  EXPECT_EQ(Str(s), "second");
}

TEST(RavZStringEx2, BuffersGrowInSixtyFourByteSteps) {
  RavZStringEx2Element e;
  EXPECT_EQ(e.GetCapacity(), 64);
  const std::string t63(63, 'a');
  ASSERT_EQ(e.Set(t63.c_str(), -1), 0);
  EXPECT_EQ(e.GetCapacity(), 64);
  ASSERT_EQ(e.Append("b"), 0);
  EXPECT_EQ(e.GetCapacity(), 128);
  EXPECT_EQ(std::string(e.GetText()), t63 + "b");
  // Appending the element's own text doubles it across a regrowth.
  ASSERT_EQ(e.Append(e.GetText()), 0);
  EXPECT_EQ(std::string(e.GetText()), t63 + "b" + t63 + "b");
  EXPECT_EQ(e.GetCapacity(), 192);
  RavZStringEx2 s;
  s.Format("%0300d", 1);
  EXPECT_EQ(s.GetLength(), 300);
  s.AppendFormat("%s", "xyz");
  EXPECT_EQ(s.GetLength(), 303);
}

TEST(RavZStringEx2, FailedGrowthLeavesNoBufferAndNothingBreaks) {
  RavZStringEx2 s("short");
  const std::string big(500, 'b');
  RavZBufferSetAllocFailHook([](size_t) { return true; });
  s.SetText(big.c_str(), 500);
  EXPECT_EQ(s.GetText(), nullptr);
  EXPECT_EQ(s.GetLength(), 0);
  s.Trim();
  s.Append("x");  // fits the inline storage again
  s.AppendFormat("%s", big.c_str());
  EXPECT_EQ(s.Left(3).GetLength(), 0);
  RavZStringEx2Element e;
  EXPECT_EQ(e.Set(big.c_str(), -1), -1);
  EXPECT_EQ(e.GetText(), nullptr);
  RavZBufferSetAllocFailHook(nullptr);
  EXPECT_EQ(e.Set("back", -1), 0);
  EXPECT_STREQ(e.GetText(), "back");
  s.Format("%s", big.c_str());
  EXPECT_EQ(s.GetLength(), 500);
}

TEST(RavZStringEx2, ExtractAndTrim) {
  RavZStringEx2 s("0123456789");
  EXPECT_EQ(Str(s.Left(0)), "");
  EXPECT_EQ(s.Mid(0).GetElement(), s.GetElement());
  EXPECT_EQ(Str(s.Mid(4)), "456789");
  EXPECT_EQ(Str(s.Mid(40)), "");
  EXPECT_EQ(Str(s.MidCount(2, 3)), "234");
  EXPECT_EQ(Str(s.MidCount(-2, 3)), "012");
  EXPECT_EQ(Str(s.MidCount(8, 30)), "89");
  RavZStringEx2 t(" \t text \t\r\n\t ");
  RavZStringEx2 keep(t);
  t.Trim();
  EXPECT_EQ(Str(t), "text \t\r\n");
  EXPECT_EQ(Str(keep), " \t text \t\r\n\t ");
  EXPECT_EQ(RavZNameHash("ab"), RavZNameHash("AB"));
  EXPECT_EQ(RavZNameHash(""), 0);
  EXPECT_EQ(RavZNameHash("A"), 'A');
}

}  // namespace
