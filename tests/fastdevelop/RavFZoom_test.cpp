/*
 * Drives the line-by-line scaler from a source in memory and checks the routine it picks, its
 * pixels and its refusals. A helper holds source, scaler and parameter block together: a test
 * fills the source, adjusts the block, calls Open, and then takes one output line per GetLine
 * while the scaler fetches source rows through the read callback. The routine number is looked at
 * after Open, since sizes, factors, format and mode decide it there. Expected pixels are worked
 * out separately in the tests, with the same rounding as the routine where that matters.
 */
#include "fastdevelop/RavFZoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "FastTestSource.h"

namespace {

// The parameter block points at src inside the same object, so a ZoomRun must stay where it was
// built: a copy would still read from the first one's source.
struct ZoomRun {
  FastTestSource src;
  RavFZoom zoom;
  _RAVFAREAPARAM p{};
  _RAVFIMAGEINFO in{};
  int32_t outBpp = 0;

  ZoomRun(int32_t w, int32_t h, int32_t format) : src(w, h, format / 8) {
    zoom.Init(nullptr);
    zoom.GetDefaultParam(&p);
    // Set after the defaults, which fill the block and could overwrite it.
    p.context = &src;
  }
  // Overwrites size, mode and output format only; steps and starts that a test put into p
  // beforehand stay in force. The status is handed back unchecked, because some tests expect a
  // refusal.
  int16_t Open(int32_t ow, int32_t oh, int32_t mode = 0, int32_t outFormat = -1) {
    p.outWidth = ow;
    p.outHeight = oh;
    p.mode = mode;
    p.outFormat = outFormat;
    in = src.Info();
    // An output format of -1 keeps the source's format, so a 48-bit source gives 6 bytes per
    // output pixel. Run sizes its lines from this.
    outBpp = (outFormat == -1 ? in.pixelFormat : outFormat) / 8;
    return zoom.Open(&in, nullptr, FastTestSource::Read, &p);
  }
  // All output lines, row after row.
  std::vector<uint8_t> Run() {
    // Needs a successful Open. A line that fails is reported, and the loop still goes on to the
    // remaining lines.
    const size_t lineBytes = static_cast<size_t>(zoom.GetOutputWidth()) * outBpp;
    std::vector<uint8_t> out(lineBytes * zoom.GetOutputHeight());
    for (int32_t y = 0; y < zoom.GetOutputHeight(); ++y) {
      EXPECT_EQ(zoom.GetLine(nullptr, out.data() + lineBytes * y), 0) << "line " << y;
    }
    return out;
  }
  // maxValue is included in the range. Pixels of 6 bytes or more hold 16-bit samples, so a 48-bit
  // row has width x 3 of them; smaller pixels have one sample per byte.
  void Random(uint32_t seed, int32_t maxValue) {
    std::mt19937 rng(seed);
    const int32_t samples = src.width * (src.bytesPerPixel >= 6 ? src.bytesPerPixel / 2 : src.bytesPerPixel);
    for (int32_t y = 0; y < src.height; ++y) {
      for (int32_t i = 0; i < samples; ++i) {
        const auto v = static_cast<uint16_t>(rng() % (maxValue + 1));
        if (src.bytesPerPixel >= 6) {
          std::memcpy(src.Row(y) + i * 2, &v, 2);
        } else {
          src.Row(y)[i] = static_cast<uint8_t>(v);
        }
      }
    }
  }
};

// The index counts 16-bit samples, not bytes: pixel i of a 48-bit line starts at 3 * i.
uint16_t At16(const std::vector<uint8_t>& v, size_t index) {
  uint16_t u;
  std::memcpy(&u, v.data() + index * 2, 2);
  return u;
}

}  // namespace

