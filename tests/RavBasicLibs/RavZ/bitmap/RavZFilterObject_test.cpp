/*
 * Checks one- and two-dimensional filter kernels with integer taps, from building them to
 * combining them. Gaussians and weight lists become taps whose sum is a power of two, and inverse
 * kernels are tested by convolving them with their source. Kernels are filled through pointers, so
 * the tests also look at what a refused call leaves in the target. The last tests cover copying
 * and reads outside a kernel.
 */
#include "RavZ/bitmap/RavZFilterObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {
constexpr double kE = 2.718281828459045;

std::vector<int32_t> Taps(const RavZFilterObject1D& k) {
  return std::vector<int32_t>(k.GetTaps(), k.GetTaps() + k.GetCount());
}
}  // namespace

TEST(RavZFilterObject1D, GaussianFromSigma) {
  EXPECT_EQ(RavZFilterGaussianTapCount(1, 0.01, kE, false), 5);
  RavZFilterObject1D k;
  ASSERT_EQ(RavZFilterObject1D::MakeGaussian(&k, 1, 0, 0.01, kE, false), 0);
  // The outer taps keep the Gaussian's ratios: 8002 / 13194 is about e^-0.5 and 1785 / 13194 about
  // e^-2. Twice 1785 plus twice 8002 plus 13194 is exactly 32768.
  EXPECT_EQ(Taps(k), (std::vector<int32_t>{1785, 8002, 13194, 8002, 1785}));
  EXPECT_EQ(k.GetSum(), 32768);
  EXPECT_EQ(k.GetCentre(), 2);
  const double sigma = RavZFilterGaussianSigma(5, 0.01, kE, false);
  // Sigma and tap count must agree in both directions: the sigma found for 5 taps has to give 5
  // taps again. An even count such as 4 has no middle tap, and the answer is -1.
  EXPECT_EQ(RavZFilterGaussianTapCount(sigma, 0.01, kE, false), 5);
  EXPECT_EQ(RavZFilterGaussianSigma(4, 0.01, kE, false), -1);
}

TEST(RavZFilterObject1D, BadParametersEndAtOnce) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A Gaussian never falls to 0 or below, and with base 1 each power stays 1, so a search for the
  // point where the curve drops under the threshold would have no end. The count must come back as
  // 0 instead.
  for (double t : {0.0, -1.0}) EXPECT_EQ(RavZFilterGaussianTapCount(1, t, kE, false), 0);
  EXPECT_EQ(RavZFilterGaussianTapCount(1, 0.01, 1.0, false), 0);
  EXPECT_EQ(RavZFilterGaussianTapCount(nan, 0.01, kE, false), 0);
  EXPECT_EQ(RavZFilterGaussianTapCount(1e9, 1e-9, kE, false), 0);  // past the cap
  RavZFilterObject1D k;
  EXPECT_EQ(RavZFilterObject1D::MakeGaussian(&k, 1, 0, 0, kE, false), -1);
  EXPECT_EQ(RavZFilterObject1D::MakeGaussian(&k, 1e9, 0, 1e-9, kE, false), -1);
}

TEST(RavZFilterObject1D, WeightsQuantiseToPowersOfTwo) {
  RavZFilterObject1D k;
  const std::vector<double> smooth = {1, 2, 3, 2, 1};
  ASSERT_EQ(k.SetWeights(smooth.data(), 5, -1), 0);
  EXPECT_EQ(k.GetSum(), 32768);
  // A strong negative lobe: absolute sum 5 x 32768 needs total 4096.
  const std::vector<double> sharp = {-1, 3, -1};
  // The weights add up to 1 and their absolute values to 5. With total 4096 the absolute sum is
  // 20480, below 32768; with 8192 it would already be 40960.
  ASSERT_EQ(k.SetWeights(sharp.data(), 3, -1), 0);
  EXPECT_EQ(k.GetSum(), 4096);
  const auto before = Taps(k);
  const std::vector<double> huge = {-100, 201, -100};  // absolute sum 401 x 32768
  EXPECT_EQ(k.SetWeights(huge.data(), 3, -1), -1);
  EXPECT_EQ(Taps(k), before);
  // Weights that cancel to 0 cannot be scaled to a positive total, so the call fails and the
  // earlier taps stay.
  const std::vector<double> zero = {1, -2, 1};
  EXPECT_EQ(k.SetWeights(zero.data(), 3, -1), -1);
  EXPECT_EQ(Taps(k), before);
  ASSERT_EQ(k.SetTaps(nullptr, 3, -1), 0);
  EXPECT_EQ(Taps(k), (std::vector<int32_t>{0, 0, 0}));
  // Three taps have the centres 0 to 2, so centre 3 is refused.
  EXPECT_EQ(k.SetTaps(nullptr, 3, 3), -1);
}

