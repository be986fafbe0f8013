// The distortion stage's pass: rectangles, opening and the line routines.
#include "RavE/filters/RavEISFilterDistortion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RavE/demosaic_core/RavECFACode.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

// Resamples each output line from the source at positions given by the conversion table m_cnv, and
// answers rectangles, points, regions and cache keys through the same table. Opening a pass
// derives the window margins and the shifted request from the table's displacements, then starts
// the base's line reading. For each line FilteringLine maps its columns to fixed-point positions
// and interpolates in the row window. The per-pass rectangles, point buffer and line counters are
// valid between a successful open and the close, and the lock is held for that span.
constexpr const char* kRavEISFilterDistortionStageLockLabel = ".\\RavEISFilterDistortion";

// Here r counts rows from the window's centre row and i columns from the first requested column,
// so both may be negative within the margins. A pixel is three 16-bit channels, 6 bytes.
const uint16_t* PixelAt(uint8_t* const* rows, int32_t r, int64_t i) {
  return reinterpret_cast<const uint16_t*>(rows[r] + i * 6);
}

// The window margin of a displacement range: half its whole-pixel span
// plus 10.
int64_t MarginOf(double lo, double hi) {
  // A range of -3.2 to 4.5 spans -4 to 5, which is 9, and gives a margin of 15. The margin only
  // has to cover half the span because the request is shifted by the middle of the range.
  const int64_t span = int64_t{RavZCeilEps(hi)} - RavZFloorEps(lo);
  return span >= 0 ? (span + 1) / 2 + 10 : span / 2 + 10;
}

}  // namespace

RavEISFilterDistortion::RavEISFilterDistortion() = default;

RavEISFilterDistortion::~RavEISFilterDistortion() = default;

int16_t RavEISFilterDistortion::SetSourceRaw(RavEImageServer* source) {
  // A null source passes this test and goes on to the base.
  if (source && source->GetPixelFormat() != 48) return -1;
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

int16_t RavEISFilterDistortion::EnsureTable() {
  // A build that fails before m_madeUp is set is tried again at the next call. The defaults here
  // mean the valid rectangle's diagonal as radius and no region limit.
  if (m_madeUp) return 0;
  return MakeUpDistortionCnv(nullptr, 0.0, nullptr);
}

// --- Geometry answers ------------------------------------------------------------------------

bool RavEISFilterDistortion::FirstDivisorIsOne() const { return RavZEqualRel(m_divisor1, 1.0, RAVZ_TOLERANCE); }

RavZRect RavEISFilterDistortion::Inscribed(const RavZRect& r) {
  // The inner rectangle is taken so that rounding never adds a partly covered pixel; BoundingBox
  // rounds outward for the opposite reason.
  return m_cnv.MapRectForward(RavZRectW(r), true).GetInnerRect();
}

RavZRect RavEISFilterDistortion::Fitted(const RavZRect& r) {
  RavZRectW inner(Inscribed(r));
  // The aspect divides by the height, so r must not be empty; GetImageRect and GetValidRect return
  // before this for an empty source.
  inner.FitAspect(static_cast<double>(r.Width()) / r.Height());
  return inner.GetInnerRect();
}

RavZRect RavEISFilterDistortion::BoundingBox(const RavZRect& r) {
  return m_cnv.MapRectForward(RavZRectW(r), false).GetOuterRect();
}

void RavEISFilterDistortion::GetImageRect(RavZRect* out) {
  if (!out) return;
  RavZRect source;
  GetSourceImageRect(&source);
  if (source.IsEmpty()) {
    *out = source;
    return;
  }
  if (EnsureTable() != 0) {
    out->SetEmpty();
    return;
  }
  // In modes 1 and 2 the fit enlarges the picture to cover the frame, so with a first divisor of 1
  // the source rectangle itself is the answer. Mode 4 takes the default branch.
  switch (m_fitMode) {
    case 1:
    case 2:
      *out = FirstDivisorIsOne() ? source : Fitted(source);
      break;
    case 3:
    case 5:
      *out = BoundingBox(source);
      break;
    default:
      *out = Inscribed(source);
      break;
  }
}

void RavEISFilterDistortion::GetValidRect(RavZRect* out) {
  if (!out) return;
  RavZRect source;
  GetSourceValidRect(&source);
  if (source.IsEmpty()) {
    *out = source;
    return;
  }
  if (EnsureTable() != 0) {
    out->SetEmpty();
    return;
  }
  // Mode 1 is fitted to the image rectangle and not to the valid one, so here it takes the
  // inscribed rectangle, unlike in GetImageRect.
  switch (m_fitMode) {
    case 2:
    case 3:
    case 5:
      *out = FirstDivisorIsOne() ? source : Fitted(source);
      break;
    default:
      *out = Inscribed(source);
      break;
  }
}

_RAVZVECTOR2* RavEISFilterDistortion::MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (!out) return out;
  *out = EnsureTable() == 0 ? static_cast<_RAVZVECTOR2>(m_cnv.MapPointForward(point)) : _RAVZVECTOR2{0, 0};
  return out;
}

