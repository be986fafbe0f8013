/*
 * Adds n neighbouring pixels of a row (SumH) or n consecutive rows (SumV) without dividing, so the
 * two in a chain turn 16-bit RGB into 32-bit block sums. An open stores the output request in
 * m_request and the source rectangle behind it in m_source, and the line methods work from these
 * two. GetLine first advances the buffered base and then reads the window rows between LockWindow
 * and UnlockWindow. The pass lock is taken before the window is opened, abandoned when that fails
 * and closed after the base pass.
 */
#include "RavE/filters/RavEISFilterSum.h"

#include <algorithm>
#include <cstring>

#include "RavZ/foundation/RavZPixel96.h"

namespace {

constexpr const char* kRavEISFilterSumStageLockLabel = ".\\RavEISFilterSum";

// The pair's edge division: a / n, at least one unit after the first edge.
void DivideEdges(int32_t* first, int32_t* second, int32_t n) {
  const int32_t a = *first / n;
  int32_t b = *second / n;
  // Division can collapse a narrow range: edges 5 and 7 with n = 4 both become 1, so the second
  // moves to 2. The INT32_MAX test keeps a + 1 from overflowing.
  if (a >= b) b = a == INT32_MAX ? a : a + 1;
  *first = a;
  *second = b;
}

}  // namespace

// --- Shared ----------------------------------------------------------------------------------

RavEISFilterSumBase::~RavEISFilterSumBase() = default;

int16_t RavEISFilterSumBase::SetFactor(int32_t n) {
  if (n < 2 || n > RAVE_SUM_MAX_FACTOR) return -1;
  m_factor = n;
  return 0;
}

// Recurses through directly chained summing stages and takes the channel info at the first other
// source. With a maximum of 65535, SumH at factor 4 gives 262140 and a SumV at factor 4 on top
// gives 1048560.
void RavEISFilterSumBase::GetSumMaxima(uint64_t out[3]) {
  RavEImageServer* source = GetSource();
  RavZChannelInfo info;
  info.SetAll(0);
  if (auto* sum = dynamic_cast<RavEISFilterSumBase*>(source)) {
    sum->GetSumMaxima(out);
  } else {
    GetSourceChannelInfo(&info);
    for (int c = 0; c < 3; ++c) out[c] = info.ch[c];
  }
  // The factor is at most 65536, so limiting the value to UINT64_MAX / 65536 first means the
  // product cannot wrap.
  for (int c = 0; c < 3; ++c) out[c] = std::min<uint64_t>(out[c], UINT64_MAX / 65536) * static_cast<uint64_t>(m_factor);
}

void RavEISFilterSumBase::GetChannelInfo(RavZChannelInfo* out) {
  if (!out) return;
  RavZChannelInfo source;
  GetSourceChannelInfo(&source);
  uint64_t sums[3] = {0, 0, 0};
  GetSumMaxima(sums);
  *out = source;
  // The limit has to come before the cast: a sum of 65536 (16384 x 4) would otherwise be reported
  // as 0.
  for (int c = 0; c < 3; ++c) out->ch[c] = static_cast<uint16_t>(std::min<uint64_t>(sums[c], 65535));
}

int16_t RavEISFilterSumBase::CloseSequentialRead() {
  if (!m_lock.IsOpenByCaller()) return -1;
  const int16_t status = RavEImageServerFilterBuffer::CloseSequentialRead();
  // The lock is released whatever the base's close returned; the status is kept only to pass it
  // on.
  m_lock.Close();
  return status;
}

// --- SumH ------------------------------------------------------------------------------------

int16_t RavEISFilterSumH::SetSourceRaw(RavEImageServer* source) {
  // A null source skips the format test and goes on to the base.
  if (source && source->GetPixelFormat() != 48) return -1;
  return RavEISFilterSumBase::SetSourceRaw(source);
}

_RAVZVECTOR2* RavEISFilterSumH::MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (out) *out = _RAVZVECTOR2{point.x / m_factor, point.y};
  return out;
}

_RAVZVECTOR2* RavEISFilterSumH::MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (out) *out = _RAVZVECTOR2{point.x * m_factor, point.y};
  return out;
}

RavZRect* RavEISFilterSumH::MapRectToOutput(RavZRect* out, const RavZRect& rect, const RavZRect&, const RavZRect&) {
  if (!out) return out;
  *out = rect;
  DivideEdges(&out->left, &out->right, m_factor);
  return out;
}

RavZRect* RavEISFilterSumH::MapRectToSource(RavZRect* out, const RavZRect& rect, const RavZRect&, const RavZRect&) {
  if (!out) return out;
  out->Set(RavEResizeMul(rect.left, m_factor), rect.top, RavEResizeMul(rect.right, m_factor), rect.bottom);
  return out;
}

int16_t RavEISFilterSumH::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0) return status;
  RavZCacheManKey own;
  own.AddInt32(RAVE_CLASSID_FILTER_SUMH);
  own.AddInt32(static_cast<uint32_t>(m_factor));
  // The rectangle is scaled to output columns only when AddStageKey returns true, and without the
  // one-unit minimum of DivideEdges.
  if (AddStageKey(own, key, key2, rect)) {
    rect->left /= m_factor;
    rect->right /= m_factor;
  }
  return 0;
}

int16_t RavEISFilterSumH::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_lock.Open(132, kRavEISFilterSumStageLockLabel);
  // Each output pixel needs its first source column and the n - 1 to the right of it, all in one
  // row, hence m_factor - 1 across and 0 down.
  const int16_t status = OpenResizeWindow(rect, progress, m_factor - 1, 0, &m_request, &m_source);
  if (status != 0) m_lock.Abandon();
  return status;
}

