// Tiled-image stage (serving and rendering into an owned image) and the
// random-access filter base.
#include "RavE/pipeline/RavEImageServerTccb.h"

#include <cstring>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbSequential.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

namespace {

constexpr const char* kRavEImageServerTccbLockLabel = ".\\RavEImageServer";

// The pixel size of an image (0 without one).
int32_t PixelSizeOf(RavZTccb* t) { return t ? t->GetBytesPerPixel() : 0; }

// Copies the first three 16-bit channels of each 8-byte pixel.
void Narrow64To48(uint8_t* dst, const uint8_t* src, int32_t width) {
  // A pixel advances src by 8 bytes and dst by 6: for width 2, bytes 0-5 land at 0-5 and bytes
  // 8-13 at 6-11. The fourth channel is dropped.
  uint16_t* d = reinterpret_cast<uint16_t*>(dst);
  for (int32_t x = 0; x < width; ++x, src += 8, d += 3) std::memcpy(d, src, 6);
}

}  // namespace

// --- RavEImageServerTccb -----------------------------------------------------------------

RavEImageServerTccb::~RavEImageServerTccb() {
  // The reader was opened on m_image, so it has to let go before the image is freed.
  m_reader.Close(nullptr);
  FreeImage();
}

void RavEImageServerTccb::FreeImage() {
  RavZTccb* t = m_image;
  m_image = nullptr;
  if (t) t->Free();
}

void RavEImageServerTccb::GetImageRect(RavZRect* out) {
  if (out) *out = m_imageRect;
}

void RavEImageServerTccb::GetChannelBlack(RavZChannelInfo* out) {
  if (out) *out = m_black;
}

void RavEImageServerTccb::GetChannelInfo(RavZChannelInfo* out) {
  if (out) *out = m_white;
}

int16_t RavEImageServerTccb::SetTccb(RavZTccb* image, const RavZRect* rect, const RavZChannelInfo* black,
                                     const RavZChannelInfo* white, const int32_t* pixelFormat,
                                     const int32_t* bayerPattern) {
  FreeImage();
  // The stage keeps a copy of its own, so the caller still frees the image it passed in, as
  // RenderFrom does.
  if (image) m_image = rect ? image->CreateCopyRect(*rect, -1, 0, nullptr) : image->Clone(-1, 0, nullptr);
  if (rect) {
    m_imageRect = *rect;
  } else if (m_image) {
    m_imageRect = m_image->GetValidRect();
  } else {
    m_imageRect.SetEmpty();
  }
  if (black) {
    m_black = *black;
  } else {
    m_black.SetAll(0);
  }
  // Only used for defaults: 8-byte pixels give 64 bits and a white of 65535, 4-byte pixels give 32
  // bits and 255. Without an image the size is 0 and the default white is 0.
  const int32_t bits = PixelSizeOf(m_image) * 8;
  if (white) {
    m_white = *white;
  } else if (bits == 16 || bits == 48 || bits == 64) {
    m_white.SetAll(65535);
  } else if (bits == 32) {
    m_white.SetAll(255);
  } else {
    m_white.SetAll(0);
  }
  if (pixelFormat) {
    // With neither a format nor an image the former format stays as it was.
    m_pixelFormat = *pixelFormat;
  } else if (m_image) {
    m_pixelFormat = (bits == 16 || bits == 32 || bits == 48 || bits == 64) ? bits : 0;
  }
  m_bayerPattern = bayerPattern ? *bayerPattern : 0;
  return 0;
}

