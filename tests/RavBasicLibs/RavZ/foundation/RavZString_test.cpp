// Engine string: inline/heap boundaries, self-reference, the retired block,
// formatting of long texts, searching and the free text functions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "RavZ/foundation/RavZString.h"
#include "platform/rav_string.h"

namespace {

// True when the string's text lies inside the string object (inline).
bool IsInline(const RavZString& s) {
  const char* p = s;
  // The range covers the object's own bytes; a heap text lies outside it.
  const char* base = reinterpret_cast<const char*>(&s);
  return p >= base && p < base + sizeof(RavZString);
}

TEST(RavZString, InlineHeapBoundaries) {
  struct Case {
    const char* what;
    size_t length;
    bool inlineWanted;
  };
  // With its terminator a text of 127 characters takes 128 bytes and is the longest one expected
  // inline; one character more moves it to the heap.
  const Case cases[] = {{"127", 127, true}, {"128", 128, false}, {"0", 0, true}};
  for (const Case& c : cases) {
    const std::string text(c.length, 'x');
    RavZString built(text.c_str());
    EXPECT_EQ(IsInline(built), c.inlineWanted) << "construct " << c.what;
    EXPECT_EQ(built.GetLength(), static_cast<int>(c.length));

    // A Pascal string stores its length in one leading byte, so 255 is the longest it can
    // describe.
    if (c.length <= 255) {
      std::string pascal(1, static_cast<char>(c.length));
      pascal += text;
      RavZString p;
      p.SetPascal(reinterpret_cast<const unsigned char*>(pascal.data()));
      EXPECT_EQ(IsInline(p), c.inlineWanted) << "SetPascal " << c.what;
      EXPECT_EQ(std::string(static_cast<const char*>(p)), text);
    }

    RavZString g("ab");
    char* buf = g.GetBufferSetLength(static_cast<unsigned>(c.length));
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf == static_cast<const char*>(g), true);
    EXPECT_EQ(IsInline(g), c.inlineWanted) << "GetBufferSetLength " << c.what;
    if (c.length >= 2) {
      // Three bytes are compared: the kept a and b, and the zero after them, which for 127 and 128
      // is the first byte of the padding.
      EXPECT_EQ(std::memcmp(buf, "ab", 3), 0);  // kept, zero padded
    }
    EXPECT_EQ(buf[c.length], '\0');
  }
  RavZString f;
  f.Format("%0200d", 7);
  EXPECT_FALSE(IsInline(f));
  EXPECT_EQ(f.GetLength(), 200);
  // A short result after a long one must go back into the object; the heap is not kept once used.
  f.Format("%010d", 7);
  EXPECT_TRUE(IsInline(f));
  EXPECT_STREQ(f, "0000000007");
}

TEST(RavZString, FormatOfAnyLengthIsComplete) {
  const std::string big(300000, 'q');
  RavZString s("start");
  s.Format("<%s|%d>", big.c_str(), 42);
  // The five extra characters are the two angle brackets, the bar and the two digits of 42.
  ASSERT_EQ(s.GetLength(), 300000 + 5);
  EXPECT_EQ(std::string(static_cast<const char*>(s)), "<" + big + "|42>");
  // Formatting from the string's own text, inline and on the heap.
  RavZString own("abc");
  // Both arguments point into the text being replaced, so the result has to be complete before the
  // old text is overwritten or given up.
  own.Format("%s-%s", static_cast<const char*>(own), static_cast<const char*>(own));
  EXPECT_STREQ(own, "abc-abc");
  s.Format("%s!", static_cast<const char*>(s));
  EXPECT_EQ(s.GetLength(), 300000 + 6);
}

