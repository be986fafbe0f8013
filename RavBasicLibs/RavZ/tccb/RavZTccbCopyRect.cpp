/*
 * Copies a rectangle between two Tccbs, or within one, by passing each line from a sequential
 * reader to a sequential writer. Bounds are checked in 64-bit arithmetic before either is opened.
 * An overlapping copy within one image calls the function again with a clone as its source.
 */
#include "RavZ/tccb/RavZTccbCopyRect.h"

#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbCombineLine.h"
#include "RavZ/tccb/RavZTccbSequential.h"

namespace {

// Edges are half open: a rectangle ending at right 10 and one starting at left 10 only touch and
// do not overlap.
bool Overlap(const RavZRect& a, const RavZRect& b) {
  return static_cast<int64_t>(a.left) < b.right && static_cast<int64_t>(b.left) < a.right &&
         static_cast<int64_t>(a.top) < b.bottom && static_cast<int64_t>(b.top) < a.bottom;
}

}  // namespace

int16_t RavZTccbCopyRect(RavZTccb* source, const RavZRect& r, const RavZPoint& p, RavZTccb* destination,
                         RavZProgress* progress) {
  if (!source) return -1;
  if (!destination) destination = source;
  const int64_t width = static_cast<int64_t>(r.right) - r.left;
  const int64_t height = static_cast<int64_t>(r.bottom) - r.top;
  if (width <= 0 || height <= 0) return -1;
  const int64_t right = static_cast<int64_t>(p.x) + width;
  const int64_t bottom = static_cast<int64_t>(p.y) + height;
  if (right > INT32_MAX || bottom > INT32_MAX) return -1;
  const RavZRect moved(p.x, p.y, static_cast<int32_t>(right), static_cast<int32_t>(bottom));

  // Copied directly, rows 0 to 9 moved down by one could overwrite row 1 before it is read, and
  // row 0 would then repeat downwards.
  if (source == destination && Overlap(r, moved)) {
    // Copy from a clone: its tiles are shared until the image is written.
    RavZTccb* clone = source->Clone(-1, 0, nullptr);
    if (!clone) return -1;
    // Source and destination now differ, so this call cannot recurse again.
    const int16_t st = RavZTccbCopyRect(clone, r, p, destination, progress);
    clone->Free();
    return st;
  }

  if (source->GetBytesPerPixel() != destination->GetBytesPerPixel()) return -1;
  RavZTccbSequential* reader = source->OpenSequential(r, false, 0, false, RAVZ_TCCB_OP_COPY, nullptr, nullptr);
  if (!reader) return -1;
  RavZTccbSequential* writer =
      destination->OpenSequential(moved, true, 0, false, RAVZ_TCCB_OP_COPY, nullptr, nullptr);
  if (!writer) {
    source->CloseSequential(reader);
    return -1;
  }
  int16_t status = 0;
  for (int64_t y = 0; y < height && status == 0; ++y) {
    const unsigned char* line = reader->GetLinePointer();
    if (!line) {
      status = -1;
      break;
    }
    status = writer->PutLine(line);
    if (status == 0 && progress) {
      progress->SetPos(1, true);
      if (progress->IsCanceled()) status = 1;
    }
  }
  // Closing the writer can fail too; its status counts only when no earlier error or cancel was
  // met.
  const int16_t closed = destination->CloseSequential(writer);
  if (status == 0) status = closed;
  source->CloseSequential(reader);
  return status;
}
