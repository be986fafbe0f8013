/*
 * Checks line-by-line access to a rectangle of a Tccb, both writing through PutLine and reading
 * through GetLinePointer. Each pass opens a sequential, moves one line per row from the top down
 * and closes it through the same Tccb. Written lines are gathered into bands that end at tile row
 * borders, so an error can surface later than the PutLine that supplied the data. The tests check
 * pixels, block handle counts, commit counters and the status that the close returns.
 */
#include "RavZ/tccb/RavZTccbSequential.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <vector>

#include "RavZ/tccb/RavZTccbCombineLine.h"
#include "RavZ/tccb/RavZTccbSequentialHolder.h"
#include "TccbTestFixture.h"

using TccbSequentialTest = TccbFixture;

TEST_F(TccbSequentialTest, SmallRectangleCommitsOneTile) {
  RavZTccb* t = New(4, {1, 2, 3, 4});
  RavZTccbSequential* w = t->OpenSequential(RavZRect(10, 10, 20, 20), true, 0, false, 17, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // A sequential opened for writing hands out no read pointer, just as the reader further down
  // refuses PutLine.
  EXPECT_EQ(w->GetLinePointer(), nullptr);
  std::vector<uint8_t> line(10 * 4, 9);
  for (int32_t y = 0; y < 10; ++y) ASSERT_EQ(w->PutLine(line.data()), 0);
  EXPECT_EQ(t->CloseSequential(w), 0);
  // The two handles are the fill block and tile (0, 0), since pixels 10 to 19 lie inside one 128 x
  // 128 tile.
  EXPECT_EQ(InUse(), 2);
  for (int32_t y = 0; y < 128; y += 1) {
    for (int32_t x = 0; x < 128; x += 3) {
      const bool in = x >= 10 && x < 20 && y >= 10 && y < 20;
      ASSERT_EQ(Pixel(t, x, y)[0], in ? 9 : 1) << x << "," << y;
    }
  }
  const RavZRect v = t->GetValidRect();
  EXPECT_EQ(v.left, 10);
  EXPECT_EQ(v.bottom, 20);
  // Left equals right, so the rectangle is empty and no sequential is created; nothing has to be
  // closed.
  EXPECT_EQ(t->OpenSequential(RavZRect(5, 5, 5, 9), true, 0, false, 17, nullptr, nullptr), nullptr);
  RavZTccbSequential* r = t->OpenSequential(RavZRect(0, 0, 4, 4), false, 0, false, 17, nullptr, nullptr);
  EXPECT_EQ(r->PutLine(line.data()), RAVZ_TCCB_ERR_READING);
  EXPECT_EQ(t->CloseSequential(r), 0);
}

TEST_F(TccbSequentialTest, BandsFollowTileRows) {
  RavZTccb* t = New(4, {5, 5, 5, 5});
  // An empty Tccb reads as the fill.
  RavZTccbSequential* r = t->OpenSequential(RavZRect(-3, 120, 300, 140), false, 0, false, 17, nullptr, nullptr);
  // Each line holds 300 - (-3) = 303 pixels of 4 bytes, including the three columns left of pixel
  // 0.
  for (int32_t y = 0; y < 20; ++y) {
    const unsigned char* p = r->GetLinePointer();
    ASSERT_NE(p, nullptr);
    for (int32_t i = 0; i < 303 * 4; ++i) ASSERT_EQ(p[i], 5);
  }
  t->CloseSequential(r);

  // Lines 120..127 go to tile row 0, the ninth line starts tile row 1.
  RavZTccbSequential* w = t->OpenSequential(RavZRect(0, 120, 4, 130), true, 0, false, 17, nullptr, nullptr);
  // Line y of the rectangle is image row 120 + y and carries the value 100 + y, so row 127 must
  // read 107 and row 128, in the next tile row, 108.
  for (int32_t y = 0; y < 10; ++y) {
    std::vector<uint8_t> line(16, uint8_t(100 + y));
    ASSERT_EQ(w->PutLine(line.data()), 0);
  }
  ASSERT_EQ(t->CloseSequential(w), 0);
  EXPECT_EQ(Pixel(t, 0, 127)[0], 107);
  EXPECT_EQ(Pixel(t, 0, 128)[0], 108);
  EXPECT_EQ(Pixel(t, 0, 119)[0], 5);
  EXPECT_EQ(Pixel(t, 0, 130)[0], 5);
  EXPECT_EQ(InUse(), 3);
}

TEST_F(TccbSequentialTest, RewritingTheSameLinesCommitsNothing) {
  RavZTccb* t = New(4);
  const RavZRect full(0, 0, 256, 256);
  const RavZRect part(10, 10, 200, 250);
  std::vector<uint8_t> line(256 * 4);
  for (size_t i = 0; i < line.size(); ++i) line[i] = uint8_t(i * 31);
  auto write = [&](const RavZRect& r, int32_t* commits, int32_t* noCopy) {
    RavZTccbSequential* w = t->OpenSequential(r, true, 0, false, 17, nullptr, nullptr);
    for (int32_t y = r.top; y < r.bottom; ++y) ASSERT_EQ(w->PutLine(line.data() + r.left * 4), 0);
    // Finish writes the band still being gathered, so the counters cover the whole rectangle; they
    // are read before the close ends the sequential.
    ASSERT_EQ(w->Finish(), 0);
    *commits = w->GetCommitCount();
    *noCopy = w->GetNoCopyCount();
    ASSERT_EQ(t->CloseSequential(w), 0);
  };
  int32_t commits = 0, noCopy = 0;
  write(full, &commits, &noCopy);
  EXPECT_EQ(commits, 4);
  EXPECT_EQ(noCopy, 4);  // full bands of full tiles
  // The clone shares the tile blocks, so a needless commit in the passes below would unshare a
  // block and raise the handle count. Partial lines start at r.left * 4 in the source, which keeps
  // the bytes equal to those already stored.
  RavZTccb* copy = t->Clone(-1, 0, nullptr);
  ASSERT_NE(copy, nullptr);
  const int32_t before = InUse();
  write(full, &commits, &noCopy);
  EXPECT_EQ(commits, 0);
  write(part, &commits, &noCopy);
  EXPECT_EQ(commits, 0);
  EXPECT_EQ(InUse(), before);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(copy->GetBlockHandle(i % 2, i / 2), t->GetBlockHandle(i % 2, i / 2));
}

TEST_F(TccbSequentialTest, FillOperationsNeedNoSource) {
  RavZTccb* t = New(4, {1, 2, 3, 4});
  // The low byte comes first in memory, so the stored pixel is DD CC BB AA. The operation takes
  // its bytes from this value, which is why PutLine accepts a null line.
  const uint32_t value = 0xAABBCCDD;
  RavZTccbSequential* w = t->OpenSequential(RavZRect(0, 0, 2, 2), true, 0, false, RAVZ_TCCB_OP_FILL, &value, nullptr);
  ASSERT_EQ(w->PutLine(nullptr), 0);
  ASSERT_EQ(w->PutLine(nullptr), 0);
  ASSERT_EQ(t->CloseSequential(w), 0);
  EXPECT_EQ(Pixel(t, 1, 1), (std::vector<uint8_t>{0xDD, 0xCC, 0xBB, 0xAA}));
  EXPECT_EQ(Pixel(t, 2, 1), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(TccbSequentialFailure, LastBandFailureComesBackFromClose) {
  RavTestTempDir dir;
  RavZTccbManager mgr;
  ASSERT_EQ(mgr.InitPool(8 * 65536, nullptr, 0, 65536), 0);
  // Two handles: the fill block and one tile.
  RavZTccbSection* s = mgr.CreateSection(2 * 65536, "S", dir.path().c_str(), nullptr, 0);
  RavZTccb* t = s->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
  ASSERT_NE(t, nullptr);
  RavZTccbSequential* w = t->OpenSequential(RavZRect(0, 0, 256, 4), true, 0, false, 17, nullptr, nullptr);
  std::vector<uint8_t> line(256 * 4, 7);
  for (int32_t y = 0; y < 4; ++y) ASSERT_EQ(w->PutLine(line.data()), 0);
  // Four lines do not complete a band, so PutLine only gathers them and reports success. The close
  // commits them: 256 pixels need two tiles, the first takes the last handle and the second finds
  // none. The first tile stays, hence two used handles.
  EXPECT_EQ(t->CloseSequential(w), RAVZ_MV_ERR_NO_HANDLE);
  EXPECT_EQ(s->GetUsedHandleCount(), 2);
  t->Free();
  EXPECT_EQ(s->GetUsedHandleCount(), 0);
}

TEST_F(TccbSequentialTest, OversizedBandsAreRefused) {
  RavZTccb* t = New(16);
  // The width is 4294967295 pixels, beyond int32_t, and a line of 16-byte pixels would need about
  // 68.7 GB. The refusal must come before the null source is read, and a close with nothing
  // gathered still succeeds.
  const RavZRect huge(INT32_MIN, 0, INT32_MAX, 10);
  RavZTccbSequential* w = t->OpenSequential(huge, true, 0, false, 17, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->PutLine(nullptr), RAVZ_TCCB_ERR_ALLOC);
  EXPECT_EQ(t->CloseSequential(w), 0);
  RavZTccbSequential* r = t->OpenSequential(huge, false, 0, false, 17, nullptr, nullptr);
  EXPECT_EQ(r->GetLinePointer(), nullptr);
  EXPECT_EQ(t->CloseSequential(r), 0);
  EXPECT_EQ(InUse(), 1);
}

TEST_F(TccbSequentialTest, ConcurrentReadersSeeTheSameLines) {
  RavZTccb* t = New(8);
  const RavZRect rect(-50, -30, 400, 300);
  RavZTccbSequential* w = t->OpenSequential(rect, true, 0, false, 17, nullptr, nullptr);
  std::vector<uint8_t> line(450 * 8);
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    for (size_t i = 0; i < line.size(); ++i) line[i] = uint8_t(i * 3 + y * 7);
    ASSERT_EQ(w->PutLine(line.data()), 0);
  }
  ASSERT_EQ(t->CloseSequential(w), 0);
  auto digest = [&] {
    uint64_t h = 1469598103934665603ull;
    RavZTccbSequential* r = t->OpenSequential(rect, false, 0, false, 17, nullptr, nullptr);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
      const unsigned char* p = r->GetLinePointer();
      if (p == nullptr) return uint64_t{0};
      // The product depends on the order of the bytes, so swapped lines change the digest as well
      // as wrong values do. Zero is kept as the mark for an unreadable line.
      for (size_t i = 0; i < line.size(); ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    t->CloseSequential(r);
    return h;
  };
  const uint64_t single = digest();
  ASSERT_NE(single, 0u);
  // The vector has its full size before the threads start, so each one writes its own element and
  // nothing is reallocated meanwhile.
  std::vector<uint64_t> results(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) threads.emplace_back([&, i] { results[i] = digest(); });
  for (std::thread& th : threads) th.join();
  for (uint64_t r : results) EXPECT_EQ(r, single);
}

TEST_F(TccbSequentialTest, HolderClosesAndWritesTheLastBand) {
  RavZTccb* t = New(4);
  {
    // Leaving the scope closes the sequential, and that is what writes the single gathered line;
    // the pixel is checked only afterwards.
    RavZTccbSequentialHolder holder(t, t->OpenSequential(RavZRect(0, 0, 2, 1), true, 0, false, 17, nullptr, nullptr));
    const std::vector<uint8_t> line{1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(holder.m_sequential->PutLine(line.data()), 0);
  }
  EXPECT_EQ(Pixel(t, 1, 0), (std::vector<uint8_t>{5, 6, 7, 8}));
  RavZTccbSequentialHolder empty;
  empty.Close();
}

TEST(TccbSequentialTail, WholeTilesThatLeaveABlockTailStillMerge) {
  RavTestTempDir dir;
  RavZTccbManager mgr;
  ASSERT_EQ(mgr.InitPool(4 * 65536, nullptr, 0, 65536), 0);
  RavZTccbSection* s = mgr.CreateSection(16 * 65536, "S", dir.path().c_str(), nullptr, 0);
  // Leave other contents in every block of the pool: fill blocks of
  // different patterns, given back.
  for (uint8_t v = 1; v <= 4; ++v) {
    const uint8_t pattern[3] = {v, uint8_t(v + 1), uint8_t(v + 2)};
    // Four fill blocks occupy all four blocks of the pool, so the tiles written later reuse memory
    // with differing old bytes in the last 256 bytes.
    s->CreateTccb(3, pattern, 3, -1, 1, nullptr, -1);
  }
  while (s->GetTccbCount() > 0) s->GetTccb(0)->Free();
  // 256 x 85 tiles of 3-byte pixels use 65280 of the 65536 bytes of a block.
  RavZTccb* t = s->CreateTccb(3, nullptr, 0, -1, 1, nullptr, -1);
  ASSERT_EQ(t->GetTileHeight(), 85);
  const RavZRect rect(0, 0, 512, 85);
  std::vector<uint8_t> line(512 * 3);
  // Byte 768 starts the second tile and wraps to 0, so both tiles get equal pixels.
  for (size_t i = 0; i < line.size(); ++i) line[i] = uint8_t(i % (256 * 3));  // both tiles alike
  RavZTccbSequential* w = t->OpenSequential(rect, true, 1, false, 17, nullptr, nullptr);
  for (int32_t y = rect.top; y < rect.bottom; ++y) ASSERT_EQ(w->PutLine(line.data()), 0);
  ASSERT_EQ(w->Finish(), 0);
  EXPECT_EQ(w->GetNoCopyCount(), 2);
  ASSERT_EQ(t->CloseSequential(w), 0);
  // Equal pixels must be enough to merge, whatever the blocks held in their tails before. The
  // shared tile and the fill block make two handles.
  EXPECT_EQ(t->GetBlockHandle(0, 0), t->GetBlockHandle(1, 0));
  EXPECT_EQ(s->GetUsedHandleCount(), 2);
}
