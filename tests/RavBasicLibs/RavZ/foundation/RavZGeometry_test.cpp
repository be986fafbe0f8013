// Rounding, tolerance, rectangle, vector and matrix behaviour.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZPixel64.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZRectW.h"
#include "RavZ/foundation/RavZTiffExifRational.h"
#include "RavZ/foundation/RavZVector2.h"
#include "RavZ/foundation/RavZVector3.h"

namespace {

// NaN and infinity have no int32_t counterpart, and converting them directly is undefined in C++,
// so the rounding functions have to catch them before their cast.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Half up means floor(x + 0.5): -2.5 becomes floor(-2.0) = -2, not -3. The case
// 0.49999999999999994 gives 1 because adding 0.5 already rounds to 1.0 in double arithmetic.
// 2147483646.5 reaches INT32_MAX exactly, while -2147483648.7 floors to one below INT32_MIN and
// has to be clamped.
TEST(RavZRounding, SignedRoundingIsHalfUpAndSaturates) {
  struct Case {
    double x;
    int32_t want;
  } cases[] = {{2.5, 3},         {-2.5, -2},          {-0.5, 0},           {0.49999999999999994, 1},
               {3e9, INT32_MAX}, {-3e9, INT32_MIN},   {2147483646.5, INT32_MAX},
               {-2147483648.7, INT32_MIN}, {-2147483649.0, INT32_MIN}, {kInf, INT32_MAX},
               {-kInf, INT32_MIN}, {kNaN, 0}, {-1.5, -1}, {1e-300, 0}};
  for (const Case& c : cases) EXPECT_EQ(RavZRound(c.x), c.want) << c.x;
}

// The Round functions add a half before cutting, while RavZClampU16 just cuts, so 1.9 gives 1
// there. The Floor and Ceil forms allow for a small error: 1e-11 still has the ceiling 0.
TEST(RavZRounding, UnsignedRoundingClampsAndNaNIsZero) {
  EXPECT_EQ(RavZRoundU8(255.49), 255);
  EXPECT_EQ(RavZRoundU8(255.5), 255);
  EXPECT_EQ(RavZRoundU8(254.5), 255);
  EXPECT_EQ(RavZRoundU8(-0.6), 0);
  EXPECT_EQ(RavZRoundU8(0.5), 1);
  EXPECT_EQ(RavZRoundU8(1e30), 255);
  EXPECT_EQ(RavZRoundU16(65534.5), 65535);
  EXPECT_EQ(RavZRoundU16(70000.0), 65535);
  EXPECT_EQ(RavZRoundU16(-1e30), 0);
  EXPECT_EQ(RavZClampU16(-0.5), 0);
  EXPECT_EQ(RavZClampU16(70000.0), 65535);
  EXPECT_EQ(RavZClampU16(1.9), 1);
  EXPECT_EQ(RavZClampU16(65535.0), 65535);
  EXPECT_EQ(RavZRoundU32(4294967294.4), 4294967294u);
  EXPECT_EQ(RavZRoundU32(5e9), 4294967295u);
  EXPECT_EQ(RavZRoundU32(-kInf), 0u);
  EXPECT_EQ(RavZFloorToU16(65535.99), 65535);
  EXPECT_EQ(RavZFloorToU16(2.9999999999999), 3);
  EXPECT_EQ(RavZCeilToU16(0.00000000001), 0);
  EXPECT_EQ(RavZCeilToU16(65534.2), 65535);
  EXPECT_EQ(RavZCeilToU16(1e9), 65535);
  EXPECT_EQ(RavZCeilToU16(-5.0), 0);
  EXPECT_EQ(RavZCeilToU16(2.5), 3);
  for (double nan : {kNaN, -kNaN}) {
    EXPECT_EQ(RavZRoundU8(nan), 0);
    EXPECT_EQ(RavZRoundU16(nan), 0);
    EXPECT_EQ(RavZClampU16(nan), 0);
    EXPECT_EQ(RavZRoundU32(nan), 0u);
    EXPECT_EQ(RavZFloorEps(nan), 0);
    EXPECT_EQ(RavZCeilEps(nan), 0);
    EXPECT_EQ(RavZFloorToU16(nan), 0);
    EXPECT_EQ(RavZCeilToU16(nan), 0);
  }
}

TEST(RavZRounding, EpsFloorsAndCeilingsMatchTheLibraryOutsideTheBias) {
  EXPECT_EQ(RavZFloorEps(2.9999999999999), 3);
  EXPECT_EQ(RavZCeilEps(3.00000000001), 3);
  EXPECT_EQ(RavZFloorEps(-0.5), -1);
  EXPECT_EQ(RavZCeilEps(-0.5), 0);
  EXPECT_EQ(RavZCeilEps(-2147483648.5), INT32_MIN);
  EXPECT_EQ(RavZFloorEps(1e12), INT32_MAX);
  // The truncating fast path agrees with floor/ceil over a spread of values.
  uint64_t s = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // The upper 53 bits fit a double exactly. Dividing by 2^53 gives a number from 0 up to but
    // excluding 1, which is then spread over -2e9 to 2e9, inside the int32_t range.
    double x = (static_cast<double>(s >> 11) / 9007199254740992.0 - 0.5) * 4.0e9;
    // Random values hardly ever fall on a tie, so each third one is moved to an exact half. An x
    // of -7.3 rounds to -7 and becomes -7.5 or -6.5, for which half up expects -7 and -6.
    if (i % 3 == 0) x = std::round(x) + (i % 2 ? 0.5 : -0.5);
    double f = std::floor(x + 0.5);
    int32_t want = f < -2147483648.0 ? INT32_MIN : f > 2147483647.0 ? INT32_MAX : static_cast<int32_t>(f);
    ASSERT_EQ(RavZRound(x), want) << x;
    double c = std::ceil(x - 1e-10);
    want = c < -2147483648.0 ? INT32_MIN : c > 2147483647.0 ? INT32_MAX : static_cast<int32_t>(c);
    ASSERT_EQ(RavZCeilEps(x), want) << x;
  }
}

