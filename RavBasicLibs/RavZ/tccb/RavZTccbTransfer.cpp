// Transfers between tiled buffers.  The unscaled copy and blend walk the
// rectangle in pieces that each lie inside one source tile and one
// destination tile and move them with block copies between the two tile
// planes; everything else goes line by line through sequential readers and
// writers, whose line write operation decides how a written line meets what
// the destination holds.
#include "RavZ/tccb/RavZTccbTransfer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "RavZ/color/RavZTransferCurve.h"
#include "RavZ/foundation/RavZCPU.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZColorBlendTables.h"
#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/foundation/RavZPixel64.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbCombineLine.h"
#include "RavZ/tccb/RavZTccbSequential.h"
#include "RavZ/tccb/RavZTccbSequentialHolder.h"
#include "RavZ/tccb/RavZZoomMapping.h"

namespace {

// Line write operation of mode 1 in the sampler: a plain copy.
constexpr int32_t kOpPlainCopy = 2;
// Widest sampled row: a writer cannot hold a band of wider 4-byte lines.
constexpr int64_t kMaxSampledWidth = int64_t{1} << 28;

// --- blend rows -------------------------------------------------------------

template <class PixelFn>
void ForEachPixel(const void* source, int32_t width, int32_t sourceSkip, void* destination, int32_t height,
                  int32_t destinationSkip, PixelFn fn) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x, s += 4, d += 4) fn(s, d);
    s += sourceSkip;
    d += destinationSkip;
  }
}

inline void MMXPixel(const uint8_t* s, uint8_t* d) {
  const uint32_t a = s[3];
  if (a == 0) return;
  if (a == 255) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    return;
  }
  for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((a * s[k] + (255 - a) * d[k]) >> 8);
}

// --- block copies -----------------------------------------------------------

// A block copy's rectangle clipped to both planes: the source part inside
// its plane, moved to the destination point and clipped to that plane.
struct Clip {
  int64_t sx, sy, dx, dy, w, h;
};

bool ClipBlock(int64_t sw, int64_t sh, int64_t left, int64_t top, int64_t right, int64_t bottom, int64_t dw,
               int64_t dh, int64_t dx, int64_t dy, Clip* out) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return false;
  int64_t l = std::max<int64_t>(left, 0);
  int64_t t = std::max<int64_t>(top, 0);
  int64_t r = std::min(right, sw);
  int64_t b = std::min(bottom, sh);
  if (r <= l || b <= t) return false;
  int64_t x = dx + (l - left);
  int64_t y = dy + (t - top);
  if (x < 0) {
    l -= x;
    x = 0;
  }
  if (y < 0) {
    t -= y;
    y = 0;
  }
  const int64_t w = std::min(r - l, dw - x);
  const int64_t h = std::min(b - t, dh - y);
  if (w <= 0 || h <= 0) return false;
  *out = Clip{l, t, x, y, w, h};
  return true;
}

void CopyBlock(const void* source, int64_t sw, void* destination, int64_t dw, const Clip& c, int64_t bpp) {
  const auto* s = static_cast<const uint8_t*>(source) + (c.sy * sw + c.sx) * bpp;
  auto* d = static_cast<uint8_t*>(destination) + (c.dy * dw + c.dx) * bpp;
  const auto bytes = static_cast<size_t>(c.w * bpp);
  for (int64_t k = 0; k < c.h; ++k, s += sw * bpp, d += dw * bpp) std::memcpy(d, s, bytes);
}

// --- shared pieces of the transfers -------------------------------------------

bool TransferOverlap(const RavZRect& a, const RavZRect& b) {
  return static_cast<int64_t>(a.left) < b.right && static_cast<int64_t>(b.left) < a.right &&
         static_cast<int64_t>(a.top) < b.bottom && static_cast<int64_t>(b.top) < a.bottom;
}

// The destination rectangle of a source rectangle moved to point; false when
// it leaves the 32-bit range.
bool MovedRect(const RavZRect& r, const RavZPoint& p, RavZRect* out) {
  const int64_t right = static_cast<int64_t>(p.x) + (static_cast<int64_t>(r.right) - r.left);
  const int64_t bottom = static_cast<int64_t>(p.y) + (static_cast<int64_t>(r.bottom) - r.top);
  if (right > INT32_MAX || bottom > INT32_MAX) return false;
  *out = RavZRect(p.x, p.y, static_cast<int32_t>(right), static_cast<int32_t>(bottom));
  return true;
}

