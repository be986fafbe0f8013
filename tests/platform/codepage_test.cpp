/*
 * Checks the conversions between code-page bytes, wide strings and UTF-16 for UTF-8 and code page
 * 932. A wchar_t holds a whole code point here, so the platform's own functions with char16_t
 * buffers are tested beside the Windows-style calls. The tests go from round trips to malformed
 * input, buffer limits and replacement characters. The last one changes the process-wide code page
 * that CP_ACP and IsDBCSLeadByte depend on, and must put it back for the tests that follow.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/rav_codepage.h"

namespace {

// Restores the process code page after a test that changes it.
struct AnsiCodePageScope {
  // Read when the scope object is created, so the scope must be declared before the page is
  // changed.
  UINT saved = RavPlatformGetAnsiCodePage();
  ~AnsiCodePageScope() { RavPlatformSetAnsiCodePage(saved); }
};

// Calls twice, first for the size and then to fill the buffer. The explicit length means no
// terminator is converted or counted. A failed or empty conversion gives the marker "<fail>".
std::wstring ToWide(UINT cp, const std::string& text) {
  int n = MultiByteToWideChar(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return L"<fail>";
  std::wstring out(static_cast<size_t>(n), L'\0');
  EXPECT_EQ(MultiByteToWideChar(cp, 0, text.data(), static_cast<int>(text.size()), out.data(), n), n);
  return out;
}

// The flag pointer goes to both calls and ends with the result of the second. Leave it null for
// CP_UTF8, which rejects a non-null one.
std::string FromWide(UINT cp, const std::wstring& text, BOOL* usedDefault = nullptr) {
  int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, usedDefault);
  if (n <= 0) return "<fail>";
  std::string out(static_cast<size_t>(n), '\0');
  EXPECT_EQ(WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                                usedDefault),
            n);
  return out;
}

}  // namespace

TEST(PlatformCodePage, RoundTripsUtf8AndCp932ThroughBothWideForms) {
  struct Case {
    UINT cp;
    std::string bytes;
    std::wstring wide;
    // The two forms differ above U+FFFF: U+1F600 is one wchar_t but the two UTF-16 units D83D
    // DE00.
    std::u16string utf16;
  };
  const Case cases[] = {
      {CP_UTF8, "abc", L"abc", u"abc"},
      {CP_UTF8, "\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9", u"\u00E9t\u00E9"},
      {CP_UTF8, "\xE6\x97\xA5\xE6\x9C\xAC", L"\u65E5\u672C", u"\u65E5\u672C"},
      {CP_UTF8, "\xF0\x9F\x98\x80", L"\U0001F600", u"\xD83D\xDE00"},  // needs a surrogate pair
      {CP_SHIFT_JIS, "\x93\xFA\x96\x7B\x8C\xEA", L"\u65E5\u672C\u8A9E", u"\u65E5\u672C\u8A9E"},
      {CP_SHIFT_JIS, "a\x5C\xB1", L"a\\\uFF71", u"a\\\uFF71"},  // ASCII backslash, half-width katakana
      {CP_SHIFT_JIS, "\x87\x40", L"\u2460", u"\u2460"},           // vendor extension row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ToWide(c.cp, c.bytes), c.wide);
    EXPECT_EQ(FromWide(c.cp, c.wide), c.bytes);

    char16_t units[16] = {};
    int n = RavPlatformMultiByteToUtf16(c.cp, 0, c.bytes.c_str(), -1, units, 16);
    // Asserted and not just expected, because the next line reads the buffer up to its terminator.
    // For U+1F600 the count is 2 + 1 = 3.
    ASSERT_EQ(n, static_cast<int>(c.utf16.size()) + 1);  // terminator converted and counted
    EXPECT_EQ(std::u16string(units), c.utf16);
    char back[32] = {};
    EXPECT_EQ(RavPlatformUtf16ToMultiByte(c.cp, 0, units, -1, back, sizeof(back), nullptr, nullptr),
              static_cast<int>(c.bytes.size()) + 1);
    EXPECT_EQ(std::string(back), c.bytes);
  }
}

TEST(PlatformCodePage, InvalidSequencesFailCleanly) {
  struct Case {
    UINT cp;
    std::string bytes;
  };
  const Case cases[] = {
      {CP_UTF8, "ab\xC3"},              // truncated two-byte sequence
      {CP_UTF8, "\x80"},                // lone continuation byte
      {CP_UTF8, "\xC0\xAF"},            // overlong '/'
      {CP_UTF8, "\xED\xA0\x80"},        // encoded surrogate
      {CP_UTF8, "\xF4\x90\x80\x80"},    // above U+10FFFF
      {CP_SHIFT_JIS, "x\x81"},          // lead byte at the end
      {CP_SHIFT_JIS, "\x81\x20"},       // lead byte with an invalid trail
      {CP_SHIFT_JIS, "\xA0"},           // unassigned single byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    wchar_t out[8];
    // The filler makes any write to the buffer visible after a failed call.
    std::fill(std::begin(out), std::end(out), L'#');
    // Cleared so that an error code left by the previous case cannot satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(c.cp, MB_ERR_INVALID_CHARS, c.bytes.data(), static_cast<int>(c.bytes.size()), out, 8),
              0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(out[0], L'#');  // nothing written
    // Without the strict flag, and when only asking for the size, bad input still gives 0 and no
    // replacement characters.
    EXPECT_EQ(MultiByteToWideChar(c.cp, 0, c.bytes.data(), static_cast<int>(c.bytes.size()), nullptr, 0), 0);
  }
  // Unpaired surrogates and values beyond Unicode on the wide side.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  char text[8];
  EXPECT_EQ(RavPlatformUtf16ToMultiByte(CP_UTF8, 0, lone, -1, text, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  // One past U+10FFFF, the last code point. It has no UTF-8 form, and no surrogate pair can reach
  // it either.
  const wchar_t beyond[] = {static_cast<wchar_t>(0x110000), 0};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, beyond, -1, text, 8, nullptr, nullptr), 0);
  EXPECT_EQ(RavPlatformWideToUtf16(beyond, -1, nullptr, 0), 0);
}

TEST(PlatformCodePage, SizesAndBufferLimits) {
  const char* text = "\xE6\x97\xA5x";  // two characters
  // A length of -1 includes the terminator: two characters plus one gives 3. Passing the 4 bytes
  // explicitly gives 2.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 4, nullptr, 0), 2);
  wchar_t small[2] = {L'#', L'#'};
  // Three slots are needed and two are offered. The call fails as a whole and does not store the
  // part that would fit.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, small, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small[0], L'#');
  char narrow[3] = {'#', '#', '#'};
  // The character takes 3 bytes and its terminator a fourth, so a 3-byte buffer is one short.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u65E5", -1, narrow, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(narrow[0], '#');
  // Length 0 and unknown pages are argument errors.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 0, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MultiByteToWideChar(12345, 0, text, -1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // UTF-16 <-> wide.
  char16_t units[4];
  // Two surrogates and the terminator make 3 units; converting back gives one wide character and
  // its terminator, 2.
  EXPECT_EQ(RavPlatformWideToUtf16(L"\U0001F600", -1, units, 4), 3);
  wchar_t wide[2];
  EXPECT_EQ(RavPlatformUtf16ToWide(units, -1, wide, 2), 2);
  EXPECT_EQ(wide[0], static_cast<wchar_t>(0x1F600));
}

TEST(PlatformCodePage, UnrepresentableCharactersUseTheDefaultCharacter) {
  BOOL used = FALSE;
  EXPECT_EQ(FromWide(CP_SHIFT_JIS, L"a\u00E9\u65E5", &used), std::string("a?\x93\xFA"));
  EXPECT_TRUE(used);
  // Set to TRUE beforehand to prove that a clean conversion resets the flag.
  used = TRUE;
  EXPECT_EQ(FromWide(CP_SHIFT_JIS, L"abc", &used), "abc");
  EXPECT_FALSE(used);
  char out[8] = {};
  // The result 2 is the substitute character plus the terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_SHIFT_JIS, 0, L"\u00E9", -1, out, 8, "*", nullptr), 2);
  EXPECT_STREQ(out, "*");
  // UTF-8 holds every character and, as on Windows, takes no default-character
  // arguments.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"x", -1, out, 8, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(PlatformCodePage, AnsiCodePageDrivesLeadBytesAndConversions) {
  AnsiCodePageScope scope;
  // Relies on UTF-8 being the page in force when the test starts.
  EXPECT_EQ(GetACP(), CP_UTF8);
  EXPECT_FALSE(IsDBCSLeadByte(0x81));
  EXPECT_FALSE(IsDBCSLeadByte(0xE3));  // UTF-8 has no double-byte lead bytes
  EXPECT_EQ(ToWide(CP_ACP, "\xC3\xA9"), L"\u00E9");

  // An unsupported page is refused and the current one stays in force.
  EXPECT_FALSE(RavPlatformSetAnsiCodePage(1252));
  EXPECT_EQ(GetACP(), CP_UTF8);
  ASSERT_TRUE(RavPlatformSetAnsiCodePage(CP_SHIFT_JIS));
  EXPECT_EQ(GetACP(), CP_SHIFT_JIS);
  // The values sit on both sides of each range edge: lead bytes run from 0x81 to 0x9F and from
  // 0xE0 to 0xFC.
  const struct {
    BYTE value;
    bool lead;
  } leads[] = {{0x40, false}, {0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false},
               {0xDF, false}, {0xE0, true},  {0xFC, true}, {0xFD, false}, {0xFF, false}};
  for (const auto& l : leads) {
    EXPECT_EQ(IsDBCSLeadByte(l.value) != FALSE, l.lead) << std::hex << int(l.value);
    EXPECT_EQ(IsDBCSLeadByteEx(CP_SHIFT_JIS, l.value) != FALSE, l.lead);
    EXPECT_FALSE(IsDBCSLeadByteEx(CP_UTF8, l.value));
  }
  EXPECT_EQ(ToWide(CP_ACP, "\x93\xFA"), L"\u65E5");
  // The bytes that were one accented letter under UTF-8 above are now read singly. Half-width
  // katakana map from 0xA1 to U+FF61 onwards, so 0xC3 is 0x22 further on, U+FF83.
  EXPECT_EQ(ToWide(CP_ACP, "\xC3\xA9"), L"\uFF83\uFF69");  // now two half-width katakana
}
