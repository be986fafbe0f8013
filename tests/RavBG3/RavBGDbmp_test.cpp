/*
 * Drives the bitmap code both ways: generated files are decoded by a RavBGDbmp core and by a
 * RavBGIOR_BMP reader, and RavBGEbmp writes files that are checked byte by byte and then by
 * ImageMagick. The builder's RavTestBmpImage holds the expected rows, so decoder results are
 * compared with the source pixels and not just with each other. The helpers reduce each decoder to
 * a plain vector of rows, top row first. On the writing side the calls have a fixed order: Open,
 * SetImage, properties, WriteHeader, one WriteLine per row, Finish, Close.
 */
#include "RavBG3/RavBGDbmp.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "RavBG3/RavBGEbmp.h"
#include "RavBG3/RavBGIOR_BMP.h"
#include "RavBG3/RavBReadBGFio.h"
#include "support/RavTestBmpBuilder.h"
#include "support/RavTestImageFiles.h"
#include "support/RavTestTempDir.h"

using namespace RavBGStatus;

namespace {

// Rows the BMP reader delivers top row first, or empty when it refuses.
std::vector<uint8_t> ReaderRows(const std::vector<uint8_t>& file) {
  RavBGIOR_BMP reader;
  std::vector<uint8_t> rows;
  // A refused file leaves through here with no rows, which can't equal the rows of a real image,
  // so a comparison fails without a separate status check.
  if (reader.OpenFile(nullptr, file.data(), static_cast<int32_t>(file.size())) != 0) return rows;
  // Each step runs only when the one before it answered 0. If one fails, the rows stay empty and
  // the two closing calls below still run.
  if (reader.SetRowOrder(1) == 0 && reader.SelectImage(0) == 0 && reader.BeginRead() == 0) {
    for (int32_t y = 0; y < reader.GetHeight(); ++y) {
      int32_t got = 0;
      const uint8_t* row = reader.ReadLines(1, &got, nullptr);
      // Rows collected so far are dropped, so a read that fails halfway can't pass for a shorter
      // image.
      if (row == nullptr) return {};
      rows.insert(rows.end(), row, row + reader.GetRowBytes());
    }
  }
  reader.Close();
  reader.CloseFile();
  return rows;
}

// What one pass through the core gave. The value open starts at -1, and bits, format and rows keep
// their defaults when Open refuses the file.
struct CoreRead {
  int32_t open = -1;
  int32_t bits = 0;
  int32_t format = 0;
  std::vector<uint8_t> rows;
};

// Reads every row through the core and checks the end of the image as well. The memory source, the
// file wrapper and the core are declared in that order because each is built on the one before;
// they are destroyed in reverse.
CoreRead CoreRows(const std::vector<uint8_t>& file) {
  CoreRead read;
  RavBMRead_Mem memory;
  memory.Open(nullptr, file.data(), static_cast<int32_t>(file.size()));
  RavBReadBGFio fio(&memory);
  RavBGDbmp core(&fio);
  read.open = core.Open();
  if (read.open != 0) return read;
  int32_t height = 0;
  int32_t rowBytes = 0;
  core.GetImageInfo(nullptr, &height, &rowBytes, &read.bits, &read.format, 0, -1);
  EXPECT_EQ(core.BeginLines(0, -1), 0);
  // ReadLine is given no length, so the buffer has to be as long as the row size the core
  // reported.
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  for (int32_t y = 0; y < height; ++y) {
    EXPECT_EQ(core.ReadLine(row.data()), 0);
    read.rows.insert(read.rows.end(), row.begin(), row.end());
  }
  // One read beyond the height must answer kPastEnd. This runs for each file that opens,
  // run-length ones included.
  EXPECT_EQ(core.ReadLine(row.data()), kPastEnd);
  return read;
}

RavTestBmpLayout Layout(RavTestBmpHeader header, uint32_t compression = 0, bool topDown = false, bool packed = false,
                        uint32_t r = 0, uint32_t g = 0, uint32_t b = 0) {
  RavTestBmpLayout layout;
  layout.header = header;
  layout.compression = compression;
  layout.topDown = topDown;
  layout.packedRows = packed;
  layout.masks[0] = r;
  layout.masks[1] = g;
  layout.masks[2] = b;
  return layout;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes, lowest first: 42 00 00 00 gives 66. Each byte is widened to uint32_t before
// its shift, since a byte of 0x80 or more moved up 24 places would not fit a signed int. The
// caller must make sure that at + 3 lies inside the vector.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 | uint32_t{bytes[at + 3]} << 24;
}

}  // namespace

