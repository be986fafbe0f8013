// The tiled bitmap surface: a layer surface whose pixels live in tiled
// buffers.  It has a main plane, an overlay plane drawn over it, a third
// image kept beside them and a render cache at display scale, and renders a
// stack of surfaces into result elements (one target rectangle each with the
// images to draw into it from bottom to top).
//
// The render cache belongs to the surface but may be taken back by the tiled
// buffer section from any thread that asks for memory (the release
// callback).  One small lock guards the cache pointer, its coverage list and
// its in-use mark; the callback only tries it, so a render that holds it
// while it asks the section for memory cannot deadlock against a purge.
#pragma once

#include <cstdint>
#include <mutex>

#include "RavZ/bitmap/RavZBSBase.h"
#include "RavZ/foundation/RavZRectList.h"

class RavZBSLayerImage;
class RavZTccbConvertBase;

// The stored form of a tiled surface (the header before the base record).
inline constexpr int32_t RAVZ_BSBITMAP_HEADER_V1 = 16;
inline constexpr int32_t RAVZ_BSBITMAP_HEADER_V2 = 24;

class RavZBSBitmap : public RavZBSBase {
 public:
  // Plane 0 wraps the buffer, plane 1 an empty buffer of its format in the
  // same section; without a buffer both planes are empty.
  explicit RavZBSBitmap(RavZTccb* image = nullptr);
  RavZBSBitmap(const RavZBSBitmap& other);

  // Replaced operations of the base, in the base's slot order.
  ~RavZBSBitmap() override;
  int32_t GetClassID() override;
  RavZBSBase* Clone() override;
  void GetImageRect(RavZRect* out) override;
  void GetRect(RavZRect* out, const RavZZoomMapping* zoom) override;
  int16_t SetTransparent(uint8_t flag) override;
  uint8_t IsTransparent() override;
  int16_t SetVisible(uint8_t flag) override;
  uint8_t IsVisible() override;
  int16_t FreeCache() override;
  RavZBlendSetting* GetBlendSetting() override;
  int16_t Load(RavZFileFormat* file, RavZProgress* progress, RavZDupPointerMap* map, uint8_t restoreSerial) override;
  int16_t Save(RavZFileFormat* file, int32_t kind, RavZProgress* progress, RavZImageFileIOLayerInfo* info,
               RavZDupPointerMap* map, uint8_t serialValid) override;
  int32_t GetImageWeight() override;
  int16_t ShareImages(RavZBSBase* other, int32_t flag, RavZDupPointerMap* map) override;
  int16_t ProcessImageTiles(void* target) override;
  int16_t GetPosition(double* x, double* y) override;
  int16_t SetPosition(double x, double y) override;
  int16_t SetScale(double scale) override;
  int16_t SetStorageKind(int32_t kind, RavZImageFileIOLayerInfo* info) override;
  int16_t ReloadImages(int32_t unused) override;
  void ReleaseImageData() override;
  int16_t Render(RavZBSRenderingResult* result, const RavZRect& rect, const RavZZoomMapping* zoom,
                 int32_t interpolation) override;
  int16_t EndInteraction() override;
  int16_t ExcludeCovering(RavZRectList* list, const RavZZoomMapping* zoom) override;
  int16_t HitTest(int32_t* indices, int32_t* count, RavZRectList* list, uint8_t testPixels,
                  const RavZZoomMapping* zoom, const RavZRect* margin) override;
  int16_t SetSaveOption(uint8_t flag) override;

  // Added operations, in slot order.  A plane argument is 0, 1, or any other
  // value for the current plane.
  virtual int16_t DropFilteredImage(int32_t plane, const RavZRect* rect);
  virtual int16_t StretchTransfer(RavZTccb* source, RavZTccb* target, const RavZRect& rect,
                                  const RavZZoomMapping& mapping, int32_t interpolation);
  virtual int16_t GetPlaneRect(RavZRect* out, int32_t plane);
  virtual int16_t SetPlaneImage(RavZTccb* image, int32_t plane);
  virtual RavZTccb* GetPlaneImageForWrite(int32_t plane);
  virtual RavZTccb* GetPlaneImage(int32_t plane);
  virtual int16_t SetThirdImage(RavZTccb* image);
  virtual RavZTccb* GetThirdImageForWrite();
  virtual RavZTccb* GetThirdImage();
  virtual RavZTccb* GetCurrentImageForWrite();
  virtual RavZTccb* GetThirdImageForWrite2();
  virtual int16_t SetCurrentPlane(int32_t plane);
  virtual int32_t GetCurrentPlane();
  virtual bool HasOverlay();
  virtual int16_t SetPlaneFilter(const RavZTccbConvertBase* filter, int32_t plane);

  // State, for the consumers and tests.
  RavZBSLayerImage* GetPlaneHolder(int32_t plane) const;
  RavZBSLayerImage* GetThirdHolder() const { return m_third; }
  RavZTccb* GetCacheBuffer();
  bool IsCacheInUse();
  int32_t GetCacheCoverageCount();
  bool GetReencodeFlag() const { return m_reencode != 0; }
  // Image records of later loads stay lazy (their tiles are read on first
  // use).
  void SetLazyLoad(bool lazy) { m_lazyLoad = lazy ? 1 : 0; }

  // The section's release callback of the cache buffer.
  static int16_t CacheReleaseCallback(void* user, RavZTccb* tccb);

 private:
  int32_t PlaneIndex(int32_t plane) const { return (plane == 0 || plane == 1) ? plane : m_currentPlane; }
  int16_t RenderPlane(int32_t plane, RavZBSRenderingResult* result, const RavZRect& rect,
                      const RavZZoomMapping* zoom, int32_t interpolation);
  int16_t RenderPlaneBelow(int32_t plane, RavZBSRenderingResult* result, const RavZRect& rect,
                           const RavZZoomMapping* zoom, int32_t interpolation);
  // Fills the cache for the target rectangle o; answers the cache buffer
  // (null when the cache path is not taken) and the mapping d.
  int16_t FillCache(RavZBSLayerImage* holder, const RavZRect& o, const RavZRect& e, const RavZZoomMapping& l,
                    int32_t interpolation, RavZTccb** cacheOut, RavZZoomMapping* d);
  // Frees the cache; with force also while it is in use.  Runs under the
  // cache lock.
  int16_t FreeCacheLocked(bool force);
  // Images for a rectangle of the target: the filtered copy when the plane
  // has a filter.
  RavZTccb* SourceFor(RavZBSLayerImage* holder, const RavZRect& imageRect);

  RavZBSLayerImage* m_planes[2] = {};
  RavZRectList m_coverage;
  RavZZoomMapping m_cacheZoom;
  RavZTccb* m_cache = nullptr;
  uint8_t m_cacheInUse = 0;
  RavZBSLayerImage* m_third = nullptr;
  int32_t m_currentPlane = 0;
  uint8_t m_reencode = 0;
  uint8_t m_overlayVisible = 1;
  uint8_t m_overlayTransparent = 1;
  uint8_t m_lazyLoad = 0;
  std::recursive_mutex m_cacheLock;
};

// The surface itself when it is a tiled surface (class id 1), else null.
RavZBSBitmap* RavZBSCastBitmap(RavZBSBase* surface);