TEST(FastZoomTest, RoutineSelection) {
  struct Case {
    const char* name;
    int32_t format, outFormat, sw, sh, ow, oh, mode;
    // A step of -1 leaves the factor to the sizes, as in 640 / 200 = 3.2. Explicit steps reach
    // huge factors with a tiny image: 3000 x 3000 = 9,000,000 passes 2^23, and 200 x 200 = 40,000
    // passes 2^15.
    double xStep, yStep;
    int32_t routine;
  };
  // One axis below 1 is enough to enlarge: 0.9 by 3 covers 2.7 source pixels per output pixel and
  // still goes to routine 18, while 1 by 2 counts as a reduction.
  const Case cases[] = {
      {"2:1 bilinear RGB", 24, -1, 640, 480, 320, 240, 8, -1, -1, 19},
      {"3.2 RGB fractional", 24, -1, 640, 480, 200, 150, 0, -1, -1, 11},
      {"3.2 RGB whole pixels", 24, -1, 640, 480, 200, 150, 16, -1, -1, 12},
      {"3.2 grey fractional", 8, -1, 640, 480, 200, 150, 0, -1, -1, 7},
      {"grey large", 8, -1, 640, 480, 64, 48, 0, -1, -1, 8},
      {"grey beyond 2^23", 8, -1, 10, 10, 1, 1, 0, 3000, 3000, 13},
      {"RGBA alpha small", 32, -1, 64, 64, 32, 32, 2, -1, -1, 9},
      {"RGBA alpha large", 32, -1, 640, 480, 64, 48, 2, -1, -1, 10},
      {"RGBA alpha beyond 2^15", 32, -1, 10, 10, 1, 1, 2, 200, 200, 8},
      {"RGBA 2:1 not weighted", 32, -1, 64, 64, 32, 32, 8, -1, -1, 19},
      {"48 by 2", 48, -1, 64, 64, 32, 32, 0, -1, -1, 15},
      {"48 by 40", 48, -1, 400, 400, 10, 10, 8, -1, -1, 16},
      {"48 by 200", 48, -1, 400, 400, 2, 2, 8, -1, -1, 14},
      {"64 reduced", 64, -1, 64, 64, 32, 32, 8, -1, -1, 14},
      {"xf 1 yf 2 reduces", 24, -1, 64, 64, 64, 32, 0, -1, -1, 11},
      {"xf 0.9 yf 3 enlarges", 24, -1, 64, 64, 70, 20, 0, 0.9, 3.0, 18},
      {"1:1 copies", 48, 24, 64, 64, 64, 64, 0, -1, -1, 0},
      {"point sampling", 24, -1, 64, 64, 20, 90, 4, -1, -1, 5},
      {"enlarge 8-bit bilinear", 24, -1, 64, 64, 128, 128, 8, -1, -1, 17},
      {"enlarge 8-bit spline", 24, -1, 64, 64, 128, 128, 0, -1, -1, 18},
      {"enlarge to 16-bit", 24, 48, 64, 64, 128, 128, 0, -1, -1, 1},
      {"enlarge 48", 48, -1, 64, 64, 128, 128, 8, -1, -1, 1},
      {"enlarge RGBA alpha", 32, -1, 64, 64, 128, 128, 10, -1, -1, 3},
      {"keep 4th at 2:1", 32, -1, 64, 64, 32, 32, 128, -1, -1, 19},
      {"keep 4th small", 32, -1, 64, 64, 20, 20, 128, -1, -1, 21},
      {"keep 4th 1:1", 32, -1, 64, 64, 64, 64, 128, -1, -1, 21},
      {"keep 4th large", 32, -1, 640, 480, 64, 48, 128, -1, -1, 22},
      {"keep 4th beyond 2^15", 32, -1, 10, 10, 1, 1, 128, 200, 200, 20},
  };
  for (const Case& k : cases) {
    // No line is fetched, so the source's content plays no part; Open alone settles the routine.
    ZoomRun z(k.sw, k.sh, k.format);
    z.p.xStep = k.xStep;
    z.p.yStep = k.yStep;
    ASSERT_EQ(z.Open(k.ow, k.oh, k.mode, k.outFormat), 0) << k.name;
    EXPECT_EQ(z.zoom.GetRoutine(), k.routine) << k.name;
  }
}

