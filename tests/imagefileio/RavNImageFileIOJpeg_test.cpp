// JPEG through the engine's image-file objects: files by path and bytes in
// memory read as djpeg decodes them, the memory round trip of both objects,
// and the host's tile payload codec on real JPEG.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/RavXTccbHost.h"
#include "RavBG3/RavBGIOAccess.h"
#include "imagefileio/RavNImageFileIO.h"
#include "support/RavTestTempDir.h"
#include "support/libjpeg_fixtures.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "RavZ/tccb/RavZTccbSequential.h"

namespace {

using rav_test::JpegSpace;
using rav_test::LibjpegOptions;

// The image a reader object delivers, as blue, green, red rows (the fourth
// byte of its 32-bit rows must be 255).
bool ReadThrough(RavZImageFileIORead& reader, std::vector<uint8_t>& bgr, int32_t& width, int32_t& height) {
  RavZImageFileIOLayerInfo* info = reader.NewLayerInfo();
  // The result is held back until the record is deleted, so the record is freed on the failing
  // path too. A record from NewLayerInfo goes back through DeleteLayerInfo of the same reader.
  const bool described = reader.GetLayerInfo(info, 0) == 0;
  info->GetLayerSize(&width, &height, -1);
  reader.DeleteLayerInfo(info);
  if (!described || reader.BeginRead(32, 0, -1) != 0) return false;
  // Callers pass the same vector for several reads, so pixels of the last one must go first.
  bgr.clear();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = reader.ReadLine();
    // A null row before the stated height means the image broke off, not that it ended.
    if (row == nullptr) return false;
    for (int32_t x = 0; x < width; ++x) {
      bgr.insert(bgr.end(), row + 4 * x, row + 4 * x + 3);
      EXPECT_EQ(row[4 * x + 3], 255);
    }
  }
  return reader.EndRead() == 0;
}

class RavNImageFileIOJpeg : public ::testing::Test {
 protected:
  RavBMDeviceAccess devices;
  RavBGIORAccessAllNoExifDLL readers;
  RavBGIOWAccessAllNoExifDLL writers;
  RavTestTempDir dir;
};

TEST_F(RavNImageFileIOJpeg, FilesAndMemoryReadAsDjpegDecodesThem) {
  struct Case {
    const char* name;
    LibjpegOptions options;
  };
  // Each case starts from the default options and changes only what its name says.
  auto with = [](auto edit) {
    LibjpegOptions o;
    edit(o);
    return o;
  };
  // The defaults sample luminance 2 x 2, which is 4:2:0. Setting v0 to 1 leaves 2 x 1, or 4:2:2,
  // and setting both to 1 gives 4:4:4.
  const Case cases[] = {
      {"420", LibjpegOptions{}},
      {"422", with([](LibjpegOptions& o) { o.v0 = 1; })},
      {"444", with([](LibjpegOptions& o) { o.h0 = o.v0 = 1; })},
      {"grey", with([](LibjpegOptions& o) { o.space = JpegSpace::Grey; })},
      {"rgb", with([](LibjpegOptions& o) { o.space = JpegSpace::RGB; })},
      {"progressive", with([](LibjpegOptions& o) { o.progressive = true; })},
      {"restart 1", with([](LibjpegOptions& o) { o.restartInterval = 1; })},
      {"restart 7", with([](LibjpegOptions& o) { o.restartInterval = 7; })},
      {"optimised", with([](LibjpegOptions& o) { o.optimize = true; })},
  };
  for (const Case& c : cases) {
    // Neither side is a multiple of 8 or 16: 75 = 4 * 16 + 11 and 43 = 2 * 16 + 11. The last
    // blocks on the right and at the bottom are therefore only partly used, and the reader has to
    // crop them.
    const std::vector<uint8_t> file = rav_test::MakeLibjpegFile(75, 43, c.options);
    std::vector<uint8_t> expected;
    int w = 0, h = 0;
    // djpeg's own output is the reference, and the rows must equal it byte for byte, with no
    // tolerance.
    ASSERT_TRUE(rav_test::DjpegPixels(file, "", expected, w, h)) << c.name;
    const std::string path = dir.writeFile(std::string(c.name) + ".jpg", file.data(), file.size());

    RavNImageFileIORead byPath(&devices, &readers, 0);
    ASSERT_EQ(byPath.Open(path.c_str()), 0) << c.name;
    std::vector<uint8_t> rows;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(ReadThrough(byPath, rows, width, height)) << c.name;
    EXPECT_EQ(width, 75);
    EXPECT_EQ(height, 43);
    EXPECT_EQ(rows, expected) << c.name;
    EXPECT_EQ(byPath.Close(), 0);

    RavNImageFileIORead inMemory(&devices, &readers, 0);
    // Bytes in memory have no file name, so the type is passed as text.
    ASSERT_EQ(inMemory.OpenMemory(file.data(), static_cast<int32_t>(file.size()), "jpg"), 0) << c.name;
    ASSERT_TRUE(ReadThrough(inMemory, rows, width, height)) << c.name;
    EXPECT_EQ(rows, expected) << c.name;
    EXPECT_EQ(inMemory.Close(), 0);
  }
}

