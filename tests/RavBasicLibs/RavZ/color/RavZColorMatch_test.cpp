#include "RavZ/color/RavZColorMatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

class CancelAlways : public RavZProgress {
 public:
  bool IsCanceled() override {
    ++asked;
    return true;
  }
  int asked = 0;
};

RavZMatrix3 Diag(double a, double b, double c) {
  RavZMatrix3 m;
  m.m[0][0] = a;
  m.m[1][1] = b;
  m.m[2][2] = c;
  return m;
}

bool g_failAlloc = false;
bool FailHook(size_t) { return g_failAlloc; }

}  // namespace

TEST(RavZColorMatch, DefaultObjectIsIdentity) {
  RavZColorMatch m;
  for (double v : {0.0, 1.0, 17.0, 128.0, 254.5, 255.0}) {
    RavZVector3 out;
    m.LinearizeColor(&out, RavZVector3(v, v, v));
    EXPECT_NEAR(out.x, v, 1e-9);
    m.ToneColor(&out, RavZVector3(v, v, v));
    EXPECT_NEAR(out.z, v, 1e-9);
  }
  ASSERT_EQ(m.Build(nullptr), 0);
  ASSERT_EQ(m.GetTableLength(), 256);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(m.GetLinearTable()[i], i);
    ASSERT_EQ(m.GetToneTable(1)[i], i);
  }
}

TEST(RavZColorMatch, SettersAndMatrices) {
  RavZColorMatch m;
  ASSERT_EQ(m.Build(nullptr), 0);
  m.SetToneValue(255.0 + 1e-9);
  EXPECT_TRUE(m.IsBuilt());
  m.SetToneValue(256.0);
  EXPECT_FALSE(m.IsBuilt());

  RavZMatrix3 two = Diag(2, 2, 2);
  ASSERT_EQ(m.SetMatrices(&two, nullptr), 0);
  RavZMatrix3 out;
  m.GetOutputMatrix(&out);
  EXPECT_TRUE(out.NearlyEquals(Diag(0.5, 0.5, 0.5)));
  EXPECT_TRUE(m.IsInputMatrixActive());
  EXPECT_TRUE(m.IsOutputMatrixActive());
  RavZMatrix3 singular = Diag(1, 0, 1);
  EXPECT_EQ(m.SetMatrices(&singular, nullptr), -10101);
  m.GetOutputMatrix(&out);
  EXPECT_TRUE(out.NearlyEquals(Diag(0.5, 0.5, 0.5)));

  const double third = 0.5, first = 2.0, second = 1.5;
  m.SetMatrixAndGains(nullptr, &third, &first, &second);
  EXPECT_DOUBLE_EQ(m.GetGains().x, 3.0);
  EXPECT_DOUBLE_EQ(m.GetGains().y, 1.5);
  EXPECT_DOUBLE_EQ(m.GetGains().z, 0.75);
  EXPECT_TRUE(m.GetGainMatrix().NearlyEquals(Diag(3.0, 1.5, 0.75)));
  EXPECT_TRUE(m.IsGainMatrixActive());

  EXPECT_EQ(m.SetExtraExponent(-1), -1);
  EXPECT_EQ(m.SetExtraExponent(std::nan("")), -1);
  EXPECT_EQ(m.SetOutputMode(3, 0), -1);
  EXPECT_EQ(m.GetOutputMode(), 1);
}

TEST(RavZColorMatch, GammaWithToeRoundTrips) {
  RavZColorMatch m;
  const double F = 4095;
  m.SetToneParams(2.2, F, nullptr, 100, 1, 1, 1);
  RavZVector3 lin;
  m.LinearizeColor(&lin, RavZVector3(0.01 * F, 0.01 * F, 0.01 * F));
  EXPECT_NEAR(lin.x, 0.000625 * F, 1e-9);
  RavZVector3 back;
  m.ToneColor(&back, lin);
  EXPECT_NEAR(back.y, 0.01 * F, 1e-9);
}