TEST(FastZoomTest, Refusals) {
  struct Case {
    const char* name;
    int32_t format, outFormat, mode;
    double xStep, yStep, xStart;
  };
  // The first factor lies just below the limit: 1/1024 is about 0.00098. A refusal on one axis is
  // enough, since the other factor there is 1.
  const Case cases[] = {
      {"factor under 1/1024", 24, -1, 0, 0.0009, 1.0, 0},
      {"keep 4th on 24-bit", 24, -1, 128, 2.0, 2.0, 0},
      {"keep 4th to 64-bit", 32, 64, 128, 2.0, 2.0, 0},
      {"keep 4th enlarging", 32, -1, 128, 0.5, 2.0, 0},
      {"keep 4th beyond 2^23", 32, -1, 128, 3000, 3000, 0},
      {"negative start", 24, -1, 0, 2.0, 2.0, -1.0},
      {"start not finite", 24, -1, 0, 2.0, 2.0, NAN},
  };
  for (const Case& k : cases) {
    ZoomRun z(10, 10, k.format);
    z.p.xStep = k.xStep;
    z.p.yStep = k.yStep;
    z.p.xStart = k.xStart;
    EXPECT_EQ(z.Open(4, 4, k.mode, k.outFormat), -1) << k.name;
    // A refused Open leaves no routine behind, and GetLine must then fail instead of producing a
    // line.
    EXPECT_EQ(z.zoom.GetRoutine(), -1) << k.name;
    std::vector<uint8_t> line(64);
    EXPECT_EQ(z.zoom.GetLine(nullptr, line.data()), -1) << k.name;
  }
}

TEST(FastZoomTest, HalfIsTheTruncatedBlockMean) {
  ZoomRun z(64, 48, 24);
  z.Random(1, 255);
  ASSERT_EQ(z.Open(32, 24, RAVF_ZOOM_MODE_BILINEAR), 0);
  ASSERT_EQ(z.zoom.GetRoutine(), 19);
  const std::vector<uint8_t> out = z.Run();
  for (int32_t y = 0; y < 24; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      for (int32_t c = 0; c < 3; ++c) {
        auto s = [&](int32_t dx, int32_t dy) { return z.src.Row(2 * y + dy)[(2 * x + dx) * 3 + c]; };
        // The shift drops the remainder: 1 + 2 + 2 + 2 = 7 gives 1, not 2. The bytes are widened
        // to int before the addition, so sums up to 1020 fit.
        const int32_t mean = (s(0, 0) + s(1, 0) + s(0, 1) + s(1, 1)) >> 2;
        ASSERT_EQ(out[(y * 32 + x) * 3 + c], mean) << x << "," << y << "," << c;
      }
    }
  }
}

TEST(FastZoomTest, FractionalWeightsOfAThreePointTwoReduction) {
  ZoomRun z(640, 480, 24);
  std::fill(z.src.pixels.begin(), z.src.pixels.end(), uint8_t{77});
  ASSERT_EQ(z.Open(200, 150, 0), 0);
  ASSERT_EQ(z.zoom.GetRoutine(), 11);
  // Output column 1 begins at 3.2, which is source column 3.
  EXPECT_EQ(z.zoom.GetColumnStarts()[1], 3);
  // Source column 3 is shared: 0.8 of it belongs to output column 1, 0.8 x 256 = 204.8, rounded to
  // 205. The remaining 51 go to output column 0.
  EXPECT_EQ(z.zoom.GetColumnWeights()[3], 205);
  std::vector<uint8_t> line(600);
  ASSERT_EQ(z.zoom.GetLine(nullptr, line.data()), 0);
  // Rows 0 to 2 weigh 256, row 3 51; columns 0 to 2 256, column 3 51.
  EXPECT_EQ(z.zoom.GetAccumulators()[3], 2620);
  EXPECT_EQ(z.zoom.GetAccumulators()[0], 2620 * 77);
  for (uint8_t v : line) ASSERT_EQ(v, 77);  // flat stays flat
}

TEST(FastZoomTest, WholePixelReductionDropsMinorRows) {
  ZoomRun z(640, 480, 24);
  z.Random(2, 255);
  ASSERT_EQ(z.Open(200, 150, RAVF_ZOOM_MODE_WHOLE), 0);
  ASSERT_EQ(z.zoom.GetRoutine(), 12);
  // The edges 3.2 and 6.4 round to 3 and 6, so no column is shared between two outputs.
  EXPECT_EQ(z.zoom.GetColumnStarts()[1], 3);
  EXPECT_EQ(z.zoom.GetColumnStarts()[2], 6);
  std::vector<uint8_t> line(600);
  ASSERT_EQ(z.zoom.GetLine(nullptr, line.data()), 0);
  for (int32_t c = 0; c < 3; ++c) {
    int32_t sum = 0;
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 3; ++x) sum += z.src.Row(y)[x * 3 + c];
    }
    // Row 3 is covered by only 0.2 and drops out, which leaves a plain 3 x 3 block and a truncated
    // mean.
    EXPECT_EQ(line[c], sum / 9) << c;
  }
}

