// STUB: stand-in for the tiled buffers' zoom mapping, holding only what the
// area objects and the zoom record need (scale, offset and their derived
// integer forms).  Replaced by the tiled buffers' RavZZoomMapping, which then
// also takes Save, Load, BuildColumnTable and BuildRowTable from
// RavZZoomMappingRecords.cpp; delete this file when it lands.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZRectW.h"
#include "RavZ/foundation/RavZVector2.h"

class RavZFileFormat;

class RavZZoomMapping {
 public:
  RavZZoomMapping() { Refresh(); }

  int16_t SetScaleOffset(double scale, const RavZVector2& offset) {
    if (!(scale > 0)) return -10002;
    m_scale = scale;
    m_offset = offset;
    Refresh();
    return 0;
  }
  double GetScale() const { return m_scale; }
  RavZVector2 GetOffset() const { return m_offset; }
  int32_t GetRoundedOffsetX() const { return m_roundedX; }
  int32_t GetRoundedOffsetY() const { return m_roundedY; }
  int32_t GetFixedScale() const { return m_fixedScale; }
  int32_t MapCoordinate(int32_t a) const;
  RavZRectW MapRectW(const RavZRectW& r) const;
  RavZRectW UnmapRectW(const RavZRectW& r) const;
  bool operator!=(const RavZZoomMapping& o) const {
    return m_roundedX != o.m_roundedX || m_roundedY != o.m_roundedY || m_fixedScale != o.m_fixedScale;
  }

  // Stored record and coordinate tables (RavZZoomMappingRecords.cpp).
  int16_t Save(RavZFileFormat* file) const;
  int16_t Load(RavZFileFormat* file);
  int16_t BuildColumnTable(RavZBufferINT32S& buffer, int32_t first, int32_t last) const;
  int16_t BuildRowTable(RavZBufferINT32S& buffer, int32_t first, int32_t last) const;

 private:
  void Refresh();

  double m_scale = 1.0;
  RavZVector2 m_offset;
  int32_t m_roundedX = 0;
  int32_t m_roundedY = 0;
  int32_t m_fixedScale = 65536;
  int32_t m_fixedInverse = 65536;
};
