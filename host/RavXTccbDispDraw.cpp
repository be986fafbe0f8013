// Drawing operations of the tiled-image display: pieces of the target are
// prepared in the buffer bitmap tile by tile through the converter slots
// and presented with Blit.
#include <algorithm>
#include <cstring>

#include "host/RavXTccbDisp.h"
#include "RavZ/foundation/RavZBlend.h"
#include "RavZ/foundation/RavZBlendKernels.h"
#include "RavZ/foundation/RavZRectList.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZZoomMapping.h"

namespace {

// Shared between ConvertOrBlend, which sets them before each blend converter call, and
// RavXBlendTableStretch. The converter's arguments carry sizes and skips but no target position,
// so the position travels here.
RavZRect g_blendSource;
RavZRect g_blendTarget;

// Scales above this draw through the stack path.
constexpr double kMaxBatchScale = 16.0;

// Treats a missing table like one without the needed data, so SelectBlend can test both with one
// call.
bool HasTable(const RavZLookUpTable* t, size_t bytes) { return t != nullptr && t->HasData(bytes); }

// Target span of a tile edge (columns and rows).
int32_t ColumnEdge(const RavZZoomMapping& z, int32_t c) { return z.MapColumnEdge(c); }
int32_t RowEdge(const RavZZoomMapping& z, int32_t r) { return z.MapEdge(r); }

}  // namespace

// There is one object for the process: each table-route selection in SelectBlend overwrites what
// RavXBlendTableStretch reads, so a blend must be selected again after another has been used.
RavZBlend& RavXDisplayBlend() {
  static RavZBlend blend;
  return blend;
}

void RavXSetBlendTileRects(const RavZRect& source, const RavZRect& target) {
  g_blendSource = source;
  g_blendTarget = target;
}

void RavXGetBlendTileRects(RavZRect* source, RavZRect* target) {
  if (source != nullptr) *source = g_blendSource;
  if (target != nullptr) *target = g_blendTarget;
}

// Blends the visible part of one tile onto the buffer. Source rows are taken as tightly packed,
// sourceWidth x 4 bytes each, and both destination sizes must be above zero because they are
// divisors; ConvertOrBlend skips empty spans before it calls.
RAVX_CLIP_STRETCH(RavXBlendTableStretch) {
  const RavZBlend* blend = &RavXDisplayBlend();
  const int32_t x0 = g_blendTarget.left, y0 = g_blendTarget.top;
  if (sourceWidth == destinationWidth) {
    for (int32_t r = 0; r < visibleHeight; ++r) {
      // Equal widths need no horizontal scaling, but the heights may still differ. With 256 source
      // rows on 128 target rows, skipY 10 and r 5 give row 15 * 256 / 128 = 30.
      const int32_t row = static_cast<int32_t>(static_cast<int64_t>(skipY + r) * sourceHeight / destinationHeight);
      BlendLine(blend, source + (static_cast<int64_t>(row) * sourceWidth + skipX) * 4,
                destination + static_cast<int64_t>(r) * stride, visibleWidth, x0, y0 + row);
    }
    return 0;
  }
  // Steps are 16.16 fixed point, rounded down, so the last index stays inside the tile. For 256
  // pixels on 384 the step is 43690, and the last column gives 383 * 43690 >> 16 = 255.
  const uint64_t stepY = (static_cast<uint64_t>(sourceHeight) << 16) / static_cast<uint64_t>(destinationHeight);
  const uint64_t stepX = (static_cast<uint64_t>(sourceWidth) << 16) / static_cast<uint64_t>(destinationWidth);
  const bool lineMode = IsLineMode(blend);
  // Starting at the skipped rows' share of the step makes a clipped tile pick the same source rows
  // as an unclipped one.
  uint64_t fy = stepY * static_cast<uint64_t>(skipY);
  for (int32_t r = 0; r < visibleHeight; ++r, fy += stepY) {
    const uint8_t* srow = source + static_cast<int64_t>(fy >> 16) * sourceWidth * 4;
    uint8_t* d = destination + static_cast<int64_t>(r) * stride;
    // In line mode the kernel gets the whole row with both widths and the skip, and does the
    // horizontal stepping itself; otherwise the loop below steps pixel by pixel.
    if (lineMode) {
      RavZBlendScaledLineRecord record{srow, d, visibleWidth, sourceWidth, destinationWidth, skipX, x0, y0 + r};
      BlendScaledLine(blend, &record);
      continue;
    }
    uint64_t fx = stepX * static_cast<uint64_t>(skipX);
    for (int32_t c = 0; c < visibleWidth; ++c, fx += stepX, d += 4) BlendPixel(blend, d, srow + (fx >> 16) * 4, d);
  }
  return 0;
}

