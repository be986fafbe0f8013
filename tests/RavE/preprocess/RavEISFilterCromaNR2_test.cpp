// The second chroma noise-reduction family on demosaic records: its matrix,
// setters, reconstruction, pre-pass strengths and radii, the pair search's
// falling threshold, refusals and the chunk split.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavE/preprocess/RavEISFilterCromaNRH2.h"
#include "RavE/preprocess/RavEISFilterCromaNRPreprocess2.h"
#include "RavE/preprocess/RavEISFilterCromaNRV2.h"
#include "support/RavTestDemosaicScene.h"
#include "support/RavTestStageRun.h"
#include "support/RavTestThreadService.h"

namespace {

// A record of up to 26 bytes, typed access at byte offsets.
struct Croma2Rec {
  uint8_t b[26] = {};
  uint16_t get(int32_t off) const {
    uint16_t v;
    std::memcpy(&v, b + off, 2);
    return v;
  }
  void set(int32_t off, uint16_t v) { std::memcpy(b + off, &v, 2); }
  void colour(uint16_t c0, uint16_t c1, uint16_t c2) {
    set(0, c0);
    set(2, c1);
    set(4, c2);
  }
};

std::vector<uint8_t> Croma2Bytes(const std::vector<Croma2Rec>& recs, int32_t bytes) {
  std::vector<uint8_t> raw(recs.size() * static_cast<size_t>(bytes));
  for (size_t i = 0; i < recs.size(); ++i) std::memcpy(raw.data() + i * bytes, recs[i].b, static_cast<size_t>(bytes));
  return raw;
}

// Pulls the stage's whole image as records of its own size.
std::vector<Croma2Rec> Croma2PullRecords(RavEImageServer* stage, int16_t* status) {
  RavZRect r;
  stage->GetValidRect(&r);
  const size_t bytes = static_cast<size_t>(stage->GetBytesPerPixel());
  const size_t line = bytes * static_cast<size_t>(r.Width());
  std::vector<uint8_t> raw(line * static_cast<size_t>(r.Height()));
  int16_t st = stage->OpenSequentialRead(&r, nullptr);
  if (st == 0) {
    for (int32_t y = 0; y < r.Height() && st == 0; ++y) st = stage->GetLine(raw.data() + line * y);
    const int16_t closed = stage->CloseSequentialRead();
    if (st == 0) st = closed;
  }
  *status = st;
  std::vector<Croma2Rec> out(raw.size() / bytes);
  for (size_t i = 0; i < out.size(); ++i) std::memcpy(out[i].b, raw.data() + i * bytes, bytes);
  return out;
}

// A detailed scene of demosaic records (4010 or 4011) with colour noise and
// varying activity and weight bytes.
std::vector<Croma2Rec> Croma2Scene(int32_t w, int32_t h, bool sr, uint64_t seed) {
  RavTestSceneRandom rng(seed);
  std::vector<Croma2Rec> recs(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      Croma2Rec& r = recs[static_cast<size_t>(y) * w + x];
      const int32_t base = 3000 + 40 * x + 25 * y + (x / 6 % 2) * 2500;
      r.colour(static_cast<uint16_t>(base + rng.range(-300, 300)), static_cast<uint16_t>(base),
               static_cast<uint16_t>(base + rng.range(-300, 300)));
      r.b[6] = static_cast<uint8_t>(x % 5 == 0);
      r.b[7] = static_cast<uint8_t>(rng.range(0, 40));
      r.b[8] = 128;
      r.b[9] = 128;
      r.b[12] = 33;
      if (sr) {
        r.set(14, static_cast<uint16_t>(rng.range(200, 320)));
        r.set(16, static_cast<uint16_t>(rng.range(0, 256)));
      }
    }
  return recs;
}

// The family behind a record source, configured as the manager does.
struct Croma2Trio {
  Croma2Trio(const std::vector<Croma2Rec>& recs, int32_t w, int32_t h, bool sr, int32_t level, bool pair,
             double ratio, int32_t classGain = -1)
      : bytes(sr ? 18 : 14), raw(Croma2Bytes(recs, bytes)), chain(sr ? 4011 : 4010, bytes, raw.data(), w, h) {
    chain.Source()->SetWhite(16383, 16383, 16383);
    pre = new RavEISFilterCromaNRPreprocess2;
    hPass = new RavEISFilterCromaNRH2;
    vPass = new RavEISFilterCromaNRV2;
    EXPECT_EQ(pre->SetParam(level, -1, classGain, false, false, false, false), 0);
    EXPECT_EQ(hPass->SetParam(level, -1, -1, false, false, false, false), 0);
    EXPECT_EQ(vPass->SetParam(level, -1, -1, false, false, false, false), 0);
    for (RavEISFilterCromaNR2* s : {static_cast<RavEISFilterCromaNR2*>(pre), static_cast<RavEISFilterCromaNR2*>(hPass),
                                    static_cast<RavEISFilterCromaNR2*>(vPass)}) {
      s->SetYCCMatrix(ratio, ratio);
      s->SetSampledMode(pair);
    }
    EXPECT_EQ(chain.Add(pre), 0);
    EXPECT_EQ(chain.Add(hPass), 0);
    EXPECT_EQ(chain.Add(vPass), 0);
  }
  int32_t bytes;
  std::vector<uint8_t> raw;
  RavTestChain chain;
  RavEISFilterCromaNRPreprocess2* pre;
  RavEISFilterCromaNRH2* hPass;
  RavEISFilterCromaNRV2* vPass;
};

}  // namespace

