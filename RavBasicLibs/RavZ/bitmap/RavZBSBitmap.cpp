/*
 * Draws a two-plane tiled image as one member of a stack of surfaces: wherever a plane is hidden,
 * transparent or does not reach, the overlay plane falls through to the main plane, and that one
 * to the surfaces underneath. Scaled drawing of the main plane can go through a cache that is
 * filled as areas are asked for and reused while the scale stays the same. Replacing a plane's
 * image, asking to write to it or switching planes drops that cache, or empties its coverage list
 * if a drawing still uses it. Images sit in counted holders, which a copied surface shares. Saving
 * writes the header twice, because the image offsets in it are known only at the end.
 */
#include "RavZ/bitmap/RavZBSBitmap.h"

#include <new>

#include "RavZ/bitmap/RavZBSLayerImage.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZFileFormat.h"
#include "RavZ/foundation/RavZImageFileIOLayerInfo.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "RavZ/tccb/RavZTccbTransfer.h"

namespace {

// Areas to be cached are widened to multiples of this many cache pixels, so a small scroll usually
// finds its pixels already scaled.
constexpr int32_t kCacheBlock = 128;

// The blend setting answered while the overlay plane is current, shared by
// every tiled surface.
RavZBlendSetting& OverlayBlendSetting() {
  // Built on the first call and kept until the program ends, so a pointer handed out by
  // GetBlendSetting does not depend on the life of a surface.
  static RavZBlendSetting setting;
  return setting;
}

// Stores the lowest byte first on every machine: 24 becomes 18 00 00 00 in hex. Load depends on
// this order when it picks the byte order of its reader.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Rounds outwards so that the result contains r, also for negative coordinates: (-5, 10, 130, 128)
// becomes (-128, 0, 256, 128). Rounding right or bottom up near the 32-bit limit could overflow,
// hence the 64-bit product and the saturation; left and top cannot, since INT32_MIN is itself a
// multiple of 128.
RavZRect AlignOut(const RavZRect& r) {
  return RavZRect(RavZTccbFloorDiv(r.left, kCacheBlock) * kCacheBlock,
                  RavZTccbFloorDiv(r.top, kCacheBlock) * kCacheBlock,
                  RavZTccbSaturate(int64_t{RavZTccbCeilDiv(r.right, kCacheBlock)} * kCacheBlock),
                  RavZTccbSaturate(int64_t{RavZTccbCeilDiv(r.bottom, kCacheBlock)} * kCacheBlock));
}

// Takes the pointer by reference and clears it, so a second call on the same member does nothing.
void ReleaseHolder(RavZBSLayerImage*& h) {
  if (h) h->Release();
  h = nullptr;
}

// The tiled buffer writes the callback under its section's lock itself (its
// own lock first); taking the section's lock here first would invert that
// order.
void RegisterCacheCallback(RavZTccb* cache, void* user) {
  cache->SetReleaseCallback(&RavZBSBitmap::CacheReleaseCallback, user);
}

// Truncation towards zero, saturated to the 32-bit range (NaN gives 0).
int32_t Truncate(double v) {
  // NaN is the one value that differs from itself. It would pass both range checks below and reach
  // the cast, which is undefined for it.
  if (!(v == v)) return 0;
  // The limits are tested before the cast because converting an out-of-range double to an integer
  // is undefined.
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// Hit classes.
constexpr int32_t kMiss = 0;
// A partial hit is reported, but the surfaces below are still tested with the whole list.
constexpr int32_t kPartial = 1;
// An opaque hit takes the surface's own rectangle out of what the surfaces below are tested with.
constexpr int32_t kOpaque = 3;

int32_t ClassOfTiles(uint8_t alphaClass) {
  if (alphaClass == 2) return kMiss;
  if (alphaClass == 3) return kOpaque;
  return kPartial;
}

}  // namespace

// The class id stands in for a dynamic cast and is what makes the static cast valid.
RavZBSBitmap* RavZBSCastBitmap(RavZBSBase* surface) {
  if (surface == nullptr || surface->GetClassID() != RAVZ_BS_CLASS_BITMAP) return nullptr;
  return static_cast<RavZBSBitmap*>(surface);
}

// --- construction ---------------------------------------------------------------------

RavZBSBitmap::RavZBSBitmap(RavZTccb* image) {
  // Without a buffer both holders stay null, and rendering treats a plane without a holder like a
  // hidden one.
  if (image == nullptr) return;
  m_planes[0] = new (std::nothrow) RavZBSLayerImage(image);
  RavZTccb* overlay = image->CreateLike(-1, image->GetId(), image->GetName());
  m_planes[1] = new (std::nothrow) RavZBSLayerImage(overlay);
}

// Image holders are shared by taking another reference, while the cache is cloned, because each
// surface fills and frees its own.
RavZBSBitmap::RavZBSBitmap(const RavZBSBitmap& other) : RavZBSBase(other) {
  for (int i = 0; i < 2; ++i) m_planes[i] = other.m_planes[i] ? other.m_planes[i]->Retain() : nullptr;
  m_third = other.m_third ? other.m_third->Retain() : nullptr;
  m_currentPlane = other.m_currentPlane;
  m_reencode = other.m_reencode;
  m_overlayVisible = other.m_overlayVisible;
  m_overlayTransparent = other.m_overlayTransparent;
  // The source's mutex has to be locked although the source is const. Holding it keeps a release
  // callback on another thread from freeing the source's cache between the test and the clone.
  auto& src = const_cast<RavZBSBitmap&>(other);
  std::lock_guard<std::recursive_mutex> guard(src.m_cacheLock);
  if (src.m_cache) {
    m_cache = src.m_cache->Clone(-1, src.m_cache->GetId(), src.m_cache->GetName());
    if (m_cache) {
      // The coverage list must travel with the cloned pixels and their zoom, since together they
      // say which parts of the buffer may be shown and at which scale.
      RavZRectList copy(src.m_coverage, RavZRectListKeepOrder{});
      m_coverage.TakeAll(copy);
      m_cacheZoom = src.m_cacheZoom;
      m_cacheInUse = src.m_cacheInUse;
      // The clone is registered with this surface as user. CacheReleaseCallback compares the
      // buffer with m_cache of the surface it is given, and the source's m_cache is a different
      // buffer.
      RegisterCacheCallback(m_cache, this);
    }
  }
}

RavZBSBitmap::~RavZBSBitmap() {
  {
    // The cache goes even while in use: its callback names this surface.
    std::lock_guard<std::recursive_mutex> guard(m_cacheLock);
    FreeCacheLocked(true);
  }
  ReleaseHolder(m_planes[0]);
  ReleaseHolder(m_planes[1]);
  ReleaseHolder(m_third);
}

int32_t RavZBSBitmap::GetClassID() { return RAVZ_BS_CLASS_BITMAP; }

RavZBSBase* RavZBSBitmap::Clone() { return new (std::nothrow) RavZBSBitmap(*this); }

RavZBSLayerImage* RavZBSBitmap::GetPlaneHolder(int32_t plane) const { return m_planes[PlaneIndex(plane)]; }

// --- rectangles and flags ------------------------------------------------------------------

void RavZBSBitmap::GetImageRect(RavZRect* out) {
  if (out == nullptr) return;
  RavZRect r;
  if (m_planes[0]) m_planes[0]->GetRect(&r);
  // The overlay counts towards the rectangle only while it is the current plane, is visible and
  // has content.
  if (m_currentPlane == 1 && m_planes[1] && HasOverlay() && m_overlayVisible) {
    RavZRect o;
    m_planes[1]->GetRect(&o);
    // A hidden or empty main plane adds nothing. With main (0,0,100,100) and overlay
    // (50,50,200,80) the result is (0,0,200,100), but just (50,50,200,80) when the main plane is
    // hidden.
    if (r.IsEmpty() || !m_visible) {
      r = o;
    } else {
      r.UnionWith(o);
    }
  }
  *out = r;
}

void RavZBSBitmap::GetRect(RavZRect* out, const RavZZoomMapping* zoom) {
  if (out == nullptr) return;
  RavZRect r;
  GetImageRect(&r);
  // An empty image stays plainly empty instead of being carried through the mapping.
  if (r.IsEmpty()) {
    out->SetEmpty();
    return;
  }
  *out = ComposedZoom(zoom).MapRect(r);
}

// The flag goes to whichever plane is current; the overlay has its own, so the main plane's
// setting survives a switch to the overlay and back.
int16_t RavZBSBitmap::SetTransparent(uint8_t flag) {
  if (m_currentPlane == 1) {
    m_overlayTransparent = flag;
    return 0;
  }
  return RavZBSBase::SetTransparent(flag);
}

uint8_t RavZBSBitmap::IsTransparent() { return m_currentPlane == 1 ? m_overlayTransparent : m_transparent; }

int16_t RavZBSBitmap::SetVisible(uint8_t flag) {
  if (m_currentPlane == 1) {
    m_overlayVisible = flag;
    return 0;
  }
  return RavZBSBase::SetVisible(flag);
}

uint8_t RavZBSBitmap::IsVisible() { return m_currentPlane == 1 ? m_overlayVisible : m_visible; }

RavZBlendSetting* RavZBSBitmap::GetBlendSetting() {
  return m_currentPlane == 1 ? &OverlayBlendSetting() : RavZBSBase::GetBlendSetting();
}

int16_t RavZBSBitmap::GetPosition(double* x, double* y) {
  RavZRect r;
  GetImageRect(&r);
  // The position is where the image's top left corner lands under the surface's own zoom, without
  // any mapping passed in by a caller. It follows GetImageRect, so it can change when the current
  // plane does.
  const RavZVector2 p = m_zoom.MapPoint(RavZVector2(r.left, r.top));
  if (x) *x = p.x;
  if (y) *y = p.y;
  return 0;
}

int16_t RavZBSBitmap::SetPosition(double x, double y) {
  // Written as a negated comparison so that NaN is refused together with zero and negative scales.
  if (!(m_zoom.GetScale() > 0)) return RAVZ_BS_ERR_RANGE;
  double cx = 0, cy = 0;
  GetPosition(&cx, &cy);
  const RavZVector2 o = m_zoom.GetOffset();
  // Shifts the offset by the distance still to go and keeps the scale. With scale 2, offset 10 and
  // image left 20 the position is 50; asking for 80 makes the offset 40, and 2 * 20 + 40 = 80.
  return m_zoom.Set(m_zoom.GetScale(), RavZVector2(o.x + (x - cx), o.y + (y - cy)));
}

int16_t RavZBSBitmap::SetScale(double scale) {
  if (!(scale > 0)) return RAVZ_BS_ERR_RANGE;
  double cx = 0, cy = 0;
  GetPosition(&cx, &cy);
  // The present top left corner serves as the anchor, so scaling happens about that corner and not
  // about the origin.
  const RavZVector2 anchor(cx, cy);
  return m_zoom.Rescale(scale, &anchor);
}

// --- cache ------------------------------------------------------------------------------------

int16_t RavZBSBitmap::FreeCacheLocked(bool force) {
  // Answering 1 means the cache was kept because a drawing uses it. Callers that changed the image
  // then empty the coverage list themselves, so the next fill scales everything again.
  if (m_cacheInUse && !force) return 1;
  m_coverage.RemoveAll();
  // The members are reset before the buffer is released, so a callback arriving during the release
  // no longer finds it in m_cache.
  RavZTccb* cache = m_cache;
  m_cache = nullptr;
  m_cacheInUse = 0;
  RavZReleaseTccb(cache);
  return 0;
}

int16_t RavZBSBitmap::FreeCache() {
  std::lock_guard<std::recursive_mutex> guard(m_cacheLock);
  return FreeCacheLocked(false);
}

RavZTccb* RavZBSBitmap::GetCacheBuffer() {
  std::lock_guard<std::recursive_mutex> guard(m_cacheLock);
  return m_cache;
}

bool RavZBSBitmap::IsCacheInUse() {
  std::lock_guard<std::recursive_mutex> guard(m_cacheLock);
  return m_cacheInUse != 0;
}

int32_t RavZBSBitmap::GetCacheCoverageCount() {
  std::lock_guard<std::recursive_mutex> guard(m_cacheLock);
  return m_coverage.GetCount();
}

int16_t RavZBSBitmap::CacheReleaseCallback(void* user, RavZTccb* tccb) {
  auto* self = static_cast<RavZBSBitmap*>(user);
  if (self == nullptr) return -1;
  // Only tried: a render holding the lock may be waiting for the section.
  std::unique_lock<std::recursive_mutex> guard(self->m_cacheLock, std::try_to_lock);
  // A busy lock, or a buffer that is no longer this surface's cache, is answered with a refusal
  // instead of a wait.
  if (!guard.owns_lock() || tccb != self->m_cache) return -1;
  // The mutex is recursive, so the try succeeds on a thread that already holds it. In that case
  // the in-use mark is what stops FillCache from losing the buffer it is writing to.
  return self->FreeCacheLocked(false);
}

int16_t RavZBSBitmap::EndInteraction() {
  {
    std::lock_guard<std::recursive_mutex> guard(m_cacheLock);
    // Clears the mark set by FillCache; from here on the cache may be taken back. With the mark
    // gone, the unforced free below cannot be refused.
    m_cacheInUse = 0;
    if (!m_cacheEnabled) FreeCacheLocked(false);
  }
  return RavZBSBase::EndInteraction();
}

// With a converter the converted copy for imageRect is answered; without one the rectangle has no
// effect.
RavZTccb* RavZBSBitmap::SourceFor(RavZBSLayerImage* holder, const RavZRect& imageRect) {
  if (holder->HasConverter()) return holder->GetConverted(&imageRect);
  return holder->GetImage();
}

// Splits the mapping l in two: toCache has its scale and no offset, fromCache its offset at scale
// 1. The cache thus holds the scaled image at the origin, and scrolling changes only fromCache. At
// scale 0.5 and offset 30, image x 400 lies at cache x 200 and is shown at target x 230. A result
// of 0 with a null *cacheOut tells the caller to draw from the image; any other result is a
// failure.
int16_t RavZBSBitmap::FillCache(RavZBSLayerImage* holder, const RavZRect& o, const RavZRect& e,
                                const RavZZoomMapping& l, int32_t interpolation, RavZTccb** cacheOut,
                                RavZZoomMapping* d) {
  *cacheOut = nullptr;
  std::lock_guard<std::recursive_mutex> guard(m_cacheLock);
  const RavZZoomMapping toCache(l.GetScale(), RavZVector2(0, 0));
  const RavZZoomMapping fromCache(1.0, l.GetOffset());
  if (m_cache && m_cacheZoom != toCache && FreeCacheLocked(false) != 0) {
    // A cache of another zoom that a drawing still uses is neither freed
    // nor used: this rendering reads the image directly.
    return 0;
  }
  RavZTccb* image = holder->GetImage();
  if (m_cache == nullptr) {
    m_cache = image->CreateLike(-1, 0, "RavZBSBitmapCache");
    // Failing to get a cache buffer is no error: the rendering goes on without one.
    if (m_cache == nullptr) return 0;
    RegisterCacheCallback(m_cache, this);
    m_coverage.RemoveAll();
  }
  // Set before the transfers below, which may need memory, so that a purge they cause on this
  // thread cannot free the cache.
  m_cacheInUse = 1;
  // Widened to whole blocks, then clipped to e, the image's full extent in the target. With offset
  // 30, a target span of 30 to 130 is 0 to 100 in the cache and widens to 0 to 128; if the image
  // ends at target 130 it is cut back to 100.
  RavZRect c = AlignOut(fromCache.UnmapRect(o));
  c &= fromCache.UnmapRect(e);
  if (!c.IsEmpty()) {
    // Only the parts of c that are not yet covered are scaled.
    RavZRectList missing(c);
    missing.ExcludeList(m_coverage);
    const int32_t n = missing.GetCount();
    for (int32_t i = 0; i < n; ++i) {
      const RavZRect r = missing.GetAt(i);
      RavZTccb* source = SourceFor(holder, toCache.UnmapRect(r));
      if (source == nullptr) return -1;
      const int16_t st = StretchTransfer(source, m_cache, r, toCache, interpolation);
      // Leaving here skips the Include below, so pieces already drawn are not recorded and will
      // simply be drawn again. Coverage must never name pixels that were not written.
      if (st != 0) return st;
    }
    // Re-registering makes the cache the newest buffer for the section.
    RegisterCacheCallback(m_cache, this);
    m_coverage.Include(c);
  }
  m_cacheZoom = toCache;
  *cacheOut = m_cache;
  *d = fromCache;
  return 0;
}

// --- rendering ---------------------------------------------------------------------------------

int16_t RavZBSBitmap::Render(RavZBSRenderingResult* result, const RavZRect& rect, const RavZZoomMapping* zoom,
                             int32_t interpolation) {
  return RenderPlane(m_currentPlane, result, rect, zoom, interpolation);
}

// Forms the chain of descent: overlay, main plane, then the surfaces under this one.
int16_t RavZBSBitmap::RenderPlaneBelow(int32_t plane, RavZBSRenderingResult* result, const RavZRect& rect,
                                       const RavZZoomMapping* zoom, int32_t interpolation) {
  if (plane == 1) return RenderPlane(0, result, rect, zoom, interpolation);
  return RenderBelow(result, rect, zoom, interpolation);
}

int16_t RavZBSBitmap::RenderPlane(int32_t plane, RavZBSRenderingResult* result, const RavZRect& rect,
                                  const RavZZoomMapping* zoom, int32_t interpolation) {
  if (result == nullptr) return -1;
  const int32_t resolved = ResolveInterpolation(interpolation);
  // Both flags are chosen by the plane argument. IsVisible and IsTransparent would answer for the
  // current plane, which is wrong when the main plane is drawn beneath a current overlay.
  const uint8_t visible = plane == 0 ? m_visible : m_overlayVisible;
  const uint8_t transparent = plane == 0 ? m_transparent : m_overlayTransparent;
  RavZBSLayerImage* holder = m_planes[plane];
  if (holder == nullptr || !visible) return RenderPlaneBelow(plane, result, rect, zoom, interpolation);

  const RavZZoomMapping l = ComposedZoom(zoom);
  RavZTccb* image = holder->GetImage();
  RavZRect e;
  if (image) {
    RavZRect ir;
    holder->GetRect(&ir);
    if (!ir.IsEmpty()) e = l.MapRect(ir);
  }
  // The part of the request this plane reaches; outside it the lower planes and surfaces answer
  // alone.
  const RavZRect o = e & rect;
  if (o.IsEmpty()) return RenderPlaneBelow(plane, result, rect, zoom, interpolation);

  RavZTccb* cache = nullptr;
  RavZZoomMapping d;
  // Only the main plane uses the cache. There is a single buffer and its coverage says nothing
  // about planes, so pixels of a second plane would be mixed in with the first.
  if (m_cacheEnabled && l.GetFixedScale() != 0x10000 && plane == 0 && resolved != 0) {
    const int16_t st = FillCache(holder, o, e, l, resolved, &cache, &d);
    if (st != 0) return st;
  }

  // What lies below is rendered first, into a local result limited to o. That may split o into
  // several elements, and this image is then added to each as its topmost entry.
  if (transparent) {
    RavZBSRenderingResult local;
    const int16_t st = RenderPlaneBelow(plane, &local, o, zoom, interpolation);
    if (st != 0) return st;
    const int32_t n = local.GetCount();
    for (int32_t i = 0; i < n; ++i) {
      RavZBSRenderingResultElement* el = local.GetElement(i);
      if (cache) {
        el->AddEntry(d, cache, resolved, GetClassID(), GetBlendSetting());
      } else {
        // The source is asked for per element, with the element's rectangle mapped back to the
        // image, so a filtered plane is asked only for the area that element needs.
        el->AddEntry(l, SourceFor(holder, l.UnmapRect(el->GetRect())), resolved, GetClassID(), GetBlendSetting());
      }
    }
    result->TakeAll(local);
  } else if (cache) {
    // An opaque plane hides what is below, so nothing underneath is rendered within o. The entry
    // uses d because the cached pixels are already scaled.
    if (!result->AddElement(o, d, cache, resolved, GetClassID(), nullptr)) return -1;
  } else {
    if (!result->AddElement(o, l, SourceFor(holder, l.UnmapRect(o)), resolved, GetClassID(), nullptr)) return -1;
  }

  RavZRect pieces[4];
  // The rest of the request lies around e in at most four pieces. For rect (0,0,100,100) and e
  // (20,20,200,60) there are three, above, below and left, as e runs past the right edge.
  const int32_t count = RavZRectSubtract(pieces, rect, e);
  for (int32_t i = 0; i < count; ++i) {
    const int16_t st = RenderPlaneBelow(plane, result, pieces[i], zoom, interpolation);
    if (st != 0) return st;
  }
  return 0;
}

int16_t RavZBSBitmap::StretchTransfer(RavZTccb* source, RavZTccb* target, const RavZRect& rect,
                                      const RavZZoomMapping& mapping, int32_t interpolation) {
  // Kinds 2 and 3 are passed on; any other value is transferred as 0.
  const int32_t kind = (interpolation == 2 || interpolation == 3) ? interpolation : 0;
  return RavZTccbStretchTransfer(source, target, rect, &mapping, 0, kind, nullptr, nullptr);
}

// --- covering and hit testing --------------------------------------------------------------------

int16_t RavZBSBitmap::ExcludeCovering(RavZRectList* list, const RavZZoomMapping* zoom) {
  // Takes this surface's rectangle off the list if it is opaque, then asks the next surface up.
  // What remains at the end is the area not covered from here upwards.
  if (list && !IsTransparent()) {
    RavZRect r;
    GetRect(&r, zoom);
    if (!r.IsEmpty()) list->Exclude(r);
  }
  if (RavZBSBase* above = GetNext()) return above->ExcludeCovering(list, zoom);
  return 0;
}

int16_t RavZBSBitmap::HitTest(int32_t* indices, int32_t* count, RavZRectList* list, uint8_t testPixels,
                              const RavZZoomMapping* zoom, const RavZRect* margin) {
  // Hits are collected from this surface downwards. *count is both the next free slot and the
  // running total, so the caller must set it beforehand and give indices enough room, since no
  // limit is checked.
  if (list == nullptr || list->GetCount() == 0) return 0;
  RavZBSLayerImage* holder = m_planes[m_currentPlane];
  if (holder == nullptr || !m_visible) return RavZBSBase::HitTest(indices, count, list, testPixels, zoom, margin);
  RavZRect own;
  GetRect(&own, zoom);
  RavZRect r = own;
  if (margin) {
    r.Set(RavZTccbSaturate(int64_t{r.left} - margin->left), RavZTccbSaturate(int64_t{r.top} - margin->top),
          RavZTccbSaturate(int64_t{r.right} + margin->right), RavZTccbSaturate(int64_t{r.bottom} + margin->bottom));
  }
  RavZRectList q(*list, r);
  // Without pixel testing, or on an opaque surface, touching the rectangle is already a full hit.
  int32_t hit = q.GetCount() > 0 ? kOpaque : kMiss;
  if (hit != kMiss && testPixels && IsTransparent()) {
    RavZTccb* image = holder->GetImage();
    const RavZZoomMapping l = ComposedZoom(zoom);
    const RavZRect first = q.GetAt(0);
    // A single target pixel on a four-byte image is decided exactly by its alpha byte; other
    // requests use the coarser tile classes.
    if (image && q.GetCount() == 1 && first.Width() == 1 && first.Height() == 1 && image->GetBytesPerPixel() == 4) {
      const RavZVector2 off = l.GetOffset();
      // Undoes the mapping by hand: target 31 with offset 10 and scale 2 gives 10.5, hence image
      // pixel 10.
      const int32_t px = Truncate((first.left - off.x) / l.GetScale());
      const int32_t py = Truncate((first.top - off.y) / l.GetScale());
      uint8_t pixel[4] = {};
      // An unreadable pixel counts as partial: the surface is reported, yet does not hide those
      // below.
      if (image->GetPixel(px, py, pixel) != 0) {
        hit = kPartial;
      } else {
        hit = pixel[3] == 0 ? kMiss : pixel[3] == 255 ? kOpaque : kPartial;
      }
    } else if (image) {
      const int32_t n = q.GetCount();
      for (int32_t i = 0; i < n; ++i) {
        // Classes describe whole tiles, so a clear spot inside a mixed tile still gives a partial
        // hit.
        const RavZRect tiles = image->RectToTileRect(l.UnmapRect(q.GetAt(i)));
        const int32_t c = ClassOfTiles(image->GetTileRectAlphaClass(tiles));
        if (i == 0) {
          hit = c;
          // Once the class is partial no later rectangle can change the result. Miss or opaque
          // holds only if all the rectangles agree.
          if (c != kMiss && c != kOpaque) break;
        } else if (c != hit) {
          hit = kPartial;
          break;
        }
      }
    }
  }
  if (hit == kMiss) return RavZBSBase::HitTest(indices, count, list, testPixels, zoom, margin);
  if (indices && count) indices[*count] = GetIndex();
  if (count) ++*count;
  RavZBSBase* below = GetPrevious();
  if (below == nullptr) return 0;
  if (hit == kOpaque) {
    // Works on a copy so the caller's list stays intact. Only the rectangle without the margin is
    // removed, because the margin makes the surface easier to hit but hides nothing.
    RavZRectList rest(*list, RavZRectListKeepOrder{});
    if (!own.IsEmpty()) rest.Exclude(own);
    if (rest.GetCount() == 0) return 0;
    return below->HitTest(indices, count, &rest, testPixels, zoom, margin);
  }
  return below->HitTest(indices, count, list, testPixels, zoom, margin);
}

// --- planes -----------------------------------------------------------------------------------------

int16_t RavZBSBitmap::DropFilteredImage(int32_t plane, const RavZRect* rect) {
  RavZBSLayerImage* h = m_planes[PlaneIndex(plane)];
  return h ? h->InvalidateConverted(rect) : 1;
}

int16_t RavZBSBitmap::GetPlaneRect(RavZRect* out, int32_t plane) {
  // Only 0 and 1 are accepted here; other values do not stand for the current plane as they do in
  // PlaneIndex.
  if (out == nullptr || (plane != 0 && plane != 1) || m_planes[plane] == nullptr) return -1;
  m_planes[plane]->GetRect(out);
  return 0;
}

int16_t RavZBSBitmap::SetPlaneImage(RavZTccb* image, int32_t plane) {
  const int32_t p = PlaneIndex(plane);
  ReleaseHolder(m_planes[p]);
  // A null image leaves the plane without a holder, so it is skipped when drawing.
  if (image) m_planes[p] = new (std::nothrow) RavZBSLayerImage(image);
  std::lock_guard<std::recursive_mutex> guard(m_cacheLock);
  // A cache still in use keeps its buffer but must not show the old image.
  if (FreeCacheLocked(false) != 0) m_coverage.RemoveAll();
  return 0;
}

RavZTccb* RavZBSBitmap::GetPlaneImageForWrite(int32_t plane) {
  const int32_t p = PlaneIndex(plane);
  if (m_planes[p] == nullptr) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(m_cacheLock);
    // The caller is about to change pixels, so everything derived from them has to go first: the
    // scaled cache here and the converted copy just below.
    if (FreeCacheLocked(false) != 0) m_coverage.RemoveAll();
  }
  DropFilteredImage(p, nullptr);
  // Detach gets the address of the slot as well, so the plane can be pointed at a different
  // holder.
  return m_planes[p]->Detach(&m_planes[p]);
}

