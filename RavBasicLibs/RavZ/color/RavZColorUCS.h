// Line converters between 48-bit RGB pixels (words blue, green, red) and
// CIE 1976 forms relative to a white level: RavZColorUCS gives lightness and
// u', v' relative to the white, RavZColorLAB gives L*a*b*.  Both are built
// for one RGB colour space (a matrix of primaries written as white-relative
// sRGB colours) and one white level with the D65 white, read-only once set,
// and shared through process-wide caches of eight objects.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZMatrix3Fixed16.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZCacheMan.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "RavZ/foundation/RavZVector2.h"
#include "RavZ/foundation/RavZVector3.h"

// What the UCS and LAB objects share: the colour space, the white and the
// setting sequence.
class RavZColorRGBBase : public RavZObjContents {
 public:
  RavZColorRGBBase();
  RavZColorRGBBase(const RavZColorRGBBase& other) = default;
  bool CanDelete() override { return true; }

  // Primaries from the matrix (its triples read as white-relative sRGB
  // colours), then SetPrimaries.
  int16_t SetRGBMatrix(const RavZMatrix3& matrix, int32_t whiteLevel);
  // 0; -1 for a white level outside 1..65535 or a failed table allocation;
  // -10101 for a singular RGB-to-XYZ matrix.
  int16_t SetPrimaries(const RavZVector2* primaries, int32_t whiteLevel);

  const RavZMatrix3& GetRGBToXYZ() const { return m_rgbToXYZ; }
  double GetWhiteLevel() const { return m_white.z; }
  const RavZVector3& GetWhiteXYZ() const { return m_whiteXYZ; }

 protected:
  virtual int16_t MakeTables() = 0;
  virtual void FillFixed() = 0;
  int16_t ComputeWhite();

  RavZMatrix3 m_rgbToXYZ;
  RavZVector3 m_white;  // x, y and the white level
  RavZMatrix3 m_xyzToRGB;
  RavZVector3 m_whiteXYZ;
};

class RavZColorUCS : public RavZColorRGBBase {
 public:
  RavZColorUCS() = default;
  RavZColorUCS(const RavZColorUCS& other) = default;
  RavZColorUCS* Clone() const;

  int16_t ConvertLine(const _RAVZPIXEL48* src, _RAVZPIXEL48* dst, int32_t count) const;
  int16_t ConvertLineInverse(const _RAVZPIXEL48* src, _RAVZPIXEL48* dst, int32_t count) const;
  static int16_t GetCached(RavZObjContainer<RavZColorUCS>* out, const RavZMatrix3& matrix, int32_t whiteLevel);
  static RavZCacheMan<RavZColorUCS>& Cache();

  int32_t GetUW() const { return m_uW; }
  int32_t GetVW() const { return m_vW; }
  int32_t GetLightnessHighest() const { return m_lightHighest; }
  const uint16_t* GetLightness() const { return m_lightness.GetData(); }
  const uint16_t* GetLuminance() const { return m_luminance.GetData(); }

 protected:
  int16_t MakeTables() override;
  void FillFixed() override;

 private:
  RavZVector3 m_whiteUVY;
  int32_t m_uW = 0;
  int32_t m_vW = 0;
  int32_t m_lightHighest = -1;
  RavZBufferINT16U m_lightness;
  int32_t m_lumHighest = -1;
  RavZBufferINT16U m_luminance;
  RavZMatrix3Fixed16 m_forward;
  RavZMatrix3Fixed16 m_inverse;
};

class RavZColorLAB : public RavZColorRGBBase {
 public:
  RavZColorLAB() = default;
  RavZColorLAB(const RavZColorLAB& other) = default;
  RavZColorLAB* Clone() const;

  int16_t ConvertLine(const _RAVZPIXEL48* src, _RAVZPIXEL48* dst, int32_t count) const;
  int16_t ConvertLineInverse(const _RAVZPIXEL48* src, _RAVZPIXEL48* dst, int32_t count) const;
  static int16_t GetCached(RavZObjContainer<RavZColorLAB>* out, const RavZMatrix3& matrix, int32_t whiteLevel);
  static RavZCacheMan<RavZColorLAB>& Cache();

  int32_t GetForwardHighest() const { return m_fwdHighest; }
  const int32_t* GetFX() const { return m_fx.GetData(); }
  const int32_t* GetFY() const { return m_fy.GetData(); }
  const int32_t* GetFZ() const { return m_fz.GetData(); }
  const uint32_t* GetFYL() const { return m_fyl.GetData(); }
  const uint16_t* GetXT() const { return m_xt.GetData(); }
  const uint16_t* GetYT() const { return m_yt.GetData(); }
  const uint16_t* GetZT() const { return m_zt.GetData(); }

 protected:
  int16_t MakeTables() override;
  void FillFixed() override;

 private:
  int16_t MakeInverseTables();

  int32_t m_fwdHighest = -1;
  RavZBufferINT16U m_lightness;
  RavZBufferINT32S m_fx;
  RavZBufferINT32S m_fy;
  RavZBufferINT32S m_fz;
  int32_t m_invHighest = -1;
  RavZBufferINT32U m_fyl;
  RavZBufferINT16U m_xt;
  RavZBufferINT16U m_yt;
  RavZBufferINT16U m_zt;
  RavZMatrix3Fixed16 m_forward;
  RavZMatrix3Fixed16 m_inverse;
};