_RAVZVECTOR2* RavEISFilterDistortion::MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (!out) return out;
  *out = EnsureTable() == 0 ? static_cast<_RAVZVECTOR2>(m_cnv.MapPointBackward(point)) : _RAVZVECTOR2{0, 0};
  return out;
}

// --- Region and key --------------------------------------------------------------------------

int16_t RavEISFilterDistortion::PrepareRegion(int32_t, int32_t) {
  RavEImageServer* source = GetSource();
  if (!source) return -1;
  RavERegion region;
  if (HasActiveRegion())
    GetValidRegionCopy(&region);
  else
    region.SetRect(m_outputRect);
  // Three extra points per edge let the mapped region follow edges that the distortion bends;
  // corners alone would leave them straight. If any step fails, the source is given no region and
  // the stage goes on.
  RavERegion dense;
  RavERegion mapped;
  if (EnsureTable() != 0 || region.Subdivide(&dense, 3) != 0 || dense.Map(&mapped, m_cnv) != 0 || mapped.IsEmpty())
    return source->SetValidRegion(nullptr);
  RavZRect bounds;
  mapped.GetBounds(&bounds);
  // Bounds of a wild mapping saturate: widths in 64 bits.
  const int64_t w = int64_t{bounds.right} - bounds.left;
  const int64_t h = int64_t{bounds.bottom} - bounds.top;
  // The margin is a tenth of the longer side but at least 10: bounds of 2000 by 1000 give 200,
  // bounds of 80 by 60 give 10.
  const int64_t m = std::max(std::max<int64_t>(w / 10, 10), h / 10);
  RavERegion grown;
  if (mapped.Inflate(&grown, static_cast<double>(m), static_cast<double>(m)) != 0 || grown.IsEmpty())
    return source->SetValidRegion(nullptr);
  RavZRect grownBounds;
  grown.GetBounds(&grownBounds);
  const double area = (static_cast<double>(grownBounds.right) - grownBounds.left) *
                      (static_cast<double>(grownBounds.bottom) - grownBounds.top);
  const double limit = std::floor(static_cast<double>(w) * static_cast<double>(h) * 8 / 10);
  return source->SetValidRegion(area < limit ? &grown : nullptr);
}

int16_t RavEISFilterDistortion::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0) return status;
  const bool table = EnsureTable() == 0;
  // The stage's own key is kept until a setter clears m_keyBuilt. A new parameter that changes
  // pixels has to be added to this list, and its setter has to clear the flag, or cached images of
  // the old setting would be reused.
  if (!m_keyBuilt) {
    m_key = RavZCacheManKey();
    m_key.AddInt32(RAVE_CLASSID_FILTER_DISTORTION);
    m_key.AddCurve(m_curve);
    m_key.AddDouble(m_amount);
    m_key.AddInt32(static_cast<uint32_t>(m_fitMode));
    m_key.AddInt32(static_cast<uint32_t>(m_interpolation));
    for (double v : {m_centerX, m_centerY, m_rotation, m_keystoneV, m_keystoneH, m_angleOfView, m_divisor1,
                     m_divisor2})
      m_key.AddDouble(v);
    m_keyBuilt = true;
  }
  if (key) key->AddKey(m_key);
  if (key2 && key2->IsSet() && rect && !rect->IsEmpty()) {
    // Without a table the changed rectangle cannot be carried to the output, so the region key is
    // dropped; the main key has already been extended and stays usable.
    if (!table) {
      *key2 = RavZCacheManKey();
      return 0;
    }
    key2->AddKey(m_key);
    // Interpolation reads up to 2 pixels before and 3 after a position, so a changed source pixel
    // also affects output that maps up to 3 pixels beside it. The growth is done in source pixels,
    // before the mapping.
    RavZRectW grown(*rect);
    grown.Inflate(3, 3);
    *rect = m_cnv.MapRectForward(grown, false).GetOuterRect();
  }
  return 0;
}

