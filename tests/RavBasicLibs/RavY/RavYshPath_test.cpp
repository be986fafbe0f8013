/*
 * Checks path text helpers, a parser that splits and normalises paths, and item ID lists built
 * from hex text. The inputs are literals and the tests share no state, so they can run in any
 * order. Paths go in with backslashes, and the full-path call alone is expected to answer with a
 * forward slash. The item list test builds on itself: the one-item list made early is the
 * yardstick for the parent and append checks further down.
 */
#include "RavY/RavYshPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "RavY/RavYshPathList.h"
#include "RavY/RavYshShellItemIDList.h"

namespace {

// Copies into a std::string so that EXPECT_EQ compares characters; two const char pointers would
// be compared by address.
std::string ShStr(const RavZString& s) { return static_cast<const char*>(s); }

TEST(RavYshPath, NamesAndSeparators) {
  EXPECT_EQ(ShStr(RavYshRemoveBackslash("C:\\")), "C:");
  EXPECT_EQ(ShStr(RavYshRemoveBackslash("C:\\dir\\")), "C:\\dir");
  // A lone backslash is the root and stays.
  EXPECT_EQ(ShStr(RavYshRemoveBackslash("\\")), "\\");
  EXPECT_EQ(ShStr(RavYshGetFileName("C:\\dir\\photo.kvr\\", true)), "photo");
  EXPECT_EQ(ShStr(RavYshGetFileName("C:\\dir\\photo.kvr", false)), "photo.kvr");
  EXPECT_EQ(ShStr(RavYshGetFileName("C:\\dir\\photo.", true)), "photo.");
  EXPECT_EQ(ShStr(RavYshGetExtension("a.b.c", true)), ".c");
  EXPECT_EQ(ShStr(RavYshGetExtension("a.b.c", false)), "c");
  EXPECT_EQ(ShStr(RavYshGetExtension("name.", true)), "");
  EXPECT_EQ(ShStr(RavYshGetExtension("name", true)), "");
  char text[] = "AbC\x95Z";
  EXPECT_EQ(std::string(RavYshMakeLowerDBCS(text)), "abc\x95z");  // UTF-8 page: no lead bytes
  EXPECT_TRUE(RavYshIsWindowsNT());
  EXPECT_EQ(RavYshGetShellVersion(), 0u);
  RavZString full;
  // The return value is the length of the result: a is cancelled by the .. after it, which leaves
  // two characters.
  EXPECT_EQ(RavYGetFullPathName("\\a\\..\\b", full), 2);
  EXPECT_EQ(ShStr(full), "/b");
}

struct PathListCase {
  const char* path;
  const char* drive;
  std::vector<std::string> dirs;
  const char* file;
};

TEST(RavYshPathList, ParseAndNormalise) {
  const PathListCase cases[] = {
      {"C:\\a\\.\\b\\..\\c\\file.txt", "C:", {"\\", "a\\", "c\\"}, "file.txt"},
      {"\\..\\x", "", {"\\"}, "x"},
      {"..\\..\\y", "", {"..\\", "..\\"}, "y"},
      {".\\a\\.\\b", "", {".\\", "a\\"}, "b"},
      {"\\\\server\\share\\f", "\\\\server", {"\\", "share\\"}, "f"},
      {"a\\\\b\\", "", {"a\\", "b\\"}, ""},
  };
  for (const PathListCase& c : cases) {
    RavYshPathList list(c.path, true);
    EXPECT_EQ(list.GetDrive(), c.drive) << c.path;
    EXPECT_EQ(list.GetDirectories(), c.dirs) << c.path;
    EXPECT_EQ(list.GetFileName(), c.file) << c.path;
  }
  RavYshPathList invalid("\\a\xFF\\b", true);  // not text of the code page: empty
  EXPECT_TRUE(invalid.GetDirectories().empty());
  EXPECT_EQ(invalid.GetFileName(), "");
  RavYshPathList base("C:\\a\\b", true);
  EXPECT_EQ(base.SetPath("x:\\y", true), 0);  // no drive allowed: unchanged
  EXPECT_EQ(base.GetDirectories(), (std::vector<std::string>{"\\", "a\\"}));
  RavYshPathList joined = RavYshPathList::Combine(RavYshPathList("C:\\a\\", false), RavYshPathList("..\\z\\f", false));
  EXPECT_EQ(joined.GetDirectories(), (std::vector<std::string>{"\\", "z\\"}));
  EXPECT_EQ(joined.GetFileName(), "f");
  EXPECT_EQ(joined.JoinDirs(-1), "\\z\\");
}

TEST(RavYshShellItemIDList, HexForms) {
  // Each item starts with a 16-bit little-endian size that counts itself, and size 0 ends the
  // list.
  RavYshShellItemIDList empty("0000");
  EXPECT_EQ(empty.GetCount(), 0);
  EXPECT_EQ(empty.GetSize(), 2);
  EXPECT_EQ(std::string(empty.ToHexString()), "0000");
  EXPECT_EQ(empty.GetParent(), nullptr);
  EXPECT_TRUE(empty.IsEqual(RavYshShellItemIDList()));

  // Size 4 covers the size field and AB 00; the terminator makes it 6 bytes.
  RavYshShellItemIDList one("0400AB000000");
  EXPECT_EQ(one.GetCount(), 1);
  EXPECT_EQ(one.GetSize(), 6);
  EXPECT_EQ(RavYshShellItemIDList::GetSizeWithoutLast(one.GetIDList()), 2);
  EXPECT_EQ(std::string(one.ToHexString()), "0400AB000000");
  EXPECT_FALSE(one.IsEqual(empty));

  // Bad texts give the empty PIDL.
  for (const char* bad : {"00", "000", "0400AB00000", "0400AG000000", "0100AB000000", "0800AB000000",
                          "0400AB00", "0400AB0000000000", "", "zz"}) {
    // 0100 is smaller than its own size field, and 0800 runs past the end.
    RavYshShellItemIDList list(bad);
    EXPECT_EQ(list.GetSize(), 2) << bad;
    EXPECT_EQ(list.GetCount(), 0) << bad;
  }

  RavYshShellItemIDList pair("0400AB000400CD000000");
  EXPECT_EQ(pair.GetCount(), 2);
  std::unique_ptr<RavYshShellItemIDList> parent(pair.GetParent());
  ASSERT_NE(parent, nullptr);
  EXPECT_TRUE(parent->IsEqual(one));
  std::unique_ptr<RavYshShellItemIDList> last(pair.GetLastItem());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(std::string(last->ToHexString()), "0400CD000000");
  RavYshShellItemIDList appended(one);
  appended.Append(*last);
  EXPECT_TRUE(appended.IsEqual(pair));
  EXPECT_EQ(appended.GetPath(false).GetLength(), 0);  // no shell here
  EXPECT_EQ(appended.GetAttributes(), 0u);
}

}  // namespace
