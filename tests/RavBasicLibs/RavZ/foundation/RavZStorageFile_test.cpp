#include "RavZ/foundation/RavZStorageFile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZWideTextBuffer.h"
#include "support/RavTestFileSizeLimit.h"
#include "support/RavTestTempDir.h"

namespace {

class FileStorageTest : public RavTestTempDirFixture {
 protected:
  std::string PathOf(const std::string& name) const { return tempFile(name); }
  // A file of `size` bytes counting 0, 1, 2, ...
  std::string MakeFile(const std::string& name, size_t size) const {
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i & 0xFF);
    return m_tempDir.writeFile(name, bytes.data(), size);
  }
  static std::uintmax_t SizeOf(const std::string& p) { return std::filesystem::file_size(p); }
};

TEST_F(FileStorageTest, OpenModesAndTheirErrors) {
  const std::string existing = MakeFile("a.bin", 10);
  const std::string missing = PathOf("missing.bin");
  RavZFile4html f(existing.c_str());
  EXPECT_EQ(f.Open(1), RAVZ_FILE_EXISTS);
  EXPECT_FALSE(f.HasMode());
  RavZFile4html m(missing.c_str());
  EXPECT_EQ(m.Reopen(1), RAVZ_FILE_MISSING);
  EXPECT_EQ(m.OpenAlways(1), RAVZ_FILE_MISSING);
  EXPECT_EQ(m.Open(7), RAVZ_FILE_BAD_MODE);

  const int32_t before = RavZOpenFileCount().GetValue();
  ASSERT_EQ(f.Reopen(1), 0);
  EXPECT_EQ(RavZOpenFileCount().GetValue(), before + 1);
  EXPECT_EQ(f.Reopen(1), RAVZ_FILE_ALREADY_OPEN);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(RavZOpenFileCount().GetValue(), before);
  EXPECT_EQ(f.Close(), RAVZ_FILE_NOT_OPEN);
  EXPECT_TRUE(f.HasMode());
  EXPECT_EQ(f.GetMode(), 1);

  // Mode 3 of OpenAlways truncates an existing file; Open creates a new one.
  RavZFile4html t(existing.c_str());
  ASSERT_EQ(t.OpenAlways(3), 0);
  t.Close();
  EXPECT_EQ(SizeOf(existing), 0u);
  ASSERT_EQ(m.Open(3), 0);
  m.Close();
  EXPECT_TRUE(m.Exists());
  EXPECT_EQ(m.Remove(), 0);
  EXPECT_FALSE(m.Exists());
  EXPECT_EQ(m.Remove(), RAVZ_FILE_REMOVE_FAILED);

  // Operations without a stream.
  BYTE b[4];
  LONG n = 0;
  EXPECT_EQ(f.Read(b, 4, &n), RAVZ_FILE_NOT_OPEN);
  EXPECT_EQ(f.Seek(0, RAVZ_FILE_BEGIN), RAVZ_FILE_NOT_OPEN);
  EXPECT_EQ(f.SetLength(3), RAVZ_FILE_NOT_OPEN);
}

TEST_F(FileStorageTest, BufferedBytesThatNeverReachTheFileAreReported) {
  // Writes to the full device succeed into the stream's buffer; the failure
  // shows only when the buffer is flushed or the stream closed.
  RavZFile4html f("/dev/full");
  ASSERT_EQ(f.Reopen(2), 0);
  const BYTE data[16] = {1, 2, 3};
  LONG n = 0;
  ASSERT_EQ(f.Write(data, 16, &n), 0);
  EXPECT_EQ(f.Flush(), RAVZ_FILE_SHORT_WRITE);
  ASSERT_EQ(f.Write(data, 16, &n), 0);
  EXPECT_EQ(f.Close(), RAVZ_FILE_SHORT_WRITE);
  EXPECT_EQ(f.Close(), RAVZ_FILE_NOT_OPEN);
}

// A file that cannot grow past 100 bytes: the length calls take the length
// from the file, so bytes still buffered must reach it first, a length set
// past the end must be in the file when the call answers, and bytes a failed
// flush dropped fail every later length call and the close.
TEST_F(FileStorageTest, LengthCallsAndCloseFailWhenBytesCannotReachTheFile) {
  struct Row {
    const char* name;
    LONG buffered;  // bytes written (and held in the stream's buffer) first
    LONG length;    // the length then set, or -1 to ask for the length
  };
  const Row rows[] = {
      {"set the length the file has after the failed flush", 150, 100},
      {"set a length past the limit", 0, 200},
      {"ask the length with bytes past the limit buffered", 150, -1},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string p = PathOf("cut" + std::to_string(n++) + ".bin");
    RavTestFileSizeLimit full(100);
    ASSERT_TRUE(full.active());
    RavZStorageFile s(p.c_str());
    ASSERT_EQ(s.Open(3), 0);
    const std::vector<char> bytes(static_cast<size_t>(row.buffered), 'x');
    LONG count = row.buffered;
    if (count > 0) {
      ASSERT_EQ(s.Write(bytes.data(), count), RAVZ_STG_OK) << row.name;
    }
    if (row.length >= 0) {
      EXPECT_EQ(s.SetLength(row.length), RAVZ_FILE_SET_LENGTH_FAILED) << row.name;
    } else {
      int64_t length = 0;
      EXPECT_EQ(s.GetLength(&length), RAVZ_FILE_LENGTH_FAILED) << row.name;
    }
    int64_t length = 0;
    EXPECT_EQ(s.GetLength(&length), RAVZ_FILE_LENGTH_FAILED) << row.name << ", asked again";
    EXPECT_EQ(s.GetSize(), 0) << row.name;
    EXPECT_EQ(s.Close(), RAVZ_FILE_SHORT_WRITE) << row.name;
  }
}

