/*
 * Compares a storage that reads through an IStream with a plain memory view of the same bytes. The
 * tests wrap a memory stream, hand its raw pointer to the storage and check positions, return
 * codes and data. The storage keeps a position of its own, so one test moves the stream behind its
 * back. The stream wrapper is declared before the storage, so the storage is destroyed while the
 * stream still exists.
 */
#include "RavY/RavYStorageIStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZStorageReadBuffer.h"
#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/foundation/RavZString.h"
#include "support/RavTestTiffBuilder.h"

namespace {

// A memory stream holding the bytes, released at the end of the test.
struct MemoryStream {
  explicit MemoryStream(const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(RavPlatformCreateMemoryStream(bytes.data(), bytes.size(), &stream), S_OK);
  }
  ~MemoryStream() {
    if (stream != nullptr) stream->Release();
  }
  ULONG Refs() {
    // Release returns the count after its own decrement, so the pair yields the current count and
    // leaves it unchanged.
    stream->AddRef();
    return stream->Release();
  }
  void MoveTo(LONGLONG pos) {
    LARGE_INTEGER li{};
    li.QuadPart = pos;
    stream->Seek(li, STREAM_SEEK_SET, nullptr);
  }
  IStream* stream = nullptr;
};

// The 300-character string alone makes the file longer than the script's furthest step needs,
// which is offset 100 plus 200 bytes.
std::vector<uint8_t> SmallTiff() {
  RavTestTiffBuilder b;
  auto ifd = b.addIfd();
  b.setShorts(ifd, 256, {64});
  b.setShorts(ifd, 257, {48});
  b.setAscii(ifd, 271, "Korvel");
  b.setAscii(ifd, 305, std::string(300, 'x'));
  return b.build();
}

TEST(RavYStorageIStream, ScriptOfSeeksAndReadsMatchesAMemoryView) {
  const auto tiff = SmallTiff();
  MemoryStream ms(tiff);
  RavYStorageIStream storage(ms.stream);
  RavZStorageMemBrowse view(tiff.data(), static_cast<LONG>(tiff.size()));
  EXPECT_EQ(storage.GetStorageType(), 20);
  EXPECT_EQ(storage.GetSize(), static_cast<LONG>(tiff.size()));
  struct Step {
    LONG offset, origin, count;
  } script[] = {{0, 1, 8}, {4, 1, 4}, {-20, 2, 12}, {2, 3, 3}, {100, 1, 200}, {0, 1, 0}};
  for (const auto& s : script) {
    // The spare byte keeps data() usable for the step with count 0. It starts as zero in both
    // vectors, so the comparison also notices when only one reader writes a byte too far.
    std::vector<BYTE> a(static_cast<size_t>(s.count) + 1), b(a.size());
    // The view's origin 2 counts back from the end; the stream storage adds.
    const LONG viewOffset = s.origin == 2 ? -s.offset : s.offset;
    ASSERT_EQ(storage.Seek(s.offset, s.origin), 0);
    ASSERT_EQ(view.Seek(viewOffset, s.origin), 0);
    EXPECT_EQ(storage.GetPosition(), view.GetPosition());
    EXPECT_EQ(RavZStorage::ReadData(&storage, a.data(), s.count), 0);
    EXPECT_EQ(RavZStorage::ReadData(&view, b.data(), s.count), 0);
    EXPECT_EQ(a, b);
  }
  // Seek(0, 2) lands at the end; the buffered reader can refill.
  EXPECT_EQ(storage.Seek(0, RAVZ_SEEK_END), 0);
  EXPECT_EQ(storage.GetPosition(), static_cast<LONG>(tiff.size()));
  storage.Seek(0, RAVZ_SEEK_SET);
  RavZStorageReadBuffer reader(&storage);
  uint16_t order = 0;
  ASSERT_EQ(reader.ReadUInt16(order, 0), 0);
  EXPECT_EQ(order, 0x4949);
}

TEST(RavYStorageIStream, ReadsFromItsOwnPositionWhateverTheStreamDid) {
  std::vector<uint8_t> bytes(200);
  // Each byte holds its own index, so the first byte of a read tells where that read began.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  MemoryStream ms(bytes);
  ms.MoveTo(100);
  RavYStorageIStream storage(ms.stream);
  EXPECT_EQ(storage.GetPosition(), 0);
  BYTE b[4] = {};
  ASSERT_EQ(RavZStorage::ReadData(&storage, b, 4), 0);
  EXPECT_EQ(b[0], 0);  // a read before any seek reads from position 0
  ASSERT_EQ(storage.Seek(50, RAVZ_SEEK_SET), 0);
  ms.MoveTo(7);  // someone else moves the stream
  ASSERT_EQ(RavZStorage::ReadData(&storage, b, 4), 0);
  EXPECT_EQ(b[0], 50);
  EXPECT_EQ(storage.GetPosition(), 54);

  // Short reads, zero and negative counts.
  storage.Seek(196, RAVZ_SEEK_SET);
  // Position 196 leaves 4 of the 200 bytes, and 12 are wanted. The outcome is all or nothing: an
  // error, a count of 0 and an unmoved position, not a count of 4.
  LONG n = 12;
  EXPECT_EQ(storage.Read(b, n), RAVZ_STG_SHORT_READ);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(storage.GetPosition(), 196);
  n = 0;
  EXPECT_EQ(storage.Read(nullptr, n), 0);
  n = -5;
  EXPECT_EQ(storage.Read(b, n), -1);
  EXPECT_EQ(n, 0);

  // A refused seek records the target; the next read fails.
  EXPECT_EQ(storage.Seek(-8, RAVZ_SEEK_SET), RAVZ_STG_NOT_OPEN);
  EXPECT_EQ(storage.GetPosition(), -8);
  // The failed read above set the count to 0, and a request for 0 bytes would succeed without
  // testing anything.
  n = 4;
  EXPECT_EQ(storage.Read(b, n), RAVZ_STG_SHORT_READ);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(storage.Seek(INT32_MAX, RAVZ_SEEK_END), RAVZ_STG_NOT_OPEN);

  // Slots answered without a stream side effect.
  const int32_t traces = RavZDebugTraceGetIndex();
  EXPECT_EQ(storage.GetCacheManKey(nullptr), -1);
  EXPECT_EQ(RavZDebugTraceGetIndex(), traces);  // without the base's message
  RavZString path("kept");
  EXPECT_EQ(storage.GetPathName(path), -1);
  EXPECT_EQ(storage.GetDirectPointer(nullptr), nullptr);
  n = 1;
  EXPECT_EQ(storage.Write(b, n), RAVZ_STG_UNSUPPORTED);
}

TEST(RavYStorageIStream, WithoutAStreamAndReferenceCounts) {
  RavYStorageIStream none(nullptr);
  EXPECT_EQ(none.Seek(0, RAVZ_SEEK_SET), RAVZ_STG_NOT_OPEN);
  EXPECT_EQ(none.GetPosition(), -1);
  EXPECT_EQ(none.GetSize(), -1);
  BYTE b[2];
  LONG n = 2;
  EXPECT_EQ(none.Read(b, n), RAVZ_STG_NOT_OPEN);
  EXPECT_EQ(n, 0);

  MemoryStream ms(std::vector<uint8_t>(10, 1));
  // The inner scope destroys the storage before the count is taken again, so equal counts mean
  // that any reference it took was given back.
  const ULONG before = ms.Refs();
  {
    RavYStorageIStream storage(ms.stream);
    ASSERT_EQ(RavZStorage::ReadData(&storage, b, 2), 0);
  }
  EXPECT_EQ(ms.Refs(), before);
  ASSERT_EQ(ms.stream->Read(b, 2, nullptr), S_OK);  // still usable
}

}  // namespace
