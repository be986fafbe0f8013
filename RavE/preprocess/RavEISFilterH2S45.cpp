/*
 * Turns a Bayer image of CFA layout 2 to 5 by 45 degrees without interpolating: each output pixel
 * is a copy of one source pixel. The mapping works in coordinates with doubled rows, where a
 * stored row y stands for rows 2y and 2y + 1, and an output row runs along a rising diagonal of
 * the source. Opening a read fixes the map, the request, a window of the request's size and the
 * margins the diagonals need beyond it. Each window step then yields two output rows, one
 * delivered at once and one buffered for the next GetLine. The lock taken at opening stays held
 * until the read is closed.
 */
#include "RavE/preprocess/RavEISFilterH2S45.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/pipeline/RavERegion.h"

namespace {

constexpr const char* kH2S45LockLabel = ".\\RavEISFilterH2S45.cpp";

// Floor division by 2.
inline int64_t H2SFloorHalf(int64_t a) { return a >= 0 ? a / 2 : -((-a + 1) / 2); }

// Rectangle arithmetic here runs in 64 bits and is clamped to the 32-bit range only when stored.
inline int32_t H2SSat(int64_t v) { return RavEPreClampS32(v); }

bool H2SLayoutAccepted(int32_t layout) { return layout >= 2 && layout <= 5; }

// Output pixel i is the window pixel at column dx + i of window row
// (hy - i) / 2 - base.  The pixel size is a constant for the two formats (2
// and 6 bytes: one fixed-size move per pixel), else `bytes`.
template <size_t kBytes>
void H2SCopyDiagonal(uint8_t* dst, uint8_t* const* rows, int32_t count, int64_t dx, int64_t hy, int64_t base,
                     int32_t bytes = static_cast<int32_t>(kBytes)) {
  const size_t n = kBytes != 0 ? kBytes : static_cast<size_t>(bytes);
  // Going right along the output row climbs one stored row every two pixels: with hy = 7 and base
  // = 0 the pixels come from rows 3, 3, 2, 2, 1 and so on.
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* p = rows[(hy - i) / 2 - base] + (dx + i) * static_cast<int64_t>(n);
    std::memcpy(dst + static_cast<size_t>(i) * n, p, n);
  }
}

}  // namespace

// --- Mappings ------------------------------------------------------------------------------

RavEH2S45Map RavEH2S45MapOf(const RavZRect& r) {
  // Expects a rectangle with doubled rows. The shift h brings the rotated image's left edge to 0:
  // 8 doubled rows from 0 give h = 3.
  RavEH2S45Map m;
  m.left = r.left;
  m.h = H2SFloorHalf(int64_t{r.bottom} - r.top - 1);
  return m;
}

// Exact where x - left + y is even, the positions that hold a pixel; elsewhere both results round
// down. With left = 0 and h = 3, (5, 3) becomes (4, 4).
void RavEH2S45ToS45(const RavEH2S45Map& m, int64_t x, int64_t y, int64_t* u, int64_t* v) {
  *u = H2SFloorHalf(x - y - m.left + 2 * m.h);
  *v = H2SFloorHalf(x + y - m.left);
}

// The inverse: (4, 4) goes back to (5, 3). One step in u moves x by +1 and y by -1, one step in v
// moves both by +1, which is why output rows are diagonals.
void RavEH2S45ToSource(const RavEH2S45Map& m, int64_t u, int64_t v, int64_t* x, int64_t* y) {
  *x = u + v + m.left - m.h;
  *y = v - u + m.h;
}

void RavEH2S45ToS45(const RavEH2S45Map& m, double x, double y, double* u, double* v) {
  const double L = static_cast<double>(m.left), h = static_cast<double>(m.h);
  *u = (x - y - L + 2 * h) / 2;
  *v = (x + y - L) / 2;
}

void RavEH2S45ToSource(const RavEH2S45Map& m, double u, double v, double* x, double* y) {
  const double L = static_cast<double>(m.left), h = static_cast<double>(m.h);
  *x = u + v + L - h;
  *y = v - u + h;
}

// Each edge comes from the corner that is extreme in that direction, moved one step inwards where
// the corner itself falls between pixels. An 8 x 8 rectangle at the origin with h = 3 becomes (0,
// 0, 7, 8).
RavZRect RavEH2S45RectToS45(const RavEH2S45Map& m, const RavZRect& r) {
  if (r.IsEmpty()) return r;
  const int64_t l = r.left, t = r.top, rr = r.right, b = r.bottom;
  int64_t u, v, left, top, right, bottom;
  RavEH2S45ToS45(m, l + 1, b - 1, &left, &v);
  RavEH2S45ToS45(m, l, t, &u, &top);
  RavEH2S45ToS45(m, rr - 1, t + 1, &right, &v);
  RavEH2S45ToS45(m, rr - 1, b - 1, &u, &bottom);
  return RavZRect(H2SSat(left), H2SSat(top), H2SSat(right + 1), H2SSat(bottom + 1));
}

