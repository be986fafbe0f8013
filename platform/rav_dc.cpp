/*
 * Draws in plain memory behind GDI-shaped calls, with no real display involved. A drawing call
 * first finds its surface through SurfaceOf: the shared screen for a null or screen context,
 * otherwise the bitmap the context points to. BitBlt and StretchDIBits then meet in CopyBlock,
 * which clips and either moves bytes or converts pixel by pixel through ReadRGB and WriteRGB;
 * single pixels and fills use the same pair. Contexts hold bitmaps and palettes as bare pointers,
 * so these must outlive their selection. Only the screen's remaking is locked, not the drawing.
 */
#include "platform/rav_dc.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// What the screen reports and how its pixels are stored. Each value is atomic by itself, but a
// setter that changes two does not change them as one step.
std::atomic<int32_t> g_screenBits{32};
std::atomic<int32_t> g_screenCaps{RC_BITBLT};
std::atomic<bool> g_screen555{false};

constexpr int32_t kScreenWidth = 256;
constexpr int32_t kScreenHeight = 256;

// The screen's pixels, remade when its format changes.
std::mutex g_screenLock;
// Owned here. A pointer got from Screen() is good only until a later call finds another format set
// and deletes the surface.
RavPlatformBitmap* g_screen = nullptr;

// Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, which round up to 96, or
// 12 bytes. The product is taken in 64 bits so that a large width does not overflow.
int32_t Stride(int32_t width, int32_t bits) {
  return static_cast<int32_t>(((static_cast<int64_t>(width) * bits + 31) / 32) * 4);
}

// A surface with its own zeroed memory; null when the size is not sensible.
RavPlatformBitmap* NewSurface(int32_t width, int32_t height, int32_t bits, bool rgb555) {
  // At the limit of 65536 pixels a 32-bit row takes 262144 bytes, so the stride fits its type.
  if (width <= 0 || height <= 0 || width > 65536 || height > 65536) return nullptr;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
  auto* b = new (std::nothrow) RavPlatformBitmap;
  if (b == nullptr) return nullptr;
  b->width = width;
  b->height = height;
  b->bits = bits;
  b->rgb555 = rgb555;
  b->stride = Stride(width, bits);
  try {
    b->storage.assign(static_cast<size_t>(b->stride) * static_cast<size_t>(height), 0);
  } catch (...) {
    delete b;
    return nullptr;
  }
  // The block is the start of the memory and rows is the top row. They are equal here because a
  // new surface is top-down.
  b->rows = b->block = b->storage.data();
  return b;
}

RavPlatformBitmap* Screen() {
  std::lock_guard<std::mutex> lock(g_screenLock);
  const int32_t bits = g_screenBits.load();
  // A depth that cannot be drawn, such as 4, is stored as 32 bits, while GetDeviceCaps goes on
  // reporting 4.
  const int32_t surfaceBits = (bits == 8 || bits == 16 || bits == 24) ? bits : 32;
  const bool is555 = g_screen555.load();
  if (g_screen == nullptr || g_screen->bits != surfaceBits || g_screen->rgb555 != is555) {
    delete g_screen;
    // On failure this is null, and the next call tries again.
    g_screen = NewSurface(kScreenWidth, kScreenHeight, surfaceBits, is555);
  }
  return g_screen;
}

// The surface a context draws on.
RavPlatformBitmap* SurfaceOf(HDC dc) {
  // The result may be null, either because the screen could not be made or because no bitmap is
  // selected, so drawing calls test it.
  if (dc == nullptr || dc->screen) return Screen();
  return dc->surface;
}