// --- Pass ------------------------------------------------------------------------------------

int16_t RavEISFilterDistortion::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  *kx = m_mx;
  *ky = m_my;
  return 0;
}

int16_t RavEISFilterDistortion::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_lock.Open(__LINE__, kRavEISFilterDistortionStageLockLabel);
  // Every failure after the lock is opened leaves through here; a plain return would keep the lock
  // held and the point buffer allocated.
  auto fail = [&](int16_t status) {
    if (m_points.GetData()) m_points.Free();
    m_lock.Abandon();
    return status;
  };
  int16_t status = EnsureTable();
  if (status != 0) return fail(status);
  GetSourceImageRect(&m_sourceImage);
  ClipRequestRect(&m_outputRect, rect, true);
  if (m_outputRect.IsEmpty()) return fail(-1);

  // Displacements are source position minus output position. Their middle becomes the shift of the
  // request and their half span the margin, so a large but even displacement costs no extra window
  // rows.
  double dxMin = 0, dxMax = 0, dyMin = 0, dyMax = 0;
  if (!m_cnv.DisplacementRange(RavZRectW(m_outputRect), &dxMin, &dxMax, &dyMin, &dyMax)) return fail(-1);
  const int64_t mx = MarginOf(dxMin, dxMax);
  const int64_t my = MarginOf(dyMin, dyMax);
  // A wild curve can ask for a window of millions of pixels: a margin above
  // twice the source's larger side reads nothing of use.
  const int64_t limit = 2 * int64_t{std::max(m_sourceImage.Width(), m_sourceImage.Height())};
  if (mx > limit || my > limit) return fail(-1);
  int64_t sx = RavZRound((dxMin + dxMax) / 2);
  int64_t sy = RavZRound((dyMin + dyMax) / 2);
  // The spare 10 pixels in MarginOf cover this additional shift as well as the six taps from -2 to
  // +3.
  if (m_interpolation == 4 || m_interpolation == 5) {
    sx += 2;
    sy += 2;
  }
  // The shifted edges are computed in 64 bits and tested before they are narrowed to the
  // rectangle's 32 bits.
  const int64_t left = int64_t{m_outputRect.left} + sx;
  const int64_t top = int64_t{m_outputRect.top} + sy;
  const int64_t right = int64_t{m_outputRect.right} + sx;
  const int64_t bottom = int64_t{m_outputRect.bottom} + sy;
  if (left < INT32_MIN || top < INT32_MIN || right > INT32_MAX || bottom > INT32_MAX) return fail(-1);
  m_mx = static_cast<int32_t>(mx);
  m_my = static_cast<int32_t>(my);
  m_shiftX = static_cast<int32_t>(sx);
  m_shiftY = static_cast<int32_t>(sy);
  m_requestRect.Set(static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                    static_cast<int32_t>(bottom));

  // Each column needs two entries, its x and its y.
  const int64_t pointCount = 2 * int64_t{m_outputRect.Width()};
  if (pointCount > INT32_MAX || !m_points.Alloc(static_cast<int32_t>(pointCount), true)) return fail(-1);
  // There are two cursors so that two threads splitting a line each advance their own; both start
  // at the first line.
  m_outLine[0] = m_outLine[1] = m_outputRect.top;
  m_winLine[0] = m_winLine[1] = m_requestRect.top;

  if (CreateProgressDivide(progress, m_outputRect.Height()) != 0) return fail(-1);
  // The request has the same size as the output rectangle, so output line k always meets the
  // window centred on request line k.
  status = RavEISFilterNxNBase::OpenSequentialRead(&m_requestRect, progress);
  // The progress is released here and not in the fail helper, because earlier failures happen
  // before it has been created.
  if (status != 0) {
    ReleaseProgress();
    return fail(status);
  }
  return 0;
}

int16_t RavEISFilterDistortion::CloseSequentialRead() {
  // A caller that does not hold the pass gets -1 and nothing is freed. The lock is given up last,
  // after the base has stopped reading.
  if (!m_lock.IsOpenByCaller()) return -1;
  if (m_points.GetData()) m_points.Free();
  const int16_t status = RavEISFilterNxNBase::CloseSequentialRead();
  ReleaseProgress();
  m_lock.Close();
  return status;
}

