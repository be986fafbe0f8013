/*
 * Runs the swap file class against real files, in a temporary directory made afresh by each test.
 * A test creates or opens a file, moves bytes at a given offset or at the running position, and
 * then checks them through the same object or through a second stream. That second view comes from
 * ReadAllVirtual and shows only what has reached the file, while RecordingFileIO overrides the
 * virtual Read to show how a larger operation splits its work.
 */
#include "RavZ/foundation/RavZMemVirtualFileIO.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/RavTestTempDir.h"

namespace {

std::vector<unsigned char> ReadAllVirtual(const std::string& path) {
  // A path that cannot be opened gives an empty vector, so callers compare sizes before they index
  // the result.
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Records the size of every read, passing it on.
class RecordingFileIO : public RavZMemVirtualFileIO {
 public:
  int16_t Read(void* buffer, size_t n, int64_t offset) override {
    // Logged before the call, so a read that fails is listed as well.
    reads.push_back(n);
    return RavZMemVirtualFileIO::Read(buffer, n, offset);
  }
  std::vector<size_t> reads;
};

TEST(RavZMemVirtualFileIO, CreateAndOpenRefuseWrongFiles) {
  RavTestTempDir dir;
  const std::string path = dir.file("swap.vm0");
  RavZMemVirtualFileIO io;
  // The failed open leaves the object closed, so the same object can go on to create the file.
  EXPECT_EQ(io.Open(path.c_str(), RavZMemVirtualFileIO::kCurrent), RAVZ_MV_ERR_STAT);
  ASSERT_EQ(io.Create(path.c_str(), 0), 0);
  EXPECT_EQ(io.Create(path.c_str(), 0), RAVZ_MV_ERR_OPEN_TWICE);
  // The swapped pixels are the user's alone, whatever the umask.
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_EQ(io.Close(), 0);
  EXPECT_EQ(io.Close(), RAVZ_MV_ERR_NOT_OPEN_CLOSE);

  // An existing file is never taken over and nothing is opened.
  RavZMemVirtualFileIO other;
  EXPECT_EQ(other.Create(path.c_str(), 0), RAVZ_MV_ERR_EXISTS);
  EXPECT_FALSE(other.IsOpen());
  // The second argument is the size the file must have: it is empty, so 5 is refused and 0
  // accepted.
  EXPECT_EQ(other.Open(path.c_str(), 5), RAVZ_MV_ERR_SIZE_MISMATCH);
  EXPECT_EQ(other.Open(path.c_str(), 0), 0);
  unsigned char b = 0;
  // Asking for a byte beyond the end is an error, not a short read that succeeds.
  EXPECT_EQ(other.Read(&b, 1, 0), RAVZ_MV_ERR_READ);
  ASSERT_EQ(other.Close(), 0);
  EXPECT_EQ(other.Read(&b, 1, 0), RAVZ_MV_ERR_NO_STREAM);
  EXPECT_EQ(other.Write(&b, 1, 0), RAVZ_MV_ERR_NO_STREAM);
  EXPECT_EQ(other.Flush(), RAVZ_MV_ERR_NO_STREAM);
  EXPECT_EQ(other.Remove(path.c_str()), 0);
  EXPECT_EQ(other.Remove(path.c_str()), RAVZ_MV_ERR_REMOVE);
}

TEST(RavZMemVirtualFileIO, SetSizeOnlyGrowsWithZeroAtEnd) {
  RavTestTempDir dir;
  const std::string path = dir.file("swap.vm0");
  RavZMemVirtualFileIO io;
  ASSERT_EQ(io.Create(path.c_str(), 0), 0);
  const unsigned char data[4] = {1, 2, 3, 4};
  ASSERT_EQ(io.Write(data, 4, 0), 0);
  ASSERT_EQ(io.SetSize(4), 0);
  EXPECT_EQ(io.SetSize(4), 0);
  EXPECT_EQ(io.SetSize(2), RAVZ_MV_ERR_SET_SIZE);
  // Push out what the stream may still hold before a second stream looks at the file.
  ASSERT_EQ(io.Flush(), 0);
  EXPECT_EQ(ReadAllVirtual(path).size(), 4u);
  // No flush follows: the growth itself must be visible from outside, with byte 3 kept and byte 9,
  // the new last one, zero.
  ASSERT_EQ(io.SetSize(10), 0);
  EXPECT_EQ(io.GetSize(), 10);
  const auto bytes = ReadAllVirtual(path);
  ASSERT_EQ(bytes.size(), 10u);
  EXPECT_EQ(bytes[3], 4);
  EXPECT_EQ(bytes[9], 0);
  // Reopen takes the file's size again.
  ASSERT_EQ(io.Reopen(), 0);
  EXPECT_EQ(io.GetSize(), 10);
}

TEST(RavZMemVirtualFileIO, CurrentPositionContinuesAcrossReadsAndWrites) {
  RavTestTempDir dir;
  const std::string path = dir.file("swap.vm0");
  RavZMemVirtualFileIO io;
  ASSERT_EQ(io.Create(path.c_str(), 0), 0);
  const unsigned char data[8] = {10, 11, 12, 13, 14, 15, 16, 17};
  ASSERT_EQ(io.Write(data, 8, 0), 0);
  unsigned char got[2] = {};
  // Reading 2 bytes at offset 2 leaves the position at 4, so the next read gives bytes 4 and 5,
  // which hold 14 and 15.
  ASSERT_EQ(io.Read(got, 2, 2), 0);
  EXPECT_EQ(got[0], 12);
  ASSERT_EQ(io.Read(got, 2, RavZMemVirtualFileIO::kCurrent), 0);
  EXPECT_EQ(got[0], 14);
  EXPECT_EQ(got[1], 15);
  // A write at the current position right after a read, then a read again.
  const unsigned char patch = 99;
  // The position is 6 here. The write replaces 16 and moves on to 7, where the next read finds 17.
  ASSERT_EQ(io.Write(&patch, 1, RavZMemVirtualFileIO::kCurrent), 0);
  ASSERT_EQ(io.Read(got, 1, RavZMemVirtualFileIO::kCurrent), 0);
  EXPECT_EQ(got[0], 17);
  ASSERT_EQ(io.Read(got, 1, 6), 0);
  EXPECT_EQ(got[0], 99);
}

TEST(RavZMemVirtualFileIO, CopyToCopiesInPieces) {
  RavTestTempDir dir;
  const std::string path = dir.file("swap.vm0");
  const std::string copy = dir.file("copy.vm0");
  RecordingFileIO io;
  ASSERT_EQ(io.Create(path.c_str(), 0), 0);
  std::vector<unsigned char> data(40000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 3);
  ASSERT_EQ(io.Write(data.data(), data.size(), 0), 0);
  ASSERT_EQ(io.SetSize(40000), 0);
  { std::ofstream(copy) << "old"; }
  // The target already holds three bytes, and they must be replaced, not appended to.
  ASSERT_EQ(io.CopyTo(copy.c_str()), 0);
  // 40000 is 2 * 16384 + 7232: the last piece asks just for the rest, and no empty read follows.
  EXPECT_EQ(io.reads, (std::vector<size_t>{16384, 16384, 7232}));
  EXPECT_EQ(ReadAllVirtual(copy), data);
}

TEST(RavZMemVirtualFileIO, BlockBeyondFourGigabytesReadsBack) {
  RavTestTempDir dir;
  const std::string path = dir.file("swap.vm0");
  RavZMemVirtualFileIO io;
  ASSERT_EQ(io.Create(path.c_str(), 0), 0);
  // 5 GiB is 0x140000000, whose low 32 bits are 0x40000000, or 1 GiB. The shift is done in 64 bits
  // because an int would overflow.
  const int64_t offset = int64_t{5} << 30;
  std::vector<unsigned char> block(65536);
  // Mixing in the high byte gives each run of 256 bytes a different order, so data displaced by
  // whole runs would not compare equal.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i ^ (i >> 8));
  ASSERT_EQ(io.SetSize(offset + static_cast<int64_t>(block.size())), 0);
  ASSERT_EQ(io.Write(block.data(), block.size(), offset), 0);
  std::vector<unsigned char> got(block.size());
  ASSERT_EQ(io.Read(got.data(), got.size(), offset), 0);
  EXPECT_EQ(got, block);
  // Nothing landed at the offset's low 32 bits.
  ASSERT_EQ(io.Read(got.data(), got.size(), offset & 0xFFFFFFFF), 0);
  EXPECT_EQ(got, std::vector<unsigned char>(block.size(), 0));
}

}  // namespace
