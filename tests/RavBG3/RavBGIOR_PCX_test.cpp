/*
 * Checks the PCX and DCX reader and writer against each other and against ImageMagick. Helpers
 * build bitmap headers and patterned rows, pass them through the writer into memory and flatten a
 * read result to blue, green, red, so that files of differing depth can be compared pixel by
 * pixel. Further tests look at stored bytes directly: the run coding, header fields, the inversion
 * of 1-bit rows and the page table of a DCX. Mode 0 stands for PCX and mode 1 for DCX in both
 * classes.
 */
#include "RavBG3/RavBGIOR_PCX.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/RavTestImageMagick.h"
#include "support/RavTestMemoryWriter.h"
#include "support/RavTestReaderDrive.h"
#include "support/RavTestTempDir.h"

namespace {

// A top-down BITMAPINFO with the given colours (blue, green, red each).
std::vector<uint8_t> Info(int32_t width, int32_t height, int32_t bits, const std::vector<uint8_t>& bgr = {}) {
  const size_t colours = bgr.size() / 3;
  // Four bytes per colour but only three are copied below, so the fourth stays 0 as a BITMAPINFO
  // colour table wants it. Without colours the result is the bare 40-byte header.
  std::vector<uint8_t> info(40 + 4 * colours, 0);
  RavBBitmapInfoHeader h{};
  h.biSize = 40;
  h.biWidth = width;
  // Stored negative for rows from the top down. Write negates it again to get the row count.
  h.biHeight = -height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<uint16_t>(bits);
  h.biClrUsed = static_cast<uint32_t>(colours);
  h.biXPelsPerMeter = h.biYPelsPerMeter = 2835;
  std::memcpy(info.data(), &h, 40);
  for (size_t i = 0; i < colours; ++i) std::memcpy(info.data() + 40 + 4 * i, bgr.data() + 3 * i, 3);
  return info;
}

// Rows of a test picture in DIB layout.
std::vector<uint8_t> Rows(int32_t width, int32_t height, int32_t bits) {
  // Rounds a row up to whole 32-bit units: 11 pixels of 4 bits are 44 bits, which take 8 bytes,
  // and 11 pixels of 24 bits take 36.
  const int32_t stride = (width * bits + 31) / 32 * 4;
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * height);
  // Without the i / 5 term the pattern would repeat after 256 bytes, and rows that far apart could
  // be swapped unnoticed.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>((i * 37 + i / 5) & 0xFF);
  return rows;
}

// One page as the writer takes it: info is a header with its colour table, and rows must hold the
// full padded size that this header describes.
struct Page {
  std::vector<uint8_t> info;
  std::vector<uint8_t> rows;
};

// Writes the pages through the writer (mode 0 PCX, 1 DCX).
std::vector<uint8_t> Write(int32_t mode, const std::vector<Page>& pages) {
  // Shows the order the writer is driven in: device, page count, then begin, header, rows and end
  // for a page, and CloseFile last. The bytes are taken only after CloseFile has returned.
  RavBGIOW_PCX writer(mode);
  RavTestMemoryWriter bytes;
  EXPECT_EQ(writer.OpenDevice(&bytes), 0);
  EXPECT_EQ(writer.SetPageCount(static_cast<int32_t>(pages.size())), 0);
  for (size_t p = 0; p < pages.size(); ++p) {
    EXPECT_EQ(writer.BeginPage(static_cast<int32_t>(p)), 0);
    const auto* header = reinterpret_cast<const RavBBitmapInfoHeader*>(pages[p].info.data());
    EXPECT_EQ(writer.SetHeader(header, static_cast<int32_t>(pages[p].info.size())), 0);
    int32_t written = 0;
    EXPECT_EQ(writer.WriteLines(-header->biHeight, &written, pages[p].rows.data()), 0);
    EXPECT_EQ(written, -header->biHeight);
    EXPECT_EQ(writer.EndPage(), 0);
  }
  EXPECT_EQ(writer.CloseFile(), 0);
  return bytes.data;
}

// Blue, green, red of every pixel, top row first.
std::vector<uint8_t> Pixels(const RavTestReadResult& r) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < r.height; ++y) {
    for (int32_t x = 0; x < r.width; ++x) {
      // Pixel gives a colour, not an index, so results of different depths can be compared.
      const std::vector<uint8_t> p = r.Pixel(x, y);
      out.insert(out.end(), p.begin(), p.begin() + 3);
    }
  }
  return out;
}

