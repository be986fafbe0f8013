/*
 * Tests the pixel copy manager from preparation to a complete retouching pass. A list of elements
 * is packed into a parameter, SetParam and Prepare reduce and check it, and BeginPass creates a
 * snapshot beside the image. Source cells are then copied into the snapshot and marked ready
 * before a cell is opened, its records are read, and the cell is closed. Source pixels come from
 * the snapshot through a few cached tile slots, so writes to the image cannot change what later
 * records read.
 */
#include "RavZ/tccb/RavZPixelCopyMgr.h"

#include <cstring>
#include <vector>

#include "TccbTestFixture.h"

namespace {

struct Src {
  int32_t x, y, w;
};
struct Elm {
  int32_t x, y;
  std::vector<Src> sources;
};

// Packs the elements at scale 1 and unmarked. The build is checked with EXPECT because ASSERT
// cannot be used in a function that returns a value.
RavZObjContainer<RavZPixelCopyParam> MakeParam(const std::vector<Elm>& elements) {
  RavZPixelCopyElmList list;
  for (const Elm& e : elements) {
    RavZPixelCopyElm elm(e.x, e.y);
    for (const Src& s : e.sources) elm.m_sources.Add(s.x, s.y, s.w);
    list.Append(elm);
  }
  RavZObjContainer<RavZPixelCopyParam> param(new RavZPixelCopyParam(0));
  EXPECT_EQ(param->Build(list, 1, nullptr, 0), 0);
  return param;
}

}  // namespace

class PixelCopyMgrTest : public TccbFixture {};

TEST_F(PixelCopyMgrTest, PrepareReducesAndListsSourceCells) {
  RavZPixelCopyMgr mgr;
  EXPECT_EQ(mgr.Prepare(nullptr), -1);  // no parameter
  // Scale 2 halves both ends: target (100, 200) becomes (50, 100) and source (300, 400) becomes
  // (150, 200).
  mgr.SetParam(MakeParam({{100, 200, {{300, 400, 4096}}}}), 2);
  ASSERT_EQ(mgr.Prepare(nullptr), 0);
  EXPECT_TRUE(mgr.IsPrepared());
  // Cells are 48 pixels wide and 85 high, so (50, 100) falls in column 50 / 48 = 1 and row 100 /
  // 85 = 1.
  const int32_t index = mgr.GetCellIndex(1, 1);
  ASSERT_GE(index, 0);
  EXPECT_EQ(mgr.GetCellIndex(2, 0), -1);
  const RavZPixelCopyMgr::RavZPixelCopySrcBlock* block = mgr.GetSrcBlock(index);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(block->GetCount(), 1);
  // The block lists source cells, not pixels: (150, 200) gives 150 / 48 = 3 and 200 / 85 = 2.
  EXPECT_EQ(*block->GetAt(0), RavZPoint(3, 2));
  EXPECT_EQ(mgr.GetSrcBlock(0), nullptr);
  EXPECT_EQ(mgr.GetSrcBlock(99), nullptr);

  RavZTccb* image = New(4);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(mgr.BeginPass(image), 0);
  ASSERT_EQ(mgr.MarkSourceReady(3, 2), 0);
  int32_t records = 0;
  ASSERT_EQ(mgr.OpenCell(index, &records), 0);
  EXPECT_EQ(records, 1);
  const _RAVZPIXELCOPY_PACK* rec = mgr.NextRecord();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->x, 50);
  EXPECT_EQ(rec->y, 100);
  ASSERT_EQ(rec->count, 1);
  EXPECT_EQ(rec->GetSources()[0].x, 150);
  EXPECT_EQ(rec->GetSources()[0].y, 200);
  EXPECT_EQ(mgr.NextRecord(), nullptr);
  // Only one cell can be open at a time, so a second open answers -2, as does a close with nothing
  // open. With no cell open, a cell without records answers -997 and an index past the table -1.
  EXPECT_EQ(mgr.OpenCell(index, &records), -2);
  EXPECT_EQ(mgr.CloseCell(), 0);
  EXPECT_EQ(mgr.CloseCell(), -2);
  EXPECT_EQ(mgr.OpenCell(0, &records), -997);
  EXPECT_EQ(mgr.OpenCell(mgr.GetLastCellIndex() + 1, &records), -1);

  // A packed form that fails its check is not prepared.
  RavZObjContainer<RavZPixelCopyParam> bad = MakeParam({{100, 200, {{300, 400, 4096}}}});
  // Offset 4 holds the byte size of the first block. A size of 8 cannot even cover the 16 bytes
  // that precede the first record.
  int32_t size = 8;
  std::memcpy(bad->MapIndex(4), &size, 4);
  RavZPixelCopyMgr refused;
  refused.SetParam(bad, 1);
  EXPECT_EQ(refused.Prepare(nullptr), -1);
  EXPECT_FALSE(refused.IsPrepared());
}

