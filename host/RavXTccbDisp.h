// The process-wide display of tiled images: draws 32-bit tiled images
// (blue, green, red, alpha) into a device context at any zoom, one image at
// a time or as a stack composed by alpha or blend objects.  Every pixel
// reaches the device through one DIB section of at most 512 x 512 pixels
// selected into a memory context: the tiles covering a piece of the target
// are converted into it by the line converters chosen for the device and
// the processor (host/RavXDispConvert.h), then the piece is copied out.
//
// Direct mode converts tiles straight into the device format; work-buffer
// mode converts into a 512 x 512 32-bit work view of the same memory,
// blends further images onto it and converts each finished piece in place
// just before it is presented (only this mode knows blend objects and
// 15-bit devices).
//
// One thread draws; nothing here is locked.
#pragma once

#include <cstdint>

#include "host/RavXDispConvert.h"
#include "platform/rav_dc.h"
#include "RavZ/bitmap/RavZDIB.h"
#include "RavZ/foundation/RavZPoint.h"
#include "RavZ/foundation/RavZRect.h"

class RavZTccb;
class RavZZoomMapping;
class RavZBlend;

// Called before a piece is copied to the device; 0 means the hook presented
// it and the default copy is skipped.
using RavXDrawHook = int16_t (*)(void* data, HDC target, const RavZRect& rect, const RavZPoint& bufferPoint,
                                 HDC memory);
// Called before a background fill; 0 means the hook filled the rectangle.
using RavXFillHook = int16_t (*)(void* data, HDC target, const RavZRect& rect, COLORREF* colour);

class RavXTccbDisp {
 public:
  // Largest piece prepared at a time, in pixels.
  static constexpr int32_t kBatchSize = 512;

  RavXTccbDisp() = default;
  virtual ~RavXTccbDisp();
  RavXTccbDisp(const RavXTccbDisp&) = delete;
  RavXTccbDisp& operator=(const RavXTccbDisp&) = delete;

  // Prepares drawing on dc (the screen when null): the sample's tile shape
  // rounds the requested buffer; a depth request with non-zero low 15 bits
  // is taken as it is, 0 asks the device.  0, or -1 with nothing changed
  // when the device cannot copy bitmaps, a side is below 1, or the depth is
  // not 8, 15 (work-buffer mode only), 16, 24 or 32; -1 with the buffers
  // released when a drawing object cannot be made.  May be called again.
  int16_t Init(HDC dc, const RavZTccb* sample, uint32_t depthRequest, int32_t width, int32_t height,
               bool workBuffer);
  // Fills the converter slots for the depth word (all but CurrentBlend).
  virtual void InitConverters(uint32_t depthWord);
  void ReleaseBuffers();
  int16_t Release();

  void GetBufferSize(int32_t* width, int32_t* height) const;
  void GetBatchSize(int32_t* width, int32_t* height) const;

  // Presents the buffer area at bufferPoint of rect's size at rect.
  void Blit(HDC target, const RavZRect& rect, const RavZPoint& bufferPoint);
  void FillBackground(HDC target, const RavZRect& rect);
  void FillWorkBuffer(const RavZRect& rect);

  // Drawing (statuses: 0, a tile lock's status, or -1 before Init).
  int16_t DrawImage(HDC target, const RavZRect& rect, RavZTccb* image, const RavZZoomMapping* zoom);
  int16_t DrawImageCore(HDC target, const RavZRect& rect, RavZTccb* image, const RavZZoomMapping* zoom);
  int16_t DrawLayers(HDC target, const RavZRect& rect, RavZTccb* const* images, const RavZZoomMapping* zooms,
                     int32_t count);
  int16_t DrawLayersBlend(HDC target, const RavZRect& rect, RavZTccb* const* images, const RavZZoomMapping* zooms,
                          RavZBlend* const* blends, int32_t count);
  int16_t ConvertLayer(const RavZRect& rect, RavZTccb* image, const RavZZoomMapping& zoom, RavZRect* outBuffer,
                       RavZRect* outTarget, bool compose);
  int16_t BlendLayer(const RavZRect& rect, RavZTccb* image, const RavZZoomMapping& zoom, RavZBlend* blend,
                     RavZRect* outBuffer, RavZRect* outTarget, bool compose);
  // True when a blend converter was chosen and the tables it reads exist.
  bool SelectBlend(RavZBlend* blend);
  // Whole tiles 1:1 into the buffer from its top-left; a tile that cannot be
  // locked gets its block filled with the background, and the last such
  // status is answered.
  int16_t ConvertTileBlock(RavZTccb* image, int32_t tileWidth, int32_t tileHeight, int32_t columns, int32_t rows,
                           int32_t firstColumn, int32_t firstRow);

