/*
 * Replaces each sample by the mean of nearby samples that are close to it in value. GetKernelSize
 * runs before the lines of a pass and turns the values stored by SetParam and the source's maxima
 * into the Channel records and bin tables, which the line jobs then only read. FilteringLine
 * claims a Slot, whose histograms are the working memory of that one line, and hands it to
 * FilterBayer or FilterPixels. Both slide a window along the line with Put and ask Estimate for
 * the output samples.
 */
#include "RavE/preprocess/RavEISDevelopNR2.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

constexpr int32_t kPixelUCS = 560;

// Adds (sign +1) or removes (-1) one sample.
inline void Put(RavEISDevelopNR2::SumElement* hist, const RavEISDevelopNR2::Channel& ch, uint16_t v, int32_t sign) {
  // The index is held to the channel maximum but the sum takes v itself, so brighter samples enter
  // the last bin at their full value. For sign -1 the unsigned product wraps and the addition
  // subtracts v, so taking out what was put in restores the element exactly.
  RavEISDevelopNR2::SumElement& e = hist[ch.bins[std::min<int32_t>(v, ch.maximum)]];
  e.count += sign;
  e.sum += static_cast<uint32_t>(sign) * v;
}

}  // namespace

RavEISDevelopNR2::~RavEISDevelopNR2() {
  // The partner thread may run this stage's chunks: stop it while whole.
  StopAndWait();
}

int16_t RavEISDevelopNR2::SetParam(int32_t level, double range, int32_t radius) {
  if (radius > kMaxRadius) return -1;
  m_level = level;
  m_range = range;
  // Level 100 gives over = 50, hence a range of 0.05 and a radius of 50 / 25 + 4 = 6. Level 200
  // would give 0.15 and 10, which are held to 0.1 and 8.
  const int64_t over = int64_t{level} - 50;
  if (range < 0) m_range = std::clamp(static_cast<double>(over) * 0.001, 0.0, 0.1);
  if (radius > 0)
    m_radius = radius;
  else
    m_radius = static_cast<int32_t>(std::clamp<int64_t>(over / 25 + 4, 4, 8));
  return 0;
}

int16_t RavEISDevelopNR2::SetSourceRaw(RavEImageServer* source) {
  if (source) {
    const int32_t f = source->GetPixelFormat();
    if (f != RAVE_PIXEL_BAYER && f != RAVE_PIXEL_RGB48 && f != kPixelUCS && f != kRavEPixelFormatKX1x) return -1;
  }
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

int16_t RavEISDevelopNR2::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_DEVELOP_NR2);
  local.AddInt32(static_cast<uint32_t>(m_level));
  local.AddDouble(m_range);
  local.AddInt32(static_cast<uint32_t>(m_radius));
  RavEPreAddStageKey(key, key2, rect, local, m_radius);
  return status;
}

int16_t RavEISDevelopNR2::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  m_format = GetSourcePixelFormat();
  RavZChannelInfo maxima;
  GetSourceChannelInfo(&maxima);
  // The bin tables divide by the maxima.
  if (maxima.ch[0] == 0 || maxima.ch[1] == 0 || maxima.ch[2] == 0) return -1;
  if (m_radius < 1 || m_radius > kMaxRadius) return -1;
  int64_t e = 0, f = 0;
  const int64_t r = m_radius;
  if (m_format == RAVE_PIXEL_BAYER) {
    // FilterBayer takes the even entries of its row array as rows of the centre's kind, which is
    // true only for an even radius. kMaxRadius is even, so rounding up cannot exceed it.
    m_radius += m_radius & 1;
    // Red or blue fills every second row and column of the window, and green also the places
    // between: R = 4 gives 5 x 5 = 25 and 25 + 4 x 4 = 41 samples.
    e = (int64_t{m_radius} + 1) * (m_radius + 1);
    f = e + int64_t{m_radius} * m_radius;
  } else if (m_format == RAVE_PIXEL_RGB48 || m_format == kRavEPixelFormatKX1x) {
    e = f = (2 * r + 1) * (2 * r + 1);
  } else {
    return -1;
  }
  *kx = *ky = m_radius;

  auto target = [&](int64_t count) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{m_level} * count / 256, 2, INT32_MAX));
  };
  // At level 100 and R = 6 the window counts 49 and 85 give targets of 19 and 33 and minima of 2
  // and 4. A minimum never exceeds its target, which Estimate's loop relies on.
  const int32_t targetA = target(e), targetB = target(f);
  const int32_t minimumA = std::max(targetA / 8, 2), minimumB = std::max(targetB / 8, 2);
  const double m = std::min({maxima.ch[0], maxima.ch[1], maxima.ch[2]});
  const double w = m_range * 1024.0 * m;
  for (int32_t c = 0; c < 3; ++c) {
    Channel& ch = m_channel[c];
    ch.maximum = maxima.ch[c];
    ch.target = c == 1 ? targetB : targetA;
    ch.minimum = c == 1 ? minimumB : minimumA;
    // Dividing by the channel's own maximum makes the reach about equal in sample values, not in
    // bins: with a range of 0.05 and maxima of 8000 and 16000 it is 51 and 26 bins, both near 400
    // values.
    ch.halfWidth = std::max(RavZRound(w / ch.maximum), 0);
    // Value v goes into bin v x 1023 / maximum.
    if (!m_binTable[c].Alloc(ch.maximum + 1, true)) return -1;
    uint16_t* table = m_binTable[c].GetData();
    for (int32_t v = 0; v <= ch.maximum; ++v)
      table[v] = static_cast<uint16_t>(int64_t{v} * (kBins - 1) / ch.maximum);
    // The pointer refers to memory owned by m_binTable, so it must be set again after each Alloc.
    ch.bins = table;
  }
  // Slots outlive the pass, so histograms allocated by earlier lines are used again.
  if (!m_slots) {
    m_slots.reset(new (std::nothrow) Slot[kSlots]);
    if (!m_slots) return -1;
  }
  return 0;
}