// A tolerance of -1 selects the default. The results fit 1e-10 scaled by the size of the numbers,
// with 1e-10 as the least: near 1000 the band is 1e-7, so a difference of 5e-8 passes and 2e-7
// fails.
TEST(RavZTolerance, Cases) {
  EXPECT_TRUE(RavZEqualTol(1e-11, 0, -1));
  EXPECT_FALSE(RavZEqualTol(2e-10, 0, -1));
  EXPECT_TRUE(RavZEqualTol(1000.00000005, 1000, -1));
  EXPECT_FALSE(RavZEqualTol(1000.0000002, 1000, -1));
  EXPECT_TRUE(RavZEqualRel(0, 0, 0.5));
  EXPECT_FALSE(RavZEqualRel(1e-300, 0, 0.5));
  EXPECT_TRUE(RavZEqualRel(1.05, 1.0, 0.1));
  EXPECT_FALSE(RavZEqualRel(1.0000001, 1.0, 0));
  EXPECT_FALSE(RavZIsPositive(5e-11, -1));
  EXPECT_TRUE(RavZIsPositive(2e-10, -1));
  EXPECT_TRUE(RavZIsNonNegative(-5e-11, -1));
  EXPECT_FALSE(RavZIsNonNegative(-2e-10, -1));
  EXPECT_TRUE(RavZIsZero(-1e-10, -1));
  EXPECT_FALSE(RavZIsNegative(-1e-11, -1));
  EXPECT_TRUE(RavZIsNegative(-2e-10, -1));
  EXPECT_FALSE(RavZIsNegative(0, -1));
  EXPECT_FALSE(RavZIsNegative(-0.5, 1.0));
  EXPECT_FALSE(RavZIsNegative(std::nan(""), -1));
  EXPECT_TRUE(RavZInRangeRel(0, 10.0000000001, 10, -1));
  EXPECT_FALSE(RavZInRangeRel(0, 10.01, 10, -1));
  EXPECT_TRUE(RavZIsSmallNonNegative(0, -1));
  // The lower side has no tolerance here, unlike RavZIsNonNegative, which accepts -5e-11.
  EXPECT_FALSE(RavZIsSmallNonNegative(-1e-20, -1));
  EXPECT_EQ(RavZClamp(5, 1, 3), 5);  // lo wins when lo > hi
  EXPECT_EQ(RavZClamp(0, 1, 3), 1);
}

