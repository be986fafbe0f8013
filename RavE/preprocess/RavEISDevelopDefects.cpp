/*
 * Repairs listed samples and clamps outliers in lines as they are pulled from the source. The
 * setters and SetSourceRaw leave a defect list and a detection mode; OpenSequentialRead turns them
 * into a window request and two absolute limits. GetLine then takes the line from the base class
 * and edits it in place, reading neighbours from the locked window. m_line ties the list and the
 * CFA phase to the image row, so it starts at the clipped top and advances with each line
 * delivered.
 */
#include "RavE/preprocess/RavEISDevelopDefects.h"

#include <algorithm>

#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

constexpr const char* kRavEISDevelopDefectsLockLabel = ".\\RavEISDevelopDefects.cpp";

// Orders of the order statistics: (red and blue, green) per mode.
bool ModeOrders(int32_t mode, int32_t* kColour, int32_t* kGreen) {
  // No order exceeds 3, so n[k - 1] stays below n[8 - k] in DetectLine's sorted neighbours. An
  // unknown mode answers false, and DetectLine then leaves the line as it is.
  switch (mode) {
    case 11: *kColour = 1, *kGreen = 1; return true;
    case 12: *kColour = 1, *kGreen = 2; return true;
    case 22: *kColour = 2, *kGreen = 2; return true;
    case 23: *kColour = 2, *kGreen = 3; return true;
    case 33: *kColour = 3, *kGreen = 3; return true;
    default: return false;
  }
}

}  // namespace

int16_t RavEISDevelopDefects::SetDefects(const RavZPixelDefects* defects) {
  if (defects && defects->GetCount() > 0)
    m_defects = *defects;  // a copy that cannot be allocated leaves the list empty
  else
    m_defects.Clear();
  // An explicit list takes over: with the flag cleared, a later SetSourceRaw does not overwrite
  // it.
  m_useSourceDefects = 0;
  return 0;
}

int16_t RavEISDevelopDefects::SetUseSourceDefects(bool use) {
  m_useSourceDefects = use ? 1 : 0;
  return 0;
}

bool RavEISDevelopDefects::GetUseSourceDefects() { return m_useSourceDefects != 0; }

int16_t RavEISDevelopDefects::SetDetection(int32_t mode, double darkRatio, double brightRatio, double strength) {
  m_mode = (darkRatio < 0 && brightRatio < 0) ? 0 : mode;
  m_darkRatio = darkRatio;
  m_brightRatio = brightRatio;
  m_strength = strength;
  // Fixed point for DetectLine, which divides by 256: strength 0.5 becomes 128 and widens the
  // allowed range by half its span at both ends.
  m_s = std::clamp(RavZRound(256.0 * strength), 0, 32767);
  return 0;
}

int16_t RavEISDevelopDefects::SetSourceRaw(RavEImageServer* source) {
  const int16_t status = RavEImageServerFilterBuffer::SetSourceRaw(source);
  if (status != 0 || !m_useSourceDefects || !source) return status;
  const RavEImageInfo* info = source->GetImageInfo();
  const RavERawInfo* raw = info ? info->GetRawInfo() : nullptr;
  if (!raw) return status;
  const int16_t set = SetDefects(raw->m_defects.m_valid ? &raw->m_defects.m_defects : nullptr);
  // SetDefects has just cleared the flag; setting it again lets the next source supply its own
  // list.
  SetUseSourceDefects(true);
  return set;
}

int16_t RavEISDevelopDefects::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_DEVELOP_DEFECTS);
  local.AddInt32(static_cast<uint32_t>(m_mode));
  local.AddDouble(m_darkRatio);
  local.AddDouble(m_brightRatio);
  // The rounded value goes in because DetectLine works with m_s alone, so strengths that round
  // alike share a key.
  local.AddInt32(static_cast<uint32_t>(m_s));
  RavEPreAddStageKey(key, key2, rect, local, 2);
  return status;
}

int16_t RavEISDevelopDefects::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_passLock.Open(__LINE__, kRavEISDevelopDefectsLockLabel);
  // Failures after the lock is taken leave through here, so that a pass that did not open gives
  // the lock up.
  auto fail = [&](int16_t status) {
    m_passLock.Abandon();
    return status;
  };
  m_format = GetSourcePixelFormat();
  if (m_format != RAVE_PIXEL_BAYER && m_format != RAVE_PIXEL_RGB48) return fail(-1);
  int16_t status = 0;
  if (m_defects.GetCount() > 0 || m_mode != 0) {
    // DetectLine reads two rows and two samples to either side, hence margins of 2 both ways.
    if ((status = SetWindowMargins(2, 2, 0)) != 0) return fail(status);
  } else {
    // Nothing to repair: a plain pass without a window.
    m_requestedMx = m_requestedMy = 0;
  }
  ClipRequestRect(&m_rect, rect, false);
  m_line = m_rect.top;
  if ((status = RavEImageServerFilterBuffer::OpenSequentialRead(&m_rect, progress)) != 0) return fail(status);
  // With these starting limits no 16-bit sample counts as an outlier, so a negative ratio switches
  // off just its own side. A white level of 16383 and a dark ratio of 0.05 give a dark limit of
  // 819.
  m_darkLimit = -1;
  m_brightLimit = INT32_MAX;
  if (m_mode != 0) {
    RavZChannelInfo white;
    GetSourceChannelInfo(&white);
    if (m_darkRatio >= 0) m_darkLimit = RavZRound(white.ch[0] * m_darkRatio);
    if (m_brightRatio >= 0) m_brightLimit = RavZRound(white.ch[0] * m_brightRatio);
  }
  return 0;
}

