#include "RavZ/foundation/RavZStorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZBufferChar.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZStorageReadBuffer.h"
#include "RavZ/foundation/RavZDebug.h"

namespace {

std::vector<BYTE> Iota(size_t n) {
  std::vector<BYTE> v(n);
  std::iota(v.begin(), v.end(), static_cast<BYTE>(0));
  return v;
}

TEST(RavZStorage, BaseFamilySeeksClampAndNeverFail) {
  auto data = Iota(100);
  struct Case {
    LONG start, offset, origin, expect;
  } cases[] = {
      {0, 10, RAVZ_SEEK_END, 90}, {50, -5, RAVZ_SEEK_SET, 0}, {50, 500, RAVZ_SEEK_SET, 100},
      {50, 500, RAVZ_SEEK_CUR, 100}, {50, -60, RAVZ_SEEK_CUR, 0}, {50, 0, RAVZ_SEEK_END, 100},
      {50, 7, 9, 50},  // unknown origin stays
      {50, INT32_MIN, RAVZ_SEEK_END, 100}, {90, INT32_MAX, RAVZ_SEEK_CUR, 100},
  };
  for (const auto& c : cases) {
    RavZStorageMemBrowse view(data.data(), 100);
    ASSERT_EQ(view.Seek(c.start, RAVZ_SEEK_SET), 0);
    EXPECT_EQ(view.Seek(c.offset, c.origin), 0);
    EXPECT_EQ(view.GetPosition(), c.expect) << c.offset << " " << c.origin;
  }
}

TEST(RavZStorage, MemoryViewReadsInsideTheBlockOnly) {
  auto data = Iota(10);
  RavZStorageMemBrowse view(data.data(), 10);
  EXPECT_EQ(view.GetStorageType(), 6);
  EXPECT_EQ(view.GetCapabilities(), 0xA1);
  EXPECT_EQ(view.SetSize(40), RAVZ_STG_SIZE_NOT_SET);
  EXPECT_EQ(view.GetSize(), 10);
  BYTE out[16] = {};
  LONG n = 8;
  view.Seek(6, RAVZ_SEEK_SET);
  EXPECT_EQ(view.Read(out, n), 0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(out[3], 9);
  n = 8;
  EXPECT_EQ(view.Read(out, n), RAVZ_STG_END_OF_DATA);
  EXPECT_EQ(n, 0);
  view.Seek(0, RAVZ_SEEK_SET);
  n = -5;
  EXPECT_EQ(view.Read(out, n), -1);
  EXPECT_EQ(n, 0);
  n = 2;
  LONG wn = 2;
  EXPECT_EQ(view.Write(out, wn), RAVZ_STG_UNSUPPORTED);
  // A null block is an empty view.
  RavZStorageMemBrowse empty(nullptr, 50);
  EXPECT_EQ(empty.GetSize(), 0);
  EXPECT_EQ(empty.Read(out, n), RAVZ_STG_END_OF_DATA);
}

TEST(RavZStorage, OwnedMemoryCopiesOnFirstResize) {
  auto data = Iota(100);
  const auto original = data;
  RavZStorageMemory mem(data.data(), 100);
  EXPECT_EQ(mem.GetCapabilities(), 0xE3);
  mem.Seek(90, RAVZ_SEEK_SET);
  ASSERT_EQ(mem.SetSize(40), 0);
  EXPECT_EQ(mem.GetPosition(), 40);
  EXPECT_NE(mem.GetBlock(), data.data());
  EXPECT_EQ(std::memcmp(mem.GetBlock(), original.data(), 40), 0);
  ASSERT_EQ(mem.SetSize(60), 0);
  EXPECT_EQ(mem.GetPosition(), 0);
  const BYTE* b = static_cast<const BYTE*>(mem.GetBlock());
  EXPECT_EQ(std::memcmp(b, original.data(), 40), 0);
  for (int i = 40; i < 60; ++i) EXPECT_EQ(b[i], 0);
  EXPECT_EQ(data, original);  // the caller's block is never touched by a resize
  EXPECT_EQ(mem.SetSize(-1), RAVZ_STG_SIZE_NOT_SET);
  EXPECT_EQ(mem.GetSize(), 60);
  ASSERT_EQ(mem.SetSize(0), 0);
  EXPECT_EQ(mem.GetSize(), 0);
  EXPECT_EQ(mem.GetBlock(), nullptr);

  // Writes never grow: they are cut at the end, and refused there.
  RavZStorageMemory small(nullptr, 0);
  ASSERT_EQ(small.SetSize(4), 0);
  LONG n = 6;
  EXPECT_EQ(small.Write("abcdef", n), 0);
  EXPECT_EQ(n, 4);
  n = 1;
  EXPECT_EQ(small.Write("x", n), RAVZ_STG_END_OF_DATA);
  EXPECT_EQ(n, 0);
}

TEST(RavZStorage, FixedMemoryStorageCutsTransfers) {
  BYTE block[10] = {};
  RavZMemoryStorage mem(block, 10);
  EXPECT_EQ(mem.GetStorageType(), 0);
  mem.Seek(6, RAVZ_SEEK_SET);
  LONG n = 8;
  EXPECT_EQ(mem.Write("ABCDEFGH", n), RAVZ_STG_SHORT_WRITE);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::memcmp(block + 6, "ABCD", 4), 0);
  BYTE out[8];
  n = 3;
  EXPECT_EQ(mem.Read(out, n), RAVZ_STG_SHORT_READ);
  EXPECT_EQ(n, 0);
  n = -3;
  EXPECT_EQ(mem.Write(out, n), -1);
  EXPECT_EQ(n, 0);
  RavZMemoryStorage negative(block, -5);
  EXPECT_EQ(negative.GetSize(), 0);
  EXPECT_EQ(negative.Attach(block, -1), RAVZ_STG_SIZE_NOT_SET);
  // A null block with a size moves nothing.
  mem.Attach(nullptr, 10);
  n = 4;
  EXPECT_EQ(mem.Read(out, n), RAVZ_STG_SHORT_READ);
  EXPECT_EQ(n, 0);
}

TEST(RavZStorage, SinkGrowsInStepsAndClampsSeeks) {
  RavZStorageMemoryWrite sink;
  std::vector<BYTE> payload(153601, 0x5A);
  LONG n = 10;
  ASSERT_EQ(sink.Write(payload.data(), n), 0);
  EXPECT_EQ(sink.GetCapacity(), 153600);
  n = 153591;
  ASSERT_EQ(sink.Write(payload.data(), n), 0);
  EXPECT_EQ(sink.GetCapacity(), 307200);
  EXPECT_EQ(sink.GetSize(), 153601);

  RavZStorageMemoryWrite s2;
  n = 100;
  ASSERT_EQ(s2.Write(payload.data(), n), 0);
  EXPECT_EQ(s2.Seek(5, RAVZ_SEEK_END), RAVZ_STG_POSITION);
  EXPECT_EQ(s2.GetPosition(), 100);
  EXPECT_EQ(s2.Seek(-1, RAVZ_SEEK_SET), RAVZ_STG_POSITION);
  EXPECT_EQ(s2.GetPosition(), 0);
  EXPECT_EQ(s2.Seek(-10, RAVZ_SEEK_END), 0);
  EXPECT_EQ(s2.GetPosition(), 90);
  LONG avail = 0;
  EXPECT_NE(s2.GetDirectPointer(&avail), nullptr);
  EXPECT_EQ(avail, 10);
  // Writes past 2^31 - 1 are refused, negative counts too.
  s2.Seek(0, RAVZ_SEEK_END);
  n = INT32_MAX;
  EXPECT_EQ(s2.Write(payload.data(), n), RAVZ_STG_SHORT_WRITE);
  EXPECT_EQ(n, 0);
  n = -1;
  EXPECT_EQ(s2.Write(payload.data(), n), -1);
  EXPECT_EQ(s2.GetSize(), 100);
  // SetSize zero-fills above the length; Compact shrinks to it.
  ASSERT_EQ(s2.SetSize(200000), 0);
  EXPECT_EQ(s2.GetCapacity(), 307200);
  s2.Seek(150, RAVZ_SEEK_SET);
  BYTE out[4] = {1, 1, 1, 1};
  n = 4;
  ASSERT_EQ(s2.Read(out, n), 0);
  EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0);
  s2.Compact();
  EXPECT_EQ(s2.GetCapacity(), 200000);
  EXPECT_EQ(s2.SetSize(-1), RAVZ_STG_SIZE_NOT_SET);

