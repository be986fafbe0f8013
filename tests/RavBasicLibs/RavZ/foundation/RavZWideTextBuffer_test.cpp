/*
 * Checks the conversions between wide units, marked bytes and the ANSI code page, the character
 * search that respects lead bytes, and the tables built at start-up. Marked bodies are encoded and
 * decoded again, and a malformed one must leave the target buffer untouched. Tests that depend on
 * the ANSI page switch it through WideAnsiPage, which restores the old page at the end of its
 * scope, so nested blocks and later tests start from the page they expect.
 */
#include "RavZ/foundation/RavZWideTextBuffer.h"

#include <gtest/gtest.h>

#include <string>

#include "RavZ/foundation/RavZColorBlendTables.h"
#include "RavZ/foundation/RavZInitialize.h"
#include "RavZ/foundation/RavZTextEncode.h"
#include "platform/rav_codepage.h"

namespace {

TEST(RavZMarkedText, EncodesAndDecodesTheKnownBytes) {
  const unsigned short units[] = {0x0041, 0x00E9, 0x3042, 0};
  std::string body;
  RavZWideToMarkedBytes(body, units);
  // ASCII stays one byte. Other units become four bytes whose high nibbles 9, A, E, B mark the
  // position and whose low nibbles carry the value: 0x3042 gives 93 A0 E4 B2.
  EXPECT_EQ(body, "\x41\x90\xA0\xEE\xB9\x93\xA0\xE4\xB2");
  EXPECT_EQ(RavZMarkedTextLength(body.c_str()), 3);
  const std::string marked = std::string(1, RAVZ_LEAD_MARK) + body;
  EXPECT_TRUE(RavZTextHasLeadMark(marked.c_str()));
  EXPECT_FALSE(RavZTextHasLeadMark(nullptr));
  EXPECT_FALSE(RavZTextHasLeadMark(body.c_str()));
  RavZWideTextBuffer w;
  ASSERT_EQ(w.RavZTextSkipLeadMark(marked.c_str()), 0);
  ASSERT_EQ(w.GetLength(), 3);
  // Four units are compared so that the terminator is checked too; it also counts in the size
  // below, (3 + 1) * 2 = 8.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(w.GetText()[i], units[i]);
  EXPECT_EQ(w.GetSizeInBytes(), 8);
}

TEST(RavZMarkedText, MalformedBodiesAreRejected) {
  const char* bad[] = {
      "\x90\xA0\xEE",          // cut by the terminator
      "\x90",                  // cut after one byte
      "a\x90\xA0\xEE\xC9",     // wrong last nibble
      "\x90\xB0\xE0\xB0",      // nibbles out of order
      "\xA0\x90\xE0\xB0",      // group starting with a trail mark
  };
  for (const char* b : bad) {
    EXPECT_EQ(RavZMarkedTextLength(b), -1) << b;
    RavZWideTextBuffer w;
    // A unit stored beforehand shows whether a failed decode touched the buffer.
    const unsigned short keep[] = {'k'};
    w.SetUnits(keep, 1);
    EXPECT_EQ(w.RavZMarkedTextToWide(b), -1);
    EXPECT_EQ(w.GetLength(), 1);  // untouched
  }
  RavZWideTextBuffer w;
  // Null counts as an empty text, not as an error.
  EXPECT_EQ(w.RavZMarkedTextToWide(nullptr), 0);
  EXPECT_EQ(w.GetLength(), 0);
  EXPECT_EQ(RavZMarkedTextLength(""), 0);
}

// Switches the ANSI code page for one scope.
struct WideAnsiPage {
  // The old page is read in the initializer, before the body switches to the new one.
  explicit WideAnsiPage(UINT page) : old(GetACP()) { EXPECT_TRUE(RavPlatformSetAnsiCodePage(page)); }
  ~WideAnsiPage() { RavPlatformSetAnsiCodePage(old); }
  UINT old;
};

TEST(RavZMbcsFindChar, LeadBytesOnlyUnderShiftJis) {
  // Bit 4 marks the bytes that can begin a two-byte character.
  EXPECT_EQ(RavZSjisCharClass[0x81] & 4, 4);
  EXPECT_EQ(RavZSjisCharClass[0xFC] & 4, 4);
  EXPECT_EQ(RavZSjisCharClass[0xA0] & 4, 0);
  EXPECT_EQ(RavZSjisCharClass[0x5C] & 4, 0);
  {
    WideAnsiPage sjis(932);
    // 0x95 takes the following 0x5C as its second byte, so the first real backslash is at 2.
    EXPECT_EQ(RavZMbcsFindChar("\x95\x5C\\", '\\'), 2);  // 0x5C trail skipped
    EXPECT_EQ(RavZMbcsFindChar("\x95\x5C", '\\'), -1);
    // The search must not step over the terminator as if it were a second byte.
    EXPECT_EQ(RavZMbcsFindChar("a\x95", '\\'), -1);  // lead byte before the terminator
  }
  {
    WideAnsiPage utf8(65001);
    // Read as Shift-JIS, these bytes would pair as E3 81 and 82 5C and hide the backslash, so the
    // lead-byte rule must be off here.
    EXPECT_EQ(RavZMbcsFindChar("\xE3\x81\x82\\x", '\\'), 3);  // after "あ"
    EXPECT_EQ(RavZMbcsFindChar("\xE9\\", '\\'), 1);
  }
  EXPECT_EQ(RavZMbcsFindChar(nullptr, '\\'), -1);
  EXPECT_EQ(RavZTextEncodeSJISInstance().GetEncoding(), 2);
  RavZTextEncode base;
  EXPECT_EQ(base.GetEncoding(), 1);
  EXPECT_EQ(base.GetTable()[0], 0);
}

TEST(RavZCodePage, ConversionsUnderBothAnsiPages) {
  const unsigned short e_acute[] = {0x00E9, 0};
  const unsigned short hiragana_a[] = {0x3042, 0};
  for (UINT page : {CP_UTF8, CP_SHIFT_JIS}) {
    WideAnsiPage scope(page);
    // "あ" in the ANSI page and back.
    std::string bytes;
    ASSERT_TRUE(RavZWideToBytes(bytes, hiragana_a, true, -1)) << page;
    EXPECT_EQ(bytes, page == CP_UTF8 ? "\xE3\x81\x82" : "\x82\xA0");
    unsigned short units[8] = {};
    int32_t count = 0;
    ASSERT_EQ(RavZMultiByteToWide(bytes.c_str(), units, sizeof units, &count, -1, 0), 0);
    // The count includes the terminator, whereas GetLength below leaves it out and gives 1.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(units[0], 0x3042);
    EXPECT_EQ(units[1], 0);
    // U+00E9 has no CP932 form: strict conversions fail, the output stays.
    std::string keep = "kept";
    EXPECT_EQ(RavZWideToBytes(keep, e_acute, true, -1), page == CP_UTF8);
    if (page == CP_SHIFT_JIS) {
      EXPECT_EQ(keep, "kept");
    }
    // Too small an output fails instead of cutting.
    char small[2];
    // Under Shift-JIS the character alone would fit the two bytes; the terminator is what does
    // not.
    EXPECT_EQ(RavZWideToMultiByte(hiragana_a, small, sizeof small, true, -1, 0), -1);
    // The output size is in bytes: 6 hold three units, but abc needs four with its terminator.
    EXPECT_EQ(RavZMultiByteToWide("abc", units, 6, &count, -1, 0), -1);
    // Invalid input fails.
    EXPECT_EQ(RavZMultiByteToWide("\xFF\xFE", units, sizeof units, &count, static_cast<int>(CP_UTF8), 0), -1);
    RavZWideTextBuffer w;
    ASSERT_EQ(w.SetFromText(bytes.c_str(), -1), 0);
    EXPECT_EQ(w.GetLength(), 1);
    EXPECT_EQ(w.GetText()[0], 0x3042);
    RavZAnsiToWideHolder holder(bytes.c_str());
    ASSERT_NE(holder.Get(), nullptr);
    EXPECT_EQ(holder.Get()[0], 0x3042);
  }
  RavZAnsiToWideHolder none(nullptr);
  EXPECT_EQ(none.Get(), nullptr);
}

TEST(RavZInitialize, BuildsTablesAndSetsTheNumericLocale) {
  EXPECT_EQ(RavZInitialize(), 0);
  // A repeated call must succeed as well.
  EXPECT_EQ(RavZInitialize(), 0);
  EXPECT_TRUE(RavZFoundationStarted());
  EXPECT_EQ(RavZSqrtByteTable[65025], 255);
  // The root is rounded down: 24 gives 4, and 5 begins at 25.
  EXPECT_EQ(RavZSqrtByteTable[24], 4);
  EXPECT_EQ(RavZSqrtByteTable[25], 5);
  // The index is one factor times 256 plus the other.
  EXPECT_EQ(RavZProductTable[255 * 256 + 255], 65025);
  EXPECT_EQ(RavZDiv255CeilTable[0], 0);
  EXPECT_EQ(RavZDiv255CeilTable[1], 1);
  // The quotient is rounded up, so 256 / 255 already gives 2.
  EXPECT_EQ(RavZDiv255CeilTable[256], 2);
  EXPECT_EQ(RavZDiv255CeilTable[65025], 255);
  char buf[16];
  // printf takes its decimal sign from the numeric locale; one with a comma would print 0,5.
  std::snprintf(buf, sizeof buf, "%.1f", 0.5);
  EXPECT_STREQ(buf, "0.5");
}

}  // namespace
