// The two stages that connect the line pipeline with whole tiled images.
//
// RavEImageServerTccb (class id 120) serves the lines of a tiled image it
// owns.  It holds the result of every development: the engine lets it pull
// every line of a chain's last stage into its own image (RenderFrom), and the
// codec then reads that image through the ordinary pass protocol, any number
// of times and by any rectangle, without running the chain again.
//
// RavEImageServerFilterTccb is the base of filters that need random access
// to their input (rotation and mirroring): it has its source render the
// needed area into a tiled image, transforms that image as a whole, and
// serves the transformed image line by line.
//
// Both hold their stage lock for a pass, from a successful open to the close
// by the same thread; a close by a thread without an open pass answers -1.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServer.h"
#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/tccb/RavZTccbLineAccess.h"

class RavZTccbSequential;

class RavEImageServerTccb : public RavEImageServer {
 public:
  RavEImageServerTccb() = default;
  ~RavEImageServerTccb() override;

  int32_t GetClassID() override { return RAVE_CLASSID_TCCB; }
  void GetImageRect(RavZRect* out) override;
  int32_t GetPixelFormat() override { return m_pixelFormat; }
  int32_t GetBitsPerPixel() override { return RavEPixelFormatBytes(m_pixelFormat) * 8; }
  int32_t GetBytesPerPixel() override { return RavEPixelFormatBytes(m_pixelFormat); }
  void GetChannelBlack(RavZChannelInfo* out) override;
  void GetChannelInfo(RavZChannelInfo* out) override;
  int32_t GetBayerPattern() override { return m_bayerPattern; }
  int32_t GetCfaLayout() override { return 1; }
  int32_t GetSensorArrangement() override { return 0; }
  // Opens a line reader over rect (null: the image rectangle).  -1 without
  // an image, for a rectangle the reader refuses, or when the image's pixels
  // cannot be served in the answered format (an image of 8-byte pixels under
  // format 48 is served narrowed to its first three channels).
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // The next line (null skips it), then the line progress: 1 on cancel.
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // Nothing is rendered: outRect receives rect, or the image rectangle.
  int16_t RenderToTccb(const RavZRect* rect, RavZProgress* parent, RavZRect* outRect) override;
  RavZTccb* GetTccb() override { return m_image; }
  void ReleaseRenderedTccb() override {}

  // Operations added, in order.
  // Holds a copy of image (of rect when given; none for null).  The image
  // rectangle, levels, pixel format and Bayer pattern come from the given
  // values, else from the held image.  0.
  virtual int16_t SetTccb(RavZTccb* image, const RavZRect* rect, const RavZChannelInfo* black,
                          const RavZChannelInfo* white, const int32_t* pixelFormat, const int32_t* bayerPattern);
  // Pulls rect of source (null: its valid rectangle) into this stage's own
  // image, turned by orientation (composed with the image information's
  // when compose is set) and moved to the origin when toOrigin is set.  With
  // pull off only geometry and information are taken (a placeholder image).
  virtual int16_t RenderFrom(RavEImageServer* source, const RavZRect* rect, bool pull, RavZProgress* parent,
                             bool compose, int32_t orientation, bool toOrigin);

 private:
  void FreeImage();

  RavZTccb* m_image = nullptr;
  int32_t m_pixelFormat = -1;
  int32_t m_bayerPattern = 0;
  RavZChannelInfo m_black{};
  RavZChannelInfo m_white{};
  RavZRect m_imageRect;
  RavZSemaphoreXSpin m_stageLock;
  RavZTccbLineAccess m_reader;
  int32_t m_currentLine = 0;
  // Opens of the lock's owner still to be closed.
  int32_t m_openDepth = 0;
  // For an image of 8-byte pixels served as format 48: one image line.
  RavZBuffer<uint8_t> m_wideLine;
  int32_t m_narrowWidth = 0;
};

class RavEImageServerFilterTccb : public RavEImageServerFilter {
 public:
  RavEImageServerFilterTccb() = default;
  ~RavEImageServerFilterTccb() override;

  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // The next line of the result image; at 48 bits per pixel an 8-byte-pixel
  // result is narrowed to its first three channels.
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  int16_t RenderToTccb(const RavZRect* rect, RavZProgress* parent, RavZRect* outRect) override;
  RavZTccb* GetTccb() override { return m_result; }
  void ReleaseRenderedTccb() override;
  // The source's rectangles mapped to the output (empty stays unmapped).
  void GetImageRect(RavZRect* out) override;
  void GetValidRect(RavZRect* out) override;
  // The point rounded, the 3 x 3 pixel rectangle around it mapped, its
  // centre.
  _RAVZVECTOR2* MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  _RAVZVECTOR2* MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;

  // Operations added, in order.
  // The transformed image of sourceImage for the output rectangle; null on
  // failure.
  virtual RavZTccb* TransformTccb(RavZTccb* sourceImage, const RavZRect& outputRect, const RavZRect& sourceImageRect,
                                  const RavZRect& sourceValidRect) = 0;
  // The base copies the rectangle.  Both return out.
  virtual RavZRect* MapRectToOutput(RavZRect* out, const RavZRect& sourceRect, const RavZRect& sourceImageRect,
                                    const RavZRect& sourceValidRect);
  virtual RavZRect* MapRectToSource(RavZRect* out, const RavZRect& outputRect, const RavZRect& sourceImageRect,
                                    const RavZRect& sourceValidRect);
  // The source area rendered for the source rectangle that a request maps
  // to: the base renders that rectangle; a stage whose requests reach the
  // source in other shapes than rows may render more (the transform still
  // takes only the mapped rectangle).
  virtual void WidenRenderRect(RavZRect* /*sourceRect*/, const RavZRect& /*sourceImageRect*/) {}

 protected:
  // Renders the source's area for r and transforms it into the result.
  int16_t RenderStep(const RavZRect& r, RavZProgress* progress, RavZRect* outRect);
  void FreeResultImage();

  RavZTccb* m_result = nullptr;
  RavZTccbSequential* m_sequential = nullptr;
  RavZSemaphoreXSpin m_filterTccbLock;

 private:
  int32_t m_openDepth = 0;
  int32_t m_lineWidth = 0;
};
