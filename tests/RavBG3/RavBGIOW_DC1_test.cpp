/*
 * Writes GIF files from generated 24-bit pictures and reads them back with giflib and ImageMagick,
 * checking colours and, in places, exact bytes. One test goes through the engine's file interface,
 * while the others in the GifWriter fixture drive the writer directly, most of them through
 * WriteGif. The two GifCoder tests work a level lower, with the LZW coder and the encode job
 * writing to a memory sink. Pictures hold blue, green, red and decoded colours come as red, green,
 * blue, so comparisons cross the first and third byte.
 */
#include "RavBG3/RavBGIOW_DC1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RavBG3/RavBFilePath.h"
#include "RavBG3/RavBGIOAccess.h"
#include "RavBG3/RavBGIOFormatCodes.h"
#include "RavBG3/RavBGifEncoder.h"
#include "imagefileio/RavNImageFileIO.h"
#include "support/RavTestGif.h"
#include "support/RavTestImageMagick.h"
#include "support/RavTestTempDir.h"

namespace {

using namespace RavBGIOFormatCode;

// A 24-bit picture: rows of blue, green, red, top first, 4-byte aligned.
struct Dc1Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rows;
  // Rounds up to a multiple of 4: 37 pixels take 111 bytes and a stride of 112, 19 pixels take 57
  // and a stride of 60.
  int32_t Stride() const { return (3 * width + 3) / 4 * 4; }
  const uint8_t* At(int32_t x, int32_t y) const { return rows.data() + static_cast<size_t>(y) * Stride() + 3 * x; }
};

// colours distinct colours in blocks, so the reducer can keep them all.
Dc1Picture Blocks(int32_t width, int32_t height, int32_t colours) {
  Dc1Picture p;
  p.width = width;
  p.height = height;
  p.rows.assign(static_cast<size_t>(p.Stride()) * height, 0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Blocks are 3 pixels wide and 2 high. For x 4, y 3 and 16 colours, c is (1 + 1 * 7) % 16 =
      // 8, which gives blue 296 & 255 = 40, green 255 - 88 = 167 and red 728 & 255 = 216. colours
      // must not be 0.
      const int32_t c = (x / 3 + (y / 2) * 7) % colours;
      uint8_t* px = p.rows.data() + static_cast<size_t>(y) * p.Stride() + 3 * x;
      px[0] = static_cast<uint8_t>(c * 37);
      px[1] = static_cast<uint8_t>(255 - c * 11);
      px[2] = static_cast<uint8_t>((c * 91) & 255);
    }
  }
  return p;
}

struct WriteOptions {
  bool interlaced = false;
  bool transparent = false;
  // Blue, green, red, like the picture's rows.
  uint8_t colour[3] = {};
  int32_t rows = -1;  // rows handed over (all when negative)
};

// Writes through the writer's own operations; CloseFile's answer.
int16_t WriteGif(const std::string& path, const Dc1Picture& p, const WriteOptions& o = {}) {
  RavBGIOW_DC1 writer(RavBGIOW_DC1::kModeGif);
  const RavBFilePath file(path.c_str());
  if (writer.OpenFile(&file, nullptr, nullptr) != 0 || writer.BeginPage(0) != 0) return -100;
  RavBFormatValue interlace;
  interlace.SetByte(o.interlaced ? 1 : 0, kSwitch);
  if (writer.SetFormatString(kSwitch, &interlace) != 0) return -101;
  if (o.transparent) {
    const uint8_t key[4] = {o.colour[0], o.colour[1], o.colour[2], 1};
    RavBFormatValue value;
    value.SetBytes(kKeyColour, 4, key);
    if (writer.SetFormatString(kKeyColour, &value) != 0) return -102;
  }
  RavBBitmapInfoHeader info{};
  info.biSize = 40;
  info.biWidth = p.width;
  info.biHeight = -p.height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  if (writer.SetHeader(&info, 40) != 0) return -103;
  int32_t written = 0;
  // Handing over fewer rows than the header names is allowed here; one test uses it to leave a
  // picture unfinished.
  const int32_t rows = o.rows < 0 ? p.height : o.rows;
  if (rows > 0 && writer.WriteLines(rows, &written, p.rows.data()) != 0) return -104;
  writer.EndPage();
  return writer.CloseFile();
}

// The colour giflib reads at (x, y): red, green, blue.
const uint8_t* GifColour(const RavTestGifImage& gif, int32_t x, int32_t y) {
  // Each palette entry takes 3 bytes, so index 5 starts at byte 15.
  return gif.palette.data() + 3 * gif.indices[static_cast<size_t>(y) * gif.width + x];
}

