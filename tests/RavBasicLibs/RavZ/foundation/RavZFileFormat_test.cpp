/*
 * Runs the chunk file reader and writer on small files in a temporary directory, some assembled
 * byte by byte with the test helpers and some written by RavZFileFormat itself. A chunk file is a
 * 76-byte header followed by chunks, each a 20-byte header and its payload. Reading goes from
 * OpenChunkRead through NextChunk and ReadData to the close; writing goes from CreateChunkFile
 * through BeginChunk, WriteData and EndChunk. Calls outside that order are expected to return the
 * error code of the step that was refused.
 */
#include "RavZ/foundation/RavZFileFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "support/RavTestChunkFile.h"
#include "support/RavTestFileSizeLimit.h"
#include "support/RavTestTempDir.h"

namespace {

using RavTestChunkFile::AddChunk;
using RavTestChunkFile::Bytes;
using RavTestChunkFile::Header;
using RavTestChunkFile::PutWord;

// Truncates, so a test can reuse one path for several file contents. Binary mode keeps the bytes
// unchanged on every platform.
void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RavZFileFormat, InitHeaderBytes) {
  unsigned char h[76];
  // Filled with a non-zero byte first, so the zeros checked below must have been written by
  // InitHeader.
  std::memset(h, 0xEE, sizeof h);
  RavZFileFormat::InitHeader(h);
  EXPECT_EQ(std::memcmp(h, "RAV Multi purpose file format.\x1A", 31), 0);
  for (int i = 31; i < 64; ++i) EXPECT_EQ(h[i], 0) << i;
  // Three little-endian 32-bit words: 0, 1 and 76, the last equal to the header's own length.
  const unsigned char tail[12] = {0, 0, 0, 0, 1, 0, 0, 0, 76, 0, 0, 0};
  EXPECT_EQ(std::memcmp(h + 64, tail, 12), 0);
}

TEST(RavZFileFormat, WalksChunksInOrderThenFails) {
  RavTestTempDir dir;
  const std::string path = dir.file("a.iif");
  Bytes f = Header();
  f[0] = 'X';  // the magic is not looked at
  // The size word counts the chunk header too: 20 + 3 payload bytes = 23. NextChunk reports the
  // payload length alone, 3.
  AddChunk(f, 23, 7, 8, {1, 2, 3});
  AddChunk(f, 20, 9, 10);
  WriteFile(path, f);

  RavZFileFormat ff;
  ASSERT_EQ(ff.OpenChunkRead(path.c_str()), 0);
  EXPECT_EQ(ff.GetBytesLeft(), int64_t(f.size()) - 76);  // no chunk yet: to the file's end
  // A second open on an open object is refused and leaves the first one usable, as the walk below
  // shows.
  EXPECT_EQ(ff.OpenChunkRead(path.c_str()), RAVZ_FF_ERR_OPEN);
  EXPECT_FALSE(ff.IsByteSwapped());
  uint32_t type = 0, key = 0, len = 0;
  ASSERT_EQ(ff.NextChunk(&type, &key, &len), 0);
  EXPECT_EQ(type, 7u);
  EXPECT_EQ(key, 8u);
  EXPECT_EQ(len, 3u);
  unsigned char p[4] = {};
  // A read that is too long takes nothing: all 3 bytes are still left afterwards, and the shorter
  // reads then succeed.
  EXPECT_EQ(ff.ReadData(p, 4), RAVZ_FF_ERR_READ);  // longer than the payload
  EXPECT_EQ(ff.GetBytesLeft(), 3);                 // to the chunk's end
  ASSERT_EQ(ff.ReadData(p, 1), 0);
  EXPECT_EQ(ff.GetBytesLeft(), 2);
  ASSERT_EQ(ff.ReadData(p + 1, 2), 0);
  EXPECT_EQ(ff.GetBytesLeft(), 0);
  EXPECT_EQ(p[2], 3);
  ASSERT_EQ(ff.NextChunk(&type, &key, &len), 0);
  EXPECT_EQ(type, 9u);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(ff.NextChunk(nullptr, nullptr, nullptr), RAVZ_FF_ERR_READ);
  // The end of the walk is lasting: asking again gives the same error.
  EXPECT_EQ(ff.NextChunk(nullptr, nullptr, nullptr), RAVZ_FF_ERR_READ);
  EXPECT_EQ(ff.CloseChunkFile(), 0);
  EXPECT_EQ(ff.CloseChunkFile(), RAVZ_FF_ERR_CLOSE);
  EXPECT_EQ(ff.NextChunk(nullptr, nullptr, nullptr), RAVZ_FF_ERR_NO_CHUNK_MODE);
  EXPECT_EQ(ff.ReadData(p, 1), RAVZ_FF_ERR_READ);
}