int16_t RavEISDevelopDefects::CloseSequentialRead() {
  if (!m_passLock.IsOpenByCaller()) return -1;
  const int16_t status = RavEImageServerFilterBuffer::CloseSequentialRead();
  m_line = 0;
  m_passLock.Close();
  return status;
}

void RavEISDevelopDefects::DetectLine(uint16_t* out, const uint16_t* const* rows, int32_t width, int32_t code,
                                      int32_t mode, int32_t darkLimit, int32_t brightLimit, int32_t s) {
  int32_t kColour = 0, kGreen = 0;
  if (code < 0 || code > 3 || !ModeOrders(mode, &kColour, &kGreen)) return;
  // In phases 0 and 3 the even positions are red or blue.
  const int32_t colourParity = (code == 0 || code == 3) ? 0 : 1;
  const uint16_t* a2 = rows[-2];
  const uint16_t* a1 = rows[-1];
  const uint16_t* c0 = rows[0];
  const uint16_t* b1 = rows[1];
  const uint16_t* b2 = rows[2];
  for (int32_t x = 0; x < width; ++x) {
    const int32_t v = out[x];
    // A sample equal to a limit is still examined; those strictly between skip the sort.
    if (v > darkLimit && v < brightLimit) continue;
    int32_t n[8];
    int32_t k;
    // Red and blue repeat every second row and column, so their eight neighbours all lie two steps
    // away. Green uses its four diagonal neighbours at one step instead of the far corners.
    if ((x & 1) == colourParity) {
      n[0] = a2[x - 2], n[1] = a2[x], n[2] = a2[x + 2], n[3] = c0[x - 2];
      n[4] = c0[x + 2], n[5] = b2[x - 2], n[6] = b2[x], n[7] = b2[x + 2];
      k = kColour;
    } else {
      n[0] = a2[x], n[1] = b2[x], n[2] = c0[x - 2], n[3] = c0[x + 2];
      n[4] = a1[x - 1], n[5] = a1[x + 1], n[6] = b1[x - 1], n[7] = b1[x + 1];
      k = kGreen;
    }
    // Sorted neighbours 100, 110, 120, 130, 140, 150, 160, 400 with k = 2 give lo 110 and hi 160,
    // so the stray 400 is ignored. With s = 128, m is 25 and a sample of 1000 becomes 185.
    std::sort(n, n + 8);
    const int32_t lo = n[k - 1];
    const int32_t hi = n[8 - k];
    const int64_t m = (int64_t{hi - lo} * s) / 256;
    if (v < lo - m)
      out[x] = RavEPreClampU16(lo - m);
    else if (v > hi + m)
      out[x] = RavEPreClampU16(hi + m);
  }
}

int16_t RavEISDevelopDefects::GetLine(void* line) {
  // The source line has to be in place before it can be edited; if this fails, m_line does not
  // move.
  int16_t status = RavEImageServerFilterBuffer::GetLine(line);
  if (status != 0) return status;
  const int32_t width = m_rect.Width();
  const bool repair = m_defects.GetCount() > 0 && line && m_defects.GetLineCount(m_line) > 0;
  const bool detect = m_mode != 0 && m_format == RAVE_PIXEL_BAYER && line;
  if (repair || detect) {
    status = LockWindow();
    const bool locked = status == 0;
    uint8_t** w = locked ? GetWindowLines(0) : nullptr;
    if (!w) {
      // A failed lock keeps its own code; -1 marks a lock that succeeded but gave no rows.
      if (locked) status = -1;
    } else if (m_format == RAVE_PIXEL_BAYER) {
      // rows[2] is the current row, which is why DetectLine receives rows + 2 and can index from
      // -2 to 2.
      const uint16_t* rows[5];
      for (int k = 0; k < 5; ++k) rows[k] = reinterpret_cast<const uint16_t*>(w[k - 2]);
      auto* out = static_cast<uint16_t*>(line);
      if (repair) m_defects.CorrectLineBayer(out, rows, m_rect.left, width, m_line);
      if (detect)
        DetectLine(out, rows + 2, width, RavEPreCFACode(GetSourceBayerPattern(), m_rect.left, m_line), m_mode,
                   m_darkLimit, m_brightLimit, m_s);
    } else {
      const _RAVZPIXEL48* rows[5];
      for (int k = 0; k < 5; ++k) rows[k] = reinterpret_cast<const _RAVZPIXEL48*>(w[k - 2]);
      m_defects.CorrectLineBGR(static_cast<_RAVZPIXEL48*>(line), rows, m_rect.left, width, m_line);
    }
    if (locked) UnlockWindow();
  }
  // Advances after a window failure too, so the next line still meets its own list entries and CFA
  // phase.
  ++m_line;
  return status;
}
