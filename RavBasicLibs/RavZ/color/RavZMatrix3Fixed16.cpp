/*
 * Rounds a 3x3 matrix of doubles into 16.16 coefficients, transposed so each output's three lie
 * together.
 */
#include "RavZ/color/RavZMatrix3Fixed16.h"

#include "RavZ/foundation/RavZMath.h"

void RavZMatrix3ToFixed16(RavZMatrix3Fixed16* record, const RavZMatrix3& m) {
  if (!record) return;
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 3; ++j) {
      const double e = m.m[j][k];
      if (e >= -32768.0 && e <= 32767.0) record->c[3 * k + j] = RavZRound(e * 65536.0);
    }
  }
}
