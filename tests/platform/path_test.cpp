#include "platform/rav_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <string>

#include "platform/rav_codepage.h"
#include "platform/rav_file.h"
#include "support/RavTestTempDir.h"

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

// A move to another file system copies the file and removes the source.
TEST(RavPlatformPath, MoveAcrossFileSystems) {
  RavTestTempDir dir;
  char shmTemplate[] = "/dev/shm/rav_moveXXXXXX";
  if (mkdtemp(shmTemplate) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const std::string other = shmTemplate;
  struct stat a {}, b {};
  ASSERT_EQ(stat(dir.path().c_str(), &a), 0);
  ASSERT_EQ(stat(other.c_str(), &b), 0);
  if (a.st_dev == b.st_dev) {
    rmdir(other.c_str());
    GTEST_SKIP() << "one file system";
  }
  const std::string from = dir.file("moved.bin");
  std::ofstream(from) << std::string(100000, 'q');
  const std::string to = other + "/moved.bin";
  const std::string taken = other + "/taken.bin";
  std::ofstream(taken) << "t";
  EXPECT_FALSE(MoveFileA(from.c_str(), taken.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileA(from.c_str(), to.c_str()));
  EXPECT_NE(access(from.c_str(), F_OK), 0);
  std::ifstream in(to);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(100000, 'q'));
  unlink(to.c_str());
  unlink(taken.c_str());
  rmdir(other.c_str());
}

}  // namespace
