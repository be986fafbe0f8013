/*
 * Tests the Photo CD decoder core and the Photo CD reader against a fake library whose answers and
 * failures are set through its state. The fake also records the resolution, transform and
 * rectangles it was asked for, so a test can check the calls as well as the rows. The core reads
 * single lines, while the reader fetches blocks and hands out rows from them. The first test
 * removes the loader to show how both behave without a library.
 */
#include "RavBG3/RavBGDpcd.h"

#include <gtest/gtest.h>

#include <vector>

#include "RavBG3/RavBFilePath.h"
#include "RavBG3/RavBGDecodeNoExifDLL.h"
#include "RavBG3/RavBGIOFormatCodes.h"
#include "RavBG3/RavBGIOR_PCD.h"
#include "support/RavTestCoreRows.h"
#include "support/RavTestFakePcdLibrary.h"

using namespace RavBGStatus;

namespace {

// Counts progress positions and cancels from the given one on.
class CancellingProgress : public RavBProgress {
 public:
  int16_t SetPosition(int32_t) override {
    ++calls;
    // The call is counted before the comparison, so cancelFrom = calls + 1 cancels at the very
    // next position. A negative cancelFrom never cancels.
    return cancelFrom >= 0 && calls >= cancelFrom ? 1 : 0;
  }
  int32_t calls = 0;
  int32_t cancelFrom = -1;
};

TEST(PhotoCdStub, LibraryAbsent) {
  RavBPcdSetLoaderForTest(nullptr);
  RavBGDpcd core("picture.pcd");
  EXPECT_EQ(core.Open(), kNoSource);
  EXPECT_EQ(core.Probe(), 0);
  RavBGIOR_PCD reader;
  const RavBFilePath path("picture.pcd");
  EXPECT_EQ(reader.OpenFile(&path, nullptr, 0), -1);
  EXPECT_EQ(reader.GetErrorNo(), 8006);
  RavBFormatValue value;
  // The filter text does not depend on the library or on an open file.
  ASSERT_EQ(reader.GetFormatString(RavBGIOFormatCode::kFilter, &value), 0);
  char filter[64] = {};
  value.CopyOut(filter);
  EXPECT_STREQ(filter, "PhotoCD Images[*.pcd]");
}

TEST(PhotoCdFake, DecoderSizesDefaultAndRows) {
  RavTestFakePcdLibrary library;
  RavBGDpcd core("a.pcd");
  EXPECT_EQ(core.Probe(), 1);
  ASSERT_EQ(core.Open(), 0);
  ASSERT_EQ(core.GetResolutionCount(0), 5);
  int32_t w = 0;
  int32_t h = 0;
  // Negative positions are special: -2 picks the smallest size, -3 the largest and -1 the default.
  ASSERT_EQ(core.GetImageInfo(&w, &h, nullptr, nullptr, nullptr, 0, -2), 0);
  EXPECT_EQ(w, 192);
  ASSERT_EQ(core.GetImageInfo(&w, &h, nullptr, nullptr, nullptr, 0, -3), 0);
  EXPECT_EQ(w, 3072);
  EXPECT_EQ(h, 2048);
  // The default is the list position where code 3 was appended.
  EXPECT_EQ(core.GetDefaultPosition(), 2);
  ASSERT_EQ(core.GetImageInfo(&w, &h, nullptr, nullptr, nullptr, 0, -1), 0);
  EXPECT_EQ(w, 768);
  EXPECT_EQ(h, 512);

  library.state().rotation = 4;
  ASSERT_EQ(core.Close(), 0);
  ASSERT_EQ(core.Open(), 0);
  ASSERT_EQ(core.BeginLines(0, 0), 0);
  EXPECT_EQ(library.state().lastResolution, 0);
  // The core combines the rotation with 5 by exclusive or: 100 ^ 101 = 001. The picture keeps its
  // 192 x 128 shape although the rotation is 4.
  EXPECT_EQ(library.state().lastTransform, 1);  // 4 ^ 5
  std::vector<uint8_t> row(3 * 192);
  ASSERT_EQ(core.ReadLine(row.data()), 0);
  EXPECT_EQ(library.state().rectangles.back(), (std::vector<int16_t>{127, 0, 128, 192}));
  EXPECT_EQ(row[0], 127);
  EXPECT_EQ(core.SeekLine(128), 0);
  EXPECT_EQ(core.ReadLine(row.data()), kPastEnd);
  EXPECT_EQ(core.SeekLine(129), kBadArgument);
  // A row length that would not fit the line is refused before the library writes.
  library.state().bytesPerRowExtra = 8;
  EXPECT_EQ(core.SeekLine(0), 0);
  EXPECT_EQ(core.ReadLine(row.data()), kLibraryFailed);
  library.state().bytesPerRowExtra = 0;
  // A nonzero answer to the block read is reported as a library failure, and the pass can still be
  // ended and closed normally.
  library.state().blockAnswer = 5;
  EXPECT_EQ(core.ReadLine(row.data()), kLibraryFailed);
  EXPECT_EQ(core.EndLines(), 0);
  EXPECT_EQ(core.Close(), 0);

  // Hostile answers: a count beyond the table, no codes, failing calls.
  library.state().count = 200;
  library.state().mask = 0xFFFFFFFF;
  ASSERT_EQ(core.Open(), 0);
  // The number of sizes is limited to 7, whatever count and mask the library reports.
  EXPECT_EQ(core.GetResolutionCount(0), 7);
  core.Close();
  library.state().mask = 0;
  ASSERT_EQ(core.Open(), 0);
  // An empty list does not stop Open; BeginLines fails because there is no default size to choose.
  EXPECT_EQ(core.GetResolutionCount(0), 0);
  EXPECT_EQ(core.BeginLines(0, -1), kBadArgument);
  core.Close();
  library.state().mask = 0x3E;
  library.state().failCount = 1;
  EXPECT_EQ(core.Open(), kLibraryFailed);
  library.state().failCount = 0;
  library.state().failOpen = 1;
  // The failed Open before this one needs no Close: the core tries again and reports the new
  // cause.
  EXPECT_EQ(core.Open(), kCannotOpen);
  library.state().failOpen = 0;
  library.state().failTransform = 1;
  ASSERT_EQ(core.Open(), 0);
  // The transform is set when lines begin, not when the picture is opened, so this failure appears
  // only here.
  EXPECT_EQ(core.BeginLines(0, -1), kLibraryFailed);
  core.Close();
}

TEST(PhotoCdFake, BindingWithAMissingNameIsRefused) {
  RavTestFakePcdLibrary library;
  library.state().missingName = true;
  RavBGDpcd core("a.pcd");
  EXPECT_EQ(core.Open(), kNoSource);
  // One missing function makes the whole binding fail; the core reports the same kNoSource as for
  // an absent library.
  EXPECT_EQ(RavBPcdLoadDecoderBinding(), kLibraryFailed);
}

TEST(PhotoCdFake, ReaderSizesTransformBlocksAndCancel) {
  RavTestFakePcdLibrary library;
  library.state().rotation = 4;  // the sides exchange
  RavBGIOR_PCD reader;
  const RavBFilePath path("b.pcd");
  ASSERT_EQ(reader.OpenFile(&path, nullptr, 0), 0);
  ASSERT_EQ(reader.SelectImage(0), 0);
  EXPECT_EQ(reader.GetSizeCount(), 5);
  int32_t w = 0;
  int32_t h = 0;
  ASSERT_EQ(reader.GetImageSize(&w, &h, -1), 0);
  // Unlike the core, the reader follows the rotation and exchanges the sides, and before a size is
  // selected its -1 means 3072 x 2048, not 768 x 512.
  EXPECT_EQ(w, 2048);
  EXPECT_EQ(h, 3072);
  EXPECT_EQ(reader.GetImageSize(&w, &h, 5), -3);
  EXPECT_EQ(reader.GetImageSize(nullptr, &h, 0), -7);
  EXPECT_EQ(reader.SelectSize(100, 100), -3);

  library.state().rotation = 0;
  ASSERT_EQ(reader.Close(), 0);
  // Close gives up the image but keeps the file, so SelectImage works again without OpenFile and
  // sees the new rotation.
  ASSERT_EQ(reader.SelectImage(0), 0);
  ASSERT_EQ(reader.GetImageSize(&w, &h, -1), 0);
  EXPECT_EQ(w, 3072);
  EXPECT_EQ(h, 2048);
  // 1536 x 1024: two blocks of 512 lines, the lower one first.
  ASSERT_EQ(reader.SelectSize(1536, 1024), 0);
  EXPECT_EQ(library.state().lastResolution, 3);
  CancellingProgress progress;
  reader.SetProgress(&progress);
  ASSERT_EQ(reader.BeginRead(), 0);
  EXPECT_EQ(library.state().lastTransform, 1);  // top-down rows: bit 0 inverted
  // Drops earlier entries so that the two rectangles checked below come from this one ReadLines
  // call.
  library.state().rectangles.clear();
  int32_t got = 0;
  const uint8_t* rows = reader.ReadLines(1024, &got, nullptr);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(got, 1024);
  ASSERT_EQ(library.state().rectangles.size(), 2u);
  EXPECT_EQ(library.state().rectangles[0], (std::vector<int16_t>{512, 0, 1024, 1536}));
  EXPECT_EQ(library.state().rectangles[1], (std::vector<int16_t>{0, 0, 512, 1536}));
  EXPECT_EQ(rows[0], static_cast<uint8_t>(512));
  EXPECT_EQ(reader.EndRead(), 0);

  // A cancel during a block read stops the library: 8008, nothing counted.
  reader.Rewind();
  ASSERT_EQ(reader.SelectSize(768, 512), 0);
  ASSERT_EQ(reader.BeginRead(), 0);
  library.state().abortAsks = true;
  progress.cancelFrom = progress.calls + 1;
  // A value that no read of 10 lines could return, to show that a cancelled read sets the count to
  // 0.
  got = 99;
  EXPECT_EQ(reader.ReadLines(10, &got, nullptr), nullptr);
  EXPECT_EQ(reader.GetErrorNo(), 8008);
  EXPECT_EQ(got, 0);
  // A row length past the block buffer is refused.
  progress.cancelFrom = -1;
  library.state().abortAsks = false;
  library.state().bytesPerRowExtra = 4096;
  EXPECT_EQ(reader.ReadLines(1, &got, nullptr), nullptr);
  EXPECT_EQ(reader.GetErrorNo(), 8008);
  // progress is declared after reader and is therefore destroyed before it, so the reader must let
  // go of the pointer first.
  reader.SetProgress(nullptr);
  EXPECT_EQ(reader.Close(), 0);
  EXPECT_EQ(reader.Close(), -6);
  EXPECT_EQ(reader.CloseFile(), 0);
}

// A rewind starts again from a block of its own, and so does a larger size
// chosen part-way through a block (the old block's rows are 16 times
// shorter).
TEST(PhotoCdFake, ReaderRowsAfterRewindAndAfterANewSize) {
  RavTestFakePcdLibrary library;
  std::vector<uint8_t> small;
  {
    RavBGIOR_PCD fresh;
    const RavBFilePath path("f.pcd");
    ASSERT_EQ(fresh.OpenFile(&path, nullptr, 0), 0);
    ASSERT_EQ(fresh.SelectImage(0), 0);
    ASSERT_EQ(fresh.SelectSize(192, 128), 0);
    ASSERT_EQ(fresh.BeginRead(), 0);
    int32_t got = 0;
    const uint8_t* rows = fresh.ReadLines(1, &got, nullptr);
    ASSERT_NE(rows, nullptr);
    // Copies the row while the reader that supplied it still exists; it serves as the reference
    // for the rewound reader.
    small.assign(rows, rows + fresh.GetRowBytes());
  }

  RavBGIOR_PCD reader;
  const RavBFilePath path("e.pcd");
  ASSERT_EQ(reader.OpenFile(&path, nullptr, 0), 0);
  ASSERT_EQ(reader.SelectImage(0), 0);
  ASSERT_EQ(reader.SelectSize(192, 128), 0);
  ASSERT_EQ(reader.BeginRead(), 0);
  int32_t got = 0;
  // 40 of 128 lines stop inside a block, so the rewind cannot simply carry on with the rows that
  // are left.
  ASSERT_NE(reader.ReadLines(40, &got, nullptr), nullptr);
  ASSERT_EQ(reader.Rewind(), 0);
  const uint8_t* rows = reader.ReadLines(1, &got, nullptr);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(rows, rows + small.size()), small);
  ASSERT_NE(reader.ReadLines(40, &got, nullptr), nullptr);

  ASSERT_EQ(reader.SelectSize(3072, 2048), 0);
  ASSERT_EQ(reader.BeginRead(), 0);
  library.state().rectangles.clear();
  ASSERT_NE(reader.ReadLines(1, &got, nullptr), nullptr);
  ASSERT_EQ(library.state().rectangles.size(), 1u);
  // The right edge shows that the block was read anew at the full width of 3072, 16 times the
  // earlier 192, rather than served from the old one.
  EXPECT_EQ(library.state().rectangles[0][3], 3072);
  EXPECT_EQ(reader.CloseFile(), 0);
}

}  // namespace
