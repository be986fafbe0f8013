// The multi-stage demosaic methods beside KX16 end to end over generated
// mosaics: exactness on uniform colour, fully written records, equal bytes
// for every row split, the dual-pixel twins against their single-pixel
// stages, and sources too small for a window.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "DemosaicTestHelpers.h"
#include "KX16TestHelpers.h"
#include "RavE/demosaic/RavEISDevelopDC.h"
#include "RavE/demosaic/RavEISDevelopDCSR.h"
#include "RavE/demosaic/RavEISDevelopRemoveIsolatedSR.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "support/RavTestDemosaicMethods.h"
#include "support/RavTestThreadService.h"

namespace methods_test {

// Source samples of a method: Bayer samples, or dual-pixel sites whose first
// values are the Bayer samples and whose others come from the seed.
struct MethodSource {
  MethodSource(RavTestMethod m, const std::vector<uint16_t>& bayer, int32_t w, int32_t h, int32_t phase,
               uint64_t dpSeed = 1)
      : bayerRows(bayer) {
    if (m == RavTestMethod::kKX18SR) {
      RavTestSceneRandom rng(dpSeed);
      dual.resize(bayer.size());
      for (size_t i = 0; i < bayer.size(); ++i)
        dual[i] = {bayer[i], static_cast<uint16_t>(rng.next()), static_cast<uint16_t>(rng.next())};
    }
    const void* rows = m == RavTestMethod::kKX18SR ? static_cast<const void*>(dual.data())
                                                   : static_cast<const void*>(bayerRows.data());
    holder = std::make_unique<RavTestMemorySourceHolder>(RavTestMethodSourceFormat(m), RavTestMethodSourceBytes(m),
                                                         w, h, rows, h);
    holder->source->SetBayer(phase);
  }
  std::vector<uint16_t> bayerRows;
  std::vector<_RAVEPIXEL_BAYER_SR> dual;
  std::unique_ptr<RavTestMemorySourceHolder> holder;
};

// Every row of a stage's pass into lines pre-filled with `fill`; an open
// failure gives an empty vector.
std::vector<uint8_t> Pull(RavEImageServer* stage, int32_t w, int32_t h, uint8_t fill = 0) {
  const size_t row = static_cast<size_t>(w) * static_cast<size_t>(stage->GetBytesPerPixel());
  std::vector<uint8_t> out(row * static_cast<size_t>(h), fill);
  if (stage->OpenSequentialRead(nullptr, nullptr) != 0) {
    stage->CloseSequentialRead();
    return {};
  }
  for (int32_t y = 0; y < h; ++y) EXPECT_EQ(stage->GetLine(out.data() + row * y), 0) << y;
  EXPECT_EQ(stage->CloseSequentialRead(), 0);
  return out;
}

std::vector<uint8_t> PullMain(RavTestMethod m, const std::vector<uint16_t>& bayer, int32_t w, int32_t h,
                              int32_t phase, const RavTestMethodOptions& o = {}, uint8_t fill = 0,
                              uint64_t dpSeed = 1) {
  MethodSource src(m, bayer, w, h, phase, dpSeed);
  RavTestMethodChain chain(src.holder->container, m, o);
  EXPECT_EQ(chain.status, 0) << RavTestMethodName(m);
  return Pull(chain.main, w, h, fill);
}

// The three colours of the main stage's record at pixel i (records of 14 or
// 18 bytes, colours first).
const uint16_t* ColoursAt(const std::vector<uint8_t>& bytes, size_t recordBytes, size_t i) {
  return reinterpret_cast<const uint16_t*>(bytes.data() + recordBytes * i);
}

TEST(DemosaicMethods, UniformColourComesOutExact) {
  const int32_t w = 19, h = 13;
  const uint16_t colour[3] = {1234, 40000, 65535};  // blue, green, red
  for (RavTestMethod m : kRavTestMethods) {
    for (int32_t phase = 0; phase < 4; ++phase) {
      RavTestScene scene;
      scene.width = w;
      scene.height = h;
      scene.pixels.assign(static_cast<size_t>(w) * h, _RAVZPIXEL48{{colour[0], colour[1], colour[2]}});
      const std::vector<uint16_t> bayer = RavTestMosaic(scene, phase);
      const std::vector<uint8_t> out = PullMain(m, bayer, w, h, phase);
      ASSERT_FALSE(out.empty()) << RavTestMethodName(m);
      const size_t rec = out.size() / (static_cast<size_t>(w) * h);
      for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        const uint16_t* c = ColoursAt(out, rec, i);
        ASSERT_TRUE(c[0] == colour[0] && c[1] == colour[1] && c[2] == colour[2])
            << RavTestMethodName(m) << " phase " << phase << " pixel " << i << ": " << c[0] << " " << c[1] << " "
            << c[2];
      }
    }
  }
}

