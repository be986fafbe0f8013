/*
 * Exercises the image-file reader and writer objects, largely over fake codec registries that
 * count the codecs they make or record the rows they get. A startup call installs prototypes that
 * refuse to open anything; work is done on clones or on objects built directly. Reading goes
 * through Open, BeginRead, ReadLine, EndRead and Close, writing through Open, BeginWrite,
 * WriteLine, EndWrite and Close. Images in memory use a separate stream registry set on the
 * object. The tests look at statuses, pixel conversion, memory growth and the handing back of
 * codecs.
 */
#include "imagefileio/RavNImageFileIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "RavBG3/RavBGIOR24.h"
#include "imagefileio/RavNImageFileFIOMem.h"
#include "support/RavTestTempDir.h"
#include "support/fake_image_codecs.h"

TEST(RavNImageFileIOStartup, InstallsPrototypesThatRefuseOpening) {
  ASSERT_EQ(RavNImageFileIOStartup(RavNWriterRegistry::kAllNoExifDLL), 0);
  RavZImageFileIORead* reader = RavNGetImageFileReader();
  RavZImageFileIOWrite* writer = RavNGetImageFileWriter();
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(writer, nullptr);
  EXPECT_NE(RavBGetDefaultReaderAccess(), nullptr);
  EXPECT_NE(RavBGetDefaultDeviceAccess(), nullptr);
  const uint8_t bytes[4] = {};
  // The prototypes answer each way of opening with one fixed status, -10004 for the reader and
  // -10005 for the writer, whatever the arguments.
  EXPECT_EQ(reader->Open("a.jpg"), -10004);
  EXPECT_EQ(reader->OpenMemory(bytes, 4, "jpg"), -10004);
  EXPECT_EQ(reader->OpenDevice(nullptr, "jpg"), -10004);
  EXPECT_EQ(writer->Open("a.bmp"), -10005);
  EXPECT_EQ(writer->OpenMemory("jpg"), -10005);
  EXPECT_EQ(writer->OpenDevice(nullptr, "jpg"), -10005);

  RavZImageFileIOLayerInfo* info = reader->NewLayerInfo();
  ASSERT_NE(info, nullptr);
  RavZImageFileIOLayerInfo* copy = info->Clone();
  EXPECT_NE(dynamic_cast<RavNImageFileIOLayerInfo*>(copy), nullptr);
  // The copy is a record of its own and is deleted separately from the one it came from.
  reader->DeleteLayerInfo(copy);
  reader->DeleteLayerInfo(info);

  // Switch 1 picks the registry without a PNG writer; the full one has it.
  RavZImageFileIOWrite* clone = writer->Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->Open("a.png"), -10005);
  EXPECT_EQ(clone->Open("b.GIF"), -10005);
  writer->Delete(clone);
  ASSERT_EQ(RavNImageFileIOStartup(RavNWriterRegistry::kAllNoExifDLL2), 0);
  // The prototype is fetched again because the second startup installs new ones; the pointer taken
  // before it is not used any more.
  clone = RavNGetImageFileWriter()->Clone();
  EXPECT_EQ(clone->Open("a.png"), 0);
  // The upper-case extension is accepted, so the case of a path's extension does not matter. The
  // second Open comes without a Close between the two.
  EXPECT_EQ(clone->Open("b.GIF"), 0);
  EXPECT_EQ(static_cast<RavNImageFileIOWrite*>(clone)->GetTargetKind(), 2);
  EXPECT_EQ(clone->Close(), 0);
  // The clone goes back through the prototype, so this has to happen before the shutdown, after
  // which the getters return null.
  RavNGetImageFileWriter()->Delete(clone);
  RavNImageFileIOShutdown();
  EXPECT_EQ(RavNGetImageFileReader(), nullptr);
}

namespace {

class RavNImageFileIOPaths : public RavTestTempDirFixture {
 protected:
  RavBMDeviceAccess devices;
  FakeReaderRegistry readers;
};

}  // namespace

