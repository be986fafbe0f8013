/*
 * Draws a preview surface from images cached per zoom and renders the parts of them that are
 * missing. With the render flag set, UpdateCache produces images and Render's lookup through
 * FindCacheImageEx only finds them; with it clear, that lookup produces them itself and
 * UpdateCache refuses. Both producers run MakeUpCacheIfNeeded, MakeUpCache and FillElement, which
 * gets its pixels from the derived class through GetCacheImage. A cache mapping leads from cache
 * pixels to source pixels, and a display zoom leads on from there to the display. Copies of a
 * preview share one locked set of three entries, most recently used first, and a manager can share
 * elements more widely under the keys from GetCacheManKey.
 */
#include "RavZ/bitmap/RavZBSPreviewBase.h"

#include <new>
#include <utility>

#include "RavZ/bitmap/RavZBSLayerImage.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbTransfer.h"

namespace {

constexpr const char* kRavZBSPreviewBaseSource = "RavZBSPreviewBase.cpp";
// Logged when GetCacheManKey fails; the update then goes on without the global cache.
constexpr const char* kKeyFailed =
    "RavZBSPreviewBase::MakeUpCache() : GetCacheManKey() がエラーを返しました。グローバルキャッシュは使用できません。";
// Marker (2) is the element meant for the global cache, marker (1) below the caller's own element.
constexpr const char* kNewFailed2 = "RavZBSPreviewBase::MakeUpCache() : キャッシュエレメントの new に失敗しました。(2)";
constexpr const char* kAddFailed = "RavZBSPreviewBase::MakeUpCache() : グローバルキャッシュへのセットに失敗しました。";
// Logged when another thread has held the global element through all the waits of MakeUpCache; the
// update then works without it.
constexpr const char* kFailsafe =
    "他のスレッドがグローバルキャッシュを長時間ロックしています。フェイルセーフのために、グローバルキャッシュを使用せずに動作します。";
constexpr const char* kNewFailed1 = "RavZBSPreviewBase::MakeUpCache() : キャッシュエレメントの new に失敗しました。(1)";

void DefaultSleep(uint32_t ms) { RavZSleep(ms); }
// MakeUpCache waits through this pointer, so a hook can replace the real delay.
RavZBSPreviewSleepFunc g_sleep = &DefaultSleep;

void Log(int32_t line, const char* text) { RavZDebugLogPrintf("%s(%d) : %s\n", kRavZBSPreviewBaseSource, line, text); }

// Works in 64 bits and saturates, so edges near the 32-bit limits do not wrap. A negative m
// shrinks the rectangle: FillElement uses this to take the margin off again.
RavZRect Widen(const RavZRect& r, int32_t m) {
  return RavZRect(RavZTccbSaturate(int64_t{r.left} - m), RavZTccbSaturate(int64_t{r.top} - m),
                  RavZTccbSaturate(int64_t{r.right} + m), RavZTccbSaturate(int64_t{r.bottom} + m));
}

// Grows a rectangle to whole blocks. With a block of 100, the span 130..250 becomes 100..300, and
// a left edge of -30 becomes -100 because the division floors.
RavZRect AlignOut(const RavZRect& r, int32_t block) {
  return RavZRect(RavZTccbSaturate(int64_t{RavZTccbFloorDiv(r.left, block)} * block),
                  RavZTccbSaturate(int64_t{RavZTccbFloorDiv(r.top, block)} * block),
                  RavZTccbSaturate(int64_t{RavZTccbCeilDiv(r.right, block)} * block),
                  RavZTccbSaturate(int64_t{RavZTccbCeilDiv(r.bottom, block)} * block));
}

// The union of two rectangles, either of which may be empty.
RavZRect Union(const RavZRect& a, const RavZRect& b) {
  // An empty operand is left out, so its coordinates cannot stretch the result.
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  RavZRect r = a;
  r.UnionWith(b);
  return r;
}

// Two mappings count as equal when they agree after rounding: offsets of 10.2 and 10.4 at the same
// scale share one cache entry. FillElement stores the exact mapping afterwards.
bool MappingMatches(const RavZZoomMapping& a, const RavZZoomMapping& b) {
  return a.GetRoundedOffsetX() == b.GetRoundedOffsetX() && a.GetRoundedOffsetY() == b.GetRoundedOffsetY() &&
         a.GetFixedScale() == b.GetFixedScale();
}

// A key equal to a default-built one means that there is no previous key to look under.
bool KeyIsZero(const RavZCacheManKey& k) { return k.IsEqual(RavZCacheManKey()); }

// Applies first and then second; Then(cacheMapping, displayZoom) therefore leads from cache pixels
// to the display.
RavZZoomMapping Then(const RavZZoomMapping& first, const RavZZoomMapping& second) {
  RavZZoomMapping out;
  first.Compose(&out, second);
  return out;
}

}  // namespace

