#include "RavBG3/RavBGDgif.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RavBG3/RavBGDecodeNoExifDLL.h"
#include "RavBG3/RavBGIOAccess.h"
#include "RavBG3/RavBGIOR_G3NoExifDLL.h"
#include "imagefileio/RavNImageFileIO.h"
#include "support/RavTestCoreRows.h"
#include "support/RavTestGif.h"
#include "support/RavTestImageFiles.h"
#include "support/RavTestImageMagick.h"
#include "support/RavTestTempDir.h"

using namespace RavBGStatus;

namespace {

// Decodes a file through the bridge (by extension) and checks it against
// what DGifSlurp reads from it: indices, palette, transparency.
void ExpectLikeGiflib(const std::string& path) {
  RavTestGifImage want;
  ASSERT_TRUE(RavTestSlurpGif(path, want)) << path;
  RavBGDecodeNoExifDLL bridge;
  ASSERT_EQ(bridge.OpenPath(path.c_str(), 0), 0) << path;
  const int32_t paletteCount = bridge.GetPaletteCount(0, -1);
  ASSERT_EQ(paletteCount * 3, static_cast<int32_t>(want.palette.size()));
  std::vector<uint8_t> palette(4 * static_cast<size_t>(paletteCount));
  ASSERT_EQ(bridge.GetPalette(palette.data(), 0, -1), 0);
  for (int32_t i = 0; i < paletteCount; ++i) {
    // Entries are blue, green, red, 0.
    ASSERT_EQ(palette[4 * i + 2], want.palette[3 * i]) << i;
    ASSERT_EQ(palette[4 * i + 1], want.palette[3 * i + 1]) << i;
    ASSERT_EQ(palette[4 * i + 0], want.palette[3 * i + 2]) << i;
    ASSERT_EQ(palette[4 * i + 3], 0);
  }
  int32_t transparent = -1;
  int32_t index = -1;
  ASSERT_EQ(bridge.GetProperty(17, &transparent, 0, 0, -1), 0);
  ASSERT_EQ(bridge.GetProperty(18, &index, 0, 0, -1), 0);
  EXPECT_EQ(transparent, want.transparentIndex >= 0 ? 1 : 0);
  if (want.transparentIndex >= 0) {
    EXPECT_EQ(index, want.transparentIndex);
  }
  const RavTestCoreRows got = RavTestReadCoreRows(bridge);
  ASSERT_EQ(got.status, 0);
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  EXPECT_EQ(got.bits, 8);
  EXPECT_EQ(got.rowBytes, (want.width + 3) / 4 * 4);
  for (int32_t y = 0; y < want.height; ++y) {
    ASSERT_EQ(0, std::memcmp(got.Row(y), want.indices.data() + static_cast<size_t>(y) * want.width,
                             static_cast<size_t>(want.width)))
        << path << " row " << y;
  }
  EXPECT_EQ(bridge.Close(), 0);
}

// A GIF built by hand: a 2-colour global map (black, white), then the given
// blocks, then the image's codes packed least significant bit first into
// sub-blocks of at most 255 bytes.
struct HandGif {
  int32_t width = 4;
  int32_t height = 2;
  uint8_t descriptorPacked = 0;
  std::vector<uint8_t> before;  // extension blocks before the descriptor
  int32_t minimumCodeSize = 2;
  std::vector<std::pair<int32_t, int32_t>> codes;  // (code, bits)

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> b;
    b.reserve(64 + before.size() + codes.size() * 2);
    const uint8_t head[19] = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    b.insert(b.end(), head, head + 19);
    b.insert(b.end(), before.begin(), before.end());
    const uint8_t d[10] = {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                           static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), descriptorPacked};
    b.insert(b.end(), d, d + 10);
    b.push_back(static_cast<uint8_t>(minimumCodeSize));
    std::vector<uint8_t> data;
    uint32_t acc = 0;
    int32_t fill = 0;
    for (const auto& [code, bits] : codes) {
      acc |= static_cast<uint32_t>(code) << fill;
      fill += bits;
      while (fill >= 8) {
        data.push_back(static_cast<uint8_t>(acc));
        acc >>= 8;
        fill -= 8;
      }
    }
    if (fill > 0) data.push_back(static_cast<uint8_t>(acc));
    for (size_t i = 0; i < data.size(); i += 255) {
      const size_t n = std::min<size_t>(255, data.size() - i);
      b.push_back(static_cast<uint8_t>(n));
      b.insert(b.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
    }
    b.push_back(0);
    b.push_back(0x3B);
    return b;
  }
};