TEST_F(RavNImageFileIOPaths, ReadsFilesAndMemoryAs32BitRows) {
  const std::vector<uint8_t> bytes = FakeImage::Gradient24(6, 4).Encode();
  const std::string path = m_tempDir.writeFile("a.fake", bytes.data(), bytes.size());
  RavNImageFileIORead reader(&devices, &readers, 0);
  // Close with nothing open is an error, not a no-op.
  EXPECT_EQ(reader.Close(), -10005);
  EXPECT_EQ(reader.Open(m_tempDir.file("none.fake").c_str()), -10004);
  ASSERT_EQ(reader.Open(path.c_str()), 0);
  EXPECT_EQ(reader.GetImageCount(), 1);
  RavZImageFileIOLayerInfo* info = reader.NewLayerInfo();
  // Images are numbered from 0, so 1 is already past the only one.
  EXPECT_EQ(reader.GetLayerInfo(info, 1), -10005);
  ASSERT_EQ(reader.GetLayerInfo(info, 0), 0);
  int32_t w = 0;
  int32_t h = 0;
  info->GetLayerSize(&w, &h, -1);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(info->GetLayerCount(), 1);
  reader.DeleteLayerInfo(info);

  // Rows come out at 32 bits only. The refusal leaves the file open, and the next BeginRead
  // succeeds.
  EXPECT_EQ(reader.BeginRead(24, 0, -1), -10005);
  ASSERT_EQ(reader.BeginRead(32, 0, -1), 0);
  for (int y = 0; y < 4; ++y) {
    const uint8_t* row = reader.ReadLine();
    ASSERT_NE(row, nullptr);
    // In the gradient the first byte of a pixel is its x and the second its y, so pixel 5 starts
    // with 5.
    EXPECT_EQ(row[1], y);
    EXPECT_EQ(row[3], 255);
    EXPECT_EQ(row[4 * 5], 5);
  }
  EXPECT_EQ(reader.ReadLine(), nullptr);
  EXPECT_EQ(reader.EndRead(), 0);
  EXPECT_EQ(reader.Close(), 0);
  // Equal counts mean that each reader the registry made was handed back by Close.
  EXPECT_EQ(readers.returned, readers.made);

  // JPEG bytes in memory: the type text is compared exactly.
  reader.SetStreamReaderAccess(&readers);
  EXPECT_EQ(reader.OpenMemory(bytes.data(), static_cast<int32_t>(bytes.size()), "JPG"), -10005);
  ASSERT_EQ(reader.OpenMemory(bytes.data(), static_cast<int32_t>(bytes.size()), "jpg"), 0);
  ASSERT_EQ(reader.BeginRead(32, 0, -1), 0);
  const uint8_t* row = reader.ReadLine();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row[4 * 3], 3);
  // Closing after one row of four, without EndRead, must still hand the codec back.
  EXPECT_EQ(reader.Close(), 0);
  EXPECT_EQ(readers.returned, readers.made);
}

TEST_F(RavNImageFileIOPaths, StreamReaderThatRefusesIsHandedBackOnce) {
  // The built-in JPEG-only registry's reader refuses the bytes.
  RavNImageFileIORead reader(&devices, &readers, 0);
  const uint8_t bytes[8] = {0xFF, 0xD8};
  EXPECT_EQ(reader.OpenMemory(bytes, 8, "jpeg"), -10005);
  EXPECT_EQ(reader.Close(), -10005);
  // The same through a registry that counts.
  readers.throwingReaders = false;
  // A registry of its own starts both counts at 0, so exactly one reader made and one returned can
  // be checked.
  FakeReaderRegistry refusing;
  reader.SetStreamReaderAccess(&refusing);
  EXPECT_EQ(reader.OpenMemory(bytes, 3, "jpg"), -10005);  // header too short
  EXPECT_EQ(refusing.made, 1);
  EXPECT_EQ(refusing.returned, 1);
}

