/*
 * Serves image lines from rectangles already pulled from the source and fills the gaps on demand.
 * An open takes the stage lock, drops a cache of another pixel size and picks a road; the line and
 * close calls read that choice back from the pass-through flag and the rendered image. New pixels
 * land in the local image and their rectangles are recorded under the stage lock. A clone of both
 * then goes to the published side, whose own lock lets other stages read it while a pass is
 * running.
 */
#include "RavE/pipeline/RavEImageServerFilterCache.h"

#include <algorithm>
#include <cstring>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavZ/tccb/RavZTccb.h"

namespace {

// Widened to 64 bits before multiplying: 50000 by 50000 is 2500000000 pixels, more than an int32_t
// holds.
int64_t Area(const RavZRect& r) { return r.IsEmpty() ? 0 : int64_t{r.Width()} * r.Height(); }

// A clone of image into holder (-1 when there is no image or it fails).
int16_t CloneInto(RavZTccb* image, RavZObjContainer<RavZTccb>* holder) {
  if (!image) return -1;
  RavZTccb* clone = image->Clone(-1, 0, nullptr);
  if (!clone) return -1;
  holder->SetObject(clone);
  return 0;
}

RavZProgressDivide* AsDivider(RavZProgress* progress) {
  return progress && progress->GetType() == 2 ? static_cast<RavZProgressDivide*>(progress) : nullptr;
}

}  // namespace

RavEImageServerFilterCache::RavEImageServerFilterCache() { m_channelInfo.Set(0, 0, 0, 0xFFFF); }

RavEImageServerFilterCache::~RavEImageServerFilterCache() {
  // The line access may still refer to one of the images below, so it is closed before they are
  // let go.
  if (m_lineAccess.IsOpen()) m_lineAccess.Close(nullptr);
  m_renderedImage.SetObject(nullptr);
  m_publishedImage.SetObject(nullptr);
  m_localImage.SetObject(nullptr);
}

void RavEImageServerFilterCache::GetChannelInfo(RavZChannelInfo* out) {
  if (m_channelInfo.ch[0] != 0) {
    if (out) *out = m_channelInfo;
    return;
  }
  RavEImageServerFilter::GetChannelInfo(out);
}

int16_t RavEImageServerFilterCache::SetWholeImage(bool on) {
  m_wholeImage = on;
  return 0;
}

int16_t RavEImageServerFilterCache::SetBypassWhileEmpty(bool on) {
  m_bypassWhileEmpty = on;
  return 0;
}

int16_t RavEImageServerFilterCache::SetGlobalCacheMan(RavZCacheMan<RavEGlobalTccbCacheElement>* manager) {
  m_globalCache = manager;
  return 0;
}

// PostProcess is reached only when NeedsPostProcess answers true. A derived class that does so has
// to override both, since the -1 here would fail each render.
bool RavEImageServerFilterCache::NeedsPostProcess() { return false; }
int16_t RavEImageServerFilterCache::PostProcess(RavZTccb*, const RavZRect&, RavZProgressDivide*) { return -1; }
int16_t RavEImageServerFilterCache::PrepareRender(RavZRect*) { return 0; }

int16_t RavEImageServerFilterCache::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  return GetSourceCacheManKey(key, key2, rect);
}

int16_t RavEImageServerFilterCache::PrepareRegion(int32_t, int32_t) {
  RavEImageServer* source = GetSource();
  if (!source) return -1;
  return source->SetValidRegion(nullptr);
}

bool RavEImageServerFilterCache::IsSequentialOnly() {
  if (m_bypassWhileEmpty && m_cachedRects.GetCount() == 0) return RavEImageServerFilter::IsSequentialOnly();
  return false;
}

RavZTccb* RavEImageServerFilterCache::GetTccb() { return m_localImage.GetObject(); }

// --- The cache -------------------------------------------------------------------------------