// Every byte of every record is written (two fills give the same bytes), on
// busy full-range mosaics at every phase.
TEST(DemosaicMethods, RecordsAreFullyWritten) {
  const int32_t w = 37, h = 11;
  for (RavTestMethod m : kRavTestMethods) {
    for (int32_t phase = 0; phase < 4; ++phase) {
      const std::vector<uint16_t> bayer = KX16TestNoisyBlocks(w, h, 40 + static_cast<uint64_t>(phase));
      const std::vector<uint8_t> a = PullMain(m, bayer, w, h, phase, {}, 0x00);
      const std::vector<uint8_t> b = PullMain(m, bayer, w, h, phase, {}, 0xFF);
      ASSERT_FALSE(a.empty());
      EXPECT_EQ(a, b) << RavTestMethodName(m) << " phase " << phase;
    }
  }
}

// Whatever the row split (thread count and mode, with and without the thread
// service), the main stages give the bytes of one part.
TEST(DemosaicMethods, RowSplitsGiveTheBytesOfOnePart) {
  const int32_t w = 75, h = 9;
  const std::vector<uint16_t> bayer = KX16TestNoisyBlocks(w, h, 7);
  for (RavTestMethod m : kRavTestMethods) {
    RavTestMethodOptions one;
    one.kx15Denoise = 40;
    const std::vector<uint8_t> ref = PullMain(m, bayer, w, h, 2, one);
    for (int32_t mode : {0, 1, 2}) {
      RavTestMethodOptions o = one;
      o.mainMode = mode;
      o.mainCount = 2;
      EXPECT_EQ(PullMain(m, bayer, w, h, 2, o), ref) << RavTestMethodName(m) << " mode " << mode;
    }
    RavTestThreadService service(4);
    RavTestMethodOptions four = one;
    four.mainCount = 4;
    EXPECT_EQ(PullMain(m, bayer, w, h, 2, four), ref) << RavTestMethodName(m);
  }
}