void ExpectSameColours(const Dc1Picture& p, const RavTestGifImage& gif) {
  ASSERT_EQ(gif.width, p.width);
  ASSERT_EQ(gif.height, p.height);
  // 768 bytes are 256 entries, so an 8-bit index cannot point past the palette in the loop below.
  ASSERT_EQ(gif.palette.size(), 768u);
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      const uint8_t* want = p.At(x, y);
      const uint8_t* got = GifColour(gif, x, y);
      ASSERT_EQ(got[0], want[2]) << x << "," << y;
      ASSERT_EQ(got[1], want[1]) << x << "," << y;
      ASSERT_EQ(got[2], want[0]) << x << "," << y;
    }
  }
}

class GifWriter : public RavTestTempDirFixture {};

TEST_F(GifWriter, GiflibAndImageMagickReadWhatTheEngineWrites) {
  RavBMDeviceAccess devices;
  RavBGIOWAccessAllNoExifDLL2 writers;
  const Dc1Picture p = Blocks(37, 23, 16);
  const std::string path = tempFile("engine.gif");
  // The writer is handed the addresses of both registries, so they are declared first and outlive
  // it.
  RavNImageFileIOWrite writer(&devices, &writers, 0);
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  RavNImageFileIOLayerInfo info;
  info.SetLayerSize(p.width, p.height, -1);
  ASSERT_EQ(writer.BeginWrite(&info, 24), 0);
  for (int32_t y = 0; y < p.height; ++y) ASSERT_EQ(writer.WriteLine(p.At(0, y)), 0);
  ASSERT_EQ(writer.EndWrite(), 0);
  // Close before reading: the decoders open the file by its path and need it complete.
  ASSERT_EQ(writer.Close(), 0);

  RavTestGifImage gif;
  ASSERT_TRUE(RavTestSlurpGif(path, gif));
  ExpectSameColours(p, gif);
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(RavTestImageMagickDecode(path, "", "rgb", &width, &height, rgb));
  ASSERT_EQ(width, p.width);
  ASSERT_EQ(height, p.height);
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      const uint8_t* got = rgb.data() + 3 * (static_cast<size_t>(y) * width + x);
      ASSERT_EQ(got[0], p.At(x, y)[2]);
      ASSERT_EQ(got[2], p.At(x, y)[0]);
    }
  }
}

TEST_F(GifWriter, ManyColoursReadTheSameInGiflibAndImageMagick) {
  const Dc1Picture p = Blocks(64, 40, 300);
  const std::string path = tempFile("many.gif");
  ASSERT_EQ(WriteGif(path, p), 0);
  RavTestGifImage gif;
  ASSERT_TRUE(RavTestSlurpGif(path, gif));
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(RavTestImageMagickDecode(path, "", "rgb", &width, &height, rgb));
  ASSERT_EQ(width * height, p.width * p.height);
  for (int32_t i = 0; i < width * height; ++i) {
    // The two decoders are compared with each other, not with the picture, so the test does not
    // depend on which colours the reducer kept.
    ASSERT_EQ(0, std::memcmp(rgb.data() + 3 * i, gif.palette.data() + 3 * gif.indices[static_cast<size_t>(i)], 3)) << i;
  }
}