int16_t RavEImageServerTccb::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  // Held until CloseSequentialRead when the open succeeds. Every failing return below goes through
  // fail, which gives the lock back.
  m_stageLock.Lock(__LINE__, kRavEImageServerTccbLockLabel);
  auto fail = [this](int16_t st) {
    m_stageLock.Unlock();
    return st;
  };
  if (!m_image) return fail(-1);
  RavZRect r;
  ClipRequestRect(&r, rect, false);
  // The image's pixels must be the answered format's, or 8-byte pixels that
  // are served as 48-bit ones.
  const int32_t imageBytes = PixelSizeOf(m_image);
  const int32_t formatBytes = GetBytesPerPixel();
  // The one mismatch allowed between held and answered pixels: 8 bytes held, 6 bytes served.
  const bool narrow = imageBytes == 8 && m_pixelFormat == RAVE_PIXEL_RGB48;
  if (!narrow && (formatBytes == 0 || imageBytes != formatBytes)) return fail(-1);
  const int16_t st = m_reader.Open(m_image, 1, false, &r, true);
  if (st != 0) return fail(st);
  if (narrow) {
    // The product is formed in 64 bits because a line of 300 million pixels would need 2.4 billion
    // bytes, more than an int32_t holds.
    const int64_t bytes = static_cast<int64_t>(m_reader.GetLineLength()) * 8;
    if (bytes > INT32_MAX || !m_wideLine.Alloc(static_cast<int32_t>(bytes), true)) {
      m_reader.Close(nullptr);
      return fail(-1);
    }
    // A width above 0 is what tells GetLine to go through m_wideLine, so the other branch must
    // reset it to 0 or a later pass would narrow lines that need no narrowing.
    m_narrowWidth = m_reader.GetLineLength();
  } else {
    m_wideLine.Free();
    m_narrowWidth = 0;
  }
  SetProgressDivide(progress, r.Height());
  m_currentLine = 0;
  ++m_openDepth;
  return 0;
}

int16_t RavEImageServerTccb::GetLine(void* line) {
  if (line) {
    int16_t st = 0;
    if (m_narrowWidth > 0) {
      st = m_reader.GetLine(m_wideLine.GetData());
      if (st == 0) Narrow64To48(static_cast<uint8_t*>(line), m_wideLine.GetData(), m_narrowWidth);
    } else {
      st = m_reader.GetLine(line);
    }
    if (st != 0) return st;
  } else {
    const int16_t st = m_reader.GetLine(nullptr);
    if (st != 0) return st;
  }
  // Progress is stepped after the line has been delivered, so a non-zero status here can come with
  // a line already filled in. The counter moves on regardless.
  const int16_t st = StepLineProgress(m_currentLine);
  ++m_currentLine;
  return st;
}

int16_t RavEImageServerTccb::CloseSequentialRead() {
  // Only the thread that opened a pass closes it.
  if (!m_stageLock.IsHeld() || m_stageLock.GetOwner() != RavZSemaphoreXThreadId() || m_openDepth <= 0) return -1;
  // The reader's status is kept rather than returned at once, so that a failing close still frees
  // the line buffer, lowers the depth and unlocks. The unlock comes last because all of that state
  // belongs to the lock's owner.
  const int16_t readerStatus = m_reader.Close(nullptr);
  m_wideLine.Free();
  m_narrowWidth = 0;
  ReleaseProgressDivide();
  --m_openDepth;
  m_stageLock.Unlock();
  return readerStatus;
}

int16_t RavEImageServerTccb::RenderToTccb(const RavZRect* rect, RavZProgress* /*parent*/, RavZRect* outRect) {
  // The pixels are already in m_image, so the request is only echoed, without clipping it to the
  // image rectangle.
  if (outRect) *outRect = rect ? *rect : m_imageRect;
  return 0;
}