struct HandRead {
  int32_t open = -1;
  int32_t begin = -1;
  std::vector<uint8_t> rows;  // width bytes per row, up to the first failing row
  int32_t lines = -1;         // that row's status, 0 when every row came
};

HandRead DecodeHand(const HandGif& gif) {
  const std::vector<uint8_t> bytes = gif.Bytes();
  RavTestBytesFio fio(bytes);
  RavBGDgif core(fio.get());
  HandRead read;
  read.open = core.Open();
  if (read.open != 0) return read;
  read.begin = core.BeginLines(0, -1);
  if (read.begin != 0) return read;
  std::vector<uint8_t> row(static_cast<size_t>((gif.width + 3) / 4 * 4));
  read.lines = 0;
  for (int32_t y = 0; y < gif.height && read.lines == 0; ++y) {
    read.lines = core.ReadLine(row.data());
    if (read.lines == 0) read.rows.insert(read.rows.end(), row.begin(), row.begin() + gif.width);
  }
  return read;
}

class GifDecoder : public RavTestTempDirFixture {};

TEST_F(GifDecoder, GiflibFilesDecodeAsDGifSlurpReadsThem) {
  struct Case {
    const char* name;
    RavTestGifLayout layout;
  };
  auto layout = [](int32_t w, int32_t h, int32_t colours) {
    RavTestGifLayout s;
    s.width = w;
    s.height = h;
    s.colours = colours;
    return s;
  };
  std::vector<Case> cases = {
      {"two", layout(33, 17, 2)}, {"sixteen", layout(40, 30, 16)}, {"full", layout(300, 200, 256)},
      {"interlaced", layout(37, 29, 16)}, {"interlaced10", layout(5, 10, 16)}, {"interlaced3", layout(5, 3, 16)},
      {"local", layout(20, 9, 16)}, {"transparent", layout(12, 12, 16)}, {"frames", layout(16, 8, 16)},
      {"tall", layout(1, 60000, 4)}, {"wide", layout(60000, 1, 4)},
  };
  cases[3].layout.interlaced = cases[4].layout.interlaced = cases[5].layout.interlaced = true;
  cases[6].layout.globalMap = false;
  cases[7].layout.transparentIndex = 5;
  cases[8].layout.frames = 2;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tempFile(std::string(c.name) + ".gif");
    ASSERT_TRUE(RavTestWriteGif(path, c.layout));
    ExpectLikeGiflib(path);
  }
  // One colour over one column: long strings, one pixel per row.
  RavTestGifLayout uniform = layout(1, 60000, 2);
  uniform.indices.assign(60000, 1);
  const std::string path = tempFile("uniform.gif");
  ASSERT_TRUE(RavTestWriteGif(path, uniform));
  ExpectLikeGiflib(path);
}

TEST_F(GifDecoder, FourColoursThroughTheEngineReader) {
  RavTestGifLayout layout;
  layout.width = 13;
  layout.height = 6;
  layout.colours = 4;
  const std::string path = tempFile("four.gif");
  ASSERT_TRUE(RavTestWriteGif(path, layout));
  RavTestGifImage want;
  ASSERT_TRUE(RavTestSlurpGif(path, want));
  RavBMDeviceAccess devices;
  RavBGIORAccessAllNoExifDLL readers;
  RavNImageFileIORead reader(&devices, &readers, 0);
  ASSERT_EQ(reader.Open(path.c_str()), 0);
  ASSERT_EQ(reader.BeginRead(32, 0, -1), 0);
  for (int32_t y = 0; y < layout.height; ++y) {
    const uint8_t* row = reader.ReadLine();
    ASSERT_NE(row, nullptr);
    for (int32_t x = 0; x < layout.width; ++x) {
      const uint8_t* rgb = want.palette.data() + 3 * want.indices[static_cast<size_t>(y) * layout.width + x];
      ASSERT_EQ(row[4 * x + 2], rgb[0]) << x << "," << y;
      ASSERT_EQ(row[4 * x + 1], rgb[1]);
      ASSERT_EQ(row[4 * x + 0], rgb[2]);
    }
  }
  EXPECT_EQ(reader.EndRead(), 0);
  EXPECT_EQ(reader.Close(), 0);
}