// 16-bit reductions against a float64 average with the same weights: 1/256
// per row and column (their product truncated to 1/256), whole pixels, or
// the exact coverage of the float routine.
namespace {

// One source row or column and its share in an output position. The weights need not add up to a
// fixed total, because the caller divides by their sum.
struct Tap {
  int32_t index;
  double weight;
};

// Taps of every output position along one axis (n outputs, factor f).
std::vector<std::vector<Tap>> AxisTaps(int32_t routine, int32_t n, double f, bool rows) {
  std::vector<std::vector<Tap>> taps(static_cast<size_t>(n));
  double p = 0.0;
  for (int32_t i = 0; i < n; ++i, p += f) {
    // p grows by repeated addition and gathers rounding error. The last column therefore ends at n
    // * f, while rows keep the running sum.
    const double next = rows ? p + f : (i + 1 == n ? n * f : p + f);
    const int32_t a = int32_t(std::floor(p)), b = int32_t(std::floor(next));
    const double fa = p - a, fb = next - b;
    auto& t = taps[size_t(i)];
    // Whole pixels: a source row counts fully when at least half of it is covered, otherwise not
    // at all.
    if (routine == 16) {
      // A first row whose rounded weight is below 128 of 256 is skipped. Starting at 3.2 the
      // weight is 205 and row 3 stays; starting at 3.6 it is 102 and the area begins at row 4.
      const int32_t lo = rows ? a + (int32_t((1 - fa) * 256 + 0.5) < 128) : int32_t(p + 0.5);
      const int32_t hi = rows ? b + (int32_t(fb * 256 + 0.5) >= 128) : int32_t(next + 0.5);
      for (int32_t c = lo; c < hi; ++c) t.push_back({c, 1.0});
      continue;
    }
    if (routine == 14) {
      t.push_back({a, 1.0 - fa});
      for (int32_t c = a + 1; c < b; ++c) t.push_back({c, 1.0});
      // With fb at 0 the area ends exactly on a pixel boundary, and pixel b has no part in it.
      if (b > a && fb > 0) t.push_back({b, fb});
      continue;
    }
    t.push_back({a, double(int32_t((1 - fa) * 256 + 0.5))});
    for (int32_t c = a + 1; c < b; ++c) t.push_back({c, 256.0});
    // A column's end weight is what the next output's start weight leaves of 256, so the two
    // shares always add up. Rows round their own end instead. The results can differ by one: fb =
    // 128.5 / 256 gives 129 for a row and 128 for a column.
    const int32_t end = rows ? int32_t(fb * 256 + 0.5) : 256 - int32_t((1 - fb) * 256 + 0.5);
    // The last column gets no end tap, since that tap would lie past the end of the row.
    if (b > a && end > 0 && !(i + 1 == n && !rows)) t.push_back({b, double(end)});
  }
  return taps;
}

}  // namespace

