// The neighbourhood filter and the sharpening stage built on it.
#include "fastdevelop/RavFSharp.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "RavZ/foundation/RavZBuffer.h"
#include "support/RavTestFastChain.h"

namespace {

// Both bounds are inclusive, and the fixed seed repeats the same samples in every run. Format 48
// gives three 16-bit channels per pixel and 64 gives four.
RavTestFastImage ShRandom(int32_t w, int32_t h, int32_t format, uint32_t seed, int32_t lo = 0, int32_t hi = 65535) {
  RavTestFastImage img(w, h, format);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> d(lo, hi);
  const int32_t nch = format / 16;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w * nch; ++x) img.Row16(y)[x] = static_cast<uint16_t>(d(rng));
  return img;
}

uint16_t ShAt(RavTestFastImage& img, int32_t x, int32_t y, int32_t c) {
  return img.Row16(y)[static_cast<size_t>(x) * (img.info.pixelFormat / 16) + c];
}

// Tests start from the filter's own defaults and change only the fields they study, so the
// remaining fields stay valid for Open.
std::unique_ptr<_RavFNxNParam> ShDefaults() {
  auto p = std::make_unique<_RavFNxNParam>();
  RavFNxN().GetDefaultParam(p.get());
  return p;
}

// The image stays 16 x 16 while the reference size varies. The sharpening radius follows the
// reference size, so large kernels can be tested without large images.
_RAVFIMAGEINFO ShInfo(int32_t refW, int32_t refH) {
  _RAVFIMAGEINFO info{};
  info.width = info.height = 16;
  info.refWidth = refW;
  info.refHeight = refH;
  info.pixelFormat = 48;
  return info;
}

// Takes row before column, the reverse of the x, y order of ShAt.
int32_t ShWeight(const RavFNxN& f, int32_t r, int32_t c) { return f.GetParam().kernel[r][c]; }

}  // namespace

// The running sums against the direct sum of the kernel over the window
// with repeated edge pixels, for every way the update can run: N = 3 (the
// differences themselves), the split lists, the general list (four
// channels), and too many entries for the lists.
TEST(FastNxNTest, RunningSumsEqualTheDirectSum) {
  // A weightSpan of 1 selects a kernel of zeros and ones; larger spans draw signed weights from
  // -weightSpan to weightSpan.
  struct Case {
    int32_t n, format, weightSpan;
    bool lists, split;
  };
  const Case cases[] = {{3, 48, 9, false, false}, {7, 48, 1, true, true}, {7, 64, 9, true, true},
                        {9, 48, 50, true, true},  {21, 48, 9, false, false}};
  for (const Case& c : cases) {
    // Samples up to 4095 keep the scaled sums small: the 9 x 9 case reaches at most 3 x 81 x 50 x
    // 4095, about 50 million, so the cast to int32_t below loses nothing.
    RavTestFastImage img = ShRandom(23, 17, c.format, static_cast<uint32_t>(c.n), 0, 4095);
    auto p = ShDefaults();
    p->n = c.n;
    p->multiplier = 3;
    p->divisor = 7;
    p->offset = 100;
    std::mt19937 rng(c.n);
    std::uniform_int_distribution<int32_t> d(-c.weightSpan, c.weightSpan);
    for (int32_t r = 0; r < c.n; ++r)
      for (int32_t k = 0; k < c.n; ++k) p->kernel[r][k] = c.weightSpan == 1 ? (d(rng) > 0 ? 1 : 0) : d(rng);
    RavFNxN f;
    RavTestFastImage out;
    ASSERT_EQ(RavTestFastRun(img, {{&f, p.get(), c.format}}, &out), 0);
    EXPECT_EQ(f.HasSplitLists(), c.split) << c.n;
    const RavZReciprocal recip(7);
    const int32_t nch = c.format / 16, half = c.n / 2;
    for (int32_t y = 0; y < 17; ++y)
      for (int32_t x = 0; x < 23; ++x)
        for (int32_t ch = 0; ch < 3; ++ch) {
          // Coordinates are clamped separately, which repeats the edge pixels. With N = 7 at x =
          // 0, k = 0 asks for column -3 and reads column 0.
          int64_t s = 0;
          for (int32_t r = 0; r < c.n; ++r)
            for (int32_t k = 0; k < c.n; ++k)
              s += int64_t{p->kernel[r][k]} *
                   ShAt(img, std::clamp(x + k - half, 0, 22), std::clamp(y + r - half, 0, 16), ch);
          // The order matters: multiply, divide through the reciprocal, add the offset, then
          // clamp. A sum of 700 gives 2100, about 300 after division by 7, and about 400 with the
          // offset. Using the reciprocal instead of a plain division keeps its rounding in the
          // expected value.
          const int64_t q = RavZMulShift32(recip.GetReciprocal(), static_cast<int32_t>(3 * s)) + 100;
          ASSERT_EQ(ShAt(out, x, y, ch), std::clamp<int64_t>(q, 0, 65535)) << c.n << " " << x << "," << y;
        }
    // With the default channel layout the fourth channel is copied and only the first three are
    // filtered. Layout 5, used in the luminance test, reverses this.
    if (nch == 4) {
      for (int32_t y = 0; y < 17; ++y)
        for (int32_t x = 0; x < 23; ++x) ASSERT_EQ(ShAt(out, x, y, 3), ShAt(img, x, y, 3));
    }
  }
}