// A temporary copy of the source rectangle for an overlapping transfer
// within one buffer: it shares the rectangle's tiles, so it costs only their
// table entries.
RavZTccb* TemporaryCopy(RavZTccb* source, const RavZRect& rect) { return source->CreateCopyRect(rect, -1, 0, nullptr); }

// Steps the progress by one; true when it reports a cancel.
bool Step(RavZProgress* progress) {
  if (progress == nullptr) return false;
  progress->SetPos(1, true);
  return progress->IsCanceled();
}

// The tile-wise walk shared by the copy and the blend.  For every piece
// that lies in one source tile and one destination tile, piece(source tile,
// destination tile, clip in tile coordinates) runs with both tiles locked.
// Returns 0, 1 when cancelled, or the status of a failed tile lock.
template <class PieceFn>
int16_t WalkTiles(RavZTccb* src, const RavZRect& sr, RavZTccb* dst, const RavZRect& dr, bool mayReplace,
                  RavZProgress* progress, PieceFn piece) {
  const int64_t stw = src->GetTileWidth();
  const int64_t sth = src->GetTileHeight();
  const int64_t dtw = dst->GetTileWidth();
  const int64_t dth = dst->GetTileHeight();
  const int64_t ox = static_cast<int64_t>(dr.left) - sr.left;
  const int64_t oy = static_cast<int64_t>(dr.top) - sr.top;
  const RavZRect tiles = src->RectToTileRect(sr);
  const int64_t runs = (static_cast<int64_t>(tiles.right) - tiles.left) * (static_cast<int64_t>(tiles.bottom) - tiles.top);
  if (progress != nullptr) progress->Begin(static_cast<int32_t>(std::min<int64_t>(runs, INT32_MAX)));

  int16_t st = 0;
  for (int64_t y0 = sr.top; y0 < sr.bottom && st == 0;) {
    const int64_t sty = RavZTccbFloorDiv(y0, sth);
    const int64_t y1 = std::min<int64_t>(sr.bottom, (sty + 1) * sth);
    for (int64_t x0 = sr.left; x0 < sr.right && st == 0;) {
      const int64_t stx = RavZTccbFloorDiv(x0, stw);
      const int64_t x1 = std::min<int64_t>(sr.right, (stx + 1) * stw);
      if (Step(progress)) {
        st = 1;
        break;
      }
      RavZTccbPixelBlock sb;
      st = src->LockBlockRead(&sb, static_cast<int32_t>(stx), static_cast<int32_t>(sty));
      if (st != 0) break;
      for (int64_t v0 = y0 + oy; v0 < y1 + oy && st == 0;) {
        const int64_t dty = RavZTccbFloorDiv(v0, dth);
        const int64_t v1 = std::min(y1 + oy, (dty + 1) * dth);
        for (int64_t u0 = x0 + ox; u0 < x1 + ox && st == 0;) {
          const int64_t dtx = RavZTccbFloorDiv(u0, dtw);
          const int64_t u1 = std::min(x1 + ox, (dtx + 1) * dtw);
          // A piece covering its whole destination tile need not read it.
          const bool whole = mayReplace && u0 == dtx * dtw && u1 == (dtx + 1) * dtw && v0 == dty * dth &&
                             v1 == (dty + 1) * dth;
          RavZTccbPixelBlock db;
          st = dst->LockBlockWrite(&db, static_cast<int32_t>(dtx), static_cast<int32_t>(dty), whole);
          if (st != 0) break;
          const Clip c{u0 - ox - stx * stw, v0 - oy - sty * sth, u0 - dtx * dtw, v0 - dty * dth, u1 - u0, v1 - v0};
          piece(sb.m_address, db.m_address, c);
          st = dst->UnlockBlock(&db, true);
          u0 = u1;
        }
        v0 = v1;
      }
      const int16_t su = src->UnlockBlock(&sb, false);
      if (st == 0) st = su;
      x0 = x1;
    }
    y0 = y1;
  }
  if (progress != nullptr) progress->End();
  return st;
}

