// The test-image generators and the raw input that feeds them into a chain.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RavE/inputs/RavEISGenerateColorBar.h"
#include "RavE/inputs/RavEISGenerateColorCircle.h"
#include "RavE/inputs/RavEISInputBayerFilter.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "input_test_support.h"

namespace {

using GenPixels = std::vector<_RAVZPIXEL48>;

// Row y of a stage, whole width, in one pass of that row alone.
GenPixels GenRowOf(RavEImageServer& stage, int32_t y) {
  RavZRect image;
  stage.GetImageRect(&image);
  const RavZRect rect(image.left, y, image.right, y + 1);
  GenPixels row(static_cast<size_t>(image.Width()));
  EXPECT_EQ(stage.OpenSequentialRead(&rect, nullptr), 0);
  EXPECT_EQ(stage.GetLine(row.data()), 0);
  EXPECT_EQ(stage.CloseSequentialRead(), 0);
  return row;
}

bool GenSamePixel(const _RAVZPIXEL48& a, const _RAVZPIXEL48& b) {
  return a.ch[0] == b.ch[0] && a.ch[1] == b.ch[1] && a.ch[2] == b.ch[2];
}

void GenGradLayout(RavEISGenerateColorBar& chart, int32_t mode) {
  chart.SetPatches(nullptr, 19);
  chart.SetBackground(nullptr, 0.18);
  chart.SetLayout(44, 72, 44, 72, 40, 512, 128, 3);
  chart.SetMode(mode);
}

TEST(RavEISGenerateColorBar, ChartGeometryAndBackground) {
  RavEISGenerateColorBar chart;
  RavZRect r;
  chart.GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 1824, 1288));
  EXPECT_EQ(chart.GetClassID(), 6030);
  EXPECT_EQ(chart.GetPixelFormat(), 48);

  // The first patch row starts at row 72, its first patch at column 44;
  // the band above and the gap between patch rows are background, as are
  // the gaps between patches.
  const GenPixels top = GenRowOf(chart, 72);
  const _RAVZPIXEL48 ground = chart.GetBackgroundPixel();
  EXPECT_TRUE(GenSamePixel(top[43], ground));
  EXPECT_TRUE(GenSamePixel(top[44], chart.GetPatchPixels()[0]));
  EXPECT_TRUE(GenSamePixel(top[299], chart.GetPatchPixels()[0]));
  EXPECT_TRUE(GenSamePixel(top[300], ground));
  EXPECT_TRUE(GenSamePixel(top[340], chart.GetPatchPixels()[1]));
  EXPECT_TRUE(GenSamePixel(top[1779], chart.GetPatchPixels()[5]));
  EXPECT_TRUE(GenSamePixel(top[1780], ground));
  for (int32_t y : {0, 71, 328, 367, 1216, 1287}) {
    const GenPixels row = GenRowOf(chart, y);
    for (const _RAVZPIXEL48& p : row) ASSERT_TRUE(GenSamePixel(p, ground)) << "row " << y;
  }
  EXPECT_TRUE(GenSamePixel(GenRowOf(chart, 368)[44], chart.GetPatchPixels()[6]));
  EXPECT_TRUE(GenSamePixel(GenRowOf(chart, 1215)[1779], chart.GetPatchPixels()[23]));

  // The white patch (19) has 0.8872359809 of the white's luminance; the
  // ground is the D65 white at Y 0.05.
  EXPECT_NEAR(chart.GetPatch(18).y, 0.8872359809, 1e-12);
  EXPECT_NEAR(chart.GetBackground().y, 0.05, 1e-12);
  EXPECT_NEAR(chart.GetBackground().x / chart.GetBackground().y, 0.3127 / 0.329, 1e-9);

  // "-grad": seven rows of three; the last holds only patch 19.
  GenGradLayout(chart, 0);
  chart.GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 1704, 1280));
  const int32_t lastBand = 72 + 6 * 168;
  const GenPixels last = GenRowOf(chart, lastBand);
  EXPECT_TRUE(GenSamePixel(last[44], chart.GetPatchPixels()[18]));
  EXPECT_TRUE(GenSamePixel(last[555], chart.GetPatchPixels()[18]));
  for (int32_t x = 556; x < 1704; ++x) ASSERT_TRUE(GenSamePixel(last[x], chart.GetBackgroundPixel())) << x;
}