  // Low 15 bits: depth 8, 15, 16, 24 or 32; bit 15: dithering wanted.
  uint32_t GetDepthWord() const noexcept { return m_depthWord; }
  bool IsWorkBuffer() const noexcept { return m_workBuffer; }
  bool IsInitialized() const noexcept { return m_initialized; }
  uint8_t GetBackgroundMode() const noexcept { return m_backgroundMode; }
  void SetBackgroundMode(uint8_t mode) noexcept { m_backgroundMode = mode; }
  COLORREF GetBackgroundColor() const noexcept { return m_backgroundColor; }
  void SetBackgroundColor(COLORREF colour) noexcept { m_backgroundColor = colour; }
  void SetDrawHook(RavXDrawHook hook, void* data) noexcept {
    m_drawHook = hook;
    m_drawHookData = data;
  }
  void SetFillHook(RavXFillHook hook, void* data) noexcept {
    m_fillHook = hook;
    m_fillHookData = data;
  }
  RavXDrawHook GetDrawHook() const noexcept { return m_drawHook; }
  RavXFillHook GetFillHook() const noexcept { return m_fillHook; }

  const RavXConverterSlots& GetSlots() const noexcept { return m_slots; }
  HDC GetMemoryDC() const noexcept { return m_memoryDC; }
  const BITMAPINFOHEADER* GetDisplayHeader() const noexcept { return m_displayHeader; }
  const LOGPALETTE* GetPaletteBlock() const noexcept { return m_paletteBlock; }
  const RavZDIB& GetBufferBitmap() const noexcept { return m_buffer; }
  void* GetSectionBits() const noexcept { return m_sectionBits; }

 protected:
  RavXConverterSlots m_slots;

 private:
  // The depth word for the request and device; 0 when the device answered
  // nothing usable.
  uint32_t ChooseDepth(HDC device, uint32_t request, bool workBuffer) const;
  void FillBuffer(const RavZRect& rect);
  int16_t ConvertOrBlend(const RavZRect& rect, RavZTccb* image, const RavZZoomMapping& zoom, RavZBlend* blend,
                         RavZRect* outBuffer, RavZRect* outTarget, bool compose);
  int16_t DrawZoomed(HDC target, const RavZRect& rect, RavZTccb* image, const RavZZoomMapping& zoom);
  int16_t DrawOneToOne(HDC target, const RavZRect& rect, RavZTccb* image, const RavZZoomMapping* zoom);

  BITMAPINFOHEADER* m_displayHeader = nullptr;
  HBITMAP m_section = nullptr;
  void* m_sectionBits = nullptr;
  BITMAPINFOHEADER* m_workHeader = nullptr;
  RavZDIB m_buffer;
  RavZDIB m_displayView;
  HBITMAP m_previousBitmap = nullptr;
  HDC m_memoryDC = nullptr;
  uint32_t m_depthWord = 0;
  LOGPALETTE* m_paletteBlock = nullptr;
  int32_t m_bufferWidth = 128;
  int32_t m_bufferHeight = 128;
  HPALETTE m_palette = nullptr;
  HPALETTE m_savedPalette = nullptr;
  // 0: the image only; 1: also the target outside the image.
  uint8_t m_backgroundMode = 0;
  // Red 128, green 192, blue 128 as 0x00BBGGRR.
  COLORREF m_backgroundColor = 0x80C080;
  RavXDrawHook m_drawHook = nullptr;
  void* m_drawHookData = nullptr;
  RavXFillHook m_fillHook = nullptr;
  void* m_fillHookData = nullptr;
  bool m_workBuffer = false;
  bool m_initialized = false;
};

// The process-wide instance (built on first use, destroyed at exit).
RavXTccbDisp& RavXTccbDispGlobal();

// The blend-table converter (CurrentBlend for the blend-table modes): blends
// through the display blend object with the kernels of the layer code.
RAVX_CLIP_STRETCH(RavXBlendTableStretch);
// The process-wide display blend object that the blend-table route copies
// the selected blend into.
RavZBlend& RavXDisplayBlend();
// The current tile's source rectangle and unclipped target rectangle,
// published before each blend converter call.
void RavXSetBlendTileRects(const RavZRect& source, const RavZRect& target);
void RavXGetBlendTileRects(RavZRect* source, RavZRect* target);