// Null restores the default sleep.
void RavZBSPreviewSetSleepHook(RavZBSPreviewSleepFunc hook) { g_sleep = hook ? hook : &DefaultSleep; }

// --- cache set ------------------------------------------------------------------------

RavZBSPreviewBaseCachePair::RavZBSPreviewBaseCachePair() {
  // The entries start as elements without an image, so the searches test IsValid as well as the
  // pointer.
  for (auto& e : m_entries) e.CreateObject();
}

// Call with the set locked: the index is good only until another thread reorders the entries.
int32_t RavZBSPreviewBaseCachePair::FindByZoom(const RavZZoomMapping& mapping) {
  for (int32_t i = 0; i < 3; ++i) {
    RavZBSPreviewBaseCache* e = m_entries[i].Get();
    if (e && e->IsValid() && MappingMatches(e->m_zoom, mapping)) return i;
  }
  return -1;
}

// Since the order is by last use, this is the most recently used image, whatever its zoom.
int32_t RavZBSPreviewBaseCachePair::FindFirstValid() {
  for (int32_t i = 0; i < 3; ++i) {
    RavZBSPreviewBaseCache* e = m_entries[i].Get();
    if (e && e->IsValid()) return i;
  }
  return -1;
}

// Entries A, B, C become N, A, B, and C leaves the set. The caller's container is emptied in every
// case, so a caller that still needs the element must hold it elsewhere.
int16_t RavZBSPreviewBaseCachePair::PushFront(RavZBSPreviewCacheContainer& element) {
  int16_t st = -1;
  if (element) {
    m_entries[2] = m_entries[1];
    m_entries[1] = m_entries[0];
    m_entries[0] = element;
    st = 0;
  }
  element.SetObject(nullptr);
  return st;
}

int16_t RavZBSPreviewBaseCachePair::MoveToFront(int32_t index) {
  if (index == 0) return 0;
  // Index 0 was answered above, so only the other two positions are accepted.
  if (index != 1 && index != 2) return -1;
  // Holds the entry while the shift overwrites its place: for index 2, A, B, C becomes C, A, B.
  RavZBSPreviewCacheContainer moved(m_entries[index]);
  for (int32_t i = index; i > 0; --i) m_entries[i] = m_entries[i - 1];
  m_entries[0] = moved;
  return 0;
}

int16_t RavZBSPreviewBaseCachePair::ReplaceAndMoveToFront(RavZBSPreviewCacheContainer& element, int32_t index) {
  int16_t st = -1;
  if (index >= 0 && index <= 2) {
    // Shifts the entries before index over the replaced one, then puts the new element in front:
    // with index 1, A, B, C becomes N, A, C.
    for (int32_t i = index; i > 0; --i) m_entries[i] = m_entries[i - 1];
    m_entries[0] = element;
    st = 0;
  }
  element.SetObject(nullptr);
  return st;
}

// --- construction -----------------------------------------------------------------------

RavZBSPreviewBase::RavZBSPreviewBase() {
  m_set.CreateObject();
  EnableCache();
}

RavZBSPreviewBase::RavZBSPreviewBase(const RavZBSPreviewBase& other)
    : RavZBSBase(other), m_renderFlag(other.m_renderFlag), m_global(other.m_global), m_limit(other.m_limit) {
  // The copy shares the cache set, so an image made by one preview serves the other until either
  // calls FreeCache. Elements kept for drawing are not taken over.
  m_set = other.m_set;
}

RavZBSPreviewBase::~RavZBSPreviewBase() { ReleaseKeptElements(); }

int32_t RavZBSPreviewBase::GetClassID() { return RAVZ_BS_CLASS_PREVIEW; }

// --- rectangles and position -------------------------------------------------------------

void RavZBSPreviewBase::GetImageRect(RavZRect* out) {
  if (out == nullptr) return;
  RavZRect r;
  GetSourceRect(&r);
  // An empty limit means no limit, not an empty image.
  if (!m_limit.IsEmpty()) r &= m_limit;
  *out = r;
}

void RavZBSPreviewBase::GetRect(RavZRect* out, const RavZZoomMapping* zoom) {
  if (out == nullptr) return;
  RavZRect r;
  GetImageRect(&r);
  // An empty image stays empty under any zoom, so it is not mapped at all.
  if (r.IsEmpty()) {
    out->SetEmpty();
    return;
  }
  ComposedZoom(zoom).MapRectInside(out, r);
}

// The position is the image's top left corner after m_zoom, not the zoom's offset; the two differ
// when the image rectangle does not start at the origin.
int16_t RavZBSPreviewBase::GetPosition(double* x, double* y) {
  RavZRect r;
  GetImageRect(&r);
  const RavZVector2 p = m_zoom.MapPoint(RavZVector2(r.left, r.top));
  if (x) *x = p.x;
  if (y) *y = p.y;
  return 0;
}