TEST(RavEISGenerateColorBar, RampsAcrossThePatch) {
  RavEISGenerateColorBar chart;
  // Mode 1: column 0 of every patch black, the last column the doubled
  // (bright) pixel at the lightness of (W - 1) / W.
  GenGradLayout(chart, 1);
  const GenPixels band = GenRowOf(chart, 72);
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t x0 = 44 + k * 552;
    const _RAVZPIXEL48 bright = chart.GetPatchPixels()[static_cast<size_t>(k)];
    EXPECT_EQ(band[x0].ch[0] + band[x0].ch[1] + band[x0].ch[2], 0) << k;
    const double y = std::pow((100.0 * 511 / 512 + 16) / 116, 3.0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(band[x0 + 511].ch[c], std::lround(y * bright.ch[c])) << k << c;
    // The bright pixel: the largest of R, G, B brought to 2 x 4095.
    EXPECT_EQ(std::max({bright.ch[0], bright.ch[1], bright.ch[2]}), 8190) << k;
  }

  // Modes 2 to 6 on a patch 100 wide: the saturation ramps start grey and
  // reach the patch at column 100 / 1.2; the lightness ramps start black.
  const RavZVector3 orange = chart.GetPatch(6);
  chart.SetPatches(&orange, 1);
  chart.SetLayout(0, 0, 0, 0, 0, 120, 1, 1);
  chart.SetMode(0);
  const _RAVZPIXEL48 solid = GenRowOf(chart, 0)[0];
  RavZVector3 lab;
  ASSERT_EQ(RavZColorCIE::XYZToLab(&lab, orange, chart.GetWhite()), 0);
  for (int32_t mode : {2, 3, 4, 5, 6}) {
    chart.SetMode(mode);
    const GenPixels ramp = GenRowOf(chart, 0);
    if (mode == 3 || mode == 5) {
      EXPECT_EQ(ramp[0].ch[1], 0) << mode;  // no luminance at L* 0
      EXPECT_GT(ramp[119].ch[1], solid.ch[1]) << mode;
      continue;
    }
    // Grey at column 0: equal channels (through the matrix, within rounding).
    EXPECT_NEAR(ramp[0].ch[0], ramp[0].ch[2], mode == 2 ? 0 : 3) << mode;
    EXPECT_NEAR(ramp[0].ch[1], ramp[0].ch[2], mode == 2 ? 0 : 3) << mode;
    // At f = 1 (column 100) the patch itself.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(ramp[100].ch[c], solid.ch[c], 1) << mode << c;
  }
}

TEST(RavEISGenerateColorBar, ChannelMaximaScaleTheMatrixOutput) {
  RavEISGenerateColorBar chart;
  RavZChannelInfo maxima;
  maxima.Set(1000, 2000, 3000, 0);
  chart.SetChannelInfo(&maxima);
  RavZMatrix3 identity;
  identity.SetIdentity();
  chart.SetColorSpace(&identity, nullptr);
  const RavZVector3 white(1, 1, 1);
  chart.SetPatches(&white, 1);
  chart.SetLayout(0, 0, 0, 0, 0, 4, 1, 1);
  const GenPixels row = GenRowOf(chart, 0);
  EXPECT_EQ(row[0].ch[0], 1000);
  EXPECT_EQ(row[0].ch[1], 2000);
  EXPECT_EQ(row[0].ch[2], 3000);
  // The default matrix takes the D65 white to (1, 1, 1) as well.
  chart.SetColorSpace(nullptr, nullptr);
  const _RAVZPIXEL48 p = chart.XYZToPixel(chart.GetWhite());
  EXPECT_NEAR(p.ch[0], 1000, 1);
  EXPECT_NEAR(p.ch[1], 2000, 1);
  EXPECT_NEAR(p.ch[2], 3000, 1);
  chart.SetChannelInfo(nullptr);
  chart.GetChannelInfo(&maxima);
  EXPECT_EQ(maxima, (RavZChannelInfo{{4095, 4095, 4095, 4095}}));
}