TEST_F(FileStorageTest, SetLengthOnlyGrows) {
  const std::string p = MakeFile("len.bin", 100);
  RavZStorageFile s(p.c_str());
  ASSERT_EQ(s.Reopen(2), 0);
  EXPECT_EQ(s.SetLength(100), 0);
  EXPECT_EQ(s.SetLength(150), 0);
  LONG pos = 0;
  ASSERT_EQ(s.Tell(&pos), 0);
  EXPECT_EQ(pos, 150);
  EXPECT_EQ(s.GetSize(), 150);
  EXPECT_EQ(s.SetLength(50), RAVZ_FILE_SET_LENGTH_FAILED);
  EXPECT_EQ(s.SetSize(50), RAVZ_STG_POSITION);
  EXPECT_EQ(s.GetSize(), 150);
  s.Seek(120, RAVZ_SEEK_SET);
  BYTE zeros[30];
  ASSERT_EQ(RavZStorage::ReadData(&s, zeros, 30), 0);
  for (BYTE z : zeros) EXPECT_EQ(z, 0);
  s.Close();
  EXPECT_EQ(SizeOf(p), 150u);
}

TEST_F(FileStorageTest, StorageReadsSeeksAndWrites) {
  const std::string p = MakeFile("s.bin", 100);
  RavZStorageFile* s = RavZStorageFile::Create(p.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetStorageType(), 3);
  BYTE buf[100];
  LONG n = 4;
  EXPECT_EQ(s->Read(buf, n), RAVZ_STG_POSITION);  // not open
  ASSERT_EQ(s->Reopen(1), 0);
  EXPECT_EQ(s->Seek(-10, RAVZ_SEEK_END), 0);
  EXPECT_EQ(s->GetPosition(), 90);
  EXPECT_EQ(s->Seek(10, RAVZ_SEEK_END), 0);
  EXPECT_EQ(s->GetPosition(), 110);
  EXPECT_EQ(s->Seek(60, RAVZ_SEEK_SET), 0);
  n = 100;
  EXPECT_EQ(s->Read(buf, n), RAVZ_STG_END_OF_DATA);
  EXPECT_EQ(n, 40);
  EXPECT_EQ(buf[0], 60);
  EXPECT_EQ(s->GetPosition(), 100);
  n = -5;
  EXPECT_EQ(s->Read(buf, n), -1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(s->Seek(-200, RAVZ_SEEK_CUR), RAVZ_STG_NOT_OPEN);  // before the start
  EXPECT_EQ(s->GetPosition(), 100);
  EXPECT_EQ(s->Seek(INT32_MAX, RAVZ_SEEK_CUR), RAVZ_STG_NOT_OPEN);  // past 2^31 - 1
  EXPECT_EQ(s->GetPosition(), 100);
  n = 3;
  EXPECT_EQ(s->Write("abc", n), RAVZ_STG_SHORT_WRITE);  // opened for reading
  s->Close();
  delete s;

  const std::string out = PathOf("out.bin");
  RavZStorageFile w(out.c_str());
  ASSERT_EQ(w.Open(2), 0);
  ASSERT_EQ(RavZStorage::WriteData(&w, "hello world", 11), 0);
  EXPECT_EQ(w.GetSize(), 11);
  ASSERT_EQ(w.Seek(6, RAVZ_SEEK_SET), 0);
  char word[6] = {};
  ASSERT_EQ(RavZStorage::ReadData(&w, word, 5), 0);
  EXPECT_STREQ(word, "world");
  ASSERT_EQ(RavZStorage::WriteData(&w, "!", 1), 0);  // read then write without a seek
  EXPECT_EQ(w.GetSize(), 12);
  EXPECT_EQ(w.GetPosition(), 12);
  ASSERT_EQ(w.CloseAndReopen(), 0);
  LONG pos = 0;
  w.Tell(&pos);
  EXPECT_EQ(pos, 12);
  w.Close();
  RavZFile4html renamed(PathOf("renamed.bin").c_str());
  EXPECT_EQ(w.Rename(&renamed), 0);
  EXPECT_TRUE(renamed.Exists());
  EXPECT_FALSE(w.Exists());
}

TEST_F(FileStorageTest, MarkedPathsReachTheFileSystemAsUtf8) {
  // "é.bin" as a marked path.
  const unsigned short name[] = {0xE9, '.', 'b', 'i', 'n', 0};
  std::string body;
  RavZWideToMarkedBytes(body, name);
  const std::string marked = std::string(1, RAVZ_LEAD_MARK) + PathOf("") + body;
  RavZStorageFile s(marked.c_str());
  ASSERT_EQ(s.Open(3), 0);
  ASSERT_EQ(RavZStorage::WriteData(&s, "x", 1), 0);
  s.Close();
  EXPECT_TRUE(std::filesystem::exists(PathOf("\xC3\xA9.bin")));
  int64_t len = 0;
  EXPECT_EQ(s.GetLength(&len), 0);
  EXPECT_EQ(len, 1);
  EXPECT_EQ(s.Remove(), 0);
  EXPECT_FALSE(std::filesystem::exists(PathOf("\xC3\xA9.bin")));
  // A malformed marked path opens nothing.
  const std::string bad = std::string(1, RAVZ_LEAD_MARK) + "\x90\xA0";
  RavZFile4html b(bad.c_str());
  EXPECT_FALSE(b.Exists());
  EXPECT_EQ(b.Open(3), RAVZ_FILE_OPEN_FAILED);
}

// A file of 2 GiB or more (sparse): the file side knows its whole length,
// the storage reaches its first 2^31 - 1 bytes and reads up to there.
TEST_F(FileStorageTest, FilesOf2GiBAndMoreAreReadUpToTheStoragesReach) {
  for (const int64_t length : {int64_t{1} << 31, (int64_t{5} << 30) + 3}) {
    SCOPED_TRACE(length);
    const std::string path = MakeFile("big.bin", 64);
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(length));
    RavZStorageFile s(path.c_str());
    int64_t whole = 0;
    EXPECT_EQ(s.GetLength(&whole), 0);  // through the path
    EXPECT_EQ(whole, length);
    EXPECT_EQ(s.GetSize(), RAVZ_STG_MAX);
    ASSERT_EQ(s.Reopen(1), 0);
    whole = 0;
    EXPECT_EQ(s.GetLength(&whole), 0);  // through the stream
    EXPECT_EQ(whole, length);
    EXPECT_EQ(s.GetSize(), RAVZ_STG_MAX);
    char bytes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    LONG n = 8;
    EXPECT_EQ(s.Read(bytes, n), RAVZ_STG_OK);
    EXPECT_EQ(bytes[7], 7);
    ASSERT_EQ(s.Seek(RAVZ_STG_MAX - 4, RAVZ_SEEK_SET), RAVZ_STG_OK);
    n = 8;
    EXPECT_EQ(s.Read(bytes, n), RAVZ_STG_END_OF_DATA);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(s.GetPosition(), RAVZ_STG_MAX);
    s.Close();
  }
}