TEST(CromaNR2, OrthogonalMatrixAndItsInverse) {
  for (double ratio : {1.0, 0.45, 2.5}) {
    RavEISFilterCromaNRH2 s;
    ASSERT_EQ(s.SetYCCMatrix(ratio, 1.0 / ratio + 0.1), 0);
    ASSERT_TRUE(s.IsMatrixValid());
    const RavZMatrix3& m = s.GetForwardMatrix();
    const RavZVector3 w(m.m[0][0], m.m[1][0], m.m[2][0]), u(m.m[0][1], m.m[1][1], m.m[2][1]),
        v(m.m[0][2], m.m[1][2], m.m[2][2]);
    EXPECT_NEAR(w.x + w.y + w.z, 1.0, 1e-12);
    EXPECT_NEAR(w.x * u.x + w.y * u.y + w.z * u.z, 0.0, 1e-12);
    EXPECT_NEAR(w.x * v.x + w.y * v.y + w.z * v.z, 0.0, 1e-12);
    EXPECT_NEAR(u.x * v.x + u.y * v.y + u.z * v.z, 0.0, 1e-12);
    EXPECT_NEAR(u.Length(), w.Length(), 1e-12);
    EXPECT_NEAR(v.Length(), w.Length(), 1e-12);
    const RavZMatrix3 product = m.Multiply(s.GetInverseMatrix());
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < 3; ++j) EXPECT_NEAR(product.m[i][j], i == j ? 1.0 : 0.0, 1e-12) << i << j;
  }
  // Ratios (1, 1): luminance (1/3, 1/3, 1/3).
  RavEISFilterCromaNRH2 grey;
  grey.SetYCCMatrix(1, 1);
  EXPECT_NEAR(grey.GetForwardMatrix().m[1][0], 1.0 / 3, 1e-15);
  // Not positive, or not finite (they would carry NaN into the axes):
  // the matrix is off.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (auto [a, b] : {std::pair{0.0, 1.0}, {1.0, -2.0}, {nan, 1.0}, {1.0, nan}, {inf, 1.0}, {1.0, -inf},
                      {1e300, 1e300}}) {
    RavEISFilterCromaNRH2 s;
    s.SetYCCMatrix(1, 1);
    EXPECT_EQ(s.SetYCCMatrix(a, b), 0);
    EXPECT_FALSE(s.IsMatrixValid()) << a << " " << b;
    EXPECT_EQ(s.GetRatio1(), -1);
    EXPECT_EQ(s.GetRatio2(), -1);
  }
}

