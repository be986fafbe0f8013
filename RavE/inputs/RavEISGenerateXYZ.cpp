// Colour conversion of the XYZ generators.
#include "RavE/inputs/RavEISGenerateXYZ.h"

#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZMath.h"

// Holds the XYZ to RGB matrix and the white shared by the generators, and turns XYZ colours into
// pixels scaled by the channel maxima. Both start from the sRGB primaries and white; SetColorSpace
// replaces them. Pixels already made keep their values after such a change.
RavEISGenerateXYZ::RavEISGenerateXYZ() : m_xyzToRgb(DefaultMatrix()), m_whiteXYZ(DefaultWhite()) {}

RavEISGenerateXYZ::~RavEISGenerateXYZ() = default;

RavZVector3 RavEISGenerateXYZ::DefaultWhite(double luminance) {
  RavZVector2 primaries[3];
  RavZVector2 white;
  RavZColorCIE::GetSRGBPrimaries(primaries, &white);
  RavZVector3 xyz(0, 0, 0);
  RavZColorCIE::XYToXYZ(&xyz, RavZVector3(white.x, white.y, luminance));
  return xyz;
}

RavZMatrix3 RavEISGenerateXYZ::DefaultMatrix() {
  RavZVector2 primaries[3];
  RavZVector2 white;
  RavZColorCIE::GetSRGBPrimaries(primaries, &white);
  RavZMatrix3 toXyz;
  RavZMatrix3 inverse;
  inverse.SetIdentity();
  // If the matrix cannot be made, the identity remains and XYZ passes through as RGB.
  if (RavZColorCIE::MakeRGBToXYZMatrix(&toXyz, primaries, white, true) == 0) toXyz.Inverse(&inverse);
  return inverse;
}

_RAVZPIXEL48 RavEISGenerateXYZ::XYZToPixel(const RavZVector3& xyz) const {
  const RavZVector3 rgb = XYZToRGB(xyz);
  _RAVZPIXEL48 p;
  // Channels are stored in reverse: rgb.x lands in ch[2].
  p.ch[0] = RavZRoundU16(m_channelMax.ch[0] * rgb.z);
  p.ch[1] = RavZRoundU16(m_channelMax.ch[1] * rgb.y);
  p.ch[2] = RavZRoundU16(m_channelMax.ch[2] * rgb.x);
  return p;
}

void RavEISGenerateXYZ::SetColorSpace(const RavZMatrix3* xyzToRgb, const RavZVector3* whiteXYZ) {
  if (xyzToRgb && whiteXYZ) {
    m_xyzToRgb = *xyzToRgb;
    m_whiteXYZ = *whiteXYZ;
    return;
  }
  // A null argument restores that part's default rather than keeping its current value.
  m_whiteXYZ = whiteXYZ ? *whiteXYZ : DefaultWhite();
  m_xyzToRgb = xyzToRgb ? *xyzToRgb : DefaultMatrix();
}