RavZTccb* RavZBSBitmap::GetPlaneImage(int32_t plane) {
  RavZBSLayerImage* h = m_planes[PlaneIndex(plane)];
  return h ? h->GetImage() : nullptr;
}

int16_t RavZBSBitmap::SetThirdImage(RavZTccb* image) {
  // The third image takes no part in rendering, so the cache can stay as it is.
  ReleaseHolder(m_third);
  if (image) m_third = new (std::nothrow) RavZBSLayerImage(image);
  return 0;
}

RavZTccb* RavZBSBitmap::GetThirdImageForWrite() { return m_third ? m_third->Detach(&m_third) : nullptr; }
RavZTccb* RavZBSBitmap::GetThirdImage() { return m_third ? m_third->GetImage() : nullptr; }
RavZTccb* RavZBSBitmap::GetCurrentImageForWrite() { return GetPlaneImageForWrite(m_currentPlane); }
RavZTccb* RavZBSBitmap::GetThirdImageForWrite2() { return GetThirdImageForWrite(); }

int16_t RavZBSBitmap::SetCurrentPlane(int32_t plane) {
  const int32_t current = GetCurrentPlane();
  // Compares just the low byte, so 257 counts as plane 1. The result here is the plane number,
  // whereas an actual switch answers 0, or 1 if the cache was in use and could not be freed.
  if ((plane & 0xFF) == current) return static_cast<int16_t>(current);
  m_currentPlane = plane != 0 ? 1 : 0;
  std::lock_guard<std::recursive_mutex> guard(m_cacheLock);
  const int16_t st = FreeCacheLocked(false);
  if (st != 0) m_coverage.RemoveAll();
  return st;
}

