/*
 * Smooths raw lines as they are pulled through a sequential read. OpenSequentialRead fixes the
 * rectangle, requests a window with a margin of two and sets m_line to the top row; GetLine then
 * advances that window and filters its middle row into the caller's buffer, and
 * CloseSequentialRead ends the pass. m_line must keep step with the rows served, because together
 * with m_rect.left it gives the CFA code that tells colour pixels from green ones.
 */
#include "RavE/preprocess/RavEISDevelopNR.h"

#include <algorithm>
#include <cstring>

#include "RavE/pipeline/RavEPixelFormat.h"

namespace {

constexpr const char* kRavEISDevelopNRLockLabel = ".\\RavEISDevelopNR.cpp";

// Exact quotients n / d for d = 1..9 and n < 2^20 by one multiplication:
// ceil(2^32 / d) errs by less than 1 / d over that range.
constexpr uint64_t kReciprocal[10] = {0,           0x100000000, 0x80000000, 0x55555556, 0x40000000,
                                      0x33333334,  0x2AAAAAAB,  0x24924925, 0x20000000, 0x1C71C71D};

// The filter over pixels of S 16-bit samples (S = 1 for Bayer, 3 for a
// dual-pixel record, of which only the first is filtered).
template <int S>
void FilterLineT(uint16_t* dst, const uint16_t* const* r, int32_t width, int32_t code, int32_t t) {
  const uint16_t* a2 = r[-2];
  const uint16_t* a1 = r[-1];
  const uint16_t* c0 = r[0];
  const uint16_t* b1 = r[1];
  const uint16_t* b2 = r[2];
  // In phases 0 and 3 the even pixels are red or blue.
  const int32_t colourParity = (code == 0 || code == 3) ? 0 : 1;
  // From 512 on the output is the plain mean, which the blend gives at 512.
  t = std::min(t, 512);
  // -t < c - v < t as one unsigned comparison, without a branch on the data.
  const uint32_t span = 2 * static_cast<uint32_t>(t) - 1;
  for (int32_t x = 0; x < width; ++x) {
    const int32_t i = x * S;
    const int32_t c = c0[i];
    int32_t all = c, near = c, count = 1;
    auto take = [&](int32_t v) {
      all += v;
      // With t = 4 the span is 7: differences of -3..3 become 0..6 and pass, while -4 becomes -1,
      // which wraps to a huge unsigned value and fails.
      const int32_t in = static_cast<uint32_t>(c - v + t - 1) < span;
      near += in * v;
      count += in;
    };
    take(c0[i - 2 * S]);
    take(c0[i + 2 * S]);
    if ((x & 1) == colourParity) {
      take(a2[i - 2 * S]), take(a2[i]), take(a2[i + 2 * S]);
      take(b2[i - 2 * S]), take(b2[i]), take(b2[i + 2 * S]);
    } else {
      // Green has same-colour neighbours on the diagonals too, so its set lies closer than that of
      // red and blue. Both branches take eight neighbours in all, which the division by 9 relies
      // on.
      take(a2[i]), take(b2[i]);
      take(a1[i - S]), take(a1[i + S]), take(b1[i - S]), take(b1[i + S]);
    }
    const int32_t mean = all / 9;
    // The centre makes count at least 1, so entry 0 is not used, and near is at most 9 x 65535 =
    // 589815, inside the range the table is exact for.
    const int32_t avg = static_cast<int32_t>((static_cast<uint64_t>(near) * kReciprocal[count]) >> 32);
    // With t = 128, a mean of 900 and a sigma average of 1000 give (128 x 900 + 384 x 1000) / 512
    // = 975.
    dst[i] = static_cast<uint16_t>((t * mean + (512 - t) * avg) / 512);
    if constexpr (S > 1) {
      dst[i + 1] = c0[i + 1];
      dst[i + 2] = c0[i + 2];
    }
  }
}

}  // namespace

int16_t RavEISDevelopNR::SetThreshold(int32_t threshold) {
  m_threshold = threshold;
  return 0;
}

