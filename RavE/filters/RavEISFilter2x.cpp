/*
 * Two row-streaming stages each double an image in one direction: even output positions take a
 * source sample, odd ones a value interpolated between neighbours. A read runs OpenSequentialRead,
 * one GetLine per output row, then CloseSequentialRead, and the stage lock taken by the first is
 * held until the last, or abandoned when opening fails. The horizontal stage moves the source
 * window one row per output row, the vertical stage only on even rows. Each cache key includes the
 * stage's class id, keeping the two stages' results apart.
 */
#include "RavE/filters/RavEISFilter2x.h"

#include <algorithm>

#include "RavE/demosaic_core/RavECFACode.h"

namespace {

constexpr const char* kRavEISFilter2xStageLockLabel = ".\\RavEISFilter2x";

// a / 2 and b / 2 (truncating), b at least one above a.
void HalveEdges(int32_t* a, int32_t* b) {
  *a /= 2;
  *b /= 2;
  // A range one pixel wide can collapse when halved: 6 to 7 becomes 3 to 3 and is widened to 3 to
  // 4. The INT32_MAX test keeps the + 1 from overflowing.
  if (*a >= *b) *b = *a == INT32_MAX ? *a : *a + 1;
}

}  // namespace

// The midpoint of v2 and v3, corrected by curvature terms from the outer rows. On the ramp 0, 100,
// ..., 500 those terms vanish and the result is 200 + 100 / 2 = 250; on 0, 0, 0, 1000, 1000, 1000
// truncation gives 499. The sums are 64-bit, and the clamp catches overshoot past the 16-bit
// range.
int32_t RavEInterpolateSixRows(const int32_t v[6]) {
  const int64_t v0 = v[0], v1 = v[1], v2 = v[2], v3 = v[3], v4 = v[4], v5 = v[5];
  const int64_t b1 = (v3 - v2) - (v0 + v2 - 2 * v1) / 4 - (v2 - v1);
  const int64_t g1 = (v4 - v3) - b1 / 4 - (v3 - v2);
  const int64_t h = (v5 + v3 - 2 * v4 - g1 / 4) / 4;
  const int64_t g2 = (g1 - h) / 4;
  const int64_t b2 = (b1 - g2) / 4;
  const int64_t r = v2 + ((((g2 - b2) / 2 + 3 * b2) / 2 - 2 * b2 - g2 + (v3 - v2)) / 2);
  return static_cast<int32_t>(std::clamp<int64_t>(r, 0, 65535));
}

// --- Shared ----------------------------------------------------------------------------------

RavEISFilter2xBase::~RavEISFilter2xBase() = default;

int16_t RavEISFilter2xBase::SetSourceRaw(RavEImageServer* source) {
  // A null source skips the format check and goes to the base class. Other formats are refused
  // because GetLine treats rows as one or three 16-bit samples per pixel.
  if (source) {
    const int32_t format = source->GetPixelFormat();
    if (format != 16 && format != 48) return -1;
  }
  return RavEISFilterResizeBase::SetSourceRaw(source);
}

int32_t RavEISFilter2xBase::SamplesPerPixel() {
  const int32_t format = GetSourcePixelFormat();
  return format == 16 ? 1 : format == 48 ? 3 : 0;
}

int16_t RavEISFilter2xBase::CloseSequentialRead() {
  // Only the caller that opened the read may close it. The base class finishes first and the lock
  // is released even if that fails, so no other reader enters early or waits forever.
  if (!m_lock.IsOpenByCaller()) return -1;
  const int16_t status = RavEImageServerFilterBuffer::CloseSequentialRead();
  m_lock.Close();
  return status;
}

// --- 2xH -------------------------------------------------------------------------------------

_RAVZVECTOR2* RavEISFilter2xH::MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (out) *out = _RAVZVECTOR2{point.x * 2, point.y};
  return out;
}

_RAVZVECTOR2* RavEISFilter2xH::MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (out) *out = _RAVZVECTOR2{point.x * 0.5, point.y};
  return out;
}

