/*
 * Computes rectangles over a point list by first copying its points into one contiguous buffer,
 * which the figure functions take as pointer and count. The integer variants round the results of
 * the floating ones.
 */
#include "RavZ/foundation/RavZPointList.h"

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZFigure.h"

namespace {

// The list's points in order, in a typed buffer; false when it cannot be had.
bool CopyPoints(const RavZPointList& list, RavZBufferRAVZVECTOR2& out) {
  const int32_t n = list.GetCount();
  // An empty list fails here too, so the callers skip the figure call and return their zero
  // rectangle.
  if (n <= 0 || !out.AllocWithRetry(n, true, -1)) return false;
  for (int32_t i = 0; i < n; ++i) {
    const RavZVector2* p = list.GetAt(i);
    if (!p) return false;
    out[i] = *p;
  }
  return true;
}

}  // namespace

RavZRectW RavZPointList::GetBoundingRectW() const {
  RavZBufferRAVZVECTOR2 points;
  _RAVZRECTW r{0, 0, 0, 0};
  // A nonzero status resets r, so nothing the call may have written reaches the caller.
  if (CopyPoints(*this, points) && RavZFigBoundingRectW(&r, points.GetData(), points.GetCount()) != 0)
    r = _RAVZRECTW{0, 0, 0, 0};
  return RavZRectW(r.left, r.top, r.right, r.bottom);
}

RavZRect RavZPointList::GetOuterRect() const { return RavZFigOuterRect(GetBoundingRectW()); }

RavZRectW RavZPointList::GetEmptyRectW() const {
  RavZBufferRAVZVECTOR2 points;
  _RAVZRECTW r{0, 0, 0, 0};
  if (CopyPoints(*this, points) && RavZFigExcludePoints(&r, points.GetData(), points.GetCount(), nullptr) != 0)
    r = _RAVZRECTW{0, 0, 0, 0};
  return RavZRectW(r.left, r.top, r.right, r.bottom);
}

RavZRect RavZPointList::GetInnerEmptyRect() const { return RavZFigInnerRect(GetEmptyRectW()); }
