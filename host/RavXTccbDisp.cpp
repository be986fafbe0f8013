/*
 * Builds and tears down the 512 x 512 pixel DIB section through which tiled images reach a device,
 * and copies finished pieces out of it. Init settles the depth word, builds the memory context,
 * section, optional palette and bitmap views, and then picks converters for that depth and mode.
 * Drawing code writes tiles into m_buffer and Blit presents a part of it. In work-buffer mode
 * m_buffer and m_displayView share the section's memory, so Blit converts in place and a piece
 * must be filled again before it can be presented again. Blit does nothing until Init has
 * succeeded.
 */
#include "host/RavXTccbDisp.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "RavZ/foundation/RavZCPU.h"
#include "RavZ/tccb/RavZTccb.h"

namespace {

// A requested buffer side rounded up to whole tiles, kept within 0..512.
int32_t BufferSide(int32_t requested, int32_t tile) {
  if (tile <= 0) return 0;
  const int64_t t = tile;
  // The arithmetic is 64-bit so that rounding up near the int32_t limit cannot wrap. With tile 128
  // a request of 300 becomes 384, and 600 becomes 640, cut to 512. With tile 200 a request of 512
  // is cut from 600 back to 512, so the result need not be a multiple of the tile.
  int64_t q = requested / t;
  if (requested > 0 && requested % t != 0) ++q;
  return static_cast<int32_t>(std::clamp<int64_t>(q * t, 0, RavXTccbDisp::kBatchSize));
}

// Device-format width of the DIB section in work-buffer mode: one row as
// many bytes as a row of the 512-pixel 32-bit work bitmap.
int32_t WorkSectionWidth(uint32_t depth) {
  // 2048 x 1, 1024 x 2 and 512 x 4 bytes fill a 2048-byte row exactly; 682 x 3 = 2046 is padded to
  // 2048 by the four-byte row alignment of DIBs. Blit passes one stride for both views and depends
  // on this.
  switch (depth) {
    case 8:
      return 2048;
    case 15:
    case 16:
      return 1024;
    case 24:
      return 682;
    default:
      return 512;
  }
}

}  // namespace

RavXTccbDisp::~RavXTccbDisp() { Release(); }

// A request with non-zero low 15 bits is returned untouched. Otherwise the device decides, and the
// dithering bit 0x8000 of the request survives only for the 8, 15 and 16-bit answers.
uint32_t RavXTccbDisp::ChooseDepth(HDC device, uint32_t request, bool workBuffer) const {
  if ((request & 0x7FFF) != 0) return request;
  switch (GetDeviceCaps(device, BITSPIXEL)) {
    case 8:
      return 8 | (request & 0x8000);
    case 15:
    case 16: {
      // Written pixel test: a device that keeps equal precision in all
      // three channels is 5-5-5.
      uint32_t depth = 24;
      HDC probe = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
      if (probe == nullptr) return depth;
      SetMapMode(probe, MM_TEXT);
      HRGN region = CreateRectRgn(0, 0, 128, 128);
      SelectClipRgn(probe, region);
      // The old pixel is read first so that it can be put back after the test. If it cannot be
      // read, nothing is written and the depth stays 24.
      const COLORREF c0 = GetPixel(probe, 0, 0);
      if (c0 != CLR_INVALID) {
        // SetPixel returns the colour the device really stored. 0xFA is 250: five bits keep 31 of
        // 31, six bits keep 62 of 63, so a 5-6-5 device gives green a different level from red and
        // blue.
        const COLORREF c = SetPixel(probe, 0, 0, 0xFAFAFA);
        if (c != CLR_INVALID) {
          const bool equal = (c & 0xFF) == ((c >> 8) & 0xFF) && (c & 0xFF) == ((c >> 16) & 0xFF);
          // Equal channels yield 15 only in work-buffer mode, since Init refuses depth 15 in
          // direct mode; there the same device is handled as 16.
          depth = (equal && workBuffer ? 15 : 16) | (request & 0x8000);
        }
        SetPixel(probe, 0, 0, c0);
      }
      DeleteDC(probe);
      DeleteObject(region);
      return depth;
    }
    case 32:
      return 32;
    default:
      return 24;
  }
}

