// Exposure warnings: thresholds from the channel maxima at every open, and
// the flag byte of each pixel.
#include "RavE/filters/RavEISFilterWarning.h"

#include <cmath>
#include <cstring>

#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

constexpr const char* kRavEISFilterWarningLockLabel = ".\\RavEISFilterWarning";

}  // namespace

int32_t RavEISFilterWarning::GetPixelFormat() {
  const int32_t format = GetSourcePixelFormat();
  if (format == RAVE_PIXEL_RGBA32) return RAVE_PIXEL_RGBA32;
  if (format == RAVE_PIXEL_RGB48) return RAVE_PIXEL_WARNING48;
  return 0;
}

int32_t RavEISFilterWarning::GetBytesPerPixel() {
  const int32_t format = GetSourcePixelFormat();
  if (format == RAVE_PIXEL_RGBA32) return 4;
  if (format == RAVE_PIXEL_RGB48) return 8;
  return 0;
}

int16_t RavEISFilterWarning::SetSourceRaw(RavEImageServer* source) {
  if (!source) return 0;
  const int32_t format = source->GetPixelFormat();
  if (format != RAVE_PIXEL_RGBA32 && format != RAVE_PIXEL_RGB48) return -1;
  return RavEImageServerFilter::SetSourceRaw(source);
}

int16_t RavEISFilterWarning::SetWarningLevel(double under, double over, double zeroChannel) {
  if (!std::isfinite(under) || !std::isfinite(over) || !std::isfinite(zeroChannel)) return -1;
  m_ratio[0] = under;
  m_ratio[1] = over;
  m_ratio[2] = zeroChannel;
  return 0;
}

RavEISFilterWarning::Thresholds RavEISFilterWarning::MakeThresholds(const uint16_t maxima[3],
                                                                    const double ratio[3]) {
  // Under limits round up and over limits round down, so both widen the marked range: a maximum of
  // 1023 with ratios 0.02 and 0.98 gives 21 (from 20.46) and 1002 (from 1002.54).
  Thresholds t{};
  for (int32_t c = 0; c < 3; ++c) {
    const double m = maxima[c];
    t.under[c] = RavZCeilEps(m * ratio[0]);
    t.over[c] = RavZFloorEps(m * ratio[1]);
    t.bright[c] = RavZCeilEps(m * ratio[2]);
  }
  // Limits are computed even for a ratio of -1; only these switches keep Flags from using them.
  t.underOn = ratio[0] != -1.0;
  t.overOn = ratio[1] != -1.0;
  t.brightOn = ratio[2] != -1.0;
  return t;
}

uint8_t RavEISFilterWarning::Flags(const Thresholds& t, int32_t v0, int32_t v1, int32_t v2) {
  // The examined bit is always set, so an examined pixel never has a flag byte of 0, even when no
  // warning applies.
  uint32_t f = RAVE_WARNING_EXAMINED;
  // Under-exposure needs all three channels at or below their limits, while clipping below is
  // marked for each channel on its own.
  if (t.underOn && v0 <= t.under[0] && v1 <= t.under[1] && v2 <= t.under[2]) f |= RAVE_WARNING_UNDER;
  if (t.overOn) {
    f |= v0 >= t.over[0] ? RAVE_WARNING_OVER0 : 0u;
    f |= v1 >= t.over[1] ? RAVE_WARNING_OVER1 : 0u;
    f |= v2 >= t.over[2] ? RAVE_WARNING_OVER2 : 0u;
  }
  if (t.brightOn) {
    const bool b0 = v0 >= t.bright[0], b1 = v1 >= t.bright[1], b2 = v2 >= t.bright[2];
    // A channel counts as empty only at exactly 0 and with another channel bright: with bright
    // limits of 800, the values 0, 900, 10 set EMPTY0 alone.
    f |= v0 == 0 && (b1 || b2) ? RAVE_WARNING_EMPTY0 : 0u;
    f |= v1 == 0 && (b0 || b2) ? RAVE_WARNING_EMPTY1 : 0u;
    f |= v2 == 0 && (b0 || b1) ? RAVE_WARNING_EMPTY2 : 0u;
  }
  return static_cast<uint8_t>(f);
}

