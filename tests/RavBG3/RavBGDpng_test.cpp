/*
 * Decodes PNG files with the decoder core and compares the pixels with libpng's, then checks the
 * encoder core by taking its output file apart chunk by chunk. Most decoder tests write a file
 * into the fixture's temporary folder and hand its path to ExpectSameAsLibpng, which reads it with
 * both sides. DecodeWithCore drives the core in the order it needs: open, image info, begin lines,
 * palette, one read per row, end, close. The encoder test runs the mirror sequence and reads the
 * file only after Close.
 */
#include "RavBG3/RavBGDpng.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "RavBG3/RavBGEpng.h"
#include "RavBG3/RavBReadBGFio.h"
#include "support/RavTestImageFiles.h"
#include "support/RavTestTempDir.h"

using namespace RavBGStatus;

namespace {

// A file that cannot be opened comes back as an empty vector, the same as an empty file.
std::vector<uint8_t> ReadPngBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement; a decoder
  // may open the path straight afterwards.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The image a core decodes, as red, green, blue, alpha; *bits its depth.
bool DecodeWithCore(RavBGDecodeBase& core, RavTestRgbaImage& image, int32_t* bits) {
  int32_t rowBytes = 0;
  if (core.Open() != 0 ||
      core.GetImageInfo(&image.width, &image.height, &rowBytes, bits, nullptr, 0, -1) != 0 ||
      core.BeginLines(0, -1) != 0) {
    return false;
  }
  std::vector<uint8_t> palette(4 * 256, 0);
  const int32_t count = core.GetPaletteCount(0, -1);
  // The count is checked before GetPalette runs because the buffer holds 256 entries of four bytes
  // and no size is passed. Images above 8 bits skip the palette altogether.
  if (*bits <= 8 && (count < 1 || count > 256 || core.GetPalette(palette.data(), 0, -1) != 0)) return false;
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  image.pixels.clear();
  for (int32_t y = 0; y < image.height; ++y) {
    if (core.ReadLine(row.data()) != 0) return false;
    for (int32_t x = 0; x < image.width; ++x) {
      if (*bits <= 8) {
        // Pixels are packed from the high bits down. At 4 bits, x = 0 shifts by 4 and x = 1 by 0;
        // at 1 bit, x = 10 lies in byte 1 and shifts by 8 - 1 - 2 = 5. The mask then keeps one
        // index.
        const int32_t shift = *bits == 8 ? 0 : 8 - *bits - (x * *bits) % 8;
        const uint8_t index = static_cast<uint8_t>((row[size_t(x * *bits / 8)] >> shift) & ((1 << *bits) - 1));
        const uint8_t* c = &palette[4u * index];
        // Palette entries and pixels arrive as blue, green, red, so bytes 2, 1, 0 give the order
        // of the libpng image. Palette colours count as opaque.
        image.pixels.insert(image.pixels.end(), {c[2], c[1], c[0], 255});
      } else {
        const uint8_t* p = &row[size_t(x * (*bits / 8))];
        image.pixels.insert(image.pixels.end(), {p[2], p[1], p[0], *bits == 32 ? p[3] : uint8_t{255}});
      }
    }
  }
  // One read beyond the last row has to answer kPastEnd, so each successful decode also proves
  // that the core knows where the image ends.
  return core.ReadLine(row.data()) == kPastEnd && core.EndLines() == 0 && core.Close() == 0;
}

// Our pixels against libpng's; alpha only where our image keeps it.
void ExpectSameAsLibpng(const std::string& path, int32_t expectedBits) {
  RavTestRgbaImage expected;
  // A failed ASSERT here leaves only this function; the calling loop goes on to its next case.
  ASSERT_TRUE(RavTestReadPngRgba(path, expected));
  RavBGDpng core(path.c_str());
  RavTestRgbaImage got;
  int32_t bits = 0;
  ASSERT_TRUE(DecodeWithCore(core, got, &bits));
  EXPECT_EQ(bits, expectedBits);
  ASSERT_EQ(got.width, expected.width);
  ASSERT_EQ(got.height, expected.height);
  for (int32_t y = 0; y < got.height; ++y) {
    for (int32_t x = 0; x < got.width; ++x) {
      // Below 32 bits the core delivers no alpha, and DecodeWithCore filled in 255 itself, so
      // comparing that byte would test nothing about the core.
      const size_t compared = bits == 32 ? 4 : 3;
      ASSERT_EQ(std::vector<uint8_t>(got.At(x, y), got.At(x, y) + compared),
                std::vector<uint8_t>(expected.At(x, y), expected.At(x, y) + compared))
          << "pixel " << x << ", " << y;
    }
  }
}

using RavBGDpngFiles = RavTestTempDirFixture;

}  // namespace