int16_t RavZBSPreviewBase::SetPosition(double x, double y) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(m_zoom.GetScale() > 0)) return RAVZ_BS_ERR_RANGE;
  double cx = 0, cy = 0;
  GetPosition(&cx, &cy);
  const RavZVector2 o = m_zoom.GetOffset();
  // Moves the offset by the distance the corner has to travel: with the corner at 10 and the
  // offset at 3, a request for 15 gives an offset of 8.
  return m_zoom.Set(m_zoom.GetScale(), RavZVector2(o.x + (x - cx), o.y + (y - cy)));
}

int16_t RavZBSPreviewBase::SetScale(double scale) {
  if (!(scale > 0)) return RAVZ_BS_ERR_RANGE;
  double cx = 0, cy = 0;
  GetPosition(&cx, &cy);
  // The current corner is the anchor of the rescale, given in the coordinates that GetPosition
  // answers.
  const RavZVector2 anchor(cx, cy);
  return m_zoom.Rescale(scale, &anchor);
}

// A preview has no stored form: reading and writing both fail.
int16_t RavZBSPreviewBase::Load(RavZFileFormat*, RavZProgress*, RavZDupPointerMap*, uint8_t) { return -1; }
int16_t RavZBSPreviewBase::Save(RavZFileFormat*, int32_t, RavZProgress*, RavZImageFileIOLayerInfo*,
                                RavZDupPointerMap*, uint8_t) {
  return -1;
}
int32_t RavZBSPreviewBase::GetImageWeight() { return 0; }
int16_t RavZBSPreviewBase::ShareImages(RavZBSBase*, int32_t, RavZDupPointerMap*) { return 0; }

int16_t RavZBSPreviewBase::ExcludeCovering(RavZRectList* list, const RavZZoomMapping* zoom) {
  if (list && !IsTransparent()) {
    RavZRect r;
    GetRect(&r, zoom);
    if (!r.IsEmpty()) list->Exclude(r);
  }
  // Hands the list on to the next surface above, so the call ends at the top of the stack.
  if (RavZBSBase* above = GetNext()) return above->ExcludeCovering(list, zoom);
  return 0;
}

int16_t RavZBSPreviewBase::HitTest(int32_t* indices, int32_t* count, RavZRectList* list, uint8_t testPixels,
                                   const RavZZoomMapping* zoom, const RavZRect* margin) {
  if (list == nullptr || list->GetCount() == 0) return 0;
  if (!IsVisible()) return RavZBSBase::HitTest(indices, count, list, testPixels, zoom, margin);
  RavZRect own;
  GetRect(&own, zoom);
  RavZRect r = own;
  if (margin) {
    // The margin widens only the area that counts as a hit: a left edge of 10 with a left margin
    // of 4 is hit from 6 on.
    r.Set(RavZTccbSaturate(int64_t{r.left} - margin->left), RavZTccbSaturate(int64_t{r.top} - margin->top),
          RavZTccbSaturate(int64_t{r.right} + margin->right), RavZTccbSaturate(int64_t{r.bottom} + margin->bottom));
  }
  RavZRectList q(*list, r);
  if (q.GetCount() == 0) return RavZBSBase::HitTest(indices, count, list, testPixels, zoom, margin);
  // An index is written only when count is given, since count is also the write position; the
  // caller provides the room.
  if (indices && count) indices[*count] = GetIndex();
  if (count) ++*count;
  RavZBSBase* below = GetPrevious();
  if (below == nullptr) return 0;
  RavZRectList rest(*list, RavZRectListKeepOrder{});
  // The surfaces below lose only the real rectangle. A point in the margin therefore hits this
  // surface and is still tested against those below.
  if (!own.IsEmpty()) rest.Exclude(own);
  if (rest.GetCount() == 0) return 0;
  return below->HitTest(indices, count, &rest, testPixels, zoom, margin);
}

// --- what the derived class supplies -------------------------------------------------------

int16_t RavZBSPreviewBase::GetFinalCacheZoom(const RavZZoomMapping&, RavZZoomMapping*) { return -1; }
// The defaults here report failure, so without overrides no image is produced. An override answers
// the mapping from cache pixels to source pixels that suits the given display zoom.
int16_t RavZBSPreviewBase::GetCacheZoom(const RavZZoomMapping&, RavZZoomMapping*) { return -1; }
// The answer is in cache coordinates, and the second rectangle receives the area really rendered.
// FillElement copies or clones the image at once and does not release it.
RavZTccb* RavZBSPreviewBase::GetCacheImage(const RavZRect&, RavZRect*, RavZProgress*) { return nullptr; }
// Called once the images from GetCacheImage have been used. FindCacheImageEx also calls it when
// nothing was rendered, so an override has to cope with that.
int16_t RavZBSPreviewBase::EndCacheUpdate() { return -1; }
// Gives the current key, the key the content had before, and the rectangle that is no longer valid
// in an element found under the previous key.
int16_t RavZBSPreviewBase::GetCacheManKey(RavZCacheManKey*, RavZCacheManKey*, RavZRect*) { return -1; }

