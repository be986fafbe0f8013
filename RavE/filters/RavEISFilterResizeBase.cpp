/*
 * Supplies the geometry of a stage whose output grid differs from its source grid, with
 * overridable mappings deciding how the two grids relate. Rectangle queries take the source's
 * rectangles and map them forward; opening a window and preparing a region go the other way, from
 * output to source. The rectangle mappings here only copy, so a derived stage that overrides
 * neither keeps the source's rectangles.
 */
#include "RavE/filters/RavEISFilterResizeBase.h"

#include <algorithm>
#include <new>
#include <vector>

#include "RavZ/foundation/RavZMath.h"

int32_t RavEResizeFloor(double v) { return RavZFloorEps(v); }
int32_t RavEResizeCeil(double v) { return RavZCeilEps(v); }
// The product is formed in 64 bits before the clamp, so 100000 * 100000 gives 2147483647 instead
// of overflowing.
int32_t RavEResizeMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} * b, INT32_MIN, INT32_MAX));
}

int32_t RavEResizeAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

RavEISFilterResizeBase::~RavEISFilterResizeBase() = default;

int16_t RavEISFilterResizeBase::OpenResizeWindow(const RavZRect* rect, RavZProgress* progress, int32_t mx,
                                                 int32_t my, RavZRect* request, RavZRect* source) {
  ClipRequestRect(request, rect, true);
  if (request->IsEmpty()) return -1;
  int16_t status = SetWindowMargins(mx, my, 0);
  if (status != 0) return status;
  RavZRect image;
  RavZRect valid;
  GetImageRect(&image);
  GetValidRect(&valid);
  MapRectToSource(source, *request, image, valid);
  if (source->IsEmpty()) return -1;
  // The margins must already be set when the window opens. The qualified call goes straight to the
  // base; a virtual call would re-enter a derived OpenSequentialRead that uses this helper.
  return RavEImageServerFilterBuffer::OpenSequentialRead(source, progress);
}

bool RavEISFilterResizeBase::AddStageKey(const RavZCacheManKey& own, RavZCacheManKey* key, RavZCacheManKey* key2,
                                         const RavZRect* rect) {
  if (key) key->AddKey(own);
  if (key2 && key2->IsSet() && rect && !rect->IsEmpty()) {
    key2->AddKey(own);
    return true;
  }
  return false;
}

void RavEISFilterResizeBase::GetImageRect(RavZRect* out) {
  if (!out) return;
  RavZRect image;
  // Qualified to get the rectangle in source coordinates; the plain virtual call would recurse
  // into this function.
  RavEImageServerFilterBuffer::GetImageRect(&image);
  if (image.IsEmpty()) {
    *out = image;
    return;
  }
  RavZRect valid;
  RavEImageServerFilterBuffer::GetValidRect(&valid);
  MapRectToOutput(out, image, image, valid);
}

void RavEISFilterResizeBase::GetValidRect(RavZRect* out) {
  if (!out) return;
  RavZRect valid;
  RavEImageServerFilterBuffer::GetValidRect(&valid);
  if (valid.IsEmpty()) {
    *out = valid;
    return;
  }
  RavZRect image;
  RavEImageServerFilterBuffer::GetImageRect(&image);
  MapRectToOutput(out, valid, image, valid);
}

int16_t RavEISFilterResizeBase::PrepareRegion(int32_t marginX, int32_t marginY) {
  RavEImageServer* source = GetSource();
  if (!source) return -1;
  RavERegion grown;
  if (HasActiveRegion()) {
    GetValidRegionCopy(&grown);
  } else {
    RavZRect image;
    GetImageRect(&image);
    grown.SetRect(image);
  }
  // This pixel is an output pixel, so it is added before the mapping; the margins count source
  // pixels and are added after it. In a stage that halves the size, the one pixel becomes two
  // source pixels.
  grown.Inflate(&grown, 1.0, 1.0);
  RavERegion mapped;
  MapRegionToSource(&mapped, grown);
  const int16_t status = mapped.Inflate(&mapped, marginX, marginY);
  return source->SetValidRegion(status == 0 ? &mapped : nullptr);
}

RavZRect* RavEISFilterResizeBase::MapRectToOutput(RavZRect* out, const RavZRect& rect, const RavZRect&,
                                                  const RavZRect&) {
  if (out) *out = rect;
  return out;
}

RavZRect* RavEISFilterResizeBase::MapRectToSource(RavZRect* out, const RavZRect& rect, const RavZRect&,
                                                  const RavZRect&) {
  if (out) *out = rect;
  return out;
}

RavERegion* RavEISFilterResizeBase::MapRegionToSource(RavERegion* out, const RavERegion& region) {
  if (!out) return out;
  // Cleared first, so that every early return below leaves an empty region, never a partial one.
  // out must not be the same object as region, whose vertices are read only afterwards.
  out->SetPoints(static_cast<const _RAVZVECTOR2*>(nullptr), 0);
  RavZListTemplate<RavZVector2> vertices;
  if (region.GetPoints(&vertices) != 0) return out;
  std::vector<_RAVZVECTOR2> points;
  try {
    points.reserve(static_cast<size_t>(vertices.GetCount()));
    for (int32_t i = 0; i < vertices.GetCount(); ++i) {
      const RavZVector2* v = vertices.GetAt(i);
      if (!v) return out;
      _RAVZVECTOR2 p{};
      MapPointToSource(&p, *v);
      points.push_back(p);
    }
  } catch (const std::bad_alloc&) {
    return out;
  }
  out->SetPoints(points.data(), static_cast<int32_t>(points.size()));
  return out;
}