TEST(RavBGDbmp, RowsEqualTheBmpReadersOverItsCorpus) {
  using H = RavTestBmpHeader;
  struct Case {
    const char* name;
    RavTestBmpImage image;
    RavTestBmpLayout layout;
    int32_t format;
  };
  const Case cases[] = {
      {"os2 4-bit", RavTestBmpPattern(5, 3, 4, 16), Layout(H::Core12), 0},
      {"v3 1-bit", RavTestBmpPattern(13, 4, 1, 2), Layout(H::Info40), 0},
      {"v3 8-bit top-down", RavTestBmpPattern(6, 5, 8, 40), Layout(H::Info40, 0, true), 0},
      {"v3 24-bit unpadded", RavTestBmpPattern(5, 3, 24), Layout(H::Info40, 0, false, true), 0},
      {"v3 16-bit", RavTestBmpPattern(5, 4, 16), Layout(H::Info40), 3},
      {"v3 16-bit fields", RavTestBmpPattern(5, 4, 16), Layout(H::Info40, 3, false, false, 0xF800, 0x07E0, 0x1F), 3},
      {"v3 32-bit", RavTestBmpPattern(4, 3, 32), Layout(H::Info40), 0},
      {"v3 32-bit fields", RavTestBmpPattern(4, 3, 32), Layout(H::Info40, 3, false, false, 0xFF00, 0xFF0000, 0xFF), 3},
      {"v5 8-bit", RavTestBmpPattern(6, 4, 8, 20), Layout(H::V5), 0},
      {"rle8", RavTestBmpPattern(21, 6, 8, 256), Layout(H::Info40, 1), 0},
      {"rle4", RavTestBmpPattern(21, 6, 4, 16), Layout(H::Info40, 2), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = RavTestMakeBmp(c.image, c.layout);
    const CoreRead read = CoreRows(file);
    ASSERT_EQ(read.open, 0);
    EXPECT_EQ(read.bits, c.image.bits);
    // The expected format is 3 for 16-bit pixels, with or without masks, and for 32-bit pixels
    // with masks. The palette, 24-bit and plain 32-bit cases expect 0.
    EXPECT_EQ(read.format, c.format);
    EXPECT_EQ(read.rows, c.image.rows);
    // The reader delivers the same pixels, with the padding bits of 16- and
    // 32-bit pixels set; the core hands out the stored bytes.
    const uint32_t* masks = c.layout.compression == 3 ? c.layout.masks : nullptr;
    EXPECT_EQ(ReaderRows(file), RavTestBmpOpaqueRows(c.image, masks));
  }
}

TEST(RavBGDbmp, RefusesShortFilesAndProbesOnlyBitmaps) {
  // Five 24-bit pixels take 15 bytes, or 16 when padded. Three unpadded rows are 45 bytes, a
  // length the corpus above shows is accepted; with one byte fewer, the file must be refused at
  // Open.
  const RavTestBmpImage image = RavTestBmpPattern(5, 3, 24);
  std::vector<uint8_t> file = RavTestMakeBmp(image, Layout(RavTestBmpHeader::Info40, 0, false, true));
  file.pop_back();  // one byte short of the unpadded rows
  EXPECT_EQ(CoreRows(file).open, -1);

  RavTestTempDir dir;
  const std::string png = dir.file("a.png");
  ASSERT_TRUE(RavTestWritePng(png, {}));
  const std::vector<uint8_t> pngBytes = ReadBytes(png);
  const std::vector<uint8_t> bmpBytes = RavTestMakeBmp(image);
  for (const auto& [bytes, expected] : {std::pair{pngBytes, 0}, std::pair{bmpBytes, 1}}) {
    RavBMRead_Mem memory;
    memory.Open(nullptr, bytes.data(), static_cast<int32_t>(bytes.size()));
    RavBReadBGFio fio(&memory);
    RavBGDbmp core(&fio);
    // Probe is asked without an Open before it, and tells the formats apart by answering 1 or 0.
    EXPECT_EQ(core.Probe(), expected);
  }
  RavBGDdib placeholder(nullptr);
  EXPECT_EQ(placeholder.Open(), kException);
  // The failed Open leaves the core closed, so starting to read lines answers kNotOpen.
  EXPECT_EQ(placeholder.BeginLines(0, -1), kNotOpen);
}

TEST(RavBGEbmp, WritesBottomUpRowsMasksAndReadsBackInImageMagick) {
  RavTestTempDir dir;
  struct Case {
    int32_t bits;
    size_t fileBytes;
    size_t firstRowAt;
  };
  // Three 24-bit pixels are 9 bytes, padded to 12: 54 + 2 * 12 = 78, and the top row, stored last,
  // starts at 54 + 12 = 66. Three 16-bit pixels are 6 bytes, padded to 8, and 12 bytes of masks
  // follow the header: 66 + 2 * 8 = 82, with the top row at 66 + 8 = 74.
  for (const Case c : {Case{24, 78, 66}, Case{16, 82, 74}}) {
    SCOPED_TRACE(c.bits);
    const std::string path = dir.file("out.bmp");
    RavZBGFio file;
    ASSERT_EQ(file.OpenWrite(path.c_str()), 0);
    RavBGEbmp core(&file);
    ASSERT_EQ(core.Open(1), 0);
    ASSERT_EQ(core.SetImage(3, 2, c.bits, 0), 0);
    // 300 and 200 dots per inch. Divided by 0.0254 they give the 11811 and 7874 dots per metre
    // looked for at bytes 38 and 42.
    const RavBGResolution resolution{1, 300, 200};
    ASSERT_EQ(core.SetProperty(5, &resolution, 0, 0, -1), 0);
    uint8_t row[12] = {};
    EXPECT_EQ(core.WriteLine(row), -1);  // rows before the header would land on it
    ASSERT_EQ(core.WriteHeader(0), 0);
    ASSERT_EQ(core.GetLineBytes(), 12 - (c.bits == 16 ? 4 : 0));
    // Top row: white pixels; second row: red, green, blue.
    uint8_t top[12];
    uint8_t second[12] = {};
    if (c.bits == 24) {
      std::fill(top, top + 12, 0xFF);
      // Blue comes first in each pixel, so 0, 0, 0xFF is red.
      const uint8_t colours[9] = {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0};
      std::copy(colours, colours + 9, second);
    } else {
      std::fill(top, top + 12, 0xFF);
      const uint16_t colours[3] = {0xF800, 0x07E0, 0x001F};
      std::memcpy(second, colours, 6);
    }
    ASSERT_EQ(core.WriteLine(top), 0);
    ASSERT_EQ(core.WriteLine(second), 0);
    // The image has two rows; a third is refused, and the file size checked below shows that it
    // added nothing.
    EXPECT_EQ(core.WriteLine(second), -1);
    ASSERT_EQ(core.Finish(), 0);
    ASSERT_EQ(core.Close(), 0);
    ASSERT_EQ(file.Close(), 0);

    const std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), c.fileBytes);
    const size_t stride = c.bits == 16 ? 8 : 12;
    const size_t pixels = Le32(bytes, 10);
    EXPECT_EQ(pixels, c.bits == 16 ? 66u : 54u);
    EXPECT_EQ(Le32(bytes, 38), 11811u);
    EXPECT_EQ(Le32(bytes, 42), 7874u);
    // The second row begins with a zero byte at both depths, so finding 0xFF here proves that the
    // rows were turned over.
    EXPECT_EQ(bytes[pixels + stride], top[0]);  // the first row given is stored last
    if (c.bits == 16) {
      EXPECT_EQ(Le32(bytes, 30), 3u);
      EXPECT_EQ(Le32(bytes, 54), 0xF800u);
      EXPECT_EQ(Le32(bytes, 58), 0x07E0u);
      EXPECT_EQ(Le32(bytes, 62), 0x001Fu);
    }
    EXPECT_EQ(pixels + stride, c.firstRowAt);
    RavTestRgbaImage seen;
    ASSERT_TRUE(RavTestReadWithImageMagick(path, seen));
    ASSERT_EQ(seen.width, 3);
    ASSERT_EQ(seen.height, 2);
    const uint8_t expected[2][3][3] = {{{255, 255, 255}, {255, 255, 255}, {255, 255, 255}},
                                       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        // Only the first three channels are compared; the fourth is ignored.
        EXPECT_EQ(std::vector<uint8_t>(seen.At(x, y), seen.At(x, y) + 3),
                  std::vector<uint8_t>(expected[y][x], expected[y][x] + 3))
            << x << ", " << y;
      }
    }
  }
}

TEST(RavBGEbmp, RefusesImagesWhoseSizesPassThirtyTwoBits) {
  RavZBGFio none;
  RavBGEbmp core(&none);
  ASSERT_EQ(core.Open(1), 0);
  // 65535 * 65535 * 4 is 17179344900 bytes, well past 4294967296. The last size below needs
  // 4294705156, which leaves 262140 bytes for the headers, so it is accepted. The 4 x 4 image is
  // small enough and is refused for its last argument alone. A refusal doesn't spoil the core for
  // the next SetImage.
  EXPECT_EQ(core.SetImage(65535, 65535, 32, 0), -1);
  EXPECT_EQ(core.SetImage(4, 4, 24, 1), -1);
  EXPECT_EQ(core.SetImage(32767, 32767, 32, 0), 0);
}