TEST(RavEISGenerateColorBar, PassesAndKey) {
  RavEISGenerateColorBar chart;
  // An empty request and an empty patch list fail; a line needs a pass.
  const RavZRect outside(5000, 0, 5100, 10);
  EXPECT_EQ(chart.OpenSequentialRead(&outside, nullptr), -1);
  EXPECT_EQ(chart.CloseSequentialRead(), -1);
  _RAVZPIXEL48 px[4];
  EXPECT_EQ(chart.GetLine(px), -1);

  // A request is clipped; a null buffer skips a row.
  const RavZRect part(1800, 70, 1900, 74);
  ASSERT_EQ(chart.OpenSequentialRead(&part, nullptr), 0);
  EXPECT_EQ(chart.GetGenerateRect(), RavZRect(1800, 70, 1824, 74));
  EXPECT_EQ(chart.GetLine(nullptr), 0);
  EXPECT_EQ(chart.GetLine(nullptr), 0);
  GenPixels row(24);
  EXPECT_EQ(chart.GetLine(row.data()), 0);  // row 72: the last patch and margin
  EXPECT_TRUE(GenSamePixel(row[0], chart.GetBackgroundPixel()));
  EXPECT_EQ(chart.CloseSequentialRead(), 0);

  // The key: the same settings give the same key; it is made once.
  RavEISGenerateColorBar other;
  RavZCacheManKey a, b, region;
  RavZRect rect(1, 2, 3, 4);
  ASSERT_EQ(chart.GetCacheManKey(&a, &region, &rect), 0);
  ASSERT_EQ(other.GetCacheManKey(&b, nullptr, nullptr), 0);
  EXPECT_TRUE(a.IsSet());
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_FALSE(region.IsSet());
  EXPECT_EQ(rect, RavZRect(0, 0, 0, 0));
  RavEISGenerateColorBar graded;
  graded.SetMode(3);
  ASSERT_EQ(graded.GetCacheManKey(&b, nullptr, nullptr), 0);
  EXPECT_FALSE(a.IsEqual(b));
  chart.SetMode(3);
  ASSERT_EQ(chart.GetCacheManKey(&b, nullptr, nullptr), 0);
  EXPECT_TRUE(a.IsEqual(b));

  chart.SetPatches(nullptr, 0);
  EXPECT_EQ(chart.OpenSequentialRead(nullptr, nullptr), -1);
  // A layout that cannot be drawn has no image.
  chart.SetPatches(nullptr, 24);
  chart.SetLayout(44, 72, 44, 72, 40, 256, 256, 0);
  chart.GetImageRect(&rect);
  EXPECT_TRUE(rect.IsEmpty());
}