int16_t RavZBSPreviewBase::SetRenderFlag(uint8_t flag) {
  m_renderFlag = flag;
  return 0;
}

uint8_t RavZBSPreviewBase::GetRenderFlag() { return m_renderFlag; }

// --- kept elements, cache set --------------------------------------------------------------

void RavZBSPreviewBase::KeepElement(const RavZBSPreviewCacheContainer& element) {
  RavZBSPreviewBaseCache* e = element.Get();
  if (e == nullptr) return;
  for (int32_t i = 0; i < m_keptCount; ++i) {
    // The same element can serve several Render calls; it takes one place only.
    if (m_kept[i] == e) return;
  }
  // When all places are taken, further elements are not kept.
  if (m_keptCount >= kKeptMax) return;
  m_kept[m_keptCount++] = element;
}

void RavZBSPreviewBase::ReleaseKeptElements() {
  for (int32_t i = 0; i < m_keptCount; ++i) m_kept[i].SetObject(nullptr);
  m_keptCount = 0;
}

// Drops the elements that Render kept for its results, so those results should be finished with by
// now. With caching switched off, the images live only until this point.
int16_t RavZBSPreviewBase::EndInteraction() {
  ReleaseKeptElements();
  if (!m_cacheEnabled) FreeCache();
  return RavZBSBase::EndInteraction();
}

int16_t RavZBSPreviewBase::FreeCache() {
  // The local container keeps the old set alive while it is locked and after m_set has moved on.
  RavZObjContainer<RavZBSPreviewBaseCachePair> old = m_set;
  bool anyValid = false;
  if (RavZBSPreviewBaseCachePair* pair = old.Get()) {
    pair->Lock();
    anyValid = pair->FindFirstValid() >= 0;
    pair->Unlock();
  }
  // Other previews sharing the old set keep it.
  m_set.CreateObject();
  // 0 means that at least one valid image was given up, 1 that there was none.
  return anyValid ? 0 : 1;
}

int16_t RavZBSPreviewBase::MapRectList(const RavZZoomMapping& mapping, RavZRectList* out, RavZRectList& in) {
  if (out == nullptr) return -1;
  // The output is emptied before the input is read, so the two must be different lists.
  out->RemoveAll();
  const int32_t n = in.GetCount();
  for (int32_t i = 0; i < n; ++i) out->AddTail(mapping.MapRect(in.GetAt(i)));
  return 0;
}

int16_t RavZBSPreviewBase::RekeyGlobalElement(RavZBSPreviewCacheMan* manager, const RavZCacheManKey& previous,
                                              const RavZCacheManKey& current) {
  if (manager == nullptr) return -1;
  // This container holds the element between Remove and Add, when the manager no longer does. If
  // Add fails, the element is gone from the manager.
  RavZBSPreviewCacheContainer c;
  if (manager->Find(previous, &c, false, nullptr) != 0) return -1;
  manager->Remove(previous, false);
  return manager->Add(current, c);
}

// --- making up the cache -------------------------------------------------------------------

