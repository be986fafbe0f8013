/*
 * Checks the operations that move pixels between Tccbs: plain, blending, scaled and overlapping
 * transfers, and the conversion of 8-byte pixels to 4-byte ones. Most tests paint a source from a
 * function of the coordinates, run one transfer, and compare the destination with the same
 * function at shifted or scaled coordinates. The row routines that do the blending are also run
 * directly on small buffers, compared with each other and checked for how one is chosen. Return
 * values, valid rectangles and pixels just outside the target are part of the contract tested.
 */
#include "RavZ/tccb/RavZTccbTransfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "RavZ/color/RavZTransferCurve.h"
#include "RavZ/foundation/RavZCPU.h"
#include "RavZ/foundation/RavZColorBlendTables.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tccb/RavZTccbSequential.h"
#include "RavZ/tccb/RavZZoomMapping.h"
#include "TccbTestFixture.h"

namespace {

using Px = std::vector<uint8_t>;
using PixelFn = std::function<Px(int32_t x, int32_t y)>;

class TccbTransferTest : public TccbFixture {
 public:
  // Writes f(x, y) into every pixel of r.
  void Paint(RavZTccb* t, const RavZRect& r, const PixelFn& f) {
    const int32_t bpp = t->GetBytesPerPixel();
    // The sequential writes whole lines and extends the valid rectangle as it goes, so callers
    // need no ExpandValidRect. The function must return at least one full pixel, because bpp bytes
    // are copied from its result.
    RavZTccbSequential* s = t->OpenSequential(r, true, 0, false, 17, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> line(size_t(r.Width()) * bpp);
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x) {
        const Px p = f(x, y);
        std::memcpy(&line[size_t(x - r.left) * bpp], p.data(), size_t(bpp));
      }
      ASSERT_EQ(s->PutLine(line.data()), 0);
    }
    ASSERT_EQ(t->CloseSequential(s), 0);
  }
  // Every pixel of r equals f(x, y).
  void Expect(RavZTccb* t, const RavZRect& r, const PixelFn& f) {
    for (int32_t y = r.top; y < r.bottom; ++y) {
      // The assertion ends only this helper at the first wrong pixel; the calling test goes on.
      for (int32_t x = r.left; x < r.right; ++x) ASSERT_EQ(Pixel(t, x, y), f(x, y)) << x << "," << y;
    }
  }
};

// A row routine on one pixel.
Px BlendOne(RavZBlendRowFunc row, Px s, Px d) {
  // The arguments are the source, the width in pixels, the source skip, the destination, the
  // number of rows and the destination skip. The destination pixel is passed by value, so the
  // blend changes a copy, which is returned.
  row(s.data(), 1, 0, d.data(), 1, 0);
  return d;
}

// Values wrap modulo 256, for negative coordinates too. Mixing x and y in the last two channels
// exposes swapped axes and shifts that a single ramp could miss.
Px Pattern4(int32_t x, int32_t y) { return {uint8_t(x), uint8_t(y), uint8_t(x * 7 + y), uint8_t(x ^ y)}; }

TEST_F(TccbTransferTest, EmptyDestinationDoesNothing) {
  RavZTccb* a = New(4);
  RavZTccb* b = New(4);
  EXPECT_EQ(RavZTccbStretchTransfer(a, b, RavZRect(5, 5, 5, 50), nullptr, 0, 0, nullptr, nullptr), 0);
  // Bottom 4 lies above top 5, so an inverted rectangle counts as empty as well. Success is
  // returned and the valid rectangle stays untouched.
  EXPECT_EQ(RavZTccbStretchTransferByMode(a, b, RavZRect(5, 5, 50, 4), nullptr, 3, 0, nullptr), 0);
  EXPECT_TRUE(b->GetValidRect().IsEmpty());
  a->Free();
  b->Free();
}