uint32_t PcxLe32(const std::vector<uint8_t>& b, size_t at) {
  // The bytes are widened before shifting, because a byte of 0x80 or more shifted by 24 would not
  // fit a signed int.
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

class RavBGIOR_PCX_Files : public RavTestTempDirFixture {};

}  // namespace

TEST_F(RavBGIOR_PCX_Files, ImageMagickFilesReadEqual) {
  struct Case {
    const char* target;
    const char* options;
    int32_t mode;
    int32_t pages;
  };
  const Case cases[] = {
      {"pcx", "-type Palette", 0, 1},
      {"pcx", "-type TrueColor", 0, 1},
      {"dcx", "-type TrueColor \\( +clone -negate \\) \\( +clone -flop \\)", 1, 3},
  };
  for (const Case& c : cases) {
    const std::string path = tempFile(std::string("im.") + c.target);
    ASSERT_TRUE(RavTestImageMagickMake(13, 4, c.options, std::string(c.target) + ":" + path)) << c.options;
    const std::vector<uint8_t> bytes = RavTestReadFile(path);
    for (int32_t page = 0; page < c.pages; ++page) {
      std::vector<uint8_t> expected;
      // The bracketed number after the path is ImageMagick's way to pick one page of a file.
      ASSERT_TRUE(RavTestImageMagickDecode(path + "[" + std::to_string(page) + "]", "", "rgb", nullptr, nullptr,
                                           expected));
      RavBGIOR_PCX reader(c.mode);
      // Page 1 is read with the bottom row first and into a caller's buffer; pages 0 and 2 are
      // read top row first from the reader's own memory.
      const RavTestReadResult r = RavTestReadImage(reader, bytes, page, 1 + page % 2, page == 1);
      ASSERT_TRUE(r.ok()) << c.options << " page " << page << " error " << r.errorNo;
      std::vector<uint8_t> got = Pixels(r);
      if (page % 2 == 1) {  // read bottom row first
        std::vector<uint8_t> flipped;
        // Pixels lists rows as they were delivered, so the upward page is turned over before it is
        // compared with ImageMagick's top-down output.
        for (int32_t y = r.height - 1; y >= 0; --y) {
          flipped.insert(flipped.end(), got.begin() + 3 * r.width * y, got.begin() + 3 * r.width * (y + 1));
        }
        got = flipped;
      }
      EXPECT_EQ(got, RavTestRgbToBgr(expected)) << c.options << " page " << page;
    }
  }
}

TEST_F(RavBGIOR_PCX_Files, ShortImageDataFailsAsImageMagickReportsIt) {
  // Pages whose coded lines end before the last row: image data short
  // before an intact palette block, or the file cut inside the image data.
  // ImageMagick reports them truncated; the page fails with the read error
  // instead of decoding rows from the palette bytes or from nothing.
  for (const char* type : {"-type Palette", "-type TrueColor"}) {
    const std::string path = tempFile("whole.pcx");
    ASSERT_TRUE(RavTestImageMagickMake(37, 23, type, "pcx:" + path));
    const std::vector<uint8_t> whole = RavTestReadFile(path);
    const bool palette = std::string(type) == "-type Palette";
    // A 256-colour PCX ends with a 769-byte block, one marker byte and 256 x 3 colour bytes, which
    // is not image data.
    const size_t dataEnd = whole.size() - (palette ? 769 : 0);
    // Ensures that the cut at 128 + 200 bytes really falls within the image data and not at its
    // end or in the palette.
    ASSERT_GT(dataEnd, 128u + 200u);
    std::vector<std::pair<const char*, std::vector<uint8_t>>> variants;
    if (palette) {
      // Takes 40 bytes out just ahead of the palette block, which is then put back at the end of
      // the file, where a reader looks for it.
      std::vector<uint8_t> shortData(whole.begin(), whole.begin() + static_cast<long>(dataEnd - 40));
      shortData.insert(shortData.end(), whole.begin() + static_cast<long>(dataEnd), whole.end());
      variants.push_back({"40 bytes short before the palette block", shortData});
    }
    variants.push_back({"cut in the image data", std::vector<uint8_t>(whole.begin(), whole.begin() + 128 + 200)});
    for (const auto& [what, bytes] : variants) {
      SCOPED_TRACE(std::string(type) + ", " + what);
      const std::string cut = tempFile("cut.pcx");
      ASSERT_TRUE(RavTestWriteFile(cut, bytes));
      std::vector<uint8_t> ignored;
      EXPECT_FALSE(RavTestImageMagickDecode(cut, "", "rgb", nullptr, nullptr, ignored));
      RavBGIOR_PCX reader(0);
      const RavTestReadResult r = RavTestReadImage(reader, bytes);
      EXPECT_EQ(r.selectStatus, -1);
      EXPECT_EQ(r.errorNo, 10004);
    }
    RavBGIOR_PCX reader(0);
    // The uncut file has to read, which shows that the failures above come from the missing bytes
    // alone.
    EXPECT_TRUE(RavTestReadImage(reader, whole).ok()) << type;
  }
}