TEST(FastZoomTest, SixteenBitReductionsMatchAFloatAverage) {
  struct Case {
    int32_t sw, sh, ow, oh, mode, routine;
  };
  const Case cases[] = {
      {97, 61, 29, 19, 0, 15},   // fractional, 3.34 x 3.21
      {400, 160, 10, 4, 8, 16},  // whole pixels, 40 x 40
      {400, 400, 2, 2, 8, 14},   // float64, 200 x 200
  };
  for (const Case& k : cases) {
    ZoomRun z(k.sw, k.sh, 48);
    z.Random(3, 4095);
    ASSERT_EQ(z.Open(k.ow, k.oh, k.mode), 0);
    ASSERT_EQ(z.zoom.GetRoutine(), k.routine);
    const std::vector<uint8_t> out = z.Run();
    const auto cols = AxisTaps(k.routine, k.ow, double(k.sw) / k.ow, false);
    const auto rows = AxisTaps(k.routine, k.oh, double(k.sh) / k.oh, true);
    for (int32_t oy = 0; oy < k.oh; ++oy) {
      for (int32_t ox = 0; ox < k.ow; ++ox) {
        for (int32_t c = 0; c < 3; ++c) {
          double sum = 0, total = 0;
          for (const Tap& ty : rows[size_t(oy)]) {
            for (const Tap& tx : cols[size_t(ox)]) {
              // Routine 15 cuts each product to 1/256 before summing, and the comparison has to do
              // the same: 51 x 51 = 2601 becomes 10, not 10.16.
              const double w = k.routine == 15 ? double((int64_t(ty.weight) * int64_t(tx.weight)) >> 8)
                                               : ty.weight * tx.weight;
              // Rounding in the running position can put a tap one past the last row or column, so
              // the index is clamped.
              sum += w * z.src.Get16(std::min(tx.index, k.sw - 1), std::min(ty.index, k.sh - 1), c);
              total += w;
            }
          }
          const int32_t got = At16(out, (size_t(oy) * k.ow + ox) * 3 + c);
          // The output is a whole number and the average is not, hence the tolerance of 1.
          ASSERT_NEAR(got, sum / total, 1.0) << "routine " << k.routine << " at " << ox << "," << oy << "," << c;
        }
      }
    }
  }
}

TEST(FastZoomTest, AlphaWeightedAndCarriedFourthByte) {
  // A transparent area averages to 0, 0, 0, 0 (mode 2); an area half opaque
  // takes its colour from the opaque pixels only.
  ZoomRun z(8, 4, 32);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      uint8_t* p = z.src.Row(y) + x * 4;
      const bool left = x < 4;
      p[0] = 200, p[1] = 100, p[2] = 50;
      p[3] = left ? 0 : (x % 2 ? 255 : 0);
      // Transparent pixels get a colour of their own, so that any share they had in the result
      // would show.
      if (!left && x % 2 == 0) p[0] = p[1] = p[2] = 9;
    }
  }
  ASSERT_EQ(z.Open(2, 1, RAVF_ZOOM_MODE_ALPHA), 0);
  ASSERT_EQ(z.zoom.GetRoutine(), 9);
  std::vector<uint8_t> out = z.Run();
  // The right area has 8 opaque pixels out of 16: alpha is 8 x 255 / 16 = 127.5, cut to 127. An
  // unweighted first channel would be (200 + 9) / 2 = 104 instead of 200.
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 0, 200, 100, 50, 127}));

  // Mode 128: the fourth byte of each area's top-left source pixel, except at
  // exactly 2:1, where it is averaged like the colours.
  ZoomRun k(12, 6, 32);
  for (int32_t y = 0; y < 6; ++y) {
    // Each pixel gets a different fourth byte, so the value tells which one was carried over; the
    // largest, 10 x 11 + 5 = 115, fits.
    for (int32_t x = 0; x < 12; ++x) k.src.Row(y)[x * 4 + 3] = static_cast<uint8_t>(10 * x + y);
  }
  ASSERT_EQ(k.Open(4, 2, RAVF_ZOOM_MODE_KEEP4TH), 0);
  ASSERT_EQ(k.zoom.GetRoutine(), 21);
  out = k.Run();
  for (int32_t oy = 0; oy < 2; ++oy) {
    // At 3:1, output (1, 1) starts at source (3, 3) and carries 33. The mean of its area would be
    // 44.
    for (int32_t ox = 0; ox < 4; ++ox) EXPECT_EQ(out[(oy * 4 + ox) * 4 + 3], 10 * (3 * ox) + 3 * oy);
  }
  // The first run used up the source rows, so the source has to start again at row 0 before the
  // second Open.
  k.src.next = 0;
  ASSERT_EQ(k.Open(6, 3, RAVF_ZOOM_MODE_KEEP4TH), 0);
  ASSERT_EQ(k.zoom.GetRoutine(), 19);
  out = k.Run();
  // (0 + 10 + 1 + 11) >> 2 = 22 >> 2 = 5, where carrying the corner over would give 0.
  EXPECT_EQ(out[3], (0 + 10 + 1 + 11) >> 2);
}

