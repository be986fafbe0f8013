// Spectra: tables, illuminants, chart patches, arithmetic, daylight synthesis.
#include "RavZ/color/RavZColorSpectre.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZInitialize.h"
#include "RavZ/foundation/RavZVector2.h"

namespace {

// Reduces an XYZ triple to its x and y chromaticity, so that spectra of very different power can
// be compared by colour alone.
RavZVector2 XY(const RavZVector3& v) {
  RavZVector2 xy;
  RavZColorCIE::XYZToXY(&xy, v);
  return xy;
}

TEST(RavZColorSpectre, NewSpectrumIsEmpty) {
  RavZColorSpectreObject s;
  // The default spectrum has one real sample at 380 between two guard samples one step of 5 nm
  // outside it, hence the count of 3.
  EXPECT_EQ(s.GetLowerGuard(), 375);
  EXPECT_EQ(s.GetUpperGuard(), 385);
  EXPECT_EQ(s.GetSamples().GetCount(), 3);
  // 370 lies outside the guards, 380 is on the sample and 383 falls between the sample and the
  // upper guard, so the lookup is tried in each of these positions.
  for (double l : {370.0, 380.0, 383.0}) EXPECT_EQ(s.GetValue(l), 0.0);
}

TEST(RavZColorSpectre, TablesReadTheirPublishedRows) {
  RavZVector3 c;
  RavZColorCIE::GetColorMatching(&c, 555);
  EXPECT_DOUBLE_EQ(c.x, 0.5120501);
  EXPECT_DOUBLE_EQ(c.y, 1.0);
  RavZColorCIE::GetColorMatching(&c, 830);
  EXPECT_DOUBLE_EQ(c.y, 0.00000045181);
  // One nanometre past 830 the result is zero; the last row is not held or extrapolated.
  RavZColorCIE::GetColorMatching(&c, 831);
  EXPECT_EQ(c.x + c.y + c.z, 0.0);
  // Columns by type code: A, C, D50, D55, D65, D75 at 380 and 780 nm.
  struct Row { int type; const char* name; double at380, at780; };
  for (const Row& r : {Row{0, "A", 9.80, 241.68}, Row{2, "C", 33.00, 59.10}, Row{3, "D50", 24.49, 78.27},
                       Row{4, "D55", 32.58, 71.82}, Row{5, "D65", 49.98, 63.38}, Row{6, "D75", 66.70, 58.32}}) {
    RavZString name;
    EXPECT_DOUBLE_EQ(RavZColorCIE::GetIlluminantPower(380, r.type, &name), r.at380) << r.name;
    EXPECT_DOUBLE_EQ(RavZColorCIE::GetIlluminantPower(780, r.type, nullptr), r.at780) << r.name;
    EXPECT_STREQ(static_cast<const char*>(name), r.name);
  }
  RavZString name;
  // Code 1 is a gap between A (0) and C (2): it yields zero power and an empty name instead of
  // falling through to a neighbour.
  EXPECT_EQ(RavZColorCIE::GetIlluminantPower(560, 1, &name), 0.0);
  EXPECT_TRUE(name.IsEmpty());
  EXPECT_DOUBLE_EQ(RavZColorCIE::GetChartReflectance(560, 18, &name), 0.887);
  EXPECT_STREQ(static_cast<const char*>(name), "white");
}

TEST(RavZColorSpectre, D65Illuminant) {
  RavZColorSpectreLight s;
  ASSERT_EQ(s.SetIlluminant(5, 380, 780, 5), 0);
  EXPECT_STREQ(static_cast<const char*>(s.GetName()), "D65");
  EXPECT_NEAR(s.GetValue(560), 100.0, 1e-12);
  // 378 lies between the zero guard at 375 and the first sample, 49.98 at 380. Linear
  // interpolation gives 49.98 * 3 / 5 = 29.988, so the spectrum ramps down over one step instead
  // of being cut off at 380.
  EXPECT_NEAR(s.GetValue(378), 29.988, 1e-9);
  EXPECT_EQ(s.GetValue(375), 0.0);
  EXPECT_EQ(s.GetValue(785), 0.0);
  RavZVector3 xyz;
  s.GetXYZ(&xyz);
  EXPECT_NEAR(xyz.x, 24.7988, 1e-4);
  EXPECT_NEAR(xyz.y, 26.0923, 1e-4);
  EXPECT_NEAR(xyz.z, 28.4089, 1e-4);
  EXPECT_NEAR(XY(xyz).x, 0.312721, 1e-6);
  EXPECT_NEAR(XY(xyz).y, 0.329033, 1e-6);
}

TEST(RavZColorSpectre, EachIlluminantHasItsChromaticity) {
  struct Row { int type; double x, y; };
  // D65 (code 5) is left out because the test above holds it to a tighter tolerance.
  for (const Row& r : {Row{0, 0.44757, 0.40745}, Row{2, 0.31006, 0.31616}, Row{3, 0.34567, 0.35850},
                       Row{4, 0.33242, 0.34743}, Row{6, 0.29902, 0.31485}}) {
    RavZColorSpectreLight s;
    ASSERT_EQ(s.SetIlluminant(r.type, 380, 780, 5), 0);
    RavZVector3 xyz;
    RavZVector2 xy = XY(*s.GetXYZ(&xyz));
    EXPECT_NEAR(xy.x, r.x, 5e-4) << r.type;
    EXPECT_NEAR(xy.y, r.y, 5e-4) << r.type;
  }
}

TEST(RavZColorSpectre, InvalidInputLeavesTheSpectrumUnchanged) {
  RavZColorSpectreLight s;
  ASSERT_EQ(s.SetIlluminant(5, 380, 780, 5), 0);
  // The accepted illuminant codes stop at 6 and leave out 1, while chart patches run from 0 to 23.
  // Both sides of the patch range are tried.
  EXPECT_EQ(s.SetIlluminant(1, 380, 780, 5), -1);
  EXPECT_EQ(s.SetIlluminant(7, 380, 780, 5), -1);
  EXPECT_EQ(s.SetChartPatch(24, 380, 780, 5), -1);
  EXPECT_EQ(s.SetChartPatch(-1, 380, 780, 5), -1);
  // Steps that would make the sample count infinite, NaN or huge.
  for (double step : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                      1e-4})
    EXPECT_EQ(s.SetSampling(380, 780, step, nullptr), -1) << step;
  // A bad step is refused on this path too, before the name or the samples are replaced. The
  // checks that follow would show a half-finished update.
  EXPECT_EQ(s.SetIlluminant(5, 380, 780, 0.0), -1);
  EXPECT_STREQ(static_cast<const char*>(s.GetName()), "D65");
  // 380 to 780 in steps of 5 is 400 / 5 + 1 = 81 samples, and the two guards make 83.
  EXPECT_EQ(s.GetSamples().GetCount(), 83);
  EXPECT_NEAR(s.GetValue(560), 100.0, 1e-12);
  RavZColorSpectreObject bands[1];
  EXPECT_EQ(RavZColorSpectreMakeGaussianBands(bands, 1, 430, 780, false, 380, 780, 5), -1);
}