RavZRect* RavEISFilter2xH::MapRectToOutput(RavZRect* out, const RavZRect& rect, const RavZRect&, const RavZRect&) {
  if (out) out->Set(RavEResizeMul(rect.left, 2), rect.top, RavEResizeMul(rect.right, 2), rect.bottom);
  return out;
}

RavZRect* RavEISFilter2xH::MapRectToSource(RavZRect* out, const RavZRect& rect, const RavZRect&, const RavZRect&) {
  if (!out) return out;
  *out = rect;
  HalveEdges(&out->left, &out->right);
  return out;
}

int16_t RavEISFilter2xH::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0) return status;
  RavZCacheManKey own;
  own.AddInt32(RAVE_CLASSID_FILTER_2XH);
  // The rectangle arrives in source coordinates, so it is doubled only when this stage's key was
  // added.
  if (AddStageKey(own, key, key2, rect)) {
    rect->left = RavEResizeMul(rect->left, 2);
    rect->right = RavEResizeMul(rect->right, 2);
  }
  return 0;
}

int16_t RavEISFilter2xH::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_lock.Open(66, kRavEISFilter2xStageLockLabel);
  const int16_t status = OpenResizeWindow(rect, progress, 1, 1, &m_request, &m_source);
  if (status != 0) m_lock.Abandon();
  return status;
}

int16_t RavEISFilter2xH::GetLine(void* line) {
  // Advances the window by one row without requesting pixels; a null line therefore skips a row
  // and keeps the position right.
  int16_t status = RavEImageServerFilterBuffer::GetLine(nullptr);
  if (status != 0) return status;
  const int32_t spp = SamplesPerPixel();
  if (spp == 0) return -1;
  if (!line) return 0;
  if ((status = LockWindow()) != 0) return status;
  uint8_t** rows = GetWindowLines(0);
  if (!rows) {
    UnlockWindow();
    return -1;
  }
  const auto* row = reinterpret_cast<const uint16_t*>(rows[0]);
  auto* out = static_cast<uint16_t*>(line);
  for (int32_t x = m_request.left; x < m_request.right; ++x) {
    // For x = 7 and a window starting at column 2, s is 1, which is source column 3. Odd x also
    // reads the next pixel, so the window must hold one more column on the right.
    const int64_t s = x / 2 - int64_t{m_source.left};
    uint16_t* o = out + int64_t{x - m_request.left} * spp;
    const uint16_t* p = row + s * spp;
    if ((x & 1) == 0) {
      for (int32_t c = 0; c < spp; ++c) o[c] = p[c];
    } else {
      // The sum is taken in 32 bits, since two 16-bit samples can exceed 65535; halves round down,
      // so 100 and 103 give 101.
      for (int32_t c = 0; c < spp; ++c) o[c] = static_cast<uint16_t>((int32_t{p[c]} + p[c + spp]) >> 1);
    }
  }
  UnlockWindow();
  return 0;
}

// --- 2xV -------------------------------------------------------------------------------------

int16_t RavEISFilter2xV::SetMode(int32_t mode) {
  if (mode != 0 && mode != 1) return -1;
  m_mode = mode;
  return 0;
}

int16_t RavEISFilter2xV::GetMode(int32_t* out) const {
  if (!out) return -1;
  *out = m_mode;
  return 0;
}

_RAVZVECTOR2* RavEISFilter2xV::MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (out) *out = _RAVZVECTOR2{point.x, point.y * 2};
  return out;
}

_RAVZVECTOR2* RavEISFilter2xV::MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (out) *out = _RAVZVECTOR2{point.x, point.y * 0.5};
  return out;
}

RavZRect* RavEISFilter2xV::MapRectToOutput(RavZRect* out, const RavZRect& rect, const RavZRect&, const RavZRect&) {
  if (out) out->Set(rect.left, RavEResizeMul(rect.top, 2), rect.right, RavEResizeMul(rect.bottom, 2));
  return out;
}

