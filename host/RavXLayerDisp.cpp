/*
 * Draws rendered layer results on a device context. The rectangle calls open an interaction on the
 * layer, let it render into a result list, draw that list and close the interaction again.
 * DrawInternal3 turns each element into dense stacks of images, zooms and blends, rescaled
 * beforehand where asked, and passes them to the tiled-image display. While overlays exist, that
 * display calls back into PresentPiece and FillPiece, which add the overlays to each piece. The
 * prescale zoom is process-wide; background, overlays and layer zoom belong to the object.
 */
#include "host/RavXLayerDisp.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "RavY/RavYDebugLog.h"
#include "RavZ/bitmap/RavZBSBase.h"
#include "RavZ/bitmap/RavZBSLayerImage.h"
#include "RavZ/bitmap/RavZLayer.h"
#include "RavZ/foundation/RavZBlend.h"
#include "RavZ/foundation/RavZRectList.h"
#include "RavZ/tccb/RavZTccb.h"

namespace {

// Null until one is installed; Prescale then reports success and leaves the entry as it was, so
// drawing works without it.
RavXLayerDispZoom g_zoom = nullptr;

// Temporary images made while one element is drawn; released with it.
class TemporaryImages {
 public:
  TemporaryImages() = default;
  TemporaryImages(const TemporaryImages&) = delete;
  TemporaryImages& operator=(const TemporaryImages&) = delete;
  ~TemporaryImages() {
    for (RavZTccb* t : m_images) RavZReleaseTccb(t);
  }
  void Keep(RavZTccb* t) { m_images.push_back(t); }

 private:
  std::vector<RavZTccb*> m_images;
};

// Scales an entry into a new image of the same kind at target coordinates;
// on success the entry takes the new image and the identity zoom.  A failed
// zoom keeps the entry's own image and zoom and answers its status.
int16_t Prescale(RavZTccb** image, RavZZoomMapping* zoom, const RavZRect& rect, int32_t type, uint8_t parallel,
                 const char* label, TemporaryImages* temporaries) {
  // No zoom installed is not a failure: the entry is drawn through its own zoom.
  if (g_zoom == nullptr) return 0;
  RavZTccb* made = (*image)->CreateLike(-1, 0, nullptr);
  if (made == nullptr) return -1;
  int16_t status;
  {
    RavYDebugLogSession trace(label, __FILE__, __LINE__);
    status = g_zoom(*image, made, rect, zoom, 2, type, nullptr, nullptr, parallel);
  }
  if (status != 0) {
    // Not yet handed to the temporaries, so it has to be released here.
    RavZReleaseTccb(made);
    return status;
  }
  // The temporaries now own the new image. The entry's former image is not released, since it
  // still belongs to the result element. The zoom must be reset together with the image: the
  // pixels already lie at target coordinates, and the old zoom would scale them a second time.
  temporaries->Keep(made);
  *image = made;
  *zoom = RavZZoomMapping();
  return 0;
}

bool WantsPrescale(bool highQuality, int32_t interpolation) {
  return highQuality && (interpolation == 2 || interpolation == 3);
}

// Reached only after WantsPrescale, so interpolation is 2 or 3 here and the answer is 2, 3 or 4.
int32_t PrescaleType(int32_t classId, int32_t interpolation) {
  return classId == RAVZ_BS_CLASS_PIPELINE_PREVIEW ? 4 : interpolation;
}

}  // namespace

void RavXLayerDispSetZoom(RavXLayerDispZoom zoom) { g_zoom = zoom; }
RavXLayerDispZoom RavXLayerDispGetZoom() { return g_zoom; }

RavXLayerDisp::RavXLayerDisp(RavXTccbDisp* display) : m_display(display) {}

// The display is borrowed and only forgotten here; the background image and the overlays are
// owned.
RavXLayerDisp::~RavXLayerDisp() {
  RavZReleaseTccb(m_background);
  m_background = nullptr;
  m_overlays.RemoveAll();
  m_display = nullptr;
}

void RavXLayerDisp::SetBackgroundImage(RavZTccb* image, const RavZZoomMapping& zoom) {
  // Setting the same image again, for example with a new zoom, must not release it, as it stays in
  // use.
  if (image != m_background) RavZReleaseTccb(m_background);
  m_background = image;
  m_backgroundZoom = zoom;
}

