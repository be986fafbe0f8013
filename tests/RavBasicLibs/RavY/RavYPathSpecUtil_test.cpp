/*
 * Checks folder searches and single-file operations against real files in a temporary folder
 * supplied by the fixture base. The helpers turn short names into path objects below that folder,
 * and each test lays out its files before it calls RavYPathSpecUtil. Results are judged by return
 * codes, by the paths collected in a list, and by comparing recorded sizes and times with those
 * from stat.
 */
#include "RavY/RavYPathSpecUtil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/rav_file.h"
#include "support/RavTestTempDir.h"

namespace {

class RavYPathSpecUtilTest : public RavTestTempDirFixture {
 protected:
  // The caller supplies the leading slash, as in "/top", because sub is appended to tempPath() as
  // it stands.
  RavYPathSpecDirA Dir(const std::string& sub) {
    RavYPathSpecDirA dir;
    dir.SetPath((tempPath() + sub).c_str());
    return dir;
  }
  RavYPathSpecA Path(const std::string& name) {
    RavYPathSpecA p;
    p.SetFileName(tempFile(name).c_str());
    return p;
  }
  void Touch(const std::string& name) { std::ofstream(tempFile(name)) << "data"; }
};

TEST_F(RavYPathSpecUtilTest, WalkKindsAndDepth) {
  RavZListTemplate<RavYPathSpecA> list;
  ASSERT_EQ(mkdir(tempFile("empty").c_str(), 0777), 0);
  // An empty folder and a missing one both give -1, so the result does not tell them apart.
  EXPECT_EQ(RavYPathSpecUtil::SearchFilesFast(list, Dir("/empty"), nullptr, 0, 3), -1);
  EXPECT_EQ(RavYPathSpecUtil::SearchFilesFast(list, Dir("/missing"), nullptr, 0, 3), -1);

  ASSERT_EQ(mkdir(tempFile("top").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(tempFile("top/sub").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(tempFile("top/sub/deeper").c_str(), 0777), 0);
  Touch("top/sub/b.kxi");
  Touch("top/sub/deeper/c.kxi");
  // Depth 0 looks at the entries of top itself, which holds no file yet. Depth 1 reaches b.kxi in
  // top/sub, while c.kxi lies two levels down and stays out.
  EXPECT_EQ(RavYPathSpecUtil::SearchFilesFast(list, Dir("/top"), nullptr, 0, 0), -1);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(RavYPathSpecUtil::SearchFilesFast(list, Dir("/top"), nullptr, 0, 1), 0);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(std::string(list.GetAt(0)->GetFileName()), "b.kxi");

  // With the kinds below, x.ICF matches ".icf" in spite of its case, x.icf.bak fails because its
  // last extension decides, and x has no extension at all.
  Touch("top/x.ICF");
  Touch("top/x.icf.bak");
  Touch("top/x");
  Touch("top/a.kxi");
  const RavYPathSpecFileKind kinds[] = {RavYPathSpecFileKind(".icf"), RavYPathSpecFileKind(".kxi")};
  RavZListTemplate<RavYPathSpecA> found;
  EXPECT_EQ(RavYPathSpecUtil::SearchFilesFast(found, Dir("/top"), kinds, 2, 1), 0);
  ASSERT_EQ(found.GetCount(), 3);  // name order, the subfolder's file where its entry stands
  EXPECT_EQ(std::string(found.GetAt(0)->GetFileName()), "a.kxi");
  EXPECT_EQ(std::string(found.GetAt(1)->GetFileName()), "b.kxi");
  EXPECT_EQ(std::string(found.GetAt(2)->GetFileName()), "x.ICF");

  const RavYPathSpecA& a = *found.GetAt(0);
  struct stat st {};
  ASSERT_EQ(stat(tempFile("top/a.kxi").c_str(), &st), 0);
  EXPECT_EQ(a.m_size, static_cast<uint64_t>(st.st_size));
  RavYDateTime modified;
  modified.FromFileTime(RavPlatformFileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
  EXPECT_EQ(a.m_modifiedTime.GetValue(), modified.GetValue());
  EXPECT_TRUE(a.m_createdTime.IsValid());
  EXPECT_TRUE(a.m_accessedTime.IsValid());
}

// Names that would read as paths, and link loops, never lead the walk out of
// its folder.
TEST_F(RavYPathSpecUtilTest, WalkStaysInsideItsFolder) {
  ASSERT_EQ(mkdir(tempFile("w").c_str(), 0777), 0);
  // A backslash is an ordinary character in a POSIX name, but the path classes turn it into a
  // separator. "w/..\\evil.kxi" would then read as "w/../evil.kxi", which names the evil.kxi
  // created beside w.
  ASSERT_EQ(mkdir(tempFile("w/..\\sub").c_str(), 0777), 0);
  Touch("w/..\\sub/inner.kxi");
  Touch("w/..\\evil.kxi");
  Touch("evil.kxi");
  ASSERT_EQ(symlink(tempFile("w").c_str(), tempFile("w/loop").c_str()), 0);
  Touch("w/real.kxi");
  RavZListTemplate<RavYPathSpecA> list;
  // The large depth would let a followed link enter w again and again and list real.kxi many
  // times, so a count of one also shows that the loop is not entered.
  EXPECT_EQ(RavYPathSpecUtil::SearchFilesFast(list, Dir("/w"), nullptr, 0, 1000), 0);
  ASSERT_EQ(list.GetCount(), 1);
  const RavYPathSpecA real = Path("w/real.kxi");
  EXPECT_EQ(std::string(list.GetAt(0)->GetPathA()), std::string(real.GetPathA()));
}

TEST_F(RavYPathSpecUtilTest, FileOperations) {
  Touch("ro.txt");
  ASSERT_EQ(chmod(tempFile("ro.txt").c_str(), 0444), 0);
  RavYPathSpecA ro = Path("ro.txt");
  EXPECT_EQ(ro.GetAttributes() & RAVY_PATH_ATTR_READONLY, RAVY_PATH_ATTR_READONLY);
  EXPECT_TRUE(RavYPathSpecUtil::FileExists(ro));
  EXPECT_EQ(RavYPathSpecUtil::DeleteFile(ro), 0);
  EXPECT_FALSE(RavYPathSpecUtil::FileExists(ro));
  EXPECT_EQ(RavYPathSpecUtil::DeleteFile(ro), -1);

  Touch("empty.bin");
  std::ofstream(tempFile("empty.bin"), std::ios::trunc).close();
  EXPECT_EQ(RavYPathSpecUtil::GetFileSize(Path("empty.bin")), 0);
  const int fd = open(tempFile("sparse.bin").c_str(), O_CREAT | O_WRONLY, 0666);
  ASSERT_GE(fd, 0);
  // The sparse length is one more than INT32_MAX. The size must come back as -1 rather than as a
  // wrapped number, while 0 remains a valid size for an empty file.
  ASSERT_EQ(ftruncate(fd, 0x80000000LL), 0);
  close(fd);
  EXPECT_EQ(RavYPathSpecUtil::GetFileSize(Path("sparse.bin")), -1);
  EXPECT_EQ(RavYPathSpecUtil::GetFileSize(Path("none.bin")), -1);

  int32_t time = 0;
  // A failure also overwrites the output, which is why time starts at 0 and not at -1.
  EXPECT_EQ(RavYPathSpecUtil::GetModifiedTime(&time, Path("none.bin")), -1);
  EXPECT_EQ(time, -1);
  EXPECT_EQ(RavYPathSpecUtil::TouchFile(Path("none.bin")), -1);
  EXPECT_FALSE(RavYPathSpecUtil::FileExists(Path("none.bin")));

  Touch("old.txt");
  RavYDateTime past;
  ASSERT_TRUE(past.SetFields(2001, 1, 1, 0, 0, 0));
  // The file is dated back to 2001 so that the later bound of 1600000000, a moment in 2020, can be
  // passed only if TouchFile really renews the time.
  ASSERT_TRUE(past.ApplyToFile(Path("old.txt"), 2, false));
  EXPECT_EQ(RavYPathSpecUtil::TouchFile(Path("old.txt")), 0);
  EXPECT_EQ(RavYPathSpecUtil::GetModifiedTime(&time, Path("old.txt")), 0);
  EXPECT_GT(time, 1600000000);
  EXPECT_EQ(Path(".hidden").GetAttributes(), 0u);  // missing: no bits
  Touch(".hidden");
  EXPECT_EQ(Path(".hidden").GetAttributes(), RAVY_PATH_ATTR_HIDDEN);
}

}  // namespace
