/*
 * Writes small PSD files through the encoder core and checks them byte by byte and by decoding
 * them again. A 24-bit image becomes a flat file; a 32-bit one becomes a composite over white as
 * image 0 plus a layer that keeps the alpha as image 1. ImageMagick serves as an independent
 * decoder beside the project's own reader, so an error shared by writer and reader would still
 * show. The core goes through Open, SetImage, WriteHeader, rows, Finish and Close, and calls out
 * of that order must be refused. The last test takes the same path through the codec writer.
 */
#include "RavBG3/RavBGEpsd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RavBG3/RavBGIOR_PSD.h"
#include "RavBG3/RavBGIOW_G3NoExifDLL.h"
#include "support/RavTestImageMagick.h"
#include "support/RavTestReaderDrive.h"
#include "support/RavTestTempDir.h"

using namespace RavBGStatus;

namespace {

// Rows of blue, green, red (and alpha) pixels, every pixel different.
std::vector<uint8_t> Pixels(int32_t width, int32_t height, int32_t bits) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * (bits / 8));
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 41 + i / 3 * 7) & 0xFF);
  return p;
}

// Writes width x height pixels through the core into path.
void EncodePsdFile(const std::string& path, int32_t width, int32_t height, int32_t bits, const std::vector<uint8_t>& pixels) {
  RavBGEpsd core(path.c_str());
  ASSERT_EQ(core.Open(1), 0);
  ASSERT_EQ(core.SetImage(width, height, bits, 0), 0);
  ASSERT_EQ(core.WriteHeader(0), 0);
  const size_t row = static_cast<size_t>(width) * (bits / 8);
  // The source rows are packed, but the core reads GetLineBytes per row, which may be more; the
  // extra bytes are zero.
  std::vector<uint8_t> padded(static_cast<size_t>(core.GetLineBytes()), 0);
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(padded.data(), pixels.data() + row * y, row);
    ASSERT_EQ(core.WriteLine(padded.data()), 0);
  }
  // One row too many is refused without spoiling the Finish that follows.
  EXPECT_EQ(core.WriteLine(padded.data()), kPastEnd);
  ASSERT_EQ(core.Finish(), 0);
  // Finish ends the writing state, so a second call is refused, while Close still succeeds.
  EXPECT_EQ(core.Finish(), kNotWriting);
  ASSERT_EQ(core.Close(), 0);
}

class RavBGEpsdFiles : public RavTestTempDirFixture {};

}  // namespace

TEST_F(RavBGEpsdFiles, FlatAndLayeredFilesReadBackInImageMagickAndOurReader) {
  for (const int32_t bits : {24, 32}) {
    const std::string path = tempFile("out.psd");
    const std::vector<uint8_t> pixels = Pixels(7, 3, bits);
    EncodePsdFile(path, 7, 3, bits, pixels);
    const std::vector<uint8_t> bytes = RavTestReadFile(path);
    const int b = bits / 8;
    // ImageMagick: the flat file is the source; the layered file's frame 0
    // is the source over white, frame 1 the source with its alpha.
    std::vector<uint8_t> merged;
    // The suffix [0] selects the first image of the file, the composite.
    ASSERT_TRUE(RavTestImageMagickDecode(path + "[0]", "", "rgb", nullptr, nullptr, merged)) << bits;
    std::vector<uint8_t> layer;
    if (bits == 32) {
      ASSERT_TRUE(RavTestImageMagickDecode(path + "[1]", "", "rgba", nullptr, nullptr, layer));
    }
    RavBGIOR_PSD reader(0);
    const RavTestReadResult composite = RavTestReadImage(reader, bytes, 0);
    ASSERT_TRUE(composite.ok()) << composite.errorNo;
    for (int32_t i = 0; i < 21; ++i) {
      const uint8_t* p = pixels.data() + b * i;
      const int a = bits == 32 ? p[3] : 255;
      uint8_t over[3];
      // Blends over white with 65025 = 255 * 255. Alpha 255 gives back p[k] exactly; p[k] = 0 at
      // alpha 128 gives (65025 - 32640) / 255 = 127.
      for (int k = 0; k < 3; ++k) over[k] = static_cast<uint8_t>((65025 - (255 - p[k]) * a) / 255);
      // ImageMagick was asked for red first, the source has blue first, hence the crossed indices.
      EXPECT_EQ(merged[3 * i], over[2]) << bits << " pixel " << i;
      EXPECT_EQ(merged[3 * i + 1], over[1]);
      EXPECT_EQ(merged[3 * i + 2], over[0]);
      // The composite has no transparency left, so our reader reports it as opaque.
      EXPECT_EQ(composite.Pixel(i % 7, i / 7), (std::vector<uint8_t>{over[0], over[1], over[2], 255}));
      if (bits == 32) {
        // The layer keeps the source colour unblended, next to its alpha.
        EXPECT_EQ(std::vector<uint8_t>(layer.begin() + 4 * i, layer.begin() + 4 * i + 4),
                  (std::vector<uint8_t>{p[2], p[1], p[0], p[3]}));
      }
    }
    if (bits == 32) {
      RavBGIOR_PSD layerReader(0);
      const RavTestReadResult ours = RavTestReadImage(layerReader, bytes, 1);
      ASSERT_TRUE(ours.ok());
      // Pixel (3, 2) in a picture 7 wide is number 2 * 7 + 3 = 17.
      EXPECT_EQ(ours.Pixel(3, 2), std::vector<uint8_t>(pixels.begin() + 4 * 17, pixels.begin() + 4 * 18));
    }
  }
}