TEST(RavEISGenerateColorCircle, DiagramModes) {
  RavEISGenerateColorCircle circle;
  RavZRect r;
  circle.GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 545, 545));
  EXPECT_EQ(circle.GetClassID(), 6040);
  RavZMatrix3 identity;
  identity.SetIdentity();
  circle.SetColorSpace(&identity, nullptr);

  // xy: the top-left corner (x 0, y 1) is drawn, the top-right is not;
  // below the diagonal everything is drawn.
  const GenPixels top = GenRowOf(circle, 16);
  EXPECT_EQ(top[16].ch[0], 0);
  EXPECT_EQ(top[16].ch[1], 4095);  // XYZ (0, 1, 0)
  EXPECT_EQ(top[16].ch[2], 0);
  EXPECT_TRUE(GenSamePixel(top[528], circle.GetBackgroundPixel()));
  EXPECT_TRUE(GenSamePixel(top[15], circle.GetBackgroundPixel()));
  const GenPixels middle = GenRowOf(circle, 16 + 256);
  const double d = 513;
  const double x = 100 / d, y = (d - 256) / d;
  EXPECT_EQ(middle[16 + 100].ch[2], std::lround(4095 * x));
  EXPECT_EQ(middle[16 + 100].ch[1], std::lround(4095 * y));
  EXPECT_EQ(middle[16 + 100].ch[0], std::lround(4095 * (1 - x - y)));
  EXPECT_TRUE(GenSamePixel(GenRowOf(circle, 15)[100], circle.GetBackgroundPixel()));
  EXPECT_TRUE(GenSamePixel(GenRowOf(circle, 529)[100], circle.GetBackgroundPixel()));

  // uv and u'v' map the same square to other chromaticities: the pixel of
  // (a, b) is the xy of that coordinate.
  for (int32_t mode : {1, 2}) {
    circle.SetMode(mode);
    const GenPixels row = GenRowOf(circle, 16 + 359);
    const double a = 103 / d, b = (d - 359) / d;
    RavZVector2 xy;
    if (mode == 2) {
      ASSERT_EQ(RavZColorCIE::UVToXY(&xy, RavZVector2(a, b)), 0);
    } else {
      ASSERT_EQ(RavZColorCIE::UV1960ToXY(&xy, RavZVector2(a, b)), 0);
    }
    EXPECT_EQ(row[16 + 103].ch[2], std::lround(4095 * xy.x)) << mode;
    EXPECT_EQ(row[16 + 103].ch[1], std::lround(4095 * xy.y)) << mode;
    EXPECT_EQ(row[16 + 103].ch[0], std::lround(4095 * (1 - xy.x - xy.y))) << mode;
  }
  // The L*u*v* plane: the centre is the white at L* 50.
  circle.SetMode(7);
  const GenPixels centre = GenRowOf(circle, 16 + 256);
  RavZVector3 grey;
  ASSERT_EQ(RavZColorCIE::LuvToXYZ(&grey, RavZVector3(50, 0, 0), circle.GetWhite()), 0);
  EXPECT_EQ(centre[16 + 256].ch[1], std::lround(4095 * grey.y));
}

