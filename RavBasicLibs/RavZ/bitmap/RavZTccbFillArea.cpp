/*
 * Fills an area of a buffer row by row, along one of two routes. A plain inside fill hands the
 * packed value to a writer that paints by itself; other fills read each line, paint parts of it
 * and write it back. Areas whose ReservedPredicate is true are painted from their crossings per
 * row, the others from their bounds. Rows and columns are buffer coordinates, so the mapping is
 * applied to reach the area and undone on the way back.
 */
#include "RavZ/bitmap/RavZTccbFillArea.h"

#include <algorithm>
#include <cmath>

#include "RavZ/bitmap/RavZArea.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbCombineLine.h"
#include "RavZ/tccb/RavZTccbSequential.h"
#include "RavZ/tccb/RavZTccbSequentialHolder.h"
#include "RavZ/tccb/RavZZoomMapping.h"

namespace {

// The most crossings an area reports for one row.
constexpr int32_t kMaxCrossings = 1024;

bool Finite(const RavZRectW& r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

// A null colour or alpha leaves those bytes of the pixel as they were. An empty or reversed range
// paints nothing, which the callers rely on.
struct Painter {
  const uint8_t* colour;
  const uint8_t* alpha;
  // Paints pixels [from, to) of a line.
  void operator()(uint8_t* line, int64_t from, int64_t to) const {
    for (int64_t x = from; x < to; ++x) {
      uint8_t* p = line + x * 4;
      if (colour != nullptr) {
        p[0] = colour[0];
        p[1] = colour[1];
        p[2] = colour[2];
      }
      if (alpha != nullptr) p[3] = *alpha;
    }
  }
};

// Reports the row's percent; true when the progress cancels.
bool Report(RavZProgress* progress, int64_t row, const RavZRect& r) {
  if (progress == nullptr) return false;
  // For rows 100 to 300, row 150 reports 25. It is called before the row is painted, so 100 is
  // never reached.
  progress->OnProgress(static_cast<int32_t>((row - r.top) * 100 / (int64_t{r.bottom} - r.top)));
  return progress->IsCanceled();
}

}  // namespace

int16_t RavZTccbFillArea(RavZTccb* buffer, const RavZArea* area, const RavZZoomMapping* mapping,
                         const uint8_t* colour, const uint8_t* alpha, const RavZRect* clip, uint8_t inside,
                         RavZProgress* progress, uint8_t optimise) {
  if (buffer == nullptr || area == nullptr || (colour == nullptr && alpha == nullptr)) return 0;
  static const RavZZoomMapping identity;
  const RavZZoomMapping& m = mapping != nullptr ? *mapping : identity;
  RavZRectW areaBounds;
  area->GetRectW(&areaBounds);
  const RavZRectW w = m.UnmapRectW(areaBounds);
  // Bounds that do not map to finite numbers cannot be rounded to pixels, so nothing is painted,
  // for an outside fill too.
  if (!Finite(w)) return 0;
  const RavZRect bounds = w.GetOuterRect();

  RavZRect r;
  if (inside) {
    r = bounds;
    if (clip != nullptr) r &= *clip;
  } else {
    r = clip != nullptr ? *clip : buffer->GetValidRect();
  }
  if (r.IsEmpty()) return 0;
  // Checked after the empty test, so a fill with nothing to paint answers 0 for any pixel size.
  if (buffer->GetBytesPerPixel() != 4) return RAVZ_TCCB_ERR_PIXEL_SIZE;
  const int64_t width = int64_t{r.right} - r.left;
  const Painter paint{colour, alpha};
  const bool shaped = area->ReservedPredicate();

  if (inside && !shaped) {
    // The writer paints every stored line itself: one null line per row.
    const uint32_t value = (colour != nullptr ? uint32_t{colour[0]} | uint32_t{colour[1]} << 8 |
                                                    uint32_t{colour[2]} << 16
                                              : 0u) |
                           (alpha != nullptr ? uint32_t{*alpha} << 24 : 0u);
    const int32_t op = colour != nullptr && alpha != nullptr ? RAVZ_TCCB_OP_FILL
                       : alpha != nullptr                    ? RAVZ_TCCB_OP_FILL_ALPHA
                                                             : RAVZ_TCCB_OP_FILL_COLOUR;
    RavZTccbSequential* writer = buffer->OpenSequential(r, true, optimise, true, op, &value, nullptr);
    if (writer == nullptr) return RAVZ_TCCB_ERR_SEQUENTIAL;
    int16_t st = 0;
    for (int64_t y = r.top; y < r.bottom && st == 0; ++y) {
      // Cancelling leaves the status at 0 and keeps the rows already put; the writer is still
      // closed below.
      if (Report(progress, y, r)) break;
      st = writer->PutLine(nullptr);
    }
    const int16_t closed = buffer->CloseSequential(writer);
    return st != 0 ? st : closed;
  }

  RavZTccbSequentialHolder reader(buffer,
                                  buffer->OpenSequential(r, false, 0, false, RAVZ_TCCB_OP_COPY, nullptr, nullptr));
  RavZTccbSequential* writer = buffer->OpenSequential(r, true, 1, true, RAVZ_TCCB_OP_COPY, nullptr, nullptr);
  if (reader.m_sequential == nullptr || writer == nullptr) {
    // The writer may have opened although the reader did not, and it must be closed on this path
    // as well.
    if (writer != nullptr) buffer->CloseSequential(writer);
    return RAVZ_TCCB_ERR_SEQUENTIAL;
  }
  const double scale = m.GetScale();
  const RavZVector2 offset = m.GetOffset();
  double crossings[kMaxCrossings];
  int16_t st = 0;
  for (int64_t y = r.top; y < r.bottom && st == 0; ++y) {
    if (Report(progress, y, r)) break;
    uint8_t* line = reader.m_sequential->GetLinePointer();
    if (line == nullptr) {
      st = RAVZ_TCCB_ERR_SEQUENTIAL;
      break;
    }
    if (!shaped) {
      if (y < bounds.top || y >= bounds.bottom) {
        paint(line, 0, width);
      } else {
        // With r from 10 to 110 and bounds from 30 to 50, columns 0 to 20 and 40 to 100 are
        // painted. Clamping handles bounds that lie partly or wholly beside r.
        paint(line, 0, std::clamp<int64_t>(int64_t{bounds.left} - r.left, 0, width));
        paint(line, std::clamp<int64_t>(int64_t{bounds.right} - r.left, 0, width), width);
      }
    } else {
      // The row is carried into area coordinates for the query; the crossings come back in area
      // coordinates and are unmapped below.
      const int32_t n = area->GetSpans(static_cast<double>(y) * scale + offset.y, crossings, kMaxCrossings);
      if (n < 0) {
        // A negative count is a status; it is limited to 16 bits so that narrowing cannot turn it
        // positive.
        st = static_cast<int16_t>(std::max<int32_t>(n, INT16_MIN));
        break;
      }
      const int32_t count = std::min(n, kMaxCrossings);
      bool finite = true;
      int64_t columns[kMaxCrossings];
      for (int32_t i = 0; i < count && finite; ++i) {
        const double x = (crossings[i] - offset.x) / scale;
        finite = std::isfinite(x);
        columns[i] = std::clamp<int64_t>(int64_t{RavZFloorSat32(x)} - r.left, 0, width);
      }
      // A row whose crossings cannot be placed is left as it is.
      if (finite) {
        int64_t from = 0;
        // Crossings are taken in pairs, and an unpaired last one is ignored. Columns 2 and 6 paint
        // 2 to 5 inside, or 0 to 1 and 6 onward outside.
        for (int32_t i = 0; i + 1 < count; i += 2) {
          if (inside) {
            paint(line, columns[i], columns[i + 1]);
          } else {
            paint(line, from, columns[i]);
            // The maximum keeps the start from moving back when pairs overlap: after 2 to 8, a
            // pair 4 to 6 leaves it at 8.
            from = std::max(from, columns[i + 1]);
          }
        }
        if (!inside) paint(line, from, width);
      }
    }
    // Lines without any painted pixel are put as well, because each call stands for one row.
    st = writer->PutLine(line);
  }
  const int16_t closed = buffer->CloseSequential(writer);
  return st != 0 ? st : closed;
}