TEST_F(RavBGIOR_PCX_Files, OurFilesReadInImageMagickAsTheSource) {
  std::vector<uint8_t> grey16;
  for (int i = 0; i < 16; ++i) grey16.insert(grey16.end(), {uint8_t(i * 17), uint8_t(255 - i * 9), uint8_t(i * 3)});
  std::vector<uint8_t> palette256;
  // The first channel differs in each of the 256 entries, so a wrong index always gives a wrong
  // colour.
  for (int i = 0; i < 256; ++i) palette256.insert(palette256.end(), {uint8_t(i), uint8_t(i * 7), uint8_t(255 - i)});
  struct Case {
    const char* name;
    int32_t bits;
    std::vector<uint8_t> colours;
  };
  const Case cases[] = {{"4-bit", 4, grey16}, {"8-bit", 8, palette256}, {"24-bit", 24, {}}};
  std::vector<Page> dcxPages;
  for (const Case& c : cases) {
    // 11 pixels fill neither a whole 4-byte unit nor, at 4 bits, a whole byte, so row fill is part
    // of what is tested.
    Page page{Info(11, 3, c.bits, c.colours), Rows(11, 3, c.bits)};
    dcxPages.push_back(page);
    const std::vector<uint8_t> file = Write(0, {page});
    const std::string path = tempFile("ours.pcx");
    ASSERT_TRUE(RavTestWriteFile(path, file));
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(RavTestImageMagickDecode(path, "", "rgb", nullptr, nullptr, decoded)) << c.name;
    // The source as our reader of the written page gives it back.
    RavBGIOR_PCX reader(0);
    const RavTestReadResult r = RavTestReadImage(reader, file);
    ASSERT_TRUE(r.ok()) << c.name;
    RavTestReadResult asSource = r;
    // Puts the original rows under the layout and colour table the reader returned. The first
    // comparison below therefore tests the rows, and the one with ImageMagick's decode tests the
    // colours as well.
    asSource.rows = page.rows;
    EXPECT_EQ(Pixels(r), Pixels(asSource)) << c.name;
    EXPECT_EQ(RavTestRgbToBgr(decoded), Pixels(asSource)) << c.name;
  }
  const std::vector<uint8_t> dcx = Write(1, dcxPages);
  EXPECT_EQ(PcxLe32(dcx, 0), 987654321u);
  // The first page follows the table: 4 bytes of magic and 1024 entries of 4 bytes make 4100.
  EXPECT_EQ(PcxLe32(dcx, 4), 4100u);
  const std::string path = tempFile("ours.dcx");
  ASSERT_TRUE(RavTestWriteFile(path, dcx));
  for (int page = 0; page < 3; ++page) {
    // Each page ends where the next begins; the list ends with 0.
    const uint32_t end = page < 2 ? PcxLe32(dcx, 8 + 4 * page) : static_cast<uint32_t>(dcx.size());
    EXPECT_LT(PcxLe32(dcx, 4 + 4 * page), end);
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(RavTestImageMagickDecode(path + "[" + std::to_string(page) + "]", "", "rgb", nullptr, nullptr,
                                         decoded));
    RavTestReadResult asSource;
    asSource.width = 11;
    asSource.height = 3;
    asSource.bits = dcxPages[page].info.size() > 40 || cases[page].bits == 24 ? cases[page].bits : 24;
    asSource.rowBytes = (11 * asSource.bits + 31) / 32 * 4;
    // The colour table is the source's own, so the DCX pages are checked without going through the
    // reader.
    asSource.info = dcxPages[page].info;
    asSource.rows = dcxPages[page].rows;
    EXPECT_EQ(RavTestRgbToBgr(decoded), Pixels(asSource)) << "dcx page " << page;
  }
  // Offset 16 is the fourth entry, the one after the three pages.
  EXPECT_EQ(PcxLe32(dcx, 16), 0u);
}