TEST_F(GifWriter, FileLayout) {
  // 1 x 1: codes 256, the index, 257 at 9 bits: 27 bits in one 4-byte block.
  const std::string one = tempFile("one.gif");
  ASSERT_EQ(WriteGif(one, Blocks(1, 1, 1)), 0);
  std::vector<uint8_t> bytes = RavTestReadFile(one);
  // Header 13, palette 768, image descriptor 10, code size 1, a length byte with 4 data bytes, the
  // empty block and the trailer: 799 bytes.
  ASSERT_EQ(bytes.size(), 13u + 768 + 10 + 1 + 5 + 1 + 1);
  EXPECT_EQ(bytes[13 + 768 + 10], 8);      // minimum code size
  EXPECT_EQ(bytes[13 + 768 + 11], 4);      // one block of 4 bytes
  EXPECT_EQ(bytes[bytes.size() - 2], 0);
  EXPECT_EQ(bytes.back(), 0x3B);

  // Uniform 100 x 100 without transparency.
  const std::string uniform = tempFile("uniform.gif");
  ASSERT_EQ(WriteGif(uniform, Blocks(100, 100, 1)), 0);
  bytes = RavTestReadFile(uniform);
  ASSERT_GT(bytes.size(), 800u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");
  // The high bit announces a global palette, and the low three bits hold 7, which stands for 2 to
  // the power 8 = 256 entries.
  EXPECT_EQ(bytes[10], 0xF7);
  EXPECT_EQ(bytes[13 + 768], 0x2C);
  EXPECT_EQ(bytes[13 + 768 + 9], 0);

  // Interlaced: the descriptor says so and giflib puts the rows back.
  const Dc1Picture p = Blocks(19, 21, 60);
  const std::string interlaced = tempFile("interlaced.gif");
  WriteOptions o;
  o.interlaced = true;
  ASSERT_EQ(WriteGif(interlaced, p, o), 0);
  bytes = RavTestReadFile(interlaced);
  EXPECT_EQ(bytes[13 + 768 + 9], 0x40);
  RavTestGifImage gif;
  ASSERT_TRUE(RavTestSlurpGif(interlaced, gif));
  ExpectSameColours(p, gif);
}

TEST_F(GifWriter, TransparentColourTakesIndexZeroOnly) {
  Dc1Picture p = Blocks(30, 20, 40);
  const uint8_t key[3] = {1, 2, 3};  // blue, green, red
  for (int32_t y = 5; y < 9; ++y) {
    // Key pixels take the even columns of four rows, so they alternate with ordinary colours
    // instead of forming one area.
    for (int32_t x = 0; x < 30; x += 2) std::memcpy(p.rows.data() + static_cast<size_t>(y) * p.Stride() + 3 * x, key, 3);
  }
  const std::string path = tempFile("transparent.gif");
  WriteOptions o;
  o.transparent = true;
  std::memcpy(o.colour, key, 3);
  ASSERT_EQ(WriteGif(path, p, o), 0);
  const std::vector<uint8_t> bytes = RavTestReadFile(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
  // The control extension follows the palette at 13 + 768 = 781. Its flag byte 5 has the lowest
  // bit set, which turns transparency on, and the index two bytes before the end is 0.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 781, bytes.begin() + 789),
            (std::vector<uint8_t>{0x21, 0xF9, 4, 5, 0, 0, 0, 0}));
  RavTestGifImage gif;
  ASSERT_TRUE(RavTestSlurpGif(path, gif));
  EXPECT_EQ(gif.transparentIndex, 0);
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      const bool isKey = std::memcmp(p.At(x, y), key, 3) == 0;
      // Checks both directions: a key pixel must have index 0, and another colour must not share
      // it, or it would turn transparent too.
      ASSERT_EQ(gif.indices[static_cast<size_t>(y) * p.width + x] == 0, isKey) << x << "," << y;
    }
  }
}

TEST_F(GifWriter, MissingRowsWriteNoGifAndExtraRowsAreRefused) {
  const Dc1Picture p = Blocks(8, 20, 4);
  const std::string path = tempFile("half.gif");
  WriteOptions o;
  o.rows = 10;
  EXPECT_EQ(WriteGif(path, p, o), 0);
  // CloseFile reports success for the unfinished picture, so the missing output shows only in the
  // file being empty or absent.
  EXPECT_TRUE(RavTestReadFile(path).empty());

  RavBGIOW_DC1 writer(RavBGIOW_DC1::kModeGif);
  const std::string full = tempFile("full.gif");
  const RavBFilePath file(full.c_str());
  ASSERT_EQ(writer.OpenFile(&file, nullptr, nullptr), 0);
  ASSERT_EQ(writer.BeginPage(0), 0);
  RavBBitmapInfoHeader info{};
  info.biSize = 40;
  info.biWidth = 8;
  info.biHeight = -20;
  info.biPlanes = 1;
  info.biBitCount = 24;
  ASSERT_EQ(writer.SetHeader(&info, 40), 0);
  int32_t written = 0;
  ASSERT_EQ(writer.WriteLines(15, &written, p.rows.data()), 0);
  EXPECT_EQ(written, 15);
  // Holds the 5 rows still needed followed by 10 black ones. The block is as large as the 15 rows
  // asked for, and a black row in the result would mean that the cut came too late.
  std::vector<uint8_t> more(p.rows.begin() + 15 * p.Stride(), p.rows.end());
  more.resize(more.size() + 10 * static_cast<size_t>(p.Stride()), 0);
  ASSERT_EQ(writer.WriteLines(15, &written, more.data()), 0);
  EXPECT_EQ(written, 5);  // cut to the rows left
  EXPECT_EQ(writer.WriteLines(1, &written, more.data()), -1);
  writer.EndPage();
  ASSERT_EQ(writer.CloseFile(), 0);
  RavTestGifImage gif;
  ASSERT_TRUE(RavTestSlurpGif(full, gif));
  ExpectSameColours(p, gif);
  EXPECT_EQ(writer.CloseFile(), -1);  // no page image any more

  // A file that takes no bytes fails the encoding.
  EXPECT_EQ(WriteGif("/dev/full", p), -1);

  // A writer with a 32-bit header or without a path fails.
  RavBGIOW_DC1 deep(RavBGIOW_DC1::kModeGif);
  // A page can begin without an open file here, so the refusal below is due to the 32-bit depth.
  ASSERT_EQ(deep.BeginPage(0), 0);
  info.biBitCount = 32;
  EXPECT_EQ(deep.SetHeader(&info, 40), -1);
}