TEST(RavZFilterObject1D, InverseKernels) {
  RavZFilterObject1D g, inv;
  ASSERT_EQ(RavZFilterObject1D::MakeGaussian(&g, 1, 0, 0.01, kE, false), 0);
  ASSERT_EQ(g.GetCount(), 5);

  RavZFilterObject1D even;
  const int32_t four[] = {1, 2, 2, 1};
  ASSERT_EQ(even.SetTaps(four, 4, -1), 0);
  EXPECT_EQ(RavZFilterObject1D::MakeInverse(&inv, even, 0, 0.01), -1);
  EXPECT_EQ(RavZFilterObject1D::MakeInverse(&inv, even, -1, 0.01), -1);
  EXPECT_EQ(inv.GetCount(), 0);

  // With a fixed extra the inverse has n + 2 extra taps summing to the total,
  // and convolving it with the source comes near a unit impulse.
  ASSERT_EQ(RavZFilterObject1D::MakeInverse(&inv, g, 2, 0.01), 0);
  // Five source taps plus twice the extra of 2 make 9, with the centre at 4.
  ASSERT_EQ(inv.GetCount(), 9);
  EXPECT_EQ(inv.GetCentre(), 4);
  const int32_t sum = inv.GetSum();
  EXPECT_TRUE(sum >= 256 && sum <= 32768 && (sum & (sum - 1)) == 0) << sum;
  // Convolving 9 taps with 5 gives 9 + 5 - 1 = 13 values, and the centres 4 and 2 put the peak at
  // index 6. Both kernels are divided by their sums, so a perfect inverse would give 1 there and 0
  // elsewhere.
  std::vector<double> conv(13, 0.0);
  for (int32_t i = 0; i < 9; ++i)
    for (int32_t k = 0; k < 5; ++k)
      conv[i + k] += double(inv.GetTaps()[i]) / inv.GetSum() * g.GetTaps()[k] / g.GetSum();
  EXPECT_GT(conv[6], 0.9);
  for (int32_t i = 0; i < 13; ++i) {
    if (i == 6) continue;
    EXPECT_LT(std::fabs(conv[i]), 0.1) << i;
  }

  // The search keeps an inverse; it sharpens, so its centre outweighs the sum.
  ASSERT_EQ(RavZFilterObject1D::MakeInverse(&inv, g, -1, 0.01), 0);
  EXPECT_EQ(inv.GetCount() % 2, 1);
  EXPECT_GT(inv.GetTaps()[inv.GetCentre()], inv.GetSum());
}

TEST(RavZFilterObject2D, OuterProductAndConvolution) {
  RavZFilterObject1D g3, g5;
  const std::vector<double> w3 = {1, 2, 1}, w5 = {1, 4, 6, 4, 1};
  ASSERT_EQ(g3.SetWeights(w3.data(), 3, -1), 0);
  ASSERT_EQ(g5.SetWeights(w5.data(), 5, -1), 0);
  RavZFilterObject2D a, b, c;
  ASSERT_EQ(RavZFilterObject2D::MakeOuterProduct(&a, g3, g3), 0);
  ASSERT_EQ(RavZFilterObject2D::MakeOuterProduct(&b, g5, g5), 0);
  ASSERT_EQ(RavZFilterObject2D::MakeConvolution(&c, a, b), 0);
  int32_t w, h, cx, cy;
  c.GetSize(&w, &h);
  c.GetCentre(&cx, &cy);
  // Sizes add up less one, 3 + 5 - 1 = 7, and centres add up, 1 + 2 = 3.
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 7);
  EXPECT_EQ(cx, 3);
  EXPECT_EQ(cy, 3);
  EXPECT_EQ(c.GetSum(), 32768);
  RavZFilterObject2D empty;
  EXPECT_EQ(RavZFilterObject2D::MakeConvolution(&c, a, empty), -1);
}

TEST(RavZFilterObject1D, AssignAndUsability) {
  RavZFilterObject1D fresh;
  EXPECT_EQ(fresh.GetCount(), 0);
  EXPECT_EQ(fresh.GetSum(), 0);
  EXPECT_FALSE(fresh.IsUsable());
  RavZFilterObject1D g, copy;
  ASSERT_EQ(RavZFilterObject1D::MakeGaussian(&g, 0.7, -1, 0.005, 2.718281828459045, false), 0);
  EXPECT_EQ(g.GetCount(), 5);
  ASSERT_EQ(copy.Assign(g), 0);
  ASSERT_EQ(copy.GetCount(), 5);
  EXPECT_EQ(copy.GetSum(), g.GetSum());
  EXPECT_EQ(copy.GetCentre(), 2);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(copy.GetTaps()[i], g.GetTaps()[i]);
  // The copy must own its taps: equal values at a different address.
  EXPECT_NE(copy.GetTaps(), g.GetTaps());
  ASSERT_EQ(copy.Assign(copy), 0);
  EXPECT_EQ(copy.GetCount(), 5);
  // An empty kernel empties the copy.
  ASSERT_EQ(copy.Assign(fresh), 0);
  EXPECT_FALSE(copy.IsUsable());
}

TEST(RavZFilterObject2D, TapsOutsideTheKernelAreZero) {
  const int32_t taps[6] = {1, 2, 3, 4, 5, 6};
  RavZFilterObject2D k;
  ASSERT_EQ(k.SetTaps(taps, 3, 2, -1, -1), 0);
  // Taps are stored row by row, so (2, 1) in a kernel 3 wide is index 1 x 3 + 2 = 5, which holds
  // 6.
  EXPECT_EQ(k.GetTap(2, 1), 6);
  EXPECT_EQ(k.GetTap(0, 1), 4);
  for (auto [x, y] : {std::pair{-1, 0}, std::pair{3, 0}, std::pair{0, -1}, std::pair{0, 2}}) EXPECT_EQ(k.GetTap(x, y), 0);
  RavZFilterObject2D empty;
  EXPECT_EQ(empty.GetTap(0, 0), 0);
}
