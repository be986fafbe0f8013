/*
 * Checks Gaussian filtering and unsharp masking, which are split over three stages. A horizontal
 * and a vertical pre-pass produce records that hold the filtered value beside the untouched
 * sample, and a closing stage turns these into 16-bit pixels. With an amount set, the closing
 * stage moves each sample away from its blurred value; without one it outputs the blur. The tests
 * run the whole chain, or feed one stage directly where a single rule is to be isolated.
 */
#include "RavE/filters/RavEISFilterGaussian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RavE/filters/RavEISFilterGaussianPreprocess.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "support/RavTestDemosaicScene.h"
#include "support/RavTestStageRun.h"

namespace {

using Px = _RAVZPIXEL48;
constexpr double kE = 2.718281828459045;

// The seed fixes the picture, so a failure can be repeated; samples cover the full 16-bit range.
std::vector<Px> Random(int32_t w, int32_t h, uint64_t seed) {
  RavTestSceneRandom rng(seed);
  std::vector<Px> p(static_cast<size_t>(w) * h);
  for (Px& q : p)
    for (uint16_t& c : q.ch) c = static_cast<uint16_t>(rng.range(0, 65535));
  return p;
}

// Source -> horizontal pre-pass -> vertical pre-pass (USM kernels) -> close.
struct Usm {
  Usm(int32_t format, const std::vector<Px>& pixels, int32_t w, int32_t h, bool withAmount, int32_t percent,
      int32_t threshold, double radius = 0.6)
      : chain(format, pixels, w, h) {
    // The pre-passes differ only in direction, 0 for horizontal and 1 for vertical. Kernels and
    // amount are set before the stages join the chain, and the closing stage must come last
    // because it reads the records of the vertical one.
    horizontal = new RavEISFilterGaussianPreprocess;
    vertical = new RavEISFilterGaussianPreprocess;
    EXPECT_EQ(horizontal->SetKernelHalfStep(radius, 0, 0.005), 0);
    EXPECT_EQ(vertical->SetKernelHalfStep(radius, 1, 0.005), 0);
    close = new RavEISFilterGaussian;
    // Skipping this call is not the same as an amount of 0: the first gives the blur, the second
    // the source.
    if (withAmount) close->SetAmount(percent, threshold);
    EXPECT_EQ(chain.Add(horizontal), 0);
    EXPECT_EQ(chain.Add(vertical), 0);
    EXPECT_EQ(chain.Add(close), 0);
  }
  RavTestChain chain;
  RavEISFilterGaussianPreprocess* horizontal;
  RavEISFilterGaussianPreprocess* vertical;
  RavEISFilterGaussian* close;
};

}  // namespace

TEST(RavEISFilterGaussian, KernelSetters) {
  RavEISFilterGaussianPreprocess s;
  ASSERT_EQ(s.SetKernel(0.7, 1, -1, 0.005, kE, false), 0);
  EXPECT_EQ(s.Kernel().GetCount(), 5);
  EXPECT_EQ(s.GetDirection(), 1);
  // The deconvolution kernel of the smart sharpening: an inverse, with
  // negative taps.
  ASSERT_EQ(s.SetKernel(0.7, 0, -1, 0.005, kE, true), 0);
  EXPECT_EQ(s.GetDirection(), 0);
  // The centre tap can exceed the sum of all taps only if some of the others are negative, which a
  // plain Gaussian never has.
  EXPECT_GT(s.Kernel().GetTaps()[s.Kernel().GetCentre()], s.Kernel().GetSum());
  // A kernel too wide to invert is refused at once; the Gaussian stays.
  EXPECT_EQ(s.SetKernel(100, 1, -1, 0.005, kE, true), -1);
  // Although the call returned -1, its wide Gaussian and its direction 1 have replaced the earlier
  // kernel; only the inversion was left out.
  EXPECT_GT(s.Kernel().GetCount(), RAVE_GAUSSIAN_MAX_INVERT_TAPS);
  for (int32_t i = 0; i < s.Kernel().GetCount(); ++i) EXPECT_GE(s.Kernel().GetTaps()[i], 0);
  EXPECT_EQ(s.SetKernel(0.7, 2, -1, 0.005, kE, false), -1);
  EXPECT_EQ(s.SetKernel(-1, 0, -1, 0.005, kE, false), -1);
  RavZFilterObject1D copy;
  // Starts at 9, which is no valid direction, so the 1 expected below proves that GetKernel wrote
  // it. The two refused calls before it have not changed the direction.
  uint8_t direction = 9;
  EXPECT_EQ(s.GetKernel(&copy, &direction), 0);
  EXPECT_EQ(copy.GetCount(), s.Kernel().GetCount());
  EXPECT_EQ(direction, 1);
  EXPECT_EQ(s.GetKernel(nullptr, nullptr), -1);
}

