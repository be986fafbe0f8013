// Layers: an ordered stack of bitmap surfaces (index 0 at the bottom) with a
// current surface, a name, a mask buffer and the shared image set of its
// surfaces.  The layer renders its stack from the top surface down, inserts
// and removes surfaces while reporting the area that must be redrawn, and
// keeps the tags that pair surfaces consistent.
//
// Index codes wherever a layer operation takes a surface index: -1 the
// current surface, -2 the last one (for insertion: the end), -3 the one after
// the current (0 without a current surface); anything that resolves outside
// the list is -21000.
#pragma once

#include <cstdint>

#include "RavZ/bitmap/RavZBSBase.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZListElement.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZStatus.h"

class RavZTccb;
class RavZRectList;
class RavZDupPointerMap;

inline constexpr int16_t RAVZ_LAYER_ERR_INDEX = RAVZ_ST_LAYER_INDEX;
inline constexpr int16_t RAVZ_LAYER_ERR_REMOVE = RAVZ_ST_LAYER_REMOVE;

// Index codes.
inline constexpr int32_t RAVZ_LAYER_CURRENT = -1;
inline constexpr int32_t RAVZ_LAYER_LAST = -2;
inline constexpr int32_t RAVZ_LAYER_AFTER_CURRENT = -3;

class RavZBSList : public RavZList {
 public:
  RavZBSList() = default;
  ~RavZBSList() override;

  RavZBSBase* GetAt(int32_t index) const;
  // Sets the surface's owner list; -10202 for an index beyond the count.
  int16_t InsertAt(RavZBSBase* surface, int32_t index);
  // Unlinks the surface and clears its owner list; null for a bad index.
  RavZBSBase* RemoveAt(int32_t index);
  int32_t IndexOf(const RavZBSBase* surface) const;
  void GetRectOf(RavZRect* out, int32_t index, const RavZZoomMapping* zoom) const;
  int16_t SetSharedImageSetAll(RavZBSSharedImageSet* set);
  // Renders from the top surface; an empty list gives one empty element.
  int16_t Render(RavZBSRenderingResult* result, const RavZRect& rect, const RavZZoomMapping* zoom,
                 int32_t interpolation);
  int16_t RenderRectList(RavZBSRenderingResult* result, RavZRectList& rects, const RavZZoomMapping* zoom,
                         int32_t interpolation);
};

// An object the layer's owner hangs on it; the layer copies it through Clone
// and deletes it with itself.
class RavZLayerAuxiliary {
 public:
  virtual ~RavZLayerAuxiliary() = default;
  virtual RavZLayerAuxiliary* Clone() const = 0;
};

class RavZLayer : public RavZListElement, public RavZObjContents {
 public:
  RavZLayer();
  RavZLayer(const RavZLayer& other);
  RavZLayer& operator=(const RavZLayer&) = delete;

  // Virtual operations in their slot order.
  ~RavZLayer() override;
  virtual RavZLayer* Clone();
  virtual int32_t GetClassID();
  virtual int16_t BeginInteraction(uint8_t code);
  virtual int16_t EndInteraction();

  int16_t SetName(const char* text);
  const char* GetName() const { return m_name; }
  bool IsComplete() const { return m_complete != 0; }

  int32_t GetCount() const { return m_surfaces.GetCount(); }
  RavZBSBase* GetSurface(int32_t index) const { return m_surfaces.GetAt(index); }
  // The surface an index code names: null without a current surface or past
  // the end.
  RavZBSBase* GetBSAt(int32_t code) const;
  RavZBSList& GetList() { return m_surfaces; }
  int32_t GetCurrentIndex() const { return m_current; }
  void SetCurrentIndex(int32_t index) { m_current = index; }

  int32_t GetSurfaceTag(int32_t index);
  int16_t SetSurfaceTag(int32_t tag, int32_t index);
  void GetSurfaceRect(RavZRect* out, const RavZZoomMapping* zoom, int32_t index);
  int16_t ExcludeCoveringAbove(RavZRectList* list, int32_t index, const RavZZoomMapping* zoom);
  void GetBoundingRect(RavZRect* out, const RavZZoomMapping* zoom);
  int16_t InsertSurface(RavZBSBase* surface, int32_t index, RavZRectList* redraw, const RavZZoomMapping* zoom,
                        bool shareImages, RavZDupPointerMap* map);
  int16_t RemoveSurface(int32_t index, RavZRectList* redraw, const RavZZoomMapping* zoom);
  int16_t UnpairSurface(int32_t index);
  int16_t SetSharedImageSet(RavZBSSharedImageSet* set);
  RavZBSSharedImageSet* GetSharedImageSet() const { return m_shared; }

  int16_t Render(RavZBSRenderingResult* result, const RavZRect& rect, const RavZZoomMapping* zoom,
                 int32_t interpolation) {
    return m_surfaces.Render(result, rect, zoom, interpolation);
  }

  // Owner data the layer only copies and frees.
  void SetAuxiliary(RavZLayerAuxiliary* aux);
  RavZLayerAuxiliary* GetAuxiliary() const { return m_auxiliary; }
  void SetMask(RavZTccb* mask);
  RavZTccb* GetMask() const { return m_mask; }
  // The interpolation the layer's surfaces render with (value 1).
  int32_t GetInterpolationValue() const { return m_value1; }
  int32_t m_value1 = 0;
  int32_t m_value2 = 0;
  uint8_t m_value3 = 0;
  int16_t m_value4 = 0;
  int16_t m_value5 = 0;
  int32_t m_value6 = 0;
  int16_t m_value7 = 0;
  uint8_t m_value8 = 0;

 private:
  // Resolves an index code; insertion allows the count.
  int16_t Resolve(int32_t code, bool insertion, int32_t* index) const;
  // Adds to redraw what of the surface's rectangle no opaque surface above
  // covers.
  void AddVisibleArea(RavZBSBase* surface, int32_t index, RavZRectList* redraw, const RavZZoomMapping* zoom);

  uint8_t m_complete = 1;
  RavZBSList m_surfaces;
  int32_t m_current = -1;
  RavZLayerAuxiliary* m_auxiliary = nullptr;
  char* m_name = nullptr;
  RavZTccb* m_mask = nullptr;
  RavZBSSharedImageSet* m_shared = nullptr;
};