TEST(RavBGIOR_PCX, CodedBytesAndHeader) {
  std::vector<uint8_t> coded;
  const std::vector<uint8_t> hundred(100, 9);
  RavBGPcxCore::EncodePlane(hundred.data(), 100, coded);
  // A run is coded as 192 plus its length and holds at most 63 bytes. 100 equal bytes split into
  // 63 and 37, coded as 255 and 229.
  EXPECT_EQ(coded, (std::vector<uint8_t>{255, 9, 229, 9}));
  coded.clear();
  const uint8_t singles[] = {70, 63, 192};
  RavBGPcxCore::EncodePlane(singles, 3, coded);
  // A single byte below 64 is stored as it is. 70 and 192 get the prefix 193, a run of one, so
  // here the prefix begins at 64 and not only at 192, where a value could be mistaken for a run.
  EXPECT_EQ(coded, (std::vector<uint8_t>{193, 70, 63, 193, 192}));
  // A 24-bit image 3 wide: 3 bytes per line, three planes.
  const std::vector<uint8_t> file = Write(0, {{Info(3, 1, 24), Rows(3, 1, 24)}});
  ASSERT_GE(file.size(), 128u);
  // Byte 65 is the number of planes, and bytes 66 and 67 are the bytes per line, low byte first.
  EXPECT_EQ(file[65], 3);
  EXPECT_EQ(file[66], 3);
  EXPECT_EQ(file[67], 0);
}

TEST(RavBGIOR_PCX, OneBitFollowsTheLighterColour) {
  // Colour 0 white: rows are inverted, so white reads back as bit 1 (white).
  // Colour 0 a light grey beside a dark red: inverted as well, whole bytes.
  struct Case {
    std::vector<uint8_t> colours;
    uint8_t stored;  // the first byte as stored for a source byte 0x0F
  };
  const Case cases[] = {{{255, 255, 255, 0, 0, 0}, 0xF0},
                        {{0, 0, 0, 255, 255, 255}, 0x0F},
                        {{200, 200, 200, 0, 0, 120}, 0xF0},
                        {{0, 0, 120, 200, 200, 200}, 0x0F}};
  for (const Case& c : cases) {
    // Eight 1-bit pixels fill one byte, and a padded row is four bytes long.
    std::vector<uint8_t> rows(4, 0x0F);
    const std::vector<uint8_t> file = Write(0, {{Info(8, 1, 1, c.colours), rows}});
    ASSERT_GT(file.size(), 128u);
    // Byte 128 is the first after the header. 0x0F is below 64 and stands there itself, while 0xF0
    // needs a run prefix, so 193 appears there when the row was inverted.
    EXPECT_EQ(file[128], c.stored < 64 ? c.stored : 193);
  }
}

TEST(RavBGIOR_PCX, WriterCutsToTheRowsLeft) {
  RavBGIOW_PCX writer(0);
  RavTestMemoryWriter bytes;
  ASSERT_EQ(writer.OpenDevice(&bytes), 0);
  ASSERT_EQ(writer.BeginPage(0), 0);
  const std::vector<uint8_t> info = Info(4, 3, 24);
  ASSERT_EQ(writer.SetHeader(reinterpret_cast<const RavBBitmapInfoHeader*>(info.data()), 40), 0);
  // Five rows, as many as the largest request below asks for, though the page has only three.
  const std::vector<uint8_t> rows = Rows(4, 5, 24);
  int32_t written = 0;
  ASSERT_EQ(writer.WriteLines(2, &written, rows.data()), 0);
  ASSERT_EQ(writer.WriteLines(5, &written, rows.data()), 0);
  // Two of three rows are written by then, so a request for five succeeds and reports 1. Once the
  // page is full the next request fails.
  EXPECT_EQ(written, 1);
  EXPECT_EQ(writer.WriteLines(1, &written, rows.data()), -1);
  EXPECT_EQ(writer.EndPage(), 0);
  RavBGIOR_PCX reader(0);
  const RavTestReadResult r = RavTestReadImage(reader, bytes.data);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.height, 3);
  // The second call started again at the first source row, so the page's third row equals source
  // row 0. Four pixels of 24 bits take 12 bytes, without fill.
  EXPECT_TRUE(std::equal(r.rows.begin() + 2 * r.rowBytes, r.rows.begin() + 2 * r.rowBytes + 12, rows.begin()));
}