// A 24-bit image through the writer object into memory.
std::vector<uint8_t> WriteToMemory(RavNImageFileIOWrite& writer, int32_t width, int32_t height,
                                   const std::vector<uint8_t>& bgr) {
  EXPECT_EQ(writer.OpenMemory("jpg"), 0);
  RavZImageFileIOLayerInfo* info = writer.NewLayerInfo();
  info->SetLayerCount(1);
  info->SetLayerSize(width, height, -1);
  // The quality travels in block 2 as a four-byte integer and has to be in the record before
  // BeginWrite takes it.
  const int32_t quality = 95;
  info->SetBlob(2, &quality, 4);
  EXPECT_EQ(writer.BeginWrite(info, 24), 0);
  // Input rows are packed at three bytes a pixel, so row y of a 96-pixel image starts at y * 288.
  for (int32_t y = 0; y < height; ++y) EXPECT_EQ(writer.WriteLine(bgr.data() + size_t(y) * width * 3), 0);
  EXPECT_EQ(writer.EndWrite(), 0);
  writer.DeleteLayerInfo(info);
  EXPECT_EQ(writer.Close(), 0);
  // The encoded bytes stay with the writer after Close, until FreeMemory, so they are copied out
  // before that call.
  const uint8_t* data = writer.GetMemoryData();
  std::vector<uint8_t> out(data, data + writer.GetMemorySize());
  writer.FreeMemory();
  return out;
}

TEST_F(RavNImageFileIOJpeg, MemoryRoundTripThroughBothObjects) {
  const int32_t width = 96;
  const int32_t height = 64;
  std::vector<uint8_t> image(size_t(width) * height * 3);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = image.data() + (size_t(y) * width + x) * 3;
      // The waves stay within 28 to 228 and x + y reaches at most 95 + 63 = 158. Nothing wraps,
      // and the smooth picture suits a lossy round trip.
      p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x / 9.0));
      p[1] = static_cast<uint8_t>(128 + 100 * std::cos(y / 7.0));
      p[2] = static_cast<uint8_t>(x + y);
    }
  }
  RavNImageFileIOWrite writer(&devices, &writers, 0);
  const std::vector<uint8_t> jpeg = WriteToMemory(writer, width, height, image);
  ASSERT_GT(jpeg.size(), 100u);
  // Quality 95 reached the encoder: the luminance DC quantiser is 2.
  const std::vector<rav_test::JpegSegment> segments = rav_test::ListJpegSegments(jpeg);
  // Start of image, one segment after it, then the quantisation table. Its first value lies five
  // bytes in, after the marker (2), the length (2) and the table's own byte (1). At quality 95 the
  // usual DC value 16 is scaled by 10 percent: (16 * 10 + 50) / 100 = 2.
  ASSERT_GE(segments.size(), 3u);
  EXPECT_EQ(segments[0].marker, 0xD8);
  EXPECT_EQ(segments[2].marker, 0xDB);
  EXPECT_EQ(jpeg[segments[2].offset + 5], 2);

  RavNImageFileIORead reader(&devices, &readers, 0);
  ASSERT_EQ(reader.OpenMemory(jpeg.data(), static_cast<int32_t>(jpeg.size()), "jpg"), 0);
  std::vector<uint8_t> back;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(ReadThrough(reader, back, w, h));
  ASSERT_EQ(w, width);
  ASSERT_EQ(h, height);
  // JPEG loses detail, so closeness is measured as a signal-to-noise ratio instead of asking for
  // equal bytes.
  EXPECT_GT(rav_test::Psnr24(back, w, image, width, width, height), 38.0);
}