TEST_F(TccbTransferTest, UnscaledMappingCopiesTileWise) {
  RavZTccb* src = New(4);
  RavZTccb* dst = New(4, {1, 2, 3, 4});
  Paint(src, RavZRect(0, 0, 100, 100), Pattern4);
  const RavZZoomMapping shift(1.0, 10, 5);
  // The fixed-point scale has 16 fraction bits, so exactly 65536 means 1.0. Destination pixel (10,
  // 5) then reads source pixel (0, 0).
  ASSERT_EQ(shift.GetFixedScale(), 65536);
  ASSERT_EQ(RavZTccbStretchTransferByMode(src, dst, RavZRect(10, 5, 110, 105), &shift, 0, 0, nullptr), 0);
  Expect(dst, RavZRect(10, 5, 110, 105), [](int32_t x, int32_t y) { return Pattern4(x - 10, y - 5); });
  EXPECT_EQ(Pixel(dst, 9, 5), (Px{1, 2, 3, 4}));
  EXPECT_EQ(dst->GetValidRect(), RavZRect(10, 5, 110, 105));

  // Mode 1 at scale 1 blends tile-wise; at scale 0.5 the samples are copied.
  RavZTccb* layer = New(4, {200, 200, 200, 128});
  RavZTccb* below = New(4, {0, 0, 0, 255});
  ASSERT_EQ(RavZTccbStretchTransferByMode(layer, below, RavZRect(0, 0, 8, 8), &shift, 1, 1, nullptr), 0);
  // The expected value comes from the routine chosen for the processor at hand, because the
  // routines may differ by one step. The shift maps (3, 3) to source (-7, -2), which reads the
  // layer's fill.
  EXPECT_EQ(Pixel(below, 3, 3), BlendOne(RavZTccbChooseBlendRow(RavZCPUGetInfo(), 1), {200, 200, 200, 128}, {0, 0, 0, 255}));
  EXPECT_NE(Pixel(below, 3, 3), (Px{200, 200, 200, 128}));
  const RavZZoomMapping half(0.5, 0, 0);
  ASSERT_EQ(RavZTccbStretchTransferByMode(layer, below, RavZRect(20, 0, 28, 8), &half, 1, 1, nullptr), 0);
  EXPECT_EQ(Pixel(below, 21, 3), (Px{200, 200, 200, 128}));
  for (RavZTccb* t : {src, dst, layer, below}) t->Free();
}

TEST_F(TccbTransferTest, ScaledSamplesAndAlphaMultiply) {
  RavZTccb* src = New(4);
  Paint(src, RavZRect(0, 0, 40, 40), Pattern4);
  RavZTccb* dst = New(4);
  const RavZZoomMapping twice(2.0, 3, 1);
  ASSERT_EQ(RavZTccbStretchTransferByMode(src, dst, RavZRect(3, 1, 83, 81), &twice, 0, 0, nullptr), 0);
  // Each source pixel covers a 2 x 2 square: columns 3 and 4 both read source column 0, and column
  // 82 reads column 39.
  Expect(dst, RavZRect(3, 1, 83, 81), [](int32_t x, int32_t y) { return Pattern4((x - 3) / 2, (y - 1) / 2); });
  RavZTccb* small = New(4);
  const RavZZoomMapping half(0.5, 0, 0);
  ASSERT_EQ(RavZTccbStretchTransfer(src, small, RavZRect(0, 0, 20, 20), &half, 0, 0, nullptr, nullptr), 0);
  Expect(small, RavZRect(0, 0, 20, 20), [](int32_t x, int32_t y) { return Pattern4(x * 2, y * 2); });

  // Mode 3 takes the sampler even without a mapping.
  RavZTccb* mask = New(4, {9, 9, 9, 128});
  RavZTccb* image = New(4, {50, 60, 70, 128});
  ASSERT_EQ(RavZTccbStretchTransferByMode(mask, image, RavZRect(0, 0, 5, 5), nullptr, 3, 0, nullptr), 0);
  // Only the alpha changes: 128 * 128 / 255 is about 64.3 and gives 64. The mask's colour bytes
  // have no effect, and column 5 is outside because the right edge is exclusive.
  EXPECT_EQ(Pixel(image, 4, 4), (Px{50, 60, 70, 64}));
  EXPECT_EQ(Pixel(image, 5, 4), (Px{50, 60, 70, 128}));

  RavZTccb* wide = New(8);
  EXPECT_EQ(RavZTccbStretchTransferByMode(wide, image, RavZRect(0, 0, 5, 5), &half, 0, 0, nullptr), -10402);
  // The unscaled transfer rejects mode 3, which the stretch transfer above accepts.
  EXPECT_EQ(RavZTccbTransfer(src, RavZRect(0, 0, 4, 4), image, RavZPoint(0, 0), 3, 0, nullptr), -1);
  for (RavZTccb* t : {src, dst, small, mask, image, wide}) t->Free();
}