// Picks the converter for a blend from the family bits 0x0F00 and group bits 0xF000 of its mode.
// On false the slots, display blend and published tables are unchanged, so the caller must not go
// on to blend with this object. The tables are checked before anything is stored.
bool RavXTccbDisp::SelectBlend(RavZBlend* blend) {
  if (blend == nullptr) return false;
  const int32_t m = blend->GetMode();
  const int32_t family = m & 0x0F00;
  const int32_t group = m & 0xF000;
  RavXClipStretchFunc chosen = nullptr;
  bool tableRoute = false;
  if (family != 0) {
    // Only the colour family without a group has a route; any other value
    // has no converter (a stale one would compose by another blend's rule).
    tableRoute = family == 0x0800 && group == 0;
  } else if (group >= 0x1000 && group <= 0x5000) {
    // Groups 0x1000 to 0x5000 map to slots 0 to 4; a mode in group 0x3000 takes slot 2. An empty
    // slot leaves chosen null and is refused below.
    chosen = m_slots.blendGroup[(group >> 12) - 1];
  } else if (group >= 0x6000 && group <= 0x9000) {
    tableRoute = true;
  }
  if (chosen == nullptr && !tableRoute) return false;
  // Tables the route reads: the channel tables for the table-driven groups
  // and the alpha weights.
  const bool channels = family == 0 && group >= 0x1000 && group <= 0x7000;
  // Groups 0x1000 to 0x7000 need three channel tables of 65536 bytes. Groups 0x8000 and 0x9000 and
  // the colour family pass with the alpha weights alone.
  if (channels && !(HasTable(blend->GetTable(0), 65536) && HasTable(blend->GetTable(1), 65536) &&
                    HasTable(blend->GetTable(2), 65536)))
    return false;
  if (!HasTable(blend->GetTable(3), 256 * sizeof(int32_t))) return false;
  if (tableRoute) {
    // The table converter has no blend argument, so the blend is copied to where that converter
    // looks for it.
    RavXDisplayBlend().CopyFrom(*blend);
    chosen = RavXBlendTableStretch;
  }
  m_slots.currentBlend = chosen;
  // Gives null for a missing table, which is possible for channel tables 0 to 2 in the modes that
  // did not require them above.
  auto data = [&](int i) -> const uint8_t* {
    const RavZLookUpTable* t = blend->GetTable(i);
    return t != nullptr ? t->GetData() : nullptr;
  };
  RavXSetBlendTables(m, data(0), data(1), data(2), reinterpret_cast<const int32_t*>(data(3)));
  return true;
}

// In direct mode the section holds device-format pixels, so GDI fills it through the memory
// context. In work-buffer mode the same memory holds 32-bit pixels at this stage, and a GDI fill
// would write the wrong format.
void RavXTccbDisp::FillBuffer(const RavZRect& a) {
  if (m_workBuffer) {
    FillWorkBuffer(a);
  } else {
    RavPlatformFillSolidRect(m_memoryDC, RECT{a.left, a.top, a.right, a.bottom}, m_backgroundColor);
  }
}

// Passing no blend means that, when composing, the alpha class of each tile decides how it is
// drawn.
int16_t RavXTccbDisp::ConvertLayer(const RavZRect& rect, RavZTccb* image, const RavZZoomMapping& zoom,
                                   RavZRect* outBuffer, RavZRect* outTarget, bool compose) {
  return ConvertOrBlend(rect, image, zoom, nullptr, outBuffer, outTarget, compose);
}