// The mode's line write operation of the sampler (no blend object).
int32_t SamplerOp(int32_t mode) {
  switch (mode) {
    case 1:
      return kOpPlainCopy;
    case 2:
      return RAVZ_TCCB_OP_BLEND_OVER;
    case 3:
      return RAVZ_TCCB_OP_MUL_ALPHA;
    default:
      return RAVZ_TCCB_OP_COPY;
  }
}

// Pixels from which a conversion makes its channel tables (65536 pixels'
// worth of curve evaluations).
constexpr int64_t kTableConversionPixels = 65536;

void ConvertByTables(uint8_t* out, const unsigned char* pixels, int64_t count, const uint8_t* tables) {
  for (int64_t i = 0; i < count; ++i, out += 4, pixels += 8) {
    _RAVZPIXEL64 p;
    std::memcpy(p.ch, pixels, sizeof p.ch);
    for (uint32_t k = 0; k < 4; ++k) out[k] = tables[k * 65536 + p.ch[k]];
  }
}

const RavZZoomMapping& IdentityMapping() {
  static const RavZZoomMapping identity;
  return identity;
}

int32_t ClampIndex(int64_t v, int64_t max) { return static_cast<int32_t>(v < 0 ? 0 : (v > max ? max : v)); }

// Nearest-neighbour resampling of the source into destinationRect through m,
// written with the line operation op (and opObject) and merge mode merge.
int16_t Sample(RavZTccb* src, RavZTccb* dst, const RavZRect& dr, const RavZZoomMapping& m, int32_t op,
               uint8_t merge, void* opObject, RavZProgress* progress) {
  RavZRect sr;
  m.CoverRect(&sr, dr);
  const int64_t dw = static_cast<int64_t>(dr.right) - dr.left;
  const int64_t dh = static_cast<int64_t>(dr.bottom) - dr.top;
  int16_t st = 0;
  {
    RavZTccbSequentialHolder reader(src, src->OpenSequential(sr, false, 0, false, RAVZ_TCCB_OP_COPY, nullptr, nullptr));
    RavZTccbSequentialHolder writer(dst, dst->OpenSequential(dr, true, merge, false, op, nullptr, opObject));
    std::unique_ptr<uint32_t[]> row;
    std::unique_ptr<int32_t[]> columns;
    if (reader.m_sequential == nullptr || writer.m_sequential == nullptr) {
      st = RAVZ_TCCB_ERR_SEQUENTIAL;
    } else if (dw > kMaxSampledWidth) {
      st = RAVZ_TCCB_ERR_ALLOC;
    } else {
      row.reset(new (std::nothrow) uint32_t[static_cast<size_t>(dw)]);
      columns.reset(new (std::nothrow) int32_t[static_cast<size_t>(dw)]);
      if (!row || !columns) st = RAVZ_TCCB_ERR_ALLOC;
    }
    if (st == 0) {
      const int64_t maxX = static_cast<int64_t>(sr.right) - sr.left - 1;
      const int64_t maxY = static_cast<int64_t>(sr.bottom) - sr.top - 1;
      for (int64_t j = 0; j < dw; ++j) {
        const int64_t a = dr.left + j - m.GetRoundedOffsetX();
        columns[j] = ClampIndex(static_cast<int64_t>(m.UnmapCoordinate(RavZTccbSaturate(a))) - sr.left, maxX);
      }
      if (progress != nullptr) progress->Begin(static_cast<int32_t>(std::min<int64_t>(dh, INT32_MAX)));
      const uint32_t* line = nullptr;
      int64_t current = -1;
      for (int64_t i = 0; i < dh; ++i) {
        if (Step(progress)) {
          st = 1;
          break;
        }
        const int64_t a = dr.top + i - m.GetRoundedOffsetY();
        const int64_t sy = ClampIndex(static_cast<int64_t>(m.UnmapCoordinate(RavZTccbSaturate(a))) - sr.top, maxY);
        while (current < sy) {
          line = reinterpret_cast<const uint32_t*>(reader.m_sequential->GetLinePointer());
          if (line == nullptr) break;
          ++current;
        }
        if (line == nullptr) {
          st = RAVZ_TCCB_ERR_SEQUENTIAL;
          break;
        }
        for (int64_t j = 0; j < dw; ++j) row[j] = line[columns[j]];
        st = writer.m_sequential->PutLine(row.get());
        if (st != 0) break;
      }
      if (progress != nullptr) progress->End();
    }
    if (writer.m_sequential != nullptr) {
      const int16_t closed = dst->CloseSequential(writer.m_sequential);
      writer.m_sequential = nullptr;
      if (st == 0) st = closed;
    }
  }
  dst->ExpandValidRect(dr);
  return st;
}

}  // namespace

