// A layered document handed to the pipeline as one surface object: it owns
// a layer whose surfaces are the document's layers, and adds what the
// layer-composite stage reads: which layer stands for the pipeline image
// (a selection policy and the layer's current index), where the document
// lies on the image (a rectangle of fractions of the image size), its
// bounds, its own cache key and a mode value.
#pragma once

#include <cstdint>

#include "RavZ/bitmap/RavZBSBase.h"
#include "RavZ/bitmap/RavZLayer.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZRectW.h"

inline constexpr int32_t RAVZ_BS_CLASS_LAYER_DOCUMENT = 50;

class RavZBSLayerDocument : public RavZBSBase {
 public:
  RavZBSLayerDocument() = default;
  // Copies the values and clones the layer with its surfaces.
  RavZBSLayerDocument(const RavZBSLayerDocument& other);
  ~RavZBSLayerDocument() override = default;

  int32_t GetClassID() override { return RAVZ_BS_CLASS_LAYER_DOCUMENT; }
  // A copy, or null when memory runs out (also when a surface could not be
  // copied).
  RavZBSBase* Clone() override;

  RavZLayer& GetLayer() { return m_layer; }
  // Which layer stands for the image: -1 the current one, -2 the last, -3
  // the one after the current, any other value the index itself.
  int32_t GetPolicy() const { return m_policy; }
  void SetPolicy(int32_t policy) { m_policy = policy; }
  // Fractions of the image width and height; empty: the whole image.
  const RavZRectW& GetRelativeRect() const { return m_relative; }
  void SetRelativeRect(const RavZRectW& rect) { m_relative = rect; }
  const RavZRect& GetBounds() const { return m_bounds; }
  void SetBounds(const RavZRect& bounds) { m_bounds = bounds; }
  const RavZCacheManKey& GetCacheKey() const { return m_key; }
  void SetCacheKey(const RavZCacheManKey& key) { m_key = key; }
  int32_t GetMode() const { return m_mode; }
  void SetMode(int32_t mode) { m_mode = mode; }

 private:
  RavZLayer m_layer;
  int32_t m_policy = -1;
  RavZRectW m_relative;
  RavZRect m_bounds;
  RavZCacheManKey m_key;
  int32_t m_mode = 0;
};