int16_t RavZBSPreviewBase::FillElement(RavZBSPreviewCacheContainer* element, const RavZZoomMapping& displayZoom,
                                       const RavZZoomMapping& cacheMapping, RavZRectList* list, uint8_t* checkOnly,
                                       RavZRectList* changed, RavZProgress* cancel) {
  const RavZZoomMapping toDisplay = Then(cacheMapping, displayZoom);
  RavZRect source;
  GetSourceRect(&source);
  // The source extent in cache pixels; it keeps block alignment from asking for pixels outside the
  // image.
  const RavZRect sourceInCache = source.IsEmpty() ? RavZRect() : cacheMapping.UnmapRect(source);
  const int32_t n = list ? list->GetCount() : 0;
  for (int32_t i = 0; i < n; ++i) {
    const RavZRect d = list->GetAt(i);
    if (d.IsEmpty()) continue;
    RavZRect s;
    // Goes from the display back to the cache: the cache pixels needed to draw d.
    toDisplay.CoverRect(&s, d);
    RavZRect a = AlignOut(s, kBlock);
    // Clips the aligned area to the image but never below what was asked for. With a block of 100,
    // s at 130..250 and a source ending at 270, 100..300 is cut to 100..270.
    a &= Union(s, sourceInCache);
    if (a.IsEmpty()) continue;
    // Fetched anew for each rectangle, because an earlier turn may have put a fresh element into
    // the container.
    RavZBSPreviewBaseCache* e = element->Get();
    if (e && e->IsValid() && MappingMatches(e->m_zoom, cacheMapping)) {
      // What remains after taking off the valid rectangles is exactly what has to be rendered.
      RavZRectList todo(a);
      todo.ExcludeList(e->m_rects);
      if (checkOnly && todo.GetCount() > 0) {
        *checkOnly = 1;
        return 0;
      }
      while (todo.GetCount() > 0) {
        const RavZRect b = todo.GetAt(0);
        RavZRect got;
        // Rendered with a margin so that pixels at the block's edge see their neighbours.
        RavZTccb* img = GetCacheImage(Widen(b, kMargin), &got, cancel);
        if (img == nullptr) return -1;
        const RavZRect inner = Widen(got, -kMargin);
        const RavZRect c = Union(inner, b);
        // Only the rendered part is copied: the margin would overwrite
        // neighbouring blocks with pixels rendered without their context.
        const RavZRect copy = c & got;
        if (!copy.IsEmpty()) {
          const int16_t st = RavZTccbTransferCopy(img, copy, e->m_image.Get(), RavZPoint(copy.left, copy.top), nullptr);
          if (st != 0) return st;
        }
        // Marked valid only after the copy worked; a failed copy leaves the area to be rendered
        // next time.
        e->m_rects.Include(c);
        todo.Exclude(c);
        if (changed) changed->Include(c);
      }
    } else {
      // No element, or one for another mapping: the whole area is missing, so a check can stop at
      // the first such rectangle.
      if (checkOnly) {
        *checkOnly = 1;
        return 0;
      }
      RavZRect got;
      RavZTccb* img = GetCacheImage(Widen(a, kMargin), &got, cancel);
      if (img == nullptr) return -1;
      // The element gets an image of its own, as the renderer's stays with the derived class.
      RavZTccb* clone = img->Clone(-1, img->GetId(), img->GetName());
      if (clone == nullptr) return -1;
      auto* fresh = new (std::nothrow) RavZBSPreviewBaseCache();
      if (fresh == nullptr) {
        RavZReleaseTccb(clone);
        return -1;
      }
      fresh->m_image.SetObject(clone);
      // The clone also contains the margin pixels, but they are not listed as valid, so a later
      // update renders them properly.
      const RavZRect c = Union(Widen(got, -kMargin), a);
      fresh->m_rects.Include(c);
      fresh->m_zoom = cacheMapping;
      element->SetObject(fresh);
      if (changed) changed->Include(c);
    }
  }
  if (checkOnly == nullptr) {
    // The match above was made on rounded values; the entry now takes the exact mapping, which
    // later positions are computed from.
    if (RavZBSPreviewBaseCache* e = element->Get()) e->m_zoom = cacheMapping;
  }
  return 0;
}