// Does not select a converter itself: SelectBlend must have succeeded for this same blend just
// before, or the tile would be composed with the converter and tables of another one.
int16_t RavXTccbDisp::BlendLayer(const RavZRect& rect, RavZTccb* image, const RavZZoomMapping& zoom, RavZBlend* blend,
                                 RavZRect* outBuffer, RavZRect* outTarget, bool compose) {
  // Mode 0x1001 composes by alpha; without a chosen converter so does any
  // other blend.
  if (blend == nullptr || blend->GetMode() == RAVZ_BLEND_OPAQUE || m_slots.currentBlend == nullptr)
    return ConvertOrBlend(rect, image, zoom, nullptr, outBuffer, outTarget, compose);
  return ConvertOrBlend(rect, image, zoom, blend, outBuffer, outTarget, compose);
}

// Prepares as much of rect as the buffer holds, starting at rect's top-left corner, which lands at
// buffer point (0, 0). The output rectangles tell the caller which part was done, so it can come
// back for the rest. They are emptied first and stay empty on failure.
int16_t RavXTccbDisp::ConvertOrBlend(const RavZRect& rect, RavZTccb* image, const RavZZoomMapping& zoom,
                                     RavZBlend* blend, RavZRect* outBuffer, RavZRect* outTarget, bool compose) {
  if (outBuffer != nullptr) outBuffer->SetEmpty();
  if (outTarget != nullptr) outTarget->SetEmpty();
  if (!m_initialized) return -1;
  if (rect.IsEmpty()) return 0;
  const int64_t cw = std::min<int64_t>(m_bufferWidth, int64_t{rect.right} - rect.left);
  const int64_t ch = std::min<int64_t>(m_bufferHeight, int64_t{rect.bottom} - rect.top);
  const RavZRect c(rect.left, rect.top, static_cast<int32_t>(rect.left + cw), static_cast<int32_t>(rect.top + ch));
  // A null image still counts as a layer: the background is painted and the full piece is
  // reported, so the loop in DrawLayersBlend can move on.
  if (image == nullptr) {
    const RavZRect a(0, 0, static_cast<int32_t>(cw), static_cast<int32_t>(ch));
    FillBuffer(a);
    if (outBuffer != nullptr) *outBuffer = a;
    if (outTarget != nullptr) *outTarget = c;
    return 0;
  }
  if (image->GetBytesPerPixel() != 4) return RAVZ_TCCB_ERR_PIXEL_SIZE;
  const int32_t tw = image->GetTileWidth(), th = image->GetTileHeight();
  RavZRect source;
  // Works back from the target piece to the source pixels covering it, and from those to the tiles
  // to visit.
  zoom.CoverRect(&source, c);
  const RavZRect tiles = image->RectToTileRect(source);
  const int32_t stride = m_buffer.GetStride();
  for (int32_t ty = tiles.top; ty < tiles.bottom; ++ty) {
    const int64_t y0 = RowEdge(zoom, image->TileYToY(ty));
    // The end of a tile is computed as the start of the next one, so rounding leaves neither gap
    // nor overlap between neighbours. A tile scaled down to no rows is skipped.
    const int64_t y1 = RowEdge(zoom, image->TileYToY(ty + 1));
    if (y1 <= y0) continue;
    for (int32_t tx = tiles.left; tx < tiles.right; ++tx) {
      const int64_t x0 = ColumnEdge(zoom, image->TileXToX(tx));
      const int64_t x1 = ColumnEdge(zoom, image->TileXToX(tx + 1));
      if (x1 <= x0) continue;
      const int64_t w = x1 - x0, h = y1 - y0;
      // Visible part inside C, in buffer coordinates.
      int64_t bx = x0 - c.left, by = y0 - c.top, skipX = 0, skipY = 0, vw = w, vh = h;
      // The overhang becomes a skip into the scaled tile. With c.left = 100 and a tile spanning 60
      // to 188, bx is -40, so skipX = 40, vw = 128 - 40 = 88 and bx = 0. The width must be reduced
      // before bx is cleared.
      if (bx < 0) {
        skipX = -bx;
        vw = w + bx;
        bx = 0;
      }
      if (by < 0) {
        skipY = -by;
        vh = h + by;
        by = 0;
      }
      vw = std::min(vw, cw - bx);
      vh = std::min(vh, ch - by);
      if (vw <= 0 || vh <= 0) continue;
      // The converters take 32-bit sizes, so a wider span cannot be handed to them.
      if (w > INT32_MAX || h > INT32_MAX) continue;
      RavZTccbPixelBlock block;
      const int16_t status = image->LockBlockRead(&block, tx, ty);
      if (status != 0) {
        // The rectangles are emptied so that a half-prepared piece is not taken for a finished
        // one. Earlier tiles have been unlocked by now.
        if (outBuffer != nullptr) outBuffer->SetEmpty();
        if (outTarget != nullptr) outTarget->SetEmpty();
        return status;
      }
      // The position is that of the whole tile in the target, even when its left or top part is
      // clipped away.
      RavXSetDisplayPosition(static_cast<int32_t>(x0), static_cast<int32_t>(y0));
      uint8_t* d = m_buffer.GetPixelAddress(static_cast<int32_t>(bx), static_cast<int32_t>(by));
      const uint8_t* px = block.m_address;
      const bool unclipped = skipX == 0 && skipY == 0 && vw == w && vh == h;
      const auto W = static_cast<int32_t>(w), H = static_cast<int32_t>(h);
      const auto sx = static_cast<int32_t>(skipX), sy = static_cast<int32_t>(skipY);
      const auto VW = static_cast<int32_t>(vw), VH = static_cast<int32_t>(vh);
      // Chooses the converter by what the tile needs: a copy for a whole tile at its own size, a
      // stretch for a whole scaled tile, and the clipping form, which also takes the skips, for
      // the rest.
      auto plain = [&] {
        if (unclipped) {
          if (W == tw && H == th) {
            m_slots.tileCopy(tw, th, px, d, stride);
          } else {
            m_slots.tileStretch(tw, th, px, W, H, d, stride);
          }
        } else {
          m_slots.clipStretch(sx, sy, VW, VH, tw, th, px, W, H, d, stride);
        }
      };
      // The bottom layer overwrites the buffer without looking at alpha, as what lies there is
      // left from an earlier piece.
      if (!compose) {
        plain();
      } else if (blend != nullptr) {
        // Must precede the converter call, which reads the unclipped target corner from these
        // rectangles.
        RavXSetBlendTileRects(RavZRect(image->TileXToX(tx), image->TileYToY(ty), image->TileXToX(tx) + tw,
                                       image->TileYToY(ty) + th),
                              RavZRect(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                                       static_cast<int32_t>(y1)));
        m_slots.currentBlend(sx, sy, VW, VH, tw, th, px, W, H, d, stride);
      } else {
        // Class 3 is converted without blending, class 2 leaves the lower layers as they are, and
        // other classes go through the alpha converter. A selected blend bypasses this test.
        const uint8_t kind = image->GetTileAlphaClass(tx, ty);
        if (kind == 3) {
          plain();
        } else if (kind != 2) {
          m_slots.clipStretchAlpha(sx, sy, VW, VH, tw, th, px, W, H, d, stride);
        }
      }
      // Nothing between the lock and this point returns or continues, so each successful lock is
      // matched here.
      image->UnlockBlock(&block, false);
    }
  }
  if (outBuffer != nullptr) *outBuffer = RavZRect(0, 0, static_cast<int32_t>(cw), static_cast<int32_t>(ch));
  if (outTarget != nullptr) *outTarget = c;
  return 0;
}

