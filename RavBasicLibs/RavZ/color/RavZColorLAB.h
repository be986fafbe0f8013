// Line converter between 48-bit RGB pixels (words blue, green, red) and
// CIE L*a*b* words: 256 x L*, 128 x a*, 128 x b*.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZColorRGBBase.h"
#include "RavZ/color/RavZMatrix3Fixed16.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZPixel48.h"

// Holds forward and inverse tables for one matrix and white level, both filled by the MakeTables
// override. The line functions are const and only read them, and source and destination may be the
// same line because a pixel is read completely before it is written. GetCached hands out shared
// objects from the process-wide Cache.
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

  // Last valid index of the forward tables, or -1 while they are not filled; the line function
  // then writes zeros.
  int32_t m_fwdHighest = -1;
  RavZBufferINT16U m_lightness;
  RavZBufferINT32S m_fx;
  RavZBufferINT32S m_fy;
  RavZBufferINT32S m_fz;
  // The same for the inverse tables.
  int32_t m_invHighest = -1;
  RavZBufferINT32U m_fyl;
  RavZBufferINT16U m_xt;
  RavZBufferINT16U m_yt;
  RavZBufferINT16U m_zt;
  RavZMatrix3Fixed16 m_forward;
  RavZMatrix3Fixed16 m_inverse;
};