TEST(FastNxNTest, DefaultBlockLowersPositiveValuesByOne) {
  RavTestFastImage img = ShRandom(11, 7, 48, 1);
  // Forcing one sample to 0 guarantees that the zero case occurs; there the result must stay 0 and
  // not wrap to 65535.
  img.Row16(3)[5] = 0;
  RavFNxN f;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(img, {{&f, nullptr, 48}}, &out), 0);
  for (size_t i = 0; i < img.bytes.size() / 2; ++i) {
    const uint16_t v = reinterpret_cast<uint16_t*>(img.bytes.data())[i];
    ASSERT_EQ(reinterpret_cast<uint16_t*>(out.bytes.data())[i], v == 0 ? 0 : v - 1);
  }
}

TEST(FastNxNTest, SizesClampAndKernelRects) {
  struct Case {
    int32_t n, maxN, expectN, expectMaxN;
  };
  // The limit is brought into 3..63 first, then n into 3..limit. So {7, 1} raises the limit to 3
  // and lowers n to 3, while {40, 100} keeps 40 under a limit of 63. Even sizes are not rounded to
  // odd here.
  const Case cases[] = {{2, 21, 3, 21}, {0, 21, 3, 21}, {40, 21, 21, 21}, {40, 100, 40, 63}, {7, 1, 3, 3}};
  RavTestFastImage img = ShRandom(8, 8, 48, 2);
  for (const Case& c : cases) {
    auto p = ShDefaults();
    p->n = c.n;
    p->maxN = c.maxN;
    RavFNxN f;
    ASSERT_EQ(f.Open(&img.info, nullptr, RavTestFastImage::Read, p.get()), 0);
    EXPECT_EQ(f.GetParam().n, c.expectN);
    EXPECT_EQ(f.GetParam().maxN, c.expectMaxN);
    EXPECT_EQ(f.GetWindowSize(), c.expectN);
  }
  auto p = ShDefaults();
  RavFNxN f;
  RavZRect r;
  // The rectangle is half open, from -(n / 2) to n - n / 2, so its width equals n for even sizes
  // too: 7 gives -3..4 and 4 gives -2..2.
  p->n = 7;
  f.GetKernelRect(&r, nullptr, p.get());
  EXPECT_EQ(r, RavZRect(-3, -3, 4, 4));
  p->n = 4;
  f.GetKernelRect(&r, nullptr, p.get());
  EXPECT_EQ(r, RavZRect(-2, -2, 2, 2));
  // A divisor below 1 and other formats are refused.
  p->divisor = 0;
  EXPECT_EQ(f.Open(&img.info, nullptr, RavTestFastImage::Read, p.get()), -1);
  _RAVFIMAGEINFO info = img.info;
  info.pixelFormat = 112;
  EXPECT_EQ(f.Open(&info, nullptr, RavTestFastImage::Read, nullptr), RAVF_ERR_FORMAT);
}

TEST(FastNxNTest, BoxKernelPreparesTenUnitEntries) {
  auto p = ShDefaults();
  p->n = 5;
  p->divisor = 25;
  for (int32_t r = 0; r < 5; ++r)
    for (int32_t c = 0; c < 5; ++c) p->kernel[r][c] = 1;
  RavTestFastImage img = ShRandom(9, 9, 48, 4);
  RavFNxN f;
  ASSERT_EQ(f.Open(&img.info, nullptr, RavTestFastImage::Read, p.get()), 0);
  EXPECT_TRUE(f.HasGeneralList());
  // Moving a 5 x 5 box one pixel adds one entering sample and removes one leaving sample in each
  // row, so 5 x 2 = 10 entries replace 25 products. Each has weight +1 or -1, which leaves the
  // other list empty.
  EXPECT_EQ(f.GetGeneralCount(), 10);
  EXPECT_EQ(f.GetPlusCount() + f.GetMinusCount(), 10);
  EXPECT_EQ(f.GetOtherCount(), 0);
}