// Without blends, each image above the first is composed by alpha.
int16_t RavXTccbDisp::DrawLayers(HDC target, const RavZRect& rect, RavZTccb* const* images,
                                 const RavZZoomMapping* zooms, int32_t count) {
  return DrawLayersBlend(target, rect, images, zooms, nullptr, count);
}

// Keeps a list of target areas still to be drawn. Each round builds one buffer-sized piece from
// the bottom image up, presents it and removes it from the list. With a 512-pixel buffer a 1000 x
// 400 target takes a piece 512 wide and then one 488 wide. On failure, pieces already presented
// stay on the target.
int16_t RavXTccbDisp::DrawLayersBlend(HDC target, const RavZRect& rect, RavZTccb* const* images,
                                      const RavZZoomMapping* zooms, RavZBlend* const* blends, int32_t count) {
  if (!m_initialized) return -1;
  if (count <= 0 || rect.IsEmpty() || images == nullptr || zooms == nullptr) return 0;
  RavZRectList list(rect);
  int16_t status = 0;
  while (list.GetCount() > 0) {
    RavZRect q = list.GetHead();
    // GDI may still have queued operations on the section, and they must finish before the
    // converters write its memory directly.
    GdiFlush();
    RavZRect b, t;
    status = ConvertLayer(q, images[0], zooms[0], &b, &t, false);
    if (status != 0) break;
    for (int32_t i = 1; i < count; ++i) {
      RavZRect bi, ti;
      // Blend objects count only in work-buffer mode, and blends[0] is not used because the loop
      // starts at the second image. A blend that cannot be selected falls back to alpha.
      RavZBlend* blend = m_workBuffer && blends != nullptr ? blends[i] : nullptr;
      int16_t st;
      if (blend != nullptr && SelectBlend(blend)) {
        st = BlendLayer(t, images[i], zooms[i], blend, &bi, &ti, true);
      } else {
        st = ConvertLayer(t, images[i], zooms[i], &bi, &ti, true);
      }
      if (st != 0) {
        GdiFlush();
        return st;
      }
      // The piece shrinks to what each layer covered. Buffer and target rectangles are cut
      // together so that their corners keep matching.
      b &= bi;
      t &= ti;
    }
    const RavZRect piece = q & t;
    // A piece that covers nothing would never leave the list.
    if (piece.IsEmpty()) break;
    // Moves the piece from target to buffer coordinates: with t.left = 300 and b.left = 0, a piece
    // starting at 300 is read from column 0.
    Blit(target, piece, RavZPoint(piece.left + b.left - t.left, piece.top + b.top - t.top));
    list.Exclude(piece);
  }
  GdiFlush();
  return status;
}