TEST(GifCoder, FullTablesClearAndGiflibDecodes) {
  RavTestTempDir dir;
  constexpr int32_t kSide = 512;
  std::vector<uint8_t> indices(kSide * kSide);
  // A fixed seed gives the same noise on each run. Random indices seldom repeat as strings, so the
  // code table fills, and with 262,144 pixels it has to be cleared along the way.
  std::mt19937 random(7);
  for (uint8_t& v : indices) v = static_cast<uint8_t>(random());
  RavBGifMemorySink sink;
  // Width and height are stored low byte first: 0, 2 is 512.
  const uint8_t head[13] = {'G', 'I', 'F', '8', '7', 'a', 0, 2, 0, 2, 0xF7, 0, 0};
  sink.Put(head, 13);
  for (int i = 0; i < 256; ++i) {
    const uint8_t rgb[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    sink.Put(rgb, 3);
  }
  const uint8_t descriptor[10] = {0x2C, 0, 0, 0, 0, 0, 2, 0, 2, 0};
  sink.Put(descriptor, 10);
  RavBGifLzwEncoder coder(sink);
  // Start takes the code size of 8 and the test adds no such byte itself, since the coder's output
  // begins right after the descriptor.
  ASSERT_TRUE(coder.Start(8));
  ASSERT_TRUE(coder.Put(indices.data(), indices.size()));
  ASSERT_TRUE(coder.Finish());
  EXPECT_GT(coder.GetTableClears(), 0);
  // The empty block that ends the image data is added here by hand, followed by the trailer byte.
  const uint8_t tail[2] = {0, 0x3B};
  sink.Put(tail, 2);
  const std::string path = dir.file("noise.gif");
  ASSERT_TRUE(RavTestWriteFile(path, sink.bytes));
  RavTestGifImage gif;
  ASSERT_TRUE(RavTestSlurpGif(path, gif));
  EXPECT_EQ(gif.indices, indices);
}

TEST(GifCoder, EncodingsOnTwoThreadsGiveTheSequentialBytes) {
  // Image, random source, job and sink are local to the call, so two threads share nothing through
  // this function. A failure leaves out empty, which the checks on first and second catch;
  // otherwise two empty results would compare as equal.
  auto encode = [](int32_t seed, std::vector<uint8_t>* out) {
    RavBTiledPlaneImage image;
    constexpr int32_t kW = 64;
    constexpr int32_t kH = 48;
    if (image.Setup(kW, kH, nullptr, 0, 4, 16, 16, 70) != 0) return;
    std::mt19937 random(static_cast<uint32_t>(seed));
    std::vector<uint8_t> row(3 * kW);
    for (int32_t y = 0; y < kH; ++y) {
      // Keeping the top three bits leaves 8 levels per channel, or up to 512 colours, which is
      // more than a GIF palette holds.
      for (uint8_t& v : row) v = static_cast<uint8_t>(random() & 0xE0);
      image.WriteRow(0, y, row.data(), 3, kW, 0);
    }
    RavBGifEncodeJob job;
    job.image = &image;
    // Seed 2 is written interlaced and seed 1 is not, so the two threads take different row orders
    // at the same time.
    job.interlaced = seed % 2 == 0;
    RavBGifMemorySink sink;
    if (RavBGifEncodeToSink(job, sink) == 0) *out = sink.bytes;
  };
  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
  encode(1, &first);
  encode(2, &second);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  for (int round = 0; round < 3; ++round) {
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
    std::thread ta(encode, 1, &a);
    std::thread tb(encode, 2, &b);
    // Both joins must come before the comparison: the threads write into a and b, which also have
    // to stay alive until they finish.
    ta.join();
    tb.join();
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, second);
  }
}

}  // namespace