// Answers 0, 1 when cancelled while waiting for the global element, or a negative status. With
// checkOnly nothing is rendered and the global cache is left alone; the flag just tells whether
// something is missing. Otherwise the element is first seeded from the global one, then filled,
// then published back.
int16_t RavZBSPreviewBase::MakeUpCache(RavZBSPreviewCacheContainer* element, const RavZZoomMapping& displayZoom,
                                       const RavZZoomMapping& cacheMapping, RavZRectList* list, int32_t,
                                       uint8_t* checkOnly, RavZRectList* changed, RavZProgress* cancel,
                                       bool useGlobal) {
  if (element == nullptr) return -1;
  if (checkOnly) *checkOnly = 0;
  if (changed) changed->RemoveAll();

  RavZBSPreviewCacheContainer global;
  RavZObjContainerLock globalLock;
  bool haveGlobal = false;
  if (useGlobal && m_global && checkOnly == nullptr) {
    RavZCacheManKey q, r;
    RavZRect p;
    if (GetCacheManKey(&q, &r, &p) != 0) {
      Log(__LINE__, kKeyFailed);
    } else {
      int32_t waits = 0;
      for (;;) {
        bool busy = false;
        // Found but not locked means that another thread is working on the element; the loop then
        // sleeps and tries again.
        if (m_global->Lookup(q, &global, &globalLock, true, true, nullptr) == 0) {
          if (!globalLock.IsEmpty()) {
            haveGlobal = true;
            break;
          }
          busy = true;
        } else if (!KeyIsZero(r) && m_global->Lookup(r, &global, &globalLock, true, true, nullptr) == 0) {
          if (!globalLock.IsEmpty()) {
            // The element is still good except for the changed rectangle. That part is struck out,
            // the element is moved to the current key, and the next turn finds it there.
            if (RavZBSPreviewBaseCache* g = global.Get()) g->m_rects.Exclude(p);
            globalLock.Unlock();
            global.SetObject(nullptr);
            RekeyGlobalElement(m_global, r, q);
            continue;
          }
          // Held by another thread under the previous key: waited for like
          // one under the current key.
          busy = true;
        } else {
          auto* fresh = new (std::nothrow) RavZBSPreviewBaseCache();
          if (fresh == nullptr) {
            Log(__LINE__, kNewFailed2);
            break;
          }
          global.SetObject(fresh);
          // The lock is attached before Add makes the element findable, because it has no image
          // yet.
          globalLock.Attach(&global, false, true, true);
          if (m_global->Add(q, global) != 0) {
            Log(__LINE__, kAddFailed);
            globalLock.Unlock();
            global.SetObject(nullptr);
            break;
          }
          haveGlobal = true;
          break;
        }
        (void)busy;
        global.SetObject(nullptr);
        // Each turn waits 10 ms, so the total wait is limited to kGlobalTries sleeps. After that
        // haveGlobal stays false and the element is filled locally.
        if (++waits > kGlobalTries) {
          Log(__LINE__, kFailsafe);
          break;
        }
        if (cancel && cancel->IsCanceled()) return 1;
        g_sleep(10);
      }
    }
    // Null also when a new global element was just added: it has no image to take over, but it
    // still receives the result below.
    RavZBSPreviewBaseCache* g = haveGlobal ? global.Get() : nullptr;
    if (g && g->IsValid()) {
      if (!element->Get() && !element->CreateObject()) {
        Log(__LINE__, kNewFailed1);
      } else {
        RavZBSPreviewBaseCache* e = element->Get();
        // The caller writes into its element: it gets its own copy of the
        // shared image (tiles are shared until written).
        RavZTccb* src = g->m_image.Get();
        RavZTccb* mine = src->Clone(-1, src->GetId(), src->GetName());
        if (mine) {
          e->m_image.SetObject(mine);
          e->m_zoom = g->m_zoom;
          // Areas the global element had and the caller's lacked are news to the caller. This has
          // to be worked out before Assign replaces the caller's list.
          if (changed) {
            RavZRectList added(g->m_rects, RavZRectListKeepOrder{});
            added.ExcludeList(e->m_rects);
            changed->IncludeList(added);
          }
          e->m_rects.Assign(g->m_rects);
        }
      }
    }
  }

  const int16_t st = FillElement(element, displayZoom, cacheMapping, list, checkOnly, changed, cancel);
  if (haveGlobal) {
    RavZBSPreviewBaseCache* g = global.Get();
    RavZBSPreviewBaseCache* e = element->Get();
    // Only a successful fill is published; after a failure the global element keeps its former
    // content. The lock is released either way.
    if (st == 0 && g && e && e->IsValid()) {
      g->m_image = e->m_image;
      g->m_zoom = e->m_zoom;
      g->m_rects.Assign(e->m_rects);
    }
    globalLock.Unlock();
  }
  return st;
}

int16_t RavZBSPreviewBase::MakeUpCacheIfNeeded(RavZBSPreviewCacheContainer* element,
                                               const RavZZoomMapping& displayZoom,
                                               const RavZZoomMapping& cacheMapping, RavZRectList* list,
                                               int32_t interpolation, uint8_t* checkOnly, RavZRectList* changed,
                                               RavZProgress* cancel) {
  // The first pass only checks, without the global lock or any rendering, so a complete element
  // costs little. The second pass does the work.
  uint8_t needed = 0;
  int16_t st = MakeUpCache(element, displayZoom, cacheMapping, list, interpolation, &needed, nullptr, cancel, false);
  if (st != 0) return st;
  if (checkOnly) {
    *checkOnly = needed;
    return 0;
  }
  // Nothing has changed when nothing was needed, so the caller's list must not keep old contents.
  if (changed) changed->RemoveAll();
  if (!needed) return 0;
  return MakeUpCache(element, displayZoom, cacheMapping, list, interpolation, nullptr, changed, cancel, true);
}

// --- cache producer and image search ----------------------------------------------------------