TEST_F(RavNImageFileIOPaths, LayerRecordsAreCopiedOnlyAtTheirExactSize) {
  const std::vector<uint8_t> bytes = FakeImage::Gradient24(2, 2).Encode();
  RavNImageFileIORead reader(&devices, &readers, 0);
  reader.SetStreamReaderAccess(&readers);
  // One size that fits, one a byte short and one far too long. GetLayerInfo succeeds for all
  // three, but only with 60 bytes does the record have a property to give out.
  for (const size_t size : {size_t{60}, size_t{59}, size_t{300}}) {
    SCOPED_TRACE(size);
    readers.layerRecord.assign(size, 0x5A);
    ASSERT_EQ(reader.OpenMemory(bytes.data(), static_cast<int32_t>(bytes.size()), "jpg"), 0);
    RavZImageFileIOLayerInfo* info = reader.NewLayerInfo();
    ASSERT_EQ(reader.GetLayerInfo(info, 0), 0);
    uint8_t record[60] = {};
    EXPECT_EQ(info->GetPropertyA(record) == 0, size == 60);
    reader.DeleteLayerInfo(info);
    reader.Close();
  }
}

namespace {

class RavNImageFileIOWriting : public RavTestTempDirFixture {
 protected:
  RavZImageFileIOLayerInfo* Info(int32_t width, int32_t height) {
    // The one record is shared by all calls, so each call wipes the size and the blocks set
    // before. A pointer from an earlier call sees the new contents.
    m_info.Reset();
    m_info.SetLayerSize(width, height, -1);
    return &m_info;
  }

  RavBMDeviceAccess devices;
  FakeWriterRegistry writers{0x30};
  RavNImageFileIOLayerInfo m_info;
};

}  // namespace

TEST_F(RavNImageFileIOWriting, MemoryStreamGrowsInStepsOfAQuarterPixelCount) {
  // The stream's writers come from a second registry, so its last header and rows cannot be mixed
  // up with those of the path's registry.
  FakeWriterRegistry streamWriters;
  RavNImageFileIOWrite writer(&devices, &writers, 0);
  writer.SetStreamWriterAccess(&streamWriters);
  EXPECT_EQ(writer.OpenMemory("JPG"), -10004);
  EXPECT_EQ(writer.GetMemorySize(), 0);
  ASSERT_EQ(writer.OpenMemory("jpg"), 0);
  EXPECT_EQ(writer.BeginWrite(Info(100, 50), 16), -10005);
  ASSERT_EQ(writer.BeginWrite(Info(100, 50), 24), 0);
  std::vector<uint8_t> row(300);
  for (int y = 0; y < 50; ++y) {
    std::fill(row.begin(), row.end(), static_cast<uint8_t>(y));
    ASSERT_EQ(writer.WriteLine(row.data()), 0);
    // 100 x 50 / 4 + 1024 bytes a step.
    ASSERT_EQ(writer.GetMemoryStream()->Capacity() % 2274, 0) << y;
  }
  // 50 rows of 300 bytes make 15000. Six steps hold 13644, so a seventh is needed, giving 15918.
  EXPECT_EQ(writer.GetMemoryStream()->Capacity(), 7 * 2274);
  EXPECT_EQ(writer.EndWrite(), 0);
  EXPECT_EQ(writer.Close(), 0);
  EXPECT_EQ(streamWriters.lastHeader.biWidth, 100);
  // A negative height marks rows stored from the top down, so the first row written is the first
  // in memory.
  EXPECT_EQ(streamWriters.lastHeader.biHeight, -50);
  EXPECT_EQ(streamWriters.lastHeader.biBitCount, 24);
  ASSERT_EQ(writer.GetMemorySize(), 15000);
  const uint8_t* data = writer.GetMemoryData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[0], 0);
  // The last byte belongs to row 49, which was filled with its own number.
  EXPECT_EQ(data[14999], 49);
  EXPECT_EQ(writer.FreeMemory(), 0);
  EXPECT_EQ(writer.GetMemoryData(), nullptr);
}