TEST(FastZoomTest, CopyAndPointSampling) {
  ZoomRun z(5, 3, 24);
  z.Random(4, 255);
  ASSERT_EQ(z.Open(5, 3, 0, 48), 0);
  ASSERT_EQ(z.zoom.GetRoutine(), 0);
  std::vector<uint8_t> out = z.Run();
  // Widening maps 0 to 7 and 255 to 4087.
  for (size_t i = 0; i < z.src.pixels.size(); ++i) ASSERT_EQ(At16(out, i), z.src.pixels[i] * 16 + 7);
  std::vector<uint8_t> line(30);
  EXPECT_EQ(z.zoom.GetLine(nullptr, line.data()), -1);  // every line produced

  ZoomRun p(6, 4, 24);
  p.Random(5, 255);
  // Across, 6 to 3 is a step of 2. Down, 4 to 8 enlarges, so first and last rows are lined up and
  // the step is (4 - 1) / (8 - 1) = 3/7.
  ASSERT_EQ(p.Open(3, 8, RAVF_ZOOM_MODE_POINT), 0);
  ASSERT_EQ(p.zoom.GetRoutine(), 5);
  out = p.Run();
  double position = 0.0;
  int32_t lastRow = -1;
  for (int32_t y = 0; y < 8; ++y, position += 3.0 / 7.0) {
    const auto sy = int32_t(position);
    lastRow = sy;
    for (int32_t x = 0; x < 3; ++x) {
      for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(out[(y * 3 + x) * 3 + c], p.src.Row(sy)[(2 * x) * 3 + c]);
    }
  }
  EXPECT_EQ(p.src.calls, lastRow + 1);  // repeated rows are not read again
}

TEST(FastZoomTest, EnlargementKeepsFlatImagesAndTakesRowZeroFirst) {
  for (int32_t format : {24, 48}) {
    ZoomRun z(100, 100, format);
    for (int32_t y = 0; y < 100; ++y) {
      for (int32_t x = 0; x < 100; ++x) {
        for (int32_t c = 0; c < 3; ++c) {
          if (format == 48) {
            z.src.Set16(x, y, c, uint16_t(1000 + 10 * y));
          } else {
            z.src.Row(y)[x * 3 + c] = uint8_t(y);
          }
        }
      }
    }
    ASSERT_EQ(z.Open(400, 400, 0), 0);
    // Enlarging lines up the outermost pixels, 99 source steps over 399 output steps, and not 100
    // over 400.
    EXPECT_DOUBLE_EQ(z.zoom.GetXFactor(), 99.0 / 399.0);
    const std::vector<uint8_t> out = z.Run();
    for (int32_t i = 0; i < 400 * 3; ++i) {
      ASSERT_EQ(format == 48 ? At16(out, i) : out[i], format == 48 ? 1000 : 0);
    }
    // The last line lies within a step of the last source row.
    const size_t last = size_t(399) * 400 * 3;
    EXPECT_NEAR(format == 48 ? At16(out, last) : out[last], format == 48 ? 1990 : 99, format == 48 ? 10 : 1);
  }
  ZoomRun flat(37, 23, 32);
  // All four bytes are 123, so alpha is partial. Weighting by it and dividing it out again must
  // return the colour unchanged.
  std::fill(flat.src.pixels.begin(), flat.src.pixels.end(), uint8_t{123});
  ASSERT_EQ(flat.Open(150, 91, RAVF_ZOOM_MODE_ALPHA), 0);
  ASSERT_EQ(flat.zoom.GetRoutine(), 3);
  for (uint8_t v : flat.Run()) ASSERT_EQ(v, 123);
}