TEST(RavZTccbBlendRow, RoutinesAndTheirEdges) {
  RavZColorInitBlendTables();
  struct Case {
    RavZBlendRowFunc row;
    uint8_t half;
  };
  // Full white at alpha 128 over black is exactly 255 * 128 / 255 = 128 in the table and multiply
  // routines, while both MMX forms give 127. Code that compares results across processors must
  // allow for that step.
  for (const Case& c : {Case{RavZBlendRowTable, 128}, Case{RavZBlendRowMul, 128}, Case{RavZBlendRowMMX, 127},
                        Case{RavZBlendRowMMXPlain, 127}}) {
    EXPECT_EQ(BlendOne(c.row, {255, 255, 255, 128}, {0, 0, 0, 37}), (Px{c.half, c.half, c.half, 37}));
    // A transparent source keeps the destination, an opaque one is copied.
    EXPECT_EQ(BlendOne(c.row, {200, 1, 2, 0}, {10, 20, 30, 37}), (Px{10, 20, 30, 37}));
    EXPECT_EQ(BlendOne(c.row, {200, 1, 2, 255}, {10, 20, 30, 37}), (Px{200, 1, 2, 37}));
    // Two rows of an odd width with skips: the destination alpha stays
    // everywhere, the skipped pixels are untouched.
    std::vector<uint8_t> s(4 * 8, 0);
    std::vector<uint8_t> d(4 * 10, 0);
    for (size_t i = 0; i < 8; ++i) {
      s[i * 4] = 255;
      s[i * 4 + 3] = 128;
    }
    for (size_t i = 0; i < 10; ++i) d[i * 4 + 3] = 37;
    // Skips are in bytes. A source row is 3 pixels plus 4 bytes, so two rows use 8 pixels; a
    // destination row is 3 pixels plus 8 bytes, so they use 10. Blended pixels are therefore 0 to
    // 2 and 5 to 7.
    c.row(s.data(), 3, 4, d.data(), 2, 8);
    for (size_t i = 0; i < 10; ++i) {
      const bool blended = i < 3 || (i >= 5 && i < 8);
      EXPECT_EQ(d[i * 4], blended ? c.half : 0) << i;
      EXPECT_EQ(d[i * 4 + 3], 37) << i;
    }
  }
}

TEST(RavZTccbBlendRow, SimdFormEqualsPlainForm) {
  std::mt19937 rng(7);
  // Odd and even widths both occur, so pixels left over after any grouped processing are covered.
  // The destination has 8 spare bytes at its end, which the whole-vector comparison includes.
  for (int32_t width = 1; width <= 9; ++width) {
    std::vector<uint8_t> s(size_t(width) * 4 * 3 + 12), d(size_t(width) * 4 * 3 + 8);
    for (auto& v : s) v = uint8_t(rng());
    for (size_t i = 3; i < s.size(); i += 4) {
      // Of every three pixels the first becomes transparent, the second opaque, and the third
      // keeps its random alpha, so the special cases sit next to ordinary blending.
      if ((i / 4) % 3 != 2) s[i] = (i / 4) % 3 == 0 ? 0 : 255;
    }
    for (auto& v : d) v = uint8_t(rng());
    std::vector<uint8_t> a = d, b = d;
    RavZBlendRowMMX(s.data(), width, 4, a.data(), 3, 0);
    RavZBlendRowMMXPlain(s.data(), width, 4, b.data(), 3, 0);
    EXPECT_EQ(a, b) << width;
  }
}