// Gives an upright rectangle around the turned one, so a round trip grows: (0, 0, 7, 8) with h = 3
// becomes (-3, -2, 11, 10), not the 8 x 8 it came from.
RavZRect RavEH2S45RectToSource(const RavEH2S45Map& m, const RavZRect& r) {
  if (r.IsEmpty()) return r;
  const int64_t l = r.left, t = r.top, rr = r.right, b = r.bottom;
  int64_t x, y, left, top, right, bottom;
  RavEH2S45ToSource(m, l, t, &left, &y);
  RavEH2S45ToSource(m, rr - 1, t + 1, &x, &top);
  RavEH2S45ToSource(m, rr - 1, b - 1, &right, &y);
  RavEH2S45ToSource(m, l + 1, b - 1, &x, &bottom);
  return RavZRect(H2SSat(left), H2SSat(top), H2SSat(right + 1), H2SSat(bottom + 1));
}

RavZRect RavEH2S45DoubleRows(const RavZRect& r) {
  return RavZRect(r.left, H2SSat(2 * int64_t{r.top}), r.right, H2SSat(2 * int64_t{r.bottom}));
}

RavZRect RavEH2S45CentreOn(const RavZRect& r, const RavZRect& onto) {
  RavZPoint a, b;
  r.GetCenter(&a);
  onto.GetCenter(&b);
  const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
  return RavZRect(H2SSat(r.left + dx), H2SSat(r.top + dy), H2SSat(r.right + dx), H2SSat(r.bottom + dy));
}

// Maps the stage's active region point by point, or the request rectangle if there is no usable
// region, and grows the result by 5 in source coordinates. If either step fails the source gets a
// null region instead.
int16_t RavEH2S45SetSourceRegion(RavEImageServerFilterBuffer& stage, RavEImageServer& source, const RavZRect& request,
                                 const std::function<_RAVZVECTOR2(const RavZVector2&)>& map) {
  RavERegion region;
  if (!stage.HasActiveRegion() || stage.GetValidRegionCopy(&region) != 0 || region.IsEmpty()) region.SetRect(request);
  const int32_t n = region.GetCount();
  std::vector<_RAVZVECTOR2> points(static_cast<size_t>(std::max(0, n)));
  for (int32_t i = 0; i < n; ++i) points[static_cast<size_t>(i)] = map(region.GetPoint(i));
  RavERegion mapped;
  RavERegion grown;
  if (mapped.SetPoints(points.data(), n) != 0 || mapped.Inflate(&grown, 5, 5) != 0)
    return source.SetValidRegion(nullptr);
  return source.SetValidRegion(&grown);
}

// --- The stage -----------------------------------------------------------------------------

RavEISFilterH2S45::~RavEISFilterH2S45() { StopAndWait(); }

bool RavEISFilterH2S45::SourceAccepted(RavEImageServer* source) {
  if (!source) return false;
  const int32_t format = source->GetPixelFormat();
  return (format == RAVE_PIXEL_BAYER || format == RAVE_PIXEL_BAYER_SR) && H2SLayoutAccepted(source->GetCfaLayout());
}

int16_t RavEISFilterH2S45::SetSourceRaw(RavEImageServer* source) {
  if (source && !SourceAccepted(source)) return -1;
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

// The base class is named explicitly because this class's own GetImageRect already returns the
// rotated rectangle.
RavEH2S45Map RavEISFilterH2S45::SourceMap() {
  RavZRect src;
  RavEImageServerFilter::GetImageRect(&src);
  return RavEH2S45MapOf(RavEH2S45DoubleRows(src));
}

void RavEISFilterH2S45::GetImageRect(RavZRect* out) {
  RavZRect src;
  RavEImageServerFilter::GetImageRect(&src);
  *out = RavEH2S45RectToS45(RavEH2S45MapOf(RavEH2S45DoubleRows(src)), RavEH2S45DoubleRows(src));
}

// Uses the map of the whole image, not one made from the valid rectangle, so that both rectangles
// share one origin.
void RavEISFilterH2S45::GetValidRect(RavZRect* out) {
  RavZRect valid;
  RavEImageServerFilter::GetValidRect(&valid);
  *out = RavEH2S45RectToS45(SourceMap(), RavEH2S45DoubleRows(valid));
}

// The parity of the distance between the source's first pixel and the output's origin selects the
// pattern's phase. For 4 stored rows at the origin, h = 3 puts that pixel at (3, 0), so dx = -3 is
// odd and dy = 0 is even.
int32_t RavEISFilterH2S45::GetBayerPattern() {
  const int32_t p = RavEImageServerFilter::GetBayerPattern();
  RavZRect src, image;
  RavEImageServerFilter::GetImageRect(&src);
  GetImageRect(&image);
  int64_t u, v;
  RavEH2S45ToS45(SourceMap(), int64_t{src.left}, int64_t{src.top}, &u, &v);
  const int64_t dx = int64_t{image.left} - u, dy = int64_t{image.top} - v;
  return RavEPreCFACode(p, static_cast<int32_t>(dx & 1), static_cast<int32_t>(dy & 1));
}

int16_t RavEISFilterH2S45::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_FILTER_H2S45);
  RavEPreAddStageKey(key, key2, rect, local, 0);
  return status;
}