TEST_F(GifDecoder, TransparencyFromGraphicControlBlock) {
  RavTestGifLayout s;
  s.transparentIndex = 5;
  const std::string path = tempFile("t.gif");
  ASSERT_TRUE(RavTestWriteGif(path, s));
  RavBGDecodeNoExifDLL bridge;
  ASSERT_EQ(bridge.OpenPath(path.c_str(), 0), 0);
  int32_t value = 0;
  EXPECT_EQ(bridge.GetProperty(17, &value, 0, 0, -1), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(bridge.GetProperty(18, &value, 0, 0, -1), 0);
  EXPECT_EQ(value, 5);
}

TEST_F(GifDecoder, ImageMagickFilesDecodeAsGiflibReadsThem) {
  const std::string png = tempFile("source.png");
  RavTestPngLayout layout;
  layout.width = 61;
  layout.height = 23;
  layout.colourType = 2;
  ASSERT_TRUE(RavTestWritePng(png, layout));
  const char* variants[] = {"", "-interlace GIF", "-colors 16", "-colors 2 -interlace GIF"};
  int n = 0;
  for (const char* options : variants) {
    const std::string gif = tempFile("im" + std::to_string(n++) + ".gif");
    ASSERT_EQ(RavTestRun("convert-im6.q16 " + png + " " + options + " " + gif), 0);
    SCOPED_TRACE(options);
    ExpectLikeGiflib(gif);
  }
}

TEST_F(GifDecoder, EmptyExtensionsBeforeTheImageAreSkipped) {
  // Extensions whose first sub-block is the terminator, right after the
  // global colour map (before the graphic control block or the descriptor):
  // the decode equals the file's without them, as ImageMagick reads both.
  // (giflib 5.2's DGifSlurp walks such an extension one block too far, so it
  // is the reference for the file without them only.)
  struct Case {
    const char* what;
    std::vector<uint8_t> inserted;
    int32_t transparentIndex;
  };
  const Case cases[] = {
      {"empty comment", {0x21, 0xFE, 0x00}, -1},
      {"empty comment before a control block", {0x21, 0xFE, 0x00}, 5},
      {"empty graphic control", {0x21, 0xF9, 0x00}, -1},
      {"empty comment, then a comment with text", {0x21, 0xFE, 0x00, 0x21, 0xFE, 0x02, 'h', 'i', 0x00}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RavTestGifLayout layout;
    layout.width = 128;
    layout.height = 128;
    layout.colours = 16;
    layout.transparentIndex = c.transparentIndex;
    const std::string plain = tempFile("plain.gif");
    ASSERT_TRUE(RavTestWriteGif(plain, layout));
    std::ifstream in(plain, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = 13 + 3 * static_cast<size_t>(layout.colours);
    ASSERT_GT(bytes.size(), at);
    bytes.insert(bytes.begin() + static_cast<long>(at), c.inserted.begin(), c.inserted.end());
    const std::string path = tempFile("inserted.gif");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    ExpectLikeGiflib(plain);
    RavTestRgbaImage magickWith;
    RavTestRgbaImage magickWithout;
    ASSERT_TRUE(RavTestReadWithImageMagick(path, magickWith));
    ASSERT_TRUE(RavTestReadWithImageMagick(plain, magickWithout));
    EXPECT_EQ(magickWith.pixels, magickWithout.pixels);
    RavBGDecodeNoExifDLL with;
    RavBGDecodeNoExifDLL without;
    ASSERT_EQ(with.OpenPath(path.c_str(), 0), 0);
    ASSERT_EQ(without.OpenPath(plain.c_str(), 0), 0);
    int32_t transparent[2] = {-1, -1};
    ASSERT_EQ(with.GetProperty(17, &transparent[0], 0, 0, -1), 0);
    ASSERT_EQ(without.GetProperty(17, &transparent[1], 0, 0, -1), 0);
    EXPECT_EQ(transparent[0], transparent[1]);
    const RavTestCoreRows a = RavTestReadCoreRows(with);
    const RavTestCoreRows b = RavTestReadCoreRows(without);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.width, 128);
    EXPECT_EQ(a.height, 128);
    EXPECT_EQ(a.rows, b.rows);
  }
}

TEST_F(GifDecoder, CutFilesGiveTheRowsReadThenTheDamage) {
  // Files cut inside the image data, plain and interlaced, through the
  // bridge and the engine's reader: giflib refuses each; here the rows
  // decoded come (for an interlaced image, down to the first one its passes
  // have not reached) and the first missing row answers the damaged status,
  // as a cut PCX page is refused: never rows made up of zeros.
  for (const bool interlaced : {false, true}) {
    RavTestGifLayout layout;
    layout.width = 40;
    layout.height = 30;
    layout.interlaced = interlaced;
    const std::string whole = tempFile("whole.gif");
    ASSERT_TRUE(RavTestWriteGif(whole, layout));
    RavTestGifImage want;
    ASSERT_TRUE(RavTestSlurpGif(whole, want));
    const std::vector<uint8_t> bytes = RavTestReadFile(whole);
    const size_t data = 13 + 3 * 16 + 10 + 1;  // header, map, descriptor, code size
    ASSERT_GT(bytes.size(), data + 200);
    for (const size_t keep : {data + 3, (data + bytes.size()) / 2, bytes.size() - 8}) {
      SCOPED_TRACE(testing::Message() << (interlaced ? "interlaced, " : "") << keep << " of " << bytes.size());
      const std::string cut = tempFile("cut.gif");
      ASSERT_TRUE(RavTestWriteFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(keep))));
      RavTestGifImage ignored;
      EXPECT_FALSE(RavTestSlurpGif(cut, ignored));
      RavBGDecodeNoExifDLL bridge;
      ASSERT_EQ(bridge.OpenPath(cut.c_str(), 0), 0);
      const RavTestCoreRows got = RavTestReadCoreRows(bridge);
      EXPECT_EQ(got.status, kNoCore);
      const int32_t rows = static_cast<int32_t>(got.rows.size()) / std::max(got.rowBytes, 1);
      EXPECT_LT(rows, layout.height);
      for (int32_t y = 0; y < rows; ++y) {
        ASSERT_EQ(0, std::memcmp(got.Row(y), want.indices.data() + static_cast<size_t>(y) * want.width,
                                 static_cast<size_t>(want.width)))
            << "row " << y;
      }
      bridge.Close();
      // The generic reader over the core stops at that row and names the
      // core's status.
      RavBGIOR_G3NoExifDLL generic(12);
      const RavBFilePath cutPath(cut.c_str());
      ASSERT_EQ(generic.OpenFile(&cutPath, nullptr, 0), 0);
      ASSERT_EQ(generic.SelectImage(0), 0);
      if (generic.BeginRead() == 0) {
        int32_t read = 0, got = 0;
        while (read < layout.height && generic.ReadLines(1, &got, nullptr) != nullptr) read += got;
        EXPECT_EQ(read, rows);
        EXPECT_EQ(got, 0);
        EXPECT_EQ(generic.GetErrorNo(), kNoCore);
        generic.EndRead();
      } else {
        EXPECT_EQ(rows, 0);  // no row decoded: the lines do not begin
      }
      generic.CloseFile();
      // The engine's reader fails at that row.
      RavBMDeviceAccess devices;
      RavBGIORAccessAllNoExifDLL readers;
      RavNImageFileIORead reader(&devices, &readers, 0);
      ASSERT_EQ(reader.Open(cut.c_str()), 0);
      int32_t delivered = 0;
      if (reader.BeginRead(32, 0, -1) == 0) {
        while (delivered < layout.height && reader.ReadLine() != nullptr) ++delivered;
        reader.EndRead();
      }
      EXPECT_EQ(delivered, rows);
      reader.Close();
    }
  }
}