void RavEImageServerFilterCache::ClearCache() {
  // The caller must hold the stage lock, as the open, RenderToTccb and InvalidateRect do; only the
  // published half is guarded here. Rectangles and image go together on both sides, so no list
  // names pixels of an image that is gone.
  m_cachedRects.RemoveAll();
  m_localImage.SetObject(nullptr);
  RavZSemaphoreXSpinCountedLock guard(&m_publishedImage.m_lock, __LINE__, kCacheLockLabel);
  m_publishedImage.SetObject(nullptr);
  m_publishedRects.RemoveAll();
}

void RavEImageServerFilterCache::CheckPixelSize() {
  // The cached size starts at 0, so the first check clears a cache that is still empty. Callers
  // run this before they look at the rectangle list, since rectangles of another pixel size must
  // not count as held.
  if (GetSourceBytesPerPixel() != m_cachedBytesPerPixel) ClearCache();
}

void RavEImageServerFilterCache::Publish() {
  RavZTccb* local = m_localImage.GetObject();
  if (!local || m_cachedRects.GetCount() == 0) return;
  // Cloned before the lock is taken, so readers wait only for the swap, and a failed clone leaves
  // the old result with its own rectangles. A clone is needed because later passes write into the
  // local image.
  RavZTccb* clone = local->Clone(-1, 0, nullptr);
  if (!clone) return;
  RavZSemaphoreXSpinCountedLock guard(&m_publishedImage.m_lock, __LINE__, kCacheLockLabel);
  m_publishedImage.SetObject(clone);
  m_publishedRects.Assign(m_cachedRects);
}

void RavEImageServerFilterCache::LockRender() {
  // Takes one more level of the lock the pass itself uses: a rendered open calls RenderToTccb
  // while it holds the stage. The depth counts these levels so that UnlockRender does not give
  // back the level of the pass.
  m_cacheLock.Record().Lock(__LINE__, kCacheLockLabel);
  ++m_renderDepth;
}

bool RavEImageServerFilterCache::UnlockRender() {
  RavZSemaphoreXSpin& lock = m_cacheLock.Record();
  // Refuses when another thread owns the lock or no render level is left, so a surplus
  // ReleaseRenderedTccb changes nothing.
  if (!lock.IsHeld() || lock.GetOwner() != RavZSemaphoreXThreadId() || m_renderDepth <= 0) return false;
  --m_renderDepth;
  lock.Unlock();
  return true;
}

void RavEImageServerFilterCache::ReleaseRenderedTccb() { UnlockRender(); }

// --- Passes ----------------------------------------------------------------------------------