TEST(RavZColorMatch, NeutralShortcut) {
  // A linear curve that maps its channels apart tells the shortcut from the
  // per-channel evaluation: values within 1e-10 take channel 0's result.
  RavZColorMatch m;
  m.SetToneValue(2000);
  RavZCurveRGB curves;
  const _RAVZVECTOR2 a[2] = {{0, 0}, {1, 1}};
  const _RAVZVECTOR2 b[2] = {{0, 0}, {1, 0.5}};
  curves.GetCurve(0).SetPoints(a, 2, false);
  curves.GetCurve(1).SetPoints(a, 2, false);
  curves.GetCurve(2).SetPoints(b, 2, false);
  m.SetLinearCurves(&curves);
  RavZVector3 out;
  m.ToneColor(&out, RavZVector3(1000, 1000, 1000 * (1 + 5e-11)));
  EXPECT_DOUBLE_EQ(out.x, 1000);
  EXPECT_DOUBLE_EQ(out.z, 500);  // the curves differ after step 2, so each channel is powered
  // Without linear curves one power serves all three channels.
  RavZColorMatch n;
  n.SetToneValue(2000);
  n.ToneColor(&out, RavZVector3(1000, 1000, 1000 * (1 + 5e-11)));
  EXPECT_EQ(out.x, out.z);
  n.ToneColor(&out, RavZVector3(1000, 1000, 1001));
  EXPECT_DOUBLE_EQ(out.z, 1001);
}

TEST(RavZColorMatch, FixedMatrix) {
  RavZMatrix3 m;
  m.m[0][0] = 0.3333;
  m.m[1][0] = 0.3333;
  m.m[2][0] = 0.3334;
  int32_t c[9];
  RavZColorMatch::ToFixedMatrix(c, m);
  EXPECT_EQ(c[0], 341);
  EXPECT_EQ(c[1], 342);
  EXPECT_EQ(c[2], 341);
  m.m[0][1] = std::nan("");
  m.m[2][2] = 1e300;
  RavZColorMatch::ToFixedMatrix(c, m);
  EXPECT_EQ(c[3], 0);
  EXPECT_EQ(c[8], INT32_MAX);
}

TEST(RavZColorMatch, CacheKeys) {
  RavZColorMatch a, b;
  b.m_highlightCompression = 128;
  EXPECT_FALSE(a == b);
  RavZCacheManKey ka, kb;
  a.GetCacheManKey(&ka, true);
  b.GetCacheManKey(&kb, true);
  EXPECT_TRUE(ka.IsEqual(kb));
  // Toe is a with-output-settings part of the key.
  RavZColorMatch c;
  c.m_toe = false;
  RavZCacheManKey kc;
  c.GetCacheManKey(&kc, true);
  EXPECT_FALSE(ka.IsEqual(kc));
  // Output modes differ only with the output settings.
  RavZColorMatch d;
  d.SetOutputMode(16, -1);
  RavZCacheManKey kd, ka0, kd0;
  d.GetCacheManKey(&kd, true);
  EXPECT_FALSE(ka.IsEqual(kd));
  a.GetCacheManKey(&ka0, false);
  d.GetCacheManKey(&kd0, false);
  EXPECT_TRUE(ka0.IsEqual(kd0));
  // The gains feed the key.
  const double g = 2;
  d.SetMatrixAndGains(nullptr, nullptr, nullptr, &g);
  d.GetCacheManKey(&kd, false);
  EXPECT_FALSE(kd.IsEqual(kd0));
}