int16_t RavEISDevelopNR::SetSourceRaw(RavEImageServer* source) {
  if (!source) return -1;
  const int32_t format = source->GetPixelFormat();
  if (format != RAVE_PIXEL_BAYER && format != RAVE_PIXEL_BAYER_SR) return -1;
  return RavEImageServerFilterBuffer::SetSourceRaw(source);
}

int16_t RavEISDevelopNR::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  // A switched-off stage does not change the samples, so its key stays equal to the source's.
  if (status != 0 || !key || m_threshold <= 0) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_DEVELOP_NR);
  local.AddInt32(static_cast<uint32_t>(m_threshold));
  RavEPreAddStageKey(key, key2, rect, local, 2);
  return status;
}

int16_t RavEISDevelopNR::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_passLock.Open(__LINE__, kRavEISDevelopNRLockLabel);
  // Failures after the lock is taken leave through here, so that a failed open does not keep the
  // pass lock.
  auto fail = [&](int16_t status) {
    m_passLock.Abandon();
    return status;
  };
  m_format = GetSourcePixelFormat();
  if (m_format != RAVE_PIXEL_BAYER && m_format != RAVE_PIXEL_BAYER_SR) return fail(-1);
  ClipRequestRect(&m_rect, rect, false);
  int16_t status = 0;
  if (m_threshold >= 1) {
    if ((status = SetWindowMargins(2, 2, 0)) != 0) return fail(status);
  } else {
    m_requestedMx = m_requestedMy = 0;
  }
  if ((status = RavEImageServerFilterBuffer::OpenSequentialRead(&m_rect, progress)) != 0) return fail(status);
  m_line = m_rect.top;
  return 0;
}

int16_t RavEISDevelopNR::CloseSequentialRead() {
  if (!m_passLock.IsOpenByCaller()) return -1;
  const int16_t status = RavEImageServerFilterBuffer::CloseSequentialRead();
  m_line = 0;
  m_passLock.Close();
  return status;
}

void RavEISDevelopNR::FilterLine(uint8_t* dst, uint8_t* const* rows, int32_t width, int32_t bytesPerPixel,
                                 int32_t code, int32_t t) {
  const uint16_t* r[5];
  // rows is indexed from -2 to 2 and r from 0 to 4; passing r + 2 restores the centred indexing
  // the template expects.
  for (int k = 0; k < 5; ++k) r[k] = reinterpret_cast<const uint16_t*>(rows[k - 2]);
  auto* out = reinterpret_cast<uint16_t*>(dst);
  if (bytesPerPixel == 6)
    FilterLineT<3>(out, r + 2, width, code, t);
  else
    FilterLineT<1>(out, r + 2, width, code, t);
}

int16_t RavEISDevelopNR::GetLine(void* line) {
  // A null line also takes this path when the filter is on: there is nothing to write, but m_line
  // still advances, so later rows keep their CFA phase.
  if (m_threshold <= 0 || !line) {
    const int16_t status = RavEImageServerFilterBuffer::GetLine(line);
    if (status == 0) ++m_line;
    return status;
  }
  // The base is given no buffer here; the pixels come from the window instead, which is read
  // between LockWindow and UnlockWindow. Each return after a successful lock must unlock first.
  int16_t status = RavEImageServerFilterBuffer::GetLine(nullptr);
  if (status != 0) return status;
  if ((status = LockWindow()) != 0) return status;
  uint8_t** w = GetWindowLines(0);
  const int32_t bpp = m_format == RAVE_PIXEL_BAYER_SR ? 6 : 2;
  if (!w || (m_format != RAVE_PIXEL_BAYER && m_format != RAVE_PIXEL_BAYER_SR)) {
    UnlockWindow();
    return -1;
  }
  const int32_t code = RavEPreCFACode(GetSourceBayerPattern(), m_rect.left, m_line);
  auto* dst = static_cast<uint8_t*>(line);
  if (code >= 0 && code <= 3)
    FilterLine(dst, w, m_rect.Width(), bpp, code, m_threshold);
  else
    std::memcpy(dst, w[0], static_cast<size_t>(m_rect.Width()) * static_cast<size_t>(bpp));
  UnlockWindow();
  ++m_line;
  return 0;
}
