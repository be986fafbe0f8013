/*
 * Carries rectangles of 4-byte pixels from one tiled buffer to another, row by row, through the
 * line operations a derivation supplies. The four tiled-buffer calls differ only in a dither flag
 * and in whether a clone of the buffer serves as the source, and the base forms all end in
 * TransformRows. There a row is read into one line, converted into a second one by TranslateQuads
 * or by the dithered path, and written out before the next is read.
 */
#include "RavZ/bitmap/RavZcmsTransform.h"

#include <memory>
#include <new>

#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbLineAccess.h"

namespace {

// The 4 x 4 ordered-dither (Bayer) matrix scaled by 16, by row then column.
constexpr uint16_t kDither[4][4] = {
    {0, 128, 32, 160},
    {192, 64, 224, 96},
    {48, 176, 16, 144},
    {240, 112, 208, 80},
};

// Widest rectangle transformed: the two lines must stay allocatable.
constexpr int64_t kMaxWidth = int64_t{1} << 28;

}  // namespace

// The base converts no such image and reports failure; a derivation that can do it overrides this.
bool RavZcmsTransform::TransformDIB(RavZDIB*) { return false; }

int16_t RavZcmsTransform::TransformTccb(RavZTccb* destination, RavZTccb* source, const RavZRect* rect,
                                        RavZProgress* progress) {
  return TransformRows(destination, source, rect, progress, false);
}

int16_t RavZcmsTransform::TransformTccbDithered(RavZTccb* destination, RavZTccb* source, const RavZRect* rect,
                                                RavZProgress* progress) {
  return TransformRows(destination, source, rect, progress, true);
}

int16_t RavZcmsTransform::TransformTccbInPlace(RavZTccb* buffer, const RavZRect* rect, RavZProgress* progress) {
  return TransformInPlace(buffer, rect, progress, false);
}

int16_t RavZcmsTransform::TransformTccbInPlaceDithered(RavZTccb* buffer, const RavZRect* rect,
                                                       RavZProgress* progress) {
  return TransformInPlace(buffer, rect, progress, true);
}

int16_t RavZcmsTransform::TransformInPlace(RavZTccb* buffer, const RavZRect* rect, RavZProgress* progress,
                                           bool dithered) {
  if (buffer == nullptr) return -1;
  // The copy shares every tile until the buffer's rows are written.
  RavZTccb* copy = buffer->Clone(-1, 0, nullptr);
  if (copy == nullptr) return -1;
  // TransformTccb is virtual, so a derivation's own version also serves the in-place call; the
  // dithered form is not virtual and goes to TransformRows.
  const int16_t st = dithered ? TransformTccbDithered(buffer, copy, rect, progress)
                              : TransformTccb(buffer, copy, rect, progress);
  copy->Free();
  return st;
}

int16_t RavZcmsTransform::TransformRows(RavZTccb* destination, RavZTccb* source, const RavZRect* rect,
                                        RavZProgress* progress, bool dithered) {
  if (destination == nullptr || source == nullptr) return -1;
  if (destination->GetBytesPerPixel() != 4 || source->GetBytesPerPixel() != 4) return -1;
  const RavZRect r = rect != nullptr ? *rect : source->GetValidRect();
  const int64_t width = int64_t{r.right} - r.left;
  // The extents are taken in 64 bits because int32 edges can lie further apart than int32 holds:
  // -2000000000 to 2000000000 is 4000000000 wide and is refused here instead of wrapping.
  if (width <= 0 || int64_t{r.bottom} - r.top <= 0 || width > kMaxWidth) return -1;

  RavZTccbLineAccess reader;
  RavZTccbLineAccess writer;
  int16_t st = reader.Open(source, 1, false, &r);
  if (st != 0) return st;
  st = writer.Open(destination, 1, true, &r);
  if (st != 0) {
    reader.Close();
    return st;
  }
  std::unique_ptr<_RAVZPIXEL32[]> in(new (std::nothrow) _RAVZPIXEL32[static_cast<size_t>(width)]);
  std::unique_ptr<_RAVZPIXEL32[]> out(new (std::nothrow) _RAVZPIXEL32[static_cast<size_t>(width)]);
  // No return here: the status keeps the loop from starting, and both accesses still get closed
  // below.
  if (!in || !out) st = -1;
  const auto count = static_cast<int32_t>(width);
  for (int64_t y = r.top; y < r.bottom && st == 0; ++y) {
    if (progress != nullptr && progress->IsCanceled()) {
      st = 1;
      break;
    }
    st = reader.GetLine(in.get());
    if (st != 0) break;
    // The dither is given buffer coordinates, not positions within the rectangle, so neighbouring
    // rectangles transformed separately continue the same pattern.
    const bool ok = dithered ? TransformLine32Dithered(in.get(), out.get(), count, r.left, static_cast<int32_t>(y))
                             : TranslateQuads(in.get(), out.get(), count);
    if (!ok) {
      st = -1;
      break;
    }
    st = writer.PutLine(out.get());
  }
  writer.Close();
  reader.Close();
  return st;
}

bool RavZcmsTransform::TransformLine32Dithered(const _RAVZPIXEL32* input, _RAVZPIXEL32* output, int32_t count,
                                               int32_t x, int32_t y) {
  if (count <= 0 || input == nullptr || output == nullptr) return false;
  std::unique_ptr<_RAVZPIXEL48[]> wide(new (std::nothrow) _RAVZPIXEL48[static_cast<size_t>(count)]);
  if (!wide) return false;
  const bool plain = x == RAVZ_CMS_NO_DITHER && y == RAVZ_CMS_NO_DITHER;
  // Masking the unsigned value also works for negative coordinates: y = -1 selects row 3.
  const uint16_t* row = kDither[static_cast<uint32_t>(y) & 3u];
  for (int32_t i = 0; i < count; ++i) {
    // Every channel of a pixel gets the same dither value.
    const uint16_t d = plain ? 0 : row[(static_cast<uint32_t>(x) + static_cast<uint32_t>(i)) & 3u];
    // With x = 1 and y = 0 the value 100 becomes 100 * 256 + 128 = 25728. The largest result is
    // 255 * 256 + 240 = 65520, so 16 bits suffice.
    for (int k = 0; k < 3; ++k) wide[i].ch[k] = static_cast<uint16_t>(input[i].ch[k] * 256u + d);
  }
  const bool ok = Translate16To32(wide.get(), output, count);
  if (ok) {
    // This has to follow the conversion, which may leave byte 3 undefined, and it relies on input
    // not being overwritten by then.
    for (int32_t i = 0; i < count; ++i) output[i].ch[3] = input[i].ch[3];
  }
  return ok;
}