int16_t RavEImageServerFilterCache::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_cacheLock.Open(__LINE__, kCacheLockLabel);
  RavZRect R;
  ClipRequestRect(&R, rect, true);
  CheckPixelSize();
  // Decided after CheckPixelSize, which may just have emptied the cache, and kept for the whole
  // pass because GetLine and CloseSequentialRead must follow the same road.
  m_passThrough = m_bypassWhileEmpty && m_cachedRects.GetCount() == 0;
  // Each failing exit below goes through here to give up the stage lock; those that hold a
  // progress, a rendered image or an open source release it first.
  auto fail = [&](int16_t status) {
    m_lineBuffer.Free();
    m_openedRect.SetEmpty();
    m_cacheLock.Abandon();
    return status;
  };
  if (m_passThrough) {
    const int16_t status = RavEImageServerFilter::OpenSequentialRead(&R, progress);
    if (status != 0) return fail(status);
    m_linesDelivered = 0;
    m_openedRect = R;
    return 0;
  }

  bool rendered = m_wholeImage || RavEImageServerFilter::IsSequentialOnly() || NeedsPostProcess();
  if (!rendered && !R.IsEmpty()) {
    // Rendered once a tenth of the request is cached already.
    const int64_t area = Area(R);
    int64_t covered = 0;
    const int32_t n = m_cachedRects.GetCount();
    for (int32_t i = 0; i < n && !rendered; ++i) {
      // For a 100 by 100 request the area is 10000: with 999 cached pixels inside it the pass
      // still streams, while 1000 are enough to render (1000 * 10 >= 10000).
      covered += Area(m_cachedRects.GetAt(i) & R);
      rendered = covered * 10 >= area;
    }
  }

  if (rendered) {
    int16_t status = CreateProgressDivide(progress, R.Height());
    // The null outRect makes RenderToTccb fail when it cannot cover the whole request, so a
    // rendered pass does not start on a partly filled image.
    if (status == 0) status = RenderToTccb(&R, GetChildProgress() ? GetChildProgress() : progress, nullptr);
    if (status != 0) {
      ReleaseProgress();
      return fail(status);
    }
    status = CloneInto(GetTccb(), &m_renderedImage);
    // Gives back the level that RenderToTccb kept on success, whether or not the clone worked; the
    // open keeps its own level until the close.
    ReleaseRenderedTccb();
    if (status == 0) status = m_lineAccess.Open(m_renderedImage.GetObject(), 1, false, &R);
    if (status != 0) {
      m_renderedImage.SetObject(nullptr);
      ReleaseProgress();
      return fail(status);
    }
  } else {
    int16_t status = RavEImageServerFilter::OpenSequentialRead(&R, progress);
    if (status != 0) return fail(status);
    m_renderedImage.SetObject(nullptr);
    const int32_t bpp = GetSourceBytesPerPixel();
    if (!m_localImage.GetObject()) {
      RavZTccb* image = RavEAllocTccbForPixelSize(bpp);
      if (image) m_localImage.SetObject(image);
    }
    // The source is open from here on, so a failure has to close it. The status stays at -1 unless
    // there is a local image of the source's pixel size.
    status = -1;
    if (m_localImage.GetObject() && m_localImage->GetBytesPerPixel() == bpp)
      status = m_lineAccess.Open(m_localImage.GetObject(), 1, true, &R, m_cachedRects.GetCount() == 0);
    if (status == 0) {
      const int64_t bytes = int64_t{m_lineAccess.GetLineLength()} * bpp;
      if (bytes <= 0 || bytes > INT32_MAX || !m_lineBuffer.Alloc(static_cast<int32_t>(bytes), true)) status = -1;
    }
    if (status != 0) {
      if (m_lineAccess.IsOpen()) m_lineAccess.Close(nullptr);
      RavEImageServerFilter::CloseSequentialRead();
      return fail(status);
    }
  }
  m_linesDelivered = 0;
  m_openedRect = R;
  return 0;
}

int16_t RavEImageServerFilterCache::GetLine(void* line) {
  if (m_passThrough) {
    const int16_t status = RavEImageServerFilter::GetLine(line);
    if (status == 0) ++m_linesDelivered;
    return status;
  }
  if (m_renderedImage.GetObject()) {
    int16_t status = m_lineAccess.GetLine(line);
    if (status != 0) return status;
    status = StepProgress(m_linesDelivered);
    ++m_linesDelivered;
    return status;
  }
  void* buffer = line ? line : m_lineBuffer.GetData();
  if (!buffer) return -1;
  int16_t status = RavEImageServerFilter::GetLine(buffer);
  // Only a line the source delivered goes into the cache.
  if (status != 0) return status;
  status = m_lineAccess.PutLine(buffer);
  if (status == 0) ++m_linesDelivered;
  return status;
}