// Operator & and IntersectRects treat a shared edge differently. The operator collapses the
// zero-width result to the default rectangle, while IntersectRects reports success and keeps the
// edge at x = 10.
TEST(RavZRect, IntersectionAndContainment) {
  RavZRect a(0, 0, 10, 10);
  RavZRect touch(10, 0, 20, 10);
  EXPECT_EQ(a & touch, RavZRect());
  RavZRect r;
  EXPECT_TRUE(r.IntersectRects(a, touch));
  EXPECT_EQ(r, RavZRect(10, 0, 10, 10));
  EXPECT_FALSE(r.IntersectRects(a, RavZRect(11, 0, 20, 10)));
  EXPECT_EQ(r, RavZRect());
  EXPECT_EQ(a & RavZRect(5, 5, 20, 20), RavZRect(5, 5, 10, 10));
  EXPECT_TRUE(a.Contains(a));
  EXPECT_FALSE(a.Contains(RavZRect(0, 0, 11, 10)));
  EXPECT_TRUE(RavZRect(0, 0, 0, 0) == RavZRect());
  RavZRect u(0, 0, 0, 0);
  // A zero-size rectangle still takes part in the union with its corner, so (0, 0) pulls the
  // result out to the origin.
  EXPECT_EQ(u |= RavZRect(5, 5, 10, 10), RavZRect(0, 0, 10, 10));
  EXPECT_EQ(RavZRect(5, 5, 5, 9) | RavZRect(5, 5, 5, 7), RavZRect());
  RavZRect m = a + RavZPoint(3, -2);
  EXPECT_EQ(m, RavZRect(3, -2, 13, 8));
  EXPECT_EQ(m - RavZPoint(3, -2), a);
  RavZPoint c, br;
  RavZRect(-5, -5, 0, 2).GetCenter(&c);
  // The half extent is cut and then added to the corner: width 5 gives -5 + 2 = -3 and height 7
  // gives -5 + 3 = -2. Halving the sum of the edges and cutting that would give -2 and -1 instead.
  EXPECT_EQ(c, RavZPoint(-3, -2));  // halves truncate towards zero
  a.GetBottomRight(&br);
  EXPECT_EQ(br, RavZPoint(10, 10));
  // Left and top go down, right and bottom go up. The excess of 1e-13 over 9 counts as rounding
  // error, so it does not add another row.
  r.SetFromRectW(RavZRectW(0.2, 0.2, 9.5, 9.0000000000001));
  EXPECT_EQ(r, RavZRect(0, 0, 10, 9));
}

TEST(RavZRectW, EmptinessAndContainment) {
  EXPECT_TRUE(RavZRectW(0, 0, 1e-11, 1).IsEmpty());
  EXPECT_FALSE(RavZRectW(0, 0, 1e-9, 1).IsEmpty());
  EXPECT_TRUE(RavZRectW(0, 0, 1, 0.5e-10).IsEmpty());
  RavZRectW w(1, 2, 3, 4);
  // Containment is half-open: the left and top edges belong to the rectangle, the right edge at 3
  // and the bottom edge at 4 do not.
  EXPECT_TRUE(w.ContainsPoint(1, 2));
  EXPECT_FALSE(w.ContainsPoint(3, 3));
  EXPECT_FALSE(w.ContainsPoint(2, 4));
}

