// A generator whose colours are CIE XYZ values: a 3 x 3 matrix turns a
// colour into red, green and blue, and the channel maxima scale them into
// 16-bit pixels (blue, green, red in memory).  By default the matrix is the
// sRGB XYZ-to-RGB matrix and the white the D65 white with Y = 1; the Bayer
// input that feeds a generator into a chain sets the identity, so that the
// pixels are the XYZ values themselves.
#pragma once

#include "RavE/inputs/RavEISGenerate.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "RavZ/foundation/RavZVector3.h"

class RavEISGenerateXYZ : public RavEISGenerate {
 public:
  RavEISGenerateXYZ();
  ~RavEISGenerateXYZ() override;

  // The matrix applied to an XYZ colour: (red, green, blue).
  RavZVector3 XYZToRGB(const RavZVector3& xyz) const { return m_xyzToRgb.MultiplyVector(xyz); }
  // The pixel of an XYZ colour: each of blue, green, red is the channel's
  // maximum times its component, rounded half up and clamped to 16 bits.
  _RAVZPIXEL48 XYZToPixel(const RavZVector3& xyz) const;
  const RavZVector3& GetWhite() const { return m_whiteXYZ; }
  const RavZMatrix3& GetXYZToRGBMatrix() const { return m_xyzToRgb; }
  // Both given: they replace the matrix and the white.  Otherwise a missing
  // white becomes the D65 white with Y = 1 and a missing matrix the sRGB
  // one.
  void SetColorSpace(const RavZMatrix3* xyzToRgb, const RavZVector3* whiteXYZ);

  // The D65 white of the sRGB definition with luminance Y (1 unless given),
  // and the sRGB XYZ-to-RGB matrix that takes the white of Y = 1 to
  // (1, 1, 1).
  static RavZVector3 DefaultWhite(double luminance = 1.0);
  static RavZMatrix3 DefaultMatrix();

 protected:
  RavZMatrix3 m_xyzToRgb;
  RavZVector3 m_whiteXYZ;
};