TEST(RavEISInputBayerFilter, PresentsTheGenerator) {
  RavZObjContainer<RavEISGenerateColorBar> chart(new RavEISGenerateColorBar);
  RavEISInputBayerFilter input;
  EXPECT_EQ(input.GetClassID(), 2500);
  // Without a generator every operation that needs one fails.
  EXPECT_EQ(input.OpenStorage("@macbeth", -2), -1);
  EXPECT_TRUE(input.IsSequentialOnly());
  EXPECT_EQ(input.OpenSequentialRead(nullptr, nullptr), -1);
  EXPECT_EQ(input.CloseSequentialRead(), -1);
  RavZObjContainer<RavEImageServer> got;
  EXPECT_EQ(input.GetGenerator(&got), -1);
  RavZCacheManKey key;
  EXPECT_EQ(input.GetCacheManKey(&key, nullptr, nullptr), -1);

  RavZObjContainer<RavEImageServer> generator;
  generator.Assign(chart);
  ASSERT_EQ(input.SetGenerator(generator), 0);
  ASSERT_EQ(input.GetGenerator(&got), 0);
  EXPECT_EQ(got.GetObject(), chart.GetObject());
  EXPECT_FALSE(input.IsSequentialOnly());
  EXPECT_EQ(input.OpenStorage("@macbeth", 17), -1);

  // Preset maxima never set (0, 0, 0, 65535) leave no white to divide by:
  // the opening refuses them.  Then preset ones.
  EXPECT_EQ(input.OpenStorage("@macbeth", -2), RAVE_INPUT_DAMAGED);
  EXPECT_NE(input.GetOpenFault().find("blue white level is 0"), std::string::npos) << input.GetOpenFault();
  const RavZChannelInfo levels{{4000, 4095, 3000, 65535}};
  ASSERT_EQ(input.SetPresetMaxima(levels.ch), 0);
  ASSERT_EQ(input.OpenStorage("@macbeth", -2), 0);
  EXPECT_EQ(input.GetPixelFormat(), 48);
  RavZRect r;
  input.GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 1824, 1288));
  RavZChannelInfo maxima;
  input.GetChannelInfo(&maxima);
  EXPECT_EQ(maxima, levels);
  EXPECT_EQ(input.GetCacheManKey(&key, nullptr, nullptr), 0);
  RavZCacheManKey chartKey;
  chart->GetCacheManKey(&chartKey, nullptr, nullptr);
  EXPECT_TRUE(key.IsEqual(chartKey));

  // The description: the XYZ camera under D65.
  RavEImageInfo* info = input.GetImageInfo();
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->GetTiffExif(), nullptr);
  RavZString model;
  ASSERT_EQ(info->GetTiffExif()->GetModel(model, 0), 0);
  EXPECT_STREQ(model, "ISGenerator");
  const RavERawInfo* raw = info->GetRawInfo();
  ASSERT_NE(raw, nullptr);
  EXPECT_TRUE(raw->m_wbAsShot.m_valid && raw->m_wbAsShot2.m_valid && raw->m_calibrationIlluminant1.m_valid);
  EXPECT_NEAR(raw->m_wbAsShot.m_redGain, 0.329 / 0.3127, 1e-12);
  EXPECT_NEAR(raw->m_wbAsShot2.m_blueGain, 0.329 / (1 - 0.3127 - 0.329), 1e-12);
  EXPECT_NEAR(raw->m_calibrationIlluminant1.m_kelvin, 6504, 5);
  EXPECT_TRUE(raw->m_exposureScale.m_valid);
  EXPECT_TRUE(raw->m_matrices[RAVE_RAWINFO_MATRIX_WORKING].m_matrix.IsIdentity());
  // The as-shot gains bring the D65 white (blue first: Z, Y, X) to grey,
  // and calibration 1 takes that grey to sRGB white.
  const RavZMatrix3& cal = raw->m_matrices[RAVE_RAWINFO_MATRIX_CALIBRATION1].m_matrix;
  ASSERT_TRUE(raw->m_matrices[RAVE_RAWINFO_MATRIX_CALIBRATION1].m_valid);
  const RavZVector3 w = RavEISGenerateXYZ::DefaultWhite();
  const RavZVector3 balanced(w.z * raw->m_wbAsShot.m_blueGain, w.y, w.x * raw->m_wbAsShot.m_redGain);
  EXPECT_NEAR(balanced.x, 1, 1e-12);
  EXPECT_NEAR(balanced.z, 1, 1e-12);
  const RavZVector3 rgb = cal.MultiplyVector(balanced);
  EXPECT_NEAR(rgb.x, 1, 1e-9);
  EXPECT_NEAR(rgb.y, 1, 1e-9);
  EXPECT_NEAR(rgb.z, 1, 1e-9);

  // The generator now gives XYZ: the white patch's pixel is its Z, Y, X
  // times 4095; lines through the input equal the generator's.
  const RavZRect band(0, 72, 1824, 74);
  ASSERT_EQ(input.OpenSequentialRead(&band, nullptr), 0);
  GenPixels line(1824);
  ASSERT_EQ(input.GetLine(line.data()), 0);
  const RavZVector3 white = chart->GetPatch(18);
  EXPECT_EQ(chart->GetPatchPixels()[18].ch[0], std::lround(4095 * white.z));
  EXPECT_EQ(chart->GetPatchPixels()[18].ch[2], std::lround(4095 * white.x));
  EXPECT_TRUE(GenSamePixel(line[44], chart->GetPatchPixels()[0]));
  EXPECT_TRUE(GenSamePixel(line[1779], chart->GetPatchPixels()[5]));
  EXPECT_EQ(input.CloseSequentialRead(), 0);
  EXPECT_EQ(input.CloseSequentialRead(), -1);

  // SetPresetMaxima with none: the generator's maxima.
  input.CloseStorage();
  ASSERT_EQ(input.SetPresetMaxima(nullptr), 0);
  ASSERT_EQ(input.OpenStorage("@macbeth", -2), 0);
  input.GetChannelInfo(&maxima);
  EXPECT_EQ(maxima, (RavZChannelInfo{{4095, 4095, 4095, 4095}}));
  // An empty request fails in the generator and leaves nothing open.
  const RavZRect outside(-100, -100, -50, -50);
  EXPECT_EQ(input.OpenSequentialRead(&outside, nullptr), -1);
  EXPECT_EQ(input.CloseSequentialRead(), -1);
  RavEImageHolder embedded;
  EXPECT_EQ(input.MakeEmbeddedImage(&embedded, nullptr, nullptr, 0xF00F1, -1), 0);
  EXPECT_FALSE(embedded);
}

}  // namespace