TEST(RavZColorSpectre, ChartPatchAndArithmetic) {
  RavZColorSpectreObject white;
  ASSERT_EQ(white.SetChartPatch(18, 380, 780, 5), 0);
  EXPECT_STREQ(static_cast<const char*>(white.GetName()), "white");
  RavZColorSpectreLight d65;
  d65.SetIlluminant(5, 380, 780, 5);
  // The product is taken wavelength by wavelength: at 560 nm the light's 100 times the patch's
  // 0.887 gives 88.7.
  RavZColorSpectreLight reflected = d65 * white;
  EXPECT_NEAR(reflected.GetValue(560), 88.7, 1e-9);
  RavZColorSpectreObject half = d65 * 0.5;
  EXPECT_NEAR(half.GetValue(560), 50.0, 1e-9);

  RavZColorSpectreObject a, b;
  // The operands differ in both range and step. The sum has to cover the union, 380 to 780 with
  // guards at 375 and 785, and take the finer step of 5, or detail of b would be lost.
  a.SetGaussian(450, 30, false, 380, 500, 10);
  b.SetGaussian(600, 30, false, 450, 780, 5);
  RavZColorSpectreObject sum = a + b;
  EXPECT_EQ(sum.GetStep(), 5);
  EXPECT_EQ(sum.GetLowerGuard(), 375);
  EXPECT_EQ(sum.GetUpperGuard(), 785);
  // 455 and 475 fall between the 10 nm samples of a, so a must be interpolated there. 380 lies
  // below b's first sample at 450, and 600 and 780 lie past a's last one at 500.
  for (double l : {380.0, 455.0, 475.0, 600.0, 780.0})
    EXPECT_NEAR(sum.GetValue(l), a.GetValue(l) + b.GetValue(l), 1e-12) << l;
}