int16_t RavEImageServerFilterCache::CloseSequentialRead() {
  if (!m_cacheLock.IsOpenByCaller()) return -1;
  int16_t status = 0;
  if (m_passThrough) {
    status = RavEImageServerFilter::CloseSequentialRead();
  } else if (m_renderedImage.GetObject()) {
    status = m_lineAccess.Close(nullptr);
    ReleaseProgress();
    m_renderedImage.SetObject(nullptr);
  } else {
    RavZRect touched;
    status = m_lineAccess.Close(&touched);
    // The rectangle the writer reports as touched is recorded, not the requested one, so a pass
    // closed early does not claim lines it never stored.
    if (status == 0 && m_linesDelivered > 0 && !touched.IsEmpty()) {
      // Each pixel is listed once.
      m_cachedRects.Exclude(touched);
      m_cachedRects.Include(touched);
      m_cachedBytesPerPixel = GetSourceBytesPerPixel();
      Publish();
    }
    const int16_t closed = RavEImageServerFilter::CloseSequentialRead();
    if (status == 0) status = closed;
  }
  m_passThrough = false;
  m_openedRect.SetEmpty();
  if (m_lineBuffer.GetData()) m_lineBuffer.Free();
  m_cacheLock.Close();
  return status;
}

// --- Rendering -------------------------------------------------------------------------------

int16_t RavEImageServerFilterCache::RenderRectIntoCache(const RavZRect& rect, int32_t bytesPerPixel,
                                                        RavZProgressDivide* divider, RavZRect* rendered) {
  if (rendered) rendered->SetEmpty();
  if (RavZTccb* local = m_localImage.GetObject()) {
    if (local->GetBytesPerPixel() != bytesPerPixel) return -1;
  } else {
    RavZTccb* image = RavEAllocTccbForPixelSize(bytesPerPixel);
    if (!image) return -1;
    m_localImage.SetObject(image);
  }
  // With a post-process the pass over the source reports to a fifth of the
  // divider and the post-process to the rest.
  RavZProgressDivide local;
  RavZProgressDivide* passProgress = divider;
  if (divider && NeedsPostProcess()) {
    local.SetParent(divider, 100);
    local.SetRatio(0.2);
    passProgress = &local;
  }
  RavZRect r = rect;
  // r may now be wider than rect. The line buffer, the source pass and the answered rectangle all
  // use r, so the widened part is cached too.
  int16_t status = PrepareRender(&r);
  if (status != 0) return status;
  if (r.IsEmpty()) return -1;
  const int64_t bytes = int64_t{r.Width()} * bytesPerPixel;
  if (bytes > INT32_MAX) return -1;
  RavZBufferINT8U buffer;
  if (!buffer.Alloc(static_cast<int32_t>(bytes), true)) return -1;
  if ((status = RavEImageServerFilter::OpenSequentialRead(&r, passProgress)) != 0) return status;
  // Where the rectangle reaches past the image, the source leaves the
  // pixels outside it unwritten; they are cleared before every line so a
  // post-process that reads them (a block transform's border blocks) sees
  // the same bytes on every run rather than what the heap held.
  RavZRect image;
  RavEImageServerFilter::GetImageRect(&image);
  const bool reachesOutside = !image.Contains(r);
  RavZTccbLineAccess writer;
  status = writer.Open(m_localImage.GetObject(), 1, true, &r, false);
  int32_t y = r.top;
  for (; status == 0 && y < r.bottom; ++y) {
    if (reachesOutside) std::memset(buffer.GetData(), 0, static_cast<size_t>(bytes));
    status = RavEImageServerFilter::GetLine(buffer.GetData());
    if (status == 0) status = writer.PutLine(buffer.GetData());
  }
  if (status == 0 && rendered) rendered->Set(r.left, r.top, r.right, y);
  writer.Close(nullptr);
  const int16_t closed = RavEImageServerFilter::CloseSequentialRead();
  if (status == 0) status = closed;
  if (status == 0 && NeedsPostProcess()) status = PostProcess(m_localImage.GetObject(), r, divider ? &local : nullptr);
  if (divider && NeedsPostProcess()) local.End();
  return status;
}