// Repeating the top bits in the low ones stretches the range fully: 31 becomes 255 and 16 becomes
// 132, where a plain shift would stop at 248.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Red, green, blue of a pixel.
void ReadRGB(const RavPlatformBitmap* b, int32_t x, int32_t y, uint8_t rgb[3]) {
  // For a bottom-up surface the stride is negative and rows points at the last row in memory, so y
  // counts down from the top in either layout.
  const uint8_t* p = b->rows + static_cast<int64_t>(y) * b->stride;
  switch (b->bits) {
    case 8: {
      const RGBQUAD& q = b->colours[p[x]];
      rgb[0] = q.rgbRed;
      rgb[1] = q.rgbGreen;
      rgb[2] = q.rgbBlue;
      break;
    }
    case 16: {
      // The low byte comes first, whatever the processor's own byte order.
      const uint32_t v = p[2 * x] | (p[2 * x + 1] << 8);
      if (b->rgb555) {
        rgb[0] = Expand5((v >> 10) & 31);
        rgb[1] = Expand5((v >> 5) & 31);
      } else {
        rgb[0] = Expand5(v >> 11);
        rgb[1] = Expand6((v >> 5) & 63);
      }
      rgb[2] = Expand5(v & 31);
      break;
    }
    default: {
      const uint8_t* q = p + static_cast<int64_t>(x) * (b->bits / 8);
      // Pixels of 24 and 32 bits are stored blue, green, red.
      rgb[0] = q[2];
      rgb[1] = q[1];
      rgb[2] = q[0];
      break;
    }
  }
}

