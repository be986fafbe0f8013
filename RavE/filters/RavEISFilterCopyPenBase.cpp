// The copy-pen base: source rectangles into tiled images, and the base's
// own post-process.
#include "RavE/filters/RavEISFilterCopyPenBase.h"

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/tccb/RavZTccbCopyRect.h"
#include "RavZ/tccb/RavZTccbLineAccess.h"

// Supplies the stage's cache key, copies a source rectangle into a tiled image and finishes the
// rendered image with a displaced copy. The post-process calls ReadSourceRect to fill a scratch
// image from the source, then copies from that scratch into the image being finished. Once the
// source's sequential read is open, it is closed again on success and on error alike.
int16_t RavEISFilterCopyPenBase::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0) return st;
  if (key) key->AddInt32(RAVE_CLASSID_FILTER_COPYPEN);
  if (key2 && key2->IsSet() && rect && !rect->IsEmpty()) {
    *key2 = RavZCacheManKey();
    GetImageRect(rect);
  }
  return 0;
}

int16_t RavEISFilterCopyPenBase::ReadSourceRect(RavZTccb* image, const RavZRect& rect, RavZProgress* progress) {
  RavEImageServer* source = GetSource();
  if (!source || !image || rect.IsEmpty()) return -1;
  const int32_t bpp = source->GetBytesPerPixel();
  // The product is formed in 64 bits so that a very wide rectangle is refused below instead of
  // wrapping before the cast.
  const int64_t bytes = int64_t{rect.Width()} * bpp;
  if (bpp <= 0 || bytes > INT32_MAX) return -1;
  RavZBufferINT8U line;
  if (!line.AllocWithRetry(static_cast<int32_t>(bytes), true, -1)) return -1;
  int16_t st = source->OpenSequentialRead(&rect, progress);
  if (st != 0) return st;
  RavZTccbLineAccess writer;
  st = writer.Open(image, 1, true, &rect, false);
  for (int32_t y = rect.top; st == 0 && y < rect.bottom; ++y) {
    st = source->GetLine(line.GetData());
    if (st == 0) st = writer.PutLine(line.GetData());
  }
  writer.Close(nullptr);
  const int16_t closed = source->CloseSequentialRead();
  // A read or write error takes precedence over the status of closing.
  return st != 0 ? st : closed;
}

int16_t RavEISFilterCopyPenBase::PostProcess(RavZTccb* image, const RavZRect& rect, RavZProgressDivide*) {
  if (!image) return -1;
  RavZRect v;
  GetValidRect(&v);
  const int32_t w = v.Width();
  const int32_t h = v.Height();
  // Clipping the target first keeps source and target aligned: a valid rectangle of 300 by 200 at
  // the origin gives (100,66)-(200,133), read from (0,0)-(100,67).
  const RavZRect middle =
      RavZRect(v.left + w / 3, v.top + h / 3, v.left + 2 * w / 3, v.top + 2 * h / 3) & rect;
  if (middle.IsEmpty()) return 0;
  RavZRect from = middle;
  from.Offset(-(w / 3), -(h / 3));
  RavZObjContainer<RavZTccb> copy(image->CreateLike(-1, 0, nullptr));
  if (!copy) return -1;
  int16_t st = ReadSourceRect(copy.GetObject(), from, nullptr);
  if (st == 0) st = RavZTccbCopyRect(copy.GetObject(), from, RavZPoint(middle.left, middle.top), image);
  return st;
}
