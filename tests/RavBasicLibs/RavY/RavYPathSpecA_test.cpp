/*
 * Follows file and directory paths from the text given in, through normalised output and persisted
 * text, to real files on disk. Paths are accepted with either separator and given back with
 * backslashes, yet must still reach the files of a system that uses slashes. The first tests work
 * on text alone; those on the fixture create files and directories under its temporary directory.
 * The last one repeats the trip for a name outside ASCII, which the path holds in a marked form.
 */
#include "RavY/RavYPathSpecA.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "support/RavTestTempDir.h"
#include "RavY/RavYPathSpecDirA.h"
#include "RavY/RavYPathSpecUtil.h"
#include "RavY/RavYshShellItemIDList.h"

namespace {

std::string Str(const RavZString& s) { return static_cast<const char*>(s); }

// Takes a copy, so the caller's string can still be used for real file calls.
std::string Backslashed(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

class RavYPathSpecATest : public RavTestTempDirFixture {};

TEST(RavYPathSpecA, KvrNameIsTheCurrentDirectory) {
  RavYPathSpecA p;
  ASSERT_EQ(p.SetFileName(".kvr"), 0);
  EXPECT_EQ(p.GetFileKind().GetKind(), 242);
  EXPECT_FALSE(p.IsValid());
  // Starts at 0 so that the -1 below proves the failed call wrote it.
  int32_t time = 0;
  EXPECT_EQ(p.GetModifiedTime(&time), -1);
  EXPECT_EQ(time, -1);
  std::string cwd = Cwd();
  EXPECT_EQ(std::string(p.Dir().GetPath()), Backslashed(cwd == "/" ? "/" : cwd));
  // A root working directory already ends in a separator, and adding "/.kvr" to it would double
  // that.
  EXPECT_EQ(std::string(p.GetPathA()), Backslashed(cwd == "/" ? "/.kvr" : cwd + "/.kvr"));
  EXPECT_EQ(p.GetDriveNumber(), -1);
}

TEST(RavYPathSpecA, SeparatorMixesAgree) {
  RavYPathSpecA a, b, c;
  ASSERT_EQ(a.SetFileName("/p/q/IMG1.kvr"), 0);
  ASSERT_EQ(b.SetFileName("\\p\\q\\IMG1.kvr"), 0);
  // "." is dropped and "r/.." cancels out, which leaves \p\q\IMG1.kvr.
  ASSERT_EQ(c.SetFileName("/p\\q/./r/../IMG1.kvr"), 0);
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_TRUE(a.IsEqual(c));
  EXPECT_EQ(std::string(c.GetPathA()), "\\p\\q\\IMG1.kvr");

  RavYPathSpecA root;
  ASSERT_EQ(root.SetFileName("/x"), 0);
  EXPECT_EQ(std::string(root.Dir().GetPath()), "\\");
  EXPECT_EQ(std::string(root.GetPathA()), "\\x");

  RavYPathSpecA x, y;
  x.SetFileName("\\a\\x.tif");
  y.SetFileName("\\A\\X.jpg");
  // Compare ignores both letter case and extension, so a result of 0 does not mean that two paths
  // name the same file.
  EXPECT_EQ(x.Compare(y), 0);
  EXPECT_EQ(Str(RavYPathSpecUtil::MakeThumbnailPath(RavYPathSpecA(x)).GetFileName()), "x.THM");
  RavYPathSpecA thumb;
  thumb.SetFileName("\\p\\IMG1.kvr");
  EXPECT_EQ(std::string(RavYPathSpecUtil::MakeThumbnailPath(thumb).GetPathA()), "\\p\\IMG1.THM");
}

TEST(RavYPathSpecA, DirectoryText) {
  RavYPathSpecDirA dir;
  dir.SetPath("/abcdefghij/klmnopqrst/uvwxyz1");  // 30 characters in external form
  const std::string full = dir.GetText(-1).operator const char*();
  ASSERT_EQ(full.size(), 30u);
  // The limit includes the dots: three of them plus the last 7 of 30 characters, from offset 23,
  // make 10. A limit of 2 has no room for the dots and gives an empty text.
  EXPECT_EQ(Str(dir.GetText(10)), "..." + full.substr(23));
  EXPECT_EQ(Str(dir.GetText(2)), "");
  EXPECT_EQ(Str(dir.GetText(40)), full);
}

TEST(RavYPathSpecA, PersistRoundTrips) {
  RavYPathSpecDirA dir;
  dir.SetPath("/data/work");
  RavZString text;
  dir.GetPersistText(text);
  RavYPathSpecDirA dirBack;
  EXPECT_EQ(dirBack.SetPersistText(text), 0);
  EXPECT_TRUE(dirBack.IsEqualDir(dir));

  RavYPathSpecA file;
  ASSERT_EQ(file.SetFileName("/data/work/IMG1.kvr"), 0);
  RavYshShellItemIDList list("0400AB000000");
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(file.SetFromItemIDList(list), 0);  // no shell path: the text stays
  // Read back below, this text yields the item list as well as the path.
  file.GetPersistText(text, true);
  RavYPathSpecA back;
  EXPECT_EQ(back.SetPersistText(text, true), 0);
  EXPECT_TRUE(back.IsEqual(file));
  ASSERT_NE(back.GetItemIDList(), nullptr);
  EXPECT_TRUE(back.GetItemIDList()->IsEqual(list));

  // A cut first record, a bad type or a bad digit reads nothing: -1, empty.
  const std::string good = static_cast<const char*>(text);
  for (const std::string& bad : {good.substr(0, 10), std::string("2003abc"), std::string("0-01x"),
                                 std::string("01"), std::string("")}) {
    RavYPathSpecA p;
    EXPECT_EQ(p.SetPersistText(bad.c_str(), true), -1) << bad;
    EXPECT_FALSE(p.IsValid());
    RavYPathSpecDirA d;
    EXPECT_EQ(d.SetPersistText(bad.c_str()), -1) << bad;
    EXPECT_FALSE(d.IsValid());
  }
  // A cut last record keeps what the first one set.
  RavYPathSpecA partial;
  // A return of 0 therefore does not prove that every record was read.
  EXPECT_EQ(partial.SetPersistText(good.substr(0, good.size() - 2).c_str(), true), 0);
  EXPECT_TRUE(partial.IsEqual(file));
}

TEST_F(RavYPathSpecATest, QueriesOnRealFiles) {
  // A path far beyond 260 characters exists and has a time.
  std::string deep = tempPath();
  // Each pass adds 41 characters and one directory, since mkdir makes a single level at a time; a
  // 20-character start ends at 307 after seven passes.
  while (deep.size() < 300) {
    deep += "/" + std::string(40, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0777), 0);
  }
  const std::string file = deep + "/long.kvr";
  std::ofstream(file) << "x";
  RavYPathSpecA p;
  ASSERT_EQ(p.SetFileName(file.c_str()), 0);
  EXPECT_TRUE(p.Exists());
  int32_t time = -1;
  EXPECT_EQ(p.GetModifiedTime(&time), 0);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(time, static_cast<int32_t>(st.st_mtime));
  EXPECT_EQ(p.GetAttributes(), 0u);
  EXPECT_FALSE(p.IsDirectory());
  EXPECT_TRUE(p.GetCacheManKey().IsSet());

  RavYPathSpecA folder;
  folder.SetFileName(deep.c_str());
  EXPECT_TRUE(folder.IsDirectory());
  RavYPathSpecDirA asDir;
  EXPECT_TRUE(folder.GetAsDirectory(asDir));
  EXPECT_FALSE(asDir.IsEmpty());
  // Free space changes from run to run, so only the value UINT64_MAX is ruled out.
  EXPECT_NE(asDir.GetFreeSpace(), UINT64_MAX);

  RavYPathSpecA moved;
  moved.SetFileName((tempPath() + "/moved.kvr").c_str());
  EXPECT_EQ(p.MoveTo(moved), 0);
  // MoveTo moves the file but leaves p naming the old place.
  EXPECT_FALSE(p.Exists());
  EXPECT_TRUE(moved.Exists());
  RavZObjContainer<RavZStorage> storage;
  EXPECT_EQ(moved.OpenStorage(storage), 0);
  EXPECT_TRUE(static_cast<bool>(storage));
}

TEST_F(RavYPathSpecATest, CreateDirectoryTreeRace) {
  RavYPathSpecDirA dir;
  dir.SetPath((tempPath() + "/a/b/c").c_str());
  EXPECT_TRUE(dir.CreateDirectoryTree());
  EXPECT_TRUE(dir.CreateDirectoryTree());  // exists already
  // IsEmpty looks at the directory's contents here, not at whether a path is set.
  EXPECT_TRUE(dir.IsEmpty());
  EXPECT_TRUE(dir.RemoveIfEmpty());

  // A new root for each round makes both threads compete for every level again.
  for (int round = 0; round < 20; ++round) {
    RavYPathSpecDirA shared;
    shared.SetPath((tempPath() + "/r" + std::to_string(round) + "/x/y/z").c_str());
    bool first = false, second = false;
    // Each side works on its own copy, so they race on the file system and not on the object.
    // Whoever finds a level already made by the other must still report success. The result first
    // may be read only after join.
    std::thread t([&] { first = RavYPathSpecDirA(shared).CreateDirectoryTree(); });
    second = RavYPathSpecDirA(shared).CreateDirectoryTree();
    t.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
  }
}

}  // namespace

