/*
 * Writes small GIF files with giflib and reads GIF files back into plain index and palette arrays.
 * RavTestWriteGif takes every pixel from RavTestGifPattern, so a test can call the same function
 * to work out what a decoder should deliver. RavTestSlurpGif lets giflib do the decoding and
 * copies out the first image. Both answer false when giflib refuses a step they depend on.
 */
#include "support/RavTestGif.h"

#include <gif_lib.h>

#include <cstring>

// Given indices replace the pattern in frame 0 only and must cover width × height pixels. With 16
// colours, pixel (3, 2) of frame 1 is (21 + 26 + 2 + 5) % 16 = 6.
uint8_t RavTestGifPattern(const RavTestGifLayout& layout, int32_t x, int32_t y, int32_t f) {
  if (f == 0 && !layout.indices.empty()) return layout.indices[static_cast<size_t>(y) * layout.width + x];
  return static_cast<uint8_t>((x * 7 + y * 13 + (x * y) / 3 + f * 5) % layout.colours);
}

bool RavTestWriteGif(const std::string& path, const RavTestGifLayout& layout) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (gif == nullptr) return false;
  std::vector<GifColorType> colours(static_cast<size_t>(layout.colours));
  for (int32_t i = 0; i < layout.colours; ++i) {
    // The casts wrap, so every entry fits a byte: entry 10 is 31, 245, 114.
    colours[static_cast<size_t>(i)] = {static_cast<GifByteType>(i * 3 + 1), static_cast<GifByteType>(255 - i),
                                       static_cast<GifByteType>((i * 37) & 255)};
  }
  // giflib answers null for a count that is not a power of two; ok then skips the output while the
  // cleanup below still runs.
  ColorMapObject* map = GifMakeMapObject(layout.colours, colours.data());
  bool ok = map != nullptr;
  // The version goes out with the screen descriptor, so it must be chosen first. Graphic control
  // blocks belong to GIF89a.
  EGifSetGifVersion(gif, layout.transparentIndex >= 0);
  ok = ok && EGifPutScreenDesc(gif, layout.width, layout.height, 8, 0, layout.globalMap ? map : nullptr) == GIF_OK;
  std::vector<GifPixelType> line(static_cast<size_t>(layout.width));
  for (int32_t f = 0; ok && f < layout.frames; ++f) {
    if (layout.transparentIndex >= 0) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = DISPOSE_DO_NOT;
      gcb.TransparentColor = layout.transparentIndex;
      GifByteType block[4];
      const size_t n = EGifGCBToExtension(&gcb, block);
      ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), block) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, layout.width, layout.height, layout.interlaced,
                                layout.globalMap ? nullptr : map) == GIF_OK;
    // giflib stores lines in the order they are handed over, so interlaced rows must already come
    // in the four-pass order: for height 5 that is 0, 4, 2, 1, 3.
    std::vector<int32_t> order;
    if (layout.interlaced) {
      const int32_t starts[4] = {0, 4, 2, 1};
      const int32_t steps[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p) {
        for (int32_t y = starts[p]; y < layout.height; y += steps[p]) order.push_back(y);
      }
    } else {
      for (int32_t y = 0; y < layout.height; ++y) order.push_back(y);
    }
    for (const int32_t y : order) {
      for (int32_t x = 0; x < layout.width; ++x) line[static_cast<size_t>(x)] = RavTestGifPattern(layout, x, y, f);
      if (!ok || EGifPutLine(gif, line.data(), layout.width) != GIF_OK) {
        // The break leaves only the row loop; the cleared flag ends the frame loop.
        ok = false;
        break;
      }
    }
  }
  GifFreeMapObject(map);
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  return ok;
}

bool RavTestSlurpGif(const std::string& path, RavTestGifImage& image) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return false;
  bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  if (ok) {
    const SavedImage& first = gif->SavedImages[0];
    image.width = first.ImageDesc.Width;
    image.height = first.ImageDesc.Height;
    image.imageCount = gif->ImageCount;
    const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    // Copied because DGifCloseFile frees the raster.
    image.indices.assign(first.RasterBits, first.RasterBits + n);
    const ColorMapObject* map = first.ImageDesc.ColorMap != nullptr ? first.ImageDesc.ColorMap : gif->SColorMap;
    image.palette.clear();
    for (int i = 0; map != nullptr && i < map->ColorCount; ++i) {
      image.palette.push_back(map->Colors[i].Red);
      image.palette.push_back(map->Colors[i].Green);
      image.palette.push_back(map->Colors[i].Blue);
    }
    GraphicsControlBlock gcb{};
    // Fails when the first image has no graphic control block; transparentIndex then keeps the
    // value it came in with.
    if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) image.transparentIndex = gcb.TransparentColor;
  }
  DGifCloseFile(gif, &error);
  return ok;
}
