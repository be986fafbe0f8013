/*
 * Slides a window of source rows down the image so that a stage can see the neighbourhood of each
 * output row. Opening takes the buffer lock, grows the margins until they cover enough real data,
 * and opens the source; with no margins at all, lines pass straight through. The first line
 * request primes the window, and later ones load rows below as needed, drop the top row and copy
 * out the centre. In between, a stage may lock the row pointers or take a snapshot of them. The
 * lock stays held from a successful open to the close by the same thread, so one pass owns all
 * window state.
 */
#include "RavE/pipeline/RavEImageServerFilterBuffer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

std::atomic<bool> g_regionSwitch{false};

bool FitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The margin needed so that [lo - m, hi + m) reaches [srcLo, srcHi) from a
// disjoint position (0 when they already overlap).
int64_t GapToSource(int64_t lo, int64_t hi, int64_t m, int64_t srcLo, int64_t srcHi) {
  // The added 1 makes the widened span overlap the source by one row or column, and the result
  // always exceeds m, so the growth loop in the open makes progress. Request rows -10 to -4 (end
  // exclusive) with m = 1 and a source starting at row 0 give 0 + 4 + 1 = 5.
  if (hi + m <= srcLo) return srcLo - hi + 1;
  if (lo - m >= srcHi) return lo - srcHi + 1;
  // An axis that already reaches the source keeps its margin, so only a disjoint axis grows.
  return m;
}

}  // namespace

RavEImageServerFilterBuffer::~RavEImageServerFilterBuffer() = default;

void RavEImageServerFilterBuffer::SetRegionSwitch(bool on) { g_regionSwitch.store(on); }

// The pixel size is the source's at the time of this call. If the source's format changes size
// later, the pixel must be set again, because a windowed open refuses a size that differs. A
// failed allocation also removes the pixel and still answers 0.
int16_t RavEImageServerFilterBuffer::SetFillPixel(const void* pixel) {
  const int32_t bpp = GetSourceBytesPerPixel();
  if (!pixel || bpp <= 0 || !m_fillPixel.Alloc(bpp, true)) {
    if (m_fillPixel.GetData()) m_fillPixel.Free();
    return 0;
  }
  std::memcpy(m_fillPixel.GetData(), pixel, static_cast<size_t>(bpp));
  return 0;
}

const uint8_t* RavEImageServerFilterBuffer::GetFillPixel() { return m_fillPixel.GetData(); }

// Stores the margins for the next open, which works on copies, so growth forced by one request
// does not carry over to the next. A negative slot count becomes 0, which turns snapshots off.
int16_t RavEImageServerFilterBuffer::SetWindowMargins(int32_t mx, int32_t my, int32_t slots) {
  if (mx < 0 || my < 0) return -1;
  m_requestedMx = mx == 0 ? 1 : mx;
  m_requestedMy = my == 0 ? 1 : my;
  m_slots = std::max(slots, 0);
  return 0;
}

// A nonzero answer from an override is returned by LoadSourceLine and ends the line request with
// that status.
int16_t RavEImageServerFilterBuffer::FilteringAfterGetLineSrc(uint8_t*, int32_t, int32_t, int32_t) { return 0; }

void RavEImageServerFilterBuffer::FreeWindow() {
  m_windowed = 0;
  m_windowLocked = 0;
  m_window.Clear(false);
  if (m_P.GetData()) m_P.Free();
  if (m_Q.GetData()) m_Q.Free();
  if (m_ring.GetData()) m_ring.Free();
}