RavEISDevelopNR2::Slot* RavEISDevelopNR2::TakeSlot() {
  if (!m_slots) return nullptr;
  for (int32_t i = 0; i < kSlots; ++i) {
    int expected = 0;
    // The acquire pairs with the release store at the end of FilteringLine, so a new holder sees
    // the histogram buffers that the previous one allocated.
    if (m_slots[i].lock.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return &m_slots[i];
  }
  return nullptr;
}

uint16_t RavEISDevelopNR2::Estimate(uint16_t c, const SumElement* hist, const Channel& ch) {
  const int32_t b = ch.bins[std::min<int32_t>(c, ch.maximum)];
  int64_t n = hist[b].count;
  uint64_t s = hist[b].sum;
  int64_t d = 0;
  if (n < ch.minimum) {
    // Too few samples to trust the centre bin itself.
    d = n;
    n = 0;
    s = 0;
  }
  int32_t lo = b, hi = b;
  // Runs for halfWidth steps, and beyond them only while nothing has been found. A distrusted
  // centre bin still counts towards the target through d, though its values stay out of the mean.
  // With halfWidth 2, target 19, minimum 2 and one sample in the centre bin, a first step finding
  // 10 gives 10 + 1 < 19; a second finding 12 ends with the mean of those 22.
  for (int64_t k = -int64_t{ch.halfWidth}; (k < 0 || n == 0) && n + d < ch.target; ++k) {
    bool widened = false;
    if (lo > 0) {
      --lo;
      s += hist[lo].sum;
      n += hist[lo].count;
      widened = true;
    }
    if (hi < kBins - 1) {
      ++hi;
      s += hist[hi].sum;
      n += hist[hi].count;
      widened = true;
    }
    // Every bin is taken (a level beyond the window's count): stop.
    if (!widened) break;
  }
  return n > 0 ? static_cast<uint16_t>(s / static_cast<uint64_t>(n)) : c;
}

int16_t RavEISDevelopNR2::FilterPixels(uint8_t* dst, uint8_t** rows, int32_t count, int32_t stride, Slot& slot) {
  const int32_t R = m_radius;
  SumElement* h[3];
  for (int32_t c = 0; c < 3; ++c) {
    h[c] = slot.hist[c].GetData();
    // The line that used the slot before left its last 2R columns in the histogram, so it has to
    // start from zero.
    std::memset(h[c], 0, sizeof(SumElement) * kBins);
  }
  const uint16_t* r[2 * kMaxRadius + 1];
  for (int32_t dy = -R; dy <= R; ++dy) r[dy + R] = reinterpret_cast<const uint16_t*>(rows[dy]);
  auto column = [&](int32_t x, int32_t sign) {
    for (int32_t k = 0; k <= 2 * R; ++k) {
      const uint16_t* p = r[k] + static_cast<int64_t>(x) * stride;
      for (int32_t c = 0; c < 3; ++c) Put(h[c], m_channel[c], p[c], sign);
    }
  };
  // Loads all but the rightmost column of the first window; the main loop adds column x + R before
  // estimating and removes x - R after it. R pixels must therefore be readable on both sides of
  // the line.
  for (int32_t x = -R; x < R; ++x) column(x, 1);
  const uint16_t* centre = r[R];
  for (int32_t x = 0; x < count; ++x) {
    column(x + R, 1);
    if (dst) {
      const uint16_t* in = centre + static_cast<int64_t>(x) * stride;
      uint8_t* out = dst + static_cast<int64_t>(x) * stride * 2;
      uint16_t est[3];
      for (int32_t c = 2; c >= 0; --c) est[c] = Estimate(in[c], h[c], m_channel[c]);
      std::memcpy(out, est, sizeof(est));
      // The record's bytes after the colours come from the source pixel.
      if (stride > 3) std::memcpy(out + 6, in + 3, static_cast<size_t>(stride - 3) * 2);
    }
    column(x - R, -1);
  }
  return 0;
}

int16_t RavEISDevelopNR2::FilterBayer(uint16_t* dst, uint8_t** rows, int32_t count, const RavELinePosition& pos,
                                      Slot& slot) {
  const int32_t R = m_radius;  // even
  int32_t code = RavEPreCFACode(GetSourceBayerPattern(), pos.x, pos.y);
  // Codes outside 1..3 are all handled as phase 0.
  if (code < 1 || code > 3) code = 0;
  // Red rows use channel 2, blue rows channel 0; the colour sits at even
  // columns in codes 0 and 3.
  const int32_t colourChannel = code <= 1 ? 2 : 0;
  const int32_t colourParity = (code == 0 || code == 3) ? 0 : 1;
  SumElement* hc = slot.hist[colourChannel].GetData();
  SumElement* hg = slot.hist[1].GetData();
  const Channel& cc = m_channel[colourChannel];
  const Channel& cg = m_channel[1];
  std::memset(hc, 0, sizeof(SumElement) * kBins);
  std::memset(hg, 0, sizeof(SumElement) * kBins);
  const uint16_t* r[2 * kMaxRadius + 1];
  for (int32_t dy = -R; dy <= R; ++dy) r[dy + R] = reinterpret_cast<const uint16_t*>(rows[dy]);
  // Column x: in the line's colour columns, the even rows hold the colour
  // and the odd rows green; in the other columns the even rows hold green
  // and the odd rows the other colour (not used).
  auto column = [&](int32_t x, int32_t sign) {
    if ((x & 1) == colourParity) {
      for (int32_t k = 0; k <= 2 * R; k += 2) Put(hc, cc, r[k][x], sign);
      for (int32_t k = 1; k < 2 * R; k += 2) Put(hg, cg, r[k][x], sign);
    } else {
      for (int32_t k = 0; k <= 2 * R; k += 2) Put(hg, cg, r[k][x], sign);
    }
  };
  for (int32_t x = -R; x < R; ++x) column(x, 1);
  const uint16_t* centre = r[R];
  for (int32_t x = 0; x < count; ++x) {
    column(x + R, 1);
    // Each histogram is read only at sites of its own colour, where it holds exactly the number of
    // samples that GetKernelSize derived the target from.
    if (dst) dst[x] = (x & 1) == colourParity ? Estimate(centre[x], hc, cc) : Estimate(centre[x], hg, cg);
    column(x - R, -1);
  }
  return 0;
}

int16_t RavEISDevelopNR2::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*, int32_t chunk,
                                        int32_t, const RavELinePosition& pos) {
  // Each window is built from the one before it, so the line is not divided; the other chunks
  // report success without touching a slot.
  if (chunk != 0) return 0;
  if (!rows) return -1;
  Slot* slot = TakeSlot();
  if (!slot) return -1;
  int16_t status = 0;
  // Allocation happens while the slot is held, so no other line job can interfere. A failure goes
  // into status instead of returning at once, because the slot must still be released below.
  for (auto& hist : slot->hist)
    if (!hist.GetData() && !hist.Alloc(kBins, true)) status = -1;
  if (status == 0) {
    switch (m_format) {
      case RAVE_PIXEL_BAYER: {
        RAVY_PERFORMANCE_SCOPE("RavEISDevelopNR2::FilteringLine() : PF_BAYER 処理時間");
        status = FilterBayer(reinterpret_cast<uint16_t*>(dst), rows, count, pos, *slot);
        break;
      }
      case RAVE_PIXEL_RGB48: {
        RAVY_PERFORMANCE_SCOPE("RavEISDevelopNR2::FilteringLine() : PF_BGR48 処理時間");
        status = FilterPixels(dst, rows, count, 3, *slot);
        break;
      }
      case kRavEPixelFormatKX1x: {
        RAVY_PERFORMANCE_SCOPE("RavEISDevelopNR2::FilteringLine() : PF_KX1x 処理時間");
        status = FilterPixels(dst, rows, count, 7, *slot);
        break;
      }
      default:
        status = -1;
    }
  }
  slot->lock.store(0, std::memory_order_release);
  return status;
}