TEST_F(PixelCopyMgrTest, SourceMapAndCacheSlots) {
  // One record reading from six source cells in row 0, and one unfilled
  // cell (0, 1).
  std::vector<Src> sources;
  // The x values 1, 49, 97 up to 241 land in columns 0 to 5. The extra source at y = 90 lies in
  // row 90 / 85 = 1 and is never marked ready.
  for (int32_t c = 0; c < 6; ++c) sources.push_back({c * 48 + 1, 2, 100});
  sources.push_back({1, 90, 100});
  RavZPixelCopyMgr mgr;
  mgr.SetParam(MakeParam({{500, 500, sources}}), 1);
  ASSERT_EQ(mgr.Prepare(nullptr), 0);
  RavZTccb* image = New(4);
  ASSERT_EQ(mgr.BeginPass(image), 0);
  RavZTccb* snapshot = mgr.GetSnapshot();
  ASSERT_NE(snapshot, nullptr);
  EXPECT_NE(snapshot, image);
  for (int32_t c = 0; c < 6; ++c) {
    // The first byte carries the column number, so a later read shows which cell it was served
    // from.
    ASSERT_EQ(PutPixel(snapshot, c * 48 + 1, 2, {uint8_t(c), 1, 2, 3}), 0);
    EXPECT_FALSE(mgr.IsSourceReady(c, 0));
    EXPECT_EQ(mgr.MarkSourceReady(c, 0), 0);
    EXPECT_TRUE(mgr.IsSourceReady(c, 0));
  }
  EXPECT_EQ(mgr.MarkSourceReady(0, 0), -1);  // already filled
  EXPECT_FALSE(mgr.IsSourceReady(-1, 0));
  EXPECT_FALSE(mgr.IsSourceReady(100, 0));
  EXPECT_EQ(mgr.MarkSourceReady(100, 0), -1);

  int32_t records = 0;
  ASSERT_EQ(mgr.OpenCell(mgr.GetCellIndex(500 / 48, 500 / 85), &records), 0);
  uint8_t px[4] = {};
  // An unfilled cell: -1, no slot touched.
  EXPECT_EQ(mgr.GetSourcePixel(1, 90, px), -1);
  // A refused read must not disturb the cache: no slot holds a tile and the order is still the
  // initial 0, 1, 2 and so on.
  for (int32_t i = 0; i < RavZPixelCopyMgr::kSlots; ++i) {
    EXPECT_FALSE(mgr.GetSlot(i).IsHolding());
    EXPECT_EQ(mgr.GetSlotOrder()[i], i);
  }
  EXPECT_EQ(mgr.GetSourcePixel(-1, 2, px), -1);
  // Six cells compete for fewer slots. The last read therefore evicts the slot unused for longest,
  // which is the one that served cell 0.
  for (int32_t c = 0; c < 6; ++c) {
    ASSERT_EQ(mgr.GetSourcePixel(int16_t(c * 48 + 1), 2, px), 0);
    EXPECT_EQ(px[0], c);
    EXPECT_EQ(px[3], 3);
  }
  // The first slot served cell 0 and now serves cell 5; cell 0 is filled
  // but no longer cached.
  EXPECT_EQ(mgr.GetSourceState(5, 0), 1);
  EXPECT_EQ(mgr.GetSourceState(0, 0), 0);
  // A cached cell's state is its slot index plus one: slot 0 gives 1 and slot 1 gives 2. Zero is
  // left for a filled cell that has no slot.
  EXPECT_EQ(mgr.GetSourceState(1, 0), 2);
  // Two reads from one cell use one slot and its locked tile.
  const unsigned char* tile = mgr.GetSlot(1).m_pixels;
  ASSERT_EQ(mgr.GetSourcePixel(48 + 1, 2, px), 0);
  ASSERT_EQ(mgr.GetSourcePixel(48 + 2, 2, px), 0);
  EXPECT_EQ(mgr.GetSlot(1).m_pixels, tile);
  // The order runs from least to most recently used, so the slot just read moves to the end.
  EXPECT_EQ(mgr.GetSlotOrder()[RavZPixelCopyMgr::kSlots - 1], 1);
  EXPECT_EQ(mgr.CloseCell(), 0);
  // Closing the cell releases the tiles the slots had locked.
  for (int32_t i = 0; i < RavZPixelCopyMgr::kSlots; ++i) EXPECT_FALSE(mgr.GetSlot(i).IsHolding());
}

