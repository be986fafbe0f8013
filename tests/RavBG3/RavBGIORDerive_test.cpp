/*
 * Drives RavBGIORDerive with fake image files, checking its return numbers, its cached sizes and
 * what becomes of the readers it uses. An open by name, from memory or through a storage obtains a
 * reader from the registry, and later calls go through that reader. The registry's count of
 * returned readers shows which ones the facade handed back. Gradient images store the row number
 * in the green byte, so a delivered row tells where in the image it came from.
 */
#include "RavBG3/RavBGIORDerive.h"

#include <gtest/gtest.h>

#include <vector>

#include "RavZ/foundation/RavZStorage.h"
#include "support/RavTestTempDir.h"
#include "support/fake_image_codecs.h"

namespace {

// gtest builds a new fixture for each test, so the registry counts start afresh. Both members
// outlive a facade declared in the test body, which uses them through pointers.
class RavBGIORDeriveTest : public RavTestTempDirFixture {
 protected:
  // The name matters as well as the bytes, because opening by name picks the reader by extension.
  std::string WriteImage(const std::string& name, const FakeImage& image) {
    const std::vector<uint8_t> bytes = image.Encode();
    return m_tempDir.writeFile(name, bytes.data(), bytes.size());
  }

  RavBMDeviceAccess devices;
  FakeReaderRegistry readers;
};

// Row y of a gradient image starts with blue 0, green y.
void ExpectGradientRows(const uint8_t* rows, int32_t stride, int32_t first, int32_t count) {
  // Only the first pixel of each row is looked at. With stride 16, row 2 of the block is checked
  // at byte 33.
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_EQ(rows[i * stride + 1], first + i) << "row " << i;
  }
}

}  // namespace

TEST_F(RavBGIORDeriveTest, OpenThenReadLinesDeliversTheFirstRowsTopFirst) {
  const FakeImage image = FakeImage::Gradient24(5, 12);
  // The upper-case extension must find the same reader as the lower-case one used in the other
  // tests.
  const std::string path = WriteImage("a.FAKE", image);
  RavBGIORDerive facade;
  ASSERT_EQ(facade.OpenName(path.c_str(), &devices, &readers, nullptr), 0);
  // An open facade refuses another open with -8, and the reads below show that the first image is
  // still usable.
  EXPECT_EQ(facade.OpenName(path.c_str(), &devices, &readers, nullptr), -8);

  int32_t got = 0;
  std::vector<uint8_t> buffer(static_cast<size_t>(image.Stride() * 10));
  const uint8_t* rows = facade.ReadLines(10, &got, buffer.data());
  ASSERT_EQ(rows, buffer.data());
  EXPECT_EQ(got, 10);
  ExpectGradientRows(rows, image.Stride(), 0, 10);
  EXPECT_EQ(facade.GetRowOrder(), 1);
  // The current line counts delivered rows, so the next read starts at row 10 and the 12-row image
  // has two left.
  EXPECT_EQ(facade.GetCurrentLine(), 10);

  // The rest, from the reader's own storage; then the end.
  rows = facade.ReadLines(2, &got, nullptr);
  ASSERT_NE(rows, nullptr);
  ExpectGradientRows(rows, image.Stride(), 10, 2);
  EXPECT_EQ(facade.ReadLines(1, &got, nullptr), nullptr);

  EXPECT_EQ(facade.Close(), 0);
  EXPECT_EQ(facade.IsOpen(), 0);
  EXPECT_EQ(readers.returned, 1);
  // Closing a facade that is already closed counts as success.
  EXPECT_EQ(facade.Close(), 0);
}

