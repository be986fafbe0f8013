/*
 * Holds one colour space's matrix pair and white for derived converters, which supply the tables
 * and fixed-point coefficients through virtual calls. A matrix is first turned into primaries,
 * then SetPrimaries updates the white level before the matrices. Each half is skipped when its
 * input is unchanged.
 */
#include "RavZ/color/RavZColorRGBBase.h"

#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZStatus.h"

RavZColorRGBBase::RavZColorRGBBase() {
  RavZVector2 primaries[3];
  RavZVector2 white(0.3127, 0.329);
  RavZColorCIE::GetSRGBPrimaries(primaries, &white);
  // Level 0 lies outside the accepted 1..65535, so the first valid SetPrimaries call must run
  // MakeTables.
  m_white = RavZVector3(white.x, white.y, 0.0);
}

int16_t RavZColorRGBBase::SetRGBMatrix(const RavZMatrix3& matrix, int32_t whiteLevel) {
  RavZVector2 primaries[3];
  const int16_t st = RavZColorCIE::SRGBRatio3ToXY(primaries, matrix);
  if (st != 0) return st;
  return SetPrimaries(primaries, whiteLevel);
}

int16_t RavZColorRGBBase::ComputeWhite() {
  return RavZColorCIE::XYToXYZ(&m_whiteXYZ, m_white);
}

int16_t RavZColorRGBBase::SetPrimaries(const RavZVector2* primaries, int32_t whiteLevel) {
  // A white level of 0 would leave the tables empty; one above the 16-bit
  // range has no pixel value.
  if (!primaries || whiteLevel < 1 || whiteLevel > 65535) return -1;
  const double w = whiteLevel;
  if (RavZAbsDouble(m_white.z - w) > RavZAbsDouble(w) * 1e-10) {
    const double old = m_white.z;
    m_white.z = w;
    const int16_t st = MakeTables();
    // Restoring the old level makes a repeated call try MakeTables again instead of taking the
    // level as already set.
    if (st != 0) {
      m_white.z = old;
      return st;
    }
  }
  RavZMatrix3 M;
  int16_t st = RavZColorCIE::MakeRGBToXYZMatrix(&M, primaries, RavZVector2(m_white.x, m_white.y), false);
  if (st != 0) return st;
  bool same = true;
  for (int k = 0; k < 3; ++k) same = same && M.Row(k).NearlyEquals(m_rgbToXYZ.Row(k)) && M.Row(k).Length() > 0;
  if (same) return 0;
  if (RavZAbsDouble(M.Determinant()) <= 1e-10) return RAVZ_ST_SINGULAR;
  RavZMatrix3 inv;
  st = M.Inverse(&inv);
  if (st != 0) return st;
  // Both matrices are stored only after the inversion succeeds, so they remain a matching pair
  // when FillFixed runs.
  m_rgbToXYZ = M;
  m_xyzToRGB = inv;
  FillFixed();
  return 0;
}