int32_t RavZBSBitmap::GetCurrentPlane() { return m_currentPlane == 1 ? 1 : 0; }

// Judged by content and not by the holder, since a surface built from an image gets an overlay
// holder around an empty buffer.
bool RavZBSBitmap::HasOverlay() {
  if (m_planes[1] == nullptr) return false;
  RavZRect r;
  m_planes[1]->GetRect(&r);
  return !r.IsEmpty();
}

int16_t RavZBSBitmap::SetPlaneFilter(const RavZTccbConvertBase* filter, int32_t plane) {
  RavZBSLayerImage* h = m_planes[PlaneIndex(plane)];
  if (h) {
    h->SetConverter(filter);
    // The whole converted copy was made with the former filter and is out of date.
    h->InvalidateConverted(nullptr);
  }
  return -1;
}

// --- images as a whole --------------------------------------------------------------------------------

int32_t RavZBSBitmap::GetImageWeight() {
  int32_t w = 0;
  for (RavZBSLayerImage* h : {m_planes[0], m_planes[1], m_third}) {
    if (h) w += h->GetWeight();
  }
  return w;
}

int16_t RavZBSBitmap::ShareImages(RavZBSBase* other, int32_t flag, RavZDupPointerMap*) {
  if (other == nullptr || other->GetClassID() != GetClassID()) return 0;
  auto* o = static_cast<RavZBSBitmap*>(other);
  // Addresses of the members, so that the loop can replace the holders in place.
  RavZBSLayerImage** mine[3] = {&m_planes[0], &m_planes[1], &m_third};
  RavZBSLayerImage* theirs[3] = {o->m_planes[0], o->m_planes[1], o->m_third};
  for (int i = 0; i < 3; ++i) {
    RavZBSLayerImage*& h = *mine[i];
    // Where both surfaces hold equal images in separate holders, this one drops its own and takes
    // a reference to the other's. Holders already shared are left alone.
    if (h && theirs[i] && h != theirs[i] && RavZBSLayerImage::IsSameImage(h, theirs[i], flag)) {
      h->Release();
      h = theirs[i]->Retain();
    }
  }
  return 0;
}

