/*
 * Expands each 18-byte photosite record into a 2 x 2 block of 14-byte records, one output row per
 * GetLine. Opening fixes the requested rectangle and the source rectangle behind it; GetLine then
 * moves the source window on only when the output row reaches a new photosite row, so two output
 * rows share one window position. Two counters tie this together: the next output row and the
 * source row that follows the window's current one. Both are valid only while the pass lock is
 * held.
 */
#include "RavE/preprocess/RavEISFilterS2S.h"

#include <cstring>

namespace {

constexpr const char* kS2SLockLabel = ".\\RavEISFilterS2S.cpp";
constexpr int32_t kS2SInBytes = 18;
constexpr int32_t kS2SOutBytes = 14;
constexpr int32_t kS2SDirection = 8;
constexpr int32_t kS2SRatio = 14;

inline int64_t S2SLoad(const uint8_t* rec, int32_t offset) {
  uint16_t v;
  std::memcpy(&v, rec + offset, 2);
  return v;
}

inline void S2SStore(uint8_t* rec, int32_t offset, int64_t v) {
  const uint16_t w = RavEPreClampU16(v);
  std::memcpy(rec + offset, &w, 2);
}

// Floor division by 2 and its rounding-up twin, in 64 bits.
inline int64_t S2SHalfDown(int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }
// Adding 1 before the floor rounds odd values up, also below zero: 5 gives 3 and -3 gives -1,
// where the floor gives 2 and -2.
inline int64_t S2SHalfUp(int64_t v) { return S2SHalfDown(v + 1); }

}  // namespace

RavEISFilterS2S::~RavEISFilterS2S() = default;

int16_t RavEISFilterS2S::SetSourceRaw(RavEImageServer* source) {
  if (source && source->GetPixelFormat() != kRavEPixelFormatKX1xSR) return -1;
  return RavEISFilterResizeBase::SetSourceRaw(source);
}

_RAVZVECTOR2* RavEISFilterS2S::MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (out) *out = _RAVZVECTOR2{point.x * 2.0, point.y * 2.0};
  return out;
}

_RAVZVECTOR2* RavEISFilterS2S::MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (out) *out = _RAVZVECTOR2{point.x * 0.5, point.y * 0.5};
  return out;
}

RavZRect* RavEISFilterS2S::MapRectToOutput(RavZRect* out, const RavZRect& rect, const RavZRect&, const RavZRect&) {
  if (out)
    out->Set(RavEResizeMul(rect.left, 2), RavEResizeMul(rect.top, 2), RavEResizeMul(rect.right, 2),
             RavEResizeMul(rect.bottom, 2));
  return out;
}

// Left and top round down, right and bottom up: columns 3 to 7 (exclusive) become 1 to 4, which
// covers photosites 1, 2 and 3.
RavZRect* RavEISFilterS2S::MapRectToSource(RavZRect* out, const RavZRect& rect, const RavZRect&, const RavZRect&) {
  if (out)
    out->Set(static_cast<int32_t>(S2SHalfDown(rect.left)), static_cast<int32_t>(S2SHalfDown(rect.top)),
             static_cast<int32_t>(S2SHalfUp(rect.right)), static_cast<int32_t>(S2SHalfUp(rect.bottom)));
  return out;
}

int16_t RavEISFilterS2S::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey own;
  own.AddInt32(RAVE_CLASSID_FILTER_S2S);
  own.AddInt32(static_cast<uint32_t>(m_level));
  if (AddStageKey(own, key, key2, rect)) {
    // The extra 2 output pixels on each side equal the one photosite that the R position reads
    // beyond its own.
    rect->Set(RavEResizeAdd(RavEResizeMul(rect->left, 2), -2), RavEResizeAdd(RavEResizeMul(rect->top, 2), -2),
              RavEResizeAdd(RavEResizeMul(rect->right, 2), 2), RavEResizeAdd(RavEResizeMul(rect->bottom, 2), 2));
  }
  return 0;
}

int16_t RavEISFilterS2S::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_s2sLock.Open(__LINE__, kS2SLockLabel);
  // Margins 0 (taken as 1): the R position reads the photosites one row and
  // one column around its own.
  const int16_t status = OpenResizeWindow(rect, progress, 0, 0, &m_request, &m_source);
  if (status != 0) {
    m_s2sLock.Abandon();
    return status;
  }
  m_outputRow = m_request.top;
  m_nextSourceRow = m_source.top;
  return 0;
}