// Points carry stored rows, hence the doubling before the map and the halving in MapPointToSource.
// The real-valued map does not round, so the two are inverse up to floating-point precision.
_RAVZVECTOR2* RavEISFilterH2S45::MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (!out) return out;
  double u, v;
  RavEH2S45ToS45(SourceMap(), point.x, 2.0 * point.y, &u, &v);
  out->x = u;
  out->y = v;
  return out;
}

_RAVZVECTOR2* RavEISFilterH2S45::MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (!out) return out;
  double x, y;
  RavEH2S45ToSource(SourceMap(), point.x, point.y, &x, &y);
  out->x = x;
  out->y = y / 2.0;
  return out;
}

// Falls back on m_Q, so the request must have been clipped before this runs.
int16_t RavEISFilterH2S45::PrepareRegion(int32_t, int32_t) {
  RavEImageServer* source = GetSource();
  if (!source) return -1;
  return RavEH2S45SetSourceRegion(*this, *source, m_Q, [this](const RavZVector2& p) {
    _RAVZVECTOR2 out{};
    MapPointToSource(&out, _RAVZVECTOR2{p.x, p.y});
    return out;
  });
}

int16_t RavEISFilterH2S45::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  *kx = m_marginX;
  *ky = m_marginY;
  return 0;
}

int16_t RavEISFilterH2S45::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_h2sLock.Open(__LINE__, kH2S45LockLabel);
  // Every failure after the lock is taken leaves through here, so neither the progress nor the
  // lock stays behind.
  auto fail = [&](int16_t status) {
    ReleaseProgress();
    m_h2sLock.Abandon();
    return status;
  };
  RavEImageServer* source = GetSource();
  if (!SourceAccepted(source)) return fail(-1);
  ClipRequestRect(&m_Q, rect, true);
  if (m_Q.IsEmpty()) return fail(-1);
  // Kept for the whole read: the margins below and every row of ProduceRow must rest on the same
  // map.
  m_map = SourceMap();
  m_bpp = source->GetBytesPerPixel();
  const RavZRect E(H2SSat(int64_t{m_Q.left} - 5), H2SSat(int64_t{m_Q.top} - 5), H2SSat(int64_t{m_Q.right} + 5),
                   H2SSat(int64_t{m_Q.bottom} + 5));
  const RavZRect F = RavEH2S45RectToSource(m_map, E);
  // W has the request's size, so a window line is as long as an output row. It is centred on the
  // needed area F, and the margins cover what sticks out.
  m_W = RavEH2S45CentreOn(m_Q, F);
  const int64_t mx = std::max<int64_t>({0, int64_t{m_W.left} - F.left, int64_t{F.right} - m_W.right}) + 2;
  int64_t ax, ay, bx, by, cx, cy, dx, dy;
  RavEH2S45ToSource(m_map, E.left, E.top, &ax, &ay);
  RavEH2S45ToSource(m_map, E.right, E.top, &bx, &by);
  RavEH2S45ToSource(m_map, E.right, E.bottom, &cx, &cy);
  RavEH2S45ToSource(m_map, E.left, E.bottom, &dx, &dy);
  // The y margin only grows over the stage's life (it is not grown again
  // by every open).
  const int64_t my = std::max<int64_t>({int64_t{m_W.top} - by + 1, dy - m_W.bottom + 1, int64_t{m_W.bottom} - cy + 1,
                                        ay - m_W.top + 1}) +
                     2;
  // Keeps the narrowing casts below exact and leaves headroom for 32-bit sums with the margins.
  if (mx > INT32_MAX / 4 || my > INT32_MAX / 4) return fail(-1);
  m_marginX = static_cast<int32_t>(mx);
  m_marginY = std::max(m_marginY, static_cast<int32_t>(my));
  m_row = m_Q.top;
  // Counts doubled rows, like W, while the window opened below is in stored rows.
  m_counter = m_W.top;
  m_buffered = false;
  m_rowsDelivered = 0;
  const int64_t lineBytes = int64_t{m_bpp} * m_Q.Width();
  if (m_bpp <= 0 || lineBytes <= 0 || lineBytes > INT32_MAX) return fail(-1);
  if (CreateProgressDivide(progress, m_Q.Height()) != 0) return fail(-1);
  if (m_buffer.GetValidCount() < lineBytes && !m_buffer.Alloc(static_cast<int32_t>(lineBytes), true)) return fail(-1);
  // Each window step yields two 45-degree rows: the source rows the steps
  // reach, from the stored row of W's top.
  const int64_t top = m_W.top / 2;
  // An odd height rounds up: 5 rows take 3 steps, and the sixth row produced is never delivered.
  const int64_t bottom = top + (int64_t{m_Q.Height()} + 1) / 2;
  const RavZRect window(m_W.left, H2SSat(top), m_W.right, H2SSat(bottom));
  const int16_t status = RavEISFilterNxNBase::OpenSequentialRead(&window, progress);
  if (status != 0) return fail(status);
  return 0;
}