TEST(RavZMatrix3, InverseAndIdentity) {
  RavZMatrix3 eq(RavZVector3(1, 2, 3), RavZVector3(1, 2, 3), RavZVector3(0, 1, 5));
  RavZMatrix3 out(RavZVector3(7, 7, 7), RavZVector3(), RavZVector3());
  EXPECT_EQ(eq.Inverse(&out), -10101);
  EXPECT_EQ(out.m[0][0], 7);  // untouched
  ASSERT_EQ(RavZMatrix3Identity.Inverse(&out), 0);
  EXPECT_TRUE(out == RavZMatrix3Identity);
  EXPECT_TRUE(out.IsIdentity());
  // A tiny determinant is not a singular one: 1e-300 must still invert, to 1e100 on the diagonal.
  // A fixed threshold such as 1e-10 would reject this matrix.
  RavZMatrix3 tiny(RavZVector3(1e-100, 0, 0), RavZVector3(0, 1e-100, 0), RavZVector3(0, 0, 1e-100));
  EXPECT_EQ(tiny.Determinant(), 1e-300);
  ASSERT_EQ(tiny.Inverse(&out), 0);
  EXPECT_EQ(out.m[1][1], 1e100);
  RavZMatrix3 a(RavZVector3(2, 1, 0), RavZVector3(0, 3, 1), RavZVector3(1, 0, 4));
  ASSERT_EQ(a.Inverse(&out), 0);
  EXPECT_TRUE((a * out).IsIdentity());
  RavZMatrix3 sat;
  RavZMat3SetSaturation(&sat, 1);
  EXPECT_TRUE(sat.IsIdentity());
  RavZMat3SetSaturation(&sat, -3);
  EXPECT_DOUBLE_EQ(sat.m[0][0], sat.m[1][2]);
  EXPECT_EQ(RavZMatrix3().IsIdentity(), false);
}

TEST(RavZMatrix3, InterpolateByDistance) {
  RavZMatrix3 ms[3];
  RavZVector2 ps[3] = {RavZVector2(0, 0), RavZVector2(1, 0), RavZVector2(0, 1)};
  for (int i = 0; i < 3; ++i) RavZMat3SetSaturation(&ms[i], 0.3 * i + 0.1);
  RavZMatrix3 out;
  // The target lies on the second point. Its distance is 0, which an inverse-distance weight
  // cannot divide by, so that point's matrix has to come back unchanged.
  ASSERT_EQ(RavZMat3InterpolateByDistance(&out, RavZVector2(1, 0), ms, ps, 3), 0);
  EXPECT_TRUE(out == ms[1]);
  RavZMatrix3 keep = RavZMatrix3Identity;
  EXPECT_EQ(RavZMat3InterpolateByDistance(&keep, RavZVector2(), ms, ps, 0), -1);
  EXPECT_TRUE(keep == RavZMatrix3Identity);
  // No weight buffer: -1 and out untouched.
  std::vector<RavZMatrix3> many(40, ms[0]);
  std::vector<RavZVector2> at(40);
  // No point coincides with the target (0, 0), so an exact hit cannot answer the call before
  // weights are needed.
  for (int i = 0; i < 40; ++i) at[i] = RavZVector2(i + 1, 0);
  RavZBufferSetAllocFailHook([](size_t) { return true; });
  // The status is kept and the hook removed before the checks run, so that the refusal applies to
  // this one call.
  const int16_t failed = RavZMat3InterpolateByDistance(&keep, RavZVector2(), many.data(), at.data(), 40);
  RavZBufferSetAllocFailHook(nullptr);
  EXPECT_EQ(failed, -1);
  EXPECT_TRUE(keep == RavZMatrix3Identity);
  // Equal distances give the plain mean.
  ASSERT_EQ(RavZMat3InterpolateByDistance(&out, RavZVector2(1, 1), ms, ps, 3), 0);
  // The squared distances from (1, 1) are 2, 1 and 1, so weights of one over the squared distance
  // are 0.5, 1 and 1, with the sum 2.5. The first matrix therefore counts half as much as each of
  // the others.
  EXPECT_NEAR(out.m[0][0], (ms[0].m[0][0] * 0.5 + ms[1].m[0][0] + ms[2].m[0][0]) / 2.5, 1e-15);
}