TEST_F(RavBGIORDeriveTest, SizesAreCachedWhileReading) {
  const std::string path = WriteImage("a.fake", FakeImage::Gradient24(5, 4));
  RavBGIORDerive facade;
  ASSERT_EQ(facade.OpenName(path.c_str(), &devices, &readers, nullptr), 0);
  ASSERT_EQ(facade.BeginRead(), 0);
  // With the reader taken away the facade still answers from its cache...
  RavBGIOR* reader = facade.GetReader();
  // The pointer is kept so that the same reader can be put back before EndRead and CloseImage need
  // it.
  facade.SetReader(nullptr);
  EXPECT_EQ(facade.GetWidth(), 5);
  EXPECT_EQ(facade.GetHeight(), 4);
  // Five pixels of 3 bytes make 15, rounded up to a multiple of 4.
  EXPECT_EQ(facade.GetRowBytes(), 16);
  facade.SetReader(reader);
  EXPECT_EQ(facade.EndRead(), 0);
  // The first EndRead ended the reading, so a second one has nothing to end.
  EXPECT_EQ(facade.EndRead(), -1);
  // ...until reading ends.
  facade.SetReader(nullptr);
  EXPECT_EQ(facade.GetHeight(), 0);
  facade.SetReader(reader);
  EXPECT_EQ(facade.GetHeight(), 4);
  EXPECT_EQ(facade.CloseImage(), 0);
  EXPECT_EQ(facade.IsImageSelected(), 0);
  EXPECT_EQ(facade.SelectImage(1), -3);
}

TEST_F(RavBGIORDeriveTest, RefusedOpensLeaveTheFacadeClosed) {
  RavBGIORDerive facade;
  // No reader claims the extension: nothing is held afterwards.
  const std::string other = m_tempDir.writeFile("a.xyz", "12345678", 8);
  EXPECT_EQ(facade.OpenName(other.c_str(), &devices, &readers, nullptr), -1);
  EXPECT_EQ(facade.IsOpen(), 0);
  EXPECT_EQ(facade.GetDevice(), nullptr);

  // The reader refuses the file: its error number stays readable.
  const std::string shortFile = m_tempDir.writeFile("b.fake", "abc", 3);
  // The extension is claimed here, so a reader is made and the refusal comes from its look at the
  // three bytes.
  EXPECT_EQ(facade.OpenName(shortFile.c_str(), &devices, &readers, nullptr), -1);
  EXPECT_EQ(facade.IsOpen(), 0);
  EXPECT_EQ(facade.GetReader(), nullptr);
  EXPECT_EQ(facade.GetErrorNo(), FakeImageReader::kBadHeader);
  // Comparing the two counts proves that the refused reader went back too, however many were made.
  EXPECT_EQ(readers.returned, readers.made);

  // Without a reader the forwarding operations answer their defaults.
  EXPECT_EQ(facade.SelectImage(0), -6);
  EXPECT_EQ(facade.BeginRead(), -1);
  EXPECT_EQ(facade.SetByteReader(nullptr), -1);
  EXPECT_EQ(facade.GetImageInfoSize(), 0);
  EXPECT_EQ(facade.GetRowOrder(), 1);
}

TEST_F(RavBGIORDeriveTest, PendingProgressGoesToTheNextReaderOnly) {
  const std::string path = WriteImage("a.fake", FakeImage::Gradient24(2, 2));
  RavBProgress progress;
  RavBGIORDerive facade;
  // No reader exists yet, so the facade has to hold the progress object until an open supplies
  // one.
  EXPECT_EQ(facade.SetProgress(&progress), 0);
  ASSERT_EQ(facade.OpenName(path.c_str(), &devices, &readers, nullptr), 0);
  EXPECT_EQ(facade.GetProgress(), &progress);
  ASSERT_EQ(facade.Close(), 0);
  ASSERT_EQ(facade.OpenName(path.c_str(), &devices, &readers, nullptr), 0);
  // The first open used up the pending object; the second reader must not inherit it.
  EXPECT_NE(facade.GetProgress(), &progress);
}

