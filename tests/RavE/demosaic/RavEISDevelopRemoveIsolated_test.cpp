// The isolated-value stage: the clamp into the eight neighbours' range, the
// two variants against a direct reference at every part count, settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KX16TestHelpers.h"
#include "RavE/demosaic/RavEISDevelopRemoveIsolated.h"

namespace {

using Rec = _RAVEKX1xPIXEL;
using Line = void (*)(Rec*, const Rec* const*, int32_t, int32_t);

// Three rows of `width` records with one margin column on each side.
struct Rows3 {
  // Counts the records between the margins, so the cells must number 3 * (width + 2): 9 for width
  // 1, 141 for width 45. The constructor does not check this.
  int32_t width;
  std::vector<Rec> cells;
  Rows3(int32_t w, std::vector<Rec> c) : width(w), cells(std::move(c)) {}
  // Valid for dy from -1 to 1 and x from -1 to width. With width 1, at(0, 0) is cell 1 * 3 + 0 + 1
  // = 4, the middle of nine.
  Rec& at(int32_t x, int32_t dy) { return cells[static_cast<size_t>(dy + 1) * (width + 2) + x + 1]; }
  struct Lines {
    const Rec* p[3];
    const Rec* const* centre() const { return p + 1; }
  };
  // The pointers go to column 0, past the left margin, so index -1 still reaches a margin record.
  // They point into `cells` and last only as long as its storage does.
  Lines lines() {
    Lines l;
    for (int dy = -1; dy <= 1; ++dy) l.p[dy + 1] = &at(0, dy);
    return l;
  }
};

TEST(RavERemoveIsolated, ClampsIntoTheNeighboursRange) {
  // These span 900 to 1100, so a centre of 5000 comes down to 1100 and 10 goes up to 900, while
  // 1003 and the two limits themselves stay.
  const uint16_t neighbours[8] = {900, 950, 1000, 1050, 1100, 1000, 980, 1020};
  struct Case {
    uint16_t centre, want;
  } cases[] = {{5000, 1100}, {10, 900}, {1100, 1100}, {900, 900}, {1003, 1003}};
  for (Line line : {&RavERemoveIsolatedLinePlain<_RAVEKX1xPIXEL>, &RavERemoveIsolatedLineSSE2<_RAVEKX1xPIXEL>})
    for (const Case& c : cases) {
      Rows3 g(1, std::vector<Rec>(9));
      int k = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int x = -1; x <= 1; ++x) {
          Rec& r = g.at(x, dy);
          // The nine records differ only in c1, so the other colours have a range of one value and
          // must come through as they are.
          r = {7, 0, 65535, 1, 2, 3, 4, 5, 6, 7, 8};
          if (x != 0 || dy != 0) r.c1 = neighbours[k++];
        }
      g.at(0, 0).c1 = c.centre;
      Rec out;
      // A byte the line function leaves unwritten keeps 0xEE and shows up in the whole-record
      // comparison.
      std::memset(&out, 0xEE, sizeof out);
      const auto lines = g.lines();
      line(&out, lines.centre(), 0, 1);
      Rec want = g.at(0, 0);
      want.c1 = c.want;
      EXPECT_EQ(std::memcmp(&out, &want, sizeof out), 0) << c.centre;
    }
}

TEST(RavERemoveIsolated, VariantsAndPartsEqualTheDirectReference) {
  const int32_t w = 45;
  for (uint64_t seed : {1u, 2u, 3u}) {
    std::vector<Rec> cells = KX16TestRandomRecords<Rec>(static_cast<size_t>(w + 2) * 3, seed);
    if (seed == 3)  // a constant image passes through unchanged
      for (Rec& r : cells) r = {300, 400, 500, 0, 1, 2, 3, 0, 0, 0, 0};
    Rows3 g(w, cells);
    std::vector<Rec> want(w);
    for (int32_t x = 0; x < w; ++x) {
      // Starting from the whole centre record makes the fields beside the three colours part of
      // the expectation: they must be carried over.
      want[x] = g.at(x, 0);
      uint16_t* c[3] = {&want[x].c0, &want[x].c1, &want[x].c2};
      for (int ch = 0; ch < 3; ++ch) {
        int32_t lo = 65535, hi = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            // Were the centre counted, its own value would always lie within lo..hi and the clamp
            // could never change it.
            if (!dx && !dy) continue;
            // Neighbours come from the input, never from `want`, so a value already clamped does
            // not affect the next pixel.
            const Rec& n = g.at(x + dx, dy);
            const int32_t v = ch == 0 ? n.c0 : ch == 1 ? n.c1 : n.c2;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
          }
        *c[ch] = static_cast<uint16_t>(std::clamp<int32_t>(*c[ch], lo, hi));
      }
    }
    for (Line line : {&RavERemoveIsolatedLinePlain<_RAVEKX1xPIXEL>, &RavERemoveIsolatedLineSSE2<_RAVEKX1xPIXEL>})
      for (int32_t parts = 1; parts <= 8; ++parts) {
        // A fresh buffer for each part count keeps a record that no part wrote from passing on an
        // earlier run's result.
        std::vector<Rec> out(w);
        const auto lines = g.lines();
        for (int32_t part = 0; part < parts; ++part)
          line(out.data(), lines.centre(), RavEDemosaicPartBound(part, w, parts),
               RavEDemosaicPartBound(part + 1, w, parts));
        EXPECT_EQ(std::memcmp(out.data(), want.data(), w * sizeof(Rec)), 0) << seed << " " << parts;
      }
  }
}

TEST(RavEISDevelopRemoveIsolated, SettingsAndKey) {
  RavZObjContainer<RavEImageServer> holder;
  auto* stage = new RavEISDevelopRemoveIsolated;
  holder.SetObject(stage);
  EXPECT_EQ(stage->GetClassID(), 4520);
  EXPECT_STREQ(stage->GetClassName(), "RavEISDevelopRemoveIsolated");
  EXPECT_EQ(stage->GetMaxParallelThreads(), 8);
  EXPECT_EQ(stage->GetMaxThreads(), 128);
  int32_t mx = 0, my = 0;
  EXPECT_EQ(stage->PrepareDemosaic(&mx, &my, 10), 0);
  // One margin column and row per side is what the eight-neighbour window reaches.
  EXPECT_EQ(mx, 1);
  EXPECT_EQ(my, 1);
  ExpectStageKey(stage, 4010, 14, KX16TestKey({4520}), 1, 1);
}

}  // namespace