// Picks the entry with the smallest squared distance, from the palette when there is one and
// otherwise from the surface's own colours. On a tie the lower index wins, and an empty palette
// gives 0.
uint8_t Nearest(const RavPlatformBitmap* b, HPALETTE palette, const uint8_t rgb[3]) {
  int32_t best = 0;
  int64_t bestDistance = INT64_MAX;
  // The index must fit in one byte, so palette entries past 256 are not considered.
  const int32_t n = palette != nullptr ? static_cast<int32_t>(std::min<size_t>(palette->entries.size(), 256)) : 256;
  for (int32_t i = 0; i < n; ++i) {
    int32_t r, g, bl;
    if (palette != nullptr) {
      r = palette->entries[i].peRed;
      g = palette->entries[i].peGreen;
      bl = palette->entries[i].peBlue;
    } else {
      r = b->colours[i].rgbRed;
      g = b->colours[i].rgbGreen;
      bl = b->colours[i].rgbBlue;
    }
    const int64_t d = (r - rgb[0]) * (r - rgb[0]) + (g - rgb[1]) * (g - rgb[1]) + (bl - rgb[2]) * (bl - rgb[2]);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

void WriteRGB(RavPlatformBitmap* b, HPALETTE palette, int32_t x, int32_t y, const uint8_t rgb[3]) {
  uint8_t* p = b->rows + static_cast<int64_t>(y) * b->stride;
  switch (b->bits) {
    case 8:
      p[x] = Nearest(b, palette, rgb);
      break;
    case 16: {
      // The low bits are cut off, not rounded: (255, 128, 0) becomes 0x7E00 in 5-5-5 and 0xFC00 in
      // 5-6-5.
      const uint32_t v = b->rgb555 ? ((rgb[0] >> 3) << 10) | ((rgb[1] >> 3) << 5) | (rgb[2] >> 3)
                                   : ((rgb[0] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[2] >> 3);
      p[2 * x] = static_cast<uint8_t>(v);
      p[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    default: {
      uint8_t* q = p + static_cast<int64_t>(x) * (b->bits / 8);
      q[0] = rgb[2];
      q[1] = rgb[1];
      q[2] = rgb[0];
      // The fourth byte is always written as 0, so no alpha is kept.
      if (b->bits == 32) q[3] = 0;
      break;
    }
  }
}

// Copies a w x h block between surfaces, clipped to both (and to the
// target's clip rectangle when given).
void CopyBlock(RavPlatformBitmap* target, HPALETTE palette, const RECT* clip, int64_t x, int64_t y, int64_t w,
               int64_t h, const RavPlatformBitmap* source, int64_t sx, int64_t sy) {
  // x - sx is where the source's column 0 lands on the target. With x 10, w 20, sx -5 and a source
  // 8 wide, left is 15 and right is 23, so exactly the 8 existing columns are copied.
  int64_t left = std::max<int64_t>({0, x, x - sx});
  int64_t top = std::max<int64_t>({0, y, y - sy});
  int64_t right = std::min<int64_t>({target->width, x + w, x - sx + source->width});
  int64_t bottom = std::min<int64_t>({target->height, y + h, y - sy + source->height});
  if (clip != nullptr) {
    left = std::max<int64_t>(left, clip->left);
    top = std::max<int64_t>(top, clip->top);
    right = std::min<int64_t>(right, clip->right);
    bottom = std::min<int64_t>(bottom, clip->bottom);
  }
  // Also keeps the byte count below from becoming negative when the clipped block is empty.
  if (left >= right || top >= bottom) return;
  // Two 8-bit surfaces count as the same format: their indices are copied as they are, without a
  // look at either colour table or the palette.
  const bool same = target->bits == source->bits && (target->bits != 16 || target->rgb555 == source->rgb555);
  for (int64_t ty = top; ty < bottom; ++ty) {
    const int64_t syy = ty - y + sy;
    if (same) {
      const int32_t bytes = target->bits / 8;
      std::memmove(target->rows + ty * target->stride + left * bytes,
                   source->rows + syy * source->stride + (left - x + sx) * bytes,
                   static_cast<size_t>((right - left) * bytes));
      continue;
    }
    for (int64_t tx = left; tx < right; ++tx) {
      uint8_t rgb[3];
      ReadRGB(source, static_cast<int32_t>(tx - x + sx), static_cast<int32_t>(syy), rgb);
      WriteRGB(target, palette, static_cast<int32_t>(tx), static_cast<int32_t>(ty), rgb);
    }
  }
}

// A surface view over a packed header and its rows (no copy); false for a
// format this layer does not draw.
bool ViewOf(const BITMAPINFO* info, const void* bits, RavPlatformBitmap* view) {
  if (info == nullptr) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // INT32_MIN is refused because the negation below would overflow.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
  if (h.biBitCount != 8 && h.biBitCount != 16 && h.biBitCount != 24 && h.biBitCount != 32) return false;
  if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return false;
  view->width = h.biWidth;
  view->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  view->bits = h.biBitCount;
  // A positive height means that the bottom row comes first in memory, a negative one the top row.
  view->bottomUp = h.biHeight > 0;
  const int32_t stride = Stride(view->width, view->bits);
  // The const is cast away only to fit the field, so a view may serve as a source but never as a
  // target. CreateDIBSection passes null here, as it needs just the format.
  view->block = static_cast<uint8_t*>(const_cast<void*>(bits));
  view->stride = view->bottomUp ? -stride : stride;
  // With 3 rows of 12 bytes, rows is block + 24 and the stride is -12, so row 2 lies at block + 0.
  view->rows = view->bottomUp && view->block != nullptr
                   ? view->block + static_cast<int64_t>(stride) * (view->height - 1)
                   : view->block;
  view->rgb555 = false;
  // Whatever follows the header, as measured by its own biSize: the bit masks or the colour table.
  const auto* base = reinterpret_cast<const uint8_t*>(info) + h.biSize;
  if (h.biBitCount == 16) {
    // The green mask alone decides: 0x3E0 is five bits wide and means 5-5-5, and any other mask is
    // taken as 5-6-5. Without masks, 16 bits are 5-5-5. The offset of 4 skips the red mask.
    uint32_t green = 0x3E0;
    if (h.biCompression == BI_BITFIELDS) std::memcpy(&green, base + 4, 4);
    view->rgb555 = green == 0x3E0;
  }
  if (h.biBitCount == 8) {
    // A count of 0 or above 256 stands for a full table, so the caller must then supply all 256
    // entries after the header.
    const uint32_t count = h.biClrUsed == 0 || h.biClrUsed > 256 ? 256 : h.biClrUsed;
    std::memcpy(view->colours, base, count * sizeof(RGBQUAD));
  }
  return true;
}

}  // namespace

// A null context answers for the screen, and an index other than these two answers 0.
int GetDeviceCaps(HDC dc, int index) {
  const bool screen = dc == nullptr || dc->screen;
  const int32_t bits = screen ? g_screenBits.load() : dc->bitsPixel;
  const int32_t caps = screen ? g_screenCaps.load() : dc->rasterCaps;
  switch (index) {
    case BITSPIXEL:
      return bits;
    case RASTERCAPS:
      return caps;
    default:
      return 0;
  }
}

// Leaves the 16-bit layout as it was; RavPlatformSetScreenFormat sets that and in turn leaves the
// raster caps alone. The surface itself is remade only at the next drawing call or lookup.
void RavPlatformSetScreenCaps(int32_t bitsPixel, int32_t rasterCaps) {
  g_screenBits = bitsPixel;
  g_screenCaps = rasterCaps;
}

void RavPlatformSetScreenFormat(int32_t bitsPixel, bool rgb555) {
  g_screenBits = bitsPixel;
  g_screen555 = rgb555;
}

void RavPlatformResetScreenCaps() {
  RavPlatformSetScreenCaps(32, RC_BITBLT);
  g_screen555 = false;
}

HDC CreateDCA(const char* driver, const char*, const char*, const void*) {
  // The name must match exactly, including its case.
  if (driver == nullptr || std::strcmp(driver, "DISPLAY") != 0) return nullptr;
  auto* dc = new (std::nothrow) RavPlatformDC;
  if (dc != nullptr) dc->screen = true;
  return dc;
}

BOOL DeleteDC(HDC dc) {
  if (dc == nullptr) return 0;
  // Only a context that owns its surface frees it. A bitmap put in with SelectObject still belongs
  // to the caller.
  if (dc->ownsSurface) delete dc->surface;
  delete dc;
  return 1;
}

HDC CreateCompatibleDC(HDC dc) {
  auto* m = new (std::nothrow) RavPlatformDC;
  if (m == nullptr) return nullptr;
  // Copied once, so a later change to the screen's caps does not reach this context.
  m->bitsPixel = GetDeviceCaps(dc, BITSPIXEL);
  m->rasterCaps = GetDeviceCaps(dc, RASTERCAPS);
  m->memory = true;
  return m;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
  if (bits != nullptr) *bits = nullptr;
  RavPlatformBitmap view;
  // Checks the header before anything is allocated, so an undrawable format answers null with bits
  // already cleared.
  if (!ViewOf(info, nullptr, &view)) return nullptr;
  RavPlatformBitmap* b = NewSurface(view.width, view.height, view.bits, view.rgb555);
  if (b == nullptr) return nullptr;
  std::memcpy(b->colours, view.colours, sizeof(b->colours));
  b->bottomUp = view.bottomUp;
  // NewSurface lays rows out top-down. Moving rows to the last row and negating the stride turns
  // the same memory bottom-up.
  if (b->bottomUp) {
    b->rows = b->block + static_cast<int64_t>(b->stride) * (b->height - 1);
    b->stride = -b->stride;
  }
  // The caller gets the lowest address, which for a bottom-up bitmap is its bottom row. The memory
  // lives as long as the bitmap.
  if (bits != nullptr) *bits = b->block;
  return b;
}

// Takes no ownership, and works on memory contexts only. Callers keep the returned bitmap and
// select it back before deleting their own.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
  if (dc == nullptr || !dc->memory) return nullptr;
  HBITMAP previous = dc->surface;
  dc->surface = bitmap;
  return previous;
}

HBITMAP GetCurrentObject(HDC dc, UINT type) {
  if (dc == nullptr || type != OBJ_BITMAP || !dc->memory) return nullptr;
  return dc->surface;
}

int GetObjectA(HBITMAP bitmap, int size, BITMAP* out) {
  if (bitmap == nullptr || out == nullptr || size < static_cast<int>(sizeof(BITMAP))) return 0;
  out->bmType = 0;
  out->bmWidth = bitmap->width;
  // The sign carries the row order: negative for top-down, as in the header the bitmap was made
  // from.
  out->bmHeight = bitmap->bottomUp ? bitmap->height : -bitmap->height;
  out->bmWidthBytes = bitmap->stride < 0 ? -bitmap->stride : bitmap->stride;
  out->bmPlanes = 1;
  out->bmBitsPixel = static_cast<WORD>(bitmap->bits);
  out->bmBits = bitmap->block;
  return static_cast<int>(sizeof(BITMAP));
}

// Contexts are not told, so a bitmap must be selected out of them first.
BOOL DeleteObject(HBITMAP bitmap) {
  delete bitmap;
  return bitmap != nullptr;
}
BOOL DeleteObject(HPALETTE palette) {
  delete palette;
  return palette != nullptr;
}
BOOL DeleteObject(HRGN region) {
  delete region;
  return region != nullptr;
}

// Nothing is ever queued, as each drawing call writes its pixels before it returns.
BOOL GdiFlush() { return 1; }

BOOL BitBlt(HDC target, int x, int y, int w, int h, HDC source, int sx, int sy, DWORD rop) {
  if (rop != SRCCOPY || w <= 0 || h <= 0) return 0;
  RavPlatformBitmap* to = SurfaceOf(target);
  RavPlatformBitmap* from = SurfaceOf(source);
  if (to == nullptr || from == nullptr || from->rows == nullptr) return 0;
  // Counted before clipping, so a copy that lies wholly outside the target counts too.
  if (target != nullptr) ++target->bitBlts;
  CopyBlock(to, target != nullptr ? target->palette : nullptr, target != nullptr && target->clipped ? &target->clip : nullptr,
            x, y, w, h, from, sx, sy);
  return 1;
}

int StretchDIBits(HDC target, int x, int y, int w, int h, int xSource, int ySource, int wSource, int hSource,
                  const void* bits, const BITMAPINFO* info, UINT, DWORD rop) {
  // Despite the name nothing is scaled: the two sizes must be equal.
  if (rop != SRCCOPY || w != wSource || h != hSource || w <= 0 || h <= 0 || bits == nullptr) return 0;
  RavPlatformBitmap view;
  if (!ViewOf(info, bits, &view)) return 0;
  RavPlatformBitmap* to = SurfaceOf(target);
  if (to == nullptr) return 0;
  if (target != nullptr) ++target->stretchBlits;
  // Source rows counted from the bitmap's bottom: the block's top row.
  const int64_t top = static_cast<int64_t>(view.height) - ySource - h;
  // The source row is now counted from the top: with a height of 100, ySource 10 and h 20 it is
  // 70, so rows 70 to 89 are copied and the bottom 10 are left out.
  CopyBlock(to, target != nullptr ? target->palette : nullptr, target != nullptr && target->clipped ? &target->clip : nullptr,
            x, y, w, h, &view, xSource, top);
  // The full height is returned even when clipping left out some of the rows.
  return h;
}

int SetICMMode(HDC dc, int mode) {
  if (dc == nullptr) return 0;
  // A query returns the stored mode itself, while setting one returns 1 for success.
  if (mode == ICM_QUERY) return dc->icmMode;
  if (mode != ICM_ON && mode != ICM_OFF) return 0;
  dc->icmMode = mode;
  return 1;
}

COLORREF GetPixel(HDC dc, int x, int y) { return RavPlatformReadPixel(SurfaceOf(dc), x, y); }

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
  RavPlatformBitmap* b = SurfaceOf(dc);
  if (b == nullptr || b->rows == nullptr || x < 0 || y < 0 || x >= b->width || y >= b->height) return CLR_INVALID;
  const uint8_t rgb[3] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                          static_cast<uint8_t>(colour >> 16)};
  WriteRGB(b, dc != nullptr ? dc->palette : nullptr, x, y, rgb);
  // Returns the colour as stored, which may differ from the one asked for: a red of 18 on a 5-6-5
  // surface reads back as 16.
  return RavPlatformReadPixel(b, x, y);
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (palette == nullptr || palette->palVersion != 0x300 || palette->palNumEntries == 0) return nullptr;
  auto* p = new (std::nothrow) RavPlatformPalette;
  if (p == nullptr) return nullptr;
  p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return p;
}

// The palette is only borrowed. Drawing to an 8-bit surface uses it to choose indices, so it must
// not be deleted while selected.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  if (dc == nullptr) return nullptr;
  HPALETTE previous = dc->palette;
  dc->palette = palette;
  return previous;
}