int16_t RavEImageServerFilterCache::RenderToTccb(const RavZRect* rect, RavZProgress* parent, RavZRect* outRect) {
  LockRender();
  RavZRect R;
  ClipRequestRect(&R, rect, true);
  CheckPixelSize();
  RavZRect image;
  RavEImageServerFilter::GetImageRect(&image);
  const bool whole = m_wholeImage || RavEImageServerFilter::IsSequentialOnly();
  // A request may reach past the image, so the target is the union of both: an image of 1000
  // columns and a request up to column 1008 give a target of 1008 columns.
  const RavZRect T = whole ? (R | image) : R;
  RavZProgressDivide* divider = AsDivider(parent);
  RavZRectList missing(T);
  missing.ExcludeList(m_cachedRects);
  const int32_t bpp = GetSourceBytesPerPixel();
  int16_t status = 0;

  if (missing.GetCount() == 0) {
    if (divider) divider->SetRatio(1.0);
    if (parent) {
      parent->Begin(100);
      parent->SetPos(100);
      if (parent->IsCanceled()) status = 1;
      parent->End();
    }
    if (status == 0 && outRect) *outRect = R;
  } else {
    if (divider) divider->SetRatio(0.1);
    if (whole) {
      const RavZRect bounds = RavZRectListGetBounds(missing);
      RavZRect rendered;
      status = bounds.IsEmpty() ? -1 : RenderRectIntoCache(bounds, bpp, divider, &rendered);
      if (status == 0) {
        m_cachedRects.Include(rendered);
        m_cachedBytesPerPixel = bpp;
        Publish();
      }
    } else {
      // Three to five fragments that fill at least half of their bounding
      // box, and always more than five, are rendered as that box.
      const int32_t n = missing.GetCount();
      const RavZRect bounds = RavZRectListGetBounds(missing);
      bool merge = n > 5;
      if (n >= 3 && n <= 5) {
        // For a box of 100 by 100, half is 5000. Three pieces of 2000 pixels sum to 6000 and are
        // merged; three of 1500 reach 4500 and stay apart. One or two pieces are never merged.
        const int64_t half = Area(bounds) / 2;
        int64_t sum = 0;
        for (int32_t i = 0; i < n && !merge; ++i) {
          sum += Area(missing.GetAt(i));
          merge = sum >= half;
        }
      }
      if (merge) {
        missing.RemoveAll();
        missing.AddTail(bounds);
      }
      const int32_t pieces = missing.GetCount();
      for (int32_t i = 0; i < pieces; ++i) {
        const RavZRect piece = missing.GetAt(i);
        RavZRect rendered;
        status = RenderRectIntoCache(piece, bpp, divider, &rendered);
        if (status != 0) break;
        // A piece widened by PrepareRender may overlap rectangles already listed, so the overlap
        // is taken out before the rendered rectangle is added.
        m_cachedRects.Exclude(rendered);
        m_cachedRects.Include(rendered);
        // A render that came back smaller than its piece ends the loop with status 0; the coverage
        // test below then decides what to answer.
        if ((piece & rendered) != piece) break;
      }
      // Reached after a failed piece as well, so the pieces rendered before it stay cached and are
      // published.
      m_cachedBytesPerPixel = bpp;
      Publish();
    }
    if (status == 0) {
      if (RavZRectIsCovered(m_cachedRects, T)) {
        if (outRect) *outRect = R;
      } else {
        // Only part of the target is there: a caller that gave outRect gets the bounds of the
        // cached parts inside R, one that did not gets -1.
        RavZRectList inside(m_cachedRects, R);
        const RavZRect available = RavZRectListGetBounds(inside);
        if (available.IsEmpty() || !outRect)
          status = -1;
        else
          *outRect = available;
      }
    }
  }
  if (status != 0) UnlockRender();
  return status;
}

// --- Invalidation and adoption ---------------------------------------------------------------

int16_t RavEImageServerFilterCache::InvalidateRect(const RavZRect* rect) {
  if (!m_cacheLock.TryLock(__LINE__, kCacheLockLabel)) return -1;
  if (rect) {
    m_cachedRects.Exclude(*rect);
    {
      RavZSemaphoreXSpinCountedLock guard(&m_publishedImage.m_lock, __LINE__, kCacheLockLabel);
      m_publishedRects.Exclude(*rect);
    }
  }
  // When either list runs empty, the images behind them are dropped as well rather than kept
  // without a rectangle.
  if (!rect || m_cachedRects.GetCount() == 0 || m_publishedRects.GetCount() == 0) ClearCache();
  m_cacheLock.Unlock();
  return 0;
}