TEST(CromaNR2, SetterRanges) {
  RavEISFilterCromaNRH2 pass;
  EXPECT_EQ(pass.GetRadius(), 5);
  EXPECT_EQ(pass.SetParam(128, -1, -1, true, true, true, true), 0);
  EXPECT_EQ(pass.GetRadius(), 6);  // 3 + (768 + 128) / 256
  EXPECT_EQ(pass.SetParam(0, 9, 0, false, false, false, false), 0);
  EXPECT_EQ(pass.GetRadius(), 9);
  for (auto [level, radius] : {std::pair{257, -1}, {-1, -1}, {100, 2}, {100, 10}, {100, -2}})
    EXPECT_EQ(pass.SetParam(level, radius, 0, false, false, false, false), -1) << level << " " << radius;
  EXPECT_EQ(pass.GetRadius(), 9);

  RavEISFilterCromaNRPreprocess2 pre;
  EXPECT_EQ(pre.GetRadius(), 1);
  EXPECT_EQ(pre.SetParam(200, -1, -1, false, false, false, false), 0);
  EXPECT_EQ(pre.GetRadius(), 2);
  EXPECT_EQ(pre.GetClassGain(), 256);
  EXPECT_EQ(pre.SetParam(40, 1, 0, false, false, false, false), 0);
  EXPECT_EQ(pre.GetClassGain(), 0);
  for (auto [strength, radius, gain] :
       {std::tuple{257, -1, -1}, {100, 3, -1}, {100, 0, -1}, {100, 1, 257}, {100, 1, -2}, {-5, 1, 0}})
    EXPECT_EQ(pre.SetParam(strength, radius, gain, false, false, false, false), -1) << strength;
  EXPECT_EQ(pre.GetStrength(), 40);
  EXPECT_EQ(pre.GetRadius(), 1);
}

// The reconstruction divides by at least 64 N (a dark window), and a
// neighbourhood of the reference's own colour gives it back, with the
// matrix on and off.
TEST(CromaNR2, Reconstruction) {
  RavEISFilterCromaNRH2 plain;
  uint16_t out[3];
  const int64_t o[3] = {10, 10, 10};
  const int64_t dark[3] = {30, 20, 10};
  plain.Reconstruct(o, dark, 2, out);
  // D = max(80, 128): D1 = 10 x 64 / 128 = 5, D2 = -5, G = 10.
  EXPECT_EQ(out[0], 15);
  EXPECT_EQ(out[1], 10);
  EXPECT_EQ(out[2], 5);
  RavEISFilterCromaNRH2 matrix;
  matrix.SetYCCMatrix(0.6, 0.8);
  for (RavEISFilterCromaNR2* s : {static_cast<RavEISFilterCromaNR2*>(&plain), static_cast<RavEISFilterCromaNR2*>(&matrix)}) {
    const int64_t ref[3] = {4000, 9000, 6000};
    const int64_t sums[3] = {3 * 4000, 3 * 9000, 3 * 6000};
    s->Reconstruct(ref, sums, 3, out);
    EXPECT_NEAR(out[0], 4000, 1);
    EXPECT_NEAR(out[1], 9000, 1);
    EXPECT_NEAR(out[2], 6000, 1);
  }
  // Dark, with the matrix: the colour differences shrink by the sum over
  // 64 N (20 / 128 here) against a bright window of the same colour.
  const int64_t grey[3] = {1000, 1000, 1000};
  matrix.SetYCCMatrix(1, 1);
  matrix.Reconstruct(grey, dark, 2, out);
  const int64_t bright[3] = {3000, 2000, 1000};
  uint16_t wide[3];
  matrix.Reconstruct(grey, bright, 2, wide);
  const double spreadDark = double(out[0]) - out[2], spreadBright = double(wide[0]) - wide[2];
  EXPECT_GT(spreadBright, 500);
  EXPECT_NEAR(spreadDark, spreadBright * 20 / 128, 1.5);
}