// --- row routines ---------------------------------------------------------------

void RavZBlendRowTable(const void* source, int32_t width, int32_t sourceSkip, void* destination, int32_t height,
                       int32_t destinationSkip) {
  ForEachPixel(source, width, sourceSkip, destination, height, destinationSkip, [](const uint8_t* s, uint8_t* d) {
    const uint32_t a = s[3];
    const uint16_t* pa = RavZProductTable + a * 256;
    const uint16_t* pb = RavZProductTable + (255 - a) * 256;
    for (int k = 0; k < 3; ++k) d[k] = RavZDiv255CeilTable[pa[s[k]] + pb[d[k]]];
  });
}

void RavZBlendRowMMXPlain(const void* source, int32_t width, int32_t sourceSkip, void* destination, int32_t height,
                          int32_t destinationSkip) {
  ForEachPixel(source, width, sourceSkip, destination, height, destinationSkip, MMXPixel);
}

void RavZBlendRowMMX(const void* source, int32_t width, int32_t sourceSkip, void* destination, int32_t height,
                     int32_t destinationSkip) {
#if defined(__SSE2__)
  // RAV_SIMD=none (RavZForcePlainSIMD) turns every SSE2 kernel off.
  if (!RavZSemaphoreXUseSSE2()) {
    RavZBlendRowMMXPlain(source, width, sourceSkip, destination, height, destinationSkip);
    return;
  }
  // Two pixels per step, widened to 16-bit lanes: a s + (255 - a) d fits 16
  // bits unsigned.  Lanes of alpha 0 keep the destination, lanes of alpha
  // 255 take the source, and byte 3 always keeps the destination's alpha.
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  const __m128i zero = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  for (int32_t y = 0; y < height; ++y) {
    int32_t x = 0;
    for (; x + 2 <= width; x += 2, s += 8, d += 8) {
      const __m128i sv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
      const __m128i dv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d));
      const __m128i s16 = _mm_unpacklo_epi8(sv, zero);
      const __m128i d16 = _mm_unpacklo_epi8(dv, zero);
      // Each pixel's alpha in all four of its lanes.
      __m128i a16 = _mm_shufflelo_epi16(s16, 0xFF);
      a16 = _mm_shufflehi_epi16(a16, 0xFF);
      const __m128i mixed = _mm_srli_epi16(
          _mm_add_epi16(_mm_mullo_epi16(s16, a16), _mm_mullo_epi16(d16, _mm_sub_epi16(c255, a16))), 8);
      const __m128i take = _mm_cmpeq_epi16(a16, c255);
      const __m128i keep = _mm_cmpeq_epi16(a16, zero);
      __m128i r = _mm_or_si128(_mm_and_si128(take, s16), _mm_andnot_si128(take, mixed));
      r = _mm_or_si128(_mm_and_si128(keep, d16), _mm_andnot_si128(keep, r));
      r = _mm_packus_epi16(r, zero);
      r = _mm_or_si128(_mm_and_si128(alphaMask, dv), _mm_andnot_si128(alphaMask, r));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d), r);
    }
    for (; x < width; ++x, s += 4, d += 4) MMXPixel(s, d);
    s += sourceSkip;
    d += destinationSkip;
  }
#else
  RavZBlendRowMMXPlain(source, width, sourceSkip, destination, height, destinationSkip);
#endif
}