TEST(RavZVector, Basics) {
  EXPECT_TRUE(RavZVector2(0, 0).Normalize() == RavZVector2(0, 0));
  EXPECT_TRUE(RavZVector2(3, 4).Normalize() == RavZVector2(3, 4) * (1.0 / 5.0));
  RavZVector2 v(0, 0);
  v.NormalizeInPlace();
  EXPECT_TRUE(v == RavZVector2(0, 0));
  EXPECT_EQ(RavZVector2(0, 0).GetAngle(), 0);
  RavZVector3 z;
  z.Normalize();
  EXPECT_TRUE(z == RavZVector3());
  EXPECT_TRUE(RavZVector3(1, 0, 0).NearlyEquals(RavZVector3(1 + 1e-11, 0, 0)));
  EXPECT_FALSE(RavZVector3(0, 0, 0).NearlyEquals(RavZVector3(1e-300, 0, 0)));
  // A first vector of infinite or undefined length equals only the same
  // coordinates (its band 1e-10 * |a| would take in every vector).
  const double inf = HUGE_VAL, nan = std::nan("");
  struct Case {
    double ax, ay, bx, by;
    bool equal;
  };
  for (const Case& c : {Case{inf, 0, 1, 0, false}, Case{inf, 0, inf, 0, true}, Case{inf, 1, inf, 2, false},
                        Case{-inf, 5, inf, 5, false}, Case{inf, nan, 1, 1, false}, Case{nan, 0, nan, 0, false},
                        Case{1e308, 1e308, 1e308, 1e308, true}}) {
    // Infinity minus infinity is NaN, so equal infinite coordinates have to be compared directly,
    // and NaN equals nothing, not even itself. The squares of 1e308 overflow, yet that pair must
    // still be equal.
    EXPECT_EQ(RavZVector2(c.ax, c.ay).NearlyEquals(RavZVector2(c.bx, c.by)), c.equal) << c.ax << " " << c.ay;
    EXPECT_EQ(RavZVector3(c.ax, c.ay, 0).NearlyEquals(RavZVector3(c.bx, c.by, 0)), c.equal) << c.ax << " " << c.ay;
    // A finite b never equals an a of infinite length either way round.
    if (!std::isfinite(std::hypot(c.ax, c.ay)) && std::isfinite(c.bx) && std::isfinite(c.by)) {
      EXPECT_FALSE(RavZVector2(c.bx, c.by).NearlyEquals(RavZVector2(c.ax, c.ay)));
    }
  }
  EXPECT_TRUE(RavZVector3(1, 0, 0).Cross(RavZVector3(0, 1, 0)) == RavZVector3(0, 0, 1));
  double s = 0, c = 0;
  RavZSinCos(-3.0, &s, &c);
  EXPECT_LT(s, 0);
  EXPECT_NEAR(s, std::sin(-3.0), 1e-12);
}

TEST(RavZValueRecords, PixelAndRationals) {
  _RAVZPIXEL64 p;
  EXPECT_EQ(p.ch[3], 65535);
  EXPECT_EQ(p.ch[0], 0);
  RavZTiffExifRational r{3, 0};
  EXPECT_EQ(r.GetValue(), 0.0);
  // Values are stored over the denominator 65536, so 1.5 becomes 98304. The unsigned record cannot
  // hold -1 and gets the denominator 0, while the signed one stores -0.5 as -32768 / 65536.
  r.SetDouble(1.5);
  EXPECT_EQ(r.numerator, 98304u);
  EXPECT_EQ(r.denominator, 65536u);
  EXPECT_EQ(r.GetValue(), 1.5);
  r.SetDouble(-1);
  EXPECT_EQ(r.denominator, 0u);
  RavZTiffExifSrational sr{};
  sr.SetDouble(-0.5);
  EXPECT_EQ(sr.numerator, -32768);
  EXPECT_EQ(sr.denominator, 65536);
}