// Works in one of three ways: an empty rectangle or pull off stores a placeholder with the right
// geometry; an unturned, unmoved pull lets the source render and copies its image; any other pull
// reads the source line by line and writes the lines turned. Region information and cache key are
// taken over only after success.
int16_t RavEImageServerTccb::RenderFrom(RavEImageServer* source, const RavZRect* rect, bool pull,
                                        RavZProgress* parent, bool compose, int32_t orientation, bool toOrigin) {
  if (!source) return -1;
  RavZChannelInfo black{};
  RavZChannelInfo white{};
  source->GetChannelBlack(&black);
  source->GetChannelInfo(&white);
  const int32_t format = source->GetPixelFormat();
  const int32_t bayer = source->GetBayerPattern();
  RavEImageInfo* info = source->GetImageInfo();
  if (!info) return -1;

  RavZRect r;
  if (rect) {
    r = *rect;
  } else {
    source->GetValidRect(&r);
    // Only a rectangle taken from the source is moved here: a valid rectangle of (10,20)-(110,70)
    // becomes (0,0)-(100,50).
    if (!pull && toOrigin) r.Offset(-r.left, -r.top);
  }

  // A placeholder image carries the geometry without pixels.
  auto holdPlaceholder = [&](const RavZRect& area) -> int16_t {
    // The 4-byte pixel size has no meaning of its own, since SetTccb is handed levels, format and
    // Bayer pattern explicitly and derives none of them from the placeholder.
    RavZTccb* placeholder = RavEAllocTccbForPixelSize(4);
    if (!placeholder) return -1;
    int16_t st = SetImageInfo(info);
    if (st == 0) st = SetTccb(placeholder, &area, &black, &white, &format, &bayer);
    placeholder->Free();
    return st;
  };
  auto composed = [&]() {
    return compose ? RavZTiffExifBasicFunctions::ComposeOrientation(info->GetOrientation(), orientation)
                   : orientation;
  };

  int16_t st = 0;
  if (r.IsEmpty()) {
    st = holdPlaceholder(r);
  } else if (!pull) {
    const int32_t o = composed();
    RavZRect area = r;
    if (o != 1 || toOrigin) RavZOrientRect(&area, r, o, toOrigin ? 1 : 0);
    st = holdPlaceholder(area);
  } else {
    // A rectangle that starts at (0,0) needs no move. Dropping the flag here lets an unturned
    // request take the direct path below.
    if (r.left == 0 && r.top == 0) toOrigin = false;
    const int32_t o = composed();
    if (o == 1 && !toOrigin) {
      // The source renders the rectangle itself.
      st = source->RenderToTccb(&r, parent, nullptr);
      // A source that reports success but holds no image counts as a failure.
      RavZTccb* rendered = source->GetTccb();
      if (st == 0 && !rendered) st = -1;
      if (st == 0) st = SetImageInfo(info);
      if (st == 0) st = SetTccb(rendered, &r, &black, &white, &format, &bayer);
      // Must follow SetTccb, which copies from the source's image. It also runs after a failure,
      // so that the source does not keep its rendered image.
      source->ReleaseRenderedTccb();
    } else {
      st = SetImageInfo(info);
      // The lines are written already turned, so this stage's information must say upright, or a
      // reader would turn the picture a second time. The composed orientation was taken before
      // this change.
      if (st == 0 && m_imageInfo) m_imageInfo->SetOrientation(1);
      const int32_t bytes = source->GetBytesPerPixel();
      const int64_t lineBytes = static_cast<int64_t>(r.Width()) * bytes;
      RavZBuffer<uint8_t> line;
      RavZTccb* image = nullptr;
      if (st == 0 && (bytes <= 0 || lineBytes > INT32_MAX || !line.Alloc(static_cast<int32_t>(lineBytes), true) ||
                      (image = RavEAllocTccbForPixelSize(bytes)) == nullptr)) {
        st = -1;
      }
      // Has to precede the open, which passes the child progress on to the source.
      if (st == 0) st = CreateProgressDivide(parent, r.Height());
      if (st == 0) {
        st = source->OpenSequentialRead(&r, GetChildProgress());
        if (st == 0) {
          RavZRect out;
          RavZOrientRect(&out, r, o, toOrigin ? 1 : 0);
          RavZTccbLineAccess writer;
          // The writer takes rows in source order and places them by orientation o, so its area is
          // the turned rectangle: for a quarter turn, a source area 100 wide and 50 high fills one
          // 50 wide and 100 high.
          st = writer.Open(image, o, true, &out, true);
          // The first non-zero status ends the loop, a cancel from StepProgress included.
          for (int32_t y = r.top; st == 0 && y < r.bottom; ++y) {
            st = StepProgress(y - r.top);
            if (st == 0) st = source->GetLine(line.GetData());
            if (st == 0) st = writer.PutLine(line.GetData());
          }
          writer.Close(nullptr);
          // Runs after the writer is closed and only when every line arrived, so a partly written
          // image is not stored.
          if (st == 0) st = SetTccb(image, &out, &black, &white, &format, &bayer);
          // Needed after a failed line too: the source was opened successfully and may hold its
          // stage lock until this close.
          source->CloseSequentialRead();
        }
      }
      // SetTccb made its own copy, so the working image is freed on success and failure alike.
      if (image) image->Free();
      ReleaseProgress();
    }
  }
  if (st != 0) return st;

  RavZZoomMapping mapping;
  source->GetRegionInfo(&mapping);
  SetRegionInfo(mapping);
  RavZCacheManKey key;
  if (source->GetCacheManKey(&key, nullptr, nullptr) == 0) SetCacheKeyIds(&key);
  return 0;
}