int16_t RavXLayerDisp::Draw(HDC dc, RavZBSRenderingResult* result) { return DrawInternal3(dc, result, false); }

// Answers the last failure seen, or 0; a later success does not clear an earlier failure. A failed
// prescale is recorded but the entry is still drawn from its own image.
int16_t RavXLayerDisp::DrawInternal3(HDC dc, RavZBSRenderingResult* result, bool highQuality) {
  RavYDebugLogSession trace("RavXLayerDisp::DrawInternal3()", __FILE__, __LINE__);
  if (result == nullptr || result->GetCount() == 0 || m_display == nullptr) return 0;
  // Decided once, so the hooks are cleared at the end exactly when they were set here.
  const bool hooks = m_overlays.GetCount() > 0;
  if (hooks) {
    m_display->SetDrawHook(PresentPiece, this);
    m_display->SetFillHook(FillPiece, this);
  }
  int16_t status = 0;
  for (int32_t e = result->GetCount() - 1; e >= 0; --e) {
    const RavZBSRenderingResultElement* element = result->GetElement(e);
    if (element == nullptr) continue;
    const RavZRect& r = element->m_rect;
    // Clamped at both ends because n bounds the reads from the element and the writes into the
    // fixed arrays below.
    const int32_t n = element->m_count < 0 ? 0 : std::min(element->m_count, RavZBSRenderingResultElement::kMaxEntries);
    // Lives for one pass of the loop, so prescaled images outlast the draw call that uses them and
    // are released before the next element.
    TemporaryImages temporaries;
    if (n == 1) {
      RavZTccb* image = element->m_images[0];
      RavZZoomMapping zoom = element->m_zooms[0];
      // A single empty entry takes the background whatever m_backgroundForEmpty says; the flag
      // counts only for stacks.
      if (image == nullptr) {
        if (m_background != nullptr) {
          image = m_background;
          zoom = m_backgroundZoom;
        }
      } else if (WantsPrescale(highQuality, element->m_interpolations[0])) {
        const int16_t st = Prescale(&image, &zoom, r,
                                    PrescaleType(element->m_classIds[0], element->m_interpolations[0]),
                                    m_parallelZoom, "RavXLayerDisp::DrawInternal3(): #2 RavFTccbZoom::StretchTransferEx()",
                                    &temporaries);
        if (st != 0) status = st;
      }
      const int16_t st = m_display->DrawLayers(dc, r, &image, &zoom, 1);
      if (st != 0) {
        status = st;
        // A failed single-entry draw ends the loop, while a failed stack below lets the remaining
        // elements go on. Leaving by break still reaches the flush and the hook reset.
        break;
      }
      continue;
    }
    RavZTccb* images[RavZBSRenderingResultElement::kMaxEntries];
    RavZZoomMapping zooms[RavZBSRenderingResultElement::kMaxEntries];
    RavZBlend* blends[RavZBSRenderingResultElement::kMaxEntries];
    // Number of entries kept. The arrays are filled without gaps: with entries A, empty, B and the
    // background flag off, they hold A, B and m is 2.
    int32_t m = 0;
    bool anyBlend = false;
    for (int32_t i = 0; i < n; ++i) {
      RavZTccb* image = element->m_images[i];
      RavZZoomMapping zoom = element->m_zooms[i];
      if (image == nullptr) {
        // With the flag on but no background set, the entry stays in the stack with a null image.
        if (!m_backgroundForEmpty) continue;
        if (m_background != nullptr) {
          image = m_background;
          zoom = m_backgroundZoom;
        }
      } else if (WantsPrescale(highQuality, element->m_interpolations[i])) {
        const int16_t st = Prescale(&image, &zoom, r,
                                    PrescaleType(element->m_classIds[i], element->m_interpolations[i]),
                                    m_parallelZoom, "RavXLayerDisp::DrawInternal3(): #3 RavFTccbZoom::StretchTransferEx()",
                                    &temporaries);
        if (st != 0) status = st;
      }
      images[m] = image;
      zooms[m] = zoom;
      // The setting's own blend object: none is created while drawing.
      blends[m] = element->m_blends[i] != nullptr ? element->m_blends[i]->PeekBlend() : nullptr;
      anyBlend = anyBlend || blends[m] != nullptr;
      ++m;
    }
    // The path follows the entries kept, not n: a stack of three with two skipped goes through
    // DrawImage, and one with all skipped draws nothing.
    int16_t st = 0;
    if (m > 1) {
      st = anyBlend ? m_display->DrawLayersBlend(dc, r, images, zooms, blends, m)
                    : m_display->DrawLayers(dc, r, images, zooms, m);
    } else if (m == 1) {
      st = m_display->DrawImage(dc, r, images[0], &zooms[0]);
    }
    if (st != 0) status = st;
  }
  GdiFlush();
  // Cleared on every way out: a hook left set would name this display after
  // the drawing ended.
  if (hooks) {
    m_display->SetDrawHook(nullptr, nullptr);
    m_display->SetFillHook(nullptr, nullptr);
  }
  return status;
}