TEST(FastNxNTest, LuminanceRulesOnlyLowerOrOnlyRaise) {
  auto p = ShDefaults();
  p->n = 3;
  // The weights sum to 9 - 4 x 2 = 1, so the kernel sharpens around the local level and random
  // data moves in both directions.
  p->kernel[1][1] = 9;
  p->kernel[0][1] = p->kernel[1][0] = p->kernel[1][2] = p->kernel[2][1] = -2;
  RavTestFastImage img = ShRandom(14, 10, 64, 5, 1000, 5000);
  // This layout makes the filter work on the fourth channel and pass the first three through.
  img.info.channelLayout = 5;
  bool lowered = false, raised = false;
  for (uint8_t rule : {0, 1, 2, 3}) {
    p->fourthChannelRule = rule;
    RavFNxN f;
    RavTestFastImage out;
    ASSERT_EQ(RavTestFastRun(img, {{&f, p.get(), 64}}, &out), 0);
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 14; ++x) {
        for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(ShAt(out, x, y, c), ShAt(img, x, y, c));
        const int32_t before = ShAt(img, x, y, 3), after = ShAt(out, x, y, 3);
        if (rule == 1) {
          ASSERT_LE(after, before);
        } else if (rule == 2) {
          ASSERT_GE(after, before);
        } else if (rule == 3) {
          ASSERT_EQ(after, before);
        }
        // The unrestricted run must move samples both ways. Otherwise the one-sided checks for
        // rules 1 and 2 could pass without restricting anything.
        if (rule == 0) {
          lowered |= after < before;
          raised |= after > before;
        }
      }
  }
  EXPECT_TRUE(lowered && raised);
}

TEST(FastSharpTest, DiscKernelsFromTheReferenceSize) {
  struct Case {
    int32_t refW, refH, n, weights, centre, divisor;
  };
  // The centre offsets the ring so that the weights sum to the divisor: 505 - 168 = 337 and 24 - 8
  // = 16. A flat area therefore keeps its level. The 168 weights are all of 13 x 13 except the
  // centre.
  const Case cases[] = {{4000, 3000, 13, 168, 505, 337}, {1000, 800, 3, 8, 24, 16}};
  for (const Case& c : cases) {
    const _RAVFIMAGEINFO info = ShInfo(c.refW, c.refH);
    RavFSharp s;
    ASSERT_EQ(s.Open(&info, nullptr, RavTestFastImage::Read, nullptr), 0);
    const _RavFNxNParam& f = s.GetParam();
    EXPECT_EQ(f.n, c.n);
    int32_t minusOnes = 0;
    for (int32_t r = 0; r < f.n; ++r)
      for (int32_t k = 0; k < f.n; ++k) minusOnes += f.kernel[r][k] == -1;
    EXPECT_EQ(minusOnes, c.weights);
    EXPECT_EQ(f.kernel[f.n / 2][f.n / 2], c.centre);
    EXPECT_EQ(f.divisor, c.divisor);
    RavZRect r;
    s.GetKernelRect(&r, &info, nullptr);
    EXPECT_EQ(r, RavZRect(-(c.n / 2), -(c.n / 2), c.n - c.n / 2, c.n - c.n / 2));
  }
}