// --- RavEImageServerFilterTccb -----------------------------------------------------------

RavEImageServerFilterTccb::~RavEImageServerFilterTccb() { FreeResultImage(); }

void RavEImageServerFilterTccb::FreeResultImage() {
  // The sequential reader belongs to m_result and must be closed while that image still exists.
  if (m_sequential && m_result) m_result->CloseSequential(m_sequential);
  m_sequential = nullptr;
  RavZTccb* t = m_result;
  m_result = nullptr;
  if (t) t->Free();
}

RavZRect* RavEImageServerFilterTccb::MapRectToOutput(RavZRect* out, const RavZRect& sourceRect,
                                                     const RavZRect& /*sourceImageRect*/,
                                                     const RavZRect& /*sourceValidRect*/) {
  if (out) *out = sourceRect;
  return out;
}

RavZRect* RavEImageServerFilterTccb::MapRectToSource(RavZRect* out, const RavZRect& outputRect,
                                                     const RavZRect& /*sourceImageRect*/,
                                                     const RavZRect& /*sourceValidRect*/) {
  if (out) *out = outputRect;
  return out;
}

void RavEImageServerFilterTccb::GetImageRect(RavZRect* out) {
  if (!out) return;
  RavZRect image;
  RavZRect valid;
  // The qualified calls give the rectangles before mapping. An unqualified GetImageRect would call
  // this override again without end.
  RavEImageServerFilter::GetImageRect(&image);
  RavEImageServerFilter::GetValidRect(&valid);
  if (image.IsEmpty()) {
    *out = image;
    return;
  }
  MapRectToOutput(out, image, image, valid);
}

void RavEImageServerFilterTccb::GetValidRect(RavZRect* out) {
  if (!out) return;
  RavZRect image;
  RavZRect valid;
  RavEImageServerFilter::GetImageRect(&image);
  RavEImageServerFilter::GetValidRect(&valid);
  if (valid.IsEmpty()) {
    *out = valid;
    return;
  }
  // The image rectangle goes along as the frame of reference, because a turn cannot place the
  // valid part without knowing the whole.
  MapRectToOutput(out, valid, image, valid);
}

namespace {

using MapRectFn = RavZRect* (RavEImageServerFilterTccb::*)(RavZRect*, const RavZRect&, const RavZRect&,
                                                           const RavZRect&);

// Lets a filter that overrides only the rectangle mappings get matching point mappings. Under the
// base's copying map, (10.4, 20.6) rounds to (10, 21), becomes the rectangle (9,20)-(11,22) and
// comes back as its centre (10, 21); the fraction is lost.
_RAVZVECTOR2* MapPointThroughRect(RavEImageServerFilterTccb* self, MapRectFn map, _RAVZVECTOR2* out,
                                  const _RAVZVECTOR2& point) {
  if (!out) return out;
  const int64_t x = RavZRound(point.x);
  const int64_t y = RavZRound(point.y);
  // The neighbours are computed in 64 bits and then saturated, so a point at the edge of the
  // coordinate range does not wrap around.
  const RavZRect around(RavZTccbSaturate(x - 1), RavZTccbSaturate(y - 1), RavZTccbSaturate(x + 1),
                        RavZTccbSaturate(y + 1));
  RavZRect image;
  RavZRect valid;
  self->GetSourceImageRect(&image);
  self->GetSourceValidRect(&valid);
  RavZRect mapped;
  (self->*map)(&mapped, around, image, valid);
  *out = _RAVZVECTOR2{(static_cast<double>(mapped.left) + mapped.right) / 2,
                      (static_cast<double>(mapped.top) + mapped.bottom) / 2};
  return out;
}

}  // namespace

_RAVZVECTOR2* RavEImageServerFilterTccb::MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  // A call through a pointer to a virtual member still dispatches, so a derived class's
  // MapRectToOutput is the one used.
  return MapPointThroughRect(this, &RavEImageServerFilterTccb::MapRectToOutput, out, point);
}

_RAVZVECTOR2* RavEImageServerFilterTccb::MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  return MapPointThroughRect(this, &RavEImageServerFilterTccb::MapRectToSource, out, point);
}