TEST(FastZoomTest, EdgesUseTheSplineUnlessBilinear) {
  // A vertical edge 0 -> 100 between columns 5 and 6, enlarged 4x across:
  // output pixel 21 lies a quarter past column 5.
  auto run = [](int32_t format, int32_t mode, int32_t low, int32_t high) {
    ZoomRun z(12, 1, format);
    for (int32_t x = 0; x < 12; ++x) {
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t v = x < 6 ? low : high;
        if (format == 48) {
          z.src.Set16(x, 0, c, uint16_t(v));
        } else {
          z.src.Row(0)[x * 3 + c] = uint8_t(v);
        }
      }
    }
    // 45 outputs over 12 columns give a step of exactly 11 / 44 = 0.25, so pixel 21 lies at 5.25,
    // which is 256 in units of 1/1024.
    EXPECT_EQ(z.Open(45, 1, mode), 0);
    const std::vector<uint8_t> out = z.Run();
    return format == 48 ? int32_t(At16(out, 21 * 3)) : int32_t(out[21 * 3]);
  };
  RavZAreaBase spline;
  // The six samples around position 5.25 are columns 3 to 8, three on each side of the edge.
  const int32_t six8[6] = {0, 0, 0, 100, 100, 100};
  const int32_t linear8 = 100 * 256 / 1024;
  EXPECT_EQ(run(24, 0, 0, 100), spline.Interpolate8(six8, 256));
  // Shows that the spline's answer differs from the linear 25; otherwise the check above could not
  // tell the two apart.
  EXPECT_NE(run(24, 0, 0, 100), linear8);
  EXPECT_EQ(run(24, RAVF_ZOOM_MODE_BILINEAR, 0, 100), linear8);
  // 16-bit: differences up to 512 are smooth.
  EXPECT_EQ(run(48, 0, 1000, 1500), 1000 + 500 * 256 / 1024);
  const int32_t six16[6] = {1000, 1000, 1000, 1600, 1600, 1600};
  EXPECT_EQ(run(48, 0, 1000, 1600), spline.Interpolate16(six16, 256));
}

TEST(FastZoomTest, WideRowsStayInsideTheRow) {
  // Positions in 16.16 and 2^-20 units pass 2^31 on these rows.
  ZoomRun z(40000, 2, 48);
  for (int32_t x = 0; x < 40000; ++x) {
    for (int32_t c = 0; c < 3; ++c) z.src.Set16(x, 0, c, 2000), z.src.Set16(x, 1, c, 2000);
  }
  // Only the first channel of the last column differs. Column 39999 in 16.16 is 2,621,374,464,
  // beyond the signed 32-bit limit of 2,147,483,647.
  z.src.Set16(39999, 0, 0, 3000);
  z.src.Set16(39999, 1, 0, 3000);
  ASSERT_EQ(z.Open(60000, 3, 0), 0);
  ASSERT_EQ(z.zoom.GetRoutine(), 1);
  std::vector<uint8_t> out = z.Run();
  EXPECT_EQ(At16(out, 0), 2000);
  // The last pixels lie next to the last column (a wrapped position would
  // have taken them from the start of the row).
  EXPECT_GT(At16(out, size_t(59999) * 3), 2000);
  // The second channel is 2000 everywhere, so the brighter first channel must not leak into it.
  EXPECT_EQ(At16(out, size_t(59999) * 3 + 1), 2000);

  ZoomRun a(4000, 2, 32);
  std::fill(a.src.pixels.begin(), a.src.pixels.end(), uint8_t{200});
  // The same check for the alpha routine with a darker last pixel: 3999 x 2^20 is about 4.19
  // billion.
  a.src.Row(0)[3999 * 4] = a.src.Row(1)[3999 * 4] = 100;
  ASSERT_EQ(a.Open(6000, 3, RAVF_ZOOM_MODE_ALPHA), 0);
  ASSERT_EQ(a.zoom.GetRoutine(), 3);
  out = a.Run();
  EXPECT_LT(out[size_t(5999) * 4], 200);
  EXPECT_EQ(out[size_t(5999) * 4 + 1], 200);
}

// Whether the source fails with a positive or a negative status, the caller gets -1 and not the
// source's own number.
TEST(FastZoomTest, SourceFailureAnswersMinusOne) {
  for (int16_t status : {int16_t{1}, int16_t{-5}}) {
    for (int32_t mode : {0, 8}) {
      ZoomRun z(64, 64, 24);
      z.src.failLine = 20;
      z.src.failStatus = status;
      ASSERT_EQ(z.Open(16, 16, mode), 0);
      std::vector<uint8_t> line(48);
      int16_t st = 0;
      int32_t produced = 0;
      while ((st = z.zoom.GetLine(nullptr, line.data())) == 0) ++produced;
      EXPECT_EQ(st, -1) << status;
      // GetLine also answers -1 once all lines are out, so the count is what separates the failure
      // from a normal end after 16 lines.
      EXPECT_EQ(produced, 4);  // line 4 needs rows 16 to 20
    }
  }
}
