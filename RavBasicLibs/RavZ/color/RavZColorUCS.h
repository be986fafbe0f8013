// Line converter between 48-bit RGB pixels (words blue, green, red) and
// 256 x L* with u', v' relative to the white in 1/65536.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZColorRGBBase.h"
#include "RavZ/color/RavZMatrix3Fixed16.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZPixel48.h"

// In converted pixels word 0 is the lightness and words 1 and 2 are the u' and v' offsets as
// signed 16-bit values stored in unsigned words.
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
  // The white's u' and v' times 65536, subtracted by ConvertLine and added back by
  // ConvertLineInverse.
  int32_t m_uW = 0;
  int32_t m_vW = 0;
  // Last valid index of m_lightness, or -1 while there is no complete table.
  int32_t m_lightHighest = -1;
  // Holds 256 times L*, indexed by four times Y.
  RavZBufferINT16U m_lightness;
  int32_t m_lumHighest = -1;
  // Holds Y on the white level's scale, indexed by 256 times L*.
  RavZBufferINT16U m_luminance;
  RavZMatrix3Fixed16 m_forward;
  RavZMatrix3Fixed16 m_inverse;
};

