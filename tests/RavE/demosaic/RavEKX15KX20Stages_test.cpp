// KX15 (pre-stage rules, the main stage's settings and flat records) and
// KX20 (the shared pattern developer: opening, output channels, and two
// developments at once over one developer).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "DemosaicTestHelpers.h"
#include "KX16TestHelpers.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX15.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX15Preprocess.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX20.h"
#include "RavE/demosaic/RavEKX15Kernels.h"
#include "RavE/demosaic_core/RavECFACode.h"
#include "RavZ/foundation/RavZKX2.h"
#include "RavZ/foundation/RavZStorage.h"

namespace kx15_kx20_test {

// --- KX15 pre-stage ------------------------------------------------------------------

struct Hood3 {
  // The centre comes first, then the four direct neighbours, then the diagonals; the brace lists
  // in the cases below rely on this order.
  uint16_t c, n, s, w, e, nw, ne, sw, se;
};

// Runs the pre-stage over a line of one pixel. Each row pointer is moved to the middle column and
// the row list to the middle row, so the kernel can step one sample and one row either way without
// leaving the three arrays.
_RAVEKX15PPIXEL KX15Site(const Hood3& h, int32_t code, int32_t level) {
  const uint16_t u[3] = {h.nw, h.n, h.ne}, m[3] = {h.w, h.c, h.e}, d[3] = {h.sw, h.s, h.se};
  const uint16_t* rows[3] = {u + 1, m + 1, d + 1};
  _RAVEKX15PPIXEL r{};
  RavEKX15PreprocessLine(&r, rows + 1, 1, code, level);
  return r;
}

// Two sets of numbers are worth tracing. At the green sites |800 - 808| / 4 = 2 covers the corner
// gap of 1, while |800 - 803| / 4 = 0 in whole numbers does not. In the last two cases 148 agrees
// with 128 + (110 + 110) - (100 + 100); corners of 160 would give 248, which is held at 191.
TEST(KX15Preprocess, SiteRules) {
  const struct {
    const char* what;
    Hood3 h;
    int32_t code, level;
    uint8_t flat, mag, dirHV;
    uint16_t c0, c1, c2;  // 0: not checked
  } cases[] = {
      {"nine equal, red", {900, 900, 900, 900, 900, 900, 900, 900, 900}, 0, 150, 1, 0, 128, 900, 900, 900},
      {"nine equal, green", {900, 900, 900, 900, 900, 900, 900, 900, 900}, 2, 150, 1, 0, 128, 900, 900, 900},
      {"no Bayer position", {900, 100, 200, 300, 400, 500, 600, 700, 800}, 4, 150, 1, 0, 128, 900, 900, 900},
      // Level 0: a red site is flat only with four equal greens and four
      // equal diagonals.
      {"level 0, red flat", {900, 500, 500, 500, 500, 300, 300, 300, 300}, 0, 0, 1, 0, 128, 300, 500, 900},
      {"level 0, red one green off", {900, 500, 500, 500, 501, 300, 300, 300, 300}, 0, 0, 0, 0, 128, 0, 0, 0},
      // Level 0 at a green site: only |N - W| / 4 tolerates |NW - C| = 1.
      {"level 0, green flat by |N-W|/4", {1001, 800, 800, 808, 808, 1000, 1000, 1000, 1000}, 1, 0, 1, 0, 128, 800,
       1000, 808},
      {"level 0, green not flat", {1001, 800, 800, 803, 803, 1000, 1000, 1000, 1000}, 1, 0, 0, 1, 128, 0, 0, 0},
      // Strong green, corner gaps below 64: the last resort from the corner
      // sums, held within 65..191.
      {"green, strong, resort 148", {2000, 90, 90, 90, 90, 100, 110, 100, 110}, 1, 0, 0, 255, 148, 0, 0, 0},
      {"green, strong, resort held at 191", {2000, 90, 90, 90, 90, 100, 160, 100, 160}, 1, 0, 0, 255, 191, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const _RAVEKX15PPIXEL r = KX15Site(c.h, c.code, c.level);
    EXPECT_EQ(r.flat, c.flat) << c.what;
    EXPECT_EQ(r.mag, c.mag) << c.what;
    if (c.dirHV) {
      EXPECT_EQ(r.dirHV, c.dirHV) << c.what;
    }
    // c1 alone switches the check of all three colours, so a case that expects colours needs a
    // nonzero c1.
    if (c.c1) {
      EXPECT_EQ(r.c0, c.c0) << c.what;
      EXPECT_EQ(r.c1, c.c1) << c.what;
      EXPECT_EQ(r.c2, c.c2) << c.what;
    }
  }
  // Any level is safe: the tolerances are 64-bit.
  const _RAVEKX15PPIXEL big = KX15Site({65535, 0, 65535, 0, 65535, 0, 65535, 0, 65535}, 0, INT32_MAX);
  // Neighbours a full 65535 apart still count as flat, because the greatest level outweighs the
  // greatest gap.
  EXPECT_EQ(big.flat, 1);
}

// --- KX15 main stage -----------------------------------------------------------------

TEST(KX15Main, Settings) {
  RavEISDevelopDemosaicKX15 stage;
  EXPECT_EQ(stage.GetLevel(), 200);
  EXPECT_EQ(stage.GetRatioFloor(), 256);
  EXPECT_EQ(stage.GetDenoiseLimit(), 0);
  EXPECT_EQ(stage.GetMaxThreads(), 1);
  EXPECT_EQ(stage.GetMaxParallelThreads(), 2);
  // Zero and a negative floor both end up as 1, whereas the level of -3 is stored as given.
  for (int32_t floor : {0, -7}) {
    ASSERT_EQ(stage.SetLevel(-3, floor, 40), 0);
    EXPECT_EQ(stage.GetRatioFloor(), 1);  // never a division by 0
    EXPECT_EQ(stage.GetLevel(), -3);
  }
}

// Records the pre-stage completed (all flat) keep its colours and bytes
// without denoising; with it, the own colour and the flat smoothing change
// some of them.
TEST(KX15Main, FlatRecordsPassUnchangedWithoutDenoising) {
  const int32_t w = 21, h = 7;
  std::vector<_RAVEKX15PPIXEL> recs = KX16TestRandomRecords<_RAVEKX15PPIXEL>(static_cast<size_t>(w) * h, 12);
  // The random records stand in for pre-stage output, and marking them flat keeps the
  // interpolation for sites that are not flat out of this test.
  for (_RAVEKX15PPIXEL& r : recs) r.flat = 1;
  for (int32_t denoise : {0, 2000}) {
    StageOver<RavEISDevelopDemosaicKX15> s(kRavEPixelFormatKX15P, recs, w, h, 0);
    ASSERT_EQ(s.stage->SetLevel(100, 256, denoise), 0);
    const std::vector<_RAVEKX1xPIXEL> out = PullAll<_RAVEKX1xPIXEL>(s.stage, nullptr, w, h);
    int32_t changed = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      const _RAVEKX15PPIXEL& in = recs[i];
      const _RAVEKX1xPIXEL& o = out[i];
      // The bytes that have a counterpart in the input must be carried over with or without
      // denoising; fixedH and fixedFalling are expected to be 0.
      EXPECT_TRUE(o.flat == 1 && o.mag == in.mag && o.dirHV == in.dirHV && o.dirDiag == in.dirDiag &&
                  o.fixedH == 0 && o.fixedFalling == 0);
      // A pixel counts once however many of its colours differ. With 21 * 7 = 147 pixels,
      // denoising has to alter at least 74.
      if (o.c0 != in.c0 || o.c1 != in.c1 || o.c2 != in.c2) ++changed;
    }
    if (denoise == 0)
      EXPECT_EQ(changed, 0);
    else
      EXPECT_GT(changed, w * h / 2);
  }
}

// --- KX20 --------------------------------------------------------------------------

using Code = RavZKX2TypeDefine::_TWIN_INT16U;

// The two pattern tables with every kernel number valid and varying.
std::vector<uint8_t> PatternBytes(uint32_t count1 = 1024) {
  // Builds the stream as a 32-bit entry count followed by pairs of 16-bit codes, twice over. With
  // the default count it is 4 + 256 * 4 + 4 + 1024 * 4 = 5128 bytes long.
  std::vector<uint8_t> out;
  auto u32 = [&](uint32_t v) {
    // Shifting out the lowest byte first gives the same little-endian stream on any host.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto code = [&](uint16_t a, uint16_t b) {
    for (uint16_t v : {a, b}) {
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
  };
  u32(256);
  // Both codes stay within 0..14: entry 17 becomes (2, 1). The second modulo matters from entry
  // 225 on, where i / 15 reaches 15 and wraps to 0.
  for (int i = 0; i < 256; ++i) code(static_cast<uint16_t>(i % 15), static_cast<uint16_t>((i / 15) % 15));
  u32(count1);
  // The second table's codes stay within 0..2: entry 5 becomes (2, 1).
  for (uint32_t i = 0; i < count1; ++i) code(static_cast<uint16_t>(i % 3), static_cast<uint16_t>((i / 3) % 3));
  return out;
}

// With `ready` false the second table announces and holds 1023 entries, one fewer than the normal
// load. The object is returned either way, and a stage given this one must refuse to open.
RavZObjContainer<RavZKX2> LoadedKX2(bool ready = true) {
  RavZObjContainer<RavZKX2> kx2(new RavZKX2);
  const std::vector<uint8_t> bytes = PatternBytes(ready ? 1024 : 1023);
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  kx2->ReadPatternTables(&storage);
  return kx2;
}

TEST(KX20, OpeningNeedsALoadedDeveloper) {
  const int32_t w = 12, h = 8;
  const std::vector<uint16_t> m = KX16TestNoisyBlocks(w, h, 3);
  StageOver<RavEISDevelopDemosaicKX20> none(RAVE_PIXEL_BAYER, m, w, h);
  // Closing after a refused opening has to be harmless, as the same stage is used again right
  // after it.
  EXPECT_EQ(none.stage->OpenSequentialRead(nullptr, nullptr), -1);
  none.stage->CloseSequentialRead();
  int32_t mx = 0, my = 0;
  EXPECT_EQ(none.stage->PrepareDemosaic(&mx, &my, w), -1);
  EXPECT_EQ(none.stage->FinishDemosaic(), -1);

  StageOver<RavEISDevelopDemosaicKX20> unloaded(RAVE_PIXEL_BAYER, m, w, h);
  const RavZObjContainer<RavZKX2> partial = LoadedKX2(false);
  ASSERT_EQ(unloaded.stage->SetKX2(partial), 0);
  EXPECT_EQ(unloaded.stage->OpenSequentialRead(nullptr, nullptr), -1);
  unloaded.stage->CloseSequentialRead();
  // A refused opening must not stay in the open count, or the developer's work would never be seen
  // as released.
  EXPECT_EQ(RavEISDevelopDemosaicKX20::OpenStagesOver(partial.GetObject()), 0);

  const RavZObjContainer<RavZKX2> kx2 = LoadedKX2();
  StageOver<RavEISDevelopDemosaicKX20> s(RAVE_PIXEL_BAYER, m, w, h);
  ASSERT_EQ(s.stage->SetKX2(kx2), 0);
  for (int32_t width : {1, 5000}) {
    // Cleared for each width, so that the 3s below can only come from the call just made.
    mx = my = 0;
    EXPECT_EQ(s.stage->PrepareDemosaic(&mx, &my, width), 0);
    // Three samples on each side make up the seven-row window, whatever the line width.
    EXPECT_EQ(mx, 3);
    EXPECT_EQ(my, 3);
    EXPECT_EQ(s.stage->FinishDemosaic(), 0);
  }
}

// The output is the developer's first three channels over the seven-row
// window moved 3 samples left (its fourth channel, 4095, never shows), the
// window built from the edge rule.
TEST(KX20, OutputIsTheDevelopersFirstThreeChannels) {
  const int32_t w = 17, h = 9;
  const std::vector<uint16_t> m = KX16TestNoisyBlocks(w, h, 4);
  const RavZObjContainer<RavZKX2> kx2 = LoadedKX2();
  for (int32_t phase : {0, 3}) {
    StageOver<RavEISDevelopDemosaicKX20> s(RAVE_PIXEL_BAYER, m, w, h, phase);
    ASSERT_EQ(s.stage->SetKX2(kx2), 0);
    const std::vector<_RAVZPIXEL48> out = PullAll<_RAVZPIXEL48>(s.stage, nullptr, w, h);
    // The reference is a separate developer loaded from the same bytes, so it shares no working
    // state with the one the stage runs on.
    RavZKX2 reference;
    const std::vector<uint8_t> bytes = PatternBytes();
    RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
    ASSERT_EQ(reference.ReadPatternTables(&storage), 0);
    for (int32_t y = 0; y < h; ++y) {
      // Each row has three extra samples at either end, so image column x is stored at x + 3 and a
      // 17-sample line takes 23.
      std::vector<std::vector<uint16_t>> rows(7, std::vector<uint16_t>(static_cast<size_t>(w) + 6));
      const uint16_t* ptrs[7];
      for (int r = 0; r < 7; ++r) {
        // Row r stands for image row y + r - 3, which makes r = 3 the current row. For y = 0 the
        // first three rows lie above the image, and EdgeIndex turns them into rows inside it, as
        // it does for the columns.
        for (int32_t x = -3; x < w + 3; ++x)
          rows[r][static_cast<size_t>(x + 3)] = m[static_cast<size_t>(EdgeIndex(y + r - 3, h)) * w + EdgeIndex(x, w)];
        ptrs[r] = rows[r].data();
      }
      std::vector<_RAVZPIXEL64> dev(static_cast<size_t>(w));
      // The pointers start at column -3, but the CFA code is that of column 0, the first pixel
      // developed.
      ASSERT_EQ(reference.DevelopLine(dev.data(), ptrs, RavECFACodeAt(0, y, phase), w, 1), 0);
      for (int32_t x = 0; x < w; ++x) {
        const _RAVZPIXEL48& o = out[static_cast<size_t>(y) * w + x];
        const _RAVZPIXEL64& d = dev[static_cast<size_t>(x)];
        ASSERT_TRUE(o.ch[0] == d.ch[0] && o.ch[1] == d.ch[1] && o.ch[2] == d.ch[2]) << y << " " << x;
      }
    }
  }
}

// Two developments on two threads over one developer give what they give
// one after the other; the developer's work is freed only when the last
// stage over it closes.
TEST(KX20, TwoChainsOverOneDeveloper) {
  const int32_t w = 150, h = 60;
  const std::vector<uint16_t> m1 = KX16TestNoisyBlocks(w, h, 5), m2 = KX16TestNoisyBlocks(w, h, 6);
  const RavZObjContainer<RavZKX2> kx2 = LoadedKX2();
  // The two stages differ in mosaic and in phase, so state leaking from one to the other through
  // the shared developer would change the bytes.
  StageOver<RavEISDevelopDemosaicKX20> a(RAVE_PIXEL_BAYER, m1, w, h, 1), b(RAVE_PIXEL_BAYER, m2, w, h, 2);
  ASSERT_EQ(a.stage->SetKX2(kx2), 0);
  ASSERT_EQ(b.stage->SetKX2(kx2), 0);
  const std::vector<_RAVZPIXEL48> serialA = PullAll<_RAVZPIXEL48>(a.stage, nullptr, w, h);
  const std::vector<_RAVZPIXEL48> serialB = PullAll<_RAVZPIXEL48>(b.stage, nullptr, w, h);
  // Both serial passes have closed, so the count is back at 0 and the threaded rounds start with
  // no stage open.
  EXPECT_EQ(RavEISDevelopDemosaicKX20::OpenStagesOver(kx2.GetObject()), 0);

  // Repeating gives the threads different interleavings, and each round opens and closes the
  // shared developer anew.
  for (int round = 0; round < 3; ++round) {
    std::vector<_RAVZPIXEL48> outA, outB;
    // Each thread touches only its own stage and output vector; the developer is the one thing
    // they share. Both must be joined before the vectors are read.
    std::thread ta([&] { outA = PullAll<_RAVZPIXEL48>(a.stage, nullptr, w, h); });
    std::thread tb([&] { outB = PullAll<_RAVZPIXEL48>(b.stage, nullptr, w, h); });
    ta.join();
    tb.join();
    // 6 is the size in bytes of a pixel with three 16-bit channels.
    EXPECT_EQ(std::memcmp(outA.data(), serialA.data(), outA.size() * 6), 0);
    EXPECT_EQ(std::memcmp(outB.data(), serialB.data(), outB.size() * 6), 0);
  }

  // Open counts: A open, B open, A closed: B still reads a live developer.
  std::vector<_RAVZPIXEL48> line(static_cast<size_t>(w));
  ASSERT_EQ(a.stage->OpenSequentialRead(nullptr, nullptr), 0);
  ASSERT_EQ(b.stage->OpenSequentialRead(nullptr, nullptr), 0);
  EXPECT_EQ(RavEISDevelopDemosaicKX20::OpenStagesOver(kx2.GetObject()), 2);
  // A stops after one of its 60 rows, so the close that follows ends a pass still under way.
  ASSERT_EQ(a.stage->GetLine(line.data()), 0);
  EXPECT_EQ(a.stage->CloseSequentialRead(), 0);
  EXPECT_EQ(RavEISDevelopDemosaicKX20::OpenStagesOver(kx2.GetObject()), 1);
  // B reads its first row only after A has closed. Had that close freed the shared work, these
  // rows could not be relied on to match the serial pass.
  for (int32_t y = 0; y < h; ++y) {
    ASSERT_EQ(b.stage->GetLine(line.data()), 0);
    ASSERT_EQ(std::memcmp(line.data(), &serialB[static_cast<size_t>(y) * w], static_cast<size_t>(w) * 6), 0) << y;
  }
  EXPECT_EQ(b.stage->CloseSequentialRead(), 0);
  // The count has gone 2, 1, 0, one step for each close.
  EXPECT_EQ(RavEISDevelopDemosaicKX20::OpenStagesOver(kx2.GetObject()), 0);
}

}  // namespace kx15_kx20_test
