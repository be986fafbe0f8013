/*
 * Draws what a layer renders for a rectangle into a tiled image in three nested steps: the layer
 * fills a result list, the list is walked element by element, and each element's images are
 * stretched into its rectangle. A non-zero status ends the loops and travels back to the caller.
 * Progress is optional, and each level hands a sub-progress to the one below.
 */
#include "fastdevelop/RavFRenderBS.h"

#include <atomic>

#include "fastdevelop/RavFTccbZoom.h"
#include "RavZ/bitmap/RavZArea.h"
#include "RavZ/bitmap/RavZBSBase.h"
#include "RavZ/bitmap/RavZLayer.h"
#include "RavZ/bitmap/RavZTccbFillArea.h"
#include "RavZ/foundation/RavZBlend.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZRectW.h"
#include "RavZ/tccb/RavZTccb.h"

namespace {

// Changed only by RavFRenderBSResults calls that have a progress; one element stores 0.0 and three
// store 1.0.
std::atomic<double> g_lastRatio{-1.0};

// Binds a sub-progress to the caller's progress with one step per part; a
// single part reports through its own steps only.
double BindSubProgress(RavZProgressDivide& sub, RavZProgress* progress, int32_t parts) {
  const double ratio = parts < 2 ? 0.0 : 1.0;
  sub.SetRatio(ratio);
  sub.SetParent(progress, parts);
  return ratio;
}

}  // namespace

double RavFRenderBSLastRatioForTest() { return g_lastRatio.load(); }

int16_t RavFRenderBSResultElement(RavZTccb* destination, RavZBSRenderingResultElement* element, uint8_t blend,
                                  uint8_t fill, RavZProgress* progress) {
  if (destination == nullptr || element == nullptr) return -1;
  RavZProgressDivide sub;
  RavZProgress* itemProgress = nullptr;
  if (progress) {
    BindSubProgress(sub, progress, element->m_count);
    itemProgress = &sub;
  }
  const RavZRect& rect = element->GetRect();
  bool first = true;
  bool blendNext = false;
  int16_t status = 0;
  for (int32_t i = 0; status == 0 && i < element->m_count && i < RavZBSRenderingResultElement::kMaxEntries; ++i) {
    RavZTccb* image = element->m_images[i];
    if (image == nullptr) {
      // Matters only for entries below the first image; once that is drawn, blendNext is no longer
      // read.
      if (blend) blendNext = true;
    } else {
      const int32_t kind = element->m_interpolations[i];
      // Codes 2 and 3 pass through and every other value becomes 1.
      const int32_t type = (kind == 2 || kind == 3) ? kind : 1;
      RavZBlendSetting* holder = element->m_blends[i];
      // A holder may yield no blend object; the image still goes through mode 2, with a null
      // blend.
      RavZBlend* blendObject = holder ? holder->PeekBlend() : nullptr;
      const RavZZoomMapping& mapping = element->m_zooms[i];
      if (first) {
        // Without an empty entry before it, a first image that has a holder is transferred in mode
        // 0 and its blend object is ignored. It gets no opaque fill either, since that asks for a
        // null holder.
        if (holder && blendNext) {
          status = RavFTccbZoom::StretchTransferEx(image, destination, rect, &mapping, 2, type, blendObject,
                                                   itemProgress, 0);
        } else {
          status = RavFTccbZoom::StretchTransferEx(image, destination, rect, &mapping, 0, type, nullptr,
                                                   itemProgress, 0);
          if (status == 0 && holder == nullptr) {
            // A plain copy at the bottom makes its rectangle opaque.
            RavZArea area;
            area.SetRectW(RavZRectW(rect));
            const uint8_t alpha = 255;
            status = RavZTccbFillArea(destination, &area, nullptr, nullptr, &alpha, &rect, 1, nullptr, fill);
          }
        }
        first = false;
      } else if (holder) {
        status = RavFTccbZoom::StretchTransferEx(image, destination, rect, &mapping, 2, type, blendObject,
                                                 itemProgress, 0);
      } else {
        status = RavFTccbZoom::StretchTransferEx(image, destination, rect, &mapping, 0, type, nullptr,
                                                 itemProgress, 0);
      }
    }
    // Empty entries take a step too, because the sub-progress was bound with the element's full
    // count.
    if (progress) sub.SetPos(1, true);
  }
  if (progress) sub.End();
  return status;
}

int16_t RavFRenderBSResults(RavZTccb* destination, RavZBSRenderingResult* results, uint8_t blend, uint8_t fill,
                            RavZProgress* progress) {
  if (destination == nullptr || results == nullptr) return -1;
  const int32_t count = results->GetCount();
  RavZProgressDivide sub;
  RavZProgress* elementProgress = nullptr;
  if (progress) {
    g_lastRatio = BindSubProgress(sub, progress, count);
    elementProgress = &sub;
  }
  int16_t status = 0;
  // Going down from count - 1 draws element 0 last, so it ends on top where rectangles overlap. A
  // null element makes the call return -1 and stops the loop; an empty list returns 0.
  for (int32_t i = count - 1; status == 0 && i >= 0; --i) {
    status = RavFRenderBSResultElement(destination, results->GetElement(i), blend, fill, elementProgress);
    if (progress) sub.SetPos(1, true);
  }
  if (progress) sub.End();
  return status;
}

int16_t RavFRenderBSList(RavZTccb* destination, const RavZRect& rect, RavZLayer* layer,
                         const RavZZoomMapping* mapping, uint8_t blend, uint8_t begin, uint8_t fill,
                         RavZProgress* progress) {
  if (destination == nullptr || layer == nullptr) return -1;
  RavZBSRenderingResult results;
  // Only an interaction begun here is ended here; another caller's stays.
  const bool began = layer->BeginInteraction(begin) == 0;
  // Rendering goes ahead even when BeginInteraction returns non-zero. No step from here to
  // EndInteraction returns early, so a failed render still closes the interaction; added steps
  // must keep to that.
  int16_t status = layer->Render(&results, rect, mapping, layer->m_value1);
  if (status == 0) status = RavFRenderBSResults(destination, &results, blend, fill, progress);
  if (began) layer->EndInteraction();
  return status;
}
