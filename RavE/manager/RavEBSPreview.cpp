/*
 * Serves a zoomable preview from a list of image-server stages, finest first. GetCacheZoom picks a
 * level for the display scale and records it; GetCacheImage, GetCacheManKey and EndCacheUpdate
 * then work on that level's stage. A flag notes that a stage still holds a rendering, which
 * EndCacheUpdate or the next GetCacheImage releases. Point queries take a display point back to
 * level pixels and render or measure there, or search the renderings kept by the base.
 */
#include "RavE/manager/RavEBSPreview.h"

#include <climits>
#include <new>

#include "RavE/manager/RavEProcessServices.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZVector3.h"
#include "RavZ/tccb/RavZTccb.h"

namespace {

// The neighbourhood of a point measurement.
constexpr int32_t kRavEBSPreviewPointArea = 3;

// The point of a destination grid taken back through a mapping (the
// mapping's scale is always positive), saturated to 32 bits.
RavZPoint RavEBSPreviewBack(const RavZZoomMapping& mapping, const RavZPoint& point) {
  // Floors where a cast would truncate: with scale 2 and offset 10, x = 9 gives -0.5 and so -1,
  // which stays outside the image; truncation would give pixel 0.
  const double scale = mapping.GetScale();
  const RavZVector2 offset = mapping.GetOffset();
  return RavZPoint(RavZFloorSat32((point.x - offset.x) / scale), RavZFloorSat32((point.y - offset.y) / scale));
}

}  // namespace

RavEBSPreview::RavEBSPreview() = default;

// The cache flag and the current level keep their defaults: the stages are shared, and a copied
// flag would make the copy release a rendering it never made.
RavEBSPreview::RavEBSPreview(const RavEBSPreview& other)
    : RavZBSPreviewBase(other), m_levels(other.m_levels), m_threshold(other.m_threshold) {}

RavEBSPreview::~RavEBSPreview() { m_levels.Free(); }

RavZBSBase* RavEBSPreview::Clone() { return new (std::nothrow) RavEBSPreview(*this); }

int32_t RavEBSPreview::GetLevelCount() const { return m_levels.GetData() ? m_levels.GetValidCount() : 0; }

RavEImageServer* RavEBSPreview::GetLevel(int32_t index) const {
  if (index < 0 || index >= GetLevelCount()) return nullptr;
  return m_levels.GetData()[index].GetObject();
}

RavZZoomMapping RavEBSPreview::LevelMapping(RavEImageServer* stage) {
  RavZZoomMapping mapping;
  if (stage) stage->GetRegionInfo(&mapping);
  return mapping;
}

void RavEBSPreview::GetSourceRect(RavZRect* out) {
  if (!out) return;
  *out = RavZRect();
  RavEImageServer* stage = GetLevel(0);
  if (!stage) return;
  RavZRect valid;
  stage->GetValidRect(&valid);
  const RavZZoomMapping mapping = LevelMapping(stage);
  RavZRect r = mapping.MapRect(valid);
  // Sides that would reach beyond the valid rectangle once mapped back move
  // inwards, one pixel at a time.
  for (;;) {
    if (r.IsEmpty()) break;
    // All four sides are tested against the same mapped-back rectangle. The loop ends because a
    // pass that repeats has shrunk r by at least one pixel, down to empty at the latest.
    const RavZRect back = mapping.UnmapRect(r);
    bool moved = false;
    if (back.left < valid.left) ++r.left, moved = true;
    if (back.top < valid.top) ++r.top, moved = true;
    if (back.right > valid.right) --r.right, moved = true;
    if (back.bottom > valid.bottom) --r.bottom, moved = true;
    if (!moved) break;
  }
  *out = r.IsEmpty() ? RavZRect() : r;
}

// Tries the coarsest level first; level scale times display scale is the magnification its pixels
// would get. With level scales 1, 2, 4 and threshold 1.995, display scale 0.2 gives 0.8 on level
// 2, within 0.9975, so level 2 is taken. At 0.25 it gives 1.0, too much, and level 1 is taken with
// 0.5. Level 0 has no limit.
int32_t RavEBSPreview::ChooseLevel(double scale) const {
  for (int32_t i = GetLevelCount() - 1; i >= 0; --i) {
    RavEImageServer* stage = GetLevel(i);
    if (!stage) continue;
    const double levelScale = LevelMapping(stage).GetScale();
    if (i >= 2 && levelScale * scale <= m_threshold * 0.5) return i;
    if (i == 1 && levelScale * scale <= m_threshold) return i;
    if (i == 0) return 0;
  }
  return -1;
}