TEST_F(RavBGEpsdFiles, SmallFileFacts) {
  const std::string path = tempFile("small.psd");
  EncodePsdFile(path, 2, 2, 24, Pixels(2, 2, 24));
  std::vector<uint8_t> bytes = RavTestReadFile(path);
  // 26 bytes of header, three empty sections of 4 bytes and 2 bytes of compression make 40; the
  // pixels add 2 * 2 * 3 = 12.
  ASSERT_EQ(bytes.size(), 52u);
  // Low byte of the channel count.
  EXPECT_EQ(bytes[13], 3);
  // Bytes 38 and 39 hold the compression method; 0 means raw rows.
  EXPECT_EQ(bytes[38], 0);
  EXPECT_EQ(bytes[39], 0);
  // 1 x 1 black at alpha 128: layer 0, 0, 0, 128, merged 127 grey, opaque.
  EncodePsdFile(path, 1, 1, 32, {0, 0, 0, 128});
  bytes = RavTestReadFile(path);
  RavBGIOR_PSD layer(0);
  EXPECT_EQ(RavTestReadImage(layer, bytes, 1).Pixel(0, 0), (std::vector<uint8_t>{0, 0, 0, 128}));
  RavBGIOR_PSD merged(0);
  EXPECT_EQ(RavTestReadImage(merged, bytes, 0).Pixel(0, 0), (std::vector<uint8_t>{127, 127, 127, 255}));
}

TEST_F(RavBGEpsdFiles, StatesAndUnwrittenRows) {
  const std::string path = tempFile("states.psd");
  {
    // The inner scope makes the destructor run before the file is read below.
    RavBGEpsd core(path.c_str());
    EXPECT_EQ(core.Open(2), kBadArgument);
    // The refused mode left the core closed, so a proper Open still works.
    ASSERT_EQ(core.Open(1), 0);
    EXPECT_EQ(core.Open(1), kAlreadyOpen);
    EXPECT_EQ(core.SetImage(4, 4, 16, 0), kBadArgument);
    // The PSD format allows at most 30000 pixels per side.
    EXPECT_EQ(core.SetImage(30001, 1, 24, 0), kBadArgument);
    EXPECT_EQ(core.SetImage(0, 1, 24, 0), kBadArgument);
    ASSERT_EQ(core.SetImage(3, 2, 24, 0), 0);
    EXPECT_EQ(core.WriteLine("abcdefghijkl"), kNotWriting);
    ASSERT_EQ(core.WriteHeader(0), 0);
    // Three pixels use the first 9 characters; the rest stand in for padding. The second row is
    // left out on purpose.
    ASSERT_EQ(core.WriteLine("abcdefghijkl"), 0);
    // Destroyed before Finish: the file is still written whole; the row never
    // written is zeros.
  }
  const std::vector<uint8_t> bytes = RavTestReadFile(path);
  // 40 bytes before the pixels, then 3 * 2 * 3 = 18.
  ASSERT_EQ(bytes.size(), 40u + 18);
  RavBGIOR_PSD reader(0);
  const RavTestReadResult r = RavTestReadImage(reader, bytes);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.Pixel(0, 0), (std::vector<uint8_t>{'a', 'b', 'c', 255}));
  EXPECT_EQ(r.Pixel(2, 1), (std::vector<uint8_t>{0, 0, 0, 255}));

  // A write that fails at Finish answers 1015.
  RavBGEpsd full("/dev/full");
  ASSERT_EQ(full.Open(1), 0);
  ASSERT_EQ(full.SetImage(64, 64, 24, 0), 0);
  ASSERT_EQ(full.WriteHeader(0), 0);
  EXPECT_EQ(full.Finish(), kIoFailed);
  // The failure was already answered by Finish and is not repeated here.
  EXPECT_EQ(full.Close(), 0);
}

TEST_F(RavBGEpsdFiles, CodecWriterMode6WritesDocuments) {
  const std::string path = tempFile("writer.psd");
  RavBGIOW_G3NoExifDLL writer(6);
  const RavBFilePath file(path.c_str());
  ASSERT_EQ(writer.OpenFile(&file, nullptr, nullptr), 0);
  ASSERT_EQ(writer.BeginPage(0), 0);
  RavBBitmapInfoHeader info{};
  info.biSize = 40;
  info.biWidth = 5;
  // A negative height means the rows come top first.
  info.biHeight = -2;
  info.biPlanes = 1;
  info.biBitCount = 32;
  ASSERT_EQ(writer.SetHeader(&info, 40), 0);
  ASSERT_EQ(writer.Prepare(), 0);
  const std::vector<uint8_t> rows = Pixels(5, 2, 32);
  int32_t written = 0;
  // Rows of 5 * 4 = 20 bytes need no padding, so the packed pixels can go in as one block.
  ASSERT_EQ(writer.WriteLines(2, &written, rows.data()), 0);
  ASSERT_EQ(writer.Finish(), 0);
  ASSERT_EQ(writer.EndPage(), 0);
  ASSERT_EQ(writer.CloseFile(), 0);
  RavBGIOR_PSD reader(0);
  const RavTestReadResult r = RavTestReadImage(reader, RavTestReadFile(path), 1);
  ASSERT_TRUE(r.ok()) << r.errorNo;
  // Pixel (4, 1) is number 1 * 5 + 4 = 9.
  EXPECT_EQ(r.Pixel(4, 1), std::vector<uint8_t>(rows.begin() + 4 * 9, rows.begin() + 4 * 10));
}