TEST(GifDecoderCodes, StreamsDecodeAndDamageEndsTheImage) {
  // Minimum code size 2: clear 4, end 5, first free 6, codes of 3 bits.
  HandGif gif;
  // Entry 6 = "1 1", entry 7 makes the codes 4 bits wide, entry 8 = "1 1 0";
  // the pixel past the last row is dropped.
  gif.codes = {{4, 3}, {1, 3}, {1, 3}, {6, 3}, {0, 4}, {0, 4}, {8, 4}, {5, 4}};
  HandRead read = DecodeHand(gif);
  ASSERT_EQ(read.begin, 0);
  EXPECT_EQ(read.rows, (std::vector<uint8_t>{1, 1, 1, 1, 0, 0, 1, 1}));

  // A first code that is not a clear code is a root and adds nothing.
  gif.codes = {{1, 3}, {0, 3}, {6, 3}, {1, 4}, {0, 4}, {1, 4}, {1, 4}, {5, 4}};
  read = DecodeHand(gif);
  ASSERT_EQ(read.begin, 0);
  EXPECT_EQ(read.rows, (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 1, 1}));

  // An image that ends before its last row (a code beyond the table, the
  // end code early, the data cut) gives the rows decoded, then the damaged
  // status at the first row it never reached; none decoded, none at all.
  struct Damaged {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> codes;
    int32_t begin;
    std::vector<uint8_t> rows;
  };
  const Damaged damaged[] = {
      {"past the table", {{4, 3}, {1, 3}, {0, 3}, {1, 3}, {0, 4}, {12, 4}, {1, 4}, {5, 4}}, 0, {1, 0, 1, 0}},
      {"first code unknown", {{6, 3}, {1, 3}, {5, 3}}, kNoCore, {}},
      {"non-root after clear", {{4, 3}, {6, 3}, {1, 3}, {1, 3}, {5, 3}}, kNoCore, {}},
      // Clears repeat, and end right after a clear ends the image.
      {"clear clear", {{4, 3}, {4, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 4}, {4, 4}, {5, 3}}, 0, {1, 1, 1, 1}},
      // The data end inside the second row, with no end code.
      {"cut in the second row", {{4, 3}, {1, 3}, {1, 3}, {6, 3}, {0, 4}}, 0, {1, 1, 1, 1}},
      {"end code in the first row", {{4, 3}, {1, 3}, {5, 3}}, kNoCore, {}},
  };
  for (const Damaged& d : damaged) {
    SCOPED_TRACE(d.what);
    gif.codes = d.codes;
    read = DecodeHand(gif);
    EXPECT_EQ(read.begin, d.begin);
    if (d.begin == 0) {
      EXPECT_EQ(read.rows, d.rows);
      EXPECT_EQ(read.lines, kNoCore);
    }
  }

  // Code sizes of 12 and above cannot be coded.
  for (const int32_t size : {12, 200, 255}) {
    gif.minimumCodeSize = size;
    gif.codes = {{0, 8}};
    EXPECT_EQ(DecodeHand(gif).begin, kNoCore) << size;
  }
}