int16_t RavEISFilterDistortion::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*,
                                              int32_t chunk, int32_t chunks, const RavELinePosition&) {
  RAVY_PERFORMANCE_SCOPE("RavEISFilterDistortion::FilteringLine() : 処理時間");
  // Chunk 0 uses slot 0 and any other chunk slot 1. The cursors and the cubic helpers have just
  // these two slots, so a line must not be split into more than two chunks.
  const int32_t t = chunk > 0 ? 1 : 0;
  // The output line y and the window's centre line c have to advance together, also on skipped
  // lines; otherwise the following lines would be sampled from the wrong rows.
  const int32_t y = m_outLine[t];
  const int32_t c = m_winLine[t];
  if (GetSourcePixelFormat() != 48) return -1;
  if (!dst) {
    // A skipped line: only the counters move.
    ++m_outLine[t];
    ++m_winLine[t];
    return 0;
  }
  if (!rows) return -1;
  // This call's columns: the whole line, or its chunk of the split.
  int32_t first = 0;
  int32_t end = count;
  if (chunks > 1) {
    // The chunk limits are clamped into the line, and the end never falls before the start, so an
    // odd split gives an empty chunk at worst.
    first = std::clamp(GetChunkBegin(chunk), 0, count);
    end = std::clamp(GetChunkBegin(chunk + 1), first, count);
  }
  int32_t* points = m_points.GetData();
  // The point buffer was sized from the output width at opening, so a longer line would write past
  // it.
  if (!points || count > m_outputRect.Width()) return -1;
  const int32_t n = count;
  const int32_t left = m_requestRect.left;
  auto* out = reinterpret_cast<uint16_t*>(dst);
  // Positions outside the source image take the fill pixel, or black when there is none.
  const uint16_t* outside = reinterpret_cast<const uint16_t*>(GetFillPixel());
  const uint16_t zero[3] = {0, 0, 0};
  if (!outside) outside = zero;
  auto isOutside = [&](int32_t px, int32_t py) {
    return px < m_sourceImage.left || px >= m_sourceImage.right || py < m_sourceImage.top ||
           py >= m_sourceImage.bottom;
  };

  int16_t status = 0;
  switch (m_interpolation) {
    case RAVE_INTERPOLATION_NEAREST:
    case RAVE_INTERPOLATION_BILINEAR: {
      // Each call maps only its own columns, so two threads never share a
      // cursor or write the same entries.
      m_cnv.MapLine(points + 2 * first, m_outputRect.left + first, y, end - first, false);
      for (int32_t d = first; d < end; ++d) {
        const int64_t X = points[2 * d];
        const int64_t Y = points[2 * d + 1];
        uint16_t* o = out + int64_t{d} * 3;
        if (m_interpolation == RAVE_INTERPOLATION_NEAREST) {
          // Adding half a pixel, 32768, rounds to the nearest: x at 10.61 is about 695360, which
          // becomes 11. X and Y are widened first so that the addition cannot overflow.
          const int64_t i = ((X + 32768) >> 16) - left;
          const int64_t r = ((Y + 32768) >> 16) - c;
          if (i < -m_mx || i >= n + int64_t{m_mx} || r < -m_my || r > m_my) return -1;
          std::memcpy(o, PixelAt(rows, static_cast<int32_t>(r), i), 6);
          continue;
        }
        const int32_t px = static_cast<int32_t>(X >> 16);
        const int32_t py = static_cast<int32_t>(Y >> 16);
        if (isOutside(px, py)) {
          std::memcpy(o, outside, 6);
          continue;
        }
        const int64_t i = int64_t{px} - left;
        const int64_t r = int64_t{py} - c;
        // The right and lower neighbours are read too, so column i + 1 and row r + 1 must also lie
        // in the window.
        if (i < -m_mx || i + 1 >= n + int64_t{m_mx} || r < -m_my || r + 1 > m_my) return -1;
        // The upper 8 bits of the fraction become the weight: 10.5 gives pixel 10 and fx 128.
        const int64_t fx = (X >> 8) & 255;
        const int64_t fy = (Y >> 8) & 255;
        const uint16_t* p00 = PixelAt(rows, static_cast<int32_t>(r), i);
        const uint16_t* p10 = p00 + 3;
        const uint16_t* p01 = PixelAt(rows, static_cast<int32_t>(r + 1), i);
        const uint16_t* p11 = p01 + 3;
        for (int ch = 0; ch < 3; ++ch) {
          // The weights add up to 65536, hence the shift by 16. With fx 128, fy 64, upper samples
          // 1000 and 2000 and lower samples 3000 and 4000 the result is 2000. The products can
          // pass 32 bits for bright pixels, so they are 64-bit.
          const int64_t top = (p00[ch] * (256 - fx) + p10[ch] * fx) * (256 - fy);
          const int64_t bottom = (p01[ch] * (256 - fx) + p11[ch] * fx) * fy;
          o[ch] = static_cast<uint16_t>((top + bottom) >> 16);
        }
      }
      break;
    }
    // Interpolation 4 is rendered by the same routine as REALZOOM.
    case 4:
    case RAVE_INTERPOLATION_REALZOOM:
      // The row mapper gives exactly MapFixed's positions, incrementally.
      m_cnv.MapLine(points + 2 * first, m_outputRect.left + first, y, end - first, false);
      status = FilteringLineREALZOOM(out, rows, first, end, n, points, c, t);
      if (status != 0) return status;
      break;
    default:
      return -1;
  }
  ++m_outLine[t];
  ++m_winLine[t];
  // Only slot 0 reports progress, so a split line is not counted twice. A nonzero answer ends the
  // pass with 1.
  if (t == 0 && StepProgress(m_outLine[0] - m_outputRect.top) != 0) return 1;
  return 0;
}

