/*
 * Checks matrices and vectors of run-time size: inverse, pseudo-inverses, transpose, products and
 * the handling of shapes that do not fit. Make builds the operands and ExpectEqual compares
 * results. Products read from right to left, x * y being y·x in usual notation, so the operands
 * look swapped in the checks.
 */
#include "RavZ/color/RavZMatrixN.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

RavZMatrixN Make(std::initializer_list<std::initializer_list<double>> rows) {
  RavZMatrixN m;
  const int32_t r = static_cast<int32_t>(rows.size());
  // The first row sets the width, so the list needs at least one row and no later row may be
  // longer.
  const int32_t c = static_cast<int32_t>(rows.begin()->size());
  EXPECT_EQ(m.Resize(r, c), 0);
  int32_t i = 0;
  for (const auto& row : rows) {
    int32_t j = 0;
    for (double v : row) m[i][j++] = v;
    ++i;
  }
  return m;
}

void ExpectEqual(const RavZMatrixN& a, const RavZMatrixN& b, double tol) {
  // The loops index both matrices by the size of a, so a mismatch must end the helper here.
  ASSERT_EQ(a.GetRowCount(), b.GetRowCount());
  ASSERT_EQ(a.GetColumnCount(), b.GetColumnCount());
  for (int32_t i = 0; i < a.GetRowCount(); ++i)
    for (int32_t j = 0; j < a.GetColumnCount(); ++j) EXPECT_NEAR(a[i][j], b[i][j], tol) << i << "," << j;
}

}  // namespace

TEST(RavZMatrixN, InverseStatusesAndPivoting) {
  RavZMatrixN out;
  // A zero first pivot forces a row exchange; the swap matrix is its own inverse.
  const RavZMatrixN swap = Make({{0, 1}, {1, 0}});
  ASSERT_EQ(swap.Inverse(&out), 0);
  ExpectEqual(out, swap, 0);
  // A singular matrix gives -10101, a non-square one -1.
  EXPECT_EQ(Make({{1, 2}, {2, 4}}).Inverse(&out), -10101);
  EXPECT_EQ(Make({{1, 2, 3}, {4, 5, 6}}).Inverse(&out), -1);
  // Regular, but the pivot lies below the threshold.
  EXPECT_EQ(Make({{1e-11, 0}, {0, 1}}).Inverse(&out), -10101);

  const RavZMatrixN a = Make({{4, 7, 2}, {3, 6, 1}, {2, 5, 3}});
  ASSERT_EQ(a.Inverse(&out), 0);
  RavZMatrixN id;
  // A column count of -1 makes the matrix square.
  ASSERT_EQ(id.Resize(3, -1), 0);
  ASSERT_EQ(id.SetIdentity(), 0);
  ExpectEqual(a * out, id, 1e-12);
  ExpectEqual(out * a, id, 1e-12);
}

TEST(RavZMatrixN, PseudoInversesGiveIdentityOnTheirSide) {
  const RavZMatrixN a = Make({{1, 2}, {3, 4}, {5, 7}});  // 3 x 2, rank 2
  RavZMatrixN p, id;
  ASSERT_EQ(id.Resize(2, -1), 0);
  id.SetIdentity();
  ASSERT_EQ(a.LeftPseudoInverse(&p), 0);
  // With p of 2 x 3, p·a is the 2 x 2 identity; a·p is 3 x 3 but has only rank 2, so it cannot be
  // one.
  EXPECT_EQ(p.GetRowCount(), 2);
  EXPECT_EQ(p.GetColumnCount(), 3);
  // Multiply(out, b) on x is b·x: this is p·a.
  ExpectEqual(a * p, id, 1e-12);

  RavZMatrixN t, q;
  a.Transpose(&t);  // 2 x 3
  ASSERT_EQ(t.RightPseudoInverse(&q), 0);
  ExpectEqual(q * t, id, 1e-12);  // t·q

  // A rank-deficient matrix fails and leaves out untouched.
  RavZMatrixN keep = Make({{9}});
  // The second column is twice the first, so the rank is 1.
  EXPECT_EQ(Make({{1, 2}, {2, 4}, {3, 6}}).LeftPseudoInverse(&keep), -10101);
  EXPECT_EQ(keep.GetRowCount(), 1);
  EXPECT_EQ(keep[0][0], 9);
}

TEST(RavZMatrixN, ShapesAndMismatches) {
  RavZMatrixN m;
  ASSERT_EQ(m.Resize(3, -1), 0);
  EXPECT_EQ(m.GetRowCount(), 3);
  EXPECT_EQ(m.GetColumnCount(), 3);
  EXPECT_EQ(m[2][2], 0);

  const RavZMatrixN a = Make({{1, 2, 3}, {4, 5, 6}});
  RavZVectorN v;
  v.Resize(2);
  v[0] = 1;
  v[1] = 2;
  const RavZVectorN r = a * v;  // v·a
  ASSERT_EQ(r.GetCount(), 3);
  // 1 * 1 + 2 * 4 = 9, and the last element is 1 * 3 + 2 * 6 = 15.
  EXPECT_EQ(r[0], 9);
  EXPECT_EQ(r[2], 15);
  RavZVectorN bad;
  bad.Resize(3);
  bad[0] = 1;
  // Three elements do not fit two rows: the result is a zero vector of the usual length, not an
  // error code.
  const RavZVectorN z = a * bad;
  ASSERT_EQ(z.GetCount(), 3);
  EXPECT_EQ(z[0], 0);
  EXPECT_EQ(a.Transpose(&m)->GetRowCount(), 3);
  EXPECT_EQ(m[2][1], 6);
  EXPECT_EQ(Make({{1, 2, 3}}).SetIdentity(), -1);
  const RavZVectorN s = v * 0.5;
  EXPECT_EQ(s[1], 1);
}
