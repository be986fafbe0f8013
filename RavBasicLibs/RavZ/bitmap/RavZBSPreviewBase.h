// Preview surfaces: surfaces whose pixels are produced on demand by a
// derived class (a development chain) and kept in caches.  Each preview keeps
// the rendered images of its three most recently used cache mappings; across
// previews, rendered images are shared through a process-wide cache manager
// keyed by the derived class's parameter state.  Missing areas are rendered
// in blocks aligned to 128 cache pixels with a 64-pixel margin that is cut
// away again, and only areas not yet rendered at a mapping are requested.
// When parameters change inside a known rectangle only, the cached image of
// the previous state is taken over under the new key with that rectangle
// invalidated.
//
// Mappings: a cache mapping takes cache pixels to image pixels; the display
// zoom handed to the cache operations takes image pixels to the display
// (the surface zoom composed with the caller's zoom).
#pragma once

#include <cstdint>

#include "RavZ/bitmap/RavZBSBase.h"
#include "RavZ/foundation/RavZCacheMan.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZRectList.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

class RavZTccb;
class RavZProgress;

// One rendered image at one cache mapping, with the areas that hold
// rendered pixels (image coordinates of the cache).
class RavZBSPreviewBaseCache : public RavZObjContents {
 public:
  RavZBSPreviewBaseCache() = default;
  bool CanDelete() override { return true; }
  ~RavZBSPreviewBaseCache() override = default;
  bool IsValid() const { return static_cast<bool>(m_image); }

  RavZObjContainer<RavZTccb> m_image;
  RavZZoomMapping m_zoom;
  RavZRectList m_rects;
};

using RavZBSPreviewCacheContainer = RavZObjContainer<RavZBSPreviewBaseCache>;
using RavZBSPreviewCacheMan = RavZCacheMan<RavZBSPreviewBaseCache>;

// The three most recently used elements of a preview (entry 0 the most
// recent), with their own lock.
class RavZBSPreviewBaseCachePair : public RavZObjContents {
 public:
  RavZBSPreviewBaseCachePair();
  bool CanDelete() override { return true; }
  ~RavZBSPreviewBaseCachePair() override = default;

  // -1 when no valid entry matches the mapping (rounded offsets and 16.16
  // scale).
  int32_t FindByZoom(const RavZZoomMapping& mapping);
  int32_t FindFirstValid();
  // Each of these releases the container argument in every case.
  int16_t PushFront(RavZBSPreviewCacheContainer& element);
  int16_t MoveToFront(int32_t index);
  int16_t ReplaceAndMoveToFront(RavZBSPreviewCacheContainer& element, int32_t index);

  void Lock() { m_pairLock.Lock(__LINE__, "RavZBSPreviewBaseCachePair"); }
  void Unlock() { m_pairLock.Unlock(); }

  RavZSemaphoreXSpin m_pairLock;
  RavZBSPreviewCacheContainer m_entries[3];
};

// The sleep between two tries of a global element held by another thread
// (10 ms); tests replace it.  Null restores the default.
using RavZBSPreviewSleepFunc = void (*)(uint32_t ms);
void RavZBSPreviewSetSleepHook(RavZBSPreviewSleepFunc hook);

class RavZBSPreviewBase : public RavZBSBase {
 public:
  static constexpr int32_t kKeptMax = 64;
  static constexpr int32_t kBlock = 128;
  static constexpr int32_t kMargin = 64;
  static constexpr int32_t kGlobalTries = 300;

  RavZBSPreviewBase();
  RavZBSPreviewBase(const RavZBSPreviewBase& other);

  // Replaced operations of the base, in the base's slot order.
  ~RavZBSPreviewBase() override;
  int32_t GetClassID() override;
  void GetImageRect(RavZRect* out) override;
  void GetRect(RavZRect* out, const RavZZoomMapping* zoom) override;
  int16_t FreeCache() override;
  int16_t Load(RavZFileFormat* file, RavZProgress* progress, RavZDupPointerMap* map, uint8_t restoreSerial) override;
  int16_t Save(RavZFileFormat* file, int32_t kind, RavZProgress* progress, RavZImageFileIOLayerInfo* info,
               RavZDupPointerMap* map, uint8_t serialValid) override;
  int32_t GetImageWeight() override;
  int16_t ShareImages(RavZBSBase* other, int32_t flag, RavZDupPointerMap* map) override;
  int16_t GetPosition(double* x, double* y) override;
  int16_t SetPosition(double x, double y) override;
  int16_t SetScale(double scale) override;
  int16_t Render(RavZBSRenderingResult* result, const RavZRect& rect, const RavZZoomMapping* zoom,
                 int32_t interpolation) override;
  int16_t EndInteraction() override;
  int16_t ExcludeCovering(RavZRectList* list, const RavZZoomMapping* zoom) override;
  int16_t HitTest(int32_t* indices, int32_t* count, RavZRectList* list, uint8_t testPixels,
                  const RavZZoomMapping* zoom, const RavZRect* margin) override;