namespace {

TEST_F(RavYPathSpecATest, MarkedPathsReachTheFile) {
  // A name with U+00E9, given as UTF-16.
  const std::string utf8 = tempPath() + "/\xC3\xA9t\xC3\xA9.kvr";
  std::ofstream(utf8) << "x";
  // UTF-16 units are 16 bits wide, while wchar_t has 32 on Linux, so a wide string would not do.
  std::basic_string<unsigned short> units;
  // Widening byte by byte is right only while the temporary path is plain ASCII; the cast stops a
  // negative char from being sign-extended.
  for (char c : tempPath() + "/") units += static_cast<unsigned char>(c);
  units += {0xE9, 't', 0xE9, '.', 'k', 'v', 'r'};
  RavYPathSpecA p;
  ASSERT_EQ(p.SetFileNameW(units.c_str()), 0);
  EXPECT_EQ(p.GetFileKind().GetKind(), 242);
  // Code that takes the text from GetPathA must expect this leading byte before using it as a
  // plain path.
  EXPECT_EQ(static_cast<unsigned char>(p.GetPathA()[0]), 0x01);  // stays marked
  EXPECT_TRUE(p.Exists());
  EXPECT_TRUE(RavYPathSpecUtil::FileExists(p));
  EXPECT_EQ(RavYPathSpecUtil::GetFileSize(p), 1);
  RavYPathSpecA copy(p);
  EXPECT_TRUE(copy.IsEqual(p));
  RavZString persisted;
  p.GetPersistText(persisted, true);
  RavYPathSpecA back;
  EXPECT_EQ(back.SetPersistText(persisted, true), 0);
  // The persisted text has to carry the marked name whole, or the path read back would miss the
  // file.
  EXPECT_TRUE(back.Exists());
}

}  // namespace
