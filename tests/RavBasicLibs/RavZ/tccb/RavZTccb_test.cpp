/*
 * Pins down how a RavZTccb cuts pixels into tiles, shares blocks between copies and keeps its
 * handle counts balanced. Pixels go in through a write lock or a sequential writer, and the tests
 * then compare pixels, table contents and handles in use. A lock fills a RavZTccbPixelBlock, and
 * the flag given to UnlockBlock decides whether the change enters the table. Tiles missing from
 * the table read from one shared fill block, which counts as a handle too. Small pools and
 * sections built in some tests force the paths where handles or pool blocks run out.
 */
#include "RavZ/tccb/RavZTccb.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "RavZ/foundation/RavZMemVirtual.h"
#include "RavZ/tccb/RavZTccbSequential.h"
#include "TccbTestFixture.h"

using TccbTest = TccbFixture;

TEST_F(TccbTest, TileShapeFollowsTheBlockSize) {
  struct Case {
    int32_t bpp, w, h;
  };
  // Width times height times pixel size must fit into one block, and the height need not be a
  // power of two: 3-byte pixels give 256 x 85 x 3 = 65280 bytes, as an 86th row would pass 65536.
  for (const Case& c : {Case{1, 256, 256}, Case{2, 256, 128}, Case{3, 256, 85}, Case{4, 128, 128}, Case{6, 128, 85},
                        Case{8, 128, 64}, Case{12, 128, 42}, Case{16, 64, 64}}) {
    RavZTccb* t = New(c.bpp);
    ASSERT_NE(t, nullptr) << c.bpp;
    EXPECT_EQ(t->GetTileWidth(), c.w) << c.bpp;
    EXPECT_EQ(t->GetTileHeight(), c.h) << c.bpp;
    t->Free();
  }
  // Pixel sizes of 0, below 0 and above the block size are refused.
  for (int32_t bpp : {0, -3, kBlock + 1}) EXPECT_EQ(New(bpp), nullptr) << bpp;
  EXPECT_EQ(InUse(), 0);
}

TEST(TccbSmallBlocks, FourKiBBlocksGiveThirtyTwoSquareTiles) {
  // Declared before the manager so that it is destroyed after it; the section gets its path from
  // here.
  RavTestTempDir dir;
  RavZTccbManager mgr;
  ASSERT_EQ(mgr.InitPool(16 * 4096, nullptr, 0, 4096), 0);
  RavZTccbSection* s = mgr.CreateSection(16 * 4096, "S", dir.path().c_str(), nullptr, 0);
  ASSERT_NE(s, nullptr);
  RavZTccb* t = s->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
  ASSERT_NE(t, nullptr);
  // 32 x 32 pixels of 4 bytes fill the 4096-byte block exactly.
  EXPECT_EQ(t->GetTileWidth(), 32);
  EXPECT_EQ(t->GetTileHeight(), 32);
  // CreateTccb reports a failure as a null pointer, so the error code itself is checked by calling
  // Init on a Tccb built by hand.
  RavZTccb raw(s, 1, nullptr);
  EXPECT_EQ(raw.Init(0, nullptr, 0, -1), RAVZ_TCCB_ERR_PIXEL_SIZE);
  EXPECT_EQ(raw.Init(4097, nullptr, 0, -1), RAVZ_TCCB_ERR_PIXEL_SIZE);
}