int16_t RavEImageServerFilterBuffer::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  // Every failure below goes through fail, which frees the window and gives up this hold; only a
  // successful open keeps it.
  m_bufferLock.Open(47, kBufferLockLabel);
  auto fail = [&](int16_t status) {
    FreeWindow();
    m_bufferLock.Abandon();
    return status;
  };
  if (m_windowLocked) UnlockWindow();
  m_allOutside = 0;
  m_windowed = 0;
  m_windowProgress = m_cancelOverride ? m_cancelOverride : progress;
  ClipRequestRect(&m_R, rect, false);
  if (m_R.IsEmpty()) return fail(-1);

  // Size the window: S is R widened by the margins, A the part of S that
  // lies on the source.  The margins grow until A holds at least two rows
  // and two columns of real data and every row of R is within my rows of
  // A, or everything is fill.  A margin grown past both the stage's own and
  // the source's size is refused (a request that far outside cannot be
  // made up from the source's edges).
  RavZRect src;
  // Asks the filter base explicitly, because a derived stage may answer with its own output
  // geometry while the window must be sized on the source's.
  RavEImageServerFilter::GetImageRect(&src);
  const bool fill = m_fillPixel.GetData() != nullptr;
  const int64_t capX = std::max<int64_t>(m_requestedMx, src.Width());
  const int64_t capY = std::max<int64_t>(m_requestedMy, src.Height());
  int64_t mx = m_requestedMx, my = m_requestedMy;
  for (;;) {
    const int64_t sl = int64_t{m_R.left} - mx, st = int64_t{m_R.top} - my;
    const int64_t sr = int64_t{m_R.right} + mx, sb = int64_t{m_R.bottom} + my;
    if (!FitsInt32(sl) || !FitsInt32(st) || !FitsInt32(sr) || !FitsInt32(sb)) return fail(-1);
    m_S.Set(static_cast<int32_t>(sl), static_cast<int32_t>(st), static_cast<int32_t>(sr), static_cast<int32_t>(sb));
    m_A = m_S & src;
    // With a fill pixel, a window wholly outside needs no real data, so the margins need not grow
    // towards the source.
    if (m_A.IsEmpty() && fill && (mx > 0 || my > 0)) {
      m_A = m_S;
      m_allOutside = 1;
      break;
    }
    int64_t nmx = mx, nmy = my;
    if (m_A.IsEmpty()) {
      if (src.IsEmpty()) return fail(-1);
      nmx = GapToSource(m_R.left, m_R.right, mx, src.left, src.right);
      nmy = GapToSource(m_R.top, m_R.bottom, my, src.top, src.bottom);
    } else {
      // u is how far R sticks out of A at its worse end. For R rows -10 to -4 and my = 5, A is row
      // 0 alone and u = 10, so my becomes 10. S then ends at row 6, A holds rows 0 to 5, and the
      // rows are settled.
      const int64_t u = std::max<int64_t>(int64_t{m_A.top} - m_R.top, int64_t{m_R.bottom} - m_A.bottom);
      if (my < u) {
        nmy = u;
      } else if (m_A.Width() > 1 && m_A.Height() > 1) {
        break;
      } else {
        // Two real rows and columns are needed because the parity repeat copies from a pair:
        // PrimeWindow reads A.top and A.top + 1, and LoadSourceLine copies from two adjacent
        // columns at each edge.
        if (m_A.Width() <= 1) ++nmx;
        if (m_A.Height() <= 1) ++nmy;
      }
    }
    if (nmx > capX || nmy > capY) return fail(-1);
    mx = nmx;
    my = nmy;
  }
  m_mx = static_cast<int32_t>(mx);
  m_my = static_cast<int32_t>(my);
  if (!m_allOutside) SetMargins(m_mx, m_my);
  m_firstLine = 1;

  if (m_mx <= 0 && m_my <= 0) {
    const int16_t status = RavEImageServerFilter::OpenSequentialRead(&m_R, progress);
    if (status != 0) return fail(status);
    return 0;
  }

  // Windowed read.  A window needs a row above and below its centre, so a
  // read that was widened only sideways still gets my = 1.
  if (m_my < 1) {
    m_my = 1;
    m_S.top = m_R.top - 1;
    m_S.bottom = m_R.bottom + 1;
    if (m_allOutside) m_A = m_S;
    else m_A = m_S & src;
  }
  m_bpp = GetSourceBytesPerPixel();
  if (m_bpp <= 0) return fail(-1);
  if (fill && m_fillPixel.GetCount() != m_bpp) return fail(-1);
  const int64_t lineBytes = int64_t{m_S.Width()} * m_bpp + 16;
  // The window proper has 2 * my + 1 rows. The extra line is there because GetLine adds a bottom
  // row before it drops the top one. Priming fits too: at most 2 * my made-up rows plus two real
  // ones.
  const int64_t lines = 2 * int64_t{m_my} + 2;
  if (lineBytes > INT32_MAX || lines > INT32_MAX - 3) return fail(-1);
  if (m_window.Init(static_cast<int32_t>(lines), static_cast<int32_t>(lineBytes), m_slots) != 0) return fail(-1);
  // This gives 2 * my + 5 entries, the window's rows plus two nulls at each end.
  if (!m_P.Alloc(static_cast<int32_t>(lines + 3), true)) return fail(-1);
  m_windowed = 1;
  const int16_t status = RavEImageServerFilter::OpenSequentialRead(&m_A, progress);
  if (status != 0) return fail(status);
  return 0;
}