TEST(RavZFileFormat, ByteSwappedFileReadsSwappedWords) {
  RavTestTempDir dir;
  const std::string path = dir.file("be.iif");
  Bytes f = Header(1, 1, true);
  // The type has four different bytes, so a missing swap would show up as 0x04030201.
  AddChunk(f, 22, 0x01020304, 5, {0xAA, 0xBB}, true);
  WriteFile(path, f);
  RavZFileFormat ff;
  ASSERT_EQ(ff.OpenChunkRead(path.c_str()), 0);
  EXPECT_TRUE(ff.IsByteSwapped());
  uint32_t type = 0, key = 0, len = 0;
  ASSERT_EQ(ff.NextChunk(&type, &key, &len), 0);
  EXPECT_EQ(type, 0x01020304u);
  EXPECT_EQ(key, 5u);
  EXPECT_EQ(len, 2u);
}

TEST(RavZFileFormat, RefusesBadHeadersAndChunkSizes) {
  RavTestTempDir dir;
  const std::string path = dir.file("bad.iif");
  RavZFileFormat ff;
  WriteFile(path, Header(0, 2));
  EXPECT_EQ(ff.OpenChunkRead(path.c_str()), RAVZ_FF_ERR_VERSION);
  // A failed open keeps no file, so there is nothing for Close to close, and the same object can
  // try the next file.
  EXPECT_EQ(ff.Close(), RAVZ_FF_ERR_CLOSE);  // left closed
  // 40 bytes cannot hold the 76-byte header, so the open fails on reading and not on the version.
  WriteFile(path, Bytes(40, 0));
  EXPECT_EQ(ff.OpenChunkRead(path.c_str()), RAVZ_FF_ERR_READ);
  EXPECT_EQ(ff.GetPath(), nullptr);
  EXPECT_EQ(ff.OpenChunkRead(dir.file("missing.iif").c_str()), RAVZ_FF_ERR_OPEN);

  // Sizes below the chunk header are refused, and again on every later call.
  for (uint32_t size : {0u, 19u}) {
    Bytes f = Header();
    // The 64 bytes after the chunk header make sure that the size is what gets refused, not the
    // end of the file.
    AddChunk(f, size, 1, 1, Bytes(64, 0));
    WriteFile(path, f);
    RavZFileFormat r;
    ASSERT_EQ(r.OpenChunkRead(path.c_str()), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.NextChunk(nullptr, nullptr, nullptr), RAVZ_FF_ERR_READ) << size;
  }
  // A size that would wrap a 32-bit position ends the walk past the file.
  Bytes f = Header();
  // The next chunk would start at 76 + 0xFFFFFFF0, which in 32 bits is 60, a place inside the
  // file. The first NextChunk still succeeds, because the size is not compared with the file's
  // length; the second must fail rather than land on byte 60.
  AddChunk(f, 0xFFFFFFF0u, 1, 1);
  WriteFile(path, f);
  RavZFileFormat r;
  ASSERT_EQ(r.OpenChunkRead(path.c_str()), 0);
  ASSERT_EQ(r.NextChunk(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(r.NextChunk(nullptr, nullptr, nullptr), RAVZ_FF_ERR_READ);
}

TEST(RavZFileFormat, CreateNewNeverTouchesAnExistingFile) {
  RavTestTempDir dir;
  const std::string path = dir.file("exists.iif");
  WriteFile(path, {1, 2, 3});
  RavZFileFormat ff;
  EXPECT_EQ(ff.CreateNew(path.c_str()), RAVZ_FF_ERR_CREATE);
  EXPECT_EQ(ff.CreateChunkFile(path.c_str()), RAVZ_FF_ERR_CREATE);
  EXPECT_EQ(ReadAll(path), (Bytes{1, 2, 3}));
  const std::string fresh = dir.file("new.bin");
  ASSERT_EQ(ff.CreateNew(fresh.c_str()), 0);
  // The file exists by now, and this object still has it open.
  EXPECT_EQ(ff.CreateNew(fresh.c_str()), RAVZ_FF_ERR_CREATE);
  EXPECT_STREQ(ff.GetPath(), fresh.c_str());
  EXPECT_EQ(ff.Close(), 0);
  // The target is still there with its three bytes, so Rename is expected to replace an existing
  // file, unlike CreateNew.
  EXPECT_EQ(ff.Rename(fresh.c_str(), path.c_str()), 0);
  EXPECT_EQ(ff.Delete(path.c_str()), 0);
  EXPECT_EQ(ff.Delete(path.c_str()), RAVZ_FF_ERR_DELETE);
  // The source went away with the first Rename, so there is nothing left to move.
  EXPECT_EQ(ff.Rename(fresh.c_str(), path.c_str()), RAVZ_FF_ERR_RENAME);
}

TEST(RavZFileFormat, WrittenChunksReadBack) {
  RavTestTempDir dir;
  const std::string path = dir.file("w.iif");
  {
    // The block ends the writer's life before the file is read back; without it the last chunk
    // would still be open.
    RavZFileFormat ff;
    EXPECT_EQ(ff.WriteData("x", 1), RAVZ_FF_ERR_WRITE);
    EXPECT_EQ(ff.EndChunk(), RAVZ_FF_ERR_END_CHUNK);
    ASSERT_EQ(ff.CreateChunkFile(path.c_str()), 0);
    EXPECT_EQ(ff.WriteData("x", 1), RAVZ_FF_ERR_WRITE);  // no chunk begun
    ASSERT_EQ(ff.BeginChunk(11, 12), 0);
    ASSERT_EQ(ff.WriteData("hello", 5), 0);
    // Successive writes append to the same chunk, which reads back as one payload of 5 + 6 = 11
    // bytes.
    ASSERT_EQ(ff.WriteData(" world", 6), 0);
    ASSERT_EQ(ff.EndChunk(), 0);
    ASSERT_EQ(ff.BeginChunk(13, 14), 0);
    ASSERT_EQ(ff.EndChunk(), 0);
    ASSERT_EQ(ff.BeginChunk(15, 16), 0);
    ASSERT_EQ(ff.WriteData("abc", 3), 0);
    // The destructor ends the last chunk.
  }
  const Bytes bytes = ReadAll(path);
  // The header, then 20 + 11, 20 + 0 and 20 + 3 bytes: 150 in all, with no padding between chunks.
  ASSERT_EQ(bytes.size(), 76u + 31u + 20u + 23u);
  RavZFileFormat ff;
  ASSERT_EQ(ff.OpenChunkRead(path.c_str()), 0);
  uint32_t type = 0, key = 0, len = 0;
  ASSERT_EQ(ff.NextChunk(&type, &key, &len), 0);
  EXPECT_EQ(type, 11u);
  EXPECT_EQ(key, 12u);
  ASSERT_EQ(len, 11u);
  char text[12] = {};
  ASSERT_EQ(ff.ReadData(text, 11), 0);
  EXPECT_STREQ(text, "hello world");
  ASSERT_EQ(ff.NextChunk(&type, &key, &len), 0);
  EXPECT_EQ(type, 13u);
  EXPECT_EQ(len, 0u);
  ASSERT_EQ(ff.NextChunk(&type, &key, &len), 0);
  EXPECT_EQ(type, 15u);
  EXPECT_EQ(len, 3u);
  EXPECT_NE(ff.NextChunk(&type, &key, &len), 0);
  EXPECT_EQ(ff.CloseChunkFile(), 0);
}


// A disk that fills up from a chosen byte fails the chunk file's writing at
// some step, a file of no chunks (the header only reaches the disk at the
// close) and one of a chunk alike; none is answered as written.
TEST(RavZFileFormat, WriteThatCannotFinishFails) {
  RavTestTempDir dir;
  const uint8_t payload[100] = {};
  int n = 0;
  for (const bool withChunk : {false, true}) {
    const uint64_t size = RavZFileFormat::kHeaderSize + (withChunk ? RavZFileFormat::kChunkHeaderSize + 100 : 0);
    // The file is 76 bytes without a chunk and 196 with one. The last offset, 75 or 195, leaves
    // only the final byte unwritable, the case that is easiest to miss.
    for (const uint64_t offset : {uint64_t{0}, uint64_t{40}, size - 1}) {
      const std::string path = dir.file("cut" + std::to_string(n++) + ".iif");
      // Declared before the file object, so it is destroyed after it and the limit still holds
      // while ff's destructor runs.
      RavTestFileSizeLimit full(offset);
      ASSERT_TRUE(full.active());
      RavZFileFormat ff;
      int16_t status = ff.CreateChunkFile(path.c_str());
      if (status == 0 && withChunk) status = ff.BeginChunk(1, 2);
      if (status == 0 && withChunk) status = ff.WriteData(payload, sizeof payload);
      // The close runs whatever happened before. Its answer counts only if the earlier steps all
      // reported success, so status keeps the first failure.
      const int16_t closed = ff.CloseChunkFile();
      if (status == 0) status = closed;
      EXPECT_NE(status, 0) << (withChunk ? "one chunk" : "no chunk") << ", failing from byte " << offset;
    }
  }
}

}  // namespace
