/*
 * Tests FlashPix decoding through the RavBGDfpx core and the RavBGIOR_FPX reader, first with no
 * toolkit, when nothing opens, then with a fake one. Constructing a RavTestFakeFpxToolkit is
 * enough for both to use it; its fields set the number of levels and make chosen calls fail, and
 * its counters show whether images and storages were closed again. The fake image has levels of 40
 * x 24, 20 x 12 and 10 x 6, and each pixel carries its own x and y in its first two bytes, so a
 * single pixel tells which level and row were read.
 */
#include "RavBG3/RavBGDfpx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "RavBG3/RavBFilePath.h"
#include "RavBG3/RavBGDecodeNoExifDLL.h"
#include "RavBG3/RavBGIOFormatCodes.h"
#include "RavBG3/RavBGIOR_FPX.h"
#include "support/RavTestCoreRows.h"
#include "support/RavTestFakeFpxToolkit.h"

using namespace RavBGStatus;

namespace {

TEST(FlashPixStub, NothingOpensAndTextsNeedNoFile) {
  RavBGFlashPixTerm();
  EXPECT_EQ(RavBGFlashPixInit(8000000), kLibraryFailed);
  RavBGDfpx core("picture.fpx");
  EXPECT_EQ(core.Open(), -1);
  EXPECT_EQ(core.Probe(), 0);
  char text[kRavBGTextBytes] = {};
  EXPECT_EQ(core.GetProperty(4, text, 0, 0, -1), 0);
  EXPECT_STREQ(text, "FlashPix[*.fpx]");
  // A missing path has its own status, apart from the -1 of a path that can't be opened.
  EXPECT_EQ(RavBGDfpx(nullptr).Open(), kNoSource);

  RavBGIOR_FPX reader;
  const RavBFilePath path("picture.fpx");
  EXPECT_EQ(reader.OpenFile(&path, nullptr, 0), -1);
  // The reader returns a short status and keeps the detailed number for GetErrorNo. The refused
  // CloseFile below replaces 4001 with 4005.
  EXPECT_EQ(reader.GetErrorNo(), 4001);
  EXPECT_EQ(reader.GetOpenFlag(), 0);
  EXPECT_EQ(reader.CloseFile(), -6);
  EXPECT_EQ(reader.GetErrorNo(), 4005);
  RavBFormatValue value;
  ASSERT_EQ(reader.GetFormatString(RavBGIOFormatCode::kFilter, &value), 0);
  char filter[64] = {};
  value.CopyOut(filter);
  // The reader writes the name as two words, while the core's own text above has one.
  EXPECT_STREQ(filter, "Flash Pix[*.fpx]");
}

TEST(FlashPixFake, CoreLevelsSelectorsAndLines) {
  RavTestFakeFpxToolkit toolkit;
  RavBGDfpx core("a.fpx");
  ASSERT_EQ(core.Open(), 0);
  EXPECT_EQ(toolkit.lastPath, "a.fpx");
  EXPECT_EQ(core.GetResolutionCount(0), 3);
  struct Case {
    int32_t selector;
    int32_t width;
    int32_t height;
  };
  // Selectors from 0 up are level numbers. Of the negative ones, -1 and -3 give the full size and
  // -2 the smallest level.
  for (const Case c : {Case{-3, 40, 24}, Case{-2, 10, 6}, Case{-1, 40, 24}, Case{1, 20, 12}, Case{2, 10, 6}}) {
    SCOPED_TRACE(c.selector);
    const RavTestCoreRows rows = RavTestReadCoreRows(core, 0, c.selector);
    ASSERT_EQ(rows.status, 0);
    EXPECT_EQ(rows.width, c.width);
    EXPECT_EQ(rows.height, c.height);
    EXPECT_EQ(rows.bits, 32);
    EXPECT_EQ(rows.format, 3);
    // The last pixel of the last row must hold its own position: at selector 1 that is 19 and 11.
    const uint8_t* last = rows.Row(c.height - 1) + 4 * (c.width - 1);
    EXPECT_EQ(last[0], c.width - 1);
    EXPECT_EQ(last[1], c.height - 1);
  }
  // With three levels, 3 is the first number too high, and -4 lies just below the named selectors.
  EXPECT_EQ(core.GetImageInfo(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 3), kBadArgument);
  EXPECT_EQ(core.BeginLines(0, -4), kBadArgument);
  ASSERT_EQ(core.BeginLines(0, 2), 0);
  // Level 2 is 10 pixels wide at 4 bytes each.
  uint8_t row[40];
  EXPECT_EQ(core.SeekLine(7), kBadArgument);
  // Seeking to the height itself is allowed and leaves the core at the end, where a read answers
  // kPastEnd. One further, 7, is refused.
  EXPECT_EQ(core.SeekLine(6), 0);
  EXPECT_EQ(core.ReadLine(row), kPastEnd);
  EXPECT_EQ(core.EndLines(), 0);
  EXPECT_EQ(core.Close(), 0);
  EXPECT_EQ(toolkit.openImages, 0);
  EXPECT_EQ(toolkit.openStorages, 0);

  // Hostile answers: no levels, a failing size query, a failing read.
  toolkit.levels = -5;
  // The level count comes from the toolkit and is held to a usable range: -5 becomes 1, and 1000
  // may not give more than 32.
  ASSERT_EQ(core.Open(), 0);
  EXPECT_EQ(core.GetResolutionCount(0), 1);
  core.Close();
  toolkit.levels = 1000;
  ASSERT_EQ(core.Open(), 0);
  EXPECT_LE(core.GetResolutionCount(0), 32);
  core.Close();
  toolkit.failSize = 5;
  // A failed size query and a failed resolution query give different statuses. After either, Open
  // can be called again without a Close.
  EXPECT_EQ(core.Open(), kCannotOpen);
  toolkit.failSize = 0;
  toolkit.failResolution = 5;
  EXPECT_EQ(core.Open(), kLibraryFailed);
  toolkit.failResolution = 0;
  toolkit.levels = 3;
  toolkit.failRead = 7;
  ASSERT_EQ(core.Open(), 0);
  // At level 1 a failing read already shows in BeginLines; at full size the lines begin and the
  // first ReadLine reports it. A caller has to check both.
  EXPECT_EQ(core.BeginLines(0, 1), kLibraryFailed);
  ASSERT_EQ(core.BeginLines(0, -1), 0);
  EXPECT_EQ(core.ReadLine(row), kLibraryFailed);
  core.Close();
  // The opens that failed must have released their images too, or the count would not be back at
  // 0.
  EXPECT_EQ(toolkit.openImages, 0);
}

TEST(FlashPixFake, ReaderSizesRowsAndThumbnail) {
  RavTestFakeFpxToolkit toolkit;
  RavBGIOR_FPX reader;
  const RavBFilePath path("b.fpx");
  ASSERT_EQ(reader.OpenFile(&path, nullptr, 0), 0);
  EXPECT_EQ(reader.GetSizeCount(), 3);
  int32_t w = 0;
  int32_t h = 0;
  ASSERT_EQ(reader.GetImageSize(&w, &h, -2), 0);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 6);
  ASSERT_EQ(reader.GetImageSize(&w, &h, 1), 0);
  EXPECT_EQ(w, 20);
  // Level 3 does not exist; the status is -3 and the error number 1004.
  EXPECT_EQ(reader.GetImageSize(&w, &h, 3), -3);
  EXPECT_EQ(reader.GetErrorNo(), 1004);
  ASSERT_EQ(reader.SelectImage(0), 0);
  ASSERT_EQ(reader.SelectSize(20, 12), 0);
  ASSERT_EQ(reader.BeginRead(), 0);
  // BeginRead has already fetched the image from the toolkit, at the selected size and not at full
  // size.
  EXPECT_EQ(toolkit.readImageWidth, 20);
  int32_t got = 0;
  // A request for more rows than remain is cut to the 12 there are; the next call gets null and
  // error 4008.
  const uint8_t* rows = reader.ReadLines(100, &got, nullptr);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(got, 12);
  // The reader delivers three bytes per pixel where the core gives four, so the last pixel of row
  // 11 starts at 3 * 19.
  EXPECT_EQ(rows[reader.GetRowBytes() * 11 + 3 * 19], 19);
  EXPECT_EQ(rows[reader.GetRowBytes() * 11 + 3 * 19 + 1], 11);
  EXPECT_EQ(reader.ReadLines(1, &got, nullptr), nullptr);
  EXPECT_EQ(reader.GetErrorNo(), 4008);
  // A 32-bit thumbnail keeps three bytes of each pixel.
  const int32_t size = reader.GetThumbnailSize();
  ASSERT_EQ(size, 40 + 2 * 12);
  std::vector<uint8_t> thumbnail(static_cast<size_t>(size));
  ASSERT_EQ(reader.GetThumbnail(thumbnail.data()), 0);
  // Byte 3 after the header is the start of the second pixel; with four bytes kept, it would still
  // belong to the first.
  EXPECT_EQ(thumbnail[40 + 3], 5);
  // The refused second open leaves the first file open, so the close that follows succeeds.
  EXPECT_EQ(reader.OpenFile(&path, nullptr, 0), -8);
  EXPECT_EQ(reader.CloseFile(), 0);
  EXPECT_EQ(toolkit.openImages, 0);