int16_t RavXTccbDisp::Init(HDC dc, const RavZTccb* sample, uint32_t depthRequest, int32_t width, int32_t height,
                           bool workBuffer) {
  if (sample == nullptr || width < 1 || height < 1) return -1;
  HDC made = nullptr;
  HDC device = dc;
  if (device == nullptr) device = made = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  auto finish = [&](int16_t status) {
    // Only a context created here is deleted; one passed in by the caller stays the caller's.
    if (made != nullptr) DeleteDC(made);
    return status;
  };
  const int32_t tileWidth = sample->GetTileWidth();
  const int32_t tileHeight = sample->GetTileHeight();
  if (device == nullptr || (GetDeviceCaps(device, RASTERCAPS) & RC_BITBLT) == 0) return finish(-1);

  const uint32_t depthWord = ChooseDepth(device, depthRequest, workBuffer);
  const uint32_t depth = depthWord & 0x7FFF;
  // Depth 15 has only the work-buffer conversion; other codes would get a
  // section of a bit count no converter writes.
  if ((depth == 15 && !workBuffer) || (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32))
    return finish(-1);

  // The checks above come before this release, so a refused call leaves an earlier setup usable.
  // From here on a failure ends with the buffers released.
  ReleaseBuffers();
  m_memoryDC = CreateCompatibleDC(device);
  m_depthWord = depthWord;
  m_bufferWidth = BufferSide(width, tileWidth);
  m_bufferHeight = BufferSide(height, tileHeight);
  RavXBuildDitherTables();

  const int32_t sectionWidth = workBuffer ? WorkSectionWidth(depth) : kBatchSize;
  if (depth == 8) {
    // The negative height makes the section top-down, so row 0 of the buffer is the top row of the
    // piece.
    m_displayHeader = RavZDIBCreate(sectionWidth, -kBatchSize, 8, 1, 0, nullptr, 0);
    RavXBuildDisplayPalette(1.8, 1.8, 1.8);
    const uint8_t* colours = RavXGetDisplayPalette();
    // The palette block outlives ReleaseBuffers and is reused by a later Init; Release frees it.
    // LOGPALETTE already holds one entry, hence 255 more.
    if (m_paletteBlock == nullptr) {
      m_paletteBlock = static_cast<LOGPALETTE*>(
          ::operator new(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY), std::nothrow));
    }
    if (m_paletteBlock != nullptr && m_displayHeader != nullptr) {
      m_paletteBlock->palVersion = 0x300;
      m_paletteBlock->palNumEntries = 256;
      auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(m_displayHeader) + m_displayHeader->biSize);
      for (int i = 0; i < 256; ++i) {
        const uint8_t* e = colours + 4 * i;
        // The display palette is stored blue, green, red, while PALETTEENTRY starts with red, so
        // bytes 0 and 2 change places. RGBQUAD below has the stored order.
        m_paletteBlock->palPalEntry[i] = PALETTEENTRY{e[2], e[1], e[0], e[3]};
        table[i] = RGBQUAD{e[0], e[1], e[2], e[3]};
      }
      m_displayHeader->biClrUsed = 256;
      m_displayHeader->biClrImportant = 256;
      m_palette = CreatePalette(m_paletteBlock);
    }
  } else {
    const int32_t bits = depth == 15 ? 16 : depth == 32 ? (32 | RAVZ_DIB_NO_MASKS) : static_cast<int32_t>(depth);
    m_displayHeader = RavZDIBCreate(sectionWidth, -kBatchSize, bits, 0, 0, nullptr, 0);
  }
  if (m_displayHeader != nullptr && m_memoryDC != nullptr) {
    // The colour table must be filled before this call, because the section takes its colours from
    // the header at creation.
    m_section = CreateDIBSection(device, reinterpret_cast<BITMAPINFO*>(m_displayHeader), DIB_RGB_COLORS,
                                 &m_sectionBits, nullptr, 0);
    // The context's original bitmap is kept because it has to be selected back before the section
    // can be deleted.
    if (m_section != nullptr) m_previousBitmap = SelectObject(m_memoryDC, m_section);
  }

  m_workBuffer = workBuffer;
  bool attached = false;
  if (workBuffer) {
    m_workHeader = RavZDIBCreate(kBatchSize, -kBatchSize, 32 | RAVZ_DIB_NO_MASKS, 0, 0, nullptr, 0);
    attached = m_workHeader != nullptr && m_displayHeader != nullptr && m_buffer.Attach(m_workHeader) &&
               m_displayView.Attach(m_displayHeader) && m_displayView.SetBits(m_sectionBits);
  } else {
    attached = m_displayHeader != nullptr && m_buffer.Attach(m_displayHeader);
  }
  // m_workBuffer must already be set here, since InitConverters reads it as well as the depth
  // word.
  InitConverters(m_depthWord);
  m_buffer.SetBits(m_sectionBits);

  // Creation failures are gathered here instead of at each step, and ReleaseBuffers copes with a
  // partly built set.
  if (!attached || m_memoryDC == nullptr || m_section == nullptr || m_sectionBits == nullptr ||
      (depth == 8 && m_palette == nullptr)) {
    ReleaseBuffers();
    return finish(-1);
  }
  m_initialized = true;
  return finish(0);
}

void RavXTccbDisp::InitConverters(uint32_t depthWord) {
  RavXChooseConverters(RavZCPUGetInfo(), depthWord, m_workBuffer, &m_slots);
}