// Draws through the virtual Draw, which never prescales. The first failure in the order render,
// draw, end is answered.
int16_t RavXLayerDisp::DrawRect(HDC dc, const RavZRect& rect, RavZLayer* layer) {
  if (layer == nullptr) return -1;
  const int16_t begin = layer->BeginInteraction(1);
  // The interaction did not open, so the area is filled with the context's background colour and
  // EndInteraction is not called.
  if (begin != 0) {
    const RavZRect& q = rect;
    RavPlatformFillSolidRect(dc, RECT{q.left, q.top, q.right, q.bottom}, GetBkColor(dc));
    return begin;
  }
  RavZBSRenderingResult result;
  const int16_t rendered = layer->Render(&result, rect, &m_zoom, layer->GetInterpolationValue());
  const int16_t drawn = rendered == 0 ? Draw(dc, &result) : 0;
  // Drawing comes before this call, and the call is made even when rendering or drawing failed, so
  // each successful begin has its end.
  const int16_t end = layer->EndInteraction();
  return rendered != 0 ? rendered : drawn != 0 ? drawn : end;
}

int16_t RavXLayerDisp::DrawRectSlot(HDC dc, const RavZRect& rect, RavZLayer* layer) { return DrawRect(dc, rect, layer); }

int16_t RavXLayerDisp::DrawRectList(HDC dc, RavZRectList& rects, RavZLayer* layer) {
  return DrawRectListEx(dc, rects, layer, false);
}

int16_t RavXLayerDisp::DrawRectListEx(HDC dc, RavZRectList& rects, RavZLayer* layer, bool highQuality) {
  if (layer == nullptr) return -1;
  // A layer whose interpolation value is 0 is never prescaled, even when high quality is asked
  // for.
  const bool hq = highQuality && layer->GetInterpolationValue() != 0;
  const int16_t begin = layer->BeginInteraction(1);
  if (begin != 0) {
    const COLORREF colour = GetBkColor(dc);
    for (int32_t i = 0; i < rects.GetCount(); ++i) {
      const RavZRect q = rects.GetAt(i);
      RavPlatformFillSolidRect(dc, RECT{q.left, q.top, q.right, q.bottom}, colour);
    }
    return begin;
  }
  RavZBSRenderingResult result;
  // Rendering works on a copy, so the caller's list stays as it was.
  RavZRectList copy(rects);
  const int16_t rendered = layer->GetList().RenderRectList(&result, copy, &m_zoom, layer->GetInterpolationValue());
  // Calls DrawInternal3 directly to pass the quality flag, so an override of Draw is not consulted
  // on this path.
  const int16_t drawn = rendered == 0 ? DrawInternal3(dc, &result, hq) : 0;
  const int16_t end = layer->EndInteraction();
  return rendered != 0 ? rendered : drawn != 0 ? drawn : end;
}

