// Mapping between two pixel grids by a uniform scale and an offset: a source
// coordinate a lands on the destination coordinate a * scale + offset.  The
// mapping is held twice: exactly in doubles for geometry, and as integers
// (rounded offsets, 16.16 scale and inverse scale) for pixel loops and cheap
// comparison.  The integer forms are always recomputed from the doubles.
//
// Every conversion to 32 bits saturates instead of wrapping.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZPoint.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZRectW.h"
#include "RavZ/foundation/RavZVector2.h"
#include "RavZ/foundation/RavZStatus.h"

// A scale that is not positive.
inline constexpr int16_t RAVZ_ZOOM_ERR_SCALE = RAVZ_ST_BAD_MODE;
// An empty or inverted rectangle given to a fit.
inline constexpr int16_t RAVZ_ZOOM_ERR_RECT = RAVZ_ST_SINGULAR;

class RavZFileFormat;

class RavZZoomMapping {
 public:
  RavZZoomMapping();
  // A scale that is not positive gives scale 1 with offset (0, 0).
  RavZZoomMapping(double scale, const RavZVector2& offset);
  RavZZoomMapping(double scale, int32_t offsetX, int32_t offsetY);
  RavZZoomMapping(const RavZZoomMapping&) = default;
  RavZZoomMapping& operator=(const RavZZoomMapping&) = default;

  // Refresh steps of the integer forms.
  void UpdateFixed();
  void UpdateOffsets();

  // Setting: -10002 and no change for a scale that is not positive.
  int16_t Set(double scale, const RavZVector2& offset);
  int16_t Set(double scale, int32_t offsetX, int32_t offsetY);
  int16_t SetScaleOffset(double scale, const RavZVector2& offset) { return Set(scale, offset); }
  int16_t SetOffset(int32_t x, int32_t y);
  int16_t SetOffset(const RavZPoint& p) { return SetOffset(p.x, p.y); }

  double GetScale() const { return m_scale; }
  RavZVector2 GetOffset() const { return m_offset; }
  RavZPoint GetRoundedOffset() const { return RavZPoint(m_roundedX, m_roundedY); }
  int32_t GetRoundedOffsetX() const { return m_roundedX; }
  int32_t GetRoundedOffsetY() const { return m_roundedY; }
  int32_t GetFixedScale() const { return m_fixedScale; }
  int32_t GetFixedInverseScale() const { return m_fixedInverse; }

  // floor(a * scale + 0.01 + 1e-10) and floor(a / scale + 0.01 + 1e-10); the
  // offset is not applied.
  int32_t MapCoordinate(int32_t a) const;
  int32_t UnmapCoordinate(int32_t a) const;

  // Destination coordinate of a tile edge, offset included: when shrinking
  // (fixed scale at most 1.0) the edge after the last source pixel,
  // map(c - 1) + offset + 1, else map(c) + offset.  MapEdge is the rule for
  // rows, MapColumnEdge for columns.
  int32_t MapEdge(int32_t y) const;
  int32_t MapColumnEdge(int32_t x) const;

  RavZVector2 MapPoint(const RavZVector2& p) const;
  void MapPoint(RavZVector2* out, const RavZVector2& p) const { *out = MapPoint(p); }

  // Source rectangle to the destination pixels it touches, and back.
  void MapRect(RavZRect* out, const RavZRect& src) const;
  RavZRect MapRect(const RavZRect& src) const;
  void UnmapRect(RavZRect* out, const RavZRect& dst) const;
  RavZRect UnmapRect(const RavZRect& dst) const;

  // The destination pixels whose mapped-back position lies inside src:
  // each edge is ceil(edge x scale + offset) of the exact mapping.
  void MapRectInside(RavZRect* out, const RavZRect& src) const;
  RavZRectW MapRectW(const RavZRectW& r) const;
  RavZRectW UnmapRectW(const RavZRectW& r) const;

  // The smallest source rectangle, grown one pixel at a time from the unmapped
  // destination, whose mapping covers dst; stored in *src and returned.
  RavZRect CoverRect(RavZRect* src, const RavZRect& dst) const;

  // New scale; with an anchor (destination point) the source point under it
  // lands on target (the anchor itself when target is null).
  int16_t Rescale(double scale, const RavZVector2* anchor = nullptr, const RavZVector2* target = nullptr);

  // this-then-second into out; a product scale that is not positive gives the
  // identity scale with offset (0, 0).
  void Compose(RavZZoomMapping* out, const RavZZoomMapping& second) const;
  // Replaces this mapping by this-then-second when the product scale is
  // positive; returns a copy of the result.
  RavZZoomMapping ComposeInPlace(const RavZZoomMapping& second);

  // Compares the integer forms only: rounded offsets and fixed scale.
  bool operator!=(const RavZZoomMapping& o) const;
  bool operator==(const RavZZoomMapping& o) const { return !(*this != o); }

  // Scale that fits src into dst (smaller ratio), covers dst (larger ratio),
  // or fits with the edges rounded out, clamped to [min, max], centres
  // aligned.  -10101 for an empty source or destination.
  int16_t Fit(const RavZRect& src, const RavZRect& dst, double minScale, double maxScale);
  int16_t Cover(const RavZRect& src, const RavZRect& dst, double minScale, double maxScale);
  int16_t FitRounded(const RavZRect& src, const RavZRect& dst, double minScale, double maxScale);

  // Stored record (kind, size, scale, offsets; little-endian) and tables of
  // mapped column and row coordinates plus the rounded offset
  // (RavZZoomMappingRecords.cpp).
  int16_t Save(RavZFileFormat* file) const;
  int16_t Load(RavZFileFormat* file);
  int16_t BuildColumnTable(RavZBufferINT32S& buffer, int32_t first, int32_t last) const;
  int16_t BuildRowTable(RavZBufferINT32S& buffer, int32_t first, int32_t last) const;

 private:
  int16_t FitOrCover(const RavZRect& src, const RavZRect& dst, double minScale, double maxScale, bool cover);

  double m_scale;
  RavZVector2 m_offset;
  int32_t m_roundedX;
  int32_t m_roundedY;
  int32_t m_fixedScale;
  int32_t m_fixedInverse;
};
