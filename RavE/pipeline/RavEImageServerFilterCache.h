// A one-source filter that keeps what it has pulled from its source in a
// tiled image of its own, so that later passes over the same or an
// overlapping rectangle are served from memory instead of running the chain
// below it again.  It remembers which rectangles it holds, renders only what
// is missing (merging fragments so that the source is opened as few times
// as possible), and publishes a clone of its image for stages that adopt its
// result.
//
// A pass takes one of three roads:
// - pass-through: the bypass flag is set and nothing is cached;
// - rendered: the missing pieces are rendered into the cache first and the
//   lines are served from a clone of it (whole-image stages, sources that
//   must be read in order, stages that post-process, or when a tenth of the
//   request is cached already);
// - streamed: lines come from the source and are written into the cache as
//   they pass, so a first pass costs one extra line copy and no second pass.
//
// The stage lock is held from a successful open to its close and from a
// successful RenderToTccb to ReleaseRenderedTccb; invalidation only tries
// it.  Lock order: the stage lock, then the published image's container
// lock (taken alone by GetCachedImage and by adopting stages).
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZCacheMan.h"
#include "RavZ/foundation/RavZChannelInfo.h"
#include "RavZ/foundation/RavZRectList.h"
#include "RavZ/tccb/RavZTccbLineAccess.h"

// Element of the process-wide result caches (the development manager's).
class RavEGlobalTccbCacheElement;

constexpr int32_t RAVE_CLASSID_FILTER_CACHE = 3800;
constexpr int32_t RAVE_CLASSID_FILTER_MULTIPLEXER = 3810;
constexpr int32_t RAVE_CLASSID_FILTER_JPEG = 3820;
constexpr int32_t RAVE_CLASSID_FILTER_SCANMAX = 3830;
constexpr int32_t RAVE_CLASSID_FILTER_H2S45 = 3700;

class RavEImageServerFilterCache : public RavEImageServerFilter {
 public:
  RavEImageServerFilterCache();
  ~RavEImageServerFilterCache() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_CACHE; }
  // The stored channel values when set (first value not 0), else the
  // source's.
  void GetChannelInfo(RavZChannelInfo* out) override;
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // Brings the request into the local image and answers, with the stage
  // lock held, the rectangle now available (outRect).  Any non-zero answer
  // (a cancel's 1 included) releases the lock.
  int16_t RenderToTccb(const RavZRect* rect, RavZProgress* parent, RavZRect* outRect) override;
  // The local image.
  RavZTccb* GetTccb() override;
  // Releases the lock of a RenderToTccb one level; nothing when the caller
  // holds none.
  void ReleaseRenderedTccb() override;
  // The source's answer while bypassing an empty cache; else false.
  bool IsSequentialOnly() override;
  // Adopts another caching stage's published result: -1 for a stage that is
  // not one (class 3800 to 3830) or has no result, 0 for itself or once
  // adopted.
  int16_t CompareSource(RavEImageServer* other, int32_t mode) override;
  // The source's key: the stage adds nothing of its own.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Clears the source's valid region: what is cached is never cut to one.
  int16_t PrepareRegion(int32_t marginX, int32_t marginY) override;

  // --- Operations added, in table order ------------------------------------
  virtual bool NeedsPostProcess();
  // Finishes a rendered rectangle inside the image; -1 in this class.
  virtual int16_t PostProcess(RavZTccb* image, const RavZRect& rect, RavZProgressDivide* divider);
  // Called before the source is opened for a render; may widen rect.
  virtual int16_t PrepareRender(RavZRect* rect);
  // Forgets a rectangle (null: everything); -1 while another thread holds
  // the stage.
  virtual int16_t InvalidateRect(const RavZRect* rect);
  virtual int16_t InvalidateRects(RavZRectList* rects);
  // Whether the stage can deliver its result without pulling its source.
  virtual bool HasCachedResult();

  // --- Non-virtual ---------------------------------------------------------
  // Every render covers the whole image.
  int16_t SetWholeImage(bool on);
  // While nothing is cached, passes neither cache nor publish.
  int16_t SetBypassWhileEmpty(bool on);
  // The process-wide result cache (not owned; none in this system).
  int16_t SetGlobalCacheMan(RavZCacheMan<RavEGlobalTccbCacheElement>* manager);
  RavZCacheMan<RavEGlobalTccbCacheElement>* GetGlobalCacheMan() const { return m_globalCache; }
  // A clone of the published image with its rectangles and pixel size:
  // 0, or -1 when nothing is published or the clone fails.
  int16_t GetCachedImage(RavZRectList* rects, RavZObjContainer<RavZTccb>* image, int32_t* bytesPerPixel);
  // The nearest 45-degree layout stage (class 3700) upstream of stage.
  static RavEImageServer* FindUpstreamH2S45(RavEImageServer* stage);
  // Channel values answered by GetChannelInfo (first value 0: the source's).
  void SetChannelInfoOverride(const RavZChannelInfo& info) { m_channelInfo = info; }

  // Counts of the cache (tests and dumps).
  int32_t GetCachedRectCount() { return m_cachedRects.GetCount(); }
  RavZRect GetCachedBounds() { return RavZRectListGetBounds(m_cachedRects); }
  bool IsPassThrough() const { return m_passThrough; }
  bool IsRenderedPass() const { return m_renderedImage.GetObject() != nullptr; }

 protected:
  static constexpr const char* kCacheLockLabel = "RavEISFilterCache";

  int16_t RenderRectIntoCache(const RavZRect& rect, int32_t bytesPerPixel, RavZProgressDivide* divider,
                              RavZRect* rendered);
  void ClearCache();
  void Publish();
  // Empties the cache when the source's pixel size differs from the
  // cached one.
  void CheckPixelSize();
  // The stage lock of a render (counted apart from the open passes).
  void LockRender();
  bool UnlockRender();

  RavZRect m_openedRect;
  RavZRectList m_cachedRects;
  RavZObjContainer<RavZTccb> m_localImage;
  int32_t m_cachedBytesPerPixel = 0;
  RavZRectList m_publishedRects;
  RavZObjContainer<RavZTccb> m_publishedImage;
  RavZBufferINT8U m_lineBuffer;
  RavZTccbLineAccess m_lineAccess;
  RavZObjContainer<RavZTccb> m_renderedImage;
  int32_t m_linesDelivered = 0;
  RavEPassLock m_cacheLock;
  int32_t m_renderDepth = 0;
  bool m_wholeImage = false;
  bool m_bypassWhileEmpty = false;
  bool m_passThrough = false;
  RavZCacheMan<RavEGlobalTccbCacheElement>* m_globalCache = nullptr;
  RavZChannelInfo m_channelInfo{};
};