// Reports the number of entries and maps nothing, as WriteRGB searches the palette for each pixel.
UINT RealizePalette(HDC dc) {
  return dc != nullptr && dc->palette != nullptr ? static_cast<UINT>(dc->palette->entries.size()) : 0;
}

// The corners are not put in order, so a rectangle with left >= right or top >= bottom clips away
// the whole of a copy.
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto* r = new (std::nothrow) RavPlatformRegion;
  if (r != nullptr) r->rect = RECT{left, top, right, bottom};
  return r;
}

int SelectClipRgn(HDC dc, HRGN region) {
  if (dc == nullptr) return 0;
  dc->clipped = region != nullptr;
  // The rectangle is copied, so the region may be deleted right after this. A null region turns
  // clipping off.
  if (region != nullptr) dc->clip = region->rect;
  return 2;  // a simple region
}

int SetMapMode(HDC dc, int mode) {
  if (dc == nullptr) return 0;
  const int previous = dc->mapMode;
  // Kept only to be handed back; no drawing call here reads it.
  dc->mapMode = mode;
  return previous;
}

COLORREF GetBkColor(HDC dc) { return dc != nullptr ? dc->background : 0xFFFFFF; }

void RavPlatformFillSolidRect(HDC dc, const RECT& rect, COLORREF colour) {
  RavPlatformBitmap* b = SurfaceOf(dc);
  if (dc != nullptr) ++dc->fills;
  if (b == nullptr || b->rows == nullptr) return;
  // Limits the rectangle to the surface. An empty or inverted one leaves the loops with nothing to
  // do, though it has been counted as a fill.
  const int64_t left = std::max<int64_t>(rect.left, 0), top = std::max<int64_t>(rect.top, 0);
  const int64_t right = std::min<int64_t>(rect.right, b->width), bottom = std::min<int64_t>(rect.bottom, b->height);
  const uint8_t rgb[3] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                          static_cast<uint8_t>(colour >> 16)};
  for (int64_t y = top; y < bottom; ++y)
    for (int64_t x = left; x < right; ++x)
      WriteRGB(b, dc != nullptr ? dc->palette : nullptr, static_cast<int32_t>(x), static_cast<int32_t>(y), rgb);
}