int16_t RavZBSBitmap::ProcessImageTiles(void* target) {
  // The cast is unchecked, so target must be a RavZDupPointerMap or null.
  auto* map = static_cast<RavZDupPointerMap*>(target);
  RavZTccb* current = m_planes[m_currentPlane] ? m_planes[m_currentPlane]->GetImage() : nullptr;
  if (current) {
    const int16_t st = current->Optimize(nullptr, false, map);
    if (st != 0) return st;
  }
  RavZTccb* third = GetThirdImage();
  // Runs after the current image was optimized, because that image is what the third one is
  // compared with.
  if (third && current) return third->OptimizeWith(current, nullptr, true, false, nullptr, map);
  return 0;
}

int16_t RavZBSBitmap::SetStorageKind(int32_t kind, RavZImageFileIOLayerInfo* info) {
  if (kind == 2) {
    int32_t now = GetLayerInfoQuality();
    int32_t next = RavZLayerInfoQuality(info);
    if (now == -1) now = 75;
    if (next == -1) next = 75;
    // A quality of -1 counts as 75 on both sides. Going from 75 to 90 sets the flag and from 75 to
    // 60 clears it, while coming from another storage kind sets it in any case.
    m_reencode = (next > now || m_storageKind != 2) ? 1 : 0;
  } else {
    m_reencode = 0;
  }
  // Has to come last: the comparison above needs the old kind and quality, which this call
  // replaces.
  return RavZBSBase::SetStorageKind(kind, info);
}