// With a null dst this only checks that the row can be read. From one row to the next hx and hy
// both rise by 1; the window follows in y but not in x, so dx drifts over the read and the x
// margin has to absorb it.
int16_t RavEISFilterH2S45::ProduceRow(uint8_t* dst, uint8_t** rows, int32_t count, int64_t r) {
  int64_t hx, hy;
  RavEH2S45ToSource(m_map, int64_t{m_Q.left}, r, &hx, &hy);
  const int64_t dx = hx - m_W.left;
  const int64_t dy = hy - m_counter;
  if (dx < -m_marginX || dx - 1 > m_marginX || dy - count + 1 < -m_marginY || dy > m_marginY) return -1;
  // Every column and window row read must lie within the window's margins
  // (those it was locked with, at least the stage's own).
  const int64_t base = (m_counter - m_W.top) / 2 + m_W.top / 2;
  // The row at the left end and the one at the right end bound all rows read. With hy = 14, base =
  // 5 and count = 6 they are rows[2] and rows[-1].
  const int64_t firstRow = hy / 2 - base;
  const int64_t lastRow = (hy - (count - 1)) / 2 - base;
  const int64_t wx = GetWindowMarginX(), wy = GetWindowMarginY();
  // Pixel i reads column dx + i, the same shift for all pixels, so one test covers the line.
  if (dx < -wx || dx > wx) return -1;
  if (std::max(firstRow, lastRow) > wy || std::min(firstRow, lastRow) < -wy) return -1;
  if (!dst) return 0;
  switch (m_bpp) {
    case 2: H2SCopyDiagonal<2>(dst, rows, count, dx, hy, base); break;
    case 6: H2SCopyDiagonal<6>(dst, rows, count, dx, hy, base); break;
    default: H2SCopyDiagonal<0>(dst, rows, count, dx, hy, base, m_bpp); break;
  }
  return 0;
}

// Advances the row state with each call and ignores the chunk arguments, so a line has to be
// produced in a single call. Both rows are checked before anything is written, and a failure
// leaves dst, buffer and counters as they were.
int16_t RavEISFilterH2S45::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*, int32_t, int32_t,
                                         const RavELinePosition&) {
  if (!rows || count < 1) return -1;
  // The row asked for, then the next one into the buffer.
  if (ProduceRow(nullptr, rows, count, m_row) != 0 || ProduceRow(nullptr, rows, count, m_row + 1) != 0) return -1;
  ProduceRow(dst, rows, count, m_row);
  ProduceRow(m_buffer.GetData(), rows, count, m_row + 1);
  m_buffered = true;
  m_row += 2;
  m_counter += 2;
  return 0;
}

int16_t RavEISFilterH2S45::GetLine(void* line) {
  // The second row of a pair comes from the buffer without moving the window. A null line still
  // uses up the row.
  if (m_buffered) {
    if (line) std::memcpy(line, m_buffer.GetData(), static_cast<size_t>(m_bpp) * static_cast<size_t>(m_Q.Width()));
    m_buffered = false;
  } else if (const int16_t status = RavEISFilterNxNBase::GetLine(line); status != 0) {
    return status;
  }
  ++m_rowsDelivered;
  return StepProgress(m_rowsDelivered);
}

// Refused unless the caller holds the lock. The lock goes last, after the base class has closed
// and the state is reset, and it is released even if the base class reports an error.
int16_t RavEISFilterH2S45::CloseSequentialRead() {
  if (!m_h2sLock.IsOpenByCaller()) return -1;
  const int16_t status = RavEISFilterNxNBase::CloseSequentialRead();
  ReleaseProgress();
  m_buffered = false;
  m_h2sLock.Close();
  return status;
}