TEST(RavZString, SelfAssignmentAndSelfAppend) {
  // Length 5 stays inline through both appends (5, 10, 19 characters), while 200 is on the heap
  // from the start (200, 400, 799).
  for (size_t len : {5u, 200u}) {
    const std::string text(len, 'k');
    RavZString s(text.c_str());
    RavZString& alias = s;
    s = alias;
    EXPECT_EQ(std::string(static_cast<const char*>(s)), text);
    s = static_cast<const char*>(s);
    EXPECT_EQ(std::string(static_cast<const char*>(s)), text);
    s += s;
    EXPECT_EQ(std::string(static_cast<const char*>(s)), text + text) << len;
    // The source is the string's own text from its second character. For length 5 it adds 9
    // characters to 10; growing or writing first would spoil the source.
    s += static_cast<const char*>(s) + 1;  // a text inside the string
    EXPECT_EQ(std::string(static_cast<const char*>(s)), text + text + (text + text).substr(1));
  }
  RavZString x("0123456789");
  // Source and target overlap within the inline buffer, four bytes apart, so the copy has to cope
  // with overlap.
  x = static_cast<const char*>(x) + 4;
  EXPECT_STREQ(x, "456789");
}

TEST(RavZString, PointerIntoHeapTextSurvivesOneReplacement) {
  const std::string first(300, 'a');
  RavZString s(first.c_str());
  const char* old = s;
  // The old heap block is retired, not freed, and stays readable until the next replacement. The
  // temporary's own text is gone after this statement, so s must hold a copy.
  s = std::string(400, 'b').c_str();
  EXPECT_EQ(std::string(old), first);  // still readable (ASan checks the read)
  const char* second = s;
  // The new text fits inline, yet the block of 400 characters is still retired and readable. The
  // pointer old is not read from here on.
  s = "short";
  EXPECT_EQ(std::string(second), std::string(400, 'b'));
  // The source is the retired block itself, so it has to be copied before that block is released.
  s = second;  // the retired text may be assigned back
  EXPECT_EQ(s.GetLength(), 400);
}

TEST(RavZString, ConstructionForms) {
  // The cast picks the overload, since a bare null pointer would fit more than one constructor.
  EXPECT_STREQ(RavZString(static_cast<const char*>(nullptr)), "");
  EXPECT_STREQ(RavZString(nullptr, 4), "");
  EXPECT_STREQ(RavZString("abcdef", 3), "abc");
  EXPECT_STREQ(RavZString("abcdef", -3), "");
  EXPECT_STREQ(RavZString('z', 3), "zzz");
  EXPECT_STREQ(RavZString('z', -1), "");
  // A uint8_t gives a single hex digit: 10 becomes A, and 16, beyond one digit, gives an empty
  // text.
  EXPECT_STREQ(RavZString(static_cast<uint8_t>(10)), "A");
  EXPECT_STREQ(RavZString(static_cast<uint8_t>(9)), "9");
  EXPECT_STREQ(RavZString(static_cast<uint8_t>(16)), "");
  EXPECT_STREQ(RavZString(static_cast<const RavZString*>(nullptr)), "");
  RavZString a("ab");
  EXPECT_STREQ(RavZString(a, "cd"), "abcd");
  EXPECT_STREQ(RavZString("x", a), "xab");
  EXPECT_STREQ(a + a, "abab");
  RavZString n;
  n = static_cast<const char*>(nullptr);
  EXPECT_TRUE(n.IsEmpty());
  // Five characters are asked for but the source ends after two, so the length is 2 and the
  // remaining places are zeros, as the six compared bytes show.
  n.SetLengthCopy("hi", 5);
  EXPECT_EQ(n.GetLength(), 2);
  EXPECT_EQ(std::memcmp(static_cast<const char*>(n), "hi\0\0\0\0", 6), 0);
}