RavZRect* RavEISFilter2xV::MapRectToSource(RavZRect* out, const RavZRect& rect, const RavZRect&, const RavZRect&) {
  if (!out) return out;
  *out = rect;
  HalveEdges(&out->top, &out->bottom);
  return out;
}

int16_t RavEISFilter2xV::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0) return status;
  RavZCacheManKey own;
  own.AddInt32(RAVE_CLASSID_FILTER_2XV);
  // The mode changes the odd rows, so results of the two modes must not share a key.
  own.AddInt32(static_cast<uint32_t>(m_mode));
  if (AddStageKey(own, key, key2, rect)) {
    rect->top = RavEResizeMul(rect->top, 2);
    rect->bottom = RavEResizeMul(rect->bottom, 2);
  }
  return 0;
}

int16_t RavEISFilter2xV::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_lock.Open(303, kRavEISFilter2xStageLockLabel);
  // Mode 1 reads from two rows above the current one to three below it and asks for a margin of 3;
  // mode 0 needs just the next row.
  int16_t status = OpenResizeWindow(rect, progress, 0, m_mode == 1 ? 3 : 1, &m_request, &m_source);
  if (status != 0) {
    m_lock.Abandon();
    return status;
  }
  m_outputRow = m_request.top;
  // An odd first row lies between the window's first row and the next one.
  if (m_outputRow & 1) {
    // A request starting at row 5 lies between source rows 2 and 3. Pulling row 2 here lets the
    // first GetLine interpolate at once. If that fails, the window is already open and must be
    // closed before the lock is abandoned.
    if ((status = RavEImageServerFilterBuffer::GetLine(nullptr)) != 0) {
      RavEImageServerFilterBuffer::CloseSequentialRead();
      m_lock.Abandon();
      return status;
    }
  }
  return 0;
}

int16_t RavEISFilter2xV::GetLine(void* line) {
  int16_t status = 0;
  // Only even rows advance the source window; the odd row after them reuses it. The counter moves
  // only on success, so a failed call leaves the row parity intact.
  if ((m_outputRow & 1) == 0) {
    if ((status = RavEImageServerFilterBuffer::GetLine(line)) != 0) return status;
    ++m_outputRow;
    return 0;
  }
  const int32_t spp = SamplesPerPixel();
  if (spp == 0) return -1;
  if (line) {
    if ((status = LockWindow()) != 0) return status;
    uint8_t** rows = GetWindowLines(0);
    if (!rows) {
      UnlockWindow();
      return -1;
    }
    auto* out = static_cast<uint16_t*>(line);
    const int64_t samples = int64_t{m_request.Width()} * spp;
    if (m_mode == 0) {
      const auto* r0 = reinterpret_cast<const uint16_t*>(rows[0]);
      const auto* r1 = reinterpret_cast<const uint16_t*>(rows[1]);
      for (int64_t i = 0; i < samples; ++i) out[i] = static_cast<uint16_t>((int32_t{r0[i]} + r1[i]) >> 1);
    } else {
      const uint16_t* r[6];
      // Centres the six rows on the gap being filled: r[2] is the source row above the output row
      // and r[3] the one below.
      for (int k = 0; k < 6; ++k) r[k] = reinterpret_cast<const uint16_t*>(rows[k - 2]);
      for (int64_t i = 0; i < samples; ++i) {
        int32_t v[6];
        for (int k = 0; k < 6; ++k) v[k] = r[k][i];
        // The six-row formula is used only for samples where RavEHasStep32 holds; the others take
        // the plain average of the two nearest rows.
        out[i] = static_cast<uint16_t>(RavEHasStep32(v) ? RavEInterpolateSixRows(v) : (v[2] + v[3]) / 2);
      }
    }
    UnlockWindow();
  }
  ++m_outputRow;
  return 0;
}

int16_t RavEISFilter2xV::CloseSequentialRead() {
  const int16_t status = RavEISFilter2xBase::CloseSequentialRead();
  m_outputRow = 0;
  return status;
}