int16_t RavXLayerDisp::PresentPiece(void* data, HDC target, const RavZRect& rect, const RavZPoint& p, HDC memory) {
  auto* self = static_cast<RavXLayerDisp*>(data);
  const int32_t w = rect.Width(), h = rect.Height();
  // Maps the target corner of rect onto p: with rect.left 100 and p.x 4 the offset is -96, so
  // target x 100 becomes buffer x 4.
  const RavZZoomMapping translation(1.0, p.x - rect.left, p.y - rect.top);
  RavZZoomMapping overlay;
  self->m_zoom.Compose(&overlay, translation);
  for (int32_t i = 0; i < self->m_overlays.GetCount(); ++i) {
    // Built anew for each overlay, since Draw takes the list by non-const reference and could
    // change it for the next one.
    RavZRectList area(RavZRect(p.x, p.y, p.x + w, p.y + h));
    self->m_overlays.GetElement(i)->Draw(overlay, memory, area, &translation);
  }
  // GDI may batch calls; the overlays' output must be in the bitmap before its rows are read
  // directly below.
  GdiFlush();
  HBITMAP bitmap = GetCurrentObject(memory, OBJ_BITMAP);
  // ICM_QUERY only reads the mode. Without active colour management a plain copy is enough.
  if (SetICMMode(target, ICM_QUERY) != ICM_ON || bitmap == nullptr) {
    BitBlt(target, rect.left, rect.top, w, h, memory, p.x, p.y, SRCCOPY);
    return 0;
  }
  // Through the bitmap's rows so that the platform's colour management
  // applies: its own rows when target and bitmap are both 24 or 32 bits, a
  // 24-bit copy otherwise (a bare header cannot describe a colour table or
  // 5-6-5 fields).
  BITMAP bm{};
  GetObjectA(bitmap, sizeof(bm), &bm);
  const int32_t height = std::abs(bm.bmHeight);
  const int32_t targetBits = GetDeviceCaps(target, BITSPIXEL);
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = bm.bmWidth;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  if ((targetBits == 24 || targetBits == 32) && (bm.bmBitsPixel == 24 || bm.bmBitsPixel == 32)) {
    info.bmiHeader.biBitCount = bm.bmBitsPixel;
    // The source row is counted from the bottom edge: height 256, p.y 16 and h 64 give 176.
    StretchDIBits(target, rect.left, rect.top, w, h, p.x, height - p.y - h, w, h, bm.bmBits, &info, DIB_RGB_COLORS,
                  SRCCOPY);
    return 0;
  }
  info.bmiHeader.biBitCount = 24;
  HDC copyDC = CreateCompatibleDC(memory);
  void* rows = nullptr;
  HBITMAP section = CreateDIBSection(copyDC, &info, DIB_RGB_COLORS, &rows, nullptr, 0);
  // If either object could not be made, the piece is still shown by a plain copy, without colour
  // management.
  if (copyDC != nullptr && section != nullptr) {
    HBITMAP previous = SelectObject(copyDC, section);
    BitBlt(copyDC, 0, 0, bm.bmWidth, height, memory, 0, 0, SRCCOPY);
    StretchDIBits(target, rect.left, rect.top, w, h, p.x, height - p.y - h, w, h, rows, &info, DIB_RGB_COLORS,
                  SRCCOPY);
    // The section must be deselected before it can be deleted.
    SelectObject(copyDC, previous);
  } else {
    BitBlt(target, rect.left, rect.top, w, h, memory, p.x, p.y, SRCCOPY);
  }
  DeleteObject(section);
  DeleteDC(copyDC);
  return 0;
}

// Fills an area that has no buffer: overlays draw straight on the target with the layer zoom,
// hence no translation. A null colour fills with 0, which is black.
int16_t RavXLayerDisp::FillPiece(void* data, HDC target, const RavZRect& rect, COLORREF* colour) {
  auto* self = static_cast<RavXLayerDisp*>(data);
  RavPlatformFillSolidRect(target, RECT{rect.left, rect.top, rect.right, rect.bottom},
                           colour != nullptr ? *colour : 0);
  for (int32_t i = 0; i < self->m_overlays.GetCount(); ++i) {
    RavZRectList area(rect);
    self->m_overlays.GetElement(i)->Draw(self->m_zoom, target, area, nullptr);
  }
  GdiFlush();
  return 0;
}

RavXLayerDisp& RavXLayerDispGlobal() {
  // Built on the first call, which also obtains the global tiled-image display it borrows.
  static RavXLayerDisp instance(&RavXTccbDispGlobal());
  return instance;
}