int16_t RavEBSPreview::GetFinalCacheZoom(const RavZZoomMapping& displayZoom, RavZZoomMapping* cacheMapping) {
  const int32_t i = ChooseLevel(displayZoom.GetScale());
  if (i < 0) return -1;
  if (cacheMapping) *cacheMapping = LevelMapping(GetLevel(i));
  return 0;
}

int16_t RavEBSPreview::GetCacheZoom(const RavZZoomMapping& displayZoom, RavZZoomMapping* cacheMapping) {
  const int32_t i = ChooseLevel(displayZoom.GetScale());
  if (i < 0) return -1;
  if (cacheMapping) *cacheMapping = LevelMapping(GetLevel(i));
  // Change the level only while no cache image is out, because the release finds its stage through
  // this index.
  m_currentLevel = i;
  return 0;
}

RavZTccb* RavEBSPreview::GetCacheImage(const RavZRect& rect, RavZRect* covered, RavZProgress* cancel) {
  // 1.-2.
  if (rect.right <= rect.left || rect.bottom <= rect.top) return nullptr;
  RavEImageServer* stage = GetLevel(m_currentLevel);
  if (!stage) return nullptr;
  // 3. A stage read strictly in order is rendered from its top.
  RavZRect r = rect;
  // The rectangle is widened only when covered is given, since the caller learns of the larger
  // area through it.
  if (covered && stage->IsSequentialOnly()) {
    RavZRect valid;
    stage->GetValidRect(&valid);
    r |= valid;
  }
  // 4.-5.
  if (m_cacheImageOut) {
    stage->ReleaseRenderedTccb();
    m_cacheImageOut = false;
  }
  RavZRect rendered;
  if (stage->RenderToTccb(&r, cancel, &rendered) != 0) return nullptr;
  // Set before the image is looked at, so that EndCacheUpdate releases the rendering even if
  // GetTccb gives null.
  m_cacheImageOut = true;
  RavZTccb* image = stage->GetTccb();
  // An empty rendered rectangle means the stage reported none, and the requested one stands in.
  if (image && covered) *covered = rendered.IsEmpty() ? r : (rendered & r);
  return image;
}

int16_t RavEBSPreview::EndCacheUpdate() {
  if (!m_cacheImageOut) return 0;
  RavEImageServer* stage = GetLevel(m_currentLevel);
  if (!stage) return -1;
  stage->ReleaseRenderedTccb();
  m_cacheImageOut = false;
  return 0;
}

int16_t RavEBSPreview::GetCacheManKey(RavZCacheManKey* current, RavZCacheManKey* previous, RavZRect* changed) {
  RavEImageServer* stage = GetLevel(m_currentLevel);
  if (!stage) return -1;
  return stage->GetCacheManKey(current, previous, changed);
}

int16_t RavEBSPreview::SetSource(RavEImageServer* stage) {
  if (!stage) {
    m_levels.Free();
    m_currentLevel = 0;
    return 0;
  }
  RavZObjContainer<RavEImageServer> holder(stage);
  return SetLevels(&holder, 1);
}

int16_t RavEBSPreview::SetLevels(const RavZObjContainer<RavEImageServer>* levels, int32_t count) {
  if (!levels || count <= 0) return -1;
  // The new list is complete before any member changes, so a failed allocation leaves the old
  // levels in use.
  RavZBuffer<RavZObjContainer<RavEImageServer>> fresh;
  if (!fresh.AllocWithRetry(count, true, -1)) return -1;
  for (int32_t i = 0; i < count; ++i) fresh.GetData()[i] = levels[i];
  // Has to come before the list is replaced, as the stage to release is looked up in the old one.
  if (m_cacheImageOut) EndCacheUpdate();
  m_levels = fresh;
  m_levels.SetValidCount(count);
  m_currentLevel = 0;
  return 0;
}

int16_t RavEBSPreview::SetLevelThreshold(double threshold) {
  // Takes effect at the next choice of a level; the current level stays until then.
  m_threshold = threshold;
  return 0;
}