int16_t RavEISFilterSumH::GetLine(void* line) {
  int16_t status = RavEImageServerFilterBuffer::GetLine(nullptr);
  if (status != 0) return status;
  if (GetSourcePixelFormat() != 48) return -1;
  // The base has already advanced, so a null line skips one row without summing it.
  if (!line) return 0;
  if ((status = LockWindow()) != 0) return status;
  uint8_t** rows = GetWindowLines(0);
  // From here on every return must unlock the window first.
  if (!rows) {
    UnlockWindow();
    return -1;
  }
  const auto* row = reinterpret_cast<const uint16_t*>(rows[0]);
  auto* out = static_cast<_RAVZPIXEL96*>(line);
  const int64_t n = m_factor;
  for (int32_t x = m_request.left; x < m_request.right; ++x) {
    // Offset of the block's first pixel within the window row: x = 3, n = 4 and m_source.left = 8
    // give d = 4, so pixels 4 to 7 are added. The 64-bit product keeps a large x from overflowing.
    const int64_t d = int64_t{x} * n - m_source.left;
    // 32 bits hold the largest possible row sum: 65536 pixels of 65535 make 4294901760, just below
    // 2^32. Raising RAVE_SUM_MAX_FACTOR would break this.
    uint32_t sum[3] = {0, 0, 0};
    for (int64_t k = d; k < d + n; ++k)
      for (int c = 0; c < 3; ++c) sum[c] += row[k * 3 + c];
    _RAVZPIXEL96& p = out[x - m_request.left];
    for (int c = 0; c < 3; ++c) p.ch[c] = sum[c];
  }
  UnlockWindow();
  return 0;
}

// --- SumV ------------------------------------------------------------------------------------

int16_t RavEISFilterSumV::SetSourceRaw(RavEImageServer* source) {
  if (source && source->GetPixelFormat() != RAVE_PIXEL_SUM96) return -1;
  return RavEISFilterSumBase::SetSourceRaw(source);
}

_RAVZVECTOR2* RavEISFilterSumV::MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (out) *out = _RAVZVECTOR2{point.x, point.y / m_factor};
  return out;
}

_RAVZVECTOR2* RavEISFilterSumV::MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (out) *out = _RAVZVECTOR2{point.x, point.y * m_factor};
  return out;
}

RavZRect* RavEISFilterSumV::MapRectToOutput(RavZRect* out, const RavZRect& rect, const RavZRect&, const RavZRect&) {
  if (!out) return out;
  *out = rect;
  DivideEdges(&out->top, &out->bottom, m_factor);
  return out;
}

RavZRect* RavEISFilterSumV::MapRectToSource(RavZRect* out, const RavZRect& rect, const RavZRect&, const RavZRect&) {
  if (!out) return out;
  out->Set(rect.left, RavEResizeMul(rect.top, m_factor), rect.right, RavEResizeMul(rect.bottom, m_factor));
  return out;
}

int16_t RavEISFilterSumV::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0) return status;
  RavZCacheManKey own;
  own.AddInt32(RAVE_CLASSID_FILTER_SUMV);
  own.AddInt32(static_cast<uint32_t>(m_factor));
  if (AddStageKey(own, key, key2, rect)) {
    rect->top /= m_factor;
    rect->bottom /= m_factor;
  }
  return 0;
}

int16_t RavEISFilterSumV::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_lock.Open(378, kRavEISFilterSumStageLockLabel);
  const int16_t status = OpenResizeWindow(rect, progress, 0, m_factor - 1, &m_request, &m_source);
  if (status != 0) {
    m_lock.Abandon();
    return status;
  }
  // The counters start from rectangles that only a successful open has filled.
  m_outputRow = m_request.top;
  m_sourceRow = m_source.top;
  return 0;
}

int16_t RavEISFilterSumV::GetLine(void* line) {
  int16_t status = RavEImageServerFilterBuffer::GetLine(nullptr);
  if (status != 0) return status;
  if (GetSourcePixelFormat() != RAVE_PIXEL_SUM96) return -1;
  if (line) {
    if ((status = LockWindow()) != 0) return status;
    uint8_t** rows = GetWindowLines(0);
    if (!rows) {
      UnlockWindow();
      return -1;
    }
    const int32_t width = m_request.Width();
    auto* out = static_cast<_RAVZPIXEL96*>(line);
    // The first row is copied rather than added, which also clears whatever the caller's buffer
    // held; the other n - 1 rows are then added to it.
    std::memcpy(out, rows[0], static_cast<size_t>(width) * sizeof(_RAVZPIXEL96));
    for (int32_t r = 1; r < m_factor; ++r) {
      const auto* row = reinterpret_cast<const _RAVZPIXEL96*>(rows[r]);
      for (int32_t x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) out[x].ch[c] += row[x].ch[c];
    }
    UnlockWindow();
  }
  // One source row was consumed at the top, so n - 1 more bring the window to the next block. This
  // also runs for a null line; otherwise a skipped output row would leave the following blocks
  // misaligned.
  for (int32_t r = 1; r < m_factor && status == 0; ++r) status = RavEImageServerFilterBuffer::GetLine(nullptr);
  if (status != 0) return status;
  // Both counters move only after all n steps succeeded, one output row for n source rows.
  ++m_outputRow;
  m_sourceRow += m_factor;
  return 0;
}

int16_t RavEISFilterSumV::CloseSequentialRead() {
  const int16_t status = RavEISFilterSumBase::CloseSequentialRead();
  m_outputRow = 0;
  m_sourceRow = 0;
  return status;
}