TEST(RavZTccbBlendRow, ExactRoutinesAgreeOnEveryInput) {
  // The choice between the two exact routines follows the processor (an
  // Intel family-6 processor takes the multiply form, others the tables), so
  // they must give the same byte for every alpha, source and destination.
  RavZColorInitBlendTables();
  std::vector<uint8_t> s(256 * 4), a(256 * 4), b(256 * 4);
  for (int alpha = 0; alpha < 256; ++alpha) {
    for (int src = 0; src < 256; ++src) {
      for (int d = 0; d < 256; ++d) {
        s[d * 4] = s[d * 4 + 1] = s[d * 4 + 2] = static_cast<uint8_t>(src);
        s[d * 4 + 3] = static_cast<uint8_t>(alpha);
        a[d * 4] = a[d * 4 + 1] = a[d * 4 + 2] = static_cast<uint8_t>(d);
        a[d * 4 + 3] = 7;
      }
      // Rows are blended in place, so the second routine needs its own copy of the destination
      // taken before the first one runs.
      b = a;
      RavZBlendRowTable(s.data(), 256, 0, a.data(), 1, 0);
      RavZBlendRowMul(s.data(), 256, 0, b.data(), 1, 0);
      ASSERT_EQ(a, b) << "alpha " << alpha << " source " << src;
    }
  }
}

TEST(RavZTccbBlendRow, ChoiceByProcessorWordAndInterpolation) {
  constexpr uint32_t kIntel = RAVZCPU_VENDOR_INTEL;
  constexpr uint32_t kAmd = RAVZCPU_VENDOR_AMD;
  constexpr uint32_t kMmx = RAVZCPU_MMX;
  struct Case {
    uint32_t word;
    int32_t interpolation;
    RavZBlendRowFunc expected;
  };
  // With interpolation 0, the MMX bit selects the MMX routine for either vendor. Otherwise an
  // Intel word with low value 4 selects the multiply routine, and the remaining cases use the
  // tables; Intel with 3 or 5 and AMD with 4 show that both conditions are needed.
  const Case cases[] = {
      {kIntel | 4, 1, RavZBlendRowMul},          {kIntel | kMmx | 4, 1, RavZBlendRowMul},
      {kIntel | kMmx | 5, 1, RavZBlendRowTable}, {kIntel | kMmx | 4, 0, RavZBlendRowMMX},
      {kIntel | 4, 0, RavZBlendRowMul},          {kIntel | 3, 0, RavZBlendRowTable},
      {kAmd | kMmx | 4, 1, RavZBlendRowTable},   {kAmd | kMmx, 0, RavZBlendRowMMX},
      {kAmd | 4, 0, RavZBlendRowTable},
  };
  for (const Case& c : cases) EXPECT_EQ(RavZTccbChooseBlendRow(c.word, c.interpolation), c.expected) << std::hex << c.word;
}

TEST_F(TccbTransferTest, CopyAcrossTileShapesAndPixelSizes) {
  // A second section with 16 KiB blocks: 64 x 64 tiles of 4-byte pixels
  // against 128 x 128, so pieces are cut by both grids.
  RavZTccbManager mgr2;
  ASSERT_EQ(mgr2.InitPool(int64_t{64} * 16384, nullptr, 0, 16384), 0);
  RavZTccbSection* small = mgr2.CreateSection(int64_t{512} * 16384, "Small", dir.path().c_str(), nullptr,
                                              int64_t{512} * 16384);
  ASSERT_NE(small, nullptr);
  RavZTccb* src = small->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
  RavZTccb* dst = New(4, {5, 5, 5, 5});
  Paint(src, RavZRect(-30, -20, 170, 150), Pattern4);
  RavZProgress progress;
  ASSERT_EQ(RavZTccbTransferCopy(src, RavZRect(-30, -20, 170, 150), dst, RavZPoint(77, 3), &progress), 0);
  EXPECT_EQ(progress.GetLastPercent(), 100);
  // The source corner (-30, -20) lands on (77, 3), so the offsets are 77 + 30 = 107 and 3 + 20 =
  // 23. The 200 x 170 pixels end at column 277 and row 173, both exclusive.
  Expect(dst, RavZRect(77, 3, 277, 173), [](int32_t x, int32_t y) { return Pattern4(x - 107, y - 23); });
  EXPECT_EQ(Pixel(dst, 76, 3), (Px{5, 5, 5, 5}));
  EXPECT_EQ(Pixel(dst, 277, 100), (Px{5, 5, 5, 5}));
  src->Free();

  // Pixel sizes other than 4 are copied byte for byte; sizes must agree.
  for (int32_t bpp : {3, 6, 8}) {
    RavZTccb* a = New(bpp);
    RavZTccb* b = New(bpp);
    const auto f = [bpp](int32_t x, int32_t y) {
      Px p(static_cast<size_t>(bpp));
      for (int32_t k = 0; k < bpp; ++k) p[size_t(k)] = uint8_t(x * 3 + y * 5 + k * 11);
      return p;
    };
    Paint(a, RavZRect(0, 0, 150, 90), f);
    ASSERT_EQ(RavZTccbTransferCopy(a, RavZRect(0, 0, 150, 90), b, RavZPoint(20, 70), nullptr), 0) << bpp;
    Expect(b, RavZRect(20, 70, 170, 160), [&](int32_t x, int32_t y) { return f(x - 20, y - 70); });
    EXPECT_EQ(RavZTccbTransferCopy(a, RavZRect(0, 0, 9, 9), dst, RavZPoint(0, 0), nullptr), -10402);
    // The sizes agree here, but blending is defined for 4-byte pixels only and reports the same
    // status as a size mismatch.
    EXPECT_EQ(RavZTccbTransfer(a, RavZRect(0, 0, 9, 9), b, RavZPoint(0, 0), 1, 0, nullptr), -10402);
    a->Free();
    b->Free();
  }
  dst->Free();
}