  // Own operations, in slot order.
  virtual int16_t SetRenderFlag(uint8_t flag);
  virtual uint8_t GetRenderFlag();
  virtual int16_t UpdateCache(RavZRectList* list, const RavZZoomMapping& zoom, RavZRectList* changed,
                              RavZProgress* cancel, int32_t interpolation);
  virtual int16_t GetCachedRects(RavZRectList* out, const RavZZoomMapping& zoom);
  virtual void GetSourceRect(RavZRect* out) = 0;
  virtual int16_t FindCacheImage(RavZObjContainer<RavZTccb>* out, RavZZoomMapping* zoom, RavZRectList* list,
                                 int32_t interpolation);
  virtual int16_t GetFinalCacheZoom(const RavZZoomMapping& displayZoom, RavZZoomMapping* cacheMapping);
  virtual int16_t GetCacheZoom(const RavZZoomMapping& displayZoom, RavZZoomMapping* cacheMapping);
  virtual RavZTccb* GetCacheImage(const RavZRect& rect, RavZRect* covered, RavZProgress* cancel);
  virtual int16_t EndCacheUpdate();
  virtual int16_t GetCacheManKey(RavZCacheManKey* current, RavZCacheManKey* previous, RavZRect* changed);

  // The making up of one element (see the source for the steps).
  int16_t MakeUpCache(RavZBSPreviewCacheContainer* element, const RavZZoomMapping& displayZoom,
                      const RavZZoomMapping& cacheMapping, RavZRectList* list, int32_t interpolation,
                      uint8_t* checkOnly, RavZRectList* changed, RavZProgress* cancel, bool useGlobal);
  int16_t MakeUpCacheIfNeeded(RavZBSPreviewCacheContainer* element, const RavZZoomMapping& displayZoom,
                              const RavZZoomMapping& cacheMapping, RavZRectList* list, int32_t interpolation,
                              uint8_t* checkOnly, RavZRectList* changed, RavZProgress* cancel);

  void KeepElement(const RavZBSPreviewCacheContainer& element);
  void ReleaseKeptElements();
  int32_t GetKeptCount() const { return m_keptCount; }
  int16_t RekeyGlobalElement(RavZBSPreviewCacheMan* manager, const RavZCacheManKey& previous,
                             const RavZCacheManKey& current);
  static int16_t MapRectList(const RavZZoomMapping& mapping, RavZRectList* out, RavZRectList& in);

  void SetGlobalCache(RavZBSPreviewCacheMan* manager) { m_global = manager; }
  RavZBSPreviewCacheMan* GetGlobalCache() const { return m_global; }
  void SetLimitRect(const RavZRect& r) { m_limit = r; }
  RavZBSPreviewBaseCachePair* GetCacheSet() const { return m_set.Get(); }

 private:
  // FindCacheImage that also hands out the element whose image it found.
  int16_t FindCacheImageEx(RavZObjContainer<RavZTccb>* out, RavZZoomMapping* zoom, RavZRectList* list,
                           int32_t interpolation, RavZBSPreviewCacheContainer* elementOut);
  // The steps of MakeUpCache with the global element (if any) locked.
  int16_t FillElement(RavZBSPreviewCacheContainer* element, const RavZZoomMapping& displayZoom,
                      const RavZZoomMapping& cacheMapping, RavZRectList* list, uint8_t* checkOnly,
                      RavZRectList* changed, RavZProgress* cancel);

  uint8_t m_renderFlag = 0;
  RavZBSPreviewCacheContainer m_kept[kKeptMax];
  int32_t m_keptCount = 0;
  RavZObjContainer<RavZBSPreviewBaseCachePair> m_set;
  RavZBSPreviewCacheMan* m_global = nullptr;
  RavZRect m_limit;
};