TEST_F(RavNImageFileIOWriting, OptionsKeyColourAndPixelConversion) {
  RavNImageFileIOWrite writer(&devices, &writers, 0);
  ASSERT_EQ(writer.Open(m_tempDir.file("a.gif").c_str()), 0);
  RavZImageFileIOLayerInfo* info = Info(3, 1);
  const uint8_t on = 1;
  const int32_t quality = 90;
  const int32_t transparency = 1;
  const uint8_t longBlock[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  // Blocks 1, 2 and 4 are set here and arrive at the codec as the three format values checked
  // below, the quality 90 as the bytes 90, 0, 0, 0.
  info->SetBlob(1, &on, 1);
  info->SetBlob(2, &quality, 4);
  info->SetBlob(4, &transparency, 4);
  ASSERT_EQ(writer.BeginWrite(info, 32), 0);
  EXPECT_EQ(writer.GetOutputBits(), 24);
  // Three pixels, one for each case. The first is opaque but has the key colour 254, 255, 255, so
  // it is moved to 254, 254, 255. The second has alpha 0 and becomes the key colour. The third, at
  // alpha 128, keeps 9, 8, 7. Nine bytes are then padded to a stride of 12.
  const std::vector<uint8_t> row = {254, 255, 255, 255, 1, 2, 3, 0, 9, 8, 7, 128};
  const std::vector<uint8_t> copy = row;
  ASSERT_EQ(writer.WriteLine(row.data()), 0);
  // The conversion must not write into the caller's row.
  EXPECT_EQ(row, copy);
  ASSERT_EQ(writer.Close(), 0);
  EXPECT_EQ(writers.lastRows, (std::vector<uint8_t>{254, 254, 255, 254, 255, 255, 9, 8, 7, 0, 0, 0}));
  using Values = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;
  EXPECT_EQ(writers.lastFormatValues, (Values{{0x73000006, {1}},
                                              {0x73000005, {90, 0, 0, 0}},
                                              {0x7300000a, {254, 255, 255, 255}}}));

  // Blocks longer than four bytes are not options; a PSD target takes
  // 32-bit pixels, and 24-bit input rows are opaque.
  ASSERT_EQ(writer.Open(m_tempDir.file("b.psd").c_str()), 0);
  // Resets the shared record, so the three options of the first write are gone.
  info = Info(2, 1);
  info->SetBlob(1, longBlock, 8);
  ASSERT_EQ(writer.BeginWrite(info, 24), 0);
  EXPECT_EQ(writer.GetOutputBits(), 32);
  const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(writer.WriteLine(rgb), 0);
  ASSERT_EQ(writer.Close(), 0);
  EXPECT_TRUE(writers.lastFormatValues.empty());
  EXPECT_EQ(writers.lastRows, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));

  // A writer that takes neither 24- nor 32-bit pixels is refused.
  FakeWriterRegistry narrow(0x04);
  RavNImageFileIOWrite narrowWriter(&devices, &narrow, 0);
  ASSERT_EQ(narrowWriter.Open(m_tempDir.file("c.fake").c_str()), 0);
  EXPECT_EQ(narrowWriter.BeginWrite(Info(2, 2), 24), -1);
}