// The host's payload codec over the engine's objects: a 256 x 256 4-byte
// tiled image encoded at quality 90 and decoded again.
TEST(RavXTccbHostJpegBlob, RoundTripKeepsTheImage) {
  ASSERT_EQ(RavNImageFileIOStartup(RavNWriterRegistry::kAllNoExifDLL), 0);
  // The host is given the prototypes that the startup call installed, so the startup has to come
  // first.
  RavXTccbHost::SetImageFileIO(RavNGetImageFileReader(), RavNGetImageFileWriter());
  RavTestTempDir dir;
  RavZTccbManager manager;
  ASSERT_EQ(manager.InitPool(64 * int64_t{65536}, nullptr, 0, 65536), 0);
  RavZTccbSection* section = manager.CreateSection(256 * int64_t{65536}, "Jpeg", dir.path().c_str(), nullptr, 0);
  ASSERT_NE(section, nullptr);
  RavZTccb* source = section->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
  RavZTccb* target = section->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
  ASSERT_NE(source, nullptr);
  ASSERT_NE(target, nullptr);
  const RavZRect rect(0, 0, 256, 256);
  std::vector<uint8_t> original(256 * 256 * 3);
  RavZTccbSequential* writing = source->OpenSequential(rect, true, 0, false, 17, nullptr, nullptr);
  ASSERT_NE(writing, nullptr);
  std::vector<uint8_t> line(256 * 4);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint8_t* p = line.data() + 4 * x;
      // The waves span 38 to 218 and 68 to 188, clear of both ends of a byte, so no value wraps.
      // The colour bytes are also kept apart, three to a pixel, for the comparison at the end.
      p[0] = static_cast<uint8_t>(128 + 90 * std::sin(x / 17.0 + y / 29.0));
      p[1] = static_cast<uint8_t>(128 + 90 * std::cos(y / 13.0));
      p[2] = static_cast<uint8_t>(128 + 60 * std::sin((x - y) / 23.0));
      p[3] = 255;
      std::memcpy(original.data() + (size_t(y) * 256 + x) * 3, p, 3);
    }
    ASSERT_EQ(writing->PutLine(line.data()), 0);
  }
  // The line writer is closed before the encoder reads the image.
  source->CloseSequential(writing);

  RavZImageFileIOLayerInfo given;
  const int32_t quality = 90;
  given.SetBlob(2, &quality, sizeof quality);
  void* data = nullptr;
  int32_t size = 0;
  // The encoder allocates the payload and the caller owns it. Both decodes below read it, so it is
  // released only after them, with delete[] on bytes.
  ASSERT_EQ(RavXTccbHost::EncodeJpegBlob(source, &data, &size, &given), 0);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(RavXTccbHost::DecodeJpegBlob(target, data, size, 0, 0, 0), 0);
  // A payload cut in its entropy-coded data is the decode's failure, not a
  // rectangle filled in part.
  RavZTccb* cut = section->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
  ASSERT_NE(cut, nullptr);
  // Half the payload keeps the headers but loses the rest of the scan. It goes to a fresh image,
  // so the good one stays as decoded.
  EXPECT_NE(RavXTccbHost::DecodeJpegBlob(cut, data, size / 2, 0, 0, 0), 0);
  delete[] static_cast<uint8_t*>(data);

  std::vector<uint8_t> decoded(256 * 256 * 3);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint8_t px[4] = {};
      ASSERT_EQ(target->GetPixel(x, y, px), 0);
      std::memcpy(decoded.data() + (size_t(y) * 256 + x) * 3, px, 3);
    }
  }
  EXPECT_GE(rav_test::Psnr24(decoded, 256, original, 256, 256, 256), 40.0);
  // The host lets go of the prototypes before the shutdown takes them away.
  RavXTccbHost::SetImageFileIO(nullptr, nullptr);
  RavNImageFileIOShutdown();
}