  toolkit.failRead = 3;
  ASSERT_EQ(reader.OpenFile(&path, nullptr, 0), 0);
  EXPECT_EQ(reader.BeginRead(), -1);
  EXPECT_EQ(reader.GetErrorNo(), 4004);
  // A failed BeginRead doesn't close the file; the caller still has to.
  EXPECT_EQ(reader.CloseFile(), 0);
}

// A new size without BeginRead reads its rows from the toolkit, not from
// the whole image read at the size before.
TEST(FlashPixFake, ReaderRowsOfANewSizeWithoutBeginRead) {
  RavTestFakeFpxToolkit toolkit;
  RavBGIOR_FPX reader;
  const RavBFilePath path("c.fpx");
  ASSERT_EQ(reader.OpenFile(&path, nullptr, 0), 0);
  ASSERT_EQ(reader.SelectImage(0), 0);
  ASSERT_EQ(reader.SelectSize(10, 6), 0);
  ASSERT_EQ(reader.BeginRead(), 0);
  ASSERT_EQ(reader.SelectSize(40, 24), 0);
  int32_t got = 0;
  const uint8_t* rows = reader.ReadLines(24, &got, nullptr);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(got, 24);
  // Pixel 39 of row 23 lies outside the 10 x 6 image read before, so these values can only come
  // from a new read.
  EXPECT_EQ(rows[reader.GetRowBytes() * 23 + 3 * 39], 39);
  EXPECT_EQ(rows[reader.GetRowBytes() * 23 + 3 * 39 + 1], 23);
  EXPECT_EQ(reader.CloseFile(), 0);
}

