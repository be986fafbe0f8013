/*
 * Passes a source's lines through two independent stages: one only answers with a different image
 * rectangle, the other blackens what lies outside a polygon. For the fill, the open takes the
 * lock, clips the request and sizes a crossing buffer from the polygon's point count, so the
 * region must be set before it. Each line read then intersects the polygon with the current row
 * and paints the outer spans, and the close frees the buffer and releases the lock.
 */
#include "RavE/filters/RavEISFilterImageRect.h"

#include <algorithm>
#include <cmath>

#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

constexpr const char* kFillLockLabel = ".\\RavEISFilterFillRegion";

}  // namespace

// --- Crop rectangle ----------------------------------------------------------------------------

RavEISFilterImageRect::~RavEISFilterImageRect() = default;

void RavEISFilterImageRect::GetImageRect(RavZRect* out) {
  if (!out) return;
  if (m_rect.Width() > 0 && m_rect.Height() > 0) {
    *out = m_rect;
    return;
  }
  RavEImageServerFilter::GetImageRect(out);
}

int16_t RavEISFilterImageRect::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  return GetSourceCacheManKey(key, key2, rect);
}

int16_t RavEISFilterImageRect::SetRect(const RavZRect* rect) {
  if (rect)
    m_rect = *rect;
  else
    m_rect.SetEmpty();
  return 0;
}

// --- Region fill -------------------------------------------------------------------------------

RavEISFilterFillRegion::~RavEISFilterFillRegion() = default;

int16_t RavEISFilterFillRegion::SetRegion(const RavERegion* region, bool fill) {
  if (!region || region->GetCount() <= 2) {
    m_region.SetPoints(static_cast<const _RAVZVECTOR2*>(nullptr), 0);
    return 0;
  }
  m_region = *region;
  // The assignment returns no status, so a differing point count is the sign of a failed copy. The
  // region is then emptied rather than left partial.
  if (m_region.GetCount() != region->GetCount()) {
    m_region.SetPoints(static_cast<const _RAVZVECTOR2*>(nullptr), 0);
    return -1;
  }
  m_fill = fill;
  return 0;
}

int16_t RavEISFilterFillRegion::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_lock.Open(__LINE__, kFillLockLabel);
  auto fail = [&](int16_t status) {
    m_lock.Abandon();
    return status;
  };
  // GetLine writes three 16-bit values per pixel, so another format must be refused before any
  // line is read.
  if (GetSourcePixelFormat() != 48) return fail(-1);
  ClipRequestRect(&m_output, rect, true);
  if (m_region.GetCount() > 2) {
    // Added in 64 bits so that the two sentinel places cannot overflow the count; a polygon of 4
    // points needs 6 places.
    const int64_t room = int64_t{m_region.GetCount()} + 2;
    if (room > INT32_MAX || !m_crossings.Alloc(static_cast<int32_t>(room), true)) return fail(-1);
  }
  const int16_t status = RavEImageServerFilter::OpenSequentialRead(&m_output, progress);
  if (status != 0) return fail(status);
  m_row = m_output.top;
  return 0;
}

int16_t RavEISFilterFillRegion::GetLine(void* line) {
  const int16_t status = RavEImageServerFilter::GetLine(line);
  if (status != 0) return status;
  const int32_t points = m_region.GetCount();
  if (line && points > 2 && m_fill && m_crossings.GetData()) {
    RAVY_PERFORMANCE_SCOPE("RavEISFilterFillRegion::GetLine() : FILL 処理時間");
    auto* pixels = static_cast<uint16_t*>(line);
    const int32_t left = m_output.left;
    const int32_t right = m_output.right;
    auto fill = [&](int64_t from, int64_t to) {
      for (int64_t x = from; x <= to; ++x) std::copy(m_fillPixel, m_fillPixel + 3, pixels + (x - left) * 3);
    };
    double* list = m_crossings.GetData();
    // Crossings are stored from index 1, leaving index 0 for the left sentinel.
    const int32_t n = m_region.Intersections(static_cast<double>(m_row), list + 1, points);
    // No crossing means that the row misses the polygon, so all of it is outside. A negative count
    // paints nothing.
    if (n == 0) {
      fill(left, int64_t{right} - 1);
    } else if (n > 0) {
      list[0] = -2147483648.0;
      list[n + 1] = 2147483647.0;
      // Pairs of entries bound the outside spans, which relies on ascending crossings. With 10.4
      // and 50.6, the first pair fills from the left edge to 11 and the second from 50 to the
      // right edge, leaving 12 to 49 untouched.
      for (int32_t i = 0; i + 1 < n + 2; i += 2) {
        const int64_t s = RavZFloorEps(list[i]);
        const int64_t e = RavZCeilEps(list[i + 1]);
        // Clipping to the request keeps the writes inside the line buffer and stops the sentinels
        // from producing huge loops.
        if (e >= left && s < right) fill(std::max<int64_t>(s, left), std::min<int64_t>(e, int64_t{right} - 1));
      }
    }
  }
  ++m_row;
  return 0;
}

int16_t RavEISFilterFillRegion::CloseSequentialRead() {
  if (!m_lock.IsOpenByCaller()) return -1;
  const int16_t status = RavEImageServerFilter::CloseSequentialRead();
  m_row = 0;
  if (m_crossings.GetData()) m_crossings.Free();
  m_lock.Close();
  return status;
}

int16_t RavEISFilterFillRegion::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0) return status;
  RavZCacheManKey own;
  own.AddInt32(RAVE_CLASSID_FILTER_FILLREGION);
  if (key) key->AddKey(own);
  if (key2 && key2->IsSet() && rect && !rect->IsEmpty()) key2->AddKey(own);
  return 0;
}