// The engine's writer with the JPEG stream's end refused, as when the last
// bytes cannot be stored: every clone fails its EndWrite.
class EndRefusingWriter : public RavNImageFileIOWrite {
 public:
  EndRefusingWriter(RavBMDeviceAccess* devices, RavBGIOWAccess* writers)
      : RavNImageFileIOWrite(devices, writers, 0), m_devices(devices), m_writers(writers) {}
  // The override carries the failing EndWrite over to clones; without it a clone would come from
  // the base class and end its stream normally. The caller owns the new object.
  RavZImageFileIOWrite* Clone() override { return new EndRefusingWriter(m_devices, m_writers); }
  int16_t EndWrite() override {
    // The base still ends the stream as usual; only its status is replaced.
    RavNImageFileIOWrite::EndWrite();
    return -1;
  }

 private:
  // Kept for Clone to pass on, and not owned: the test's locals have to outlive the prototype and
  // its clones.
  RavBMDeviceAccess* m_devices;
  RavBGIOWAccess* m_writers;
};

// A payload whose stream could not be ended is no payload: the encode fails
// and hands back nothing.
TEST(RavXTccbHostJpegBlob, StreamThatCannotEndFailsTheEncode) {
  RavBMDeviceAccess devices;
  RavBGIOWAccessAllNoExifDLL writers;
  EndRefusingWriter prototype(&devices, &writers);
  // Only encoding is tested, so no reader is set. The prototype is a local, which is why the
  // host's pointer is cleared before the test returns.
  RavXTccbHost::SetImageFileIO(nullptr, &prototype);
  RavTestTempDir dir;
  RavZTccbManager manager;
  ASSERT_EQ(manager.InitPool(16 * int64_t{65536}, nullptr, 0, 65536), 0);
  RavZTccbSection* section = manager.CreateSection(16 * int64_t{65536}, "Jpeg", dir.path().c_str(), nullptr, 0);
  ASSERT_NE(section, nullptr);
  RavZTccb* source = section->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
  ASSERT_NE(source, nullptr);
  RavZTccbSequential* writing = source->OpenSequential(RavZRect(0, 0, 16, 16), true, 0, false, 17, nullptr, nullptr);
  ASSERT_NE(writing, nullptr);
  std::vector<uint8_t> line(16 * 4, 200);
  for (int y = 0; y < 16; ++y) ASSERT_EQ(writing->PutLine(line.data()), 0);
  source->CloseSequential(writing);
  void* data = nullptr;
  int32_t size = 0;
  EXPECT_NE(RavXTccbHost::EncodeJpegBlob(source, &data, &size, nullptr), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);
  // Does nothing on the expected null; it frees the payload if the checks above failed.
  delete[] static_cast<uint8_t*>(data);
  RavXTccbHost::SetImageFileIO(nullptr, nullptr);
}

}  // namespace