// Mode 0 draws the image over the whole rect. Other modes clip it to the image's valid area, and
// mode 1 also paints the remainder with the background, even when drawing the image failed.
int16_t RavXTccbDisp::DrawImage(HDC target, const RavZRect& rect, RavZTccb* image, const RavZZoomMapping* zoom) {
  if (!m_initialized) return -1;
  if (image == nullptr) {
    if (m_backgroundMode == 1) FillBackground(target, rect);
    return 0;
  }
  if (m_backgroundMode == 0) return DrawImageCore(target, rect, image, zoom);
  RavZRect valid = image->GetValidRect();
  // The valid area is in image pixels and has to be mapped before it can be compared with the
  // target rect.
  if (zoom != nullptr) valid = zoom->MapRect(valid);
  const int16_t status = DrawImageCore(target, rect & valid, image, zoom);
  if (m_backgroundMode == 1) {
    // Taking one rectangle out of another leaves at most four pieces, so the array is large
    // enough.
    RavZRect pieces[4];
    const int32_t n = RavZRectSubtract(pieces, rect, valid);
    for (int32_t i = 0; i < n; ++i) FillBackground(target, pieces[i]);
    GdiFlush();
  }
  return status;
}

int16_t RavXTccbDisp::DrawImageCore(HDC target, const RavZRect& rect, RavZTccb* image, const RavZZoomMapping* zoom) {
  if (!m_initialized) return -1;
  if (rect.IsEmpty() || image == nullptr) return 0;
  if (image->GetBytesPerPixel() != 4) return RAVZ_TCCB_ERR_PIXEL_SIZE;
  // 0x10000 is 1.0 in 16.16 fixed point. A mapping at that scale may still shift the image, so it
  // is passed on to DrawOneToOne.
  const bool zoomed = zoom != nullptr && zoom->GetFixedScale() != 0x10000;
  if (zoomed) {
    // Above 16 and wherever one scaled tile would not fit the 512 x 512
    // bitmap, the stack path draws it piece by piece.
    const double scale = zoom->GetScale();
    // A 256-pixel tile at scale 2 gives exactly 512 and stays on the batch path; at 2.5 it gives
    // 640 and goes to the stack path, which can clip inside a tile.
    if (scale > kMaxBatchScale || image->GetTileWidth() * scale > kBatchSize ||
        image->GetTileHeight() * scale > kBatchSize) {
      RavZTccb* one[1] = {image};
      const RavZZoomMapping copy(*zoom);
      return DrawLayers(target, rect, one, &copy, 1);
    }
  }
  const bool palette = (m_depthWord & 0x7FFF) == 8;
  if (palette) {
    // The previous palette is remembered and selected back after drawing, whether or not drawing
    // succeeded.
    m_savedPalette = SelectPalette(target, m_palette, 0);
    RealizePalette(target);
  }
  const int16_t status = zoomed ? DrawZoomed(target, rect, image, *zoom) : DrawOneToOne(target, rect, image, zoom);
  if (palette) {
    SelectPalette(target, m_savedPalette, 0);
    m_savedPalette = nullptr;
  }
  return status;
}