TEST(RavBGIOR_PCX, RefusedPagesAndDcxTables) {
  const std::vector<uint8_t> good = Write(0, {{Info(9, 2, 8, std::vector<uint8_t>(768, 5)), Rows(9, 2, 8)}});
  // Overwrites bytes of a copy in place, so the file keeps its length and only the named header
  // field differs from a file that reads.
  auto patched = [&](size_t at, std::vector<uint8_t> values) {
    std::vector<uint8_t> b = good;
    std::copy(values.begin(), values.end(), b.begin() + static_cast<long>(at));
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"version 6", patched(1, {6})},
      {"bytes per line below the width", patched(66, {8, 0})},
      {"xmax below xmin", patched(4, {20, 0})},
      {"one plane of 4 bits", patched(3, {4})},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
      {"lines beyond what the bytes can give", patched(10, {0xFF, 0x7F})},
  };
  // The source is 9 pixels wide and 2 high, so the patches contradict it: 8 bytes per line cannot
  // hold 9 pixels, a left edge of 20 lies beyond the right edge of 8, and a last line of 0x7FFF
  // claims 32768 lines.
  for (const Case& c : cases) {
    RavBGIOR_PCX reader(0);
    const RavTestReadResult r = RavTestReadImage(reader, c.bytes);
    EXPECT_EQ(r.selectStatus, -1) << c.name;
    EXPECT_EQ(r.errorNo, 10004) << c.name;
  }
  // A DCX whose pages are listed in descending order: each page still ends
  // at the next page above it; the short first-listed page (below 897
  // bytes) keeps its default colours.
  const std::vector<uint8_t> small = Write(0, {{Info(2, 1, 8), Rows(2, 1, 8)}});
  // The zeros also end the page list after the two entries filled in below.
  std::vector<uint8_t> dcx(4100, 0);
  const uint32_t magic = 987654321;
  std::memcpy(dcx.data(), &magic, 4);
  // The page listed first lies behind the other one in the file, which makes the table descend.
  const uint32_t first = 4100 + static_cast<uint32_t>(good.size());
  const uint32_t second = 4100;
  std::memcpy(dcx.data() + 4, &first, 4);
  std::memcpy(dcx.data() + 8, &second, 4);
  dcx.insert(dcx.end(), good.begin(), good.end());
  // Drops the 769-byte palette block. The 128-byte header and that block add up to the 897 bytes a
  // page needs to carry one.
  std::vector<uint8_t> shortPage(small.begin(), small.end() - 769);
  dcx.insert(dcx.end(), shortPage.begin(), shortPage.end());
  for (int page = 0; page < 2; ++page) {
    RavBGIOR_PCX reader(1);
    const RavTestReadResult r = RavTestReadImage(reader, dcx, page, 1, false);
    ASSERT_TRUE(r.ok()) << "page " << page << " error " << r.errorNo;
    // Page numbers follow the table and not the position in the file, so page 0 is the small
    // picture stored last.
    EXPECT_EQ(r.width, page == 0 ? 2 : 9);
  }
  RavBGIOR_PCX reader(1);
  std::vector<uint8_t> bad = dcx;
  // One changed bit spoils the magic number. Opening still succeeds, and the fault comes up only
  // when the page table is needed for the count.
  bad[0] ^= 1;
  ASSERT_EQ(reader.OpenFile(nullptr, bad.data(), static_cast<int32_t>(bad.size())), 0);
  EXPECT_EQ(reader.GetImageCount(), -1);
  EXPECT_EQ(reader.GetErrorNo(), 10009);
}