  RavZStorageMemoryWrite s3;
  s3.SetInitialCapacity(0x4000);
  n = 16;
  ASSERT_EQ(s3.Write(payload.data(), n), 0);
  EXPECT_EQ(s3.GetCapacity(), 0x4000);
}

TEST(RavZStorage, CopyFromAndCopyStorage) {
  auto data = Iota(1000);
  RavZStorageMemBrowse src(data.data(), 1000);
  src.Seek(123, RAVZ_SEEK_SET);
  RavZStorageMemory dst(nullptr, 0);
  EXPECT_EQ(dst.CopyFrom(&src, 64), 0);
  ASSERT_EQ(dst.GetSize(), 1000);
  EXPECT_EQ(std::memcmp(dst.GetBlock(), data.data(), 1000), 0);
  EXPECT_EQ(src.GetPosition(), 123);
  EXPECT_EQ(dst.GetPosition(), 0);

  RavZStorageMemoryWrite sink;
  EXPECT_EQ(sink.CopyFrom(&src, 0), 0);
  EXPECT_EQ(sink.GetSize(), 1000);

  RavZStorageMemBrowse view(data.data(), 10);
  EXPECT_EQ(view.CopyFrom(&src, 64), RAVZ_STG_COPY_REFUSED);

  RavZStorageMemoryWrite out;
  src.Seek(10, RAVZ_SEEK_SET);
  EXPECT_EQ(RavZStorageTools::CopyStorage(&src, &out, 100, 0x8000), 0);
  EXPECT_EQ(out.GetSize(), 100);
  EXPECT_EQ(static_cast<BYTE*>(out.GetDirectPointer(nullptr))[-100 + 0], 10);
  EXPECT_EQ(RavZStorageTools::CopyStorage(&src, &out, 2000, 0x8000), RAVZ_STG_FAIL);
  EXPECT_EQ(RavZStorageTools::CopyStorage(nullptr, &out, 10, 10), RAVZ_STG_FAIL);
  EXPECT_EQ(RavZStorageTools::CopyStorage(&src, &out, 0, 10), RAVZ_STG_FAIL);
}

