/*
 * Composites a layer document over the image of a caching pipeline stage. SetLayers checks the
 * document, picks the base layer and marks the layers as unprepared; the next OpenSequentialRead
 * fits the other layers to the source's valid rectangle. PostProcess then puts a copy of the
 * image's own pixels into the base layer and renders the whole layer list back over the image, so
 * the base layer is where the source enters the composite. The render lock is held from a
 * successful open until the matching close.
 */
#include "RavE/pipeline/RavEISFilterLayerComposite.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "fastdevelop/RavFRenderBS.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavZ/bitmap/RavZBSBitmap.h"
#include "RavZ/bitmap/RavZBSLayerDocument.h"
#include "RavZ/bitmap/RavZBSLayerImage.h"
#include "RavZ/foundation/RavZRectW.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZZoomMapping.h"

namespace {

// floor(v) when it is finite and fits an int32.
bool FloorToInt32(double v, int32_t* out) {
  // Both tests come before the cast, because converting a NaN or an out-of-range double to int32
  // is undefined. The range is tested on the floored value, so 2147483647.5 still passes as
  // 2147483647.
  if (!std::isfinite(v)) return false;
  const double f = std::floor(v);
  if (f < static_cast<double>(INT32_MIN) || f > static_cast<double>(INT32_MAX)) return false;
  *out = static_cast<int32_t>(f);
  return true;
}

// The part of the valid rectangle the document's relative rectangle names;
// the valid rectangle itself for an empty relative rectangle and for one
// whose mapped edges are not finite, leave int32 or make an empty result.
RavZRect TargetRect(const RavZRect& valid, const RavZRectW& rel) {
  if (rel.IsEmpty()) return valid;
  const double w = valid.Width();
  const double h = valid.Height();
  RavZRect r;
  // Relative edges are fractions of the valid size, offset by its origin: with left 100 and width
  // 400, edges 0.25 and 0.75 give 200 and 400.
  if (!FloorToInt32(valid.left + w * rel.left, &r.left) || !FloorToInt32(valid.top + h * rel.top, &r.top) ||
      !FloorToInt32(valid.left + w * rel.right, &r.right) || !FloorToInt32(valid.top + h * rel.bottom, &r.bottom))
    return valid;
  return r.IsEmpty() ? valid : r;
}

}  // namespace

RavEISFilterLayerComposite::~RavEISFilterLayerComposite() = default;

RavZBSLayerDocument* RavEISFilterLayerComposite::GetDocument() const {
  RavZBSBase* object = m_layerDocument.GetObject();
  // The cast relies on SetLayers, which stores a holder only after its object has passed the class
  // check.
  return object ? static_cast<RavZBSLayerDocument*>(object) : nullptr;
}

int16_t RavEISFilterLayerComposite::SetLayers(const RavZObjContainer<RavZBSBase>* holder) {
  // Cleared first, so that each failing return below leaves the stage with no base layer.
  m_layersPrepared = false;
  m_baseLayer = nullptr;
  RavZBSBase* object = holder ? holder->GetObject() : nullptr;
  if (object == nullptr) {
    m_layerDocument.SetObject(nullptr);
    return 0;
  }
  auto* document = object->GetClassID() == RAVZ_BS_CLASS_LAYER_DOCUMENT ? dynamic_cast<RavZBSLayerDocument*>(object)
                                                                         : nullptr;
  if (document == nullptr) {
    m_layerDocument.SetObject(nullptr);
    return -1;
  }
  // Only read here: the document's revision stays.
  const RavZLayer& layer = std::as_const(*document).GetLayer();
  const int32_t count = layer.GetCount();
  const int32_t current = layer.GetCurrentIndex();
  // A policy that is none of the three named values is itself the layer index. With three layers
  // and current index 1, after-current gives 2, last gives 2 and current gives 1. With current
  // index 2, after-current gives 3, which the range check below turns into a failure.
  int32_t index = document->GetPolicy();
  if (index == RAVZ_LAYER_AFTER_CURRENT) {
    index = current < 0 ? -1 : current + 1;
  } else if (index == RAVZ_LAYER_LAST) {
    index = count - 1;
  } else if (index == RAVZ_LAYER_CURRENT) {
    index = current;
  }
  RavZBSBitmap* base = (index >= 0 && index < count) ? RavZBSCastBitmap(layer.GetSurface(index)) : nullptr;
  if (base == nullptr) {
    m_layerDocument.SetObject(nullptr);
    return -1;
  }
  m_layerDocument = *holder;
  // GetCacheManKey uses this snapshot and not the live revision, so later access to the layers in
  // PrepareLayers cannot change the revision words of the key.
  m_documentRevision = document->GetRevision();
  m_baseLayer = base;
  return 0;
}