int16_t RavZBSBitmap::ReloadImages(int32_t) {
  bool anyZero = false;
  for (RavZBSLayerImage* h : {m_planes[0], m_planes[1], m_third}) {
    if (h == nullptr) continue;
    const int16_t st = h->Reload();
    if (st < 0) return st;
    if (st == 0) anyZero = true;
  }
  // Answers 1 only if no holder reported 0; a negative result has already ended the loop.
  return anyZero ? 0 : 1;
}

void RavZBSBitmap::ReleaseImageData() {
  for (RavZBSLayerImage* h : {m_planes[0], m_planes[1], m_third}) {
    if (h) h->FreeRetainedBytes();
  }
}

int16_t RavZBSBitmap::SetSaveOption(uint8_t flag) {
  for (RavZBSLayerImage* h : {m_planes[0], m_planes[1], m_third}) {
    if (h) h->ClearSavedFlag();
  }
  return RavZBSBase::SetSaveOption(flag);
}

// --- stored form ------------------------------------------------------------------------------------------

int16_t RavZBSBitmap::Save(RavZFileFormat* file, int32_t kind, RavZProgress* progress,
                           RavZImageFileIOLayerInfo* info, RavZDupPointerMap* map, uint8_t serialValid) {
  if (file == nullptr) return -1;
  // With kind -1 the surface's own kind and layer info are used, and the info argument is ignored.
  if (kind == -1) {
    kind = m_storageKind;
    info = m_layerInfo;
  }
  int64_t p = 0;
  int16_t st = file->Tell(&p);
  if (st != 0) return st;
  // Layout by byte position: version 0, header size 4, plane offset 8, third image offset 12,
  // plane count 16, overlay flags 20 and 21. Offsets count from the start of the header, and 0
  // means there is no such record.
  uint8_t h[RAVZ_BSBITMAP_HEADER_V2] = {};
  Put32(h, 2);
  Put32(h + 4, RAVZ_BSBITMAP_HEADER_V2);
  // The overlay is counted only if there is a main plane, because records are stored and read back
  // in plane order from 0.
  const int32_t planes = m_planes[0] ? (m_planes[1] ? 2 : 1) : 0;
  Put32(h + 16, static_cast<uint32_t>(planes));
  h[20] = m_overlayVisible;
  h[21] = m_overlayTransparent;
  // Written now with zero offsets to hold its place; the positions are known only after the base
  // record has been written.
  st = file->WriteData(h, sizeof h);
  if (st == 0) st = RavZBSBase::Save(file, kind, progress, info, map, serialValid);
  if (st != 0) return st;
  const bool force = kind == 2 && m_reencode;
  auto offsetHere = [&](uint8_t* at) -> int16_t {
    int64_t pos = 0;
    const int16_t s = file->Tell(&pos);
    if (s != 0) return s;
    // The field is read back as a signed 32-bit number, so a larger distance would return
    // negative.
    if (pos - p > INT32_MAX) return -1;
    Put32(at, static_cast<uint32_t>(pos - p));
    return 0;
  };
  if (m_planes[0]) {
    st = offsetHere(h + 8);
    for (int i = 0; st == 0 && i < planes; ++i) {
      st = m_planes[i]->Save(file, kind, progress, info, true, map, m_saveOption, force);
    }
    if (st != 0) return st;
  }
  if (m_third) {
    st = offsetHere(h + 12);
    if (st == 0) st = m_third->Save(file, kind, progress, info, true, map, m_saveOption, force);
    if (st != 0) return st;
  }
  int64_t e = 0;
  st = file->Tell(&e);
  // Goes back to fill in the offsets, then returns to the end so that whatever is written next
  // follows the image records.
  if (st == 0) st = file->Seek(p);
  if (st == 0) st = file->WriteData(h, sizeof h);
  if (st == 0) st = file->Seek(e);
  return st;
}

