/*
 * Runs mapped, plain and forwarding file objects over files with a known byte pattern, comparing
 * what they deliver with the copy kept in the fixture. Reads either fill a caller's buffer or hand
 * back a pointer through the last argument, and return the bytes delivered. The position carries
 * over from call to call, so the order of steps within a test matters.
 */
#include "RavZ/foundation/RavZBGFio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/RavTestTempDir.h"

namespace {

class BGFioTest : public RavTestTempDirFixture {
 protected:
  // A file of `size` bytes counting 0, 1, 2, ... (mod 251).
  std::string MakeFile(const std::string& name, size_t size) {
    m_bytes.resize(size);
    // Since 256 mod 251 is 5, bytes 256 apart differ, and a read from an offset with a wrong high
    // byte is noticed.
    for (size_t i = 0; i < size; ++i) m_bytes[i] = static_cast<uint8_t>(i % 251);
    return m_tempDir.writeFile(name, m_bytes.data(), size);
  }
  std::vector<uint8_t> m_bytes;
};

TEST_F(BGFioTest, MappedReadsStopAtTheEndAndSeeksPastItFail) {
  const std::string path = MakeFile("a.bin", 1000);
  RavZBGFioMemMap1 f;
  ASSERT_EQ(f.OpenMapped(path.c_str()), 0);
  EXPECT_TRUE(f.IsMapped());
  EXPECT_EQ(f.GetSize(), 1000u);

  ASSERT_EQ(f.Seek(990, 0), 0);
  uint8_t buf[20] = {};
  EXPECT_EQ(f.Read(buf, 20, nullptr), 10u);
  EXPECT_EQ(std::memcmp(buf, m_bytes.data() + 990, 10), 0);
  EXPECT_EQ(f.Tell(), 1000u);

  // Origin 2 counts from the end, and landing exactly on the end is already a failure.
  EXPECT_EQ(f.Seek(0, 2), -1);
  EXPECT_EQ(f.Tell(), 1000u);
  EXPECT_EQ(f.Seek(-1, 2), 0);
  EXPECT_EQ(f.Tell(), 999u);
  // A failed seek moves the position to the end rather than leaving it at 999. The relative seek
  // below relies on this: 1000 - 10 = 990.
  EXPECT_EQ(f.Seek(-5, 0), -1);
  EXPECT_EQ(f.Tell(), 1000u);
  EXPECT_EQ(f.Seek(-10, 1), 0);
  EXPECT_EQ(f.Tell(), 990u);

  // A count that would wrap past the end of the view delivers the bytes left,
  // in place.
  ASSERT_EQ(f.Seek(10, 0), 0);
  const void* p = nullptr;
  // In 32 bits 10 + 0xFFFFFFFF is 9, so a limit check made on that sum would wrongly pass.
  EXPECT_EQ(f.Read(nullptr, 0xFFFFFFFFu, &p), 990u);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, m_bytes.data() + 10, 990), 0);
  EXPECT_EQ(f.Read(buf, 1, nullptr), 0u);
  EXPECT_EQ(f.Write(buf, 1), 0u);
}

TEST_F(BGFioTest, PlainReadWithoutDestinationOwnsAtMostTheBytesLeft) {
  const std::string path = MakeFile("a.bin", 1000);
  RavZBGFio f;
  ASSERT_EQ(f.OpenRead(path.c_str()), 0);
  EXPECT_FALSE(f.IsMapped());
  EXPECT_EQ(f.GetSize(), 1000u);
  ASSERT_EQ(f.Seek(10, 0), 0);
  const void* p = nullptr;
  EXPECT_EQ(f.Read(nullptr, 0xFFFFFFFFu, &p), 990u);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, m_bytes.data() + 10, 990), 0);
  EXPECT_EQ(f.Tell(), 1000u);

  // A second read replaces the block.
  ASSERT_EQ(f.Seek(-4, 2), 0);
  const void* q = nullptr;
  // The pointer p may be stale from here on, so only q is compared; -4 from the end is offset 996.
  EXPECT_EQ(f.Read(nullptr, 4, &q), 4u);
  EXPECT_EQ(std::memcmp(q, m_bytes.data() + 996, 4), 0);
  EXPECT_EQ(f.Read(nullptr, 4, &q), 0u);
  EXPECT_EQ(f.Seek(-1, 0), -1);
}

TEST_F(BGFioTest, OpenWriteTruncatesAndWritesThrough) {
  const std::string path = MakeFile("w.bin", 100);
  RavZBGFio w;
  ASSERT_EQ(w.OpenWrite(path.c_str()), 0);
  // Size 0 shows that the 100 old bytes are gone before anything is written.
  EXPECT_EQ(w.GetSize(), 0u);
  EXPECT_EQ(w.Write("abcdef", 6), 6u);
  EXPECT_EQ(w.Tell(), 6u);
  ASSERT_EQ(w.Seek(2, 0), 0);
  char two[2] = {};
  EXPECT_EQ(w.Read(two, 2, nullptr), 2u);
  EXPECT_EQ(std::string(two, 2), "cd");
  EXPECT_EQ(w.Close(), 0);
  // A closed object takes no bytes, yet it can be opened again, as the next call tries.
  EXPECT_EQ(w.Write("x", 1), 0u);
  EXPECT_EQ(w.OpenRead(tempFile("missing").c_str()), -1);
}

TEST_F(BGFioTest, FrontObjectOpensOnceAndForwards) {
  const std::string path = MakeFile("a.bin", 1000);
  RavZBGFioMemMap f;
  uint8_t b = 0;
  // Before Open, status calls give -1 and count calls give 0.
  EXPECT_EQ(f.Close(), -1);
  EXPECT_EQ(f.Read(&b, 1, nullptr), 0u);
  EXPECT_EQ(f.Seek(0, 0), -1);
  EXPECT_EQ(f.GetSize(), 0u);
  EXPECT_FALSE(f.IsOpen());

  ASSERT_EQ(f.Open(path.c_str()), 0);
  EXPECT_TRUE(f.IsOpen());
  EXPECT_FALSE(f.IsMapped());
  // The refused second Open must leave the first file usable, which the reads below confirm.
  EXPECT_EQ(f.Open(path.c_str()), -1);
  EXPECT_EQ(f.GetSize(), 1000u);
  EXPECT_EQ(f.Seek(500, 0), 0);
  EXPECT_EQ(f.Read(&b, 1, nullptr), 1u);
  EXPECT_EQ(b, m_bytes[500]);
  EXPECT_EQ(f.Tell(), 501u);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_FALSE(f.IsOpen());

  // Files that cannot be mapped are refused and nothing is held.
  const std::string empty = m_tempDir.writeFile("empty.bin", "", 0);
  EXPECT_EQ(f.Open(empty.c_str()), -1);
  EXPECT_EQ(f.Open(tempFile("missing").c_str()), -1);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.Open(path.c_str()), 0);
}

TEST_F(BGFioTest, MappingRefusesFilesOfFourGibibytesOrMore) {
  // Sparse: no disk space is used.  The low half of the size is 16, which a
  // 32-bit size alone would take for a 16-byte file.
  const std::string path = MakeFile("big.bin", 1);
  // Here truncate grows the one-byte file to 4,294,967,312 bytes.
  ASSERT_EQ(::truncate(path.c_str(), (int64_t{1} << 32) + 16), 0);
  RavZBGFioMemMap1 f;
  EXPECT_EQ(f.OpenMapped(path.c_str()), -1);
  EXPECT_FALSE(f.IsOpen());
}

}  // namespace
