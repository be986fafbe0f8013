// The layered display: shows a layer of bitmap surfaces on a device
// context.  The layer's surfaces render the target rectangles into a result
// list (per rectangle a stack of images with zooms, interpolation types,
// class ids and blend settings); every element is drawn through the
// tiled-image display.  Entries that want a smoothing interpolation can be
// prescaled into a temporary image first, through the zoom that the fast
// development library installs (RavXLayerDispSetZoom).  Overlay elements
// supplied by an embedding application draw over every presented piece.
//
// One thread draws; nothing here is locked.
#pragma once

#include <cstdint>

#include "host/RavXTccbDisp.h"
#include "platform/rav_dc.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZListElement.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/tccb/RavZZoomMapping.h"

class RavZTccb;
class RavZLayer;
class RavZRectList;
class RavZProgress;
class RavZBSRenderingResult;

// An overlay element: draws itself into dc over the area, with mapping from
// layer coordinates to dc's surface and, while a piece is presented, the
// translation from target to buffer coordinates (null while filling).
class RavXDispLayerElement : public RavZListElement {
 public:
  ~RavXDispLayerElement() override = default;
  virtual void Draw(const RavZZoomMapping& mapping, HDC dc, RavZRectList& area,
                    const RavZZoomMapping* translation) = 0;
};

// The owning list of overlay elements.
class RavXDispLayerList : public RavZList {
 public:
  RavXDispLayerList() { m_ownsElements = 1; }
  RavXDispLayerElement* GetElement(int32_t index) const {
    return static_cast<RavXDispLayerElement*>(GetAt(index));
  }
};

// The prescale zoom: scales source through mapping into rect of
// destination (composition code, interpolation type, cancel object,
// progress, parallel permission); 0 or a failure status.
using RavXLayerDispZoom = int16_t (*)(RavZTccb* source, RavZTccb* destination, const RavZRect& rect,
                                      const RavZZoomMapping* mapping, int32_t composition, int32_t type, void* cancel,
                                      RavZProgress* progress, uint8_t parallel);
// Installs the process-wide prescale zoom (null: entries draw unscaled).
void RavXLayerDispSetZoom(RavXLayerDispZoom zoom);
RavXLayerDispZoom RavXLayerDispGetZoom();

class RavXLayerDisp {
 public:
  explicit RavXLayerDisp(RavXTccbDisp* display);
  virtual ~RavXLayerDisp();
  RavXLayerDisp(const RavXLayerDisp&) = delete;
  RavXLayerDisp& operator=(const RavXLayerDisp&) = delete;

  // Draws a result list, elements from last to first.
  virtual int16_t Draw(HDC dc, RavZBSRenderingResult* result);
  virtual int16_t DrawRectList(HDC dc, RavZRectList& rects, RavZLayer* layer);
  // Forwards to DrawRect.
  virtual int16_t DrawRectSlot(HDC dc, const RavZRect& rect, RavZLayer* layer);
  virtual int16_t DrawRect(HDC dc, const RavZRect& rect, RavZLayer* layer);
  virtual int16_t DrawRectListEx(HDC dc, RavZRectList& rects, RavZLayer* layer, bool highQuality);

  int16_t DrawInternal3(HDC dc, RavZBSRenderingResult* result, bool highQuality);

  // The draw and fill hooks handed to the tiled-image display while
  // overlays exist (hook data: this display); both answer 0.
  static int16_t PresentPiece(void* data, HDC target, const RavZRect& rect, const RavZPoint& bufferPoint, HDC memory);
  static int16_t FillPiece(void* data, HDC target, const RavZRect& rect, COLORREF* colour);

  RavZZoomMapping& GetZoom() { return m_zoom; }
  RavXDispLayerList& GetOverlays() { return m_overlays; }
  RavXTccbDisp* GetDisplay() const { return m_display; }
  // Takes the image (released with the display or the next call).
  void SetBackgroundImage(RavZTccb* image, const RavZZoomMapping& zoom);
  void SetBackgroundForEmptyEntries(bool on) { m_backgroundForEmpty = on ? 1 : 0; }
  void SetParallelZoom(bool on) { m_parallelZoom = on ? 1 : 0; }

 private:
  RavZZoomMapping m_zoom;
  RavXTccbDisp* m_display = nullptr;
  uint8_t m_backgroundForEmpty = 0;
  RavXDispLayerList m_overlays;
  RavZTccb* m_background = nullptr;
  RavZZoomMapping m_backgroundZoom;
  uint8_t m_parallelZoom = 0;
};

// The process-wide layered display over RavXTccbDispGlobal().
RavXLayerDisp& RavXLayerDispGlobal();