TEST_F(RavBGDpngFiles, LibpngFilesDecodeAsLibpngDoes) {
  struct Case {
    const char* name;
    RavTestPngLayout layout;
    // The depth the core should deliver, which can differ from the stored one: 2-bit samples come
    // out at 4 bits, 16-bit grey as 24-bit colour, and images with transparency at 32 bits.
    int32_t bits;
  };
  // Only four alphas for palettes of 10 and 16 entries: PNG treats the entries beyond the tRNS
  // table as opaque, so these cases cover both sides of the table's end.
  const std::vector<uint8_t> alphas = {0, 128, 255, 7};
  const Case cases[] = {
      {"grey 1", {13, 3, 0, 1, false, 0, {}, -1}, 1},
      {"grey 2", {9, 3, 0, 2, false, 0, {}, -1}, 4},
      {"grey 4", {9, 3, 0, 4, false, 0, {}, -1}, 4},
      {"grey 8", {9, 3, 0, 8, false, 0, {}, -1}, 8},
      {"grey 16", {9, 3, 0, 16, false, 0, {}, -1}, 24},
      {"grey 8 with tRNS", {9, 3, 0, 8, false, 0, {}, 50}, 32},
      {"grey 2 with tRNS", {9, 3, 0, 2, false, 0, {}, 1}, 32},
      // Two samples share a high byte; only the one equal in 16 bits is clear.
      {"grey 16 with tRNS", {9, 3, 0, 16, false, 0, {}, 0x1234 + 4099}, 32},
      {"palette 1", {13, 3, 3, 1, false, 2, {}, -1}, 1},
      {"palette 2", {9, 3, 3, 2, false, 4, {}, -1}, 4},
      {"palette 4 with 5 entries", {9, 3, 3, 4, false, 5, {}, -1}, 4},
      {"palette 8 with 10 entries", {9, 3, 3, 8, false, 10, {}, -1}, 8},
      {"palette 1 with tRNS", {13, 3, 3, 1, false, 2, {0}, -1}, 32},
      {"palette 4 with tRNS", {9, 3, 3, 4, false, 16, alphas, -1}, 32},
      {"palette 8 with tRNS, short table", {9, 3, 3, 8, false, 10, alphas, -1}, 32},
      {"RGB 8", {7, 3, 2, 8, false, 0, {}, -1}, 24},
      {"RGB 16", {7, 3, 2, 16, false, 0, {}, -1}, 24},
      {"RGBA 8", {7, 3, 6, 8, false, 0, {}, -1}, 32},
      {"RGBA 16", {7, 3, 6, 16, false, 0, {}, -1}, 32},
      {"grey alpha 8", {7, 3, 4, 8, false, 0, {}, -1}, 32},
      {"grey alpha 16", {7, 3, 4, 16, false, 0, {}, -1}, 32},
      {"Adam7 palette 4", {11, 9, 3, 4, true, 16, {}, -1}, 4},
      {"Adam7 RGBA 16", {11, 9, 6, 16, true, 0, {}, -1}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tempFile("case.png");
    ASSERT_TRUE(RavTestWritePng(path, c.layout));
    ExpectSameAsLibpng(path, c.bits);
  }
}

TEST_F(RavBGDpngFiles, ColourKeysOfEveryDepthBecomeAlphaAsLibpngExpandsThem) {
  // A tRNS colour key (the colour of one pixel of the pattern) on low-bit
  // grey and on RGB, interlaced and not: the image is delivered with alpha,
  // clear exactly where libpng's png_set_tRNS_to_alpha makes it clear.
  struct Case {
    const char* name;
    RavTestPngLayout layout;
  };
  const Case cases[] = {
      {"grey 1", {13, 5, 0, 1, false, 0, {}, -1, 3}},
      {"grey 2", {13, 5, 0, 2, false, 0, {}, -1, 3}},
      {"grey 4", {13, 5, 0, 4, false, 0, {}, -1, 3}},
      {"grey 4 Adam7", {13, 11, 0, 4, true, 0, {}, -1, 20}},
      {"RGB 8", {13, 5, 2, 8, false, 0, {}, -1, 7}},
      {"RGB 8 Adam7", {13, 11, 2, 8, true, 0, {}, -1, 40}},
      {"RGB 16", {13, 5, 2, 16, false, 0, {}, -1, 7}},
      {"RGB 16 Adam7", {13, 11, 2, 16, true, 0, {}, -1, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tempFile("key.png");
    ASSERT_TRUE(RavTestWritePng(path, c.layout));
    RavTestRgbaImage expanded;
    ASSERT_TRUE(RavTestReadPngRgba(path, expanded));
    int32_t clear = 0;
    // Alpha is the fourth byte of a pixel, at 4 * i + 3; the comparison adds 1 for a clear pixel
    // and 0 for another.
    for (int32_t i = 0; i < expanded.width * expanded.height; ++i) clear += expanded.pixels[4 * size_t(i) + 3] == 0;
    // With no clear pixel, or nothing but clear ones, a decoder that ignored the key or cleared
    // the whole image could pass, so the pattern must contain both kinds.
    ASSERT_GT(clear, 0);
    ASSERT_LT(clear, expanded.width * expanded.height);
    ExpectSameAsLibpng(path, 32);
  }
}

TEST_F(RavBGDpngFiles, ImageMagickFilesDecodeAsLibpngDoes) {
  struct Case {
    const char* options;
    int32_t bits;
  };
  const Case cases[] = {
      {"PNG24:", 24},
      {"PNG32:", 32},
      {"-interlace PNG PNG48:", 24},
      {"PNG64:", 32},
      {"-type Grayscale -depth 16 PNG:", 24},
      {"-transparent red PNG8:", 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string path = tempFile("magick.png");
    std::string options = c.options;
    // The format prefix has to be joined to the file name, while settings stand before it.
    // "-interlace PNG PNG48:" splits at its last space into "-interlace PNG " and "PNG48:";
    // "PNG24:" has no space and leaves the settings empty.
    const size_t split = options.rfind(' ');
    const std::string settings = split == std::string::npos ? "" : options.substr(0, split + 1);
    const std::string format = split == std::string::npos ? options : options.substr(split + 1);
    ASSERT_EQ(RavTestRun("convert-im6.q16 -size 12x40 gradient:red-blue " + settings + format + "'" + path + "'"), 0);
    ExpectSameAsLibpng(path, c.bits);
  }
}

TEST_F(RavBGDpngFiles, TwoBitGreyIsAFourEntryRampAtFourBits) {
  const std::string path = tempFile("grey2.png");
  ASSERT_TRUE(RavTestWritePng(path, {6, 2, 0, 2, false, 0, {}, -1}));
  RavBGDpng core(path.c_str());
  ASSERT_EQ(core.Open(), 0);
  int32_t bits = 0;
  // Outputs the caller does not want may be null; only the depth is asked for here.
  ASSERT_EQ(core.GetImageInfo(nullptr, nullptr, nullptr, &bits, nullptr, 0, -1), 0);
  EXPECT_EQ(bits, 4);
  ASSERT_EQ(core.GetPaletteCount(0, -1), 4);
  uint8_t palette[16] = {};
  ASSERT_EQ(core.GetPalette(palette, 0, -1), 0);
  // Four grey levels spread over 0 to 255 lie 255 / 3 = 85 apart: 0, 85, 170, 255. One channel is
  // looked at, the green byte.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(palette[4 * i + 1], 85 * i);
  // The header size counts the four palette entries in use, 4 * 4 = 16 bytes, not the sixteen that
  // 4-bit indices could address.
  EXPECT_EQ(core.GetHeaderSize(0, -1), 40 + 16);
}

TEST_F(RavBGDpngFiles, MemoryFileObjectAndRefusedFiles) {
  const std::string path = tempFile("rgb.png");
  ASSERT_TRUE(RavTestWritePng(path, {7, 3, 2, 8, false, 0, {}, -1}));
  const std::vector<uint8_t> bytes = ReadPngBytes(path);
  // Reader, adaptor and core each take a pointer to the one before, so this order of declaration
  // matters: destruction runs backwards and the core goes first.
  RavBMRead_Mem memory;
  ASSERT_EQ(memory.Open(nullptr, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  RavBReadBGFio fio(&memory);
  RavBGDpng fromMemory(&fio);
  RavTestRgbaImage got;
  RavTestRgbaImage expected;
  int32_t bits = 0;
  ASSERT_TRUE(DecodeWithCore(fromMemory, got, &bits));
  ASSERT_TRUE(RavTestReadPngRgba(path, expected));
  EXPECT_EQ(got.pixels, expected.pixels);

  // The signature, then a first chunk cut short.
  const std::string cut = tempFile("cut.png");
  // Twenty bytes are the 8 of the signature, 8 of chunk length and type, and the 4 of the width;
  // the height is already missing.
  WriteBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20));
  RavBGDpng truncated(cut.c_str());
  EXPECT_EQ(truncated.Open(), kNoCore);
  EXPECT_EQ(truncated.IsOpen(), 0);
  RavBGDpng missing(tempFile("none.png").c_str());
  // A file that is not there gives a different code from one that is there but cannot be decoded.
  EXPECT_EQ(missing.Open(), kIoFailed);

  // A header claiming far more pixels than its image data can hold.
  std::vector<uint8_t> huge = bytes;
  const uint8_t size[8] = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};  // 60000 x 60000
  // The IHDR data starts at 8 + 4 + 4 = 16 with width and height, four big-endian bytes each;
  // 0xEA60 is 60000.
  std::memcpy(&huge[16], size, 8);
  // A chunk's CRC covers its type and data, here 4 + 13 = 17 bytes from offset 12, and is stored
  // at 29, high byte first. It is renewed so that the refusal comes from the size and not from a
  // bad checksum.
  const uLong crc = crc32(0, &huge[12], 17);
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  const std::string claimed = tempFile("huge.png");
  WriteBytes(claimed, huge);
  RavBGDpng tooLarge(claimed.c_str());
  EXPECT_EQ(tooLarge.Open(), kNoMemory);
}

// The encoder.

namespace {

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// Splits a PNG file into its chunks, starting after the 8-byte signature. A chunk has 12 bytes
// besides its data: length, type and CRC. IHDR at 8 with 13 data bytes puts the next chunk at 8 +
// 12 + 13 = 33. A chunk that runs past the end stops the walk, and the CRCs are left to pngcheck.
std::vector<Chunk> Chunks(const std::vector<uint8_t>& file) {
  std::vector<Chunk> chunks;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | file[at + 2] << 8 | file[at + 3];
    if (at + 12 + length > file.size()) break;
    chunks.push_back({std::string(file.begin() + long(at + 4), file.begin() + long(at + 8)),
                      std::vector<uint8_t>(file.begin() + long(at + 8), file.begin() + long(at + 8 + length))});
    at += 12 + length;
  }
  return chunks;
}

// Reads four bytes, high byte first; the caller must make sure that at + 3 is inside the vector.
// The bytes are widened before the shift so that values from 0x80 up do not reach the sign bit of
// an int.
uint32_t Big32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

}  // namespace

TEST_F(RavBGDpngFiles, EncoderWritesTheFixedChunksUnfilteredRowsAndReadsBack) {
  struct Case {
    int32_t bits;
    int32_t paletteEntries;
  };
  for (const Case c : {Case{8, 16}, Case{24, 0}}) {
    SCOPED_TRACE(c.bits);
    const std::string path = tempFile("out.png");
    constexpr int32_t kWidth = 5;
    constexpr int32_t kHeight = 3;
    RavBGEpng core(path.c_str());
    ASSERT_EQ(core.Open(1), 0);
    ASSERT_EQ(core.SetImage(kWidth, kHeight, c.bits, 0), 0);
    std::vector<uint8_t> palette(4 * static_cast<size_t>(c.paletteEntries));
    // Neighbouring bytes differ, so swapped channels show. Entry 1 becomes 4 * 13 + 1 = 53, then
    // 66 and 79, and the PLTE chunk must hold it as 79, 66, 53.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 13 + 1);
    ASSERT_EQ(core.SetPalette(palette.data(), static_cast<int32_t>(palette.size())), 0);
    const RavBGResolution resolution{1, 72, 96};
    ASSERT_EQ(core.SetProperty(5, &resolution, 0, 0, -1), 0);
    ASSERT_EQ(core.WriteHeader(0), 0);
    const int32_t rowBytes = core.GetLineBytes();
    std::vector<uint8_t> rows(static_cast<size_t>(rowBytes * kHeight));
    // Values stay below 16 so that at 8 bits each is an index into the sixteen entries given.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>((i * 7) % 16);
    for (int32_t y = 0; y < kHeight; ++y) ASSERT_EQ(core.WriteLine(&rows[size_t(y * rowBytes)]), 0);
    // A fourth row is refused, and the refusal must not spoil the Finish that follows.
    EXPECT_EQ(core.WriteLine(rows.data()), kPastEnd);
    ASSERT_EQ(core.Finish(), 0);
    ASSERT_EQ(core.Close(), 0);

    std::string report;
    EXPECT_EQ(RavTestRun("pngcheck -v '" + path + "'", &report), 0) << report;
    const std::vector<uint8_t> file = ReadPngBytes(path);
    const std::vector<Chunk> chunks = Chunks(file);
    std::vector<std::string> types;
    for (const Chunk& chunk : chunks) types.push_back(chunk.type);
    if (c.bits == 8) {
      EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "pHYs", "IDAT", "IEND"}));
      // The file gets a full table of 256 entries although only 16 were set.
      ASSERT_EQ(chunks[1].data.size(), 3u * 256);
      // Entry 1 (blue 5, green 6, red 7 as given) and the black tail.
      EXPECT_EQ(std::vector<uint8_t>(chunks[1].data.begin() + 3, chunks[1].data.begin() + 6),
                (std::vector<uint8_t>{palette[6], palette[5], palette[4]}));
      for (size_t i = 3 * 16; i < chunks[1].data.size(); ++i) ASSERT_EQ(chunks[1].data[i], 0) << i;
    } else {
      EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
    }
    const Chunk& phys = chunks[c.bits == 8 ? 2 : 1];
    // PNG stores pixels per metre: 72 per inch is 72 / 0.0254 = 2834.6 and 96 is 3779.5. Both are
    // cut to whole numbers, not rounded.
    EXPECT_EQ(Big32(phys.data, 0), 2834u);
    EXPECT_EQ(Big32(phys.data, 4), 3779u);
    EXPECT_EQ(phys.data[8], 1);

    // Filter type 0 on every row.
    const size_t pngRow = size_t(kWidth) * (c.bits / 8);
    // The 16 spare bytes let an overlong stream unpack, so that it shows up as a wrong rawSize. At
    // 24 bits the exact size is (15 + 1) * 3 = 48.
    std::vector<uint8_t> raw((pngRow + 1) * kHeight + 16);
    uLongf rawSize = raw.size();
    const Chunk& idat = chunks[c.bits == 8 ? 3 : 2];
    // This works on one chunk because the list of types above allows a single IDAT, which then
    // holds the whole zlib stream.
    ASSERT_EQ(uncompress(raw.data(), &rawSize, idat.data.data(), idat.data.size()), Z_OK);
    ASSERT_EQ(rawSize, (pngRow + 1) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y) EXPECT_EQ(raw[(pngRow + 1) * size_t(y)], 0);
    // Stored rows: indices as given; colours red, green, blue.
    for (int32_t y = 0; y < kHeight; ++y) {
      for (size_t i = 0; i < pngRow; ++i) {
        // Mirrors the position inside each group of three: output bytes 3, 4, 5 come from source
        // bytes 5, 4, 3.
        const size_t source = c.bits == 8 ? i : i - i % 3 + (2 - i % 3);
        // The + 1 steps over the filter byte. Source rows are rowBytes apart, which can be more
        // than pngRow.
        EXPECT_EQ(raw[(pngRow + 1) * size_t(y) + 1 + i], rows[size_t(y * rowBytes) + source]);
      }
    }
  }
}

// Walks one core through its states, with each call made too early or twice. Open succeeds
// although the folder does not exist; the path first matters in Finish.
TEST(RavBGEpng, RefusesDepthsAndStateErrors) {
  RavBGEpng core("/nonexistent/folder/x.png");
  EXPECT_EQ(core.WriteHeader(0), kNotOpen);
  EXPECT_EQ(core.Open(2), kBadArgument);
  ASSERT_EQ(core.Open(1), 0);
  EXPECT_EQ(core.Open(1), kAlreadyOpen);
  EXPECT_EQ(core.SetImage(4, 4, 32, 0), kBadArgument);
  // The refused depth leaves the core open, so the image can be set again.
  ASSERT_EQ(core.SetImage(4, 4, 24, 0), 0);
  EXPECT_EQ(core.Finish(), kNotWriting);
  uint8_t row[12] = {};
  // A row before the header answers kNotReading, whereas Finish at the same point answers
  // kNotWriting.
  EXPECT_EQ(core.WriteLine(row), kNotReading);
  ASSERT_EQ(core.WriteHeader(0), 0);
  EXPECT_EQ(core.WriteHeader(0), kAlreadyWriting);
  EXPECT_EQ(core.Finish(), kLibraryFailed);  // the file cannot be created
}
