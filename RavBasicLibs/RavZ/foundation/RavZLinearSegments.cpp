#include "RavZ/foundation/RavZLinearSegments.h"

#include "RavZ/foundation/RavZMath.h"

#include <cstdint>

int16_t RavZLinearSegments::Build(const _RAVZVECTOR2* points, int32_t count, double a, double b) {
  m_cursor = -1;
  if (!points || count < 2) {
    m_count = 0;
    m_segments.Free();
    return 0;
  }
  if (!m_segments.Alloc(count, true)) {
    m_count = 0;
    return -1;
  }
  for (int32_t i = 0; i + 1 < count; ++i) {
    Segment& s = m_segments[i];
    const double x0 = a * points[i].x;
    const double x1 = a * points[i + 1].x;
    const double y0 = b * points[i].y;
    const double y1 = b * points[i + 1].y;
    s.startX = RavZRound(x0);
    s.startY = RavZRound(y0);
    const double dx = x1 - x0;
    s.slope = dx == 0.0 ? 0 : RavZRound((y1 - y0) * 65536.0 / dx);
  }
  m_count = count;
  return 0;
}

int32_t RavZLinearSegments::Find(int64_t x) {
  const Segment* seg = m_segments.GetData();
  int32_t lo = 0;
  int32_t hi = m_count - 2;
  int32_t k = (m_cursor >= 0 && m_cursor <= hi) ? m_cursor : (m_count - 1) / 2;
  // Each step narrows [lo, hi] or moves k by one toward x, so this ends.
  for (;;) {
    if (x < seg[k].startX) {
      if (k <= lo) break;
      if (x >= seg[k - 1].startX) {
        --k;
        break;
      }
      hi = k - 1;
      k = (lo + k - 1) / 2;
    } else {
      if (k >= hi || x < seg[k + 1].startX) break;
      lo = k;
      k = (hi + k + 1) / 2;
    }
  }
  m_cursor = k;
  return k;
}

__int128 RavZLinearSegments::Line(int32_t k, int64_t x) const {
  const Segment& s = m_segments.GetData()[k];
  // The product of a 65-bit difference and a 32-bit slope fits 128 bits.
  const __int128 dy = (static_cast<__int128>(x) - s.startX) * s.slope;
  return static_cast<__int128>(s.startY) + (dy >> 16);
}

int32_t RavZLinearSegments::Evaluate(int32_t x) {
  if (m_count < 2 || !m_segments.GetData()) return x;
  const __int128 y = Line(Find(x), x);
  // The result keeps the low 32 bits.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(y)));
}

int64_t RavZLinearSegments::Evaluate64(int64_t x) {
  if (m_count < 2 || !m_segments.GetData()) return x;
  const __int128 y = Line(Find(x), x);
  if (y > INT64_MAX) return INT64_MAX;
  if (y < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(y);
}