HDC RavPlatformCreateTargetDC(int32_t width, int32_t height, int32_t bits, bool rgb555) {
  RavPlatformBitmap* b = NewSurface(width, height, bits, rgb555);
  if (b == nullptr) return nullptr;
  auto* dc = new (std::nothrow) RavPlatformDC;
  if (dc == nullptr) {
    delete b;
    return nullptr;
  }
  // Starts as all ones: white at 16, 24 and 32 bits, index 255 at 8 bits.
  std::memset(b->block, 0xFF, b->storage.size());
  dc->bitsPixel = bits;
  dc->surface = b;
  // Makes DeleteDC free the surface along with the context.
  dc->ownsSurface = true;
  return dc;
}

void RavPlatformDeleteTargetDC(HDC dc) { DeleteDC(dc); }

HBITMAP RavPlatformSurfaceOf(HDC dc) { return SurfaceOf(dc); }

COLORREF RavPlatformReadPixel(const RavPlatformBitmap* b, int32_t x, int32_t y) {
  if (b == nullptr || b->rows == nullptr || x < 0 || y < 0 || x >= b->width || y >= b->height) return CLR_INVALID;
  uint8_t rgb[3];
  ReadRGB(b, x, y, rgb);
  // Red is in the lowest byte: (1, 2, 3) gives 0x030201.
  return rgb[0] | (rgb[1] << 8) | (static_cast<uint32_t>(rgb[2]) << 16);
}
