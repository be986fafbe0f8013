/*
 * Checks how an area stage settles its output size and source steps, which formats and parameters
 * it refuses, and how it moves between output lines. The geometry tests only call Open on
 * RavFAreaBase, with a null reader because they stop before a line is asked for. The tests that
 * move or read use RavFZoom, with FastTestSource as its line source. Parameter blocks start as the
 * defaults and differ only in the fields under test.
 */
#include "fastdevelop/RavFAreaBase.h"

#include <gtest/gtest.h>

#include "FastTestSource.h"
#include "fastdevelop/RavFZoom.h"

namespace {

_RAVFAREAPARAM Defaults() {
  RavFAreaBase base;
  _RAVFAREAPARAM p{};
  base.GetDefaultParam(&p);
  return p;
}

_RAVFIMAGEINFO Info(int32_t w, int32_t h, int32_t format) {
  _RAVFIMAGEINFO info{};
  info.width = info.refWidth = w;
  info.height = info.refHeight = h;
  info.pixelFormat = format;
  return info;
}

}  // namespace

TEST(FastAreaBaseTest, InitReportsTheBlockAndDefaultsAreFilled) {
  RavFAreaBase base;
  int32_t info[2] = {7, 7};
  EXPECT_EQ(base.Init(info), 0);
  EXPECT_EQ(info[0], 0);
  EXPECT_EQ(info[1], static_cast<int32_t>(sizeof(_RAVFAREAPARAM)));
  const _RAVFAREAPARAM p = Defaults();
  EXPECT_EQ(p.outWidth, -1);
  EXPECT_EQ(p.outFormat, -1);
  EXPECT_EQ(p.scale, 1.0);
  EXPECT_EQ(p.xStep, -1.0);
  EXPECT_EQ(p.yStep, -1.0);
  EXPECT_EQ(p.backColor16[0], 4087);
  EXPECT_EQ(p.backColorGamma, 1.8);
  EXPECT_EQ(base.GetDefaultParam(nullptr), 0);
}

TEST(FastAreaBaseTest, OutputSizeAndFactors) {
  struct Case {
    int32_t sw, sh, ow, oh;
    double scale, xStep, yStep;
    int32_t expectW, expectH;
    double xf, yf;
  };
  // Shrinking takes source / output, 400 / 200 = 2.0, while enlarging takes (source - 1) / (output
  // - 1), 99 / 199, which puts the last output pixel on the last source pixel. For a single column
  // that would be 0 / 9, hence 1 / 10. With sizes given, a scale of 0.5 is itself the step; with
  // the size derived, 201 x 0.5 = 100.5 becomes 101 and the step is 1 / 0.5 = 2.0.
  const Case cases[] = {
      {400, 200, 200, 100, 1.0, -1, -1, 200, 100, 2.0, 2.0},
      {100, 50, 200, 100, 1.0, -1, -1, 200, 100, 99.0 / 199.0, 49.0 / 99.0},
      {400, 200, 200, 100, 0.5, -1, -1, 200, 100, 0.5, 0.5},  // scale wins over the sizes
      {1, 10, 10, 10, 1.0, -1, -1, 10, 10, 0.1, 1.0},          // a single column: s / o
      {400, 200, 30, 40, 0.5, 3.0, 2.5, 30, 40, 3.0, 2.5},     // steps win over scale
      {400, 201, -1, 0, 0.5, -1, -1, 200, 101, 2.0, 2.0},      // size from scale, steps 1 / scale
  };
  for (const Case& k : cases) {
    RavFAreaBase base;
    _RAVFAREAPARAM p = Defaults();
    p.outWidth = k.ow;
    p.outHeight = k.oh;
    p.scale = k.scale;
    p.xStep = k.xStep;
    p.yStep = k.yStep;
    const _RAVFIMAGEINFO in = Info(k.sw, k.sh, 24);
    _RAVFIMAGEINFO out{};
    // A stale 9 that Open has to replace: the input's reserved words are zero from Info().
    out.reserved[0] = 9;
    ASSERT_EQ(base.Open(&in, &out, nullptr, &p), 0) << k.sw << "x" << k.sh;
    EXPECT_EQ(base.GetOutputWidth(), k.expectW);
    EXPECT_EQ(base.GetOutputHeight(), k.expectH);
    EXPECT_DOUBLE_EQ(base.GetXFactor(), k.xf) << k.sw << "->" << k.ow;
    EXPECT_DOUBLE_EQ(base.GetYFactor(), k.yf) << k.sh << "->" << k.oh;
    EXPECT_EQ(out.width, k.expectW);
    EXPECT_EQ(out.refHeight, k.expectH);
    EXPECT_EQ(out.pixelFormat, 24);
    EXPECT_EQ(out.reserved[0], 0);  // copied from the input descriptor
  }
}