TEST(RavEISFilterGaussian, ConstantImageStaysConstant) {
  const std::vector<Px> flat(12 * 9, Px{{1234, 40000, 7}});
  // Blur and sample are equal here, so even 250 % has no difference to amplify. Pixels at the
  // border are compared too, so the kernel must keep its full weight there.
  Usm usm(48, flat, 12, 9, true, 250, 0);
  int16_t st = -1;
  const auto out = RavTestPull<Px>(usm.close, nullptr, &st);
  ASSERT_EQ(st, 0);
  for (const Px& p : out) {
    ASSERT_EQ(p.ch[0], 1234);
    ASSERT_EQ(p.ch[1], 40000);
    ASSERT_EQ(p.ch[2], 7);
  }
}

TEST(RavEISFilterGaussian, AmountZeroIsTheSourceAndNoAmountTheBlur) {
  const int32_t w = 11, h = 8;
  const auto pixels = Random(w, h, 2);
  Usm none(48, pixels, w, h, true, 0, 500);
  int16_t st = -1;
  auto out = RavTestPull<Px>(none.close, nullptr, &st);
  ASSERT_EQ(st, 0);
  for (size_t i = 0; i < out.size(); ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(out[i].ch[c], pixels[i].ch[c]);

  Usm blur(48, pixels, w, h, false, 0, 0);
  out = RavTestPull<Px>(blur.close, nullptr, &st);
  ASSERT_EQ(st, 0);
  // Reads the records that the closing stage consumes. Their filtered values may leave the 16-bit
  // range, hence the clamp in the comparison.
  const auto filtered = RavTestPull<_RAVEGAUSSPIXEL48>(blur.vertical, nullptr, &st);
  ASSERT_EQ(st, 0);
  for (size_t i = 0; i < out.size(); ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(out[i].ch[c], std::clamp(filtered[i].filtered[c], 0, 65535)) << i;
}

TEST(RavEISFilterGaussian, UcsLinesFilterOnlyLightness) {
  const int32_t w = 10, h = 7;
  const auto pixels = Random(w, h, 4);
  Usm usm(560, pixels, w, h, true, 300, 0);
  int16_t st = -1;
  const auto out = RavTestPull<Px>(usm.close, nullptr, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(usm.close->GetPixelFormat(), 560);
  bool changed = false;
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i].ch[1], pixels[i].ch[1]);
    ASSERT_EQ(out[i].ch[2], pixels[i].ch[2]);
    changed |= out[i].ch[0] != pixels[i].ch[0];
  }
  // Without this check a stage that merely copied its source would pass.
  EXPECT_TRUE(changed);
}

TEST(RavEISFilterGaussian, LargestAmountOnAHardEdgeSaturates) {
  // FACTOR 500 on a 0 / 65535 step: the products need 64 bits, the results
  // saturate instead of wrapping.
  const int32_t w = 12, h = 6;
  std::vector<Px> edge(w * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint16_t v = x < w / 2 ? 0 : 65535;
      edge[y * w + x] = Px{{v, v, v}};
    }
  Usm usm(48, edge, w, h, true, 500, 0, 2.0);
  int16_t st = -1;
  const auto out = RavTestPull<Px>(usm.close, nullptr, &st);
  ASSERT_EQ(st, 0);
  // The expected result is the input itself: sharpening pushes the dark side below 0 and the
  // bright side above 65535, and both are clamped back to where they started.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) EXPECT_EQ(out[y * w + x].ch[1], edge[y * w + x].ch[1]) << x;
}