void RavEImageServerFilterBuffer::FillWithPixel(uint8_t* b, int32_t count) {
  const uint8_t* f = m_fillPixel.GetData();
  for (int32_t k = 0; k < count; ++k, b += m_bpp) std::memcpy(b, f, static_cast<size_t>(m_bpp));
}

int16_t RavEImageServerFilterBuffer::LoadSourceLine(int32_t ys, uint8_t* b) {
  const int32_t width = m_S.Width();
  const size_t bpp = static_cast<size_t>(m_bpp);
  if (m_allOutside) {
    if (!m_fillPixel.GetData()) return -1;
    FillWithPixel(b, width);
    return 0;
  }
  // Within b, the columns from d up to but not including e are real; the rest lie outside the
  // source.
  const int32_t d = m_A.left - m_S.left;
  const int32_t e = m_A.right - m_S.left;
  const int16_t status = RavEImageServerFilter::GetLine(b + static_cast<size_t>(d) * bpp);
  if (status != 0) return status;
  if (m_fillPixel.GetData()) {
    FillWithPixel(b, d);
    FillWithPixel(b + static_cast<size_t>(e) * bpp, width - e);
  } else {
    // Each made-up column repeats the nearest real column of its parity.
    for (int32_t k = d - 1; k >= 0; --k)
      std::memcpy(b + static_cast<size_t>(k) * bpp, b + static_cast<size_t>(d + ((d - k) & 1)) * bpp, bpp);
    // With e = 10, columns 10, 11 and 12 copy columns 8, 9 and 8, so even columns stay even and
    // odd ones odd.
    for (int32_t k = e; k < width; ++k)
      std::memcpy(b + static_cast<size_t>(k) * bpp, b + static_cast<size_t>(e - 2 + ((k - e) & 1)) * bpp, bpp);
  }
  // The hook runs before the row enters the window, so rows later repeated from this one carry its
  // corrections.
  return FilteringAfterGetLineSrc(b + static_cast<size_t>(m_mx) * bpp, m_R.Width(), m_R.left, ys);
}

bool RavEImageServerFilterBuffer::WindowCancelCheck(int32_t ys) {
  return ys % 16 == 0 && m_windowProgress && m_windowProgress->IsCanceled();
}

int16_t RavEImageServerFilterBuffer::PrimeWindow() {
  const size_t lineBytes = static_cast<size_t>(m_S.Width()) * static_cast<size_t>(m_bpp);
  uint8_t* l0 = nullptr;
  uint8_t* l1 = nullptr;
  auto abort = [&](int16_t status) {
    if (l0) m_window.Put(l0, true);
    if (l1) m_window.Put(l1, true);
    return status;
  };
  // The first two real rows are read before the made-up rows above them, which copy from them, but
  // they are queued after those to keep the window in row order. Until then abort must hand them
  // back. With A.top = 0 and S.top = -3, rows -3, -2 and -1 copy rows 1, 0 and 1.
  int16_t status = m_window.GetFreeLine(&l0);
  if (status != 0) return status;
  m_ys = m_A.top;
  if ((status = LoadSourceLine(m_A.top, l0)) != 0) return abort(status);
  m_ys = m_A.top + 1;
  if ((status = m_window.GetFreeLine(&l1)) != 0) return abort(status);
  if ((status = LoadSourceLine(m_A.top + 1, l1)) != 0) return abort(status);
  // Rows above the source repeat the first real row of the same parity.
  for (int32_t ys = m_S.top; ys < m_A.top; ++ys) {
    if (WindowCancelCheck(ys)) return abort(1);
    uint8_t* line = nullptr;
    if ((status = m_window.GetFreeLine(&line)) != 0) return abort(status);
    if (m_fillPixel.GetData())
      FillWithPixel(line, m_S.Width());
    else
      std::memcpy(line, ((m_A.top - ys) & 1) ? l1 : l0, lineBytes);
    if ((status = m_window.PutUnordered(line)) != 0) return abort(status);
  }
  m_window.PutUnordered(l0);
  m_window.PutUnordered(l1);
  m_ys = m_A.top + 2;
  m_y = m_R.top;
  return 0;
}