TEST(RavZStorage, HelpersAndBaseSlots) {
  RavZStorageMemoryWrite sink;
  EXPECT_EQ(RavZStorage::WriteLine(&sink, nullptr), 0);
  EXPECT_EQ(RavZStorage::WriteLine(&sink, "ab"), 0);
  EXPECT_EQ(RavZStorage::WriteString(&sink, ""), 0);
  sink.Seek(0, RAVZ_SEEK_SET);
  LONG avail = 0;
  const char* p = static_cast<const char*>(sink.GetDirectPointer(&avail));
  EXPECT_EQ(std::string(p, static_cast<size_t>(avail)), "\r\nab\r\n");

  RavZStorage base;
  BYTE b = 0;
  EXPECT_EQ(base.ReadByte(b), RAVZ_STG_UNSUPPORTED);
  EXPECT_EQ(base.WriteByte(1), RAVZ_STG_UNSUPPORTED);
  EXPECT_EQ(RavZStorage::ReadData(&base, &b, 1), RAVZ_STG_UNSUPPORTED);
  const int32_t traces = RavZDebugTraceGetIndex();
  EXPECT_EQ(base.GetCacheManKey(nullptr), -1);
  EXPECT_NE(RavZDebugTraceGetIndex(), traces);  // the message was left
  const char* message = RavZDebugTraceGetAt(traces);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(std::string(message).rfind("RavZStorage::GetCacheManKey() ", 0), 0u);
  EXPECT_EQ(base.SetReadBlockSizes(1, 2, 3), -1);
  EXPECT_EQ(base.EnableReadAnalysis(true), -1);
  EXPECT_EQ(base.GetDirectPointer(&avail), nullptr);
  EXPECT_EQ(avail, 0);

  auto data = Iota(4);
  RavZStorageMemBrowse view(data.data(), 4);
  RavZCacheManKey key;
  EXPECT_EQ(view.GetCacheManKey(&key), -1);  // no key set
  RavZCacheManKey set;
  set.AddInt32(7);
  view.SetCacheManKey(&set);
  EXPECT_EQ(view.GetCacheManKey(&key), 0);
  EXPECT_TRUE(key.IsEqual(set));
  EXPECT_EQ(view.GetCacheManKey(nullptr), -1);
  view.SetCacheManKey(nullptr);
  EXPECT_EQ(view.GetCacheManKey(&key), -1);
  view.Seek(3, RAVZ_SEEK_SET);
  EXPECT_EQ(RavZStorage::ReadData(&view, &data[0], 2), -1);  // short read is -1
}

// ----- buffered reader