double RavEBSPreview::GetLevelThreshold() { return m_threshold; }

int32_t RavEBSPreview::QueryLevel(int32_t level) const {
  if (level == -1) level = m_cacheImageOut ? 0 : m_currentLevel;
  return GetLevel(level) ? level : -1;
}

RavZPoint RavEBSPreview::ToLevel(const RavZPoint& point, int32_t level) {
  // Level coordinates to display coordinates, then the point taken back.
  RavZZoomMapping display;
  GetZoom(&display, nullptr);
  RavZZoomMapping composed;
  // Composed, the mapping leads from level to source to display. With level scale 4, display scale
  // 0.5 and no offsets its scale is 2, so display x = 101 falls on level pixel 50.
  LevelMapping(GetLevel(level)).Compose(&composed, display);
  return RavEBSPreviewBack(composed, point);
}

int16_t RavEBSPreview::GetPixel(uint32_t* out, const RavZPoint& point, int32_t level) {
  const int32_t i = QueryLevel(level);
  if (i < 0 || !out) return -1;
  RavEImageServer* stage = GetLevel(i);
  const RavZPoint p = ToLevel(point, i);
  // A saturated coordinate would overflow in the + 1 below.
  if (p.x == INT32_MAX || p.y == INT32_MAX) return -1;
  const RavZRect one(p.x, p.y, p.x + 1, p.y + 1);
  const int16_t st = stage->RenderToTccb(&one, nullptr, nullptr);
  if (st != 0) return st;
  // From here on the result is collected and not returned at once, so that the release below
  // always runs.
  int16_t result = -1;
  RavZTccb* image = stage->GetTccb();
  if (image && image->GetBytesPerPixel() == 4) result = image->GetPixel(p.x, p.y, out) == 0 ? int16_t{0} : int16_t{-1};
  stage->ReleaseRenderedTccb();
  return result;
}

int16_t RavEBSPreview::GetCachedPixel(uint32_t* out, const RavZPoint& point) {
  if (!out) return -1;
  RavZBSPreviewBaseCachePair* set = GetCacheSet();
  if (!set) return -1;
  RavZZoomMapping display;
  GetZoom(&display, nullptr);
  // A smaller scale means a finer rendering; the start value lies above any practical scale.
  double best = 1e10;
  bool found = false;
  set->Lock();
  for (auto& entry : set->m_entries) {
    RavZBSPreviewBaseCache* cache = entry.Get();
    if (!cache || !cache->IsValid()) continue;
    RavZZoomMapping composed;
    cache->m_zoom.Compose(&composed, display);
    const RavZPoint p = RavEBSPreviewBack(composed, point);
    bool inside = false;
    const int32_t n = cache->m_rects.GetCount();
    for (int32_t k = 0; k < n && !inside; ++k) {
      const RavZRect r = cache->m_rects.GetAt(k);
      inside = p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    }
    RavZTccb* image = cache->m_image.Get();
    // Read into a local first, so a coarser entry cannot overwrite a finer pixel already in out.
    // On equal scales the first entry stays.
    uint32_t pixel = 0;
    if (inside && image && image->GetBytesPerPixel() == 4 && image->GetPixel(p.x, p.y, &pixel) == 0 &&
        cache->m_zoom.GetScale() < best) {
      best = cache->m_zoom.GetScale();
      *out = pixel;
      found = true;
    }
  }
  set->Unlock();
  return found ? 0 : -1;
}

int16_t RavEBSPreview::GetPointWBRatio(const RavZPoint& point, double targetHue, double* ratio1, double* ratio2,
                                       int32_t level) {
  const int32_t i = QueryLevel(level);
  if (i < 0) return -1;
  // The area counts level pixels: on a level of scale 4, 3 pixels span 12 source pixels.
  return RavECalcClickWB(GetLevel(i), ToLevel(point, i), targetHue, ratio1, ratio2, kRavEBSPreviewPointArea,
                         kRavEBSPreviewPointArea);
}

int16_t RavEBSPreview::GetPointBrightness(const RavZPoint& point, double* out, int32_t level) {
  const int32_t i = QueryLevel(level);
  if (i < 0) return -1;
  return RavECalcClickExposure(GetLevel(i), ToLevel(point, i), out, kRavEBSPreviewPointArea, kRavEBSPreviewPointArea);
}