// Maps the output rectangle back to the source, has the source render that area, and transforms it
// into m_result, which this stage then owns. OpenSequentialRead and RenderToTccb both rest on it.
int16_t RavEImageServerFilterTccb::RenderStep(const RavZRect& r, RavZProgress* progress, RavZRect* outRect) {
  if (!m_source) return -1;
  RavZRect image;
  RavZRect valid;
  RavEImageServerFilter::GetImageRect(&image);
  RavEImageServerFilter::GetValidRect(&valid);
  RavZRect s;
  MapRectToSource(&s, r, image, valid);
  // s stays as mapped while request may grow, since the reported area is cut back to s afterwards.
  RavZRect request = s;
  WidenRenderRect(&request, image);
  const bool widened = request != s;
  RavZRect rendered;
  m_source->RenderToTccb(&request, progress, outRect ? &rendered : nullptr);
  if (RavZTccb* sourceImage = m_source->GetTccb()) {
    FreeResultImage();
    if (outRect) {
      // What a widened render adds beyond the mapped rectangle is not
      // reported.
      if (widened) rendered = rendered & s;
      RavZRect o;
      MapRectToOutput(&o, rendered, image, valid);
      m_result = TransformTccb(sourceImage, o, image, valid);
      *outRect = o;
    } else {
      // Without outRect the result is made for exactly r, which OpenSequentialRead relies on when
      // it opens its reader over the same rectangle.
      m_result = TransformTccb(sourceImage, r, image, valid);
    }
  }
  // The transform has finished with the source's image by now. TransformTccb must therefore return
  // an image that does not depend on it, and one that FreeResultImage may free.
  m_source->ReleaseRenderedTccb();
  return m_result ? 0 : -1;
}

int16_t RavEImageServerFilterTccb::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_filterTccbLock.Lock(__LINE__, kRavEImageServerTccbLockLabel);
  RavZRect r;
  ClipRequestRect(&r, rect, false);
  int16_t st = RenderStep(r, progress, nullptr);
  if (st == 0) {
    m_sequential = m_result->OpenSequential(r, false, 0, false, 0, nullptr, nullptr);
    if (!m_sequential) st = -1;
  }
  if (st != 0) {
    FreeResultImage();
    m_filterTccbLock.Unlock();
    return st;
  }
  m_requestRect = r;
  m_lineWidth = r.Width();
  // Counts in output coordinates from r.top up to m_requestRect.bottom, not from 0.
  m_currentLine = r.top;
  ++m_openDepth;
  return 0;
}

int16_t RavEImageServerFilterTccb::GetLine(void* line) {
  if (!m_sequential || m_currentLine >= m_requestRect.bottom) return -1;
  // Fetched for a skipped line too, because this call is what moves the reader to the next row.
  unsigned char* p = m_sequential->GetLinePointer();
  if (!p) return -1;
  ++m_currentLine;
  if (!line) return 0;
  const int32_t resultBytes = PixelSizeOf(m_result);
  if (GetBitsPerPixel() == 48 && resultBytes == 8) {
    Narrow64To48(static_cast<uint8_t*>(line), p, m_lineWidth);
  } else if (resultBytes == GetBytesPerPixel()) {
    std::memcpy(line, p, static_cast<size_t>(m_lineWidth) * static_cast<size_t>(resultBytes));
  } else {
    return -1;
  }
  return 0;
}

int16_t RavEImageServerFilterTccb::CloseSequentialRead() {
  if (!m_filterTccbLock.IsHeld() || m_filterTccbLock.GetOwner() != RavZSemaphoreXThreadId() || m_openDepth <= 0) {
    return -1;
  }
  // Noted before FreeResultImage clears m_sequential. If the result was released during the pass
  // the answer is -1, but the depth and the lock are still given back.
  const bool hadReader = m_sequential != nullptr;
  FreeResultImage();
  ReleaseRenderedTccb();
  --m_openDepth;
  m_filterTccbLock.Unlock();
  return hadReader ? 0 : -1;
}

int16_t RavEImageServerFilterTccb::RenderToTccb(const RavZRect* rect, RavZProgress* parent, RavZRect* outRect) {
  RavZRect r;
  ClipRequestRect(&r, rect, false);
  // The result stays available through GetTccb until ReleaseRenderedTccb, the same protocol
  // RenderStep follows with its own source.
  return RenderStep(r, parent, outRect);
}

void RavEImageServerFilterTccb::ReleaseRenderedTccb() { FreeResultImage(); }