void RavZBlendRowMul(const void* source, int32_t width, int32_t sourceSkip, void* destination, int32_t height,
                     int32_t destinationSkip) {
  ForEachPixel(source, width, sourceSkip, destination, height, destinationSkip, [](const uint8_t* s, uint8_t* d) {
    const uint32_t a = s[3];
    if (a == 0) return;
    if (a == 255) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      return;
    }
    // (x + 254) / 255 by a multiply: 255 x 32897 = 2^23 + 127, and the
    // excess 127 n / (255 x 2^23) of n up to 65279 stays below 1/255, so the
    // quotient equals the table routine's for every input.
    for (int k = 0; k < 3; ++k) {
      const uint32_t n = a * s[k] + (255 - a) * d[k] + 254;
      d[k] = static_cast<uint8_t>((n * 32897u) >> 23);
    }
  });
}

RavZBlendRowFunc RavZTccbChooseBlendRow(uint32_t processorWord, int32_t interpolation) {
  const bool intel = (processorWord & RAVZCPU_VENDOR_MASK) == RAVZCPU_VENDOR_INTEL;
  const bool classFour = (processorWord & 0xFFu) == 4;
  const bool mmx = (processorWord & RAVZCPU_MMX) != 0;
  if (interpolation == 0 && mmx) return RavZBlendRowMMX;
  if (intel && classFour) return RavZBlendRowMul;
  return RavZBlendRowTable;
}

// --- block copies -----------------------------------------------------------------

void RavZPixelBlockCopy32(const void* source, int32_t sourceWidth, int32_t sourceHeight, int32_t left, int32_t top,
                          int32_t right, int32_t bottom, void* destination, int32_t destinationWidth,
                          int32_t destinationHeight, int32_t dx, int32_t dy) {
  Clip c;
  if (!ClipBlock(sourceWidth, sourceHeight, left, top, right, bottom, destinationWidth, destinationHeight, dx, dy, &c)) {
    return;
  }
  CopyBlock(source, sourceWidth, destination, destinationWidth, c, 4);
}

void RavZPixelBlockBlend32(const void* source, int32_t sourceWidth, int32_t sourceHeight, int32_t left, int32_t top,
                           int32_t right, int32_t bottom, void* destination, int32_t destinationWidth,
                           int32_t destinationHeight, int32_t dx, int32_t dy, RavZBlendRowFunc row) {
  Clip c;
  if (row == nullptr ||
      !ClipBlock(sourceWidth, sourceHeight, left, top, right, bottom, destinationWidth, destinationHeight, dx, dy, &c)) {
    return;
  }
  const auto* s = static_cast<const uint8_t*>(source) + (c.sy * sourceWidth + c.sx) * 4;
  auto* d = static_cast<uint8_t*>(destination) + (c.dy * destinationWidth + c.dx) * 4;
  row(s, static_cast<int32_t>(c.w), static_cast<int32_t>((sourceWidth - c.w) * 4), d, static_cast<int32_t>(c.h),
      static_cast<int32_t>((destinationWidth - c.w) * 4));
}

void RavZPixelBlockCopy64(const RavZPixelBlockCopyRecord& r) { RavZPixelBlockCopyBytes(r, 8); }

void RavZPixelBlockCopyBytes(const RavZPixelBlockCopyRecord& r, int32_t bytesPerPixel) {
  Clip c;
  if (bytesPerPixel < 1 || !ClipBlock(r.sourceWidth, r.sourceHeight, r.left, r.top, r.right, r.bottom,
                                      r.destinationWidth, r.destinationHeight, r.dx, r.dy, &c)) {
    return;
  }
  CopyBlock(r.source, r.sourceWidth, r.destination, r.destinationWidth, c, bytesPerPixel);
}

// --- transfers ---------------------------------------------------------------------