int16_t RavEImageServerFilterBuffer::GetLine(void* line) {
  const bool first = m_firstLine != 0;
  m_firstLine = 0;
  if (!m_windowed) {
    if (first) {
      m_ys = m_A.top;
      m_y = m_R.top;
    }
    const int16_t status = RavEImageServerFilter::GetLine(line);
    if (status == 0) {
      ++m_ys;
      ++m_y;
    }
    return status;
  }
  if (m_my < 1) return -1;
  int16_t status = 0;
  if (first && (status = PrimeWindow()) != 0) return status;

  const size_t lineBytes = static_cast<size_t>(m_S.Width()) * static_cast<size_t>(m_bpp);
  // With my = 2 and R.top = A.top = 0, priming leaves rows -2 to 1 in the window, so the first
  // call loads only row 2. The centre, at index 2, is then row 0.
  while (m_ys <= m_y + m_my) {
    if (WindowCancelCheck(m_ys)) return 1;
    uint8_t* b = nullptr;
    if ((status = m_window.GetFreeLine(&b)) != 0) return status;
    if (m_ys < m_A.bottom) {
      status = LoadSourceLine(m_ys, b);
    } else if (m_fillPixel.GetData()) {
      FillWithPixel(b, m_S.Width());
    } else {
      // Rows below the source repeat the last two real rows alternately.
      status = m_window.CheckReady(0);
      if (status == 0) {
        // Counting from the back keeps the alternation going: after last real rows 8 and 9, row 10
        // copies 8, and row 11 then finds 9 second from the end.
        const uint8_t* back = m_window.Take(-2);
        if (back)
          std::memcpy(b, back, lineBytes);
        else
          status = -1;
      }
      m_window.ReleaseLines(0);
    }
    if (status != 0) {
      m_window.PutUnordered(nullptr);
      return status;
    }
    if ((status = m_window.PutUnordered(b)) != 0) return status;
    ++m_ys;
  }
  // The primed window already starts at R.top - my; each later call must move it down one row so
  // that the centre stays at index my.
  if (!first) {
    if ((status = m_window.CheckReady(1)) != 0) return status;
    if ((status = m_window.ReleaseLines(1)) != 0) return status;
  }
  if ((status = m_window.CheckReady(2 * m_my + 1)) != 0) return status;
  if (line) {
    const uint8_t* centre = m_window.Take(m_my);
    if (!centre) return -1;
    std::memcpy(line, centre + static_cast<size_t>(m_mx) * static_cast<size_t>(m_bpp),
                static_cast<size_t>(m_R.Width()) * static_cast<size_t>(m_bpp));
    m_window.ReleaseLines(0);
  }
  // From here m_y names the next row, while the window stays centred on the row just delivered
  // until the next call.
  ++m_y;
  return 0;
}

int16_t RavEImageServerFilterBuffer::LockWindow() {
  if (!m_windowed) return -1;
  if (m_windowLocked) UnlockWindow();
  const int16_t status = m_window.CheckReady(2 * m_my + 1);
  if (status != 0) return status;
  uint8_t** p = m_P.GetData();
  const size_t offset = static_cast<size_t>(m_mx) * static_cast<size_t>(m_bpp);
  p[0] = p[1] = nullptr;
  // All rows in one hold of the queue's lock (a tall window takes thousands
  // every line).
  if (!m_window.TakeRange(0, 2 * m_my + 1, p + 2)) {
    m_window.ReleaseLines(0);
    return -1;
  }
  // Shifts each pointer past the left margin, so index 0 is column R.left and indices down to -mx
  // remain inside the row.
  for (int32_t i = 0; i <= 2 * m_my; ++i) p[2 + i] += offset;
  p[2 * m_my + 3] = p[2 * m_my + 4] = nullptr;
  m_windowLocked = 1;
  return 0;
}