// Strength 0 with the class gain derived from it passes every record
// unchanged through the family; with a class gain above 0 records with
// activity are filtered.
TEST(CromaNR2, StrengthZeroAndTheClassGain) {
  const int32_t w = 29, h = 13;
  for (bool sr : {false, true}) {
    const std::vector<Croma2Rec> recs = Croma2Scene(w, h, sr, 3);
    Croma2Trio off(recs, w, h, sr, 0, false, -1, -1);
    int16_t st = -1;
    const std::vector<Croma2Rec> out = Croma2PullRecords(off.vPass, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(off.vPass->GetPixelFormat(), sr ? 4011 : 4010);
    const int32_t bytes = sr ? 18 : 14;
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(std::memcmp(out[i].b, recs[i].b, bytes), 0) << sr << " " << i;

    Croma2Trio on(recs, w, h, sr, 0, false, -1, 200);
    const std::vector<Croma2Rec> filtered = Croma2PullRecords(on.vPass, &st);
    ASSERT_EQ(st, 0);
    size_t changed = 0;
    for (size_t i = 0; i < filtered.size(); ++i) {
      changed += std::memcmp(filtered[i].b, recs[i].b, 6) != 0;
      ASSERT_EQ(std::memcmp(filtered[i].b + 6, recs[i].b + 6, bytes - 6), 0) << "side fields kept";
    }
    EXPECT_GT(changed, filtered.size() / 2) << sr;
  }
}

// The pre-pass on 4011 records: a weight of 64 or more widens the box to
// radius 2 at R = 1 and raises the strength.
TEST(CromaNR2, PrePassRadiusFollowsTheWeight) {
  // A ring of 9000 at distance 2 around a centre of 1000.
  const int32_t w = 9, h = 9;
  for (uint16_t weight : {uint16_t{0}, uint16_t{63}, uint16_t{64}}) {
    std::vector<Croma2Rec> recs(w * h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const bool ring = std::max(std::abs(x - 4), std::abs(y - 4)) == 2;
        recs[y * w + x].colour(ring ? 9000 : 1000, ring ? 9000 : 1000, ring ? 9000 : 1000);
        recs[y * w + x].set(16, weight);
      }
    const std::vector<uint8_t> raw = Croma2Bytes(recs, 18);
    RavTestChain chain(4011, 18, raw.data(), w, h);
    chain.Source()->SetWhite(8192, 8192, 8192);
    auto* pre = new RavEISFilterCromaNRPreprocess2;
    ASSERT_EQ(pre->SetParam(100, 1, 0, false, false, false, false), 0);
    ASSERT_EQ(chain.Add(pre), 0);
    ASSERT_EQ(pre->GetPixelFormat(), 4027);
    int16_t st = -1;
    const std::vector<Croma2Rec> out = Croma2PullRecords(pre, &st);
    ASSERT_EQ(st, 0);
    const Croma2Rec& c = out[4 * w + 4];
    EXPECT_EQ(std::memcmp(c.b, recs[4 * w + 4].b, 18), 0);  // the record whole
    // Radius 2: 16 of 25 at 9000, mean 6120; radius 1: 1000.  The class gain
    // is 0 here, so the strength stays 100.
    const int64_t mean = weight >= 64 ? (16 * 9000 + 9 * 1000) / 25 : 1000;
    EXPECT_EQ(c.get(18), (1000 * 156 + 100 * mean) / 256) << weight;
    EXPECT_EQ(c.get(24), 100 * 8192 / 4096);
  }
}

// Pair mode with T = 100 and R = 5: the pair at distance k is taken below
// 100, 90, 80, 70, 60; a 4021 record reaching the horizontal pass fails.
TEST(CromaNR2, PairThresholdsFallWithTheDistance) {
  const int32_t w = 11;
  const int32_t limits[5] = {100, 90, 80, 70, 60};
  auto centre = [&](int32_t k, int32_t dev) {
    // Three equal rows (a window needs two real rows).
    std::vector<uint8_t> line(static_cast<size_t>(w) * 3 * 22, 0);
    for (int32_t i = 0; i < 3 * w; ++i) {
      const int32_t x = i % w;
      Croma2Rec r;
      r.colour(1000, 1000, 1000);
      const int32_t d = std::abs(x - 5);
      const uint16_t s0 = static_cast<uint16_t>(d == k ? 1000 + dev : d == 0 ? 1000 : 9000);
      r.set(14, s0);
      r.set(16, 1000);
      r.set(18, 1000);
      r.set(20, 100);
      std::memcpy(line.data() + i * 22, r.b, 22);
    }
    RavTestChain chain(4026, 22, line.data(), w, 3);
    auto* h2 = new RavEISFilterCromaNRH2;
    EXPECT_EQ(h2->SetParam(0, 5, 0, false, false, false, false), 0);
    h2->SetSampledMode(true);
    EXPECT_EQ(chain.Add(h2), 0);
    int16_t st = -1;
    const std::vector<Croma2Rec> out = Croma2PullRecords(h2, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out[w + 5].get(14), 100);  // the threshold travels on
    return out[w + 5].get(0);
  };
  const uint16_t alone = centre(0, 0);
  EXPECT_EQ(alone, 1000);
  for (int32_t k = 1; k <= 5; ++k) {
    EXPECT_NE(centre(k, limits[k - 1] - 1), alone) << k;
    EXPECT_EQ(centre(k, limits[k - 1]), alone) << k;
  }

  std::vector<uint8_t> plain(8 * 14, 0);
  RavTestChain chain(4021, 14, plain.data(), 8, 1);
  auto* h2 = new RavEISFilterCromaNRH2;
  ASSERT_EQ(chain.Add(h2), 0);
  int16_t st = 0;
  Croma2PullRecords(h2, &st);
  EXPECT_EQ(st, -1);
  auto* v2 = new RavEISFilterCromaNRV2;
  EXPECT_EQ(chain.Add(v2), -1);  // 4022 is not the vertical pass's
}

// The vertical pass leaves a record whose neighbours were all refused as
// the horizontal pass delivered it.
TEST(CromaNR2, VerticalPassKeepsAFullyRefusedRecord) {
  // Three equal columns (a window needs two real columns).
  const int32_t h = 7;
  std::vector<uint8_t> column(static_cast<size_t>(h) * 3 * 16, 0);
  for (int32_t i = 0; i < 3 * h; ++i) {
    const int32_t y = i / 3;
    Croma2Rec r;
    // A dark centre: rebuilt from itself with the matrix on, its colour
    // would shrink (the sum is below 64).
    const uint16_t v = static_cast<uint16_t>(y == 3 ? 10 : 20000);
    r.colour(static_cast<uint16_t>(2 * v), v, static_cast<uint16_t>(v / 2));
    r.b[7] = 9;
    r.set(14, 50);
    std::memcpy(column.data() + i * 16, r.b, 16);
  }
  for (bool pair : {false, true}) {
    RavTestChain chain(4028, 16, column.data(), 3, h);
    auto* v2 = new RavEISFilterCromaNRV2;
    ASSERT_EQ(v2->SetParam(0, 3, 0, false, false, false, false), 0);
    v2->SetSampledMode(pair);
    v2->SetYCCMatrix(0.8, 0.6);
    ASSERT_EQ(chain.Add(v2), 0);
    int16_t st = -1;
    const std::vector<Croma2Rec> out = Croma2PullRecords(v2, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(std::memcmp(out[3 * 3 + 1].b, column.data() + (3 * 3 + 1) * 16, 14), 0) << pair;
  }
}

// 1 and 4 chunks, and 4 line jobs, give the same bytes in every pass, on
// both record kinds, single and pair search, matrix on and off.
TEST(CromaNR2, ChunksGiveTheBytesOfOne) {
  const int32_t w = 61, h = 15;
  const RavTestThreadService service(4);
  ASSERT_TRUE(service.IsStarted());
  for (bool sr : {false, true})
    for (bool pair : {false, true}) {
      const std::vector<Croma2Rec> recs = Croma2Scene(w, h, sr, 11);
      std::vector<std::vector<Croma2Rec>> ref;
      // 1 and 4 chunks of a line; then 4 line jobs (-4).
      for (int32_t parts : {1, 4, -4}) {
        Croma2Trio trio(recs, w, h, sr, 180, pair, pair ? 0.7 : -1);
        for (RavEISFilterCromaNR2* s : {static_cast<RavEISFilterCromaNR2*>(trio.pre),
                                        static_cast<RavEISFilterCromaNR2*>(trio.hPass),
                                        static_cast<RavEISFilterCromaNR2*>(trio.vPass)}) {
          if (parts < 0) s->SetMode(RAVE_THREAD_MODE_LINE_JOBS);
          int32_t got = 0;
          ASSERT_EQ(s->SetThreadCount(parts < 0 ? -parts : parts, &got), 0);
          ASSERT_EQ(got, parts < 0 ? -parts : parts);
        }
        std::vector<std::vector<Croma2Rec>> outs;
        for (RavEImageServer* s : {static_cast<RavEImageServer*>(trio.pre), static_cast<RavEImageServer*>(trio.hPass),
                                   static_cast<RavEImageServer*>(trio.vPass)}) {
          int16_t st = -1;
          outs.push_back(Croma2PullRecords(s, &st));
          ASSERT_EQ(st, 0);
        }
        if (parts == 1) {
          ref = outs;
          continue;
        }
        for (size_t p = 0; p < 3; ++p)
          for (size_t i = 0; i < outs[p].size(); ++i)
            ASSERT_EQ(std::memcmp(outs[p][i].b, ref[p][i].b, 26), 0) << sr << pair << " pass " << p << " at " << i;
      }
    }
}