int16_t RavZTccbTransferCopy(RavZTccb* source, const RavZRect& sourceRect, RavZTccb* destination,
                             const RavZPoint& point, RavZProgress* progress) {
  if (source == nullptr || destination == nullptr) return -1;
  if (sourceRect.IsEmpty()) return 0;
  RavZRect dr;
  if (!MovedRect(sourceRect, point, &dr)) return -1;
  const int32_t bpp = source->GetBytesPerPixel();
  if (bpp != destination->GetBytesPerPixel() || bpp < 1) return RAVZ_TCCB_ERR_PIXEL_SIZE;

  if (source == destination && TransferOverlap(sourceRect, dr)) {
    RavZTccb* copy = TemporaryCopy(source, sourceRect);
    if (copy == nullptr) return -1;
    const int16_t st = RavZTccbTransferCopy(copy, sourceRect, destination, point, nullptr);
    copy->Free();
    return st;
  }

  const int32_t stw = source->GetTileWidth();
  const int32_t sth = source->GetTileHeight();
  const int32_t dtw = destination->GetTileWidth();
  const int32_t dth = destination->GetTileHeight();
  const int16_t st = WalkTiles(source, sourceRect, destination, dr, true, progress,
                               [&](const uint8_t* s, uint8_t* d, const Clip& c) {
                                 const int64_t sx = c.sx;
                                 const int64_t sy = c.sy;
                                 const auto l = static_cast<int32_t>(sx);
                                 const auto t = static_cast<int32_t>(sy);
                                 const auto r = static_cast<int32_t>(sx + c.w);
                                 const auto b = static_cast<int32_t>(sy + c.h);
                                 const auto x = static_cast<int32_t>(c.dx);
                                 const auto y = static_cast<int32_t>(c.dy);
                                 if (bpp == 4) {
                                   RavZPixelBlockCopy32(s, stw, sth, l, t, r, b, d, dtw, dth, x, y);
                                 } else {
                                   const RavZPixelBlockCopyRecord rec{s, stw, sth, l, t, r, b, d, dtw, dth, x, y};
                                   if (bpp == 8) {
                                     RavZPixelBlockCopy64(rec);
                                   } else {
                                     RavZPixelBlockCopyBytes(rec, bpp);
                                   }
                                 }
                               });
  destination->ExpandValidRect(dr);
  return st;
}

namespace {

// Mode 1 without scaling: the tile-wise blend.
int16_t TransferBlend(RavZTccb* source, const RavZRect& sourceRect, RavZTccb* destination, const RavZPoint& point,
                      int32_t interpolation, RavZProgress* progress) {
  if (sourceRect.IsEmpty()) return 0;
  RavZRect dr;
  if (!MovedRect(sourceRect, point, &dr)) return -1;
  if (source->GetBytesPerPixel() != 4 || destination->GetBytesPerPixel() != 4) return RAVZ_TCCB_ERR_PIXEL_SIZE;
  if (source == destination && TransferOverlap(sourceRect, dr)) {
    RavZTccb* copy = TemporaryCopy(source, sourceRect);
    if (copy == nullptr) return -1;
    const int16_t st = TransferBlend(copy, sourceRect, destination, point, interpolation, nullptr);
    copy->Free();
    return st;
  }
  RavZColorInitBlendTables();
  const RavZBlendRowFunc row = RavZTccbChooseBlendRow(RavZCPUGetInfo(), interpolation);
  const int32_t stw = source->GetTileWidth();
  const int32_t sth = source->GetTileHeight();
  const int32_t dtw = destination->GetTileWidth();
  const int32_t dth = destination->GetTileHeight();
  const int16_t st =
      WalkTiles(source, sourceRect, destination, dr, false, progress, [&](const uint8_t* s, uint8_t* d, const Clip& c) {
        RavZPixelBlockBlend32(s, stw, sth, static_cast<int32_t>(c.sx), static_cast<int32_t>(c.sy),
                              static_cast<int32_t>(c.sx + c.w), static_cast<int32_t>(c.sy + c.h), d, dtw, dth,
                              static_cast<int32_t>(c.dx), static_cast<int32_t>(c.dy), row);
      });
  destination->ExpandValidRect(dr);
  return st;
}

}  // namespace