TEST(RavZColorMatch, TableSizes) {
  struct Case {
    double fullScale;
    int32_t n;
  } cases[] = {{255, 256}, {255.00000000001, 256}, {0, 1}, {65535, 65536}, {1e9, 65536}, {-5, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(RavZColorMatch::TableLengthFor(c.fullScale), c.n) << c.fullScale;
  }
  EXPECT_EQ(RavZColorMatch::TableLengthFor(std::nan("")), 1);
  struct Step {
    double fullScale;
    int32_t step;
  } steps[] = {{255, 16}, {4095, 4}, {4096, 2}, {1023, 16}, {1024, 8}};
  for (const Step& s : steps) {
    RavZColorMatch m;
    m.SetToneValue(s.fullScale);
    m.SetOutputMode(16, -1);
    ASSERT_EQ(m.Build(nullptr), 0);
    EXPECT_EQ(m.GetSubStep(), s.step) << s.fullScale;
    EXPECT_EQ(m.GetIndexMultiplier(), 16 / s.step);
    if (s.fullScale == 255) {
      EXPECT_EQ(m.GetFineLength(), 4112);
    }
  }
}

TEST(RavZColorMatch, ReductionAndDither) {
  RavZColorMatch m;
  m.SetToneValue(65535);
  m.SetOutputMode(16, 255);
  m.m_dither = true;
  ASSERT_EQ(m.Build(nullptr), 0);
  int32_t D = 0;
  for (int c = 0; c < 3; ++c)
    for (int p = 0; p < 16; ++p) D = std::max(D, m.GetDitherOffset(c, p));
  EXPECT_EQ(m.GetDitherOffset(0, 1), 129);   // B = 8
  EXPECT_EQ(m.GetDitherOffset(2, 12), 241);  // B = 15
  EXPECT_EQ(D, 241);
  ASSERT_NE(m.GetReductionTable(), nullptr);
  EXPECT_EQ(m.GetReductionTable()[65535], 255);
  EXPECT_EQ(m.GetReductionLength(), 65535 + 242);

  std::vector<_RAVZPIXEL48> line(8);
  const uint16_t expect[2][4] = {{127, 128, 127, 128}, {128, 127, 128, 127}};
  for (int y = 0; y < 4; ++y) {
    for (auto& p : line) p = {{32768, 32768, 32768}};
    ASSERT_EQ(m.ConvertAfter(line.data(), 8, y, 0), 0);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(line[x].ch[1], expect[y & 1][x & 3]) << y << "," << x;
  }
  // Without dither the fine tables themselves are scaled to 0..255.
  m.m_dither = false;
  m.Invalidate();
  ASSERT_EQ(m.Build(nullptr), 0);
  EXPECT_EQ(m.GetReductionTable(), nullptr);
  EXPECT_EQ(m.GetFineTable(0)[m.GetFineLength() - 1], 255);
}

TEST(RavZColorMatch, CancelAndAllocationFailure) {
  RavZColorMatch m;
  m.SetToneValue(65535);
  CancelAlways cancel;
  EXPECT_EQ(m.Build(&cancel), 1);
  EXPECT_EQ(cancel.asked, 1);
  EXPECT_FALSE(m.IsBuilt());
  EXPECT_EQ(m.Build(nullptr), 0);

  m.SetToneValue(255);
  RavZBufferSetAllocFailHook(FailHook);
  g_failAlloc = true;
  _RAVZPIXEL48 px[2] = {{{10, 20, 30}}, {{300, 0, 65535}}};
  EXPECT_EQ(m.ConvertLine(px, 2), -1);
  EXPECT_EQ(m.ConvertAfter(px, 2, 0, 0), -1);
  g_failAlloc = false;
  RavZBufferSetAllocFailHook(nullptr);
  EXPECT_EQ(px[1].ch[0], 300);
  // A mode written directly after a build converts by the built tables.
  ASSERT_EQ(m.Build(nullptr), 0);
  m.m_outputMode = 16;
  _RAVZPIXEL48 q[1] = {{{10, 20, 300}}};
  EXPECT_EQ(m.ConvertAfter(q, 1, 0, 0), 0);
  EXPECT_EQ(q[0].ch[2], 255);
  // A bad mode written directly fails the next build, and the line stays
  // unchanged.
  m.Invalidate();
  m.m_outputMode = 7;
  EXPECT_EQ(m.ConvertAfter(px, 2, 0, 0), -1);
  EXPECT_EQ(px[1].ch[2], 65535);
}

TEST(RavZColorMatch, InputLines) {
  RavZColorMatch m;
  _RAVZPIXEL48 px[1] = {{{1000, 3, 255}}};
  ASSERT_EQ(m.ConvertLine(px, 1), 0);
  EXPECT_EQ(px[0].ch[0], 255);

  RavZColorMatch s;
  s.SetToneValue(65535);
  _RAVZPIXEL48 neg[1] = {{{static_cast<uint16_t>(-300), 5, 0}}};
  ASSERT_EQ(s.ConvertLineSigned(neg, 1), 0);
  EXPECT_EQ(neg[0].ch[0], 0);
  RavZMatrix3 flip = Diag(-1, 1, 1);
  RavZMatrix3 id = Diag(1, 1, 1);
  s.SetMatrices(&flip, &id);
  neg[0] = {{static_cast<uint16_t>(-300), 5, 0}};
  ASSERT_EQ(s.ConvertLineSigned(neg, 1), 0);
  EXPECT_EQ(neg[0].ch[0], 300);
  EXPECT_EQ(neg[0].ch[1], 5);

  RavZColorMatch g;
  g.SetToneValue(8191);
  const double two = 2.0, one = 1.0;
  g.SetMatrixAndGains(nullptr, nullptr, &two, &one);
  _RAVZPIXEL48 gp[1] = {{{5000, 3000, 1000}}};
  ASSERT_EQ(g.ApplyGainMatrix(gp, 1), 0);
  EXPECT_EQ(gp[0].ch[0], 8191);
  EXPECT_EQ(gp[0].ch[1], 3000);
  EXPECT_EQ(gp[0].ch[2], 1000);

  // Input matrix clamps to 0..last; 64-bit lines keep their fourth sample.
  RavZColorMatch c;
  c.SetToneValue(4095);
  RavZMatrix3 mix = Diag(2, 1, 1);
  mix.m[1][0] = -1;
  c.SetInputMatrix(&mix);
  _RAVZPIXEL64 p64[2] = {{3000, 100, 7, 1234}, {100, 300, 7, 4321}};
  _RAVZPIXEL48 p48[2] = {{{3000, 100, 7}}, {{100, 300, 7}}};
  ASSERT_EQ(c.ConvertLine64(p64, 2), 0);
  ASSERT_EQ(c.ConvertLine(p48, 2), 0);
  EXPECT_EQ(p48[0].ch[0], 4095);
  EXPECT_EQ(p48[1].ch[0], 0);
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p64[i].ch[k], p48[i].ch[k]);
  EXPECT_EQ(p64[0].ch[3], 1234);
  EXPECT_EQ(p64[1].ch[3], 4321);
}