// KX18SR: the first eleven fields equal KX18's records and dp1 / dp2mean
// carry the sites' values, whatever they hold; the dual-pixel twins of the
// correction and isolated-value stages equal their single-pixel stages on
// the shared fields and keep dp1 and dp2mean.
TEST(DemosaicMethods, DualPixelTwinsMatchTheirSinglePixelStages) {
  const int32_t w = 29, h = 10;
  const std::vector<uint16_t> bayer = KX16TestNoisyBlocks(w, h, 11);
  const std::vector<uint8_t> kx18 = PullMain(RavTestMethod::kKX18, bayer, w, h, 1);
  MethodSource src(RavTestMethod::kKX18SR, bayer, w, h, 1, 99);
  RavTestMethodChain chain(src.holder->container, RavTestMethod::kKX18SR);
  ASSERT_EQ(chain.status, 0);
  const std::vector<uint8_t> sr = Pull(chain.main, w, h);
  ASSERT_EQ(sr.size(), size_t{18} * w * h);
  const auto* srRec = reinterpret_cast<const _RAVEKX1xSRPIXEL*>(sr.data());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      ASSERT_EQ(std::memcmp(&srRec[i], kx18.data() + 14 * i, 14), 0) << i;
      EXPECT_EQ(srRec[i].dp1, src.dual[i].dp1);
      // The 2x2 block from the pixel to the right and down, through the
      // window's edge rule at the right and bottom edges.
      const int32_t x1 = EdgeIndex(x + 1, w), y1 = EdgeIndex(y + 1, h);
      auto dp2 = [&](int32_t xx, int32_t yy) -> uint32_t { return src.dual[static_cast<size_t>(yy) * w + xx].dp2; };
      EXPECT_EQ(srRec[i].dp2mean, (dp2(x, y) + dp2(x1, y) + dp2(x, y1) + dp2(x1, y1)) / 4) << i;
    }

  // The correction stages and the isolated-value stage on both record kinds.
  auto* dcPre = new RavEISDevelopDCPreprocess;
  auto* dc = new RavEISDevelopDC;
  auto* iso = new RavEISDevelopRemoveIsolated;
  auto* dcPreSR = new RavEISDevelopDCSRPreprocess;
  auto* dcSR = new RavEISDevelopDCSR;
  auto* isoSR = new RavEISDevelopRemoveIsolatedSR;
  RavZObjContainer<RavEImageServer> h1(dcPre), h2(dc), h3(iso), h4(dcPreSR), h5(dcSR), h6(isoSR);
  std::vector<_RAVEKX1xPIXEL> single(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < single.size(); ++i) std::memcpy(&single[i], &srRec[i], 14);
  RavTestMemorySourceHolder s14(kRavEPixelFormatKX1x, 14, w, h, single.data(), h);
  RavTestMemorySourceHolder s18(kRavEPixelFormatKX1xSR, 18, w, h, srRec, h);
  s14.source->SetBayer(1);
  s18.source->SetBayer(1);
  for (bool all : {false, true}) {
    ASSERT_EQ(dcPre->SetOption(all), 0);
    ASSERT_EQ(dcPreSR->SetOption(all), 0);
    ASSERT_EQ(dc->SetOptions(all, !all), 0);
    ASSERT_EQ(dcSR->SetOptions(all, !all), 0);
    ASSERT_EQ(dcPre->SetSource(s14.container), 0);
    ASSERT_EQ(dc->SetSource(s14.container), 0);
    ASSERT_EQ(iso->SetSource(s14.container), 0);
    ASSERT_EQ(dcPreSR->SetSource(s18.container), 0);
    ASSERT_EQ(dcSR->SetSource(s18.container), 0);
    ASSERT_EQ(isoSR->SetSource(s18.container), 0);
    const std::pair<RavEImageServer*, RavEImageServer*> pairs[] = {{dcPre, dcPreSR}, {dc, dcSR}, {iso, isoSR}};
    for (const auto& [one, twin] : pairs) {
      EXPECT_EQ(one->GetClassID(), twin->GetClassID());
      const std::vector<uint8_t> a = Pull(one, w, h), b = Pull(twin, w, h);
      ASSERT_EQ(b.size(), size_t{18} * w * h);
      bool changed = false;
      for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        ASSERT_EQ(std::memcmp(a.data() + 14 * i, b.data() + 18 * i, 14), 0) << one->GetClassID() << " " << i;
        ASSERT_EQ(std::memcmp(b.data() + 18 * i + 14, &srRec[i].dp1, 4), 0) << i;
        changed = changed || std::memcmp(a.data() + 14 * i, &srRec[i], 6) != 0;
      }
      EXPECT_TRUE(changed) << one->GetClassID();  // the stage did correct something
    }
  }
  // A twin refuses single-pixel records and the reverse.
  EXPECT_EQ(dcSR->SetSource(s14.container), -1);
  EXPECT_EQ(dc->SetSource(s18.container), -1);
}

// Sources of one row or one column cannot make a window: the main stages
// fail to open cleanly; a one-pixel source too.  A two-by-two one opens.
TEST(DemosaicMethods, TinySourcesOpenOrFailCleanly) {
  const struct {
    int32_t w, h;
  } sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 2}};
  for (RavTestMethod m : kRavTestMethods)
    for (const auto& s : sizes) {
      const std::vector<uint16_t> bayer = KX16TestNoisyBlocks(s.w, s.h, 3);
      MethodSource src(m, bayer, s.w, s.h, 0);
      RavTestMethodChain chain(src.holder->container, m);
      const std::vector<uint8_t> out = Pull(chain.main, s.w, s.h);
      EXPECT_EQ(out.empty(), s.w < 2 || s.h < 2) << RavTestMethodName(m) << " " << s.w << "x" << s.h;
    }
}

}  // namespace methods_test