// Packs neighbouring scaled tiles into the buffer at their relative target positions and presents
// them as one batch. Tiles are converted whole and clipped to rect only when the batch is copied.
// A tile that cannot be locked does not stop the rest; the last such status is returned.
int16_t RavXTccbDisp::DrawZoomed(HDC target, const RavZRect& rect, RavZTccb* image, const RavZZoomMapping& zoom) {
  const int32_t tw = image->GetTileWidth(), th = image->GetTileHeight();
  RavZRect source;
  zoom.CoverRect(&source, rect);
  const RavZRect tiles = image->RectToTileRect(source);
  const int32_t stride = m_buffer.GetStride();
  int16_t failure = 0;
  bool empty = true;
  int64_t ox = 0, oy = 0, bw = 0, bh = 0;
  auto flush = [&] {
    const RavZRect batch(static_cast<int32_t>(ox), static_cast<int32_t>(oy), static_cast<int32_t>(ox + bw),
                         static_cast<int32_t>(oy + bh));
    const RavZRect p = batch & rect;
    if (!p.IsEmpty()) Blit(target, p, RavZPoint(static_cast<int32_t>(p.left - ox), static_cast<int32_t>(p.top - oy)));
    // The copy must be complete before the next batch overwrites the section.
    GdiFlush();
    empty = true;
    bw = bh = 0;
  };
  for (int32_t ty = tiles.top; ty < tiles.bottom; ++ty) {
    const int64_t y0 = RowEdge(zoom, image->TileYToY(ty));
    const int64_t y1 = RowEdge(zoom, image->TileYToY(ty + 1));
    for (int32_t tx = tiles.left; tx < tiles.right; ++tx) {
      const int64_t x0 = ColumnEdge(zoom, image->TileXToX(tx));
      const int64_t x1 = ColumnEdge(zoom, image->TileXToX(tx + 1));
      const int64_t w = x1 - x0, h = y1 - y0;
      int64_t lx = 0, ly = 0;
      if (empty) {
        ox = x0;
        oy = y0;
      } else {
        lx = x0 - ox;
        ly = y0 - oy;
        // A tile left of or above the batch origin, or past the bitmap, starts a new batch, and so
        // does one that makes the area too large. With a 256 x 256 buffer and 200 x 200 scaled
        // tiles, two side by side need 400 * 200 = 80000 pixels against 65536, so the first is
        // flushed. A batch may be wider than the buffer side as long as its area fits.
        if (lx < 0 || ly < 0 || lx + w > kBatchSize || ly + h > kBatchSize ||
            (lx + w) * (ly + h) > int64_t{m_bufferWidth} * m_bufferHeight) {
          flush();
          ox = x0;
          oy = y0;
          lx = ly = 0;
        }
      }
      empty = false;
      // A span beyond the bitmap (scale bounded above, so only a fault) is
      // not drawn.
      if (w > 0 && h > 0 && lx + w <= kBatchSize && ly + h <= kBatchSize) {
        RavZTccbPixelBlock block;
        const int16_t status = image->LockBlockRead(&block, tx, ty);
        if (status != 0) {
          failure = status;
        } else {
          RavXSetDisplayPosition(static_cast<int32_t>(x0), static_cast<int32_t>(y0));
          m_slots.tileStretch(tw, th, block.m_address, static_cast<int32_t>(w), static_cast<int32_t>(h),
                              m_buffer.GetPixelAddress(static_cast<int32_t>(lx), static_cast<int32_t>(ly)), stride);
          image->UnlockBlock(&block, false);
        }
      }
      bw = std::max(bw, lx + w);
      bh = std::max(bh, ly + h);
    }
  }
  // The last batch has no following tile to push it out.
  if (!empty) flush();
  return failure;
}