int16_t RavEImageServerFilterCache::InvalidateRects(RavZRectList* rects) {
  if (!rects) return InvalidateRect(nullptr);
  const int32_t n = rects->GetCount();
  int16_t status = 0;
  for (int32_t i = 0; i < n; ++i) {
    const RavZRect r = rects->GetAt(i);
    const int16_t s = InvalidateRect(&r);
    // A failure does not stop the loop; the remaining rectangles are still tried and the last
    // failure is answered.
    if (s != 0) status = s;
  }
  return status;
}

bool RavEImageServerFilterCache::HasCachedResult() {
  RavZSemaphoreXSpinCountedLock guard(&m_publishedImage.m_lock, __LINE__, kCacheLockLabel);
  if (m_publishedRects.GetCount() == 0 || !m_publishedImage.GetObject()) return false;
  // One published rectangle is enough for a stage that renders in parts. A stage that works on the
  // whole image has a result only when the published rectangles cover all of it.
  if (!m_wholeImage && !RavEImageServerFilter::IsSequentialOnly()) return true;
  RavZRect image;
  RavEImageServerFilter::GetImageRect(&image);
  return RavZRectIsCovered(m_publishedRects, image);
}

int16_t RavEImageServerFilterCache::GetCachedImage(RavZRectList* rects, RavZObjContainer<RavZTccb>* image,
                                                   int32_t* bytesPerPixel) {
  if (!image) return -1;
  RavZSemaphoreXSpinCountedLock guard(&m_publishedImage.m_lock, __LINE__, kCacheLockLabel);
  if (CloneInto(m_publishedImage.GetObject(), image) != 0) return -1;
  if (rects) rects->Assign(m_publishedRects);
  if (bytesPerPixel) *bytesPerPixel = m_cachedBytesPerPixel;
  return 0;
}

int16_t RavEImageServerFilterCache::CompareSource(RavEImageServer* other, int32_t) {
  if (!other) return -1;
  const int32_t id = other->GetClassID();
  if (id < RAVE_CLASSID_FILTER_CACHE || id > RAVE_CLASSID_FILTER_SCANMAX) return -1;
  auto* cache = dynamic_cast<RavEImageServerFilterCache*>(other);
  if (!cache) return -1;
  if (cache == this) return 0;
  if (!cache->HasCachedResult()) return -1;
  RavZSemaphoreXSpinCountedLock stage(&m_cacheLock.Record(), __LINE__, kCacheLockLabel);
  RavZSemaphoreXSpinCountedLock guard(&cache->m_publishedImage.m_lock, __LINE__, kCacheLockLabel);
  RavZObjContainer<RavZTccb> adopted;
  if (CloneInto(cache->m_publishedImage.GetObject(), &adopted) != 0) return -1;
  RavZObjContainer<RavZTccb> published;
  // Two clones: later passes write into the local one, which must not change what others read as
  // published. Both are made before a member is touched, so a failed clone leaves this stage as it
  // was.
  if (CloneInto(adopted.GetObject(), &published) != 0) return -1;
  m_localImage = adopted;
  m_cachedRects.Assign(cache->m_publishedRects);
  {
    RavZSemaphoreXSpinCountedLock own(&m_publishedImage.m_lock, __LINE__, kCacheLockLabel);
    m_publishedImage = published;
    m_publishedRects.Assign(cache->m_publishedRects);
  }
  m_cachedBytesPerPixel = cache->m_cachedBytesPerPixel;
  return 0;
}

RavEImageServer* RavEImageServerFilterCache::FindUpstreamH2S45(RavEImageServer* stage) {
  return FindUpstream(stage, RAVE_CLASSID_FILTER_H2S45);
}
