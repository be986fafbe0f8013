/*
 * Builds BMP files in memory, reads them through RavBGIOR_BMP and compares headers, palettes, rows
 * and error numbers with the image each file was made from. Most tests go through ReadAll, which
 * runs the whole sequence of opening, choosing the row order, selecting the image, reading row by
 * row and closing, and returns a ReadOutcome. Other tests call the reader directly to check calls
 * out of order, decode limits and reads without a caller buffer. The last test goes through the
 * RavBGIOR24 facade and compares its pixels with ImageMagick's decode of the same file.
 */
#include "RavBG3/RavBGIOR_BMP.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RavBG3/RavBGIOAccess.h"
#include "RavBG3/RavBGIOR24.h"
#include "RavBG3/RavBMDevice_MSDOS.h"
#include "support/RavTestImageFiles.h"
#include "support/RavTestBmpBuilder.h"
#include "support/RavTestTempDir.h"

namespace {

// When selecting the image fails, info and rows stay empty, so status has to be checked before the
// header is looked at.
struct ReadOutcome {
  int16_t status = 0;
  int32_t errorNo = 0;
  std::vector<uint8_t> info;  // BITMAPINFO as delivered
  std::vector<uint8_t> rows;  // every row, in delivery order
};

// Opens the reader (over memory, or over a file when path is given), selects
// the image and reads all rows one call at a time.
ReadOutcome ReadAll(RavBGIOR_BMP& reader, const std::vector<uint8_t>& file, const std::string& path = {},
                    int32_t rowOrder = 1, bool ownRows = false) {
  ReadOutcome outcome;
  RavBMDevice_MSDOS device;
  if (path.empty()) {
    EXPECT_EQ(reader.OpenFile(nullptr, file.data(), static_cast<int32_t>(file.size())), 0);
  } else {
    const RavBFilePath filePath(path.c_str());
    reader.SetDevice(&device);
    EXPECT_EQ(reader.OpenFile(&filePath, nullptr, 0), 0);
  }
  // The row order is set before the image is selected, so the header fetched below already
  // reflects it in the sign of its height.
  reader.SetRowOrder(rowOrder);
  outcome.status = reader.SelectImage(0);
  // Taken straight after the selection, before a later call can replace the number.
  outcome.errorNo = reader.GetErrorNo();
  if (outcome.status == 0) {
    outcome.info.resize(static_cast<size_t>(reader.GetImageInfoSize()));
    EXPECT_EQ(reader.GetImageInfo(reinterpret_cast<RavBBitmapInfoHeader*>(outcome.info.data())), 0);
    const int32_t rowBytes = reader.GetRowBytes();
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    EXPECT_EQ(reader.BeginRead(), 0);
    for (int32_t y = 0; y < reader.GetHeight(); ++y) {
      int32_t got = 0;
      // With ownRows the null buffer makes the reader return a pointer to its own rows; otherwise
      // it fills the one-row buffer.
      const uint8_t* data = reader.ReadLines(1, &got, ownRows ? nullptr : row.data());
      EXPECT_NE(data, nullptr);
      EXPECT_EQ(got, 1);
      // EXPECT_NE does not stop the function, so the loop must end here before a null pointer is
      // copied from.
      if (data == nullptr) break;
      // Each row is appended at once because the buffer is used again for the next one.
      outcome.rows.insert(outcome.rows.end(), data, data + rowBytes);
    }
    reader.Close();
  }
  // Runs for a refused image as well, so the file is closed on both paths.
  reader.CloseFile();
  return outcome;
}

// Uses a new reader for each file, so no row order, limit or error number carries over from an
// earlier read.
ReadOutcome ReadAll(const std::vector<uint8_t>& file, const std::string& path = {}, int32_t rowOrder = 1) {
  RavBGIOR_BMP reader;
  return ReadAll(reader, file, path, rowOrder);
}

// A view into the outcome's bytes, not a copy: it needs a status of 0 and is valid only while the
// outcome lives.
const BITMAPINFOHEADER& Header(const ReadOutcome& outcome) {
  return *reinterpret_cast<const BITMAPINFOHEADER*>(outcome.info.data());
}

// The masks follow the 40-byte header, 4 bytes each, so mask 1 is at bytes 44 to 47. Copying the
// bytes avoids reading a uint32_t through a pointer into a byte array.
uint32_t MaskAt(const ReadOutcome& outcome, int i) {
  uint32_t mask = 0;
  std::memcpy(&mask, outcome.info.data() + 40 + 4 * i, 4);
  return mask;
}

// Gives the rows in the order expected for row order 2. The image keeps its top row first, so a
// height of 4 is copied as rows 3, 2, 1, 0. The index must be signed, because the loop ends when
// it reaches -1.
std::vector<uint8_t> BottomUp(const RavTestBmpImage& image) {
  std::vector<uint8_t> rows;
  for (int32_t y = image.height - 1; y >= 0; --y) {
    const uint8_t* row = image.rows.data() + static_cast<size_t>(image.RowBytes()) * y;
    rows.insert(rows.end(), row, row + image.RowBytes());
  }
  return rows;
}

// A first mask of 0 means that the delivered header should be BI_RGB without masks.
struct FormatCase {
  const char* name;
  RavTestBmpImage image;
  RavTestBmpLayout layout;
  uint32_t masks[3];  // expected in the delivered header (bit-count 16 and 32 with masks)
};

// The defaults describe a plain file: uncompressed, bottom row first, rows padded, no masks. The
// masks are given in the order red, green, blue.
RavTestBmpLayout ReaderLayout(RavTestBmpHeader header, uint32_t compression = 0, bool topDown = false,
                        bool packed = false, uint32_t r = 0, uint32_t g = 0, uint32_t b = 0) {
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

std::vector<FormatCase> FormatCases() {
  using H = RavTestBmpHeader;
  // The last member is what the reader should deliver, not what the file holds. The 5-5-5 case
  // stores no masks, yet the reader must report 0x7C00, 0x03E0 and 0x001F. The plain 32-bit case
  // expects none. Two palettes are shorter than their bit count allows (11 and 40 colours), and
  // one 32-bit case moves its channels up by a byte, so fixed channel positions would fail it.
  return {
      {"os2_8bit", RavTestBmpPattern(7, 5, 8, 256), ReaderLayout(H::Core12), {}},
      {"os2_24bit", RavTestBmpPattern(5, 3, 24), ReaderLayout(H::Core12), {}},
      {"v3_1bit", RavTestBmpPattern(13, 4, 1, 2), ReaderLayout(H::Info40), {}},
      {"v3_4bit_few_colours", RavTestBmpPattern(9, 4, 4, 11), ReaderLayout(H::Info40), {}},
      {"v3_8bit_top_down", RavTestBmpPattern(6, 5, 8, 40), ReaderLayout(H::Info40, 0, true), {}},
      {"v3_24bit_packed", RavTestBmpPattern(5, 3, 24), ReaderLayout(H::Info40, 0, false, true), {}},
      {"v3_16bit_555", RavTestBmpPattern(5, 4, 16), ReaderLayout(H::Info40), {0x7C00, 0x03E0, 0x001F}},
      {"v3_16bit_565", RavTestBmpPattern(5, 4, 16), ReaderLayout(H::Info40, 3, false, false, 0xF800, 0x07E0, 0x001F),
       {0xF800, 0x07E0, 0x001F}},
      {"v3_32bit", RavTestBmpPattern(4, 3, 32), ReaderLayout(H::Info40), {}},
      {"v3_32bit_fields", RavTestBmpPattern(4, 3, 32),
       ReaderLayout(H::Info40, 3, false, false, 0x0000FF00, 0x00FF0000, 0xFF000000), {0x0000FF00, 0x00FF0000, 0xFF000000}},
      {"v3_48bit", RavTestBmpPattern(3, 2, 48), ReaderLayout(H::Info40), {}},
      {"v5_8bit", RavTestBmpPattern(6, 4, 8, 20), ReaderLayout(H::V5), {}},
      {"v5_32bit_fields", RavTestBmpPattern(4, 3, 32),
       ReaderLayout(H::V5, 3, false, false, 0x00FF0000, 0x0000FF00, 0x000000FF), {0x00FF0000, 0x0000FF00, 0x000000FF}},
      {"rle8", RavTestBmpPattern(21, 6, 8, 256), ReaderLayout(H::Info40, 1), {}},
      {"rle4", RavTestBmpPattern(21, 6, 4, 16), ReaderLayout(H::Info40, 2), {}},
  };
}

}  // namespace

TEST(RavBGIOR_BMP, FormatsReadByPathAndFromMemoryMatchTheirReferences) {
  RavTestTempDir dir;
  for (const FormatCase& c : FormatCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = RavTestMakeBmp(c.image, c.layout);
    const std::string path = dir.writeFile(std::string(c.name) + ".bmp", file.data(), file.size());
    // The same bytes are read twice, first from memory and then from the file just written, and
    // both must give the same result.
    for (const std::string& from : {std::string(), path}) {
      SCOPED_TRACE(from.empty() ? "memory" : "path");
      const ReadOutcome read = ReadAll(file, from);
      ASSERT_EQ(read.status, 0) << read.errorNo;
      const BITMAPINFOHEADER& h = Header(read);
      EXPECT_EQ(h.biWidth, c.image.width);
      // A negative height is the BMP way of saying that the top row comes first. It is expected
      // for files stored in either direction, because ReadAll asks for row order 1.
      EXPECT_EQ(h.biHeight, -c.image.height);  // top row first
      EXPECT_EQ(h.biBitCount, c.image.bits);
      EXPECT_EQ(h.biSizeImage, static_cast<uint32_t>(c.image.RowBytes() * c.image.height));
      EXPECT_EQ(read.rows, RavTestBmpOpaqueRows(c.image, c.masks));
      if (c.masks[0] != 0) {
        ASSERT_EQ(h.biCompression, BI_BITFIELDS);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(MaskAt(read, i), c.masks[i]);
      } else {
        EXPECT_EQ(h.biCompression, BI_RGB);
      }
      const size_t colours = c.image.palette.size() / 3;
      // The delivered header has 40 bytes even for OS/2 and v5 files, and each colour takes 4
      // bytes although OS/2 files store 3. With 256 colours that is 40 + 1024 = 1064 bytes, with
      // 11 colours 84, and with masks but no palette 52. This is asserted so that the loop below
      // cannot run past the end.
      ASSERT_EQ(read.info.size(), 40 + 4 * colours + (c.masks[0] != 0 ? 12 : 0));
      for (size_t i = 0; i < colours; ++i) {
        const uint8_t* entry = read.info.data() + 40 + 4 * i;
        // Only the three colour bytes are compared; the fourth byte of an entry is left unchecked.
        EXPECT_EQ(std::vector<uint8_t>(entry, entry + 3),
                  std::vector<uint8_t>(c.image.palette.begin() + 3 * i, c.image.palette.begin() + 3 * i + 3));
      }
    }
  }
}

TEST(RavBGIOR_BMP, RowsAreStoredPackedOrPaddedByFileSize) {
  const RavTestBmpImage image = RavTestBmpPattern(3, 2, 24);
  const std::vector<uint8_t> padded = RavTestMakeBmp(image);
  RavTestBmpLayout packedLayout;
  packedLayout.packedRows = true;
  const std::vector<uint8_t> packed = RavTestMakeBmp(image, packedLayout);
  // Both files have 54 bytes of headers. Rows of three 24-bit pixels take 9 bytes packed and 12
  // padded, so two rows make 54 + 18 = 72 or 54 + 24 = 78. Nothing in a BMP header tells the two
  // forms apart, so the size of the file has to decide.
  ASSERT_EQ(padded.size(), 78u);
  ASSERT_EQ(packed.size(), 72u);
  EXPECT_EQ(ReadAll(padded).rows, image.rows);
  EXPECT_EQ(ReadAll(packed).rows, image.rows);
  // Longer than padded: padded rows; between the two forms or below packed:
  // refused.
  std::vector<uint8_t> longer = padded;
  longer.push_back(0);
  EXPECT_EQ(ReadAll(longer).rows, image.rows);
  const struct {
    size_t size;
    // Sizes 77 and 73 lie between the two forms and give 2006, while 71 is too short even for
    // packed rows and gives 2005. Size 72 is left out because it would pass for a packed file.
    int32_t errorNo;
  } shortCases[] = {{77, 2006}, {73, 2006}, {71, 2005}};
  for (const auto& s : shortCases) {
    const std::vector<uint8_t> cut(padded.begin(), padded.begin() + static_cast<ptrdiff_t>(s.size));
    const ReadOutcome read = ReadAll(cut);
    EXPECT_EQ(read.status, RavBGIOR_BMP::kBadFile) << s.size;
    EXPECT_EQ(read.errorNo, s.errorNo) << s.size;
  }
}

TEST(RavBGIOR_BMP, RowOrderTwoDeliversTheBottomRowFirst) {
  const RavTestBmpImage image = RavTestBmpPattern(5, 4, 8, 16);
  // The delivered order must depend on the request alone, so files stored in either direction give
  // the same rows.
  for (bool topDown : {false, true}) {
    RavTestBmpLayout layout;
    layout.topDown = topDown;
    const ReadOutcome read = ReadAll(RavTestMakeBmp(image, layout), {}, 2);
    ASSERT_EQ(read.status, 0);
    // Positive here, since the bottom row is delivered first.
    EXPECT_EQ(Header(read).biHeight, 4);
    EXPECT_EQ(read.rows, BottomUp(image));
  }
}

TEST(RavBGIOR_BMP, RowsWithoutACallerBufferComeInRowOrderFromTheReadersBlock) {
  const RavTestBmpImage image = RavTestBmpPattern(5, 6, 24);
  const std::vector<uint8_t> file = RavTestMakeBmp(image);
  RavBGIOR_BMP reader;
  ASSERT_EQ(reader.OpenFile(nullptr, file.data(), static_cast<int32_t>(file.size())), 0);
  reader.SetRowOrder(2);
  ASSERT_EQ(reader.SelectImage(0), 0);
  int32_t got = 0;
  // Asking for more rows than the image has is no error: the count comes back as the 6 that exist.
  const uint8_t* rows = reader.ReadLines(100, &got, nullptr);
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(got, 6);
  EXPECT_EQ(std::vector<uint8_t>(rows, rows + 6 * image.RowBytes()), BottomUp(image));
  // Nothing left.
  EXPECT_EQ(reader.ReadLines(1, &got, nullptr), nullptr);
  // At the end the count is set to -1, not 0, beside the null pointer.
  EXPECT_EQ(got, -1);
  EXPECT_EQ(reader.GetErrorNo(), 2010);
  // Rewind starts again; a skip reads from the reader's own rows.
  ASSERT_EQ(reader.SkipLines(2), 0);
  rows = reader.ReadLines(1, &got, nullptr);
  ASSERT_NE(rows, nullptr);
  // From the bottom up the rows are 5, 4, 3 and so on, so after two skipped rows the next one is
  // row 3 of the image.
  EXPECT_EQ(std::memcmp(rows, image.rows.data() + 3 * image.RowBytes(), static_cast<size_t>(image.RowBytes())), 0);
  // Order changes are refused once an order other than 1 or 2 was stored.
  EXPECT_EQ(reader.SetRowOrder(0), 0);
  EXPECT_EQ(reader.SetRowOrder(1), -3);
  EXPECT_EQ(reader.GetErrorNo(), 1004);
}

TEST(RavBGIOR_BMP, CallsOutOfOrderAnswerTheirErrorNumbers) {
  const std::vector<uint8_t> file = RavTestMakeBmp(RavTestBmpPattern(2, 2, 24));
  RavBGIOR_BMP reader;
  EXPECT_EQ(reader.SelectImage(0), -1);
  EXPECT_EQ(reader.GetErrorNo(), 2009);  // no byte reader
  // The size of the header depends on the image, so it needs a selected one; merely having a
  // reader gives 2003.
  EXPECT_EQ(reader.GetImageInfoSize(), -1);
  EXPECT_EQ(reader.GetErrorNo(), 2003);
  ASSERT_EQ(reader.OpenFile(nullptr, file.data(), static_cast<int32_t>(file.size())), 0);
  // A BMP file offers one image, so index 0 is the only valid one. The refusal leaves the reader
  // usable, as the next call shows.
  EXPECT_EQ(reader.SelectImage(1), -1);
  EXPECT_EQ(reader.GetErrorNo(), 1004);
  ASSERT_EQ(reader.SelectImage(0), 0);
  // An image that is already selected cannot be selected again.
  EXPECT_EQ(reader.SelectImage(0), -1);
  EXPECT_EQ(reader.GetErrorNo(), 2004);
  int32_t w = 0;
  int32_t h = 0;
  EXPECT_EQ(reader.GetImageSize(&w, &h, 1), -1);
  // The index -1 is answered for the selected image, where index 1 was refused.
  EXPECT_EQ(reader.GetImageSize(&w, &h, -1), 0);
  // Checks both sizes in one number: 2 * 10 + 2 = 22.
  EXPECT_EQ(w * 10 + h, 22);
  EXPECT_EQ(reader.Close(), 0);
  EXPECT_EQ(reader.GetErrorNo(), 0);
  EXPECT_FALSE(reader.IsSelected(nullptr));
}

namespace {

// Overwrites four bytes in little-endian order, the order of BMP fields. The tests patch the file
// size at 2, the pixel offset at 10, the width at 18, the height at 22 and the number of colours
// used at 46. The caller must make sure that at + 3 lies within the file, since nothing is checked
// here.
void Set32(std::vector<uint8_t>& file, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(RavBGIOR_BMP, ImagesAboveTheCallersLimitsAreRefusedBeforeTheBlockIsMade) {
  const std::vector<uint8_t> file = RavTestMakeBmp(RavTestBmpPattern(20, 10, 24));
  // The image has 20 * 10 = 200 pixels. A limit of 200 lets it through and 199 does not, so the
  // limit itself is still allowed.
  for (const int64_t maxPixels : {int64_t{200}, int64_t{199}}) {
    RavBGIOR_BMP reader;
    RavZDecodeLimits limits;
    limits.maxPixels = maxPixels;
    // Has to come before SelectImage, which is the call that refuses the image.
    reader.SetDecodeLimits(limits);
    ASSERT_EQ(reader.OpenFile(nullptr, file.data(), static_cast<int32_t>(file.size())), 0);
    EXPECT_EQ(reader.SelectImage(0), maxPixels == 200 ? 0 : -1) << maxPixels;
    if (maxPixels == 199) {
      EXPECT_EQ(reader.GetErrorNo(), 2008);
    }
  }
}

}  // namespace

TEST(RavBGIOR_BMP, MalformedFilesAreRefusedWithTheirErrorNumbers) {
  // Four 24-bit pixels fill exactly 12 bytes, so packed and padded rows are the same and the size
  // check cannot interfere with the patched fields.
  const std::vector<uint8_t> plain = RavTestMakeBmp(RavTestBmpPattern(4, 3, 24));
  RavTestBmpLayout rle8;
  rle8.compression = 1;
  // Run-length files have limits of their own, which the cases below reach by patching this one.
  const std::vector<uint8_t> runLength = RavTestMakeBmp(RavTestBmpPattern(8, 3, 8, 256), rle8);
  RavTestBmpLayout rle8TopDown = rle8;
  rle8TopDown.topDown = true;
  // Each case spoils a well-formed file, mostly in a single field, and states both results. The
  // status is kBadFile for some refusals and -1 for others, so a change in the reader must keep
  // the pair together. A few cases expect 0 because the field is to be ignored. The lowest height,
  // 0x80000000, has no positive counterpart in 32 bits, so it must be refused before its sign is
  // turned. The run-length sizes lie just outside the 16-bit range: a width of 32768, and a height
  // of 0xFFFF7FFF, which is -32769.
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    int16_t status;
    int32_t errorNo;
  } cases[] = {
      {"no signature", [&] { auto f = plain; f[0] = 'X'; return f; }(), RavBGIOR_BMP::kBadFile, 2013},
      {"header cut", std::vector<uint8_t>(plain.begin(), plain.begin() + 40), -1, 2002},
      {"64 bits", [&] { auto f = plain; f[28] = 64; return f; }(), RavBGIOR_BMP::kBadFile, 2016},
      {"12 bits", [&] { auto f = plain; f[28] = 12; return f; }(), RavBGIOR_BMP::kBadFile, 2014},
      {"colours used at 24 bits ignored", [&] { auto f = plain; Set32(f, 46, 256); return f; }(), 0, 0},
      // A table for palette displays beside true-colour pixels is passed over.
      {"colours used at 16 bits ignored",
       [&] { auto f = RavTestMakeBmp(RavTestBmpPattern(4, 3, 16)); Set32(f, 46, 4); return f; }(), 0, 0},
      {"colours used at 32 bits ignored",
       [&] { auto f = RavTestMakeBmp(RavTestBmpPattern(4, 3, 32)); Set32(f, 46, 300); return f; }(), 0, 0},
      {"more colours than the table",
       [&] { auto f = RavTestMakeBmp(RavTestBmpPattern(4, 3, 4, 16)); Set32(f, 46, 17); return f; }(),
       RavBGIOR_BMP::kBadFile, 2014},
      {"run-length 8 at 24 bits", [&] { auto f = plain; f[30] = 1; return f; }(), RavBGIOR_BMP::kBadFile, 2014},
      // Nibble mode follows the compression, the row size the bit count: a
      // mismatched pair would expand past the last row.
      {"run-length 8 at 4 bits",
       [&] { auto f = RavTestMakeBmp(RavTestBmpPattern(4, 3, 4, 16)); f[30] = 1; return f; }(),
       RavBGIOR_BMP::kBadFile, 2014},
      {"run-length 4 at 8 bits",
       [&] { auto f = RavTestMakeBmp(RavTestBmpPattern(8, 3, 8, 256)); f[30] = 2; return f; }(),
       RavBGIOR_BMP::kBadFile, 2014},
      {"compression 4", [&] { auto f = plain; f[30] = 4; return f; }(), RavBGIOR_BMP::kBadFile, 2014},
      {"width 0", [&] { auto f = plain; Set32(f, 18, 0); return f; }(), -1, 2008},
      {"height 0", [&] { auto f = plain; Set32(f, 22, 0); return f; }(), -1, 2008},
      {"lowest height", [&] { auto f = plain; Set32(f, 22, 0x80000000u); return f; }(), -1, 2008},
      {"huge image", [&] { auto f = plain; Set32(f, 18, 0x7FFFFFFF); Set32(f, 22, 0x7FFFFFFF); return f; }(), -1,
       2008},
      {"run-length width", [&] { auto f = runLength; Set32(f, 18, 32768); return f; }(), -1, 2008},
      {"run-length height", [&] { auto f = runLength; Set32(f, 22, 0xFFFF7FFFu); return f; }(), -1, 2008},
      {"run-length top-down", RavTestMakeBmp(RavTestBmpPattern(8, 3, 8, 256), rle8TopDown), -1, 2007},
      {"pixel offset past the end", [&] { auto f = plain; Set32(f, 10, 1000); return f; }(),
       RavBGIOR_BMP::kBadFile, 2005},
      {"run-length pixel offset past the end", [&] { auto f = runLength; Set32(f, 10, 100000); return f; }(),
       RavBGIOR_BMP::kBadFile, 2005},
      {"table past the end",
       [&] {
         // The headers take 54 bytes and 256 colours another 1024, so the table would end at 1078
         // while the file stops at 100.
         std::vector<uint8_t> f(runLength.begin(), runLength.begin() + 100);
         // Moves the pixel offset inside the shortened file. Otherwise the offset would also lie
         // past the end, and it would be unclear which check had answered.
         Set32(f, 10, 60);
         return f;
       }(),
       -1, 2002},
      {"bit fields without room for masks",
       [&] {
         RavTestBmpLayout fields;
         fields.compression = 3;
         fields.masks[0] = 0xF800;
         fields.masks[1] = 0x07E0;
         fields.masks[2] = 0x1F;
         auto f = RavTestMakeBmp(RavTestBmpPattern(4, 3, 16), fields);
         f.resize(f.size() - 1);
         return f;
       }(),
       -1, 2015},
  };
  for (const auto& c : cases) {
    // The checks below do not stop the loop, so one run reports every case that fails, by name.
    const ReadOutcome read = ReadAll(c.file);
    EXPECT_EQ(read.status, c.status) << c.name;
    EXPECT_EQ(read.errorNo, c.errorNo) << c.name;
  }
}

TEST(RavBGIOR_BMP, ShortFilesReadWhatTheyHold) {
  // An OS/2 file of 30 bytes: shorter than a Windows header.
  RavTestBmpLayout core;
  core.header = RavTestBmpHeader::Core12;
  const RavTestBmpImage pixel = RavTestBmpPattern(1, 1, 24);
  const std::vector<uint8_t> tiny = RavTestMakeBmp(pixel, core);
  // A 14-byte file header, a 12-byte OS/2 header and one 3-byte pixel padded to 4 make 30. A
  // reader that insisted on the 54 bytes of a Windows file would refuse it.
  ASSERT_EQ(tiny.size(), 30u);
  EXPECT_EQ(ReadAll(tiny).rows, pixel.rows);

  // Run-length data cut short: the rows it does not reach read 0.
  RavTestBmpLayout rle4;
  rle4.compression = 2;
  RavTestBmpImage image = RavTestBmpPattern(6, 4, 4, 16);
  std::vector<uint8_t> file = RavTestMakeBmp(image, rle4);
  // The low two bytes of the pixel offset are enough here: 54 bytes of headers and 16 colours of 4
  // bytes give 118.
  const uint32_t offset = file[10] | file[11] << 8;
  // A run is two bytes, a count and a value.
  file.resize(offset + 2);  // one run of the bottom row
  // The size stored in the header is made to agree with the shortened file, so only the missing
  // pixel data is under test.
  Set32(file, 2, static_cast<uint32_t>(file.size()));
  const ReadOutcome read = ReadAll(file);
  ASSERT_EQ(read.status, 0) << read.errorNo;
  const int32_t rowBytes = image.RowBytes();
  // Run-length data starts with the bottom row, which is delivered last. The first three of the
  // four rows were therefore never reached and must be 0.
  EXPECT_EQ(std::vector<uint8_t>(read.rows.begin(), read.rows.begin() + 3 * rowBytes),
            std::vector<uint8_t>(static_cast<size_t>(3 * rowBytes), 0));
  EXPECT_NE(std::vector<uint8_t>(read.rows.begin() + 3 * rowBytes, read.rows.end()),
            std::vector<uint8_t>(static_cast<size_t>(rowBytes), 0));
}

namespace {

// The image as the true-colour facade delivers it at 32 bits (blue, green,
// red, alpha, top row first); empty when it cannot be opened.
std::vector<uint8_t> FacadeRows(const std::vector<uint8_t>& file) {
  RavBGIORAccess readers;
  RavBGIOR24 facade;
  // The format is set before the file is opened, and the open is not attempted if the format is
  // refused.
  if (facade.SetOutputFormat(0x8020) != 0 ||
      facade.OpenMemory(file.data(), static_cast<int32_t>(file.size()), 0, &readers) != 0) {
    return {};
  }
  const int32_t height = facade.GetHeight();
  const int32_t rowBytes = facade.GetRowBytes();
  int32_t got = 0;
  const uint8_t* rows = facade.ReadLines(height, &got, nullptr);
  std::vector<uint8_t> out;
  // A short read returns an empty vector, not part of the image. The rows must be copied before
  // Close, because they lie in storage that does not belong to this function.
  if (rows != nullptr && got == height) out.assign(rows, rows + static_cast<size_t>(rowBytes) * height);
  facade.Close();
  return out;
}

}  // namespace

TEST(RavBGIOR_BMP, TrueColourTablesAndAlphaAgreeWithImageMagick) {
  // Each file through the facade at 32 bits, against ImageMagick's decode
  // of the same file.  Channels are compared in the bits the file stores
  // (narrow fields are widened by shifting here, by bit replication there).
  using H = RavTestBmpHeader;
  struct Case {
    const char* name;
    RavTestBmpImage image;
    RavTestBmpLayout layout;
    // The order differs from the masks passed to layout, which go red, green, blue, alpha. The
    // value 8 for alpha compares the whole byte, also where the file stores no alpha.
    int bits[4];  // blue, green, red, alpha bits stored
    // Sets the spare byte of each pixel to 0 before the file is made. The result must still be
    // opaque, so a reader that took this byte for alpha would fail.
    bool clearFourthByte;
  };
  auto layout = [](H header, uint32_t compression, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    RavTestBmpLayout l;
    l.header = header;
    l.compression = compression;
    l.masks[0] = r;
    l.masks[1] = g;
    l.masks[2] = b;
    l.alphaMask = a;
    return l;
  };
  const Case cases[] = {
      // A table for palette displays beside 16- and 32-bit pixels.
      {"16-bit 5-6-5 with 256 table entries", RavTestBmpPattern(7, 5, 16, 256),
       layout(H::Info40, 3, 0xF800, 0x07E0, 0x001F, 0), {5, 6, 5, 8}, false},
      {"16-bit 5-5-5 with a table", RavTestBmpPattern(7, 5, 16, 16), layout(H::Info40, 0, 0, 0, 0, 0),
       {5, 5, 5, 8}, false},
      {"32-bit plain with a table", RavTestBmpPattern(6, 4, 32, 16), layout(H::Info40, 0, 0, 0, 0, 0),
       {8, 8, 8, 8}, true},
      // Padding bytes are not alpha.
      {"32-bit three masks", RavTestBmpPattern(6, 4, 32), layout(H::Info40, 3, 0xFF0000, 0xFF00, 0xFF, 0),
       {8, 8, 8, 8}, false},
      {"v5 32-bit without an alpha mask", RavTestBmpPattern(6, 4, 32),
       layout(H::V5, 3, 0xFF0000, 0xFF00, 0xFF, 0), {8, 8, 8, 8}, false},
      // Declared alpha is kept.
      {"v5 32-bit with an alpha mask", RavTestBmpPattern(6, 4, 32),
       layout(H::V5, 3, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), {8, 8, 8, 8}, false},
      {"v5 16-bit 4-4-4-4", RavTestBmpPattern(7, 5, 16), layout(H::V5, 3, 0x0F00, 0x00F0, 0x000F, 0xF000),
       {4, 4, 4, 4}, false},
  };
  RavTestTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the table of cases is constant and the fourth bytes may be cleared.
    RavTestBmpImage image = c.image;
    if (c.clearFourthByte) {
      for (size_t i = 3; i < image.rows.size(); i += 4) image.rows[i] = 0;
    }
    const std::vector<uint8_t> file = RavTestMakeBmp(image, c.layout);
    const std::string path = dir.writeFile("case.bmp", file.data(), file.size());
    RavTestRgbaImage theirs;
    ASSERT_TRUE(RavTestReadWithImageMagick(path, theirs));
    const std::vector<uint8_t> ours = FacadeRows(file);
    // Asserted before the loop, which indexes both images with the same position.
    ASSERT_EQ(ours.size(), theirs.pixels.size());
    bool opaque = true;
    for (size_t p = 0; p < ours.size(); p += 4) {
      const uint8_t* o = &ours[p];
      const uint8_t* t = &theirs.pixels[p];
      // ImageMagick's pixels come as red, green, blue, alpha; they are reordered to match the
      // facade's bytes.
      const uint8_t theirBgra[4] = {t[2], t[1], t[0], t[3]};
      for (int k = 0; k < 4; ++k) {
        // Drops the low bits that the two ways of widening fill differently. A 5-bit value of 17
        // becomes 136 by shifting and 140 by replication; shifted right by 3, both give 17 again.
        const int drop = 8 - c.bits[k];
        ASSERT_EQ(o[k] >> drop, theirBgra[k] >> drop) << "pixel " << p / 4 << ", byte " << k;
      }
      opaque = opaque && o[3] == 255;
    }
    // Checks both directions: without an alpha mask each pixel must have alpha 255, and with one
    // at least one pixel must not, which shows that the stored alpha came through.
    EXPECT_EQ(opaque, c.layout.alphaMask == 0);
  }