TEST(RavZStorageReadBuffer, LinesWithEveryLineEnd) {
  const std::string text = "ab\r\nc\n\nd";
  RavZStorageMemBrowse view(text.data(), static_cast<LONG>(text.size()));
  std::vector<std::string> lines;
  {
    RavZStorageReadBuffer rb(&view);
    std::string line;
    while (rb.ReadLine(line) == 0) lines.push_back(line);
    EXPECT_EQ(rb.ReadLine(line), -1);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"ab", "c", "", "d"}));
  EXPECT_EQ(view.GetPosition(), static_cast<LONG>(text.size()));
}

TEST(RavZStorageReadBuffer, LongLinesAndSplitPairs) {
  // A 5 MB line comes back whole.
  std::string big(5 * 1024 * 1024, 'x');
  big += "\nz";
  RavZStorageMemBrowse view(big.data(), static_cast<LONG>(big.size()));
  RavZStorageReadBuffer rb(&view);
  std::string line;
  ASSERT_EQ(rb.ReadLine(line), 0);
  EXPECT_EQ(line.size(), 5u * 1024 * 1024);
  ASSERT_EQ(rb.ReadLine(line), 0);
  EXPECT_EQ(line, "z");

  // CR as the last byte of a window with LF first in the next ends one line.
  std::string split(4095, 'a');
  split += "\r\nnext\n\rlast";
  RavZStorageMemBrowse v2(split.data(), static_cast<LONG>(split.size()));
  RavZStorageReadBuffer r2(&v2);
  ASSERT_EQ(r2.ReadLine(line), 0);
  EXPECT_EQ(line.size(), 4095u);
  ASSERT_EQ(r2.ReadLine(line), 0);
  EXPECT_EQ(line, "next");
  ASSERT_EQ(r2.ReadLine(line), 0);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(r2.ReadLine(line), -1);

  // NUL bytes stay inside the line.
  const char nul[] = {'a', 0, 'b', '\n'};
  RavZStorageMemBrowse v3(nul, 4);
  RavZStorageReadBuffer r3(&v3);
  ASSERT_EQ(r3.ReadLine(line), 0);
  EXPECT_EQ(line, std::string("a\0b", 3));
}

TEST(RavZStorageReadBuffer, IntegersInBothOrdersAcrossWindows) {
  std::vector<BYTE> data(4100, 0);
  data[4094] = 0x12;
  data[4095] = 0x34;
  data[4096] = 0x56;
  data[4097] = 0x78;
  RavZStorageMemBrowse view(data.data(), static_cast<LONG>(data.size()));
  view.Seek(4094, RAVZ_SEEK_SET);
  {
    RavZStorageReadBuffer rb(&view);
    int32_t v = 0;
    ASSERT_EQ(rb.ReadInt32(v, 1), 0);
    EXPECT_EQ(static_cast<uint32_t>(v), 0x12345678u);
    uint16_t w = 0;
    ASSERT_EQ(rb.ReadUInt16(w, 0), 0);
    EXPECT_EQ(w, 0);
    w = 7;
    EXPECT_EQ(rb.ReadUInt16(w, 0x100), -1);  // only the flag's low byte counts; at the end
    EXPECT_EQ(w, 7);
  }
  EXPECT_EQ(view.GetPosition(), 4100);
  view.Seek(4094, RAVZ_SEEK_SET);
  RavZStorageReadBuffer rb(&view);
  int32_t v = 0;
  ASSERT_EQ(rb.ReadInt32(v, 0), 0);
  EXPECT_EQ(static_cast<uint32_t>(v), 0x78563412u);
  RavZStorageReadBuffer none(nullptr);
  EXPECT_EQ(none.Refill(), -1);
  std::string line;
  EXPECT_EQ(none.ReadLine(line), -1);
}

}  // namespace

namespace {

TEST(RavZBufferChar, TextGrowsInWholeGranules) {
  RavZBufferChar b;
  EXPECT_STREQ(b.GetText(), "");
  const std::string big(300, 'x');
  b.Append(big.c_str());
  EXPECT_EQ(b.GetCount(), 512);
  EXPECT_EQ(b.GetLength(), 300);
  EXPECT_EQ(b.GetText()[300], '\0');
  b.Append("yz");
  EXPECT_EQ(b.GetCount(), 512);
  EXPECT_EQ(std::string(b.GetText()), big + "yz");
  b.Assign("ab");
  EXPECT_EQ(b.GetCount(), 256);
  EXPECT_STREQ(b.GetText(), "ab");
  b.Append(nullptr);
  EXPECT_STREQ(b.GetText(), "ab");
  b.Assign(nullptr);
  EXPECT_STREQ(b.GetText(), "");
}

}  // namespace