TEST_F(TccbTest, CoordinatesUseFloorDivision) {
  RavZTccb* t = New(4);
  ASSERT_NE(t, nullptr);
  auto eq = [](const RavZRect& a, const RavZRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  // Right and bottom are exclusive. Pixel -1 belongs to tile -1 and pixel 0 to tile 0, so the tile
  // rectangle ends at 1; division that truncates toward zero would put pixel -1 into tile 0.
  EXPECT_TRUE(eq(t->RectToTileRect(RavZRect(-1, -1, 1, 1)), RavZRect(-1, -1, 1, 1)));
  EXPECT_TRUE(eq(t->RectToTileRect(RavZRect(0, 0, 128, 128)), RavZRect(0, 0, 1, 1)));
  // One pixel past the tile edge brings in another tile: the last column is 128, which is in tile
  // 1, so the exclusive right edge is 2.
  EXPECT_TRUE(eq(t->RectToTileRect(RavZRect(0, 0, 129, 1)), RavZRect(0, 0, 2, 1)));
  // The inner variant keeps just the tiles that lie wholly inside. Starting at x = 1 cuts tile 0,
  // which leaves tile 1, from 128 to 255.
  EXPECT_TRUE(eq(t->RectToInnerTileRect(RavZRect(1, 0, 256, 128)), RavZRect(1, 0, 2, 1)));
  int32_t tx, ty, ox, oy;
  t->PointToTile(-1, -1, &tx, &ty, &ox, &oy);
  EXPECT_EQ(tx, -1);
  EXPECT_EQ(ty, -1);
  EXPECT_EQ(ox, 127);
  EXPECT_EQ(oy, 127);
  // The extremes neither overflow nor wrap.
  t->PointToTile(INT_MIN, INT_MAX, &tx, &ty, &ox, &oy);
  // INT_MIN is an exact multiple of 128, hence offset 0, while INT_MAX is one below a multiple,
  // hence offset 127.
  EXPECT_EQ(tx, INT_MIN / 128);
  EXPECT_EQ(ty, INT_MAX / 128);
  EXPECT_EQ(ox, 0);
  EXPECT_EQ(oy, 127);
  EXPECT_TRUE(eq(t->RectToTileRect(RavZRect(INT_MIN, INT_MIN, INT_MIN, INT_MIN)),
                 RavZRect(INT_MIN / 128, INT_MIN / 128, INT_MIN / 128, INT_MIN / 128)));
  // Multiplying by the tile width would overflow here, so the result is held at INT_MAX.
  EXPECT_EQ(t->TileXToX(INT_MAX), INT_MAX);

  EXPECT_TRUE(eq(t->GetValidRect(), RavZRect(0, 0, 0, 0)));
  // The first expansion must give exactly this rectangle. Were the reported (0, 0, 0, 0) joined in
  // as a real corner, left and top would stay 0.
  t->ExpandValidRect(RavZRect(10, 20, 30, 40));
  EXPECT_TRUE(eq(t->GetValidRect(), RavZRect(10, 20, 30, 40)));
}

TEST(TccbBlockTable, GrowsToEitherSide) {
  RavZTccbBlock table;
  ASSERT_EQ(table.Set(5, 0, 50), 0);
  ASSERT_EQ(table.Set(2, 0, 20), 0);
  ASSERT_EQ(table.m_rowCount, 1);
  // Setting column 2 after column 5 moves the row's start to the left. The row then spans columns
  // 2 to 5, with -1 in the two slots that were never set.
  EXPECT_EQ(table.m_rows[0].m_firstColumn, 2);
  ASSERT_EQ(table.m_rows[0].m_columnCount, 4);
  EXPECT_EQ(std::vector<int32_t>(table.m_rows[0].m_handles, table.m_rows[0].m_handles + 4),
            (std::vector<int32_t>{20, -1, -1, 50}));

  RavZTccbBlock rows;
  ASSERT_EQ(rows.Set(0, 3, 3), 0);
  ASSERT_EQ(rows.Set(0, 1, 1), 0);
  EXPECT_EQ(rows.m_firstRow, 1);
  EXPECT_EQ(rows.m_rowCount, 3);
  // Rows are indexed from m_firstRow, so index 1 is row 2. It exists merely to bridge rows 1 and 3
  // and holds no columns.
  EXPECT_EQ(rows.m_rows[1].m_columnCount, 0);
  EXPECT_EQ(rows.Lookup(0, 3), 3);
  EXPECT_EQ(rows.Lookup(0, 2), -1);
  EXPECT_EQ(rows.Lookup(INT_MIN, INT_MIN), -1);
  // A span beyond 2^20 tiles is refused and leaves the table alone.
  EXPECT_EQ(rows.Set(INT_MAX, 1, 9), RAVZ_TCCB_ERR_ALLOC);
  EXPECT_EQ(rows.Set(0, INT_MIN, 9), RAVZ_TCCB_ERR_ALLOC);
  EXPECT_EQ(rows.m_rowCount, 3);
  EXPECT_EQ(rows.Lookup(0, 1), 1);
}

TEST_F(TccbTest, PatternFillsTheWholeFillBlock) {
  RavZTccb* t = New(3, {7, 8, 9});
  ASSERT_NE(t, nullptr);
  RavZTccbPixelBlock b;
  ASSERT_EQ(t->LockBlockRead(&b, RAVZ_TCCB_FILL_TILE, RAVZ_TCCB_FILL_TILE), 0);
  // The 256 x 85 tile needs 65280 bytes, yet the pattern has to run on through the remainder of
  // the block.
  for (int32_t i = 0; i < kBlock; ++i) ASSERT_EQ(b.m_address[i], 7 + i % 3) << i;
  EXPECT_EQ(b.m_address[kBlock - 1], 7);
  EXPECT_EQ(t->UnlockBlock(&b, false), 0);
  // The fill block backs all absent tiles, so it cannot be locked for writing. The refused lock
  // leaves b unlocked, which the next call confirms.
  EXPECT_EQ(t->LockBlockWrite(&b, RAVZ_TCCB_FILL_TILE, RAVZ_TCCB_FILL_TILE, false), -1);
  EXPECT_EQ(t->UnlockBlock(&b, false), RAVZ_TCCB_ERR_NOT_LOCKED);
}

TEST_F(TccbTest, WritesToAbsentTilesCopyOnWrite) {
  RavZTccb* t = New(4, {1, 2, 3, 4});
  ASSERT_NE(t, nullptr);
  const int32_t fill = t->GetFillHandle();
  // The one handle in use is the fill block; no tile has been stored yet.
  ASSERT_EQ(InUse(), 1);

  // Uncommitted: table and fill uses as they were (the fill survives the Tccb).
  RavZTccbPixelBlock b;
  ASSERT_EQ(t->LockBlockWrite(&b, 3, 4, false), 0);
  b.m_address[0] = 99;
  EXPECT_EQ(t->UnlockBlock(&b, false), 0);
  EXPECT_EQ(t->GetTable().m_rowCount, 0);
  EXPECT_EQ(t->GetBlockHandle(3, 4), fill);

  // Committed: one new handle; the fill and other absent tiles unchanged.
  ASSERT_EQ(t->LockBlockWrite(&b, 3, 4, false), 0);
  b.m_address[0] = 99;
  EXPECT_EQ(t->UnlockBlock(&b, true), 0);
  EXPECT_EQ(InUse(), 2);
  EXPECT_NE(t->GetBlockHandle(3, 4), fill);
  // Just byte 0 was written. The other three come from the fill pattern, which shows that the new
  // block started as a copy of the fill.
  EXPECT_EQ(Pixel(t, 3 * 128, 4 * 128), (std::vector<uint8_t>{99, 2, 3, 4}));
  EXPECT_EQ(Pixel(t, 0, 0), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(Pixel(t, 3 * 128 + 1, 4 * 128), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(t->UnlockBlock(&b, false), RAVZ_TCCB_ERR_NOT_LOCKED);

  // A commit whose table slot cannot be made ends without commit.
  ASSERT_EQ(t->LockBlockWrite(&b, INT_MAX, 4, false), 0);
  b.m_address[0] = 98;
  EXPECT_EQ(t->UnlockBlock(&b, true), RAVZ_TCCB_ERR_ALLOC);
  EXPECT_EQ(InUse(), 2);
  EXPECT_EQ(t->GetBlockHandle(INT_MAX, 4), fill);

  t->Free();
  EXPECT_EQ(InUse(), 0);  // no use of the fill block was left behind
}

TEST_F(TccbTest, CommitToASharedTileLeavesTheCloneAlone) {
  RavZTccb* t = New(4);
  ASSERT_EQ(PutPixel(t, -1, -1, {5, 6, 7, 8}), 0);
  RavZTccb* c = t->Clone(-1, 0, nullptr);
  ASSERT_NE(c, nullptr);
  // The clone still uses the same block, so this commit has to put a new one into t's table
  // instead of changing the shared one.
  ASSERT_EQ(PutPixel(t, -1, -1, {9, 9, 9, 9}), 0);
  EXPECT_EQ(Pixel(c, -1, -1), (std::vector<uint8_t>{5, 6, 7, 8}));
  EXPECT_EQ(Pixel(t, -1, -1), (std::vector<uint8_t>{9, 9, 9, 9}));
  // (-1, -1) is the last pixel of tile (-1, -1).
  RavZTccbPixelBlock b;
  ASSERT_EQ(t->LockBlockRead(&b, -1, -1), 0);
  // Inside the tile the pixel is at (127, 127), so its index is 127 x 128 + 127 = 16383, or 128 x
  // 128 - 1.
  EXPECT_EQ(b.m_address[(128 * 128 - 1) * 4], 9);
  EXPECT_EQ(t->UnlockBlock(&b, false), 0);
}

TEST_F(TccbTest, FailedCommitKeepsTheTileAndGivesTheFillUseBack) {
  RavZTccbManager small;
  ASSERT_EQ(small.InitPool(4 * kBlock, nullptr, 0, kBlock), 0);
  // Two handles are all this section has: the fill block takes one and the first committed tile
  // the other. The pool is larger, so it is not what runs out.
  RavZTccbSection* s = small.CreateSection(2 * kBlock, "S", dir.path().c_str(), nullptr, 0);
  ASSERT_NE(s, nullptr);
  RavZTccb* t = s->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
  RavZTccbPixelBlock b;
  ASSERT_EQ(t->LockBlockWrite(&b, 0, 0, false), 0);
  b.m_address[0] = 1;
  ASSERT_EQ(t->UnlockBlock(&b, true), 0);
  // The lock still succeeds with no handle left, since a handle for the tile is needed at commit.
  // The failure therefore shows up in UnlockBlock.
  ASSERT_EQ(t->LockBlockWrite(&b, 1, 0, false), 0);
  b.m_address[0] = 1;
  EXPECT_EQ(t->UnlockBlock(&b, true), RAVZ_MV_ERR_NO_HANDLE);
  EXPECT_EQ(t->GetBlockHandle(1, 0), t->GetFillHandle());
  t->Free();
  // A fill use kept by the failed commit would leave the fill handle counted here.
  EXPECT_EQ(s->GetUsedHandleCount(), 0);
}

TEST_F(TccbTest, CopyRectToBufferClipsToTheBuffer) {
  RavZTccb* t = New(4);
  // The range 120 to 135 crosses the tile edge at 128 in both directions.
  for (int32_t y = 120; y < 136; ++y) {
    for (int32_t x = 120; x < 136; ++x) ASSERT_EQ(PutPixel(t, x, y, {uint8_t(x), uint8_t(y), 0, 1}), 0);
  }
  std::vector<uint8_t> buf(10 * 10 * 4, 0xEE);
  // 16 x 16 pixels over four tiles into a 10 x 10 buffer at (2, 2).
  EXPECT_EQ(t->CopyRectToBuffer(RavZRect(120, 120, 136, 136), RavZRect(2, 2, 18, 18), buf.data(), 10, 10), 0);
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      const uint8_t* p = &buf[(size_t(y) * 10 + x) * 4];
      if (x < 2 || y < 2) {
        EXPECT_EQ(p[0], 0xEE);
      } else {
        // Buffer column 2 receives source column 120, so column x holds 120 + x - 2 = 118 + x; the
        // last one, 9, holds 127. Rows follow the same sum.
        EXPECT_EQ(p[0], 118 + x);
        EXPECT_EQ(p[1], 118 + y);
      }
    }
  }
  // A 2 x 2 source does not fit a 3 x 2 target: the copy never scales.
  EXPECT_EQ(t->CopyRectToBuffer(RavZRect(0, 0, 2, 2), RavZRect(0, 0, 3, 2), buf.data(), 10, 10),
            RAVZ_TCCB_ERR_SIZES_DIFFER);
  RavZTccb* three = New(3);
  EXPECT_EQ(three->CopyRectToBuffer(RavZRect(0, 0, 2, 2), RavZRect(0, 0, 2, 2), buf.data(), 10, 10),
            RAVZ_TCCB_ERR_PIXEL_SIZE);
}

TEST(TccbAlpha, OpaqueAndClearTests) {
  // Alpha is the top byte of the 32-bit pixel. The fills pair full alpha with zero colour and the
  // reverse, so a test that looked at colour bits would fail.
  std::vector<uint32_t> tile(128 * 128, 0xFF000000u);
  EXPECT_TRUE(RavZAllAlphaOpaque(128, 128, tile.data()));
  EXPECT_FALSE(RavZAllAlphaClear(128, 128, tile.data()));
  std::fill(tile.begin(), tile.end(), 0x00FFFFFFu);
  EXPECT_TRUE(RavZAllAlphaClear(128, 128, tile.data()));
  EXPECT_FALSE(RavZAllAlphaOpaque(128, 128, tile.data()));
  tile[5000] = 0xFE000000u;
  EXPECT_FALSE(RavZAllAlphaClear(128, 128, tile.data()));
  std::fill(tile.begin(), tile.end(), 0xFF000000u);
  // Alpha 0xFE in the very last pixel must be enough, so the scan may neither stop early nor
  // round.
  tile.back() = 0xFE000000u;
  EXPECT_FALSE(RavZAllAlphaOpaque(128, 128, tile.data()));
  // Narrow tiles test every pixel too.
  std::vector<uint32_t> narrow(3 * 5, 0xFF000000u);
  narrow.back() = 0;
  EXPECT_FALSE(RavZAllAlphaOpaque(3, 5, narrow.data()));
}

TEST_F(TccbTest, CloneSharesEveryTileUntilOneIsWritten) {
  RavZTccb* t = New(4);
  // Writes one pixel into each tile of a 10 x 10 grid, tile (i % 10, i / 10) getting the value i.
  // That makes 100 tile handles plus the fill.
  for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(PutPixel(t, (i % 10) * 128, (i / 10) * 128, {uint8_t(i), 0, 0, 0}), 0);
  ASSERT_EQ(InUse(), 101);
  RavZTccb* c = t->Clone(-1, 0, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(InUse(), 101);
  for (int32_t i = 0; i < 100; ++i) EXPECT_EQ(c->GetBlockHandle(i % 10, i / 10), t->GetBlockHandle(i % 10, i / 10));
  // Pixel (1, 0) lies in tile (0, 0), so just that tile stops being shared and one handle is
  // added.
  ASSERT_EQ(PutPixel(c, 1, 0, {1, 1, 1, 1}), 0);
  EXPECT_EQ(InUse(), 102);
  EXPECT_NE(c->GetBlockHandle(0, 0), t->GetBlockHandle(0, 0));
  t->Free();  // the clone keeps its uses
  EXPECT_EQ(Pixel(c, 9 * 128, 9 * 128)[0], 99);
  c->Free();
  EXPECT_EQ(InUse(), 0);
}

TEST_F(TccbTest, CopyRectClearsOutsideTheRectangle) {
  RavZTccb* s = New(4, {1, 2, 3, 4});
  RavZTccbSequential* w = s->OpenSequential(RavZRect(0, 0, 1000, 1000), true, 0, false, 17, nullptr, nullptr);
  std::vector<uint8_t> line(1000 * 4, 200);
  for (int32_t y = 0; y < 1000; ++y) ASSERT_EQ(w->PutLine(line.data()), 0);
  ASSERT_EQ(s->CloseSequential(w), 0);

  RavZTccb* c = section->CopyTccbRect(RavZRect(100, 100, 200, 200), s, true, -1, 0, nullptr);
  ASSERT_NE(c, nullptr);
  const RavZRect v = c->GetValidRect();
  EXPECT_EQ(v.left, 100);
  EXPECT_EQ(v.bottom, 200);
  // Pixels 100 to 199 touch tiles 0 and 1 in both directions, so the copy holds 2 x 2 tiles. Their
  // parts outside the rectangle must read as the fill, whose first byte is 1.
  EXPECT_EQ(c->GetTable().m_firstRow, 0);
  EXPECT_EQ(c->GetTable().m_rowCount, 2);
  EXPECT_EQ(c->GetTable().m_rows[0].m_columnCount, 2);
  for (int32_t y = 0; y < 256; y += 3) {
    for (int32_t x = 0; x < 256; x += 3) {
      const bool inside = x >= 100 && x < 200 && y >= 100 && y < 200;
      ASSERT_EQ(Pixel(c, x, y)[0], inside ? 200 : 1) << x << "," << y;
    }
  }
  EXPECT_EQ(Pixel(s, 0, 0)[0], 200);  // the source is untouched

  // A rectangle that misses the valid rectangle: no tiles, empty, status 0.
  RavZTccb* miss = section->CopyTccbRect(RavZRect(2000, 2000, 2100, 2100), s, true, -1, 0, nullptr);
  ASSERT_NE(miss, nullptr);
  EXPECT_EQ(miss->GetTable().m_rowCount, 0);
  EXPECT_TRUE(miss->GetValidRect().IsEmpty());
  // DupRect is called directly because CopyTccbRect returns a pointer and no status.
  RavZTccb raw(section, 1, nullptr);
  EXPECT_EQ(raw.DupRect(s, RavZRect(2000, 2000, 2100, 2100), true), 0);
}

TEST_F(TccbTest, CopiesTakeIdAndNameFromTheSourceAndCreateLikeIsEmpty) {
  RavZTccb* s = section->CreateTccb(6, std::vector<uint8_t>{1, 2, 3, 4, 5, 6}.data(), 6, -1, 7, "img", -1);
  ASSERT_EQ(PutPixel(s, 0, 0, {9, 9, 9, 9, 9, 9}), 0);
  // The name passed here gives way to the source's own, "img".
  RavZTccb* d = section->DupTccb(s, -1, 0, "other");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetId(), 7);
  EXPECT_STREQ(d->GetName(), "img");
  RavZTccb* like = s->CreateLike(-1, 3, "like");
  ASSERT_NE(like, nullptr);
  EXPECT_EQ(like->GetTileHeight(), 85);
  EXPECT_EQ(like->GetTable().m_rowCount, 0);
  EXPECT_TRUE(like->GetValidRect().IsEmpty());
  // Empty means the empty marker, not (0, 0, 0, 0): widening it by a far
  // rectangle gives exactly that rectangle.
  like->ExpandValidRect(RavZRect(500, 600, 510, 620));
  const RavZRect v = like->GetValidRect();
  EXPECT_EQ(v.left, 500);
  EXPECT_EQ(v.top, 600);
  // The fill pattern is carried over but the tiles are not: s itself holds nines at this pixel.
  EXPECT_EQ(Pixel(like, 0, 0), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(section->DupTccb(s, 99, 0, nullptr), nullptr);
}

TEST(TccbPaging, SixBytePixelsReadBackThroughTheSwapFile) {
  RavTestTempDir dir;
  RavZTccbManager mgr;
  ASSERT_EQ(mgr.InitPool(4 * 65536, nullptr, 0, 65536), 0);
  RavZTccbSection* s = mgr.CreateSection(64 * 65536, "P", dir.path().c_str(), nullptr, 64 * 65536);
  ASSERT_NE(s, nullptr);
  RavZTccb* t = s->CreateTccb(6, nullptr, 0, -1, 1, nullptr, -1);
  ASSERT_NE(t, nullptr);
  // Mixes column, row and byte index, so that a swapped tile or shifted byte shows up as a wrong
  // value. The sum wraps modulo 256.
  auto value = [](int32_t x, int32_t y, int32_t k) { return uint8_t(x * 7 + y * 13 + k * 29); };
  RavZTccbSequential* w = t->OpenSequential(RavZRect(0, 0, 300, 200), true, 0, false, 17, nullptr, nullptr);
  std::vector<uint8_t> line(300 * 6);
  for (int32_t y = 0; y < 200; ++y) {
    for (int32_t x = 0; x < 300; ++x)
      for (int32_t k = 0; k < 6; ++k) line[size_t(x) * 6 + k] = value(x, y, k);
    ASSERT_EQ(w->PutLine(line.data()), 0);
  }
  ASSERT_EQ(t->CloseSequential(w), 0);
  // With 128 x 85 tiles, 300 x 200 pixels need 3 x 3 tiles. At most four can be in the pool, so at
  // least five must be swapped out.
  int32_t swapped = 0;
  t->GetTable().ForEachHandle([&](int32_t, int32_t, int32_t h) { swapped += s->GetMemory()->IsSwappedOut(h); });
  EXPECT_GE(swapped, 5);  // nine tiles, four pool blocks
  RavZTccbSequential* r = t->OpenSequential(RavZRect(0, 0, 300, 200), false, 0, false, 17, nullptr, nullptr);
  for (int32_t y = 0; y < 200; ++y) {
    // Each call moves on to the next line, so it is made exactly once per row. Reaching the
    // swapped tiles brings them back from the file.
    const unsigned char* p = r->GetLinePointer();
    ASSERT_NE(p, nullptr);
    for (int32_t x = 0; x < 300; ++x)
      for (int32_t k = 0; k < 6; ++k) ASSERT_EQ(p[x * 6 + k], value(x, y, k)) << x << "," << y;
  }
  EXPECT_EQ(t->CloseSequential(r), 0);
}