TEST_F(TccbTransferTest, OverlappingTransfersReadTheUntouchedSource) {
  for (int32_t mode : {0, 1, 2}) {
    RavZTccb* t = New(4);
    RavZTccb* reference = New(4);
    const auto f = [](int32_t x, int32_t y) { return Px{uint8_t(x), uint8_t(y), uint8_t(x + y), uint8_t(200)}; };
    Paint(t, RavZRect(0, 0, 300, 300), f);
    Paint(reference, RavZRect(0, 0, 300, 300), f);
    // The clone is the destination while the reference stays the source, so no write can disturb a
    // later read; this gives the result that the in-place transfer must match.
    RavZTccb* expected = reference->Clone(-1, 0, nullptr);
    const RavZRect r(10, 20, 250, 280);
    const RavZPoint p(40, 9);
    ASSERT_EQ(RavZTccbTransfer(reference, r, expected, p, mode, 1, nullptr), 0);
    // Pixels move by (+30, -11). Pixel (40, 20), for example, is the source of (70, 9) and also
    // the target of (10, 31), so its old value has to be read before it is overwritten.
    ASSERT_EQ(RavZTccbTransfer(t, r, t, p, mode, 1, nullptr), 0) << mode;
    Expect(t, RavZRect(0, 0, 300, 300), [&](int32_t x, int32_t y) { return Pixel(expected, x, y); });
    for (RavZTccb* u : {t, reference, expected}) u->Free();
  }
}

TEST_F(TccbTransferTest, CompositeAndCancel) {
  RavZTccb* src = New(4, {10, 20, 30, 128});
  RavZTccb* dst = New(4, {99, 99, 99, 0});
  ASSERT_EQ(RavZTccbTransferComposite(src, RavZRect(0, 0, 3, 3), dst, RavZPoint(1, 1), nullptr), 0);
  // The destination alpha is 0, so the source pixel arrives whole, including its alpha of 128,
  // instead of being mixed with 99.
  EXPECT_EQ(Pixel(dst, 2, 2), (Px{10, 20, 30, 128}));
  EXPECT_EQ(Pixel(dst, 0, 0), (Px{99, 99, 99, 0}));

  for (int32_t mode : {0, 1, 2}) {
    RavZTccb* d = New(4);
    RavZProgress cancelled;
    cancelled.SetCanceled();
    EXPECT_EQ(RavZTccbTransfer(src, RavZRect(0, 0, 300, 300), d, RavZPoint(4, 4), mode, 0, &cancelled), 1);
    // A cancelled transfer returns 1, yet the valid rectangle already covers the full target.
    // Callers cannot take that rectangle as proof that the pixels were written.
    EXPECT_EQ(d->GetValidRect(), RavZRect(4, 4, 304, 304)) << mode;
    d->Free();
  }
  RavZProgress cancelled;
  cancelled.SetCanceled();
  const RavZZoomMapping half(0.5, 0, 0);
  RavZTccb* d = New(4);
  EXPECT_EQ(RavZTccbStretchTransferByMode(src, d, RavZRect(0, 0, 9, 9), &half, 0, 0, &cancelled), 1);
  EXPECT_EQ(d->GetValidRect(), RavZRect(0, 0, 9, 9));
  for (RavZTccb* t : {src, dst, d}) t->Free();
}

