/*
 * Checks three colour-noise stages, a pre-pass, a horizontal pass and a vertical pass, through
 * their getters and through the pixels pulled from them. A source built from synthetic pixels
 * feeds the stages in that order: the pre-pass adds a smoothed copy and a threshold to each pixel,
 * the horizontal pass consumes those records and emits its own, and the vertical pass turns these
 * back into plain 48-bit pixels. Some tests compare with values worked out by hand; others run the
 * same input in several ways and demand identical bytes. Those comparisons also count changed
 * pixels, so that stages doing nothing cannot satisfy them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavE/preprocess/RavEISFilterCromaNRH.h"
#include "RavE/preprocess/RavEISFilterCromaNRPreprocess.h"
#include "RavE/preprocess/RavEISFilterCromaNRV.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "support/RavTestDemosaicScene.h"
#include "support/RavTestPlainSimd.h"
#include "support/RavTestStageRun.h"
#include "support/RavTestThreadService.h"

namespace {

using Px = _RAVZPIXEL48;

// A flat grey patch with independent noise on blue and red.
std::vector<Px> NoisyGrey(int32_t w, int32_t h, uint64_t seed) {
  RavTestSceneRandom rng(seed);
  std::vector<Px> p(static_cast<size_t>(w) * h);
  for (Px& q : p) {
    q.ch[1] = 8000;
    // The noise keeps both channels between 7400 and 8600, so the cast to 16 bits cannot wrap.
    // Green is constant, which makes the spread of a colour difference that of the noise alone.
    q.ch[0] = static_cast<uint16_t>(8000 + rng.range(-600, 600));
    q.ch[2] = static_cast<uint16_t>(8000 + rng.range(-600, 600));
  }
  return p;
}

// Gives the variance of channel a minus channel b as the mean of squares less the squared mean.
// The border is left out so that edge handling does not count; w and h must both exceed twice the
// border, or n stays 0 and the division yields NaN.
double Variance(const std::vector<Px>& p, int32_t w, int32_t h, int32_t border, int a, int b) {
  double sum = 0, sq = 0, n = 0;
  for (int32_t y = border; y < h - border; ++y)
    for (int32_t x = border; x < w - border; ++x) {
      const Px& q = p[static_cast<size_t>(y) * w + x];
      const double d = double(q.ch[a]) - q.ch[b];
      sum += d;
      sq += d * d;
      n += 1;
    }
  return sq / n - (sum / n) * (sum / n);
}

// The three stages behind a source, configured as the manager does.
struct CromaTrio {
  template <class Record>
  CromaTrio(int32_t format, const std::vector<Record>& pixels, int32_t w, int32_t h, int32_t level, bool twoD = false,
       bool weighted = false, bool sampled = false, double ratio = -1)
      : chain(format, pixels, w, h) {
    chain.Source()->SetWhite(16383, 16383, 16383);
    pre = new RavEISFilterCromaNRPreprocess;
    hPass = new RavEISFilterCromaNRH;
    vPass = new RavEISFilterCromaNRV;
    // EXPECT is used throughout because the fatal ASSERT macros return from the function, which a
    // constructor does not allow. A failed setup is therefore reported, but the test goes on.
    EXPECT_EQ(pre->SetParam(level, -1, -1, false, false, twoD, weighted), 0);
    EXPECT_EQ(hPass->SetParam(level, -1, -1, false, false, twoD, weighted), 0);
    EXPECT_EQ(vPass->SetParam(level, -1, -1, false, false, twoD, weighted), 0);
    // The casts give the braced list a single element type; with three different pointer types the
    // loop's initializer list could not be deduced.
    for (RavEISFilterCromaNR* s : {static_cast<RavEISFilterCromaNR*>(pre), static_cast<RavEISFilterCromaNR*>(hPass),
                                   static_cast<RavEISFilterCromaNR*>(vPass)}) {
      s->SetYCCMatrix(ratio, ratio);
      s->SetSampledMode(sampled);
    }
    // The order is fixed by the record formats: the horizontal pass accepts the pre-pass's output
    // and the vertical pass accepts the horizontal one's, as WrongFormatsAreRefused shows.
    EXPECT_EQ(chain.Add(pre), 0);
    EXPECT_EQ(chain.Add(hPass), 0);
    EXPECT_EQ(chain.Add(vPass), 0);
  }
  RavTestChain chain;
  RavEISFilterCromaNRPreprocess* pre;
  RavEISFilterCromaNRH* hPass;
  RavEISFilterCromaNRV* vPass;
};

}  // namespace

TEST(RavEISFilterCromaNR, ColourMatrixFromTheRatios) {
  RavEISFilterCromaNRH s;
  s.SetYCCMatrix(1, 1);
  ASSERT_TRUE(s.IsMatrixValid());
  // 16384 * 4 / 3 is 21845.33 and is stored as 21845. A quarter of that is 5461.25, and the
  // negative weight is cut toward zero to -5461; rounding down would give -5462.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(s.GetLuminanceWeight(k), 21845u);  // 4/3 in 1/16384
  EXPECT_EQ(s.GetDifferenceWeight1(), -5461);                                // -w0/4
  // The first bad value meets an object whose matrix was valid, so the loop also proves that a
  // refused ratio discards the earlier matrix. Both stored ratios go to -1 although the second
  // argument was usable.
  for (double bad : {0.0, -2.0, std::nan("")}) {
    EXPECT_EQ(s.SetYCCMatrix(bad, 1), 0);
    EXPECT_FALSE(s.IsMatrixValid());
    EXPECT_EQ(s.GetRatio1(), -1);
    EXPECT_EQ(s.GetRatio2(), -1);
  }
}

TEST(RavEISFilterCromaNR, PrePassParameters) {
  struct Case {
    int32_t strength, radius, classGain;
    bool wide, foveon;
    int16_t status;
    int32_t r, blend, gain, storedStrength;
  };
  // An argument of -1 lets SetParam choose: the radius goes from 1 to 2 between strengths 127 and
  // 128, and the class gain is four times the strength up to 256, so 40 gives 160 while 127 would
  // give 508 and reads 256. The wide flag turns blend 100 into 150. In the Foveon row 3 / 4 is 0,
  // so the stored strength is raised to 1. Both refused rows read 1, 128, 128, 128, so nothing of
  // their arguments is kept.
  const Case cases[] = {
      {127, -1, -1, false, false, 0, 1, 127, 256, 127},
      {128, -1, -1, false, false, 0, 2, 128, 256, 128},
      {40, -1, -1, false, false, 0, 1, 40, 160, 40},
      {100, 2, 50, true, false, 0, 2, 150, 50, 100},
      {3, -1, -1, false, true, 0, 1, 12, 12, 1},  // Foveon: a quarter (at least 1), blend x 4
      {257, -1, -1, false, false, -1, 1, 128, 128, 128},
      {100, 3, -1, false, false, -1, 1, 128, 128, 128},
  };
  for (const Case& k : cases) {
    // A new object for each row keeps the values read after a refused call from being leftovers of
    // the row before.
    RavEISFilterCromaNRPreprocess s;
    EXPECT_EQ(s.SetParam(k.strength, k.radius, k.classGain, k.wide, k.foveon, false, false), k.status) << k.strength;
    EXPECT_EQ(s.GetRadius(), k.r) << k.strength;
    EXPECT_EQ(s.GetBlend(), k.blend) << k.strength;
    EXPECT_EQ(s.GetClassGain(), k.gain) << k.strength;
    EXPECT_EQ(s.GetStrength(), k.storedStrength) << k.strength;
  }
}

TEST(RavEISFilterCromaNR, PassRadius) {
  RavEISFilterCromaNRV s;
  // With the wide flag the automatic radius runs from 16 at strength 0 to 36 at strength 256, the
  // two ends of the strength range.
  EXPECT_EQ(s.SetParam(0, -1, -1, true, false, false, false), 0);
  EXPECT_EQ(s.GetRadius(), 16);
  EXPECT_EQ(s.SetParam(256, -1, -1, true, false, false, false), 0);
  EXPECT_EQ(s.GetRadius(), 36);
  EXPECT_EQ(s.SetParam(80, -1, -1, false, false, false, false), 0);
  EXPECT_EQ(s.GetRadius(), 5);
  EXPECT_EQ(s.SetParam(-1, 5, -1, false, false, false, false), -1);
  // Without the wide flag 10 is too large, while SampledSearchLooksAtDistancesOneFourSeven sets 9
  // successfully. The radius read afterwards is still the 5 from the last accepted call.
  EXPECT_EQ(s.SetParam(80, 10, -1, false, false, false, false), -1);
  EXPECT_EQ(s.GetRadius(), 5);
}

TEST(RavEISFilterCromaNR, StrengthZeroPassesEveryFormatUnchanged) {
  const int32_t w = 9, h = 7;
  const auto pixels = NoisyGrey(w, h, 3);
  CromaTrio trio(48, pixels, w, h, 80);
  // Only the pre-pass drops to strength 0; the other two passes keep 80. The final output can thus
  // stay unchanged only because they leave pixels with a threshold of 0 alone.
  ASSERT_EQ(trio.pre->SetParam(0, -1, -1, false, false, false, false), 0);
  int16_t st = -1;
  const auto mid = RavTestPull<_RAVECROMANRPIXEL>(trio.pre, nullptr, &st);
  ASSERT_EQ(st, 0);
  for (size_t i = 0; i < mid.size(); ++i) {
    EXPECT_EQ(mid[i].threshold, 0);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(mid[i].input[c], pixels[i].ch[c]);
      EXPECT_EQ(mid[i].smoothed[c], pixels[i].ch[c]);
    }
  }
  // This pull runs the whole chain again from the source, now ending at the vertical pass, after
  // the pre-pass was read on its own.
  const auto out = RavTestPull<Px>(trio.vPass, nullptr, &st);
  ASSERT_EQ(st, 0);
  for (size_t i = 0; i < out.size(); ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(out[i].ch[c], pixels[i].ch[c]);

  // 8-bit sources keep their values in the 16-bit fields.
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
  RavTestChain chain(24, 3, rgb.data(), w, h);
  chain.Source()->SetWhite(255, 255, 255);
  auto* pre = new RavEISFilterCromaNRPreprocess;
  pre->SetParam(0, -1, -1, false, false, false, false);
  ASSERT_EQ(chain.Add(pre), 0);
  const auto mid8 = RavTestPull<_RAVECROMANRPIXEL>(pre, nullptr, &st);
  ASSERT_EQ(st, 0);
  // Byte 17 is channel 2 of pixel 5 (5 * 3 + 2) and holds 17 * 7 = 119. Widening the value to the
  // full 16-bit range would give 119 * 257 = 30583 instead.
  EXPECT_EQ(mid8[5].input[2], rgb[17]);
}

TEST(RavEISFilterCromaNR, ClassByteRaisesStrengthAndBlend) {
  // A 4010 line: flat except one bright pixel, with class bytes 0 and 255.
  const int32_t w = 5, h = 3;
  std::vector<_RAVEKX1xPIXEL> px(w * h);
  for (auto& p : px) p = {1000, 1000, 1000, 0, 0, 128, 128, 0, 0, 0, 0};
  // Index 7 is the centre of the 5 x 3 patch. The 3 x 3 boxes around its neighbours 6 and 8 both
  // contain it and lie wholly inside the patch, so each mean is (8 * 1000 + 1900) / 9 = 1100
  // exactly.
  px[7].c0 = px[7].c1 = px[7].c2 = 1900;
  px[6].mag = 0;
  px[8].mag = 255;
  RavTestChain chain(kRavEPixelFormatKX1x, px, w, h);
  chain.Source()->SetWhite(4096, 4096, 4096);
  auto* pre = new RavEISFilterCromaNRPreprocess;
  ASSERT_EQ(pre->SetParam(64, 1, 128, false, false, false, false), 0);
  ASSERT_EQ(chain.Add(pre), 0);
  int16_t st = -1;
  const auto out = RavTestPull<_RAVECROMANRPIXEL>(pre, nullptr, &st);
  ASSERT_EQ(st, 0);
  // Class 0: strength 64, blend 64; box mean 1100.
  EXPECT_EQ(out[6].threshold, 64);
  // The blend weights add up to 256: (192000 + 70400) / 256 = 1025.
  EXPECT_EQ(out[6].smoothed[0], (1000 * 192 + 64 * 1100) / 256);
  // Class 255: 255 * 128 / 256 + 64 = 191 for both.
  EXPECT_EQ(out[8].threshold, 191);
  // 255 * 128 / 256 is cut from 127.5 to 127 before 64 is added. The blend is then (65000 +
  // 210100) / 256, cut from 1074.6 to 1074.
  EXPECT_EQ(out[8].smoothed[0], (1000 * 65 + 191 * 1100) / 256);
}

// At full strength the smoothed colours are the box means (truncated) over
// 3 x 3 or 5 x 5, also for samples up to 65535.
TEST(RavEISFilterCromaNR, PrePassSmoothsToTheBoxMean) {
  const int32_t w = 13, h = 11;
  RavTestSceneRandom rng(29);
  std::vector<Px> px(static_cast<size_t>(w) * h);
  // Pinning part of the samples at 65535 pushes box sums toward their maximum; 25 such samples add
  // up to 1638375, far beyond 16 bits.
  for (Px& q : px)
    for (uint16_t& c : q.ch) c = static_cast<uint16_t>(rng.range(0, 3) == 0 ? 65535 : rng.range(0, 65535));
  for (int32_t radius : {1, 2}) {
    RavTestChain chain(48, px, w, h);
    chain.Source()->SetWhite(65535, 65535, 65535);
    auto* pre = new RavEISFilterCromaNRPreprocess;
    // Strength 256 puts the whole blend weight on the mean, so the smoothed value can be compared
    // with the mean itself.
    ASSERT_EQ(pre->SetParam(256, radius, -1, false, false, false, false), 0);
    ASSERT_EQ(chain.Add(pre), 0);
    int16_t st = -1;
    const auto out = RavTestPull<_RAVECROMANRPIXEL>(pre, nullptr, &st);
    ASSERT_EQ(st, 0);
    // The reference sum indexes the patch without bounds checks, so only pixels whose full box
    // lies inside are compared.
    for (int32_t y = radius; y < h - radius; ++y)
      for (int32_t x = radius; x < w - radius; ++x)
        for (int c = 0; c < 3; ++c) {
          int64_t sum = 0;
          for (int32_t j = y - radius; j <= y + radius; ++j)
            for (int32_t i = x - radius; i <= x + radius; ++i) sum += px[static_cast<size_t>(j) * w + i].ch[c];
          const int64_t area = (2 * radius + 1) * (2 * radius + 1);
          ASSERT_EQ(out[static_cast<size_t>(y) * w + x].smoothed[c], sum / area)
              << "radius " << radius << " at " << x << "," << y << " colour " << c;
        }
  }
}

TEST(RavEISFilterCromaNR, PrePassVectorFormGivesThePlainBytes) {
  // 48- and 64-bit pixels and demosaic records (whose activity byte raises
  // strength and blend), samples over the whole range with extremes and in
  // a narrow band, on a width of two tiles and a tail; radius 1 and 2 and
  // strengths from none to full, with a class gain of none, some and full.
  const int32_t w = 269, h = 7;
  std::mt19937 random(13);
  // Draws one of three kinds of sample from a single random number: 0 or 65535 when it divides by
  // 7, otherwise any 16-bit value when it divides by 3, otherwise 20000 to 20031. For example,
  // 10000 divides by neither; 10000 >> 8 is 39 and 39 & 31 is 7, which gives 20007.
  auto sample = [&]() {
    const uint32_t v = random();
    return v % 7 == 0 ? static_cast<uint16_t>(v % 2 ? 65535 : 0)
           : v % 3 == 0 ? static_cast<uint16_t>(v >> 8)
                        : static_cast<uint16_t>(20000 + (v >> 8 & 31));
  };
  std::vector<uint8_t> bytes[3];
  const int32_t formats[3] = {48, 64, kRavEPixelFormatKX1x};
  const int32_t sizes[3] = {6, 8, 14};
  for (int f = 0; f < 3; ++f) {
    bytes[f].resize(static_cast<size_t>(w) * h * sizes[f]);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
      uint8_t* p = bytes[f].data() + i * sizes[f];
      for (int32_t b = 0; b < sizes[f]; b += 2) {
        const uint16_t v = sample();
        std::memcpy(p + b, &v, 2);
      }
      // Overwrites the activity byte so that about a third of the records have 0, a sixth are
      // forced to 255 and the rest take any value; the random fill alone would seldom hit the two
      // ends.
      if (f == 2) p[7] = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random() % 4 == 0 ? 255 : random());
    }
  }
  const struct {
    int32_t strength, radius, classGain;
    bool wide;
  } settings[] = {{0, 1, 256, false}, {64, 1, 128, false}, {200, 2, -1, true}, {256, 2, 0, false},
                  {1, -1, 256, true}, {130, -1, 0, false}};
  for (int f = 0; f < 3; ++f) {
    for (const auto& k : settings) {
      std::vector<_RAVECROMANRPIXEL> out[2];
      for (int plain = 0; plain < 2; ++plain) {
        // The scope object must be named and live until the pull is done, since a temporary would
        // end at the semicolon. Run 1 uses the plain form and serves as the reference.
        const RavTestPlainSimdScope simd(plain == 1);
        RavTestChain chain(formats[f], sizes[f], bytes[f].data(), w, h);
        chain.Source()->SetWhite(16383, 40000, 65535);
        auto* pre = new RavEISFilterCromaNRPreprocess;
        ASSERT_EQ(pre->SetParam(k.strength, k.radius, k.classGain, k.wide, false, false, false), 0);
        ASSERT_EQ(chain.Add(pre), 0);
        int16_t st = -1;
        out[plain] = RavTestPull<_RAVECROMANRPIXEL>(pre, nullptr, &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(out[plain].size(), static_cast<size_t>(w) * h);
      }
      size_t smoothed = 0;
      for (size_t i = 0; i < out[1].size(); ++i) {
        ASSERT_EQ(std::memcmp(&out[0][i], &out[1][i], sizeof(_RAVECROMANRPIXEL)), 0)
            << "format " << formats[f] << " strength " << k.strength << " radius " << k.radius << " pixel " << i;
        smoothed += std::memcmp(out[1][i].input, out[1][i].smoothed, 6) != 0;
      }
      // At strength 0 the 48- and 64-bit formats pass through unsmoothed, so nothing is demanded
      // of them. Demosaic records are still smoothed there, because their activity byte adds
      // strength of its own.
      if (k.strength > 0 || f == 2) {
        EXPECT_GT(smoothed, out[1].size() / 4) << formats[f] << " " << k.strength;
      }
    }
  }
}

TEST(RavEISFilterCromaNR, SampledSearchLooksAtDistancesOneFourSeven) {
  // One line of pre-pass records into the horizontal pass (R = 9, sampled,
  // not two-dimensional).  Blue rises with the square of the distance from
  // the centre, so each distance contributes a value of its own; all lie
  // within the falling threshold (200, 167, 134 at distances 1, 4, 7).
  const int32_t w = 19;
  // Both lines hold the same values. With a width of 19 the centre at index 9 has all nine
  // neighbours on either side, so no edge rule enters the sums.
  std::vector<_RAVECROMANRPIXEL> rec(w * 2);
  for (int32_t x = 0; x < 2 * w; ++x) {
    const uint16_t v = static_cast<uint16_t>(5000 + (x % w - 9) * (x % w - 9));
    rec[x] = {{5000, 5000, 5000}, {v, 5000, 5000}, 200};
  }
  RavTestChain chain(RAVE_PIXEL_CROMANR, rec, w, 2);
  auto* pass = new RavEISFilterCromaNRH;
  ASSERT_EQ(pass->SetParam(256, 9, -1, false, false, false, false), 0);
  pass->SetSampledMode(true);
  ASSERT_EQ(chain.Add(pass), 0);
  int16_t st = -1;
  const auto out = RavTestPull<_RAVECROMANRHPIXEL>(pass, nullptr, &st);
  ASSERT_EQ(st, 0);
  // Pairs at 1, 4 and 7 count three times each; the centre adds itself.
  const int64_t S[3] = {3 * (5001 + 5016 + 5049) + 5000, 50000, 50000};
  const int32_t o[3] = {5000, 5000, 5000};
  uint16_t expected[3];
  // The expected colour comes from the pass's own rebuild step, so this test pins down which
  // neighbours are taken and how they are weighted, not the rebuild arithmetic. The reference o is
  // the centre's input colour.
  pass->Reconstruct(o, S, 10, expected);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(out[9].ch[c], expected[c]);
  // Were the rebuilt blue equal to the input 5000, the comparison could not tell a sampled
  // neighbour from an ignored one.
  EXPECT_NE(expected[0], 5000);
  EXPECT_EQ(out[9].threshold, 200);
}

TEST(RavEISFilterCromaNR, NoisyFlatPatchLosesChromaAndKeepsLuminance) {
  const int32_t w = 40, h = 32;
  const auto pixels = NoisyGrey(w, h, 11);
  for (bool twoD : {false, true}) {
    CromaTrio trio(48, pixels, w, h, 80, twoD, false, twoD);
    int16_t st = -1;
    const auto out = RavTestPull<Px>(trio.vPass, nullptr, &st);
    ASSERT_EQ(st, 0);
    EXPECT_LT(Variance(out, w, h, 6, 0, 1), 0.5 * Variance(pixels, w, h, 6, 0, 1)) << twoD;
    EXPECT_LT(Variance(out, w, h, 6, 2, 1), 0.5 * Variance(pixels, w, h, 6, 2, 1)) << twoD;
    int64_t worst = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      // The luminance kept is blue + 2 * green + red. With D1 and D2 as the differences of blue
      // and red from green, this sum is 4 * G + D1 + D2, so only the truncated division when green
      // is rebuilt can shift it.
      const int64_t before = pixels[i].ch[0] + 2 * int64_t{pixels[i].ch[1]} + pixels[i].ch[2];
      const int64_t after = out[i].ch[0] + 2 * int64_t{out[i].ch[1]} + out[i].ch[2];
      worst = std::max(worst, std::abs(after - before));
    }
    EXPECT_LE(worst, 6) << twoD;  // G = (L - D1 - D2) / 4 truncates up to 3 per pass
  }
}

// Rows split into 1, 2 and 3 parts give the same bytes in each pass that
// splits its rows (the horizontal and vertical passes; the pre-pass runs in
// one), on a detailed scene with colour noise, one- and two-dimensional.
TEST(RavEISFilterCromaNR, RowSplitsGiveTheBytesOfOnePart) {
  const int32_t w = 97, h = 21;
  RavTestScene scene = RavTestMakeScene(RavTestSceneKind::Mixed, w, h, 7, 1200);
  for (Px& p : scene.pixels)
    for (uint16_t& c : p.ch) c = static_cast<uint16_t>(c / 4);  // within the source's white, 16383
  // Declared outside the loops, the service outlives each trio that splits its rows.
  const RavTestThreadService service(4);
  ASSERT_TRUE(service.IsStarted());
  for (bool twoD : {false, true}) {
    std::vector<_RAVECROMANRHPIXEL> refH;
    std::vector<Px> refV;
    // The count of 1 must come first, because that run fills the references which the later counts
    // are compared with.
    for (int32_t parts : {1, 2, 3}) {
      CromaTrio trio(48, scene.pixels, w, h, 200, twoD, twoD, false, 0.5);
      for (RavEISFilterCromaNR* pass : {static_cast<RavEISFilterCromaNR*>(trio.hPass),
                                        static_cast<RavEISFilterCromaNR*>(trio.vPass)}) {
        int32_t got = 0;
        ASSERT_EQ(pass->SetThreadCount(parts, &got), 0);
        ASSERT_EQ(got, parts);
      }
      int16_t st = -1;
      const auto outH = RavTestPull<_RAVECROMANRHPIXEL>(trio.hPass, nullptr, &st);
      ASSERT_EQ(st, 0);
      const auto outV = RavTestPull<Px>(trio.vPass, nullptr, &st);
      ASSERT_EQ(st, 0);
      if (parts == 1) {
        refH = outH;
        refV = outV;
        // The passes do change this scene.
        size_t changed = 0;
        for (size_t i = 0; i < outV.size(); ++i) changed += std::memcmp(&outV[i], &scene.pixels[i], sizeof(Px)) != 0;
        EXPECT_GT(changed, outV.size() / 4) << twoD;
        continue;
      }
      EXPECT_EQ(std::memcmp(outH.data(), refH.data(), outH.size() * sizeof(outH[0])), 0) << twoD << " " << parts;
      EXPECT_EQ(std::memcmp(outV.data(), refV.data(), outV.size() * sizeof(Px)), 0) << twoD << " " << parts;
    }
  }
}

TEST(RavEISFilterCromaNR, WeightedWalksStayInsideTheWindow) {
  // R = 4 two-dimensional weighted and Foveon walks over a random patch:
  // the vertical walk's first bend of 2 reaches R + 1 columns, which the
  // window must supply (checked under the sanitizers).
  const int32_t w = 23, h = 17;
  std::vector<Px> pixels(w * h);
  RavTestSceneRandom rng(5);
  for (Px& p : pixels)
    for (uint16_t& c : p.ch) c = static_cast<uint16_t>(rng.range(0, 16383));
  for (bool foveon : {false, true}) {
    RavTestChain chain(48, pixels, w, h);
    chain.Source()->SetWhite(16383, 16383, 16383);
    auto* pre = new RavEISFilterCromaNRPreprocess;
    auto* hPass = new RavEISFilterCromaNRH;
    auto* vPass = new RavEISFilterCromaNRV;
    pre->SetParam(200, -1, -1, true, foveon, true, true);
    hPass->SetParam(200, 4, -1, false, foveon, true, true);
    vPass->SetParam(200, 4, -1, false, foveon, true, true);
    for (RavEISFilterCromaNR* s : {static_cast<RavEISFilterCromaNR*>(pre), static_cast<RavEISFilterCromaNR*>(hPass),
                                   static_cast<RavEISFilterCromaNR*>(vPass)}) {
      s->SetYCCMatrix(0.8, 1.3);
      s->SetSampledMode(true);
    }
    chain.Add(pre);
    chain.Add(hPass);
    ASSERT_EQ(chain.Add(vPass), 0);
    int32_t kx = 0, ky = 0;
    vPass->GetKernelSize(&kx, &ky, w);
    // The column reach is R + 1 = 5 for the bend, while the row reach stays at R = 4.
    EXPECT_EQ(kx, 5);
    EXPECT_EQ(ky, 4);
    int16_t st = -1;
    // The pixels are dropped on purpose: the pull is there to make the walks touch their whole
    // window, and only its status is checked.
    RavTestPull<Px>(vPass, nullptr, &st);
    EXPECT_EQ(st, 0);
  }
}

TEST(RavEISFilterCromaNR, WrongFormatsAreRefused) {
  std::vector<Px> pixels(4);
  RavTestChain chain(48, pixels, 2, 2);
  RavEISFilterCromaNRH h;
  RavEISFilterCromaNRV v;
  RavEISFilterCromaNRPreprocess pre;
  // Each stage judges the format its source delivers: the horizontal pass refuses plain pixels,
  // and the vertical pass refuses both plain pixels and pre-pass records.
  EXPECT_EQ(h.SetSourceRaw(chain.Last()), -1);
  EXPECT_EQ(v.SetSourceRaw(chain.Last()), -1);
  EXPECT_EQ(pre.SetSourceRaw(chain.Last()), 0);
  EXPECT_EQ(h.SetSourceRaw(&pre), 0);
  EXPECT_EQ(v.SetSourceRaw(&pre), -1);
  EXPECT_EQ(v.SetSourceRaw(&h), 0);
  // The links are cleared while all stages still exist. Locals are destroyed in reverse order, so
  // the pre-pass would otherwise go before the horizontal pass that reads from it.
  pre.SetSourceRaw(nullptr);
  h.SetSourceRaw(nullptr);
  v.SetSourceRaw(nullptr);
}

TEST(RavEISFilterCromaNR, PlainSearchVectorFormsGiveThePlainBytes) {
  // The processor's widest form (eight pixels at once, the last of a line
  // left to the four-pixel form), the SSE2 form and the plain form.
  // Records made up directly: colours clustered around a slowly changing
  // base (so that some neighbours are taken and some not), with extremes
  // and pixels without a threshold; radii from 3 to the widest, a width
  // with several blocks and a tail, and rows split in two parts.
  const int32_t w = 151, h = 13;
  std::mt19937 random(11);
  // Returns 0 or 65535 in about 3 percent of the calls each, otherwise the base shifted by -600 to
  // 599. The bases used below run from 2000 to 57000, so the shifted values stay within 1400 to
  // 57599 without the clamp. Each return is a uint16_t because a lambda's deduced return types
  // must agree.
  auto around = [&](int32_t base) {
    const int32_t r = static_cast<int32_t>(random() % 100);
    if (r < 3) return uint16_t{0};
    if (r < 6) return uint16_t{65535};
    const int32_t v = base + static_cast<int32_t>(random() % 1200) - 600;
    return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
  };
  std::vector<_RAVECROMANRPIXEL> h4021(static_cast<size_t>(w) * h);
  // The vertical pass gets records of its own instead of the horizontal pass's output, so a
  // mismatch in one pass cannot show up as a failure of the other.
  std::vector<_RAVECROMANRHPIXEL> v4022(h4021.size());
  for (size_t i = 0; i < h4021.size(); ++i) {
    const int32_t base = 2000 + static_cast<int32_t>(i % w) * 300;
    _RAVECROMANRPIXEL& p = h4021[i];
    for (int c = 0; c < 3; ++c) {
      p.input[c] = around(base + 5000 * c);
      p.smoothed[c] = around(base + 5000 * c);
      v4022[i].ch[c] = around(base + 4000 * c);
    }
    // The width 151 is no multiple of 17, so these pixels sit two columns further right from one
    // row to the next and fall on different places within a vector block.
    if (i % 17 == 0) {
      // A dark reference under strongly coloured neighbours: the rebuilt
      // green is negative before the clamp (rounded toward zero).
      p.input[0] = p.input[1] = p.input[2] = static_cast<uint16_t>(i % 34 == 0 ? 0 : 3);
      p.smoothed[0] = 60000;
      p.smoothed[1] = 200;
      p.smoothed[2] = 30000;
    }
    if (i / w == 6 && i % w >= 10 && i % w < 110) {
      // A dark band: references and neighbourhoods below the floor of 64
      // the rebuilt colours are scaled against.
      for (int c = 0; c < 3; ++c) {
        p.input[c] = static_cast<uint16_t>(random() % 24);
        p.smoothed[c] = static_cast<uint16_t>(random() % 24);
        v4022[i].ch[c] = static_cast<uint16_t>(random() % 24);
      }
    }
    // One draw serves both record sets, so a pixel never has a special threshold forced in both: 0
    // and 1 mark the horizontal record, 2 and 3 the vertical one.
    const uint32_t t = random() % 10;
    p.threshold = t == 0 ? 0 : t == 1 ? 65535 : static_cast<uint16_t>(random() % 4000);
    v4022[i].threshold = t == 2 ? 0 : t == 3 ? 65535 : static_cast<uint16_t>(random() % 4000);
  }
  for (const int32_t radius : {3, 5, 9, 16, 36}) {
    for (const int32_t parts : {1, 2}) {
      std::vector<_RAVECROMANRHPIXEL> outH[3];
      std::vector<Px> outV[3];
      for (int form = 0; form < 3; ++form) {
        // Form 2 is the plain reference, form 1 is held to SSE2 and form 0 runs with neither
        // restriction.
        const RavTestPlainSimdScope simd(form == 2);
        const RavTestSse2SimdScope sse2(form == 1);
        RavTestChain hChain(RAVE_PIXEL_CROMANR, h4021, w, h);
        RavTestChain vChain(RAVE_PIXEL_CROMANRH, v4022, w, h);
        auto* hPass = new RavEISFilterCromaNRH;
        auto* vPass = new RavEISFilterCromaNRV;
        for (RavEISFilterCromaNR* pass : {static_cast<RavEISFilterCromaNR*>(hPass), static_cast<RavEISFilterCromaNR*>(vPass)}) {
          // Radii above 9 need the wide flag to be accepted.
          ASSERT_EQ(pass->SetParam(200, radius, -1, radius > 9, false, false, false), 0) << radius;
          ASSERT_EQ(pass->SetThreadCount(parts, nullptr), 0);
        }
        ASSERT_EQ(hChain.Add(hPass), 0);
        ASSERT_EQ(vChain.Add(vPass), 0);
        int16_t st = -1;
        outH[form] = RavTestPull<_RAVECROMANRHPIXEL>(hPass, nullptr, &st);
        ASSERT_EQ(st, 0);
        outV[form] = RavTestPull<Px>(vPass, nullptr, &st);
        ASSERT_EQ(st, 0);
      }
      size_t changedH = 0, changedV = 0;
      for (int form = 0; form < 2; ++form) {
        ASSERT_EQ(outH[form].size(), outH[2].size());
        ASSERT_EQ(outV[form].size(), outV[2].size());
        for (size_t i = 0; i < outH[2].size(); ++i)
          ASSERT_EQ(std::memcmp(&outH[form][i], &outH[2][i], sizeof(outH[2][i])), 0)
              << "horizontal, form " << form << ", radius " << radius << ", pixel " << i;
        for (size_t i = 0; i < outV[2].size(); ++i)
          ASSERT_EQ(std::memcmp(&outV[form][i], &outV[2][i], sizeof(Px)), 0)
              << "vertical, form " << form << ", radius " << radius << ", pixel " << i;
      }
      // The pass's colours are compared with the input and not with the smoothed copy, since the
      // input is what it rebuilds.
      for (size_t i = 0; i < outH[2].size(); ++i) changedH += std::memcmp(outH[2][i].ch, h4021[i].input, 6) != 0;
      for (size_t i = 0; i < outV[2].size(); ++i) changedV += std::memcmp(outV[2][i].ch, v4022[i].ch, 6) != 0;
      EXPECT_GT(changedH, outH[0].size() / 4) << radius;
      EXPECT_GT(changedV, outV[0].size() / 8) << radius;
    }
  }
  // The scene through the whole trio as the manager sets it up.
  RavTestScene scene = RavTestMakeScene(RavTestSceneKind::Mixed, 131, 23, 5, 1200);
  // Dividing by 4 brings 65535 down to 16383, the white level that the trio sets on its source.
  for (Px& p : scene.pixels)
    for (uint16_t& c : p.ch) c = static_cast<uint16_t>(c / 4);
  std::vector<Px> developed[3];
  for (int form = 0; form < 3; ++form) {
    const RavTestPlainSimdScope simd(form == 2);
    const RavTestSse2SimdScope sse2(form == 1);
    CromaTrio trio(48, scene.pixels, 131, 23, 200);
    int16_t st = -1;
    developed[form] = RavTestPull<Px>(trio.vPass, nullptr, &st);
    ASSERT_EQ(st, 0);
  }
  for (int form = 0; form < 2; ++form) {
    ASSERT_EQ(developed[form].size(), developed[2].size());
    EXPECT_EQ(std::memcmp(developed[form].data(), developed[2].data(), developed[2].size() * sizeof(Px)), 0) << form;
  }
}