TEST(FastAreaBaseTest, FormatPairingsAndRefusals) {
  struct Case {
    int32_t in, out;
    int16_t status;
  };
  // The channel count has to stay while the depth may change: 24 to 48 passes, 24 to 32 does not.
  // 16 to 16 is refused although 8 to 16 passes.
  const Case cases[] = {
      {8, 16, 0},  {24, 48, 0},  {48, 24, 0}, {32, 64, 0}, {64, 32, 0}, {8, -1, 0},
      {24, 32, RAVF_ERR_FORMAT}, {32, 48, RAVF_ERR_FORMAT}, {16, 16, RAVF_ERR_FORMAT}, {112, 112, RAVF_ERR_FORMAT},
  };
  for (const Case& k : cases) {
    RavFAreaBase base;
    _RAVFAREAPARAM p = Defaults();
    p.outWidth = 4;
    p.outHeight = 4;
    p.outFormat = k.out;
    const _RAVFIMAGEINFO in = Info(8, 8, k.in);
    EXPECT_EQ(base.Open(&in, nullptr, nullptr, &p), k.status) << k.in << "->" << k.out;
  }
  RavFAreaBase base;
  _RAVFAREAPARAM p = Defaults();
  _RAVFIMAGEINFO in = Info(8, 8, 24);
  EXPECT_EQ(base.Open(&in, nullptr, nullptr, nullptr), -1);
  in.unsupportedLayout = 1;
  EXPECT_EQ(base.Open(&in, nullptr, nullptr, &p), RAVF_ERR_LAYOUT);
  in = Info(0, 8, 24);
  EXPECT_EQ(base.Open(&in, nullptr, nullptr, &p), -1);
  in = Info(8, 8, 24);
  // With scale at its default 1.0, a zero width beside a positive height is refused instead of
  // being derived.
  p.outWidth = 0;
  p.outHeight = 5;
  EXPECT_EQ(base.Open(&in, nullptr, nullptr, &p), -1);
  p.outWidth = 4;
  // The width is valid again, so the -1 can come only from the zero step, which would never
  // advance through the source.
  p.xStep = 0.0;
  p.yStep = 1.0;
  EXPECT_EQ(base.Open(&in, nullptr, nullptr, &p), -1);
}

TEST(FastAreaBaseTest, SkipAndSeekStayWithinTheOutput) {
  FastTestSource src(8, 40, 3);
  RavFZoom zoom;
  _RAVFAREAPARAM p = Defaults();
  p.outWidth = 4;
  p.outHeight = 20;
  p.context = &src;
  p.rewindFunc = FastTestSource::Rewind;
  const _RAVFIMAGEINFO in = src.Info();
  ASSERT_EQ(zoom.Open(&in, nullptr, FastTestSource::Read, &p), 0);
  // 40 rows into 20 give a step of 2.0, so five output lines stand for ten source rows; the next
  // skip is cut to the 15 lines left.
  EXPECT_EQ(zoom.SkipLines(5), 5);
  EXPECT_DOUBLE_EQ(zoom.GetSourcePosition(), 10.0);
  EXPECT_EQ(zoom.SkipLines(100), 15);
  EXPECT_EQ(zoom.GetOutputLineCount(), 20);
  EXPECT_FALSE(zoom.SeekLine(21));
  EXPECT_TRUE(zoom.SeekLine(20));
  // Backwards through the rewind callback; then the lines read again.
  EXPECT_TRUE(zoom.SeekLine(3));
  EXPECT_EQ(zoom.GetOutputLineCount(), 3);
  // The seek moves only the position: the source stays at its start until GetLine has to fetch
  // rows.
  EXPECT_EQ(src.next, 0);
  std::vector<uint8_t> line(12);
  EXPECT_EQ(zoom.GetLine(&src, line.data()), 0);
  EXPECT_EQ(zoom.GetOutputLineCount(), 4);
  // Without a rewind callback a zoom cannot go back.
  p.rewindFunc = nullptr;
  ASSERT_EQ(zoom.Open(&in, nullptr, FastTestSource::Read, &p), 0);
  EXPECT_TRUE(zoom.SeekLine(2));
  EXPECT_FALSE(zoom.SeekLine(1));
}

TEST(FastAreaBaseTest, RingRepeatsTheEdgeRows) {
  // 2:1 over a 3-row source: the second output line takes rows 2 and a
  // copy of row 2 below the bottom edge, and the source is asked 3 times.
  FastTestSource src(4, 3, 3);
  // Rows of a single value, 40, 80 and 120, keep horizontal filtering from changing the result.
  for (int32_t y = 0; y < 3; ++y) std::fill_n(src.Row(y), src.RowBytes(), uint8_t(40 * (y + 1)));
  RavFZoom zoom;
  _RAVFAREAPARAM p = Defaults();
  p.outWidth = 2;
  p.outHeight = 2;
  // Set by hand, because 3 rows into 2 would otherwise give a step of 1.5.
  p.xStep = p.yStep = 2.0;
  p.mode = RAVF_ZOOM_MODE_BILINEAR;
  const _RAVFIMAGEINFO in = src.Info();
  ASSERT_EQ(zoom.Open(&in, nullptr, FastTestSource::Read, &p), 0);
  ASSERT_EQ(zoom.GetRoutine(), 19);
  std::vector<uint8_t> line(6);
  ASSERT_EQ(zoom.GetLine(&src, line.data()), 0);
  EXPECT_EQ(line[0], 60);
  ASSERT_EQ(zoom.GetLine(&src, line.data()), 0);
  EXPECT_EQ(line[0], 120);
  EXPECT_EQ(src.calls, 3);
}