int16_t RavEISFilterLayerComposite::PrepareLayers() {
  // Preparing composes the mapping into each surface's present zoom, so a second pass over the
  // same document would scale the layers twice.
  if (m_layersPrepared) return 0;
  RavZBSLayerDocument* document = GetDocument();
  if (document == nullptr || m_baseLayer == nullptr) return -1;

  RavZRect valid;
  GetSourceValidRect(&valid);
  const RavZRect target = TargetRect(valid, document->GetRelativeRect());
  RavZRect base;
  m_baseLayer->GetImageRect(&base);
  if (base.IsEmpty()) base = document->GetBounds();

  // Base layer onto the target: one scale from the widths, the base's
  // top-left corner on the target's.  A base of no width has no scale.
  int16_t status = -1;
  RavZZoomMapping mapping;
  if (base.Width() > 0) {
    const double scale = static_cast<double>(target.Width()) / base.Width();
    if (std::isfinite(scale) && scale > 0) {
      // The offset makes the corners meet: a base from 10 to 210 on a target at left 50 and width
      // 100 gives scale 0.5 and offset 45, and 0.5 * 10 + 45 is 50.
      status = mapping.Set(scale, RavZVector2(target.left - scale * base.left, target.top - scale * base.top));
    }
  }

  int16_t layersStatus = 0;
  if (status == 0) {
    RavZLayer& layer = document->GetLayer();
    const RavZZoomMapping identity;
    for (int32_t i = 0; i < layer.GetCount(); ++i) {
      RavZBSBase* surface = layer.GetSurface(i);
      if (surface == nullptr) {
        layersStatus = -1;
        continue;
      }
      if (surface == m_baseLayer) {
        // The base layer's pixels are replaced in PostProcess by image pixels that already lie in
        // output coordinates, so it must not be scaled. The other layers combine their own zoom
        // with the mapping and so keep their place relative to the base.
        surface->SetZoom(identity, nullptr);
      } else {
        RavZZoomMapping own;
        surface->GetZoom(&own, nullptr);
        RavZZoomMapping composed;
        own.Compose(&composed, mapping);
        surface->SetZoom(composed, nullptr);
      }
      // No styled-text surfaces exist here, so every surface gets 4.0.
      surface->SetInterpolation(3);
      surface->SetDraftInterpolation(3);
      surface->SetFactorA(4.0);
      surface->SetSizeA(30000, 30000);
      surface->SetSizeC(100, 100);
    }
    m_layersPrepared = true;
  }
  document->SetMode(3);
  if (status != 0) return -1;
  return layersStatus;
}

int16_t RavEISFilterLayerComposite::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  // Taken before PrepareLayers, which changes the document's surfaces, and kept on success for
  // CloseSequentialRead to release. A failed open gives it up here, as no close will follow.
  m_renderLock.Open(__LINE__, kRenderLockLabel);
  int16_t status = -1;
  // Without a document the stage is a plain caching stage.
  if (GetPixelFormat() == RAVE_PIXEL_RGBA32 && (GetDocument() == nullptr || PrepareLayers() != -1)) {
    status = RavEImageServerFilterCache::OpenSequentialRead(rect, progress);
  }
  if (status != 0) m_renderLock.Abandon();
  return status;
}

int16_t RavEISFilterLayerComposite::CloseSequentialRead() {
  // A caller that does not hold the lock is turned away before the base class is touched.
  if (!m_renderLock.IsOpenByCaller()) return -1;
  const int16_t status = RavEImageServerFilterCache::CloseSequentialRead();
  // Released after the base class has closed, and also when that close reports a failure.
  m_renderLock.Close();
  return status;
}

int16_t RavEISFilterLayerComposite::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0) return status;
  RavZCacheManKey part;
  part.AddInt32(RAVE_CLASSID_FILTER_LAYER_COMPOSITE);
  if (RavZBSLayerDocument* document = GetDocument()) {
    part.AddKey(document->GetCacheKey());
    // The revision goes in as two 32-bit halves, low half first, so a change in either one reaches
    // the key.
    part.AddInt32(static_cast<uint32_t>(m_documentRevision));
    part.AddInt32(static_cast<uint32_t>(m_documentRevision >> 32));
  }
  if (key) key->AddKey(part);
  // The second key is extended only when the source has set it and its rectangle is not empty.
  if (key2 && key2->IsSet() && rect && !rect->IsEmpty()) key2->AddKey(part);
  return status;
}

int16_t RavEISFilterLayerComposite::PostProcess(RavZTccb* image, const RavZRect& rect, RavZProgressDivide* divider) {
  RavZBSLayerDocument* document = GetDocument();
  if (document == nullptr || m_baseLayer == nullptr) return 0;
  if (GetPixelFormat() != RAVE_PIXEL_RGBA32 || image == nullptr || image->GetBytesPerPixel() != 4) return -1;
  // Rendering writes into the image while the base layer is read as a source, so the layer needs
  // its own copy of the pixels.
  RavZTccb* copy = image->CreateCopyRect(rect, -1, 0, nullptr);
  if (copy == nullptr) return -1;
  m_baseLayer->SetPlaneImage(copy, 0);
  // Reading the plane back shows whether the layer accepted the copy; if not, it must be released
  // here.
  if (m_baseLayer->GetPlaneImage(0) != copy) {
    RavZReleaseTccb(copy);
    return -1;
  }
  const RavZZoomMapping identity;
  return RavFRenderBSList(image, rect, &document->GetLayer(), &identity, 0, 0, 0, divider) == 0 ? 0 : -1;
}
