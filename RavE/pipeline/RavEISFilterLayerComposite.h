// A caching stage that draws the layers of a layered document over the
// image passing through it.  One layer of the document stands for the
// pipeline image itself (the base layer): the document is mapped once so
// that the base layer covers a rectangle of the image given by the document
// as fractions of the image, and every rendered rectangle is composited in
// the stage's own image after it has been pulled from the source.  Works on
// 32-bit pixels only.
//
// The render lock is taken before the caching stage's lock and held for the
// whole pass, so one pass at a time composites; SetLayers takes no lock and
// belongs between passes.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilterCache.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/foundation/RavZObjContainer.h"

class RavZBSBase;
class RavZBSBitmap;
class RavZBSLayerDocument;

constexpr int32_t RAVE_CLASSID_FILTER_LAYER_COMPOSITE = 3850;

class RavEISFilterLayerComposite : public RavEImageServerFilterCache {
 public:
  RavEISFilterLayerComposite() = default;
  ~RavEISFilterLayerComposite() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_LAYER_COMPOSITE; }
  void GetImageRect(RavZRect* out) override { GetSourceImageRect(out); }
  void GetValidRect(RavZRect* out) override { GetSourceValidRect(out); }
  // 32-bit pixels only (-1 otherwise); maps a new document first (-1 when
  // it cannot be mapped).  The render lock is held from a successful open
  // to the close.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // -1, touching nothing, for a thread that has no pass open here.
  int16_t CloseSequentialRead() override;
  // The source's key with the stage's part (class id, document key) added.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  bool NeedsPostProcess() override { return true; }
  // Gives the rendered rectangle to the base layer and draws the document
  // over it; 0 without a document.
  int16_t PostProcess(RavZTccb* image, const RavZRect& rect, RavZProgressDivide* divider) override;

  // Maps the document onto the image once after each SetLayers: 0, or -1
  // without document or base layer, for a base of no width or a scale that
  // is not finite, or when a layer cannot be fetched.
  virtual int16_t PrepareLayers();

  // Takes the holder's document (shared, not copied); null forgets it.  -1
  // (no document kept) for an object that is not a layered document or whose
  // policy selects no tiled layer.
  int16_t SetLayers(const RavZObjContainer<RavZBSBase>* holder);

  RavZBSLayerDocument* GetDocument() const;
  RavZBSBitmap* GetBaseLayer() const { return m_baseLayer; }
  bool AreLayersPrepared() const { return m_layersPrepared; }
  bool IsRenderLockHeld() const { return m_renderLock.IsHeld(); }

 private:
  static constexpr const char* kRenderLockLabel = "RavEISFilterLayerComposite";

  RavZObjContainer<RavZBSBase> m_layerDocument;
  // The document's revision when it was set: part of the cache key, so a
  // result of another document or revision is never taken for this one.
  uint64_t m_documentRevision = 0;
  RavZBSBitmap* m_baseLayer = nullptr;
  bool m_layersPrepared = false;
  RavEPassLock m_renderLock;
};