int16_t RavEISFilterDistortion::FilteringLineREALZOOM(uint16_t* out, uint8_t** rows, int32_t first, int32_t end,
                                                      int32_t n, const int32_t* points, int32_t c, int32_t thread) {
  RAVY_PERFORMANCE_SCOPE("RavEISFilterDistortion::FilteringLineREALZOOM() : 処理時間");
  // Each thread slot has its own cubic helper, so calls running side by side do not share one.
  RavZAreaBase& cubic = m_cubic[thread];
  const uint16_t* outside = reinterpret_cast<const uint16_t*>(GetFillPixel());
  const uint16_t zero[3] = {0, 0, 0};
  if (!outside) outside = zero;
  const int32_t left = m_requestRect.left;
  for (int32_t d = first; d < end; ++d) {
    const int32_t X = points[2 * d];
    const int32_t Y = points[2 * d + 1];
    uint16_t* o = out + int64_t{d} * 3;
    const int32_t px = X >> 16;
    const int32_t py = Y >> 16;
    if (px < m_sourceImage.left || px >= m_sourceImage.right || py < m_sourceImage.top ||
        py >= m_sourceImage.bottom) {
      std::memcpy(o, outside, 6);
      continue;
    }
    const int64_t i = int64_t{px} - left;
    const int64_t r = int64_t{py} - c;
    // All six columns and six rows around the position must be in the window before the first
    // sample is read, since the loops below make no further test.
    if (i - 2 < -m_mx || i + 3 >= n + int64_t{m_mx} || r - 2 < -m_my || r + 3 > m_my) return -1;
    const int32_t fx = (X >> 8) & 255;
    const int32_t fy = (Y >> 8) & 255;
    // Window rows r - 2 .. r + 3 at column i.
    const uint16_t* p[6];
    for (int k = 0; k < 6; ++k) p[k] = PixelAt(rows, static_cast<int32_t>(r) - 2 + k, i);
    for (int ch = 0; ch < 3; ++ch) {
      int32_t h[6];
      // The horizontal step comes first and leaves one value per row. Only rows 2 and 3, which
      // enclose the position, may use the cubic; the outer four are interpolated linearly and
      // serve the vertical step.
      for (int k = 0; k < 6; ++k) {
        const int32_t s0 = p[k][ch];
        const int32_t s1 = p[k][3 + ch];
        if (k == 2 || k == 3) {
          const int32_t six[6] = {p[k][ch - 6], p[k][ch - 3], s0, s1, p[k][ch + 6], p[k][ch + 9]};
          // The cubic takes a fraction four times as fine, so 0 to 255 becomes 0 to 1020. In
          // smooth areas the linear mix is used: samples 1000 and 1010 with fx 64 give 1002.
          h[k] = RavEHasStep32(six) ? cubic.InterpolateCoarse(six, fx * 4) : (s0 * (256 - fx) + s1 * fx) / 256;
        } else {
          h[k] = (s0 * (256 - fx) + s1 * fx) >> 8;
        }
      }
      // The vertical step repeats the choice on the six row values, so a sharp horizontal edge can
      // use the cubic here even when each row is smooth.
      const int32_t v = RavEHasStep32(h) ? cubic.InterpolateCoarse(h, fy * 4) : (h[2] * (256 - fy) + h[3] * fy) / 256;
      // A cubic can overshoot beside a strong edge, and without the clamp such a value would wrap
      // in 16 bits.
      o[ch] = static_cast<uint16_t>(std::clamp(v, 0, 65535));
    }
  }
  return 0;
}
