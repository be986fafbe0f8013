// A layered document handed to the pipeline as one surface object: it owns
// a layer whose surfaces are the document's layers, and adds what the
// layer-composite stage reads: which layer stands for the pipeline image
// (a selection policy and the layer's current index), where the document
// lies on the image (a rectangle of fractions of the image size), its
// bounds, its own cache key and a mode value.
//
// The document keeps a revision: a number unique in the process, new when
// the document is made and at every change made through it (a setter, a
// writable GetLayer, MarkChanged), and kept by a copy, which holds the
// same content.  Equal revisions mean the same content; whoever keeps a
// copy of a document tells by the revision whether it is still current.
// An edit made through a surface pointer taken before is reported with
// MarkChanged.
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

  // The writable layer: a change may follow, so the revision moves on.
  RavZLayer& GetLayer() {
    MarkChanged();
    return m_layer;
  }
  const RavZLayer& GetLayer() const { return m_layer; }
  uint64_t GetRevision() const { return m_revision; }
  // A new revision, for a change made through a surface taken before.
  void MarkChanged() { m_revision = NewRevision(); }
  // Which layer stands for the image: -1 the current one, -2 the last, -3
  // the one after the current, any other value the index itself.
  int32_t GetPolicy() const { return m_policy; }
  void SetPolicy(int32_t policy) {
    m_policy = policy;
    MarkChanged();
  }
  // Fractions of the image width and height; empty: the whole image.
  const RavZRectW& GetRelativeRect() const { return m_relative; }
  void SetRelativeRect(const RavZRectW& rect) {
    m_relative = rect;
    MarkChanged();
  }
  const RavZRect& GetBounds() const { return m_bounds; }
  void SetBounds(const RavZRect& bounds) {
    m_bounds = bounds;
    MarkChanged();
  }
  const RavZCacheManKey& GetCacheKey() const { return m_key; }
  void SetCacheKey(const RavZCacheManKey& key) {
    m_key = key;
    MarkChanged();
  }
  int32_t GetMode() const { return m_mode; }
  void SetMode(int32_t mode) {
    m_mode = mode;
    MarkChanged();
  }

 private:
  static uint64_t NewRevision();

  RavZLayer m_layer;
  int32_t m_policy = -1;
  RavZRectW m_relative;
  RavZRect m_bounds;
  RavZCacheManKey m_key;
  int32_t m_mode = 0;
  uint64_t m_revision = NewRevision();
};