TEST(FastSharpTest, FixedSizesThinningAndIdentity) {
  const _RAVFIMAGEINFO info = ShInfo(4000, 3000);
  _RavFSharpParam p;
  RavFSharp s;
  s.GetDefaultParam(&p);
  // An even fixed size is raised to the next odd one, which gives the kernel a centre pixel.
  p.fixedN = 10;
  ASSERT_EQ(s.Open(&info, nullptr, RavTestFastImage::Read, &p), 0);
  EXPECT_EQ(s.GetParam().n, 11);
  p.fixedN = 2;  // N = 3, distance limit 1: the diagonals fall outside
  ASSERT_EQ(s.Open(&info, nullptr, RavTestFastImage::Read, &p), 0);
  EXPECT_EQ(s.GetParam().n, 3);
  EXPECT_EQ(ShWeight(s, 0, 0), 0);
  EXPECT_EQ(ShWeight(s, 0, 1), -1);
  // +1 disc thinned at N = 9: the even rows weigh nothing but the centre.
  s.GetDefaultParam(&p);
  p.subtract = 0;
  p.fixedN = 9;
  ASSERT_EQ(s.Open(&info, nullptr, RavTestFastImage::Read, &p), 0);
  for (int32_t r = 0; r < 9; ++r)
    for (int32_t c = 0; c < 9; ++c) {
      const int32_t w = ShWeight(s, r, c);
      // The centre carries its own weight, not a disc weight, so the rule below does not apply to
      // it.
      if (r == 4 && c == 4) continue;
      // Row 1, column 2 lies at 9 + 4 = 13 and weighs 1; row 1, column 1 at 9 + 9 = 18 falls
      // outside. Row 2, column 4 is inside at 4 but weighs 0 because its row is even.
      const bool inDisc = (r - 4) * (r - 4) + (c - 4) * (c - 4) <= 16;  // distance limit (9 - 1) / 2
      ASSERT_EQ(w, r % 2 == 1 && inDisc ? 1 : 0) << r << "," << c;
    }
  // A clear subtract flag sizes the rectangle from 2r + 1 (N = 21 at most).
  RavZRect rect;
  s.GetKernelRect(&rect, &info, &p);  // fixed 9
  EXPECT_EQ(rect, RavZRect(-4, -4, 5, 5));
  // Without a fixed size the reference size decides again. The same 4000 x 3000 gives N = 21 here,
  // against 13 with the default subtract flag.
  p.fixedN = 0;
  s.GetKernelRect(&rect, &info, &p);
  EXPECT_EQ(rect, RavZRect(-10, -10, 11, 11));
  // Amount 0: the identity filter.
  s.GetDefaultParam(&p);
  p.amount = 0;
  ASSERT_EQ(s.Open(&info, nullptr, RavTestFastImage::Read, &p), 0);
  EXPECT_EQ(s.GetParam().n, 3);
  EXPECT_EQ(ShWeight(s, 1, 1), 1);
  EXPECT_EQ(ShWeight(s, 0, 1), 0);
  EXPECT_EQ(s.GetParam().divisor, 1);
}

// The sums are signed: the dark side of a sharpened edge goes to 0, and the
// largest centre weight on white stays exact.
TEST(FastSharpTest, DarkEdgeGoesToZeroAndLargeSumsStayExact) {
  RavTestFastImage img(40, 20, 48);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 20; x < 40; ++x)
      for (int32_t c = 0; c < 3; ++c) img.Row16(y)[x * 3 + c] = 4000;
  // The reference size selects the 13 x 13 kernel, which the 40 x 20 image alone would not.
  img.info.refWidth = 4000;
  img.info.refHeight = 3000;
  RavFSharp s;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(img, {{&s, nullptr, 48}}, &out), 0);
  // At x = 19 the window covers six bright columns of 13 rows, so with a dark centre the sum is
  // -78 x 4000, and the negative result clamps to 0. At x = 20 the other 90 bright pixels leave
  // (505 - 90) x 4000 / 337, about 4925.
  EXPECT_EQ(ShAt(out, 19, 10, 0), 0);
  EXPECT_GT(ShAt(out, 20, 10, 0), 4000);

  RavTestFastImage white(30, 16, 48);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 90; ++x) white.Row16(y)[x] = 65535;
  white.info.refWidth = 4000;
  white.info.refHeight = 3000;
  _RavFSharpParam p;
  s.GetDefaultParam(&p);
  p.amount = 1;  // centre 43008
  RavTestFastImage bright;
  ASSERT_EQ(RavTestFastRun(white, {{&s, &p, 48}}, &bright), 0);
  // On white the centre product alone is 43008 x 65535, about 2.8 billion, beyond the signed
  // 32-bit maximum of about 2.1 billion. A signed 32-bit total would wrap negative and turn white
  // into black.
  EXPECT_EQ(s.GetParam().kernel[6][6], 43008);
  for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(ShAt(bright, x, 8, 1), 65535);
}

namespace {
// Matching the exact size of the parameter block makes only allocations of that size fail; others
// proceed normally.
bool ShFailBlock(size_t bytes) { return bytes == sizeof(_RavFNxNParam); }
}  // namespace

TEST(FastSharpTest, TemporaryBlockFailureClosesTheStage) {
  const _RAVFIMAGEINFO info = ShInfo(4000, 3000);
  RavFSharp s;
  // The first Open must succeed so that the stage holds a real window size. Only then does the 0
  // at the end prove that the failed Open cleared it.
  ASSERT_EQ(s.Open(&info, nullptr, RavTestFastImage::Read, nullptr), 0);
  const int32_t retries = RavZBufferGetDefaultRetryCount();
  // With no retries the refused allocation fails at once. The hook and the retry count are both
  // shared settings, so they are restored before the results are checked.
  RavZBufferSetDefaultRetryCount(0);
  RavZBufferSetAllocFailHook(ShFailBlock);
  const int16_t st = s.Open(&info, nullptr, RavTestFastImage::Read, nullptr);
  RavZBufferSetAllocFailHook(nullptr);
  RavZBufferSetDefaultRetryCount(retries);
  EXPECT_EQ(st, -1);
  EXPECT_EQ(s.GetWindowSize(), 0);
}