int16_t RavZBSPreviewBase::UpdateCache(RavZRectList* list, const RavZZoomMapping& zoom, RavZRectList* changed,
                                       RavZProgress* cancel, int32_t interpolation) {
  if (!m_renderFlag) return -1;
  const int32_t interp = ResolveInterpolation(interpolation);
  if (changed) changed->RemoveAll();
  if (list == nullptr) return 0;
  RavZRect bounds;
  GetRect(&bounds, &zoom);
  // Areas outside the preview's own rectangle cannot be drawn and are not rendered.
  RavZRectList clipped(*list, bounds);
  if (clipped.GetCount() == 0) return 0;
  const RavZZoomMapping displayZoom = ComposedZoom(&zoom);
  RavZZoomMapping cacheMapping;
  int16_t st = GetCacheZoom(displayZoom, &cacheMapping);
  if (st != 0) return st;

  // Holds the set for the whole update, even if FreeCache gives this preview another one
  // meanwhile.
  RavZObjContainer<RavZBSPreviewBaseCachePair> set = m_set;
  RavZBSPreviewBaseCachePair* pair = set.Get();
  if (pair == nullptr) return -1;
  RavZBSPreviewCacheContainer work;
  bool needed = true;
  pair->Lock();
  const int32_t index = pair->FindByZoom(cacheMapping);
  if (index >= 0) {
    uint8_t need = 0;
    // Passing need makes this a check only, so no rendering happens under the set's lock.
    st = MakeUpCacheIfNeeded(&pair->m_entries[index], displayZoom, cacheMapping, &clipped, interp, &need, nullptr,
                             cancel);
    needed = st == 0 && need;
    if (needed) {
      // Copy on write: readers of the entry keep seeing a complete image.
      RavZBSPreviewBaseCache* old = pair->m_entries[index].Get();
      auto* fresh = new (std::nothrow) RavZBSPreviewBaseCache();
      RavZTccb* src = old->m_image.Get();
      RavZTccb* clone = src ? src->Clone(-1, src->GetId(), src->GetName()) : nullptr;
      if (fresh == nullptr || clone == nullptr) {
        delete fresh;
        RavZReleaseTccb(clone);
        pair->Unlock();
        return -1;
      }
      // The clone is extended outside the lock, starting with the valid rectangles of the old
      // entry, so only the missing parts are rendered.
      fresh->m_image.SetObject(clone);
      fresh->m_zoom = old->m_zoom;
      fresh->m_rects.Assign(old->m_rects);
      work.SetObject(fresh);
    }
  }
  pair->Unlock();
  // Nothing has been rendered up to here, so EndCacheUpdate is not due.
  if (st != 0) return st;

  RavZRectList localChanged;
  if (needed) {
    // Without a matching entry, work is still empty and gets a new element here.
    st = MakeUpCacheIfNeeded(&work, displayZoom, cacheMapping, &clipped, interp, nullptr, &localChanged, cancel);
    if (st == 0 && work) {
      pair->Lock();
      // Searched again because other threads may have reordered or replaced entries while the lock
      // was open; the earlier index may now name another zoom.
      const int32_t at = pair->FindByZoom(cacheMapping);
      if (at >= 0) {
        pair->ReplaceAndMoveToFront(work, at);
      } else {
        pair->PushFront(work);
      }
      pair->Unlock();
    }
  }
  EndCacheUpdate();
  if (changed) MapRectList(Then(cacheMapping, m_zoom), changed, localChanged);
  return st;
}

int16_t RavZBSPreviewBase::FindCacheImage(RavZObjContainer<RavZTccb>* out, RavZZoomMapping* zoom,
                                          RavZRectList* list, int32_t interpolation) {
  return FindCacheImageEx(out, zoom, list, interpolation, nullptr);
}

// On entry zoom leads from source to display; when an image is found it leads from that image to
// the display. At a display scale of 0.5 and a cache mapping of scale 2, the caller gets back
// scale 1. Without an image it is left unchanged.
int16_t RavZBSPreviewBase::FindCacheImageEx(RavZObjContainer<RavZTccb>* out, RavZZoomMapping* zoom,
                                            RavZRectList* list, int32_t interpolation,
                                            RavZBSPreviewCacheContainer* elementOut) {
  if (out == nullptr || zoom == nullptr) return -1;
  out->SetObject(nullptr);
  RavZObjContainer<RavZBSPreviewBaseCachePair> set = m_set;
  RavZBSPreviewBaseCachePair* pair = set.Get();
  if (pair == nullptr) return -1;
  RavZZoomMapping cacheMapping;
  if (m_renderFlag) {
    // With the render flag set this is a lookup only: a miss answers 0 with an empty out, so
    // callers have to test the image, not the status.
    if (GetFinalCacheZoom(*zoom, &cacheMapping) != 0) return 0;
    pair->Lock();
    const int32_t index = pair->FindByZoom(cacheMapping);
    if (index >= 0) {
      // Marks the entry as recently used, so that it is the last of the three to be pushed out.
      pair->MoveToFront(index);
      RavZBSPreviewBaseCache* e = pair->m_entries[0].Get();
      *out = e->m_image;
      if (elementOut) *elementOut = pair->m_entries[0];
      *zoom = Then(e->m_zoom, *zoom);
    }
    pair->Unlock();
    return 0;
  }
  int16_t st = GetCacheZoom(*zoom, &cacheMapping);
  if (st != 0) return st;
  pair->Lock();
  // Interpolation 0 accepts an image of any zoom and does not fill its gaps below; other values
  // insist on the matching zoom and complete the listed area.
  const int32_t index = interpolation != 0 ? pair->FindByZoom(cacheMapping) : pair->FindFirstValid();
  if (index < 0) {
    if (interpolation != 0) {
      RavZBSPreviewCacheContainer fresh;
      st = MakeUpCacheIfNeeded(&fresh, *zoom, cacheMapping, list, interpolation, nullptr, nullptr, nullptr);
      // Pushed in front only after it was made, so a failure does not cost an existing entry.
      if (st == 0 && fresh) pair->PushFront(fresh);
    } else {
      st = MakeUpCacheIfNeeded(&pair->m_entries[0], *zoom, cacheMapping, list, interpolation, nullptr, nullptr,
                               nullptr);
    }
  } else {
    pair->MoveToFront(index);
    if (interpolation != 0) {
      st = MakeUpCacheIfNeeded(&pair->m_entries[0], *zoom, cacheMapping, list, interpolation, nullptr, nullptr,
                               nullptr);
    }
  }
  // The front entry may have another zoom than the one asked for; composing with the entry's own
  // mapping still puts it in the right place.
  RavZBSPreviewBaseCache* e = pair->m_entries[0].Get();
  if (e && e->IsValid()) {
    *out = e->m_image;
    if (elementOut) *elementOut = pair->m_entries[0];
    *zoom = Then(e->m_zoom, *zoom);
  }
  pair->Unlock();
  EndCacheUpdate();
  if (st != 0) return st;
  return *out ? 0 : -1;
}