uint8_t** RavEImageServerFilterBuffer::GetWindowLines(int32_t dx) {
  if (!m_windowed || !m_windowLocked || dx < 0) return nullptr;
  const int32_t count = 2 * m_my + 5;
  const int32_t c = m_my + 2;
  if (dx == 0) return m_P.GetData() + c;
  // The shifted pointers go to a second array so that the unshifted one stays intact. Another call
  // with a nonzero dx overwrites the earlier result.
  if (!m_Q.GetData() || m_Q.GetCount() < count) {
    if (!m_Q.Alloc(count, true)) return nullptr;
  }
  const size_t shift = static_cast<size_t>(dx) * static_cast<size_t>(m_bpp);
  uint8_t** p = m_P.GetData();
  uint8_t** q = m_Q.GetData();
  for (int32_t i = 0; i < count; ++i) q[i] = p[i] ? p[i] + shift : nullptr;
  return q + c;
}

int16_t RavEImageServerFilterBuffer::UnlockWindow() {
  if (!m_windowed) return -1;
  if (m_windowLocked) {
    m_windowLocked = 0;
    m_window.ReleaseLines(0);
  }
  return 0;
}

uint8_t** RavEImageServerFilterBuffer::GetWindowSnapshot(int32_t dx) {
  if (!m_windowed || m_slots < 1) return nullptr;
  const int32_t count = 2 * m_my + 5;
  const int64_t ringSize = int64_t{m_slots} * count;
  if (!m_ring.GetData()) {
    if (ringSize > INT32_MAX || !m_ring.Alloc(static_cast<int32_t>(ringSize), true)) return nullptr;
  }
  // Slots are reused in turn by row number. Rows above the source can be negative, and the
  // remainder then is too: with 4 slots, row -3 gives -3 and is moved to slot 1.
  int32_t k = m_y % m_slots;
  if (k < 0) k += m_slots;
  if (LockWindow() != 0) return nullptr;
  uint8_t** result = nullptr;
  if (uint8_t** lines = GetWindowLines(dx)) {
    uint8_t** slot = m_ring.GetData() + static_cast<size_t>(k) * static_cast<size_t>(count);
    // GetWindowLines returns the centre entry, so stepping back my + 2 reaches the start of the
    // array, null entries included.
    std::memcpy(slot, lines - (m_my + 2), static_cast<size_t>(count) * sizeof(uint8_t*));
    result = slot + m_my + 2;
  }
  UnlockWindow();
  return result;
}

int16_t RavEImageServerFilterBuffer::CloseSequentialRead() {
  if (!m_bufferLock.IsOpenByCaller()) return -1;
  if (m_windowLocked) UnlockWindow();
  const int16_t status = RavEImageServerFilter::CloseSequentialRead();
  FreeWindow();
  // Released last, since another thread may open as soon as the lock is free and must not meet a
  // half-freed window.
  m_bufferLock.Close();
  return status;
}

bool RavEImageServerFilterBuffer::HasActiveRegion() { return g_regionSwitch.load() && HasValidRegion(); }

int32_t RavEImageServerFilterBuffer::ComputeLineRuns(int32_t y, int32_t* runs, int32_t capacity,
                                                      const RavZRect* rect) {
  RavZRect r;
  if (rect)
    r = *rect;
  else
    GetImageRect(&r);
  if (y < r.top || y >= r.bottom) return 0;
  const RavERegion* region = GetValidRegion();
  if (!region) return 0;
  double crossings[32];
  const int32_t n = region->Intersections(static_cast<double>(y), crossings, 32);
  if (n <= 0) return 0;
  int32_t count = 0;
  // Crossings are taken in pairs, entry and exit; an unpaired last one is ignored.
  for (int32_t i = 0; i + 1 < n; i += 2) {
    // Rounding outwards keeps partly covered pixels: crossings 2.3 and 5.6 give the run 2 to 6.
    // Neighbouring runs may therefore touch or overlap, and they are not merged.
    const double c = std::floor(crossings[i]);
    const double d = std::ceil(crossings[i + 1]);
    if (d >= r.left && c < r.right) {
      // The count is of values, so two runs need a capacity of 4. A null runs array answers -1 as
      // soon as there is a run to store.
      if (!runs || count + 2 > capacity) return -1;
      runs[count++] = static_cast<int32_t>(std::max<double>(c, r.left));
      runs[count++] = static_cast<int32_t>(std::min<double>(d, r.right - 1));
    }
  }
  return count;
}