TEST(RavZString, ExtractSearchAndCase) {
  RavZString s("abcabc");
  EXPECT_EQ(s.Find("abc", 2), 3);
  // An empty search text is never found, unlike with strstr, which would match at the start.
  EXPECT_EQ(s.Find(""), -1);
  EXPECT_EQ(s.Find(static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(s.Find("abcabcd"), -1);
  EXPECT_EQ(s.Find("c", 100), -1);
  // A negative start counts as 0.
  EXPECT_EQ(s.Find("a", -4), 0);
  EXPECT_EQ(s.Find('c'), 2);
  EXPECT_EQ(s.ReverseFind('a'), 3);
  // The answer is a position in s, not in the set: x does not occur, and c is first at 2.
  EXPECT_EQ(s.FindOneOf("xc"), 2);
  EXPECT_EQ(RavZString().FindOneOf("a"), -1);
  EXPECT_STREQ(s.Left(-5), "");
  EXPECT_STREQ(s.Left(1000), "abcabc");
  EXPECT_STREQ(s.Right(-5), "");
  EXPECT_STREQ(s.Right(2), "bc");
  EXPECT_STREQ(s.Mid(1000), "");
  EXPECT_STREQ(s.Mid(-2), "abcabc");
  EXPECT_STREQ(s.MidCount(2, 3), "cab");
  EXPECT_STREQ(s.MidCount(4, 100), "bc");
  RavZString u("a\xE9z Q");
  u.MakeUpper();
  // The byte 0xE9 stays as it is in both directions; only ASCII letters change case.
  EXPECT_STREQ(u, "A\xE9Z Q");
  u.MakeLower();
  EXPECT_STREQ(u, "a\xE9z q");
  RavZString t(" \t x y\t \r\n\t ");
  t.Trim();
  // Only spaces and tabs are trimmed. From the end this stops at the line feed, so the tab before
  // the line break survives.
  EXPECT_STREQ(t, "x y\t \r\n");
  EXPECT_EQ(s.Compare("abcabd"), -1);
  EXPECT_EQ(s.CompareNoCase("ABCABC"), 0);
  EXPECT_TRUE(s == "abcabc");
  EXPECT_TRUE("abcabc" == s);
  EXPECT_TRUE(s != RavZString("abc"));
}

// The threads assign a and b to each other in opposite directions. If each held its own string's
// lock while waiting for the other's, both would wait forever, and the test would hang instead of
// failing an expectation.
TEST(RavZString, CrossAssignmentAndAppendFromTwoThreadsDoNotDeadlock) {
  RavZString a(std::string(150, 'a').c_str());
  RavZString b("b");
  std::thread t([&] {
    for (int i = 0; i < 2000; ++i) {
      b = a;
      b += a;
      b = "b";
    }
  });
  for (int i = 0; i < 2000; ++i) {
    a = b;
    a += b;
    a.Format("%s%d", "a", i);
  }
  t.join();
  // After the join the last writes decide: a was formatted as a1999, and b was set to its one
  // letter.
  EXPECT_EQ(a.Find("a"), 0);
  EXPECT_STREQ(b, "b");
}

TEST(RavZStringFunctions, HexAndPrefixes) {
  uint32_t v = 99;
  // A limit of -1 reads up to the terminator.
  EXPECT_EQ(RavZHexTextToValue(&v, "1aF", -1), 0);
  EXPECT_EQ(v, 0x1AFu);
  EXPECT_EQ(RavZHexTextToValue(&v, "12G", 8), -1);
  // With a limit of 0 no character is looked at, so the bad G does no harm and the value becomes
  // 0.
  EXPECT_EQ(RavZHexTextToValue(&v, "12G", 0), 0);
  EXPECT_EQ(v, 0u);
  // At most eight digits count, although the limit allows 20; the 9 is dropped.
  EXPECT_EQ(RavZHexTextToValue(&v, "123456789", 20), 0);
  EXPECT_EQ(v, 0x12345678u);
  EXPECT_EQ(RavZHexDigitValue("g"), 255);
  EXPECT_EQ(RavZHexDigitValue("f"), 15);
  int n = 0;
  // As with strcmp, 0 means a match; n receives the prefix length.
  EXPECT_EQ(RavZStringStartsWithNoCase("HelloWorld", "hello", &n), 0);
  EXPECT_EQ(n, 5);
  EXPECT_NE(RavZStringStartsWith("HelloWorld", "hello"), 0);
  EXPECT_EQ(RavZStringNCompareNoCase("abcX", "ABCy", 3), 0);
  // A negative count compares nothing and so answers equal.
  EXPECT_EQ(RavZStringNCompareNoCase("a", "b", -1), 0);
  // Only ASCII folds: the Latin-1 pair 0xC9/0xE9 stays different.
  EXPECT_NE(_stricmp("\xC9", "\xE9"), 0);
  // Without folding, a (0x61) would sort after B (0x42).
  EXPECT_LT(_stricmp("a", "B"), 0);
  EXPECT_EQ(_strnicmp("abc", "ABD", 2), 0);
}

}  // namespace
