/*
 * Converts 16-bit strings to marked and ANSI text and back under two code pages, then checks text
 * comparison and the appending of folder separators. The ANSI code page is shared state that
 * changes the results, so tests switch it through a scoped object that puts the old one back.
 */
#include "RavZ/foundation/RavZMarkedText.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/rav_codepage.h"

namespace {

struct AnsiPage {
  explicit AnsiPage(UINT page) : old(GetACP()) { EXPECT_TRUE(RavPlatformSetAnsiCodePage(page)); }
  ~AnsiPage() { RavPlatformSetAnsiCodePage(old); }
  UINT old;
};

// A std::string must not be built from a null pointer, so null reads as empty.
std::string S(const RavZString& s) {
  const char* p = s;
  return p != nullptr ? p : "";
}

TEST(RavZMarkedTextStrings, WideMarkedAndAnsiForms) {
  const unsigned short units[] = {0x0041, 0x00E9, 0x3042, 0};
  RavZString marked;
  ASSERT_EQ(RavZWideToMarkedText(marked, units), 0);
  EXPECT_EQ(S(marked), "\x01\x41\x90\xA0\xEE\xB9\x93\xA0\xE4\xB2");
  RavZString body;
  RavZWideToMarkedBody(body, units);
  // The body is the marked text without its leading 0x01 byte.
  EXPECT_EQ(S(body), S(marked).substr(1));
  RavZWideToMarkedBody(body, nullptr);
  EXPECT_EQ(S(body), "");

  for (UINT page : {CP_UTF8, CP_SHIFT_JIS}) {
    AnsiPage scope(page);
    // The preset text shows that a failed conversion leaves its target untouched.
    RavZString text("unchanged");
    const int16_t st = RavZStringFromWide(text, units, true, -1);
    if (page == CP_UTF8) {
      EXPECT_EQ(st, 0);
      EXPECT_EQ(S(text), "A\xC3\xA9\xE3\x81\x82");
    } else {
      EXPECT_EQ(st, -1);  // U+00E9 has no CP932 form
      EXPECT_EQ(S(text), "unchanged");
    }
    const unsigned short a[] = {0x3042, 0};
    ASSERT_EQ(RavZStringFromWide(text, a, true, -1), 0);
    RavZString round;
    ASSERT_EQ(RavZTextToMarkedText(round, text, -1), 0);
    EXPECT_EQ(S(round), "\x93\xA0\xE4\xB2");
    RavZString back;
    ASSERT_EQ(RavZMarkedTextToText(back, round, true, -1), 0);
    EXPECT_EQ(S(back), S(text));
    // The last byte is cut off, so the conversion fails and back keeps its earlier text.
    EXPECT_EQ(RavZMarkedTextToText(back, "\x93\xA0\xE4", true, -1), -1);
    EXPECT_EQ(S(back), S(text));
  }
  RavZString empty("x");
  EXPECT_EQ(RavZStringFromWide(empty, nullptr, true, -1), 0);
  EXPECT_EQ(S(empty), "");
}

TEST(RavZMarkedTextStrings, ComparisonAndFolderSeparator) {
  EXPECT_EQ(RavZCompareConvertedTexts("C:\\Dir\\File", "c:\\dir\\FILE"), 0);
  EXPECT_NE(RavZCompareConvertedTexts("C:\\a", "C:\\b"), 0);
  // Null is not ordered against text; it yields INT_MAX.
  EXPECT_EQ(RavZCompareConvertedTexts(nullptr, "a"), INT_MAX);
  const unsigned short name[] = {'C', ':', '\\', 0x3042, 0};
  RavZString marked;
  RavZWideToMarkedText(marked, name);
  RavZString ansi;
  RavZStringFromWide(ansi, name, true, -1);
  // The ANSI form and the marked body of one name compare equal without converting either first.
  EXPECT_EQ(RavZCompareConvertedTexts(ansi, S(marked).substr(1).c_str()), 0);

  // Empty text, the single byte "a" and text already ending in a slash of either kind come back
  // unchanged.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"C:\\dir", "C:\\dir\\"}, {"C:\\dir\\", "C:\\dir\\"}, {"a", "a"}, {"", ""}, {"dir/", "dir/"},
      {"\xE3\x81\x82", "\xE3\x81\x82\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(S(RavZAppendFolderSeparator(c.in.c_str())), c.out) << c.in;
  EXPECT_EQ(S(RavZAppendFolderSeparator(marked)), S(marked) + "\\");
  {
    AnsiPage sjis(CP_SHIFT_JIS);
    // "表" is 0x95 0x5C: its trail byte is not a separator.
    EXPECT_EQ(S(RavZAppendFolderSeparator("C:\\\x95\x5C")), "C:\\\x95\x5C\\");
  }
}

}  // namespace