int16_t RavEISFilterS2S::GetLine(void* line) {
  // Any thread may pull while a pass is open: a pipeline-thread stage above
  // opens on the consumer's thread and reads on its own (closing stays the
  // opening thread's).
  if (!m_s2sLock.IsHeld()) return -1;
  const int64_t y = m_outputRow;
  const int64_t sourceRow = S2SHalfDown(y);
  // Output row 5 needs source row 2, and so does row 4, so the second row of a pair finds the
  // window in place. The loop runs for a null line as well, which keeps the window in step when
  // rows are skipped. A failed advance is not counted.
  while (m_nextSourceRow <= sourceRow) {
    if (const int16_t status = RavEImageServerFilterBuffer::GetLine(nullptr); status != 0) return status;
    ++m_nextSourceRow;
  }
  if (line) {
    if (GetSourcePixelFormat() != kRavEPixelFormatKX1xSR) return -1;
    if (const int16_t status = LockWindow(); status != 0) return status;
    uint8_t** rows = GetWindowLines(0);
    // Row 0 of the window must be the photosites' row, with one row and one
    // column readable around the request's photosites.
    const RavZRect& window = GetBufferRequestRect();
    const int64_t first = S2SHalfDown(m_request.left);
    // The right edge is exclusive, so the last photosite comes from right - 1: a request of
    // columns 3 to 8 uses photosites 1 to 3.
    const int64_t last = S2SHalfDown(int64_t{m_request.right} - 1);
    if (!rows || sourceRow != m_nextSourceRow - 1 || GetWindowMarginY() < 1 || GetWindowMarginX() < 1 ||
        first < window.left || last >= window.right) {
      UnlockWindow();
      return -1;
    }
    // s is an absolute source column. With s one outside the window's rectangle the offset falls
    // into the margin, which is why the check above demands at least 1.
    auto at = [&](int64_t s, int32_t dy) { return rows[dy] + (s - window.left) * kS2SInBytes; };
    auto* out = static_cast<uint8_t*>(line);
    const bool oddRow = (y & 1) != 0;
    for (int64_t x = m_request.left; x < m_request.right; ++x, out += kS2SOutBytes) {
      const int64_t s = S2SHalfDown(x);
      const uint8_t* site = at(s, 0);
      // Only the first 14 of the 18 bytes carry over; the ratio at offset 14 is used here and not
      // passed on.
      std::memcpy(out, site, kS2SOutBytes);
      if (((x + y) & 1) != 0) {
        std::memset(out, 0, 6);  // a hole
        continue;
      }
      // With x + y even, an even row means an even column too, so this is the block's top left
      // pixel and keeps the colour as copied.
      if (!oddRow) continue;  // the S position
      // The R position: the colour scaled by the local ratio.
      const int64_t d = site[kS2SDirection];
      const int64_t vertical = S2SLoad(at(s, -1), kS2SRatio) + S2SLoad(at(s, 1), kS2SRatio);
      const int64_t horizontal = S2SLoad(at(s - 1, 0), kS2SRatio) + S2SLoad(at(s + 1, 0), kS2SRatio);
      // The pair weights d + 1 and 255 - d add up to 256, so neighbours and own ratio count half
      // each, and the + 1 rounds. 256 is neutral: with all five ratios at 256 the sum is 262656
      // and q is 256. With the neighbours at 300 q becomes 278.
      const int64_t q =
          (vertical * (d + 1) + horizontal * (255 - d) + (S2SLoad(site, kS2SRatio) + 1) * 512) / 1024;
      if (q == 256) continue;
      // At q = 278 a colour of 1000 becomes 1085, while 65535 would reach 71167 and is held at
      // 65535 by the store.
      for (int32_t c = 0; c < 3; ++c) S2SStore(out, 2 * c, S2SLoad(site, 2 * c) * q / 256);
    }
    UnlockWindow();
  }
  ++m_outputRow;
  return 0;
}

int16_t RavEISFilterS2S::CloseSequentialRead() {
  // Stricter than GetLine: only the opening thread may close. The counters are reset while the
  // lock is still held.
  if (!m_s2sLock.IsOpenByCaller()) return -1;
  const int16_t status = RavEImageServerFilterBuffer::CloseSequentialRead();
  m_outputRow = 0;
  m_nextSourceRow = 0;
  m_s2sLock.Close();
  return status;
}