TEST_F(FileStorageTest, CacheKeysFollowPathTimeAndSize) {
  const std::string p = MakeFile("Key.bin", 100);
  auto keyOf = [](const std::string& path) {
    RavZStorageFile s(path.c_str());
    RavZCacheManKey key;
    EXPECT_EQ(s.GetCacheManKey(&key), 0);
    EXPECT_EQ(s.GetCacheManKey(nullptr), -1);
    return key.GetValue();
  };
  const uint64_t first = keyOf(p);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(keyOf(p), first);
  // Letter case of the path does not matter (the key is over the upper case).
  std::string upper = p;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  RavZStorageFile su(upper.c_str());
  RavZCacheManKey ku;
  su.GetCacheManKey(&ku);  // no such file: the key covers the name alone
  EXPECT_NE(ku.GetValue(), 0u);
  MakeFile("Key.bin", 200);
  EXPECT_NE(keyOf(p), first);

  // A marked path takes time and size from the decoded file.
  const unsigned short name[] = {0xE9, '.', 'b', 'i', 'n', 0};
  std::string body;
  RavZWideToMarkedBytes(body, name);
  const std::string marked = std::string(1, RAVZ_LEAD_MARK) + PathOf("") + body;
  m_tempDir.writeFile("\xC3\xA9.bin", "abc", 3);
  const uint64_t m1 = keyOf(marked);
  m_tempDir.writeFile("\xC3\xA9.bin", "abcdef", 6);
  EXPECT_NE(keyOf(marked), m1);

  RavZStorageFile none("");
  RavZCacheManKey k;
  EXPECT_EQ(none.GetCacheManKey(&k), -1);
  RavZString path;
  EXPECT_EQ(none.GetPathName(path), 0);
  RavZStorageFile named(RavZString(p.c_str()));
  EXPECT_EQ(named.GetPathName(path), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(path)), p);
  RavZString viaFile;
  EXPECT_EQ(std::string(static_cast<const char*>(named.GetPathName(&viaFile))), p);
}

}  // namespace