TEST_F(TccbTransferTest, ConvertRect64to32) {
  RavZTransferCurveSet curves;
  ASSERT_EQ(curves.SetInputCurve(1.0, 256, 4095, 0, 255), 0);
  RavZTccb* src = New(8);
  RavZTccb* dst = New(4);
  Paint(src, RavZRect(0, 0, 140, 70), [](int32_t x, int32_t) {
    // The curve maps 256..4095 to 0..255, so 2175 gives 1919 / 3839 * 255, about 127.5, stored as
    // 127, and 4095 gives 255. The third channel stays 0.
    const uint16_t v = x == 5 ? 2175 : 4095;
    Px p(8);
    std::memcpy(p.data(), &v, 2);
    std::memcpy(p.data() + 2, &v, 2);
    p[6] = 0x34;
    p[7] = 0x12;
    return p;
  });
  RavZRect inOut(0, 0, 0, 0);
  // The requested rows reach 65, past the first source tile row of 64, and the area is widened to
  // whole tiles. The last argument returns the area really converted, which the caller needs
  // because pixels outside its own rectangle change too.
  ASSERT_EQ(RavZTccbConvertRect64to32(dst, src, RavZRect(5, 3, 9, 65), &curves, &inOut), 0);
  // 8-byte tiles are 128 x 64, 4-byte ones 128 x 128.
  EXPECT_EQ(inOut, RavZRect(0, 0, 128, 128));
  EXPECT_EQ(Pixel(dst, 5, 3), (Px{127, 127, 0, 255}));
  EXPECT_EQ(Pixel(dst, 6, 60), (Px{255, 255, 0, 255}));
  // The widened rectangle converts the source's fill too.
  EXPECT_EQ(Pixel(dst, 6, 100), (Px{0, 0, 0, 0}));
  EXPECT_EQ(dst->GetValidRect(), RavZRect(0, 0, 128, 128));

  // A large rectangle converts through channel tables, to the same bytes.
  RavZTransferCurveSet gamma;
  ASSERT_EQ(gamma.SetInputCurve(2.2, 0, 65535, 0, 255), 0);
  ASSERT_EQ(gamma.SetFourthCurve(0, 65535, 0, 255), 0);
  RavZTccb* big = New(8);
  const auto f = [](int32_t x, int32_t y) {
    Px p(8);
    for (int k = 0; k < 8; ++k) p[size_t(k)] = uint8_t(x * 31 + y * 17 + k * 101);
    return p;
  };
  Paint(big, RavZRect(0, 0, 300, 300), f);
  RavZTccb* out = New(4);
  ASSERT_EQ(RavZTccbConvertRect64to32(out, big, RavZRect(0, 0, 300, 300), &gamma, nullptr), 0);
  // Each expected pixel goes through ConvertPixel on its own, so rounding in the table path must
  // agree with the single-pixel path for all four channels.
  Expect(out, RavZRect(0, 0, 300, 300), [&](int32_t x, int32_t y) {
    const Px p = f(x, y);
    _RAVZPIXEL64 px;
    std::memcpy(px.ch, p.data(), 8);
    Px expected(4);
    gamma.ConvertPixel(expected.data(), px);
    return expected;
  });
  big->Free();
  out->Free();

  // An empty rectangle is an error here, unlike in the stretch transfers, where it succeeds
  // without doing anything. Swapped pixel sizes and missing curves give the same status.
  EXPECT_EQ(RavZTccbConvertRect64to32(dst, src, RavZRect(5, 3, 5, 3), &curves, nullptr), -1);
  EXPECT_EQ(RavZTccbConvertRect64to32(src, dst, RavZRect(0, 0, 3, 3), &curves, nullptr), -1);
  EXPECT_EQ(RavZTccbConvertRect64to32(dst, src, RavZRect(0, 0, 3, 3), nullptr, nullptr), -1);
  src->Free();
  dst->Free();
}

}  // namespace