int16_t RavEISFilterWarning::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  if (!GetSource()) return -1;
  m_passLock.Open(__LINE__, kRavEISFilterWarningLockLabel);
  m_sourceFormat = GetSourcePixelFormat();
  // The clipped rectangle is kept because GetLine takes its pixel count from it.
  ClipRequestRect(&m_open, rect, true);
  const int16_t st = RavEImageServerFilter::OpenSequentialRead(&m_open, progress);
  if (st != 0) {
    m_passLock.Abandon();
    return st;
  }
  RavZChannelInfo ci;
  GetSourceChannelInfo(&ci);
  const uint16_t maxima[3] = {ci.ch[0], ci.ch[1], ci.ch[2]};
  // The limits are fixed here for the whole pass; a SetWarningLevel call during it takes effect at
  // the next open.
  m_thresholds = MakeThresholds(maxima, m_ratio);
  // Only the 48-bit case needs a line buffer, as its 6-byte source pixels grow to 8 bytes on
  // output. An empty width fails the open here.
  if (m_sourceFormat == RAVE_PIXEL_RGB48) {
    const int32_t width = m_open.Width();
    if (width <= 0 || !m_line.AllocWithRetry(width, true, -1)) {
      // The source pass is already open at this point, so it has to be closed before the lock is
      // abandoned.
      RavEImageServerFilter::CloseSequentialRead();
      m_passLock.Abandon();
      return -1;
    }
  }
  return 0;
}

int16_t RavEISFilterWarning::CloseSequentialRead() {
  if (!m_passLock.IsOpenByCaller()) return -1;
  const int16_t st = RavEImageServerFilter::CloseSequentialRead();
  if (m_line.GetData()) m_line.Free();
  m_passLock.Close();
  return st;
}

void RavEISFilterWarning::MarkLine32(uint8_t* line, int32_t width) const {
  for (int32_t i = 0; i < width; ++i, line += 4) {
    // A skipped pixel keeps its 0, which tells it apart from an examined one.
    if (line[3] == 0) continue;
    // The flags replace the fourth byte, so its former value is lost to later stages.
    line[3] = Flags(m_thresholds, line[0], line[1], line[2]);
  }
}

void RavEISFilterWarning::MarkLine48(const _RAVZPIXEL48* in, _RAVEWARNINGPIXEL48* out, int32_t width) const {
  for (int32_t i = 0; i < width; ++i) {
    const uint16_t b = in[i].ch[0], g = in[i].ch[1], r = in[i].ch[2];
    out[i].ch[0] = b;
    out[i].ch[1] = g;
    out[i].ch[2] = r;
    out[i].flags = Flags(m_thresholds, b, g, r);
    // The spare byte is written too, so no byte of the line is left over
    // from an earlier use of the caller's buffer.
    out[i].spare = 0;
  }
}

int16_t RavEISFilterWarning::GetLine(void* line) {
  // A null line still advances the source by one row, with nothing marked.
  if (!line) return RavEImageServerFilter::GetLine(nullptr);
  const int32_t width = m_open.Width();
  if (m_sourceFormat == RAVE_PIXEL_RGBA32) {
    // The source writes straight into the caller's line, which is then marked in place; a failed
    // read is left unmarked.
    const int16_t st = RavEImageServerFilter::GetLine(line);
    if (st == 0) MarkLine32(static_cast<uint8_t*>(line), width);
    return st;
  }
  // The buffer exists only between a successful open and the close, so a 48-bit line requested
  // outside a pass is refused.
  if (m_sourceFormat != RAVE_PIXEL_RGB48 || !m_line.GetData()) return -1;
  const int16_t st = RavEImageServerFilter::GetLine(m_line.GetData());
  if (st != 0) return st;
  MarkLine48(m_line.GetData(), static_cast<_RAVEWARNINGPIXEL48*>(line), width);
  return 0;
}

int16_t RavEISFilterWarning::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0) return st;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_FILTER_WARNING);
  // The ratios decide the flags, so stages with different levels must not share a key.
  for (double r : m_ratio) local.AddDouble(r);
  RavEAddStageKey(key, key2, rect, local, 0, 0);
  return 0;
}
