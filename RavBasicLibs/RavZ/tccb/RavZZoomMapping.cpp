/*
 * Converts points, edges and rectangles between two grids related by a scale and an offset, and
 * works out such mappings by fitting, rescaling or chaining. Integer conversions floor a slightly
 * biased product and add the rounded offset, while the double and inside variants use the exact
 * offset. The 16.16 forms only decide here whether a mapping shrinks or enlarges and whether two
 * mappings are equal. Any change to scale or offset must be followed by the matching update step,
 * or these decisions work on stale values.
 */
#include "RavZ/tccb/RavZZoomMapping.h"

#include <cmath>

#include "RavZ/foundation/RavZMath.h"

namespace {

// Bias added before flooring, so that a product a hair below an integer
// through rounding error still floors to that integer.
constexpr double kMapBias = 0.01;

// Callers add offsets in 64 bits and narrow here, so the sum itself cannot wrap.
int32_t Saturate64(int64_t v) {
  if (v < INT32_MIN) return INT32_MIN;
  if (v > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// Takes 64 bits so that callers can pass c - 1 even for the smallest 32-bit c. The bias matters
// for 100 x 0.29, which comes out just below 29 in doubles yet must give 29; it also lifts a true
// fraction of 0.99 or more to the next integer.
int32_t MapValue(int64_t a, double scale) {
  return RavZFloorSat32(static_cast<double>(a) * scale + kMapBias + RAVZ_TOLERANCE);
}

int32_t UnmapValue(int64_t a, double scale) {
  return RavZFloorSat32(static_cast<double>(a) / scale + kMapBias + RAVZ_TOLERANCE);
}

}  // namespace

RavZZoomMapping::RavZZoomMapping() : m_scale(1.0), m_offset(0, 0) {
  UpdateFixed();
  UpdateOffsets();
}

RavZZoomMapping::RavZZoomMapping(double scale, const RavZVector2& offset) {
  // NaN counts as not positive.
  if (!(scale > 0)) {
    m_scale = 1.0;
    m_offset = RavZVector2(0, 0);
  } else {
    m_scale = scale;
    m_offset = offset;
  }
  UpdateFixed();
  UpdateOffsets();
}

RavZZoomMapping::RavZZoomMapping(double scale, int32_t offsetX, int32_t offsetY)
    : RavZZoomMapping(scale, RavZVector2(offsetX, offsetY)) {}

void RavZZoomMapping::UpdateFixed() {
  // Scale 0.5 gives 32768 here and 131072 for the inverse. A very small scale can round to 0 while
  // its inverse saturates.
  m_fixedScale = RavZFloorSat32(m_scale * 65536.0 + 0.5);
  m_fixedInverse = RavZFloorSat32(65536.0 / m_scale + 0.5);
}

void RavZZoomMapping::UpdateOffsets() {
  // Halves round upward: 2.5 becomes 3 and -2.5 becomes -2.
  m_roundedX = RavZFloorSat32(m_offset.x + 0.5);
  m_roundedY = RavZFloorSat32(m_offset.y + 0.5);
}

int16_t RavZZoomMapping::Set(double scale, const RavZVector2& offset) {
  if (!(scale > 0)) return RAVZ_ZOOM_ERR_SCALE;
  m_scale = scale;
  UpdateFixed();
  m_offset = offset;
  UpdateOffsets();
  return 0;
}

int16_t RavZZoomMapping::Set(double scale, int32_t offsetX, int32_t offsetY) {
  return Set(scale, RavZVector2(offsetX, offsetY));
}

int16_t RavZZoomMapping::SetOffset(int32_t x, int32_t y) {
  if (!(m_scale > 0)) return RAVZ_ZOOM_ERR_SCALE;
  UpdateFixed();
  m_offset = RavZVector2(x, y);
  UpdateOffsets();
  return 0;
}

int32_t RavZZoomMapping::MapCoordinate(int32_t a) const { return MapValue(a, m_scale); }

int32_t RavZZoomMapping::UnmapCoordinate(int32_t a) const { return UnmapValue(a, m_scale); }

namespace {

int32_t Edge(int64_t c, double scale, int32_t fixedScale, int32_t offset) {
  // At scale 0.5 with offset 10, edge 5 gives map(4) + 10 + 1 = 13, which includes pixel 12 where
  // source pixel 4 lands; plain flooring would give 12 and lose it. When enlarging, the +1 form
  // would end too early: at scale 2, map(4) + 1 is 9, not 10. At scale 1 both forms agree.
  if (fixedScale <= 0x10000) return Saturate64(int64_t{MapValue(c - 1, scale)} + offset + 1);
  return Saturate64(int64_t{MapValue(c, scale)} + offset);
}

}  // namespace

int32_t RavZZoomMapping::MapEdge(int32_t y) const { return Edge(y, m_scale, m_fixedScale, m_roundedY); }

int32_t RavZZoomMapping::MapColumnEdge(int32_t x) const { return Edge(x, m_scale, m_fixedScale, m_roundedX); }

RavZVector2 RavZZoomMapping::MapPoint(const RavZVector2& p) const {
  return RavZVector2(p.x * m_scale + m_offset.x, p.y * m_scale + m_offset.y);
}

void RavZZoomMapping::MapRect(RavZRect* out, const RavZRect& src) const {
  const int64_t ox = m_roundedX;
  const int64_t oy = m_roundedY;
  if (m_fixedScale <= 65536) {
    // Reduction or 1:1: edges map inclusively, so a non-empty source never
    // maps to an empty destination.
    out->left = Saturate64(ox + MapValue(src.left, m_scale));
    out->top = Saturate64(oy + MapValue(src.top, m_scale));
    // With scale 0.25, a source of 0..3 ends at map(2) + 1 = 1, where map(3) would give 0 and an
    // empty result.
    out->right = Saturate64(ox + MapValue(static_cast<int64_t>(src.right) - 1, m_scale) + 1);
    out->bottom = Saturate64(oy + MapValue(static_cast<int64_t>(src.bottom) - 1, m_scale) + 1);
  } else {
    out->left = Saturate64(ox + MapValue(src.left, m_scale));
    out->top = Saturate64(oy + MapValue(src.top, m_scale));
    out->right = Saturate64(ox + MapValue(src.right, m_scale));
    out->bottom = Saturate64(oy + MapValue(src.bottom, m_scale));
  }
}

RavZRect RavZZoomMapping::MapRect(const RavZRect& src) const {
  RavZRect r;
  MapRect(&r, src);
  return r;
}

void RavZZoomMapping::UnmapRect(RavZRect* out, const RavZRect& dst) const {
  const int64_t ox = m_roundedX;
  const int64_t oy = m_roundedY;
  // The mirror of MapRect: going back is a reduction when the mapping enlarges, so the inclusive
  // form applies here. At scale 4 with no offset, 0..3 ends at unmap(2) + 1 = 1, which keeps the
  // one source pixel involved.
  if (m_fixedInverse <= 65536) {
    // The rounded offset is removed before dividing, to match MapRect, which adds it after
    // scaling. The difference is formed in 64 bits.
    out->left = UnmapValue(dst.left - ox, m_scale);
    out->top = UnmapValue(dst.top - oy, m_scale);
    out->right = Saturate64(static_cast<int64_t>(UnmapValue(dst.right - ox - 1, m_scale)) + 1);
    out->bottom = Saturate64(static_cast<int64_t>(UnmapValue(dst.bottom - oy - 1, m_scale)) + 1);
  } else {
    out->left = UnmapValue(dst.left - ox, m_scale);
    out->top = UnmapValue(dst.top - oy, m_scale);
    out->right = UnmapValue(dst.right - ox, m_scale);
    out->bottom = UnmapValue(dst.bottom - oy, m_scale);
  }
}

RavZRect RavZZoomMapping::UnmapRect(const RavZRect& dst) const {
  RavZRect r;
  UnmapRect(&r, dst);
  return r;
}

void RavZZoomMapping::MapRectInside(RavZRect* out, const RavZRect& src) const {
  if (out == nullptr) return;
  auto edge = [](int32_t a, double scale, double offset) {
    // Uses the exact offset. With scale 0.5 and offset 0.25, 1..5 gives ceil(0.75) = 1 and
    // ceil(2.75) = 3: pixels 1 and 2 map back to 1.5 and 3.5, while pixel 3 maps back to 5.5,
    // outside.
    const double v = std::ceil(static_cast<double>(a) * scale + offset);
    // The negated tests also catch NaN, which becomes INT32_MIN, so the cast below only sees
    // values that fit.
    if (!(v > static_cast<double>(INT32_MIN))) return INT32_MIN;
    if (!(v < static_cast<double>(INT32_MAX))) return INT32_MAX;
    return static_cast<int32_t>(v);
  };
  out->left = edge(src.left, m_scale, m_offset.x);
  out->top = edge(src.top, m_scale, m_offset.y);
  out->right = edge(src.right, m_scale, m_offset.x);
  out->bottom = edge(src.bottom, m_scale, m_offset.y);
}

RavZRectW RavZZoomMapping::MapRectW(const RavZRectW& r) const {
  return RavZRectW(r.left * m_scale + m_offset.x, r.top * m_scale + m_offset.y, r.right * m_scale + m_offset.x,
                   r.bottom * m_scale + m_offset.y);
}

RavZRectW RavZZoomMapping::UnmapRectW(const RavZRectW& r) const {
  return RavZRectW((r.left - m_offset.x) / m_scale, (r.top - m_offset.y) / m_scale, (r.right - m_offset.x) / m_scale,
                   (r.bottom - m_offset.y) / m_scale);
}

RavZRect RavZZoomMapping::CoverRect(RavZRect* src, const RavZRect& dst) const {
  // Only a starting guess, since flooring can leave it short. At scale 0.7 without offset, 0..2
  // unmaps to 0..2, which maps to 0..1; one step to 0..3 then maps to 0..2. Edges only move
  // outward, so a guess that is already too large is not trimmed.
  RavZRect s = UnmapRect(dst);
  // Each edge moves one pixel per pass toward covering dst.  An edge already
  // at the end of the 32-bit range cannot move; the walk ends when no edge
  // moved, so extreme scales and offsets end instead of overflowing.
  for (;;) {
    const RavZRect m = MapRect(s);
    bool moved = false;
    if (m.left > dst.left && s.left > INT32_MIN) {
      --s.left;
      moved = true;
    }
    if (m.right < dst.right && s.right < INT32_MAX) {
      ++s.right;
      moved = true;
    }
    if (m.top > dst.top && s.top > INT32_MIN) {
      --s.top;
      moved = true;
    }
    if (m.bottom < dst.bottom && s.bottom < INT32_MAX) {
      ++s.bottom;
      moved = true;
    }
    if (!moved) break;
  }
  *src = s;
  return s;
}

int16_t RavZZoomMapping::Rescale(double scale, const RavZVector2* anchor, const RavZVector2* target) {
  if (!(scale > 0)) return RAVZ_ZOOM_ERR_SCALE;
  if (anchor) {
    // Without a target the anchor keeps its place on the destination.
    const RavZVector2 q = target ? *target : *anchor;
    const double f = scale / m_scale;
    // The source point under the anchor is (anchor - offset) / old scale, and the new offset puts
    // it on q. Going from scale 1, offset 0 to scale 2 with anchor 100 gives 100 - 2 x 100 = -100,
    // and source 100 lands on 100 again. This must run before m_scale is replaced, as f needs the
    // old scale.
    m_offset = RavZVector2(q.x - f * (anchor->x - m_offset.x), q.y - f * (anchor->y - m_offset.y));
  }
  m_scale = scale;
  UpdateFixed();
  UpdateOffsets();
  return 0;
}

void RavZZoomMapping::Compose(RavZZoomMapping* out, const RavZZoomMapping& second) const {
  *out = RavZZoomMapping(m_scale * second.m_scale, m_offset * second.m_scale + second.m_offset);
}

RavZZoomMapping RavZZoomMapping::ComposeInPlace(const RavZZoomMapping& second) {
  // Two positive scales can still multiply to 0 by underflow; the mapping then stays as it was.
  // Passing this as the output works because Compose builds the result completely before assigning
  // it.
  if (m_scale * second.m_scale > 0) Compose(this, second);
  return *this;
}

bool RavZZoomMapping::operator!=(const RavZZoomMapping& o) const {
  // Mappings that differ slightly compare equal: offsets 2.6 and 3.4 both round to 3, and scales
  // 0.5 and 0.500001 both give 32768. Equality therefore does not promise equal results from the
  // double variants.
  return m_roundedX != o.m_roundedX || m_roundedY != o.m_roundedY || m_fixedScale != o.m_fixedScale;
}

int16_t RavZZoomMapping::FitOrCover(const RavZRect& src, const RavZRect& dst, double minScale, double maxScale,
                                    bool cover) {
  // Widths are taken in 64 bits, because the difference of two 32-bit edges can exceed 32 bits.
  const int64_t sw = static_cast<int64_t>(src.right) - src.left;
  const int64_t sh = static_cast<int64_t>(src.bottom) - src.top;
  const int64_t dw = static_cast<int64_t>(dst.right) - dst.left;
  const int64_t dh = static_cast<int64_t>(dst.bottom) - dst.top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return RAVZ_ZOOM_ERR_RECT;
  const double rw = static_cast<double>(dw) / static_cast<double>(sw);
  const double rh = static_cast<double>(dh) / static_cast<double>(sh);
  double scale = cover ? (rh > rw ? rh : rw) : (rw < rh ? rw : rh);
  // Clamping can undo the fit: a raised scale may overrun dst and a lowered one may leave part of
  // it uncovered. Only the centring below still holds.
  if (scale < minScale) {
    scale = minScale;
  } else if (scale > maxScale) {
    scale = maxScale;
  }
  const double scx = (static_cast<double>(src.left) + src.right) / 2;
  const double scy = (static_cast<double>(src.top) + src.bottom) / 2;
  const double dcx = (static_cast<double>(dst.left) + dst.right) / 2;
  const double dcy = (static_cast<double>(dst.top) + dst.bottom) / 2;
  // For a 100 x 50 source and a 200 x 200 destination, both at the origin, the ratios are 2 and 4.
  // Fit takes 2 with offset (0, 50); Cover takes 4 with offset (-100, 0). A limit that forces the
  // scale to 0 or below makes Set refuse and change nothing.
  return Set(scale, RavZVector2(dcx - scx * scale, dcy - scy * scale));
}

int16_t RavZZoomMapping::Fit(const RavZRect& src, const RavZRect& dst, double minScale, double maxScale) {
  return FitOrCover(src, dst, minScale, maxScale, false);
}

int16_t RavZZoomMapping::Cover(const RavZRect& src, const RavZRect& dst, double minScale, double maxScale) {
  return FitOrCover(src, dst, minScale, maxScale, true);
}

int16_t RavZZoomMapping::FitRounded(const RavZRect& src, const RavZRect& dst, double minScale, double maxScale) {
  // The first fit goes into a scratch object, so this mapping stays unchanged if it fails.
  RavZZoomMapping scratch;
  const int16_t st = scratch.Fit(src, dst, minScale, maxScale);
  if (st != 0) return st;
  // Covers the whole-pixel rectangle that the plain fit touches. A 100 x 33 source in 50 x 50 fits
  // at 0.5 and touches rows 17..34; covering those 17 rows raises the scale to 17 / 33, so they
  // are filled exactly and the width runs slightly over.
  return Cover(src, scratch.MapRect(src), minScale, maxScale);
}