TEST_F(RavBGIORDeriveTest, OpenMemoryArgumentsAndFailedReaders) {
  const std::vector<uint8_t> bytes = FakeImage::Gradient24(3, 3).Encode();
  RavBGIORDerive facade;
  EXPECT_EQ(facade.OpenMemory(bytes.data(), 0, 0, &readers), -3);
  EXPECT_EQ(facade.OpenMemory(nullptr, 10, 0, &readers), -3);
  EXPECT_EQ(facade.OpenMemory(bytes.data(), 10, 0, nullptr), -3);
  // The data is valid, but 9 selects no reader, which gives -6 and not the -3 of bad arguments.
  EXPECT_EQ(facade.OpenMemory(bytes.data(), static_cast<int32_t>(bytes.size()), 9, &readers), -6);

  // A reader that refuses the bytes is dropped at once; a later Open of a
  // path works and hands only its own reader back to the registry.
  EXPECT_EQ(facade.OpenMemory(bytes.data(), static_cast<int32_t>(bytes.size()), 1, &readers), -1);
  EXPECT_EQ(facade.GetReader(), nullptr);
  EXPECT_EQ(facade.GetErrorNo(), FakeImageReader::kBadHeader);
  const std::string path = WriteImage("a.fake", FakeImage::Gradient24(3, 3));
  ASSERT_EQ(facade.OpenName(path.c_str(), &devices, &readers, nullptr), 0);
  EXPECT_EQ(facade.Close(), 0);
  // Only the reader opened by path is counted; the refused memory reader never reaches this count.
  EXPECT_EQ(readers.returned, 1);

  ASSERT_EQ(facade.OpenMemory(bytes.data(), static_cast<int32_t>(bytes.size()), 0, &readers), 0);
  EXPECT_EQ(facade.OpenMemory(bytes.data(), static_cast<int32_t>(bytes.size()), 0, &readers), -8);
  int32_t got = 0;
  const uint8_t* rows = facade.ReadLines(3, &got, nullptr);
  ASSERT_NE(rows, nullptr);
  ExpectGradientRows(rows, 12, 0, 3);
  // The memory reader is the facade's own: deleted, not handed back.
  EXPECT_EQ(facade.Close(), 0);
  EXPECT_EQ(readers.returned, 1);
}

TEST_F(RavBGIORDeriveTest, OpenStorageReadsThroughTheStorage) {
  const std::vector<uint8_t> bytes = FakeImage::Gradient24(4, 5).Encode();
  // Declared before the facade and so destroyed after it, which keeps the storage alive for as
  // long as the facade may read from it.
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  RavBGIORDerive facade;
  EXPECT_EQ(facade.OpenStorage(nullptr, 0, &readers), -3);
  ASSERT_EQ(facade.OpenStorage(&storage, 0, &readers), 0);
  int32_t got = 0;
  std::vector<uint8_t> buffer(5 * 12);
  ASSERT_NE(facade.ReadLines(5, &got, buffer.data()), nullptr);
  ExpectGradientRows(buffer.data(), 12, 0, 5);
  // Skipping rewinds and reads from the top again.
  const uint8_t* row = facade.SkipAndReadLines(3, 1, &got, nullptr);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row[1], 3);
}

TEST_F(RavBGIORDeriveTest, ExceptionsBelowAreCaught) {
  const std::string path = WriteImage("a.fake", FakeImage::Gradient24(2, 2));
  // Set before opening, since the reader is obtained there. The open itself still succeeds, so the
  // exceptions arise in the later calls.
  readers.throwingReaders = true;
  RavBGIORDerive facade;
  ASSERT_EQ(facade.OpenName(path.c_str(), &devices, &readers, nullptr), 0);
  EXPECT_EQ(facade.Rewind(), -14);
  EXPECT_EQ(facade.SkipLines(1), -14);
  int32_t got = 0;
  // A method that returns a pointer reports a caught exception as null, where the others return
  // -14.
  EXPECT_EQ(facade.SkipAndReadLines(1, 1, &got, nullptr), nullptr);
}