TEST_F(RavNImageFileIOPaths, BmpWrittenByPathReadsBackEqual) {
  RavBGIOWAccessAllNoExifDLL bmpWriters;
  RavBGIORAccessAllNoExifDLL bmpReaders;
  const std::string path = m_tempDir.file("round.bmp");
  constexpr int32_t kWidth = 5;
  constexpr int32_t kHeight = 3;
  std::vector<uint8_t> image(4 * kWidth * kHeight);
  // The fourth bytes are arbitrary here on purpose: the file does not keep them, and rows read
  // back have 255 in their place.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 37 + 11);

  RavNImageFileIOWrite writer(&devices, &bmpWriters, 0);
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  RavNImageFileIOLayerInfo info;
  info.SetLayerSize(kWidth, kHeight, -1);
  ASSERT_EQ(writer.BeginWrite(&info, 32), 0);
  for (int32_t y = 0; y < kHeight; ++y) ASSERT_EQ(writer.WriteLine(&image[static_cast<size_t>(4 * kWidth * y)]), 0);
  ASSERT_EQ(writer.EndWrite(), 0);
  ASSERT_EQ(writer.Close(), 0);

  // Pixel y, x of the 32-bit rows read back: the colour written, opaque.
  auto expectRow = [&](const uint8_t* row, int32_t y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint8_t* in = &image[static_cast<size_t>(4 * (kWidth * y + x))];
      EXPECT_EQ(std::vector<uint8_t>(row + 4 * x, row + 4 * x + 4),
                (std::vector<uint8_t>{in[0], in[1], in[2], 255}))
          << "pixel " << x << ", " << y;
    }
  };
  RavNImageFileIORead reader(&devices, &bmpReaders, 0);
  int32_t width = 0;
  // The height pointer may be null when only the width is wanted.
  EXPECT_EQ(reader.GetImageSizeOfFile(path.c_str(), &width, nullptr), 0);
  EXPECT_EQ(width, kWidth);
  ASSERT_EQ(reader.Open(path.c_str()), 0);
  RavNImageFileIOLayerInfo readInfo;
  ASSERT_EQ(reader.GetLayerInfo(&readInfo, 0), 0);
  int32_t w = 0;
  int32_t h = 0;
  readInfo.GetLayerSize(&w, &h, -1);
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  ASSERT_EQ(reader.BeginRead(32, 0, -1), 0);
  for (int32_t y = 0; y < kHeight; ++y) {
    const uint8_t* row = reader.ReadLine();
    ASSERT_NE(row, nullptr);
    expectRow(row, y);
  }
  EXPECT_EQ(reader.ReadLine(), nullptr);
  EXPECT_EQ(reader.EndRead(), 0);
  EXPECT_EQ(reader.Close(), 0);

  // The same bytes from memory through the true-colour facade.
  RavBMRead_MSDOS file;
  ASSERT_EQ(file.Open(path.c_str(), nullptr, 0), 0);
  // Declared before the facade, so the bytes are still there when the facade is destroyed.
  std::vector<uint8_t> bytes(static_cast<size_t>(file.GetSize()));
  int32_t got = 0;
  ASSERT_EQ(file.Read(file.GetSize(), &got, bytes.data()), 0);
  RavBGIOR24 facade;
  ASSERT_EQ(facade.SetOutputFormat(0x8020), 0);
  ASSERT_EQ(facade.OpenMemory(bytes.data(), static_cast<int32_t>(bytes.size()), 0, &bmpReaders), 0);
  // All rows are asked for in one call and come back in one block, 4 * 5 = 20 bytes apart.
  const uint8_t* rows = facade.ReadLines(kHeight, &got, nullptr);
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(got, kHeight);
  for (int32_t y = 0; y < kHeight; ++y) expectRow(rows + 4 * kWidth * y, y);
}

// A write begun again after one refused once the target was opened (a
// zero size) writes through one device writer: the file's writer of the
// refused begin is given back (a leak under the sanitizer build
// otherwise), the memory stream's own writer is kept and gets the rows.
TEST_F(RavNImageFileIOWriting, WriteBegunAgainKeepsOneDeviceWriter) {
  // With a registry for each kind of target, the last rows show which codec really got the data.
  FakeWriterRegistry streamWriters;
  for (const bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "memory" : "path");
    RavNImageFileIOWrite writer(&devices, &writers, 0);
    writer.SetStreamWriterAccess(&streamWriters);
    ASSERT_EQ(memory ? writer.OpenMemory("jpg") : writer.Open(m_tempDir.file("a.gif").c_str()), 0);
    // The refused begin must leave the writer open, so that a proper size can follow without a new
    // Open.
    EXPECT_NE(writer.BeginWrite(Info(0, 0), 24), 0);
    ASSERT_EQ(writer.BeginWrite(Info(3, 1), 24), 0);
    const uint8_t row[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(writer.WriteLine(row), 0);
    EXPECT_EQ(writer.EndWrite(), 0);
    EXPECT_EQ(writer.Close(), 0);
    // The row at its stride of 12 bytes.
    EXPECT_EQ((memory ? streamWriters : writers).lastRows, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));
    if (memory) {
      // One row at its stride; anything left from the refused begin would make this larger.
      EXPECT_EQ(writer.GetMemorySize(), 12);
    }
  }
}
