/*
 * Filters Bayer lines one at a time on top of a buffered source and changes only green samples.
 * Opening fixes the request rectangle and, when a weight is set, asks for a window margin of one
 * sample. GetLine lets the base class fill the caller's line, reads the neighbours from the locked
 * window and rewrites the greens in place. The line counter m_line gives the Bayer phase, so it
 * has to keep step with the lines the base class delivers.
 */
#include "RavE/preprocess/RavEISDevelopTMC.h"

namespace {

constexpr const char* kRavEISDevelopTMCLockLabel = ".\\RavEISDevelopTMC.cpp";
// 32 below the 12-bit white, and twice that for a sum of two neighbours.
constexpr int32_t kNearWhite = 4063;
constexpr int32_t kNearWhiteSum = 2 * kNearWhite;

}  // namespace

// Set the weights before opening a pass: the window margins are chosen from them there, and
// GetLine reads them again for each line.
int16_t RavEISDevelopTMC::SetWeights(int32_t blueWeight, int32_t redWeight) {
  m_blue = blueWeight;
  m_red = redWeight;
  return 0;
}

int16_t RavEISDevelopTMC::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  // With both weights 0 the lines pass through unchanged, so the source's key already describes
  // the result.
  if (status != 0 || !key || (m_blue == 0 && m_red == 0)) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_DEVELOP_TMC);
  local.AddInt32(static_cast<uint32_t>(m_blue));
  local.AddInt32(static_cast<uint32_t>(m_red));
  RavEPreAddStageKey(key, key2, rect, local, 1);
  return status;
}

int16_t RavEISDevelopTMC::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_passLock.Open(__LINE__, kRavEISDevelopTMCLockLabel);
  auto fail = [&](int16_t status) {
    m_passLock.Abandon();
    return status;
  };
  if (GetBytesPerPixel() != 2 || GetPixelFormat() != RAVE_PIXEL_BAYER) return fail(-1);
  ClipRequestRect(&m_rect, rect, false);
  int16_t status = 0;
  if (m_blue != 0 || m_red != 0) {
    if ((status = SetWindowMargins(1, 1, 0)) != 0) return fail(status);
  } else {
    m_requestedMx = m_requestedMy = 0;
  }
  if ((status = RavEImageServerFilterBuffer::OpenSequentialRead(&m_rect, progress)) != 0) return fail(status);
  m_line = m_rect.top;
  return 0;
}

int16_t RavEISDevelopTMC::CloseSequentialRead() {
  if (!m_passLock.IsOpenByCaller()) return -1;
  const int16_t status = RavEImageServerFilterBuffer::CloseSequentialRead();
  m_line = 0;
  m_passLock.Close();
  return status;
}

int16_t RavEISDevelopTMC::GetLine(void* line) {
  int16_t status = RavEImageServerFilterBuffer::GetLine(line);
  if (status != 0) return status;
  if ((m_blue != 0 || m_red != 0) && line) {
    status = LockWindow();
    if (status == 0) {
      uint8_t** w = GetWindowLines(0);
      const int32_t code = RavEPreCFACode(GetSourceBayerPattern(), m_rect.left, m_line);
      if (!w) {
        status = -1;
      } else if (code >= 0 && code <= 3) {
        const uint16_t* above = reinterpret_cast<const uint16_t*>(w[-1]);
        const uint16_t* row = reinterpret_cast<const uint16_t*>(w[0]);
        const uint16_t* below = reinterpret_cast<const uint16_t*>(w[1]);
        auto* d = static_cast<uint16_t*>(line);
        // Greens sit at the odd positions in codes 0 and 3; codes 0 and 1
        // are red rows.
        const int32_t first = (code == 0 || code == 3) ? 1 : 0;
        const bool redRow = code <= 1;
        // Each weight belongs to the colour of the neighbours, not to a direction, which flips the
        // sign between the two green phases. With red 164, blue 82, a red sum of 2000 and a blue
        // sum of 1000, a green on a red row gains 246000 / 16384 = 15 and one on a blue row loses
        // 15.
        const int64_t hWeight = redRow ? m_red : m_blue;
        const int64_t vWeight = redRow ? m_blue : m_red;
        const int32_t width = m_rect.Width();
        for (int32_t x = first; x < width; x += 2) {
          const int32_t c = row[x];
          const int32_t g = above[x - 1];
          const int32_t h = row[x - 1] + row[x + 1];
          const int32_t v = above[x] + below[x];
          if (c > kNearWhite || g > kNearWhite || h > kNearWhiteSum || v > kNearWhiteSum)
            d[x] = static_cast<uint16_t>((c + g) / 2);
          else
            d[x] = RavEPreClampU16(d[x] + (hWeight * h - vWeight * v) / 16384);
        }
      }
      UnlockWindow();
    }
  }
  // Advances for a null line as well, because the phase of the next line is computed from it.
  ++m_line;
  return status;
}