// Reports the valid areas of the matching entry in display coordinates, clipped to the preview. It
// renders nothing and leaves the order of entries alone; without a match the list is just empty.
int16_t RavZBSPreviewBase::GetCachedRects(RavZRectList* out, const RavZZoomMapping& zoom) {
  if (out == nullptr) return 0;
  out->RemoveAll();
  RavZObjContainer<RavZBSPreviewBaseCachePair> set = m_set;
  RavZBSPreviewBaseCachePair* pair = set.Get();
  if (pair == nullptr) return 0;
  const RavZZoomMapping displayZoom = ComposedZoom(&zoom);
  RavZZoomMapping cacheMapping;
  pair->Lock();
  if (GetFinalCacheZoom(displayZoom, &cacheMapping) == 0) {
    const int32_t index = pair->FindByZoom(cacheMapping);
    if (index >= 0) {
      RavZBSPreviewBaseCache* e = pair->m_entries[index].Get();
      MapRectList(Then(e->m_zoom, displayZoom), out, e->m_rects);
      RavZRect bounds;
      GetRect(&bounds, &zoom);
      out->ClipTo(bounds);
    }
  }
  pair->Unlock();
  return 0;
}

// --- rendering ------------------------------------------------------------------------------------

int16_t RavZBSPreviewBase::Render(RavZBSRenderingResult* result, const RavZRect& rect, const RavZZoomMapping* zoom,
                                  int32_t interpolation) {
  if (result == nullptr) return -1;
  RavZRect bounds;
  GetRect(&bounds, zoom);
  const RavZRect visible = rect & bounds;
  // Invisible, or outside the requested area: the surfaces below answer for the whole rectangle.
  if (!IsVisible() || visible.IsEmpty()) return RenderBelow(result, rect, zoom, interpolation);
  const int32_t resolved = ResolveInterpolation(interpolation);
  RavZObjContainer<RavZTccb> image;
  RavZBSPreviewCacheContainer element;
  RavZZoomMapping z = ComposedZoom(zoom);
  if (IsTransparent()) {
    // The surfaces below are collected separately, so the preview is laid only over elements from
    // the visible part and not over those already in result.
    RavZBSRenderingResult local;
    int16_t st = RenderBelow(&local, visible, zoom, interpolation);
    if (st != 0) return st;
    RavZRectList rects;
    const int32_t n = local.GetCount();
    // The cache is asked only for the areas of the elements that will receive an entry.
    for (int32_t i = 0; i < n; ++i) rects.AddTail(local.GetElement(i)->GetRect());
    FindCacheImageEx(&image, &z, &rects, resolved, &element);
    if (image) {
      // The results are given the bare image pointer; the kept element holds the image beyond this
      // call.
      KeepElement(element);
      for (int32_t i = 0; i < n; ++i) {
        local.GetElement(i)->AddEntry(z, image.Get(), resolved, RAVZ_BS_CLASS_PREVIEW, GetBlendSetting());
      }
    }
    // Done without an image too: what lies below is then shown as it is.
    result->TakeAll(local);
  } else {
    RavZRectList rects(visible);
    FindCacheImageEx(&image, &z, &rects, resolved, &element);
    // An opaque preview without an image lets the surfaces below fill the whole rectangle instead
    // of leaving a hole.
    if (!image) return RenderBelow(result, rect, zoom, interpolation);
    KeepElement(element);
    if (!result->AddElement(visible, z, image.Get(), resolved, RAVZ_BS_CLASS_PREVIEW, GetBlendSetting())) return -1;
  }
  RavZRect pieces[4];
  // What sticks out beyond the preview is split into at most four pieces for the surfaces below:
  // 0..100 around a visible 20..80 in both directions gives four.
  const int32_t count = RavZRectSubtract(pieces, rect, visible);
  for (int32_t i = 0; i < count; ++i) {
    const int16_t st = RenderBelow(result, pieces[i], zoom, interpolation);
    if (st != 0) return st;
  }
  return 0;
}