// May be called repeatedly, as each handle and pointer is cleared once released. The depth word,
// buffer sides and palette block are kept.
void RavXTccbDisp::ReleaseBuffers() {
  m_initialized = false;
  if (m_memoryDC != nullptr) {
    // The section must leave the context first: GDI does not delete a bitmap that is still
    // selected into one.
    SelectObject(m_memoryDC, m_previousBitmap);
    DeleteDC(m_memoryDC);
    m_memoryDC = nullptr;
  }
  m_previousBitmap = nullptr;
  if (m_section != nullptr) DeleteObject(m_section);
  m_section = nullptr;
  m_sectionBits = nullptr;
  m_buffer.Free();
  m_displayView.Free();
  RavZFreeMemory(m_displayHeader);
  RavZFreeMemory(m_workHeader);
  m_displayHeader = nullptr;
  m_workHeader = nullptr;
  if (m_palette != nullptr) DeleteObject(m_palette);
  m_palette = nullptr;
}

int16_t RavXTccbDisp::Release() {
  ReleaseBuffers();
  ::operator delete(m_paletteBlock);
  m_paletteBlock = nullptr;
  return 0;
}

// Gives the rounded sides stored by Init, 128 x 128 before that; either pointer may be null.
void RavXTccbDisp::GetBufferSize(int32_t* width, int32_t* height) const {
  if (width != nullptr) *width = m_bufferWidth;
  if (height != nullptr) *height = m_bufferHeight;
}

void RavXTccbDisp::GetBatchSize(int32_t* width, int32_t* height) const {
  if (width != nullptr) *width = kBatchSize;
  if (height != nullptr) *height = kBatchSize;
}

void RavXTccbDisp::Blit(HDC target, const RavZRect& rect, const RavZPoint& p) {
  if (!m_initialized) return;
  int32_t w = rect.Width(), h = rect.Height();
  if (m_workBuffer) {
    RavXSetDisplayPosition(rect.left, rect.top);
    // Only buffer pixels are converted, whatever the caller asked for.
    const int64_t cw = std::min<int64_t>(w, int64_t{kBatchSize} - p.x);
    const int64_t ch = std::min<int64_t>(h, int64_t{kBatchSize} - p.y);
    if (!rect.IsEmpty() && p.x >= 0 && p.y >= 0 && cw > 0 && ch > 0) {
      m_slots.workBufferConvert(static_cast<int32_t>(cw), static_cast<int32_t>(ch), m_buffer.GetPixelAddress(p.x, p.y), m_displayView.GetPixelAddress(p.x, p.y),
                                m_buffer.GetStride(), m_buffer.GetStride());
    }
    if ((m_depthWord & 0x7FFF) == 8) SelectPalette(target, m_palette, 0);
  }
  // The hook runs after the conversion, so the memory context already holds device-format pixels
  // when it is called.
  if (m_drawHook != nullptr && m_drawHook(m_drawHookData, target, rect, p, m_memoryDC) == 0) return;
  // ICM_QUERY reports the colour management mode without changing it. With it on, the piece is
  // sent as a DIB with its header instead of being copied between contexts.
  if (SetICMMode(target, ICM_QUERY) == ICM_ON) {
    // The source row counts from the bitmap's bottom: 512 - y - h for the
    // top-down section.
    StretchDIBits(target, rect.left, rect.top, w, h, p.x, -(m_displayHeader->biHeight + p.y + h), w, h,
                  m_sectionBits, reinterpret_cast<const BITMAPINFO*>(m_displayHeader), DIB_RGB_COLORS, SRCCOPY);
  } else {
    BitBlt(target, rect.left, rect.top, w, h, m_memoryDC, p.x, p.y, SRCCOPY);
  }
}

void RavXTccbDisp::FillBackground(HDC target, const RavZRect& rect) {
  // The hook gets the address of the stored colour. If it changes the colour and returns non-zero,
  // the fill below uses the new value, which also stays in force for later fills.
  if (m_fillHook != nullptr && m_fillHook(m_fillHookData, target, rect, &m_backgroundColor) == 0) return;
  RavPlatformFillSolidRect(target, RECT{rect.left, rect.top, rect.right, rect.bottom}, m_backgroundColor);
}

void RavXTccbDisp::FillWorkBuffer(const RavZRect& rect) {
  const RavZRect a = rect & RavZRect(0, 0, kBatchSize, kBatchSize);
  if (a.IsEmpty() || !m_buffer.IsValid() || m_buffer.GetBits() == nullptr) return;
  // COLORREF holds red in its low byte, the work bitmap blue first. The default 0x80C080 becomes
  // the bytes 0x80, 0xC0, 0x80, 0, with alpha zero.
  const uint8_t pixel[4] = {static_cast<uint8_t>(m_backgroundColor >> 16), static_cast<uint8_t>(m_backgroundColor >> 8),
                            static_cast<uint8_t>(m_backgroundColor), 0};
  for (int32_t y = a.top; y < a.bottom; ++y) {
    uint8_t* d = m_buffer.GetPixelAddress(a.left, y);
    for (int32_t x = a.left; x < a.right; ++x, d += 4) std::memcpy(d, pixel, 4);
  }
}

RavXTccbDisp& RavXTccbDispGlobal() {
  static RavXTccbDisp instance;
  return instance;
}