TEST(GifDecoderCodes, ShortControlBlockKeepsTransparencyAndLinesAreChecked) {
  HandGif gif;
  gif.before = {0x21, 0xF9, 4, 1, 0, 0, 1, 0,  // transparent index 1
                0x21, 0xF9, 2, 0, 0, 0};       // two bytes only: no index in it
  gif.codes = {{4, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 4}, {1, 4}, {1, 4}, {1, 4}, {1, 4}, {5, 4}};
  const std::vector<uint8_t> bytes = gif.Bytes();
  RavTestBytesFio fio(bytes);
  RavBGDgif core(fio.get());
  ASSERT_EQ(core.Open(), 0);
  int32_t value = 0;
  ASSERT_EQ(core.GetProperty(17, &value, 0, 0, -1), 0);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(core.GetProperty(18, &value, 0, 0, -1), 0);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(core.BeginLines(0, -1), 0);
  EXPECT_EQ(core.GetProperty(18, &value, 0, 0, -1), 0);
  EXPECT_EQ(value, 1);
  uint8_t row[4];
  EXPECT_EQ(core.SeekLine(3), kBadArgument);
  EXPECT_EQ(core.SeekLine(-1), kBadArgument);
  EXPECT_EQ(core.SeekLine(1), 0);
  EXPECT_EQ(core.ReadLine(row), 0);
  EXPECT_EQ(core.ReadLine(row), kPastEnd);
  EXPECT_EQ(core.SeekLine(2), 0);
  EXPECT_EQ(core.ReadLine(row), kPastEnd);
  EXPECT_EQ(core.EndLines(), 0);
  EXPECT_EQ(core.ReadLine(row), kNotReading);
  // A second pass decodes anew.
  ASSERT_EQ(core.BeginLines(0, -1), 0);
  EXPECT_EQ(core.ReadLine(row), 0);
  EXPECT_EQ(row[0], 1);
  EXPECT_EQ(core.Close(), 0);
  EXPECT_EQ(core.Close(), kNotOpen);
}

TEST(GifEncoderCore, RefusesEverything) {
  RavBGEgif core(nullptr);
  EXPECT_EQ(core.Open(1), -1);
  EXPECT_EQ(core.IsOpen(), 0);
  int32_t count = 0;
  EXPECT_EQ(core.GetProperty(2, &count, 0, 0, -1), -1);
  EXPECT_EQ(core.SetBitmapInfo(nullptr, 0, 0) == 0, false);
}

}  // namespace