int16_t RavZTccbTransferComposite(RavZTccb* source, const RavZRect& sourceRect, RavZTccb* destination,
                                  const RavZPoint& point, RavZProgress* progress) {
  if (source == nullptr || destination == nullptr) return -1;
  if (sourceRect.IsEmpty()) return 0;
  if (source->GetBytesPerPixel() != 4 || destination->GetBytesPerPixel() != 4) return RAVZ_TCCB_ERR_PIXEL_SIZE;
  RavZRect dr;
  if (!MovedRect(sourceRect, point, &dr)) return -1;
  if (source == destination && TransferOverlap(sourceRect, dr)) {
    // Rows already composited must not be read again as source rows.
    RavZTccb* copy = TemporaryCopy(source, sourceRect);
    if (copy == nullptr) return -1;
    const int16_t st = RavZTccbTransferComposite(copy, sourceRect, destination, point, progress);
    copy->Free();
    return st;
  }
  const int64_t width = static_cast<int64_t>(dr.right) - dr.left;
  const int64_t height = static_cast<int64_t>(dr.bottom) - dr.top;
  int16_t st = 0;
  {
    RavZTccbSequentialHolder sourceReader(
        source, source->OpenSequential(sourceRect, false, 0, false, RAVZ_TCCB_OP_COPY, nullptr, nullptr));
    RavZTccbSequentialHolder destinationReader(
        destination, destination->OpenSequential(dr, false, 0, false, RAVZ_TCCB_OP_COPY, nullptr, nullptr));
    RavZTccbSequentialHolder writer(destination,
                                    destination->OpenSequential(dr, true, 0, false, RAVZ_TCCB_OP_COPY, nullptr, nullptr));
    if (sourceReader.m_sequential == nullptr || destinationReader.m_sequential == nullptr ||
        writer.m_sequential == nullptr) {
      st = RAVZ_TCCB_ERR_SEQUENTIAL;
    } else {
      if (progress != nullptr) progress->Begin(static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX)));
      for (int64_t y = 0; y < height; ++y) {
        if (Step(progress)) {
          st = 1;
          break;
        }
        unsigned char* d = destinationReader.m_sequential->GetLinePointer();
        const unsigned char* s = sourceReader.m_sequential->GetLinePointer();
        if (d == nullptr || s == nullptr) {
          st = RAVZ_TCCB_ERR_SEQUENTIAL;
          break;
        }
        RavZBlendOver32(s, d, static_cast<size_t>(width));
        st = writer.m_sequential->PutLine(d);
        if (st != 0) break;
      }
      if (progress != nullptr) progress->End();
      const int16_t closed = destination->CloseSequential(writer.m_sequential);
      writer.m_sequential = nullptr;
      if (st == 0) st = closed;
    }
  }
  destination->ExpandValidRect(dr);
  return st;
}

int16_t RavZTccbTransfer(RavZTccb* source, const RavZRect& sourceRect, RavZTccb* destination,
                         const RavZPoint& point, int32_t mode, int32_t interpolation, RavZProgress* progress) {
  if (source == nullptr || destination == nullptr) return -1;
  switch (mode) {
    case 0:
      return RavZTccbTransferCopy(source, sourceRect, destination, point, progress);
    case 1:
      return TransferBlend(source, sourceRect, destination, point, interpolation, progress);
    case 2:
      return RavZTccbTransferComposite(source, sourceRect, destination, point, progress);
    default:
      return -1;
  }
}

int16_t RavZTccbStretchTransferByMode(RavZTccb* source, RavZTccb* destination, const RavZRect& destinationRect,
                                      const RavZZoomMapping* mapping, int32_t mode, int32_t interpolation,
                                      RavZProgress* progress) {
  const RavZRect& dr = destinationRect;
  if (static_cast<int64_t>(dr.right) - dr.left < 1 || static_cast<int64_t>(dr.bottom) - dr.top < 1) return 0;
  if (source == nullptr || destination == nullptr) return -1;
  const RavZPoint topLeft(dr.left, dr.top);
  if (mode != 3 && mapping == nullptr) {
    return RavZTccbTransfer(source, dr, destination, topLeft, mode, interpolation, progress);
  }
  if (mode != 3 && mapping->GetFixedScale() == 65536) {
    const int64_t ox = mapping->GetRoundedOffsetX();
    const int64_t oy = mapping->GetRoundedOffsetY();
    const RavZRect sr(RavZTccbSaturate(dr.left - ox), RavZTccbSaturate(dr.top - oy), RavZTccbSaturate(dr.right - ox),
                      RavZTccbSaturate(dr.bottom - oy));
    return RavZTccbTransfer(source, sr, destination, topLeft, mode, interpolation, progress);
  }
  if (source->GetBytesPerPixel() != 4 || destination->GetBytesPerPixel() != 4) return RAVZ_TCCB_ERR_PIXEL_SIZE;
  const RavZZoomMapping& m = mapping != nullptr ? *mapping : IdentityMapping();
  return Sample(source, destination, dr, m, SamplerOp(mode), 0, nullptr, progress);
}