  // A 4-bit alpha of all ones is fully opaque (scaled, not shifted), and the
  // four-mask form behind a 40-byte header reads as the v5 one does.
  RavTestBmpImage alpha = RavTestBmpPattern(4, 2, 16);
  // In 4-4-4-4 form this is alpha 15, red 1, green 2 and blue 3; the next pixel differs only in
  // its alpha of 7.
  alpha.SetPixel(0, 0, 0xF123);
  alpha.SetPixel(1, 0, 0x7123);
  const std::vector<uint8_t> ours = FacadeRows(RavTestMakeBmp(alpha, layout(H::V5, 3, 0x0F00, 0x00F0, 0x000F, 0xF000)));
  // Four bytes for each of 4 * 2 pixels. An empty result from a failed open stops here, before the
  // vector is indexed.
  ASSERT_EQ(ours.size(), 4u * 4 * 2);
  EXPECT_EQ(ours[3], 255);
  // Scaling multiplies a 4-bit alpha by 17, so 15 becomes 255 and 7 becomes 119. A plain shift
  // would give 240 and 112, and a full alpha would no longer be opaque.
  EXPECT_EQ(ours[4 + 3], 7 * 17);
  EXPECT_EQ(FacadeRows(RavTestMakeBmp(alpha, layout(H::Info40, 6, 0x0F00, 0x00F0, 0x000F, 0xF000))), ours);
  // The reader alone keeps declared alpha bits as stored.
  RavBGIOR_BMP reader;
  const ReadOutcome read = ReadAll(reader, RavTestMakeBmp(alpha, layout(H::Info40, 6, 0x0F00, 0x00F0, 0x000F, 0xF000)));
  ASSERT_EQ(read.status, 0) << read.errorNo;
  // The rows are still 16-bit values here, so the widening and scaling seen above belong to the
  // facade, not to the reader.
  EXPECT_EQ(read.rows, alpha.rows);
}
