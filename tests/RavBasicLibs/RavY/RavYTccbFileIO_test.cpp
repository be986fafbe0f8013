/*
 * Runs a file-backed store against real files in a temporary directory. Create or Open puts the
 * object into its open state, transfers and resizing need that state, and Close ends it. Sizes are
 * checked through the object and also through the file system, so a size that is right only in
 * memory would show.
 */
#include "RavY/RavYTccbFileIO.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/RavTestTempDir.h"

namespace {

// Gives -1 when stat fails, which the tests read as "no such file"; an empty file gives 0 and
// stays distinct.
int64_t FileSize(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

TEST(TccbFileIOTest, CreateRefusesExistingPathsAndMakesPrivateFiles) {
  RavTestTempDir dir;
  const std::string p = dir.path() + "/a.vm0";
  {
    std::ofstream f(p);
    f << "keep";
  }
  RavYTccbFileIO io;
  EXPECT_EQ(io.Create(p.c_str(), 0), RAVZ_MV_ERR_EXISTS);
  EXPECT_FALSE(io.IsFileOpen());
  // The 4 bytes of "keep" are still there, so the refused Create did not truncate the file.
  EXPECT_EQ(FileSize(p), 4);
  // A planted symlink is an existing path too, even when it dangles.
  const std::string link = dir.path() + "/l.vm0";
  ASSERT_EQ(::symlink((dir.path() + "/target").c_str(), link.c_str()), 0);
  EXPECT_EQ(io.Create(link.c_str(), 0), RAVZ_MV_ERR_EXISTS);
  // Had Create followed the link, the target would exist with size 0 instead of giving -1.
  EXPECT_EQ(FileSize(dir.path() + "/target"), -1);

  const std::string q = dir.path() + "/b.vm0";
  ASSERT_EQ(io.Create(q.c_str(), 3 * 65536), 0);
  EXPECT_EQ(io.GetSize(), 3 * 65536);
  EXPECT_EQ(FileSize(q), 3 * 65536);
  struct stat st;
  ASSERT_EQ(::stat(q.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(io.Create(q.c_str(), 0), RAVZ_MV_ERR_OPEN_TWICE);
  EXPECT_EQ(io.Open(q.c_str(), RavZMemVirtualFileIO::kCurrent), RAVZ_MV_ERR_OPEN_TWICE);
}

TEST(TccbFileIOTest, OpenChecksTheExpectedSize) {
  RavTestTempDir dir;
  const std::string p = dir.path() + "/s.vm0";
  RavYTccbFileIO io;
  EXPECT_EQ(io.Open(p.c_str(), RavZMemVirtualFileIO::kCurrent), RAVZ_MV_ERR_STAT);
  ASSERT_EQ(io.Create(p.c_str(), 1000), 0);
  ASSERT_EQ(io.Close(), 0);
  EXPECT_EQ(io.Close(), RAVZ_MV_ERR_NOT_OPEN_CLOSE);
  // The file has 1000 bytes, so an expected 999 is refused. The object stays closed with size 0,
  // which is why Reopen fails next.
  EXPECT_EQ(io.Open(p.c_str(), 999), RAVZ_MV_ERR_SIZE_MISMATCH);
  EXPECT_FALSE(io.IsFileOpen());
  EXPECT_EQ(io.GetSize(), 0);
  EXPECT_EQ(io.Reopen(), RAVZ_MV_ERR_NOT_OPEN_CLOSE);
  ASSERT_EQ(io.Open(p.c_str(), 1000), 0);
  EXPECT_EQ(io.GetSize(), 1000);
  EXPECT_EQ(io.Reopen(), 0);
  EXPECT_TRUE(io.IsFileOpen());
}

TEST(TccbFileIOTest, TransfersSizesAndCopies) {
  RavTestTempDir dir;
  const std::string p = dir.path() + "/t.vm0";
  RavYTccbFileIO io;
  std::vector<uint8_t> buf(70000);
  EXPECT_EQ(io.Read(buf.data(), 10, 0), RAVZ_MV_ERR_NO_STREAM);
  EXPECT_EQ(io.Write(buf.data(), 10, 0), RAVZ_MV_ERR_NO_STREAM);
  EXPECT_EQ(io.Flush(), RAVZ_MV_ERR_NO_STREAM);
  EXPECT_EQ(io.SetSize(10), RAVZ_MV_ERR_NO_STREAM);
  ASSERT_EQ(io.Create(p.c_str(), 0), 0);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i * 7);
  // The first 100 bytes go to offset 5000 of an empty file, and the other 69900 follow from the
  // current position, 5100, so the file ends at 75000.
  ASSERT_EQ(io.Write(buf.data(), 100, 5000), 0);
  ASSERT_EQ(io.Write(buf.data() + 100, buf.size() - 100, RavZMemVirtualFileIO::kCurrent), 0);
  EXPECT_EQ(io.Flush(), 0);
  std::vector<uint8_t> back(buf.size());
  ASSERT_EQ(io.Read(back.data(), 50, 5000), 0);
  // The reads split at byte 50 and the writes at 100, so the two seams do not coincide.
  ASSERT_EQ(io.Read(back.data() + 50, back.size() - 50, RavZMemVirtualFileIO::kCurrent), 0);
  EXPECT_EQ(back, buf);
  // Reading past the end is a short read.
  EXPECT_EQ(io.Read(back.data(), 10, 5000 + 69995), RAVZ_MV_ERR_READ);

  // Any size in one step, growing or shrinking; the same size does nothing.
  ASSERT_EQ(io.SetSize(200000), 0);
  EXPECT_EQ(FileSize(p), 200000);
  ASSERT_EQ(io.SetSize(200000), 0);
  ASSERT_EQ(io.SetSize(6000), 0);
  EXPECT_EQ(FileSize(p), 6000);
  EXPECT_EQ(io.GetSize(), 6000);

  // Copies: the bytes, an existing target replaced; an empty file copies empty.
  const std::string c = dir.path() + "/copy.vm1";
  {
    std::ofstream f(c);
    f << "old";
  }
  ASSERT_EQ(io.CopyTo(c.c_str()), 0);
  EXPECT_EQ(FileSize(c), 6000);
  RavYTccbFileIO cp;
  ASSERT_EQ(cp.Open(c.c_str(), 6000), 0);
  std::vector<uint8_t> head(1000);
  // The file was cut to 6000 bytes, so offsets 5000 to 5999 hold the first 1000 bytes of buf.
  ASSERT_EQ(cp.Read(head.data(), 1000, 5000), 0);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), buf.begin()));
  ASSERT_EQ(io.SetSize(0), 0);
  ASSERT_EQ(io.CopyTo((dir.path() + "/empty").c_str()), 0);
  EXPECT_EQ(FileSize(dir.path() + "/empty"), 0);
  // The name can be removed although cp still has the file open, as POSIX allows; the second call
  // then finds nothing.
  EXPECT_EQ(io.Remove(c.c_str()), 0);
  EXPECT_EQ(io.Remove(c.c_str()), RAVZ_MV_ERR_REMOVE);
}
