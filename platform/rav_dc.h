// Device contexts and drawing targets.  Linux has no display server to draw
// on here: a device context is a record of its capabilities (colour depth,
// raster capabilities) and, when it draws, of a pixel surface: its own (a
// target made by RavPlatformCreateTargetDC), the bitmap selected into it (a
// memory context) or the process-wide screen (a context made on "DISPLAY",
// and the null context).  The screen is headless: 32 bits deep by default
// and able to copy bitmaps; tests can change what it reports.
//
// Pixels move between surfaces of different bit counts through 8-bit RGB:
// a colour table or the 5-6-5 / 5-5-5 fields in (bits replicated), the
// nearest entry of the selected palette out for an 8-bit target.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rav_bitmap.h"
#include "platform/rav_types.h"

using COLORREF = uint32_t;  // 0x00BBGGRR
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

constexpr int BITSPIXEL = 12;
constexpr int RASTERCAPS = 38;
constexpr int32_t RC_BITBLT = 1;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr int ICM_OFF = 1;
constexpr int ICM_ON = 2;
constexpr int ICM_QUERY = 3;
constexpr int MM_TEXT = 1;
constexpr int RGN_COPY = 5;
constexpr UINT OBJ_BITMAP = 7;

// A pixel surface: rows top to bottom, stride bytes apart (negative for a
// bottom-up block viewed from its top row).
struct RavPlatformBitmap {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 32;
  bool rgb555 = false;  // 16 bits: 5-5-5 instead of 5-6-5
  int32_t stride = 0;
  uint8_t* rows = nullptr;
  uint8_t* block = nullptr;  // first byte of the pixel memory
  bool bottomUp = false;
  RGBQUAD colours[256] = {};
  std::vector<uint8_t> storage;
};
using HBITMAP = RavPlatformBitmap*;

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};
struct RavPlatformPalette {
  std::vector<PALETTEENTRY> entries;
};
using HPALETTE = RavPlatformPalette*;

struct RavPlatformRegion {
  RECT rect;
};
using HRGN = RavPlatformRegion*;

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
};

struct RavPlatformDC {
  int32_t bitsPixel = 32;
  int32_t rasterCaps = 1;  // RC_BITBLT
  bool screen = false;     // addresses the process-wide screen
  bool memory = false;     // a memory context: draws into its selected bitmap
  HBITMAP surface = nullptr;
  bool ownsSurface = false;
  HPALETTE palette = nullptr;
  int32_t icmMode = ICM_OFF;
  int32_t mapMode = MM_TEXT;
  bool clipped = false;
  RECT clip{0, 0, 0, 0};
  COLORREF background = 0xFFFFFF;
  // Counters that tests read.
  int32_t bitBlts = 0;
  int32_t stretchBlits = 0;
  int32_t fills = 0;
};
using HDC = RavPlatformDC*;

// The capability of index for dc (the screen when dc is null); 0 for an
// index this layer does not know.
int GetDeviceCaps(HDC dc, int index);

// What the screen reports from now on (tests); RavPlatformResetScreenCaps
// brings back the headless default (32 bits, 5-6-5 at 16).
void RavPlatformSetScreenCaps(int32_t bitsPixel, int32_t rasterCaps);
void RavPlatformSetScreenFormat(int32_t bitsPixel, bool rgb555);
void RavPlatformResetScreenCaps();

// "DISPLAY" gives a context on the screen; any other driver null.
HDC CreateDCA(const char* driver, const char* device, const char* output, const void* init);
BOOL DeleteDC(HDC dc);
HDC CreateCompatibleDC(HDC dc);
// A section over a packed header (8, 16, 24 or 32 bits, BI_RGB or
// BI_BITFIELDS); *bits receives the pixel memory.  Null for other headers.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
HBITMAP GetCurrentObject(HDC dc, UINT type);
int GetObjectA(HBITMAP bitmap, int size, BITMAP* out);
BOOL DeleteObject(HBITMAP bitmap);
BOOL DeleteObject(HPALETTE palette);
BOOL DeleteObject(HRGN region);
BOOL GdiFlush();

BOOL BitBlt(HDC target, int x, int y, int w, int h, HDC source, int sx, int sy, DWORD rop);
// 1:1 only (0 lines otherwise); ySource counts from the bitmap's bottom.
int StretchDIBits(HDC target, int x, int y, int w, int h, int xSource, int ySource, int wSource, int hSource,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
int SetICMMode(HDC dc, int mode);
COLORREF GetPixel(HDC dc, int x, int y);
// Answers the colour the surface keeps (bits replicated), CLR_INVALID
// outside it or without one.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);

HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
UINT RealizePalette(HDC dc);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
int SelectClipRgn(HDC dc, HRGN region);
int SetMapMode(HDC dc, int mode);
COLORREF GetBkColor(HDC dc);
void RavPlatformFillSolidRect(HDC dc, const RECT& rect, COLORREF colour);

// Test helpers: a target of a size and depth (8, 16, 24, 32; 5-5-5 at 16
// when asked) with its own surface, white; its surface; ICM on.
HDC RavPlatformCreateTargetDC(int32_t width, int32_t height, int32_t bits, bool rgb555);
void RavPlatformDeleteTargetDC(HDC dc);
HBITMAP RavPlatformSurfaceOf(HDC dc);
// Colour of a surface pixel (0x00BBGGRR), CLR_INVALID outside it.
COLORREF RavPlatformReadPixel(const RavPlatformBitmap* bitmap, int32_t x, int32_t y);