int16_t RavZTccbStretchTransfer(RavZTccb* source, RavZTccb* destination, const RavZRect& destinationRect,
                                const RavZZoomMapping* mapping, int32_t mode, int32_t interpolation,
                                void* blendObject, RavZProgress* progress) {
  const RavZRect& dr = destinationRect;
  if (static_cast<int64_t>(dr.right) - dr.left < 1 || static_cast<int64_t>(dr.bottom) - dr.top < 1) return 0;
  if (mode == 0 || mode == 3 || blendObject == nullptr) {
    return RavZTccbStretchTransferByMode(source, destination, dr, mapping, mode, interpolation, progress);
  }
  if (source == nullptr || destination == nullptr) return -1;
  const RavZZoomMapping& m = mapping != nullptr ? *mapping : IdentityMapping();
  if (source->GetBytesPerPixel() != 4 || destination->GetBytesPerPixel() != 4) return RAVZ_TCCB_ERR_PIXEL_SIZE;
  return Sample(source, destination, dr, m, RAVZ_TCCB_OP_BLEND_OBJECT, 1, blendObject, progress);
}

int16_t RavZTccbConvertRect64to32(RavZTccb* destination, RavZTccb* source, const RavZRect& rect,
                                  const RavZTransferCurveSet* curves, RavZRect* inOut) {
  if (destination == nullptr || source == nullptr || curves == nullptr) return -1;
  if (source->GetBytesPerPixel() != 8 || destination->GetBytesPerPixel() != 4) return -1;
  if (rect.IsEmpty()) return -1;
  RavZRect r = rect;
  if (inOut != nullptr) {
    const RavZRect a = source->TileRectToRect(source->RectToTileRect(rect));
    const RavZRect b = destination->TileRectToRect(destination->RectToTileRect(rect));
    r = RavZRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                 std::max(a.bottom, b.bottom));
  }
  const int64_t width = static_cast<int64_t>(r.right) - r.left;
  const int64_t height = static_cast<int64_t>(r.bottom) - r.top;
  int16_t st = 0;
  {
    RavZTccbSequentialHolder reader(source,
                                    source->OpenSequential(r, false, 0, false, RAVZ_TCCB_OP_COPY, nullptr, nullptr));
    RavZTccbSequentialHolder writer(destination,
                                    destination->OpenSequential(r, true, 1, true, RAVZ_TCCB_OP_COPY, nullptr, nullptr));
    if (reader.m_sequential == nullptr || writer.m_sequential == nullptr) return RAVZ_TCCB_ERR_SEQUENTIAL;
    if (width > INT32_MAX / 4) return RAVZ_TCCB_ERR_ALLOC;
    void* line = RavZDebugAllocScratch(static_cast<size_t>(width) * 4);
    if (line == nullptr) return RAVZ_TCCB_ERR_ALLOC;
    // Large rectangles convert through per-channel byte tables when the
    // curves allow it (the same bytes as ConvertLine, made once).
    std::unique_ptr<uint8_t[]> tables;
    if (width * height >= kTableConversionPixels) {
      tables.reset(new (std::nothrow) uint8_t[4 * 65536]);
      if (tables && !curves->MakeChannelTables(tables.get())) tables.reset();
    }
    for (int64_t y = 0; y < height && st == 0; ++y) {
      const unsigned char* s = reader.m_sequential->GetLinePointer();
      if (s == nullptr) {
        st = RAVZ_TCCB_ERR_SEQUENTIAL;
        break;
      }
      if (tables) {
        ConvertByTables(static_cast<uint8_t*>(line), s, width, tables.get());
      } else {
        st = curves->ConvertLine(line, reinterpret_cast<const _RAVZPIXEL64*>(s), static_cast<int32_t>(width));
      }
      if (st == 0) st = writer.m_sequential->PutLine(line);
    }
    RavZDebugFreeScratch(line);
    const int16_t closed = destination->CloseSequential(writer.m_sequential);
    writer.m_sequential = nullptr;
    if (st == 0) st = closed;
  }
  if (st == 0 && inOut != nullptr) *inOut = r;
  return st;
}
