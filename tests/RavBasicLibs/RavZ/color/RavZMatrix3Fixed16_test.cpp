/*
 * Checks the fixed-point form of a 3x3 matrix, in which 1.0 is 65536: first the conversion from
 * doubles, then the rounding of Transform and the saturation of TransformRaw.
 */
#include "RavZ/color/RavZMatrix3Fixed16.h"

#include <gtest/gtest.h>

TEST(RavZMatrix3Fixed16, FillAndTransform) {
  RavZMatrix3 id;
  id.SetIdentity();
  RavZMatrix3Fixed16 f;
  RavZMatrix3ToFixed16(&f, id);
  const int32_t want[9] = {65536, 0, 0, 0, 65536, 0, 0, 0, 65536};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(f.c[i], want[i]);
  int32_t a, b, c;
  f.Transform(a, b, c, 1000, 2000, 3000);
  EXPECT_EQ(a, 1000);
  EXPECT_EQ(c, 3000);

  // Triple j component k lands in c[3k + j]; elements out of range keep
  // the slot.
  RavZMatrix3 m;
  m.m[1][0] = 0.5;
  m.m[2][0] = -1.25;
  // 40000 * 65536 is beyond int32_t, so c[0] keeps the 65536 left from the identity.
  m.m[0][0] = 40000.0;
  RavZMatrix3ToFixed16(&f, m);
  EXPECT_EQ(f.c[0], 65536);
  EXPECT_EQ(f.c[1], 32768);
  EXPECT_EQ(f.c[2], -81920);

  RavZMatrix3Fixed16 g;
  g.c[0] = 655360;
  // The product 655360 * 65535 needs more than 32 bits before it is scaled down.
  g.Transform(a, b, c, 65535, 0, 0);
  EXPECT_EQ(a, 655350);
  g.Transform(a, b, c, 8192, 0, 0);
  EXPECT_EQ(a, 81920);
  g.c[0] = 32768;
  g.Transform(a, b, c, 3, 0, 0);
  // Halves round upwards: 1.5 gives 2 and -1.5 gives -1.
  EXPECT_EQ(a, 2);
  g.Transform(a, b, c, -3, 0, 0);
  EXPECT_EQ(a, -1);

  RavZMatrix3Fixed16 r;
  r.c[0] = r.c[1] = 32767 * 65536;
  r.TransformRaw(a, b, c, 65535, 65535, 0);
  EXPECT_EQ(a, 2147483647);
  r.c[0] = r.c[1] = -32767 * 65536;
  r.TransformRaw(a, b, c, 65535, 65535, 0);
  EXPECT_EQ(a, INT32_MIN);
}