// The measured chart table against its source: the rows at 380, 560 and 780 nm
// and a mid-spectrum row (450 nm, where a table reduced to a few rows and
// interpolated is furthest off), every patch through SetChartPatch.
TEST(RavZColorSpectre, ChartPatchesReadTheMeasuredTable) {
  // One wavelength with its reflectances. The array index is the patch number that SetChartPatch
  // takes, in the same order as the names below.
  struct Row { double nm; double r[24]; };
  const Row rows[] = {
      {380, {0.048, 0.103, 0.113, 0.048, 0.123, 0.110, 0.053, 0.099, 0.096, 0.101, 0.056, 0.060,
             0.069, 0.055, 0.052, 0.054, 0.118, 0.093, 0.153, 0.150, 0.138, 0.113, 0.074, 0.032}},
      {450, {0.053, 0.224, 0.331, 0.058, 0.434, 0.375, 0.052, 0.387, 0.129, 0.144, 0.075, 0.067,
             0.335, 0.070, 0.049, 0.055, 0.298, 0.352, 0.886, 0.588, 0.362, 0.205, 0.095, 0.035}},
      {560, {0.087, 0.295, 0.183, 0.137, 0.201, 0.436, 0.297, 0.090, 0.108, 0.055, 0.513, 0.512,
             0.043, 0.281, 0.050, 0.660, 0.106, 0.141, 0.887, 0.584, 0.359, 0.203, 0.093, 0.033}},
      {780, {0.421, 0.734, 0.120, 0.341, 0.487, 0.296, 0.582, 0.316, 0.540, 0.467, 0.404, 0.639,
             0.204, 0.112, 0.664, 0.710, 0.752, 0.214, 0.879, 0.550, 0.325, 0.183, 0.083, 0.032}},
  };
  const char* const names[24] = {
      "dark skin", "light skin", "blue sky", "foliage", "blue flower", "bluish green", "orange", "purplish blue",
      "moderate red", "purple", "yellow green", "orange yellow", "blue", "green", "red", "yellow",
      "magenta", "cyan", "white", "neutral 8", "neutral 6.5", "neutral 5", "neutral 3.5", "black"};
  for (int patch = 0; patch < 24; ++patch) {
    RavZColorSpectreObject s;
    ASSERT_EQ(s.SetChartPatch(patch, 380, 780, 5), 0) << patch;
    EXPECT_STREQ(static_cast<const char*>(s.GetName()), names[patch]);
    for (const Row& row : rows) {
      // The table is read directly here, and through a sampled spectrum in the next check. The
      // four wavelengths lie on the 5 nm grid (450 = 380 + 14 * 5), so interpolation adds no more
      // than rounding error.
      EXPECT_DOUBLE_EQ(RavZColorCIE::GetChartReflectance(row.nm, patch, nullptr), row.r[patch])
          << patch << " at " << row.nm;
      EXPECT_NEAR(s.GetValue(row.nm), row.r[patch], 1e-12) << patch << " at " << row.nm;
    }
  }
  // The white patch under D65: the sum over the measured rows (computed from
  // the source table with the engine's colour-matching and D65 tables).
  RavZColorSpectreObject white;
  ASSERT_EQ(white.SetChartPatch(18, 380, 780, 5), 0);
  RavZColorSpectreLight d65;
  ASSERT_EQ(d65.SetIlluminant(5, 380, 780, 5), 0);
  RavZVector3 xyz;
  (d65 * white).GetXYZ(&xyz);
  // As a plausibility check, Y of the bare light is 26.0923, and 23.1501 / 26.0923 is about 0.887,
  // close to the patch's reflectance at 560 nm.
  EXPECT_NEAR(xyz.x, 21.953397149742553, 1e-9);
  EXPECT_NEAR(xyz.y, 23.15005927278476, 1e-9);
  EXPECT_NEAR(xyz.z, 24.900541372483374, 1e-9);
}

TEST(RavZColorSpectre, DaylightSynthesis) {
  RavZInitialize();
  RavZColorSpectreLight s;
  // The -10 does not come out as the tint. The name checked below carries 0.003265, which is the
  // tint of the daylight locus point at 6500 K.
  ASSERT_EQ(s.SetDaylight(6500, -10, 380, 780, 5), 0);
  RavZVector3 xyz;
  s.GetXYZ(&xyz);
  EXPECT_NEAR(xyz.y, 2115.3546, 2e-3);
  RavZVector2 xy = XY(xyz);
  EXPECT_NEAR(xy.x, 0.312779, 1e-6);
  EXPECT_NEAR(xy.y, 0.329183, 1e-6);
  double tint = 0;
  RavZVector2 locus;
  RavZColorCIE::DaylightLocusXY(&locus, 6500);
  double k = 0;
  // The call also writes a temperature to k, which is not checked. Only the tint goes into the
  // expected name.
  RavZColorCIE::XYToTemp(&k, locus, &tint);
  EXPECT_NEAR(tint, 0.003265, 1e-6);
  RavZString expected;
  // The name is compared character by character, so widths and decimals must match. The text here
  // is "Daylight - 6500.000K(DBB=0.003265)".
  expected.Format("Daylight - %8.3fK(DBB=%8.6f)", 6500.0, tint);
  EXPECT_STREQ(static_cast<const char*>(s.GetName()), static_cast<const char*>(expected));
  RavZVector3 target;
  // Rebuilds XYZ from the locus chromaticity and the expected Y. Agreement within one part in a
  // million shows that the synthesised spectrum integrates back to the point it was made for.
  RavZColorCIE::XYToXYZ(&target, RavZVector3(locus.x, locus.y, 2115.35460460248));
  EXPECT_NEAR(xyz.x, target.x, 1e-6 * target.x);
  EXPECT_NEAR(xyz.y, target.y, 1e-6 * target.y);
  EXPECT_NEAR(xyz.z, target.z, 1e-6 * target.z);
}

}  // namespace
