// STUB: see RavZZoomMapping_stub.h.
#include "RavZ/bitmap/RavZZoomMapping_stub.h"

#include <cmath>

namespace {

// The negated comparison also catches NaN, which becomes INT32_MIN; converting an unrepresentable
// double would be undefined.
int32_t Saturate(double v) {
  const double f = std::floor(v);
  if (!(f > -2147483648.0)) return INT32_MIN;
  if (f > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(f);
}

}  // namespace

void RavZZoomMapping::Refresh() {
  m_fixedScale = Saturate(m_scale * 65536 + 0.5);
  m_fixedInverse = Saturate(65536 / m_scale + 0.5);
  m_roundedX = Saturate(m_offset.x + 0.5);
  m_roundedY = Saturate(m_offset.y + 0.5);
}

// The small bias lifts products just below a whole number: 100 at scale 0.29 gives 29, not 28. The
// offset is not applied.
int32_t RavZZoomMapping::MapCoordinate(int32_t a) const { return Saturate(a * m_scale + 0.01 + 1e-10); }

RavZRectW RavZZoomMapping::MapRectW(const RavZRectW& r) const {
  return RavZRectW(r.left * m_scale + m_offset.x, r.top * m_scale + m_offset.y,
                   r.right * m_scale + m_offset.x, r.bottom * m_scale + m_offset.y);
}

RavZRectW RavZZoomMapping::UnmapRectW(const RavZRectW& r) const {
  return RavZRectW((r.left - m_offset.x) / m_scale, (r.top - m_offset.y) / m_scale,
                   (r.right - m_offset.x) / m_scale, (r.bottom - m_offset.y) / m_scale);
}
