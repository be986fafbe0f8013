#include "platform/rav_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/rav_codepage.h"
#include "platform/rav_file.h"

namespace {

TEST(RavPlatformPath, PosixForms) {
  std::string out;
  EXPECT_TRUE(RavPlatformToPosixPath("\\tmp\\a/b", &out));
  EXPECT_EQ(out, "/tmp/a/b");
  EXPECT_TRUE(RavPlatformToPosixPath("", &out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(RavPlatformToPosixPath(nullptr, &out));

  // Marked: "\\x" then U+00E9 as the group 0x90 0xA0 0xEE 0xB9.
  EXPECT_TRUE(RavPlatformToPosixPath("\x01\\x\x90\xA0\xEE\xB9", &out));
  EXPECT_EQ(out, "/x\xC3\xA9");
  for (const char* bad : {"\x01\x90\xA0", "\x01\x90\xA0\xEE\x39", "\x01\xFF"}) {
    EXPECT_FALSE(RavPlatformToPosixPath(bad, &out)) << bad;
    EXPECT_EQ(out, "");
  }

  const UINT previous = RavPlatformGetAnsiCodePage();
  ASSERT_TRUE(RavPlatformSetAnsiCodePage(932));
  EXPECT_TRUE(RavPlatformToPosixPath("a\\\x95\x5C\\b", &out));
  EXPECT_EQ(out, "a/\x95\x5C/b");
  RavPlatformSetAnsiCodePage(previous);
}

TEST(RavPlatformPath, LexicalFullPaths) {
  std::string out;
  EXPECT_TRUE(RavPlatformLexicalFullPath("\\a\\b\\..\\.\\c\\", &out));
  EXPECT_EQ(out, "/a/c/");
  EXPECT_TRUE(RavPlatformLexicalFullPath("\\..\\..", &out));
  EXPECT_EQ(out, "/");
  EXPECT_TRUE(RavPlatformLexicalFullPath("x", &out));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(out, std::string(cwd) == "/" ? "/x" : std::string(cwd) + "/x");
  EXPECT_FALSE(RavPlatformLexicalFullPath("", &out));
  EXPECT_TRUE(RavPlatformLexicalFullPath("/" + std::string(4094, 'a'), &out));
  EXPECT_FALSE(RavPlatformLexicalFullPath("/" + std::string(4095, 'a'), &out));

  wchar_t buffer[64];
  wchar_t* filePart = nullptr;
  EXPECT_EQ(GetFullPathNameW(L"\\p\\q\\..\\\u00e9.kvr", 64, buffer, &filePart), 8u);
  EXPECT_EQ(std::wstring(buffer), L"/p/\u00e9.kvr");
  ASSERT_NE(filePart, nullptr);
  EXPECT_EQ(std::wstring(filePart), L"\u00e9.kvr");
  EXPECT_EQ(GetFullPathNameW(L"/abc", 2, buffer, nullptr), 5u);  // size needed

  char narrow[64];
  EXPECT_EQ(GetFullPathNameA("\\a\\..\\b", 64, narrow, nullptr), 2u);
  EXPECT_EQ(std::string(narrow), "/b");
}

}  // namespace