// Vector and matrix results printed as the exact bits of each double.  The
// inputs go through a volatile so that no compiler folds them at build time.
std::string GoldenText() {
  volatile double seed = 0.7310585786300049;
  double b = seed;
  std::ostringstream os;
  // Copying the bytes with memcpy reads the bit pattern without breaking the aliasing rules.
  // Sixteen zero-padded hex digits show a change in the last bit that a short decimal print could
  // hide.
  auto put = [&os](const char* name, double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    char line[64];
    std::snprintf(line, sizeof line, " %016" PRIx64, u);
    os << name << line << "\n";
  };
  // The names, their order and the expressions all enter the compared text, so adding or moving a
  // put call needs a new golden file.
  RavZVector2 v2(b * 3.1, -b / 7.0);
  RavZVector2 n2 = v2.Normalize();
  put("v2.normalize.x", n2.x);
  put("v2.normalize.y", n2.y);
  RavZVector2 d2 = v2 / 3.3;
  put("v2.div.x", d2.x);
  put("v2.div.y", d2.y);
  put("v2.angle", v2.GetAngle());
  RavZVector2 rot = v2.Rotate(b);
  put("v2.rotate.x", rot.x);
  put("v2.rotate.y", rot.y);
  RavZVector2 pol = v2.ToPolar();
  put("v2.polar.r", pol.x);
  RavZVector2 back = pol.FromPolar();
  put("v2.frompolar.x", back.x);
  put("v2.frompolar.y", back.y);
  RavZVector3 v3(b, b * b, 1.0 / b);
  RavZVector3 w3(-b * 2.0, 0.3, b + 1.0);
  RavZVector3 cr = v3.Cross(w3);
  put("v3.cross.x", cr.x);
  put("v3.cross.y", cr.y);
  put("v3.cross.z", cr.z);
  // Normalize and /= change a RavZVector3 in place; working on copies leaves v3 as it is for the
  // matrix m below.
  RavZVector3 nv = v3;
  nv.Normalize();
  put("v3.normalize.z", nv.z);
  RavZVector3 dv = v3;
  dv /= 9.1;
  put("v3.div.y", dv.y);
  RavZMatrix3 m(v3, w3, RavZVector3(0.25, b, -1.5));
  RavZMatrix3 inv;
  if (m.Inverse(&inv) != 0) return "singular";
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      char name[32];
      std::snprintf(name, sizeof name, "m.inverse.%d%d", i, j);
      put(name, inv.m[i][j]);
    }
  RavZMatrix3 prod = m * inv.Transpose();
  put("m.product.11", prod.m[1][1]);
  RavZVector3 mv = m.MultiplyVector(w3);
  put("m.vector.x", mv.x);
  RavZMatrix3 q = m;
  RavZMat3Divide(&q, 3.7);
  put("m.divide.22", q.m[2][2]);
  RavZMatrix3 mats[2] = {m, inv};
  RavZVector2 pts[2] = {RavZVector2(0, 0), RavZVector2(b, 1)};
  RavZMatrix3 blend;
  RavZMat3InterpolateByDistance(&blend, RavZVector2(0.2, b), mats, pts, 2);
  put("blend.01", blend.m[0][1]);
  put("blend.20", blend.m[2][0]);
  RavZMat3SetSaturation(&q, b);
  put("saturation.01", q.m[0][1]);
  return os.str();
}

TEST(RavZGolden, VectorAndMatrixBitsMatchTheGoldenFile) {
  const std::filesystem::path golden =
      std::filesystem::path(__FILE__).parent_path() / "data" / "geometry_golden.txt";
  const std::string got = GoldenText();
  // Having the variable set, even to an empty string, rewrites the file before it is read, so that
  // run compares the text with itself. The temporary stream closes at the end of its statement,
  // which flushes the bytes before the file is opened again.
  if (std::getenv("RAV_WRITE_GOLDEN")) {
    std::ofstream(golden) << got;
  }
  std::ifstream in(golden);
  ASSERT_TRUE(in) << golden;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str());
}

}  // namespace