// A thumbnail whose size changes between the toolkit's two answers is
// refused rather than copied from a buffer made for the first size.
TEST(FlashPixFake, ThumbnailThatChangesSizeIsRefused) {
  struct Changing : RavTestFakeFpxToolkit {
    // Without a buffer it answers 3 x 2 at 24 bits, and with one 30 x 20 at 32 bits. It fills no
    // more than the bytes it was given.
    int32_t ReadThumbnail(RavBFpxHandle, int32_t* w, int32_t* h, int32_t* bits, uint8_t* pixels,
                          int32_t bytes) override {
      *w = pixels != nullptr ? 30 : 3;
      *h = pixels != nullptr ? 20 : 2;
      *bits = pixels != nullptr ? 32 : 24;
      if (pixels != nullptr) std::fill(pixels, pixels + bytes, uint8_t{1});
      return 0;
    }
  } toolkit;
  RavBGIOR_FPX reader;
  const RavBFilePath path("d.fpx");
  ASSERT_EQ(reader.OpenFile(&path, nullptr, 0), 0);
  // The change shows only once pixels are asked for, so the size query has to make both toolkit
  // calls before it can answer 0.
  EXPECT_EQ(reader.GetThumbnailSize(), 0);
  EXPECT_EQ(reader.GetErrorNo(), 4011);
  // The copy after the failed size query answers the failure too.
  std::vector<uint8_t> thumbnail(64, 7);
  EXPECT_EQ(reader.GetThumbnail(thumbnail.data()), -1);
  EXPECT_EQ(reader.GetErrorNo(), 4011);
  // The 7 put there beforehand is still in place: a refused copy must not touch the caller's
  // buffer.
  EXPECT_EQ(thumbnail[0], 7);
  EXPECT_EQ(reader.CloseFile(), 0);
}

}  // namespace