TEST(RavZColorMatch, CompressHighlightCases) {
  struct Case {
    int32_t in[3], L, W, K, out[3];
  } cases[] = {
      {{-50, 200, 300}, 1000, 0, 128, {0, 200, 300}},
      {{1200, 500, 300}, 1000, 0, 128, {1000, 485, 314}},
      {{1200, 1100, 1050}, 1000, 0, 128, {1000, 1000, 1000}},
      {{1200, 1100, 400}, 1000, 0, 256, {1000, 933, 466}},
      {{1100, 1100, 500}, 1000, 0, 256, {1000, 1000, 500}},
      {{900, 900, 900}, 1000, 0, 256, {900, 900, 900}},
      {{1000, 1000, 1000}, 1000, 0, 256, {1000, 1000, 1000}},
      {{50000, 20000, 10000}, 40000, 0, 128, {40000, 19166, 10833}},
      {{1200, 500, 300}, 1000, 256, 256, {1000, 562, 437}},
      // Weights outside 0..256 and a negative limit still give 0..L.
      {{1200, 500, 300}, 1000, 100000, -100000, {1000, 1000, 1000}},
      {{2000000000, 5, 0}, 1000, 2000000000, 2000000000, {1000, 1000, 1000}},
      {{1200, 500, 300}, -5, 0, 128, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    int32_t v[3] = {c.in[0], c.in[1], c.in[2]};
    RavZColorMatch::CompressHighlight(v[0], v[1], v[2], c.L, c.W, c.K);
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(v[k], 0);
      EXPECT_LE(v[k], std::max(c.L, 0));
    }
    if (c.W <= 256 && c.W >= 0 && c.K <= 256 && c.K >= 0) {
      EXPECT_EQ(v[0], c.out[0]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
      EXPECT_EQ(v[1], c.out[1]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
      EXPECT_EQ(v[2], c.out[2]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
    }
  }
}

TEST(RavZColorMatch, OutputPaths) {
  // Mode 16, N = 256, no matrix: sample 10 reads fine entry 160 at tile
  // position 0 and 170 at position 3.
  RavZColorMatch m;
  m.SetOutputMode(16, -1);
  ASSERT_EQ(m.Build(nullptr), 0);
  _RAVZPIXEL48 px[4] = {{{10, 10, 10}}, {{10, 10, 10}}, {{10, 10, 10}}, {{10, 10, 10}}};
  ASSERT_EQ(m.ConvertAfter(px, 4, 0, 0), 0);
  EXPECT_EQ(px[0].ch[0], m.GetFineTable(0)[160]);
  EXPECT_EQ(px[3].ch[0], m.GetFineTable(0)[170]);

  // Mode 1 with 2 x channel 0 and highlight on compresses before the table.
  RavZColorMatch h;
  RavZMatrix3 two = Diag(2, 1, 1);
  h.SetOutputMatrix(&two);
  _RAVZPIXEL48 a[1] = {{{200, 0, 0}}};
  ASSERT_EQ(h.ConvertAfter(a, 1, 0, 0), 0);
  EXPECT_EQ(a[0].ch[0], 255);
  h.m_highlightWeight = 0;
  h.m_highlightCompression = 128;
  h.m_highlightLimit = -7;  // a negative limit compresses to 0
  h.Invalidate();
  a[0] = {{200, 0, 0}};
  ASSERT_EQ(h.ConvertAfter(a, 1, 0, 0), 0);
  EXPECT_EQ(a[0].ch[0], 0);

  // 64-bit lines keep the fourth sample and match the 48-bit results on
  // every path.
  for (int path = 0; path < 8; ++path) {
    RavZColorMatch c;
    c.SetToneParams(2.2, 4095, nullptr, 100, 1, 1, 1);
    RavZMatrix3 mix = Diag(1.2, 0.9, 1.1);
    mix.m[1][0] = -0.2;
    if (path & 1) c.SetOutputMatrix(&mix);
    if (path & 2) c.SetOutputMode(16, 255);
    if (path & 4) {
      c.m_highlightWeight = 0;
      c.m_highlightCompression = 128;
    }
    c.m_dither = true;
    std::vector<_RAVZPIXEL48> l48(37);
    std::vector<_RAVZPIXEL64> l64(37);
    for (int i = 0; i < 37; ++i) {
      const uint16_t v[3] = {static_cast<uint16_t>(i * 997 % 5000), static_cast<uint16_t>(i * 613 % 4096),
                             static_cast<uint16_t>(i * 131 % 4200)};
      l48[i] = {{v[0], v[1], v[2]}};
      l64[i] = {v[0], v[1], v[2], static_cast<uint16_t>(i + 9)};
    }
    ASSERT_EQ(c.ConvertAfter(l48.data(), 37, 5, 3), 0);
    ASSERT_EQ(c.ConvertAfter(l64.data(), 37, 5, 3), 0);
    for (int i = 0; i < 37; ++i) {
      for (int k = 0; k < 3; ++k) ASSERT_EQ(l48[i].ch[k], l64[i].ch[k]) << path << " " << i;
      ASSERT_EQ(l64[i].ch[3], i + 9);
      if (path & 2) {
        ASSERT_LE(l48[i].ch[0], 255);
      }
    }
  }
}

// Runs ConvertAfter with the plain (1) or SSE2 (2) path-4 kernels.
template <class Px>
void ConvertWithKernels(RavZColorMatch& cm, int choice, std::vector<Px>& line, int32_t y, int32_t x0) {
  RavZColorMatchSetKernelChoice(choice);
  const int16_t st = cm.ConvertAfter(line.data(), static_cast<int32_t>(line.size()), y, x0);
  RavZColorMatchSetKernelChoice(0);
  ASSERT_EQ(st, 0);
}

TEST(RavZColorMatch, KernelsRounding) {
  // S = 1 (N > 8192), output 0 coefficients (1536, -256, -256), highlight on:
  // both kernels divide the exact sum once, so 1500.0 stays 1500 although
  // each product alone would truncate to 1501 - 0 - 0.
  RavZMatrix3 m = Diag(1.5, 1, 1);
  m.m[1][0] = -0.25;
  m.m[2][0] = -0.25;
  struct Case {
    uint16_t px[3];
    int32_t o0;
  } cases[] = {{{1001, 0, 0}, 1501}, {{1001, 3, 3}, 1500}};
  RavZColorMatch cm;
  cm.SetToneValue(65535);
  cm.SetOutputMatrix(&m);
  cm.SetOutputMode(16, -1);
  cm.m_highlightWeight = 0;
  cm.m_highlightCompression = 128;
  ASSERT_EQ(cm.Build(nullptr), 0);
  EXPECT_EQ(cm.GetOutputFixed()[0], 1536);
  EXPECT_EQ(cm.GetOutputFixed()[1], -256);
  for (int choice : {1, 2}) {
    for (const Case& c : cases) {
      // Five copies of the pixel, so the SSE2 kernel takes it both in a
      // group of four and alone.
      std::vector<_RAVZPIXEL48> p48(5, _RAVZPIXEL48{{c.px[0], c.px[1], c.px[2]}});
      std::vector<_RAVZPIXEL64> p64(5, _RAVZPIXEL64{c.px[0], c.px[1], c.px[2], 77});
      ConvertWithKernels(cm, choice, p48, 0, 0);
      ConvertWithKernels(cm, choice, p64, 0, 0);
      for (int i : {0, 4}) {
        // Tile positions 0 (b = 0), M16 = 16.
        EXPECT_EQ(p48[i].ch[0], cm.GetFineTable(0)[16 * c.o0]) << choice << " " << i;
        EXPECT_EQ(p64[i].ch[0], p48[i].ch[0]);
        EXPECT_EQ(p64[i].ch[3], 77);
      }
    }
  }
}

// Path 4 by its rule, pixel by pixel: o_k = M(s)_k / (1024 / S) on the exact
// sum, highlight compression when an output leaves 0..S x g, the fine table
// at M16 x o_k + b, then the reduction.
template <class Px>
std::vector<Px> PathFourByRule(const RavZColorMatch& cm, std::vector<Px> line, int32_t y, int32_t x0) {
  static constexpr int32_t kB[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
  const int32_t* C = cm.GetOutputFixed();
  const int32_t S = cm.GetSubStep();
  const int32_t last = cm.GetTableLength() - 1;
  const int32_t L = S * std::max(0, std::min(cm.m_highlightLimit, last));
  const uint16_t* red = cm.GetReductionTable();
  for (size_t i = 0; i < line.size(); ++i) {
    uint16_t* s = line[i].ch;
    const int32_t pos = 4 * (y & 3) + ((x0 + static_cast<int32_t>(i)) & 3);
    int32_t o[3];
    for (int k = 0; k < 3; ++k) {
      const int64_t sum = int64_t{C[3 * k]} * s[0] + int64_t{C[3 * k + 1]} * s[1] + int64_t{C[3 * k + 2]} * s[2];
      o[k] = static_cast<int32_t>(std::clamp<int64_t>(sum / (1024 / S), INT32_MIN, INT32_MAX));
    }
    if (std::min({o[0], o[1], o[2]}) < 0 || std::max({o[0], o[1], o[2]}) > L)
      RavZColorMatch::CompressHighlight(o[0], o[1], o[2], L, cm.m_highlightWeight, cm.m_highlightCompression);
    for (int k = 0; k < 3; ++k) {
      const int32_t u = cm.GetFineTable(k)[cm.GetIndexMultiplier() * o[k] + kB[pos]];
      s[k] = red ? red[std::min(u + cm.GetDitherOffset(k, pos), cm.GetReductionLength() - 1)] : u;
    }
  }
  return line;
}

// Every 16-bit value in every channel, in a different order per channel, and
// a count that leaves the SSE2 kernel a remainder.
template <class Px>
std::vector<Px> AllToneValues() {
  std::vector<Px> line(65536 + 3);
  for (size_t i = 0; i < line.size(); ++i) {
    line[i].ch[0] = static_cast<uint16_t>(i);
    line[i].ch[1] = static_cast<uint16_t>(i * 40503u + 17u);
    line[i].ch[2] = static_cast<uint16_t>(65535u - i * 7u);
    if constexpr (sizeof(Px) == 8) line[i].ch[3] = static_cast<uint16_t>(i * 3u);
  }
  return line;
}

TEST(RavZColorMatch, KernelsEqualAndFollowThePathRule) {
  // Output rows (coefficients of inputs 0, 1, 2) with every sign pattern the
  // kernels treat differently, and the largest ones: a single -32 (the
  // 16-bit limit of the SSE2 form), a sum of magnitudes just inside and just
  // outside 32 (outside, the SSE2 kernel computes like the plain one), one
  // whose sums exceed 32 bits and one far beyond 16 bits.
  const double rows[][3][3] = {
      {{1.3, 0.2, 0.05}, {0.1, 0.8, 0.1}, {0.0, 0.15, 1.1}},
      {{1.7, -0.5, -0.2}, {-0.3, 1.6, -0.3}, {0.05, -0.6, 1.55}},
      {{-0.9, 0.4, 0.5}, {0.2, -1.2, 2.0}, {-0.25, -0.25, -0.5}},
      {{-32.0, 0.0, 0.0}, {31.5, -0.49, 0.0}, {0.0, 16.0, -15.99}},
      {{16.0, -16.0, 0.01}, {0.5, 0.5, 0.5}, {1.0, 0.0, 0.0}},
      {{1.0, 0.0, 0.0}, {20.0, 12.5, 0.0}, {0.0, 0.0, 1.0}},
      {{40.0, -3.0, 0.0}, {0.0, 1.0, 0.0}, {-2.5, 0.0, 100.0}},
  };
  struct Highlight {
    int32_t W, K, limit;
  } highlights[] = {{0, 128, 2147483647}, {256, 256, 2147483647}, {0, 0, 1000}, {100, 200, 0}, {300, -40, 5000}};
  const auto all48 = AllToneValues<_RAVZPIXEL48>();
  const auto all64 = AllToneValues<_RAVZPIXEL64>();
  // The other highlight settings change only what follows the matrix, which
  // the two kernels share: every ninth pixel of the line is enough there.
  std::vector<_RAVZPIXEL48> some48;
  std::vector<_RAVZPIXEL64> some64;
  for (size_t i = 0; i < all48.size(); i += 9) {
    some48.push_back(all48[i]);
    some64.push_back(all64[i]);
  }
  // Sub-level steps 16, 8, 4, 2 and 1.
  for (double fs : {255.0, 1500.0, 3000.0, 6000.0, 65535.0}) {
    for (const auto& r : rows) {
      for (int32_t outputMaximum : {-1, 255}) {
        // A table build at full scale 65535 is slow; one reducing case there.
        if (fs == 65535.0 && outputMaximum == 255 && &r != rows) continue;
        RavZColorMatch cm;
        cm.SetToneParams(2.2, fs, nullptr, 100, 1, 1, 1);
        RavZMatrix3 m;
        for (int k = 0; k < 3; ++k)
          for (int j = 0; j < 3; ++j) m.m[j][k] = r[k][j];
        cm.SetOutputMatrix(&m);
        cm.SetOutputMode(16, outputMaximum);
        cm.m_dither = true;
        cm.m_highlightWeight = 0;
        ASSERT_EQ(cm.Build(nullptr), 0);
        ASSERT_EQ(cm.GetReductionTable() != nullptr, outputMaximum == 255 && fs > 255);
        for (const Highlight& h : highlights) {
          cm.m_highlightWeight = h.W;
          cm.m_highlightCompression = h.K;
          cm.m_highlightLimit = h.limit;
          const int32_t y = h.W + 1, x0 = h.K + 2;
          const bool all = &h == highlights;
          const auto want48 = PathFourByRule(cm, all ? all48 : some48, y, x0);
          const auto want64 = PathFourByRule(cm, all ? all64 : some64, y, x0);
          for (int choice : {1, 2}) {
            auto l48 = all ? all48 : some48;
            auto l64 = all ? all64 : some64;
            ConvertWithKernels(cm, choice, l48, y, x0);
            ConvertWithKernels(cm, choice, l64, y, x0);
            const std::string what = std::to_string(fs) + " row " + std::to_string(&r - rows) + " max " +
                                     std::to_string(outputMaximum) + " W " + std::to_string(h.W) + " kernel " +
                                     std::to_string(choice);
            ASSERT_EQ(0, std::memcmp(l48.data(), want48.data(), l48.size() * sizeof(l48[0]))) << what;
            ASSERT_EQ(0, std::memcmp(l64.data(), want64.data(), l64.size() * sizeof(l64[0]))) << what;
          }
        }
      }
    }
  }
}

TEST(RavZColorMatch, HostileParametersStayFinite) {
  // NaN or infinite parameters never reach an integer conversion as such.
  for (double v : {0.0, std::nan(""), double{INFINITY}, -double{INFINITY}, -3.0}) {
    RavZColorMatch m;
    m.SetToneParams(v, 255, nullptr, 100, 1, 1, 1);
    ASSERT_EQ(m.Build(nullptr), 0);
    m.SetToneParams(2.2, v, nullptr, v, v, v, v);
    m.SetOutputMode(16, 255);
    m.m_dither = true;
    _RAVZPIXEL48 px[2] = {{{65535, 3, 9}}, {{0, 65535, 77}}};
    EXPECT_EQ(m.ConvertLine(px, 2), 0);
    EXPECT_EQ(m.ConvertAfter(px, 2, 1, 1), 0);
  }
}

TEST(RavZColorMatch, CopyAndAssign) {
  RavZColorMatch a;
  a.SetToneParams(2.2, 4095, nullptr, 90, 1.1, 0.9, 1.0);
  RavZMatrix3 two = Diag(2, 2, 2);
  a.SetMatrices(&two, nullptr);
  ASSERT_EQ(a.Build(nullptr), 0);
  RavZColorMatch b(a);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(b.IsBuilt());
  RavZColorMatch c;
  c.Assign(a);
  EXPECT_TRUE(c == a);
  c.SetGamma(1.8);
  EXPECT_FALSE(c == a);
}

TEST(RavZColorMatch, KeyAppenders) {
  // A flag is one 16-bit word; a vector three doubles; a matrix nine doubles
  // in storage order.
  RavZCacheManKey flag, word;
  flag.AddFlag(true);
  word.AddInt16(1);
  EXPECT_TRUE(flag.IsEqual(word));
  RavZCacheManKey vec, three;
  vec.AddVector3(RavZVector3(1.5, -2, 1e-3));
  three.AddDouble(1.5);
  three.AddDouble(-2);
  three.AddDouble(1e-3);
  EXPECT_TRUE(vec.IsEqual(three));
  RavZMatrix3 m = Diag(1, 2, 3);
  m.m[0][1] = 0.25;
  RavZCacheManKey mk, nine;
  mk.AddMatrix3(m);
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) nine.AddDouble(m.m[j][k]);
  EXPECT_TRUE(mk.IsEqual(nine));
}