// Draws at the image's own size in blocks of whole tiles, each as large as the buffer allows.
// Clipping happens when a block is presented, so tiles are copied without skips.
int16_t RavXTccbDisp::DrawOneToOne(HDC target, const RavZRect& rect, RavZTccb* image, const RavZZoomMapping* zoom) {
  const int32_t tw = image->GetTileWidth(), th = image->GetTileHeight();
  const RavZRect s = zoom != nullptr ? zoom->UnmapRect(rect) : rect;
  if (s.IsEmpty()) return 0;
  int32_t c0, r0, c1, r1, ox, oy;
  image->PointToTile(s.left, s.top, &c0, &r0, &ox, &oy);
  // The right and bottom edges are exclusive, so the last pixel is looked up: with 256-pixel tiles
  // and s.right = 512, pixel 511 lies in tile 1, whereas 512 would add a third column. The offsets
  // in ox and oy are not needed.
  image->PointToTile(s.right - 1, s.bottom - 1, &c1, &r1, &ox, &oy);
  const int64_t nx = int64_t{c1} - c0 + 1, ny = int64_t{r1} - r0 + 1;
  const int64_t perX = std::min<int64_t>(m_bufferWidth / tw, nx), perY = std::min<int64_t>(m_bufferHeight / th, ny);
  // The buffer was sized from the sample given to Init, so an image with larger tiles may not fit
  // even one. The area is then painted with the background.
  if (perX <= 0 || perY <= 0) {
    FillBackground(target, rect);
    return 0;
  }
  // The shift from image to target pixels. With rect.left = 20 and s.left = 300 it is -280, so
  // tile 1 of width 256 starts at -24 and the piece at 20 is read from buffer column 44, which is
  // 300 - 256.
  const int64_t dx = int64_t{rect.left} - s.left, dy = int64_t{rect.top} - s.top;
  int16_t failure = 0;
  for (int64_t row = 0; row < ny; row += perY) {
    const int64_t rows = std::min(perY, ny - row);
    for (int64_t col = 0; col < nx; col += perX) {
      const int64_t cols = std::min(perX, nx - col);
      const int64_t fc = c0 + col, fr = r0 + row;
      const int16_t st = ConvertTileBlock(image, tw, th, static_cast<int32_t>(cols), static_cast<int32_t>(rows),
                                          static_cast<int32_t>(fc), static_cast<int32_t>(fr));
      if (st != 0) failure = st;
      const int64_t left = fc * tw + dx, top = fr * th + dy;
      // Clamping keeps far-off edges from wrapping into the visible range. The buffer point below
      // uses the unclamped left and top, so it stays exact.
      const RavZRect block(static_cast<int32_t>(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX)),
                           static_cast<int32_t>(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX)),
                           static_cast<int32_t>(std::clamp<int64_t>(left + cols * tw, INT32_MIN, INT32_MAX)),
                           static_cast<int32_t>(std::clamp<int64_t>(top + rows * th, INT32_MIN, INT32_MAX)));
      const RavZRect piece = block & rect;
      if (!piece.IsEmpty())
        Blit(target, piece, RavZPoint(static_cast<int32_t>(piece.left - left), static_cast<int32_t>(piece.top - top)));
      GdiFlush();
    }
  }
  return failure;
}

// The caller must keep columns x tileWidth and rows x tileHeight within the buffer, as there is no
// check here; DrawOneToOne does so by dividing the buffer sides by the tile size.
int16_t RavXTccbDisp::ConvertTileBlock(RavZTccb* image, int32_t tileWidth, int32_t tileHeight, int32_t columns,
                                       int32_t rows, int32_t firstColumn, int32_t firstRow) {
  int16_t failure = 0;
  const int32_t stride = m_buffer.GetStride();
  for (int32_t j = 0; j < rows; ++j) {
    for (int32_t i = 0; i < columns; ++i) {
      const RavZRect area(i * tileWidth, j * tileHeight, (i + 1) * tileWidth, (j + 1) * tileHeight);
      RavZTccbPixelBlock block;
      const int16_t status = image->LockBlockRead(&block, firstColumn + i, firstRow + j);
      if (status != 0) {
        failure = status;
        // The buffer still holds an earlier block, so an unreadable tile is painted over to keep
        // old pixels from being presented. No block was locked, hence no unlock.
        FillBuffer(area);
        continue;
      }
      m_slots.tileCopy(tileWidth, tileHeight, block.m_address, m_buffer.GetPixelAddress(area.left, area.top), stride);
      image->UnlockBlock(&block, false);
    }
  }
  return failure;
}