// A copy-pen pass as the filter drives it: each listed pixel becomes the
// weighted sum of its sources plus the remaining weight times its old value
// (units of 1/4096), sources read from a snapshot of the untouched image.
TEST_F(PixelCopyMgrTest, DriverReproducesARetouch) {
  // Six bytes per pixel make three 16-bit channels.
  constexpr int32_t kBpp = 6;
  RavZTccb* upstream = New(kBpp);
  ASSERT_NE(upstream, nullptr);
  auto value = [](int32_t x, int32_t y, int32_t c) { return uint16_t(x * 7 + y * 13 + c * 1000); };
  for (int32_t y = 0; y < 256; y += 1)
    for (int32_t x = 0; x < 200; x += 1) {
      // Writes a third of the pixels as a pattern, and rows 20, 130 and 200 in full because the
      // retouch reads from them.
      if ((x + y) % 3 != 0 && !(y == 200 || y == 20 || y == 130)) continue;
      std::vector<uint8_t> px(kBpp);
      for (int32_t c = 0; c < 3; ++c) {
        const uint16_t v = value(x, y, c);
        std::memcpy(px.data() + 2 * c, &v, 2);
      }
      ASSERT_EQ(PutPixel(upstream, x, y, px), 0);
    }
  const std::vector<Elm> retouch = {
      {100, 200, {{10, 20, 2048}, {11, 20, 1024}}},
      {101, 200, {{150, 130, 4096}}},
      {5, 130, {{100, 200, 1000}}},  // reads a pixel that is itself retouched
  };
  RavZPixelCopyMgr mgr;
  mgr.SetParam(MakeParam(retouch), 1);
  ASSERT_EQ(mgr.Prepare(nullptr), 0);

  auto channel = [&](RavZTccb* t, int32_t x, int32_t y, int32_t c) {
    std::vector<uint8_t> px = Pixel(t, x, y);
    uint16_t v = 0;
    std::memcpy(&v, px.data() + 2 * c, 2);
    return int64_t{v};
  };
  // Expected values from the untouched image.
  std::vector<std::vector<int64_t>> expected;
  for (const Elm& e : retouch) {
    std::vector<int64_t> out;
    // What the source weights leave of 4096 goes to the old value. For the first element that is
    // 4096 - 2048 - 1024 = 1024, a quarter; for the second it is 0.
    int32_t rest = 4096;
    for (const Src& s : e.sources) rest -= s.w;
    for (int32_t c = 0; c < 3; ++c) {
      int64_t sum = rest * channel(upstream, e.x, e.y, c);
      for (const Src& s : e.sources) sum += s.w * channel(upstream, s.x, s.y, c);
      // The division comes once, after the whole sum, as in the pass below; dividing each term
      // would truncate differently.
      out.push_back(sum / 4096);
    }
    expected.push_back(out);
  }

  // The pass, over the whole image, on a copy that is retouched in place.
  RavZTccb* target = upstream->Clone(-1, 0, nullptr);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(mgr.BeginPass(target), 0);
  RavZTccb* snapshot = mgr.GetSnapshot();
  int32_t columns = 0, rows = 0;
  mgr.GetWorkingParam().GetGridSize(&columns, &rows);
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t column = 0; column < columns; ++column) {
      const int32_t index = mgr.GetCellIndex(column, row);
      const RavZPixelCopyMgr::RavZPixelCopySrcBlock* block = mgr.GetSrcBlock(index);
      // Cells without records have no source block, and opening one would fail with -997.
      if (!block) continue;
      for (int32_t i = 0; i < block->GetCount(); ++i) {
        const RavZPoint cell = *block->GetAt(i);
        // Several cells may read from the same source cell. It is filled once, since marking it a
        // second time returns -1.
        if (mgr.IsSourceReady(cell.x, cell.y)) continue;
        const RavZRect r = RavZPixelCopyCellRect(cell.x, cell.y);
        // The whole cell is copied, and from upstream rather than target, because target already
        // carries the results of earlier cells.
        for (int32_t y = r.top; y < r.bottom; ++y)
          for (int32_t x = r.left; x < r.right; ++x) ASSERT_EQ(PutPixel(snapshot, x, y, Pixel(upstream, x, y)), 0);
        ASSERT_EQ(mgr.MarkSourceReady(cell.x, cell.y), 0);
      }
      int32_t records = 0;
      ASSERT_EQ(mgr.OpenCell(index, &records), 0);
      while (const _RAVZPIXELCOPY_PACK* rec = mgr.NextRecord()) {
        // The old value can be taken from target because no pixel is listed twice, so this one has
        // not been rewritten yet.
        const std::vector<uint8_t> old = Pixel(target, rec->x, rec->y);
        int64_t sums[3] = {};
        int32_t rest = 4096;
        for (int32_t k = 0; k < rec->count; ++k) {
          const _RAVZPIXELCOPY_PACKSOURCE& s = rec->GetSources()[k];
          uint8_t px[kBpp];
          ASSERT_EQ(mgr.GetSourcePixel(s.x, s.y, px), 0);
          rest -= s.weight;
          for (int32_t c = 0; c < 3; ++c) {
            uint16_t v = 0;
            std::memcpy(&v, px + 2 * c, 2);
            sums[c] += int64_t{s.weight} * v;
          }
        }
        std::vector<uint8_t> out(kBpp);
        for (int32_t c = 0; c < 3; ++c) {
          uint16_t v = 0;
          std::memcpy(&v, old.data() + 2 * c, 2);
          const uint16_t result = uint16_t((sums[c] + int64_t{rest} * v) / 4096);
          std::memcpy(out.data() + 2 * c, &result, 2);
        }
        ASSERT_EQ(PutPixel(target, rec->x, rec->y, out), 0);
      }
      // The next OpenCell depends on this close.
      ASSERT_EQ(mgr.CloseCell(), 0);
    }
  }
  for (size_t i = 0; i < retouch.size(); ++i)
    for (int32_t c = 0; c < 3; ++c)
      EXPECT_EQ(channel(target, retouch[i].x, retouch[i].y, c), expected[i][size_t(c)]) << i << " " << c;
  // An untouched pixel stays.
  EXPECT_EQ(channel(target, 3, 0, 1), channel(upstream, 3, 0, 1));
}