int16_t RavZBSBitmap::Load(RavZFileFormat* file, RavZProgress* progress, RavZDupPointerMap* map,
                           uint8_t restoreSerial) {
  if (file == nullptr) return -1;
  int64_t p = 0;
  int16_t st = file->Tell(&p);
  if (st != 0) return st;
  // Measured at the start of the header, the same origin the stored offsets have, so the two can
  // be compared directly.
  const int64_t left = file->GetBytesLeft();
  if (left < RAVZ_BSBITMAP_HEADER_V1) return -1;
  uint8_t raw[RAVZ_BSBITMAP_HEADER_V2] = {};
  // Both versions share these first 16 bytes, which are enough to learn the version before asking
  // for more.
  st = file->ReadData(raw, RAVZ_BSBITMAP_HEADER_V1);
  if (st != 0) return st;
  // The reader spans the full 24 bytes, so it can go on to the plane count once the longer header
  // has been read into the same array.
  RavZByteReader rd(raw, sizeof raw, file->IsByteSwapped() ? RavZByteOrder::Big : RavZByteOrder::Little);
  const int32_t version = rd.i32();
  const int32_t headerSize = rd.i32();
  const int32_t imageOffset = rd.i32();
  const int32_t thirdOffset = rd.i32();
  if (version != 1 && version != 2) return RAVZ_FF_ERR_VERSION;
  const int32_t minHeader = version == 1 ? RAVZ_BSBITMAP_HEADER_V1 : RAVZ_BSBITMAP_HEADER_V2;
  // A header longer than the known one is accepted, and the seek to p + headerSize below skips its
  // extra bytes.
  if (headerSize < minHeader || headerSize > left) return -1;
  // Image records lie after the header, inside the data that is left.
  auto offsetOk = [&](int32_t off) { return off == 0 || (off >= headerSize && off < left); };
  // With a 24-byte header and 1000 bytes left, offsets 0 and 24 to 999 pass, while 10 and 1000 are
  // refused.
  if (!offsetOk(imageOffset) || !offsetOk(thirdOffset)) return -1;
  int32_t planes = 0;
  if (version == 2) {
    if (left < RAVZ_BSBITMAP_HEADER_V2) return -1;
    st = file->Seek(p);
    if (st == 0) st = file->ReadData(raw, RAVZ_BSBITMAP_HEADER_V2);
    if (st != 0) return st;
    rd.seek(16);
    planes = rd.i32();
    // The count indexes m_planes in the loop below, so it must not exceed its two entries.
    if (planes < 0 || planes > 2) return -1;
  }
  st = file->Seek(p + headerSize);
  if (st == 0) st = RavZBSBase::Load(file, progress, map, restoreSerial);
  if (st != 0) return st;

  if (version == 1) {
    // In version 1 an existing image does the loading, so the surface needs a main plane before
    // its records can be read.
    RavZTccb* base = m_planes[0] ? m_planes[0]->GetImage() : nullptr;
    for (int k = 0; k < 2; ++k) {
      const int32_t off = k == 0 ? imageOffset : thirdOffset;
      if (off == 0) continue;
      if (base == nullptr) return RAVZ_FF_ERR_READ;
      st = file->Seek(p + off);
      if (st != 0) return st;
      RavZTccb* loaded = base->LoadFromFile(file, 1, -1, 0, nullptr, progress, map);
      if (loaded == nullptr) return -1;
      if (k == 0) {
        SetPlaneImage(loaded, m_currentPlane);
        // SetPlaneImage may just have released the holder of the old base, so it is fetched again
        // before the third image is loaded through it.
        base = m_planes[0] ? m_planes[0]->GetImage() : nullptr;
      } else {
        SetThirdImage(loaded);
      }
      if (progress && progress->IsCanceled()) return 1;
    }
    return 0;
  }

  // Present in version 2 only; a version 1 record leaves the overlay flags unchanged.
  m_overlayVisible = raw[20];
  m_overlayTransparent = raw[21];
  if (imageOffset != 0 && planes > 0) {
    st = file->Seek(p + imageOffset);
    if (st != 0) return st;
    for (int i = 0; i < planes; ++i) {
      if (m_planes[i] == nullptr) return RAVZ_FF_ERR_READ;
      RavZBSLayerImage* replacement = nullptr;
      st = m_planes[i]->Load(file, 1, -1, 0, nullptr, progress, map, &replacement, m_lazyLoad != 0);
      // A new holder is taken over before the status is looked at, so it is not lost when loading
      // fails or is cancelled.
      if (replacement) {
        m_planes[i]->Release();
        m_planes[i] = replacement;
      }
      if (st != 0) return st;
      if (progress && progress->IsCanceled()) return 1;
    }
    std::lock_guard<std::recursive_mutex> guard(m_cacheLock);
    // The scaled pixels came from the images just replaced. If the buffer cannot go, clearing its
    // coverage makes the next rendering fill it anew.
    if (FreeCacheLocked(false) != 0) m_coverage.RemoveAll();
  }
  if (thirdOffset != 0) {
    // Loading needs a holder to start from, so a missing third image is first created empty in the
    // format of the current plane.
    if (m_third == nullptr) {
      RavZTccb* current = GetPlaneImage(m_currentPlane);
      RavZTccb* like = current ? current->CreateLike(-1, current->GetId(), current->GetName()) : nullptr;
      if (like == nullptr) return RAVZ_FF_ERR_READ;
      m_third = new (std::nothrow) RavZBSLayerImage(like);
      if (m_third == nullptr) {
        // No holder came into being to own the buffer, so it has to be released here.
        RavZReleaseTccb(like);
        return -1;
      }
    }
    st = file->Seek(p + thirdOffset);
    if (st != 0) return st;
    RavZBSLayerImage* replacement = nullptr;
    st = m_third->Load(file, 1, -1, 0, nullptr, progress, map, &replacement, m_lazyLoad != 0);
    if (replacement) {
      m_third->Release();
      m_third = replacement;
    }
    if (st != 0) return st;
    if (progress && progress->IsCanceled()) return 1;
  }
  return 0;
}