TEST(RavEISFilterGaussian, ThresholdRule) {
  // Hand-made pre-pass records with amount -100 % (k = 32768): d = S - o.
  struct Case {
    int32_t filtered;
    uint16_t sample;
    int32_t threshold;
    uint16_t expected;
  };
  const Case cases[] = {
      {1100, 1000, 100, 1000},   // d = threshold: unchanged
      {1105, 1000, 100, 1005},   // beyond it by 5
      {900, 1000, 100, 1000},    // d = -threshold: unchanged
      {895, 1000, 100, 995},
      {1050, 1000, 100, 1000},   // within: unchanged
      {70000, 65000, 0, 65535},  // saturates high
      {-5000, 1000, 0, 0},       // and low
  };
  for (const Case& k : cases) {
    std::vector<_RAVEGAUSSPIXEL48> rec(4);
    // Feeding records directly bypasses the kernels, so S and o are exact and can take values such
    // as -5000.
    for (auto& r : rec) r = {{k.filtered, k.filtered, k.filtered}, {k.sample, k.sample, k.sample}, {0, 0}};
    RavTestChain chain(RAVE_PIXEL_GAUSS48, rec, 2, 2);
    auto* close = new RavEISFilterGaussian;
    // At -100 % the part of d beyond the threshold is added to o. For S = 895 and o = 1000, d is
    // -105, 5 beyond the threshold of 100, so the result is 995.
    close->SetAmount(-100, k.threshold);
    ASSERT_EQ(chain.Add(close), 0);
    int16_t st = -1;
    const auto out = RavTestPull<Px>(close, nullptr, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(out[3].ch[2], k.expected) << k.filtered;
  }
}

TEST(RavEISFilterGaussian, EdgePreservingPassSkipsTheOuterPair) {
  // A 5-tap kernel with a threshold no edge reaches: the edge mode uses the
  // centre and the pair at distance 1 only.
  const int32_t w = 9, h = 3;
  auto run = [&](int32_t spikeAt) {
    std::vector<Px> line(w * h, Px{{1000, 1000, 1000}});
    for (int32_t y = 0; y < h; ++y) line[y * w + spikeAt] = Px{{9000, 9000, 9000}};
    RavTestChain chain(48, line, w, h);
    auto* pass = new RavEISFilterGaussianPreprocess;
    EXPECT_EQ(pass->SetKernel(0.7, 0, -1, 0.005, kE, false), 0);
    // The limit, 1048576, is above any difference of two 16-bit samples, so the spike's step of
    // 8000 does not count as an edge.
    EXPECT_EQ(pass->SetEdgeLimit(1 << 20, 1), 0);
    EXPECT_EQ(chain.Add(pass), 0);
    return RavTestPull<_RAVEGAUSSPIXEL48>(pass, nullptr);
  };
  // Index w + 4 is column 4 of the middle row. All five taps would reach the spike at column 6, so
  // exactly 1000 shows that the outer pair was left out.
  EXPECT_EQ(run(6)[w + 4].filtered[0], 1000);  // distance 2: outside
  EXPECT_GT(run(5)[w + 4].filtered[0], 1000);  // distance 1: inside
  const auto out = run(5);
  EXPECT_EQ(out[w + 4].sample[0], 1000);
  EXPECT_EQ(out[w + 4].unused[0], 0);
}

TEST(RavEISFilterGaussian, SourcesOfOtherFormatsAreRefused) {
  std::vector<uint8_t> bytes(64);
  RavTestChain chain(4010, 14, bytes.data(), 2, 2);
  RavEISFilterGaussianPreprocess pre;
  RavEISFilterGaussian close;
  EXPECT_EQ(pre.SetSourceRaw(chain.Last()), -1);
  EXPECT_EQ(close.SetSourceRaw(chain.Last()), -1);
  // A null source is accepted, unlike one of the wrong format.
  EXPECT_EQ(pre.SetSourceRaw(nullptr), 0);
}
