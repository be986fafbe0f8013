// Front and back ends: per-channel range scaling between depths, the
// 48-to-32-bit table, and the colour conversion at both ends.
#include "RavE/pipeline/RavEImageServerFilterEnds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "RavE/pipeline/RavEImageInfo.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "RavZ/foundation/RavZPixel64.h"
#include "RavZ/tccb/RavZTccbCombineLine.h"

namespace {

// Exact floor(n / d) for n below 2^32 by one 64 x 64 multiplication:
// m = ceil(2^64 / d) makes (n * m) >> 64 exact for every such n.
class ExactDivider {
 public:
  // For d of 3, m is the ceiling of 2^64 / 3, and 7 * m / 2^64 is 2.33, which floors to 2. The + 1
  // is right for powers of two as well: UINT64_MAX / 2 + 1 is 2^63. For 1 it would wrap to 0, so
  // Divide answers n itself for divisors of 0 and 1.
  void Set(uint32_t d) {
    m_d = d;
    m_m = d > 1 ? UINT64_MAX / d + 1 : 0;
  }
  uint32_t Divide(uint32_t n) const {
    if (m_d <= 1) return n;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(n) * m_m) >> 64);
  }

 private:
  uint32_t m_d = 1;
  uint64_t m_m = 0;
};

// One channel of a depth conversion: min(dw, dw * v / sw), or the plain clip
// min(v, dw) when sw equals dw (or is 0, for the fourth channel).
struct ChannelScaler {
  uint32_t dw = 0;
  bool clip = true;
  ExactDivider div;

  void Set(uint32_t sourceWhite, uint32_t outputWhite) {
    dw = outputWhite;
    // A source white of 0 cannot be a divisor, so such a channel is clipped and the divider gets
    // 1.
    clip = sourceWhite == outputWhite || sourceWhite == 0;
    div.Set(sourceWhite ? sourceWhite : 1);
  }
  uint32_t operator()(uint32_t v) const {
    if (clip) return v < dw ? v : dw;
    // Both factors are at most 65535, and 65535 * 65535 is 4294836225, just inside 32 bits. At
    // whites 255 and 4087 a value of 128 gives 523136 / 255, floored to 2051; a value above the
    // source white ends at dw.
    const uint32_t q = div.Divide(dw * v);
    return q < dw ? q : dw;
  }
};

// Scales n pixels: channels 0..Scaled-1 of In (stride InStride elements)
// into Out (stride OutStride); with Fourth the output's fourth channel is
// the fourth output white.
template <class In, int InStride, class Out, int OutStride, int Scaled, bool Fourth>
void ScaleLoop(const void* src, void* dst, int32_t n, const ChannelScaler* sc, uint32_t outMax) {
  const In* s = static_cast<const In*>(src);
  Out* d = static_cast<Out*>(dst);
  // Limited to what Out holds before the narrowing: a white of 4087 becomes 255 in an 8-bit
  // output, where the bare cast would give 247. sc must have four entries, because the last one is
  // read here even when Fourth is false.
  const Out fourth = static_cast<Out>(std::min(sc[3].dw, outMax));
  for (int32_t x = 0; x < n; ++x, s += InStride, d += OutStride) {
    for (int c = 0; c < Scaled; ++c) d[c] = static_cast<Out>(std::min(sc[c](s[c]), outMax));
    if constexpr (Fourth) d[3] = fourth;
  }
}

// The process-wide 32-to-48 table for source whites 255 and output whites
// 4087: entry v is v * 4087 / 255.  Its content is fixed, so it is built
// once without a lock.
const uint16_t* Table4087() {
  static const struct T {
    uint16_t v[256];
    T() {
      // The same floor as in ChannelScaler (entry 128 is 2051), so the table gives the same values
      // as the division. The first caller builds it, and the language makes other threads wait for
      // a function-local static.
      for (int i = 0; i < 256; ++i) v[i] = static_cast<uint16_t>(i * 4087 / 255);
    }
  } table;
  return table.v;
}

// 32 bits (bytes 0..2) to 48 bits: plain clip for equal whites, the 4087
// table, or exact division.  A reciprocal that rounds down would turn a white
// 255 into 65534, so the exact divider is used here as everywhere else.
void Scale32To48(const uint8_t* s, uint16_t* d, int32_t n, const RavZChannelInfo& sw, const RavZChannelInfo& dw) {
  if (sw.ch[0] == 255 && sw.ch[1] == 255 && sw.ch[2] == 255 && dw.ch[0] == 4087 && dw.ch[1] == 4087 &&
      dw.ch[2] == 4087) {
    const uint16_t* t = Table4087();
    for (int32_t x = 0; x < n; ++x, s += 4, d += 3) {
      d[0] = t[s[0]];
      d[1] = t[s[1]];
      d[2] = t[s[2]];
    }
    return;
  }
  ChannelScaler sc[3];
  for (int c = 0; c < 3; ++c) sc[c].Set(sw.ch[c], dw.ch[c]);
  for (int32_t x = 0; x < n; ++x, s += 4, d += 3) {
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint16_t>(sc[c](s[c]));
  }
}

// A colour white of 0 would turn scaling into a plain clip in ChannelScaler and divide by zero in
// Convert48To32, so both ends refuse it. The fourth white may be 0; that channel is then clipped.
bool ZeroColourWhite(const RavZChannelInfo& sw) { return sw.ch[0] == 0 || sw.ch[1] == 0 || sw.ch[2] == 0; }

// Depth conversions of both ends by input and output format; -1 for a pair
// without a routine.
int16_t ScaleLine(const uint8_t* src, int32_t inFormat, uint8_t* dst, int32_t outFormat, int32_t n,
                  const RavZChannelInfo& sw, const RavZChannelInfo& dw) {
  ChannelScaler sc[4];
  // sc[3] is set for three-channel sources too, because those widened to 64 bits take their fourth
  // channel from its output white.
  for (int c = 0; c < 4; ++c) sc[c].Set(sw.ch[c], dw.ch[c]);
  constexpr uint32_t k16 = 65535;
  constexpr uint32_t k8 = 255;
  // The pair becomes one number, 48 to 64 being 4864. There is no 48 to 32 here, since the back
  // end sends that pair to Convert48To32.
  switch (inFormat * 100 + outFormat) {
    case 24 * 100 + 48:
      ScaleLoop<uint8_t, 3, uint16_t, 3, 3, false>(src, dst, n, sc, k16);
      return 0;
    case 24 * 100 + 64:
      ScaleLoop<uint8_t, 3, uint16_t, 4, 3, true>(src, dst, n, sc, k16);
      return 0;
    case 32 * 100 + 48:
      Scale32To48(src, reinterpret_cast<uint16_t*>(dst), n, sw, dw);
      return 0;
    case 32 * 100 + 64:
      ScaleLoop<uint8_t, 4, uint16_t, 4, 4, false>(src, dst, n, sc, k16);
      return 0;
    case 48 * 100 + 48:
      ScaleLoop<uint16_t, 3, uint16_t, 3, 3, false>(src, dst, n, sc, k16);
      return 0;
    case 48 * 100 + 64:
      ScaleLoop<uint16_t, 3, uint16_t, 4, 3, true>(src, dst, n, sc, k16);
      return 0;
    case 64 * 100 + 48:
      ScaleLoop<uint16_t, 4, uint16_t, 3, 3, false>(src, dst, n, sc, k16);
      return 0;
    case 64 * 100 + 64:
      ScaleLoop<uint16_t, 4, uint16_t, 4, 4, false>(src, dst, n, sc, k16);
      return 0;
    case 64 * 100 + 32:
      ScaleLoop<uint16_t, 4, uint8_t, 4, 4, false>(src, dst, n, sc, k8);
      return 0;
    default:
      return -1;
  }
}

RavYPerformanceProfiler& ProfilerRead() {
  static RavYPerformanceProfiler p("RavEImageServerFilterBackEnd::GetLine() : 2");
  return p;
}
RavYPerformanceProfiler& ProfilerConvert() {
  static RavYPerformanceProfiler p("RavEImageServerFilterBackEnd::GetLine() : 3");
  return p;
}
RavYPerformanceProfiler& ProfilerAfter48() {
  static RavYPerformanceProfiler p("RavEImageServerFilterBackEnd::GetLine() : ConvertAfter(48)");
  return p;
}
RavYPerformanceProfiler& ProfilerAfter64() {
  static RavYPerformanceProfiler p("RavEImageServerFilterBackEnd::GetLine() : ConvertAfter(64)");
  return p;
}

}  // namespace

// --- Front end ----------------------------------------------------------------------------

RavEImageServerFilterFrontEnd::RavEImageServerFilterFrontEnd() { m_white.SetAll(65535); }

RavEImageServerFilterFrontEnd::~RavEImageServerFilterFrontEnd() {
  delete m_colorMatch;
  m_colorMatch = nullptr;
}

void RavEImageServerFilterFrontEnd::GetChannelBlack(RavZChannelInfo* out) {
  if (out) out->SetAll(0);
}

void RavEImageServerFilterFrontEnd::GetChannelInfo(RavZChannelInfo* out) {
  if (out) *out = m_white;
}

int16_t RavEImageServerFilterFrontEnd::SetOutputDepth(int32_t depth) {
  if (depth != 48 && depth != 64) return -1;
  m_outputDepth = depth;
  return 0;
}

int16_t RavEImageServerFilterFrontEnd::SetChannelBits(uint16_t c0, uint16_t c1, uint16_t c2, uint16_t c3) {
  // The values are stored as output white levels, such as 4087, not as bit counts. The three
  // colour whites have to agree; OpenSequentialRead relies on this when it gives the colour match
  // the first one alone. c3 is free.
  if (c0 != c1 || c1 != c2) return -1;
  m_white.Set(c0, c1, c2, c3);
  return 0;
}

int16_t RavEImageServerFilterFrontEnd::SetColorMatch(const RavZColorMatch* match) {
  RavZColorMatch* copy = nullptr;
  if (match) {
    // The copy is made before the old conversion is deleted, so a failed allocation keeps the old
    // one, and match may even be the object held now. The highlight weights are copied in here
    // only, so changing them later needs another SetColorMatch.
    copy = new (std::nothrow) RavZColorMatch(*match);
    if (!copy) return -1;
    copy->m_highlightWeight = m_highlightWeights[0];
    copy->m_highlightCompression = m_highlightWeights[1];
  }
  delete m_colorMatch;
  m_colorMatch = copy;
  m_followSource = 0;
  return 0;
}

int16_t RavEImageServerFilterFrontEnd::SetFollowSource(bool follow) {
  m_followSource = follow ? 1 : 0;
  return 0;
}

int16_t RavEImageServerFilterFrontEnd::SetSourceWhite(const RavZChannelInfo* white) {
  if (white) {
    m_sourceWhiteOverride = *white;
    m_sourceWhiteSet = 1;
  } else {
    m_sourceWhiteSet = 0;
  }
  return 0;
}

int16_t RavEImageServerFilterFrontEnd::SetHighlightMode(bool on) {
  m_highlightWeights[0] = on ? 0 : -1;
  m_highlightWeights[1] = 128;
  return 0;
}

int16_t RavEImageServerFilterFrontEnd::SetHighlightWeights(int32_t first, int32_t second) {
  m_highlightWeights[0] = first;
  m_highlightWeights[1] = second;
  return 0;
}

int16_t RavEImageServerFilterFrontEnd::SetSourceRaw(RavEImageServer* source) {
  const int16_t st = RavEImageServerFilter::SetSourceRaw(source);
  if (st != 0 || !m_followSource || !source) return st;
  if (RavEImageInfo* info = source->GetImageInfo()) {
    SetColorMatch(info->GetColorMatch());
    // SetColorMatch has just cleared the flag; without this the next source's conversion would not
    // be taken over.
    m_followSource = 1;
  }
  return 0;
}

void RavEImageServerFilterFrontEnd::GetSourceWhite(RavZChannelInfo* out) {
  if (m_sourceWhiteSet) {
    *out = m_sourceWhiteOverride;
  } else {
    GetSourceChannelInfo(out);
  }
}

int16_t RavEImageServerFilterFrontEnd::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  if (!m_source) return -1;
  const int16_t st = m_source->GetCacheManKey(key, key2, rect);
  if (st == 0 && key) {
    RavZCacheManKey local;
    // The class number and the conversion are added behind the source's key, so a result of this
    // end is not mistaken for the source's own or for one made with another conversion.
    local.AddInt32(static_cast<uint32_t>(GetClassID()));
    if (m_colorMatch) {
      RavZCacheManKey conversion;
      m_colorMatch->GetCacheManKey(&conversion, true);
      local.AddKey(conversion);
    }
    key->AddKey(local);
    if (key2 && key2->IsSet() && rect && !rect->IsEmpty()) key2->AddKey(local);
  }
  return st;
}

int16_t RavEImageServerFilterFrontEnd::AllocLineBuffer(const RavZRect& request) {
  const int64_t bytes = static_cast<int64_t>(request.Width()) * GetSourceBytesPerPixel();
  if (bytes <= 0 || bytes > INT32_MAX) return -1;
  return m_lineBuffer.Alloc(static_cast<int32_t>(bytes), true) ? 0 : -1;
}

// The lock is a parameter because the back end holds m_backEndLock while the front end holds
// m_endLock; both count their passes in m_endOpenDepth.
bool RavEImageServerFilterFrontEnd::IsEndOpenByCaller(const RavZSemaphoreXSpin& lock) const {
  return lock.IsHeld() && lock.GetOwner() == RavZSemaphoreXThreadId() && m_endOpenDepth > 0;
}

int16_t RavEImageServerFilterFrontEnd::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_endLock.Lock(__LINE__, kFilterLockLabel);
  RavZRect r;
  ClipRequestRect(&r, rect, false);
  // Allocated before the source is opened, so a failure of either step leaves no open source
  // behind; only the buffer and the lock have to be given back.
  int16_t st = r.Width() <= 0 ? int16_t{-1} : AllocLineBuffer(r);
  if (st == 0) st = RavEImageServerFilter::OpenSequentialRead(&r, progress);
  if (st != 0) {
    m_lineBuffer.Free();
    m_endLock.Unlock();
    return st;
  }
  m_passRect = r;
  // The lines are scaled to m_white before they reach the conversion, so its range is the output
  // white. The back end, which converts first, uses the source white.
  if (m_colorMatch) m_colorMatch->SetToneValue(m_white.ch[0]);
  ++m_endOpenDepth;
  return 0;
}

int16_t RavEImageServerFilterFrontEnd::GetLine(void* line) {
  const int32_t width = m_passRect.Width();
  if (width <= 0 || !m_lineBuffer.GetData()) return -1;
  // The source line is pulled even for a null line, so the pass moves on while scaling and
  // conversion are left out.
  int16_t st = RavEImageServerFilter::GetLine(m_lineBuffer.GetData());
  if (st != 0) return st;
  if (!line) return 0;
  RavZChannelInfo sw;
  GetSourceWhite(&sw);
  const int32_t format = GetSourcePixelFormat();
  if (format != 24 && format != 32 && format != 64) return -1;
  if (ZeroColourWhite(sw)) return -1;
  // Scaled straight into the caller's line, which must hold 6 or 8 bytes a pixel, and then
  // converted there in place.
  st = ScaleLine(m_lineBuffer.GetData(), format, static_cast<uint8_t*>(line), m_outputDepth, width, sw, m_white);
  if (st != 0 || !m_colorMatch) return st;
  if (m_outputDepth == 48) return m_colorMatch->ConvertLine(static_cast<_RAVZPIXEL48*>(line), width);
  return m_colorMatch->ConvertLine64(static_cast<_RAVZPIXEL64*>(line), width);
}

int16_t RavEImageServerFilterFrontEnd::CloseSequentialRead() {
  if (!IsEndOpenByCaller(m_endLock)) return -1;
  m_lineBuffer.Free();
  m_passRect.SetEmpty();
  const int16_t st = RavEImageServerFilter::CloseSequentialRead();
  --m_endOpenDepth;
  m_endLock.Unlock();
  return st;
}

// --- Back end -------------------------------------------------------------------------------

RavEImageServerFilterBackEnd::RavEImageServerFilterBackEnd() {
  m_outputDepth = 32;
  m_white.SetAll(255);
}

RavEImageServerFilterBackEnd::~RavEImageServerFilterBackEnd() = default;

int16_t RavEImageServerFilterBackEnd::SetOutputDepth(int32_t depth) {
  if (depth != 32 && depth != 48 && depth != 64) return -1;
  m_outputDepth = depth;
  return 0;
}

int16_t RavEImageServerFilterBackEnd::SetOutputMode(int32_t mode) {
  if (mode == 1 || mode == 16) m_outputMode = mode;
  return -1;
}

int16_t RavEImageServerFilterBackEnd::SetConvertFlag(bool flag) {
  m_convertFlag = flag ? 1 : 0;
  return 0;
}

int16_t RavEImageServerFilterBackEnd::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_backEndLock.Lock(__LINE__, kFilterLockLabel);
  auto fail = [this](int16_t st) {
    m_lineBuffer.Free();
    m_backEndLock.Unlock();
    return st;
  };
  const int32_t format = GetSourcePixelFormat();
  if (format != 48 && format != 64) return fail(-1);
  RavZRect r;
  ClipRequestRect(&r, rect, false);
  if (r.Width() <= 0 || AllocLineBuffer(r) != 0) return fail(-1);
  const int16_t st = RavEImageServerFilter::OpenSequentialRead(&r, progress);
  if (st != 0) return fail(st);
  RavZChannelInfo sw;
  GetSourceWhite(&sw);
  if (ZeroColourWhite(sw)) {
    // The lines would be divided by a white level of 0.
    RavEImageServerFilter::CloseSequentialRead();
    return fail(-1);
  }
  m_passRect = r;
  if (m_colorMatch) {
    // The conversion gets lines in the source's range. In mode 16 it is told the output white and
    // delivers that range itself, so GetLine must not scale its result a second time.
    m_colorMatch->SetToneValue(sw.ch[0]);
    m_colorMatch->SetOutputMode(m_outputMode, m_outputMode == 16 ? m_white.ch[0] : -1);
    m_colorMatch->m_dither = m_convertFlag != 0;
  }
  ++m_endOpenDepth;
  return 0;
}

void RavEImageServerFilterBackEnd::Convert48To32(const uint16_t* s, uint8_t* d, int32_t n, const RavZChannelInfo& sw) {
  const RavZChannelInfo& dw = m_white;
  const uint8_t fourth = static_cast<uint8_t>(std::min<uint32_t>(dw.ch[3], 255));
  if (sw.ch[0] == dw.ch[0] && sw.ch[1] == dw.ch[1] && sw.ch[2] == dw.ch[2]) {
    // Equal whites: the clipped value's low byte.
    const uint32_t w[3] = {std::min<uint32_t>(dw.ch[0], 255), std::min<uint32_t>(dw.ch[1], 255),
                           std::min<uint32_t>(dw.ch[2], 255)};
    for (int32_t x = 0; x < n; ++x, s += 3, d += 4) {
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(s[c] < w[c] ? s[c] : w[c]);
      d[3] = fourth;
    }
    return;
  }
  // Whites up to 4095 need at most 4096 table rows. The guard lasts until the line is done, since
  // another thread could otherwise rebuild the table while it is read.
  if (sw.ch[0] <= 4095 && sw.ch[1] <= 4095 && sw.ch[2] <= 4095) {
    RavEConversionTable& t = m_table;
    RavZSemaphoreXSpinCountedLock guard(&t.lock, __LINE__, kFilterLockLabel);
    bool same = t.built;
    for (int c = 0; c < 3; ++c) same = same && t.sourceWhite[c] == sw.ch[c] && t.outputWhite[c] == dw.ch[c];
    if (!same) {
      const int32_t top = std::max({sw.ch[0], sw.ch[1], sw.ch[2]});
      for (int c = 0; c < 3; ++c) {
        const uint32_t s0 = sw.ch[c];
        const uint32_t w = std::min<uint32_t>(dw.ch[c], 255);
        // Adding half rounds to nearest, with an exact tie going down. At whites 4095 and 255 a
        // value of 2048 gives (2047 + 522240) / 4095 = 128. A white of 0 would divide by zero
        // here; ConvertToOutput has refused it before.
        const uint32_t half = (s0 - 1) / 2;
        for (int32_t v = 0; v <= top; ++v) {
          // top is the largest of the three source whites, so a channel with a smaller one is
          // filled with its limit w in the rows above its own white.
          const uint32_t q = static_cast<uint32_t>(v) <= s0 ? (half + static_cast<uint32_t>(v) * dw.ch[c]) / s0 : w;
          t.entries[v][c] = static_cast<uint8_t>(q < w ? q : w);
        }
        t.sourceWhite[c] = sw.ch[c];
        t.outputWhite[c] = dw.ch[c];
      }
      t.top = top;
      t.built = true;
    }
    const uint32_t top = static_cast<uint32_t>(t.top);
    for (int32_t x = 0; x < n; ++x, s += 3, d += 4) {
      // Values above top use row top, which holds the limit of each channel.
      d[0] = t.entries[std::min<uint32_t>(s[0], top)][0];
      d[1] = t.entries[std::min<uint32_t>(s[1], top)][1];
      d[2] = t.entries[std::min<uint32_t>(s[2], top)][2];
      d[3] = fourth;
    }
    return;
  }
  // Direct arithmetic: (half + v * dw) / sw, divided exactly (a rounding-down
  // reciprocal gives 127 for 32768 at white 65535), limited to dw.
  uint32_t half[3];
  uint32_t w[3];
  ExactDivider div[3];
  for (int c = 0; c < 3; ++c) {
    div[c].Set(sw.ch[c]);
    // The largest possible sum, 32767 + 65535 * 65535, is 4294868992 and still fits 32 bits. For
    // 32768 at whites 65535 and 255 the sum is 8388607, which divides to 128.
    half[c] = (static_cast<uint32_t>(sw.ch[c]) - 1) / 2;
    w[c] = std::min<uint32_t>(dw.ch[c], 255);
  }
  for (int32_t x = 0; x < n; ++x, s += 3, d += 4) {
    for (int c = 0; c < 3; ++c) {
      const uint32_t q = div[c].Divide(half[c] + static_cast<uint32_t>(s[c]) * dw.ch[c]);
      d[c] = static_cast<uint8_t>(q < w[c] ? q : w[c]);
    }
    d[3] = fourth;
  }
}

void RavEImageServerFilterBackEnd::Widen48To64(const uint16_t* s, uint16_t* d, int32_t n, const RavZChannelInfo& sw) {
  // The table holds what ScaleLine gives for every value up to the largest
  // source white; above it every channel gives its output white (scaled,
  // the quotient exceeds it; clipped, the value does), so the bytes are
  // ScaleLine's.
  RavEWideningTable& t = m_wideTable;
  RavZSemaphoreXSpinCountedLock guard(&t.lock, __LINE__, kFilterLockLabel);
  const RavZChannelInfo& dw = m_white;
  bool same = t.built;
  for (int c = 0; c < 3; ++c) same = same && t.sourceWhite[c] == sw.ch[c] && t.outputWhite[c] == dw.ch[c];
  if (!same) {
    const int32_t top = std::max({sw.ch[0], sw.ch[1], sw.ch[2]});
    for (int c = 0; c < 3; ++c) {
      ChannelScaler sc;
      sc.Set(sw.ch[c], dw.ch[c]);
      // Floored, not rounded: 2048 at whites 4095 and 65535 is 32775.5 and gives 32775.
      // ConvertToOutput has checked that top is at most 4095.
      for (int32_t v = 0; v <= top; ++v)
        t.entries[v][c] = static_cast<uint16_t>(std::min<uint32_t>(sc(static_cast<uint32_t>(v)), 65535));
      t.sourceWhite[c] = sw.ch[c];
      t.outputWhite[c] = dw.ch[c];
    }
    t.top = top;
    t.built = true;
  }
  const uint32_t top = static_cast<uint32_t>(t.top);
  const uint16_t beyond[3] = {dw.ch[0], dw.ch[1], dw.ch[2]};
  const uint16_t fourth = dw.ch[3];
  for (int32_t x = 0; x < n; ++x, s += 3, d += 4) {
    for (int c = 0; c < 3; ++c) d[c] = s[c] <= top ? t.entries[s[c]][c] : beyond[c];
    d[3] = fourth;
  }
}

int16_t RavEImageServerFilterBackEnd::ConvertToOutput(const uint8_t* src, int32_t srcFormat, uint8_t* dst,
                                                      int32_t width, const RavZChannelInfo& sw) {
  if (ZeroColourWhite(sw)) return -1;
  if (m_outputDepth == 32 && srcFormat == 48) {
    Convert48To32(reinterpret_cast<const uint16_t*>(src), dst, width, sw);
    return 0;
  }
  if (srcFormat == 64 && m_outputDepth == 48) return -1;
  if (srcFormat == 48 && m_outputDepth == 64 && sw.ch[0] <= 4095 && sw.ch[1] <= 4095 && sw.ch[2] <= 4095) {
    Widen48To64(reinterpret_cast<const uint16_t*>(src), reinterpret_cast<uint16_t*>(dst), width, sw);
    return 0;
  }
  // What is left is 48 to 48, 48 to 64 with a white above 4095, and 64 to 32 or 64. ScaleLine
  // floors where Convert48To32 rounds, so 32768 at whites 65535 and 255 gives 127 from a 64-bit
  // source and 128 from a 48-bit one.
  return ScaleLine(src, srcFormat, dst, m_outputDepth, width, sw, m_white);
}

int16_t RavEImageServerFilterBackEnd::GetLine(void* line) {
  const int32_t width = m_passRect.Width();
  if (width <= 0 || !m_lineBuffer.GetData()) return -1;
  const int32_t format = GetSourcePixelFormat();
  // Read before the source is pulled; it goes to ConvertAfter with the left edge as the position
  // of the line's first pixel.
  const int32_t row = GetCurrentLine();
  RavZColorMatch* cm = m_colorMatch;
  if (cm && m_outputMode == 16 && format == 48 && m_outputDepth == 48) {
    // The conversion produces the output range itself: in place.
    int16_t st = RavEImageServerFilter::GetLine(line);
    if (st != 0 || !line) return st;
    // Built on the first line that needs it, under the progress of the pass. When the build fails,
    // the source line has already been pulled.
    if (!cm->IsBuilt()) {
      st = cm->Build(GetProgressParent());
      if (st != 0) return st;
    }
    RavYPerformanceScope scope;
    RavYPerformanceScopeGuard guard(scope);
    scope.Begin(&ProfilerAfter48(), width);
    return cm->ConvertAfter(static_cast<_RAVZPIXEL48*>(line), width, row, m_passRect.left);
  }
  if (!line) return RavEImageServerFilter::GetLine(nullptr);
  int16_t st = 0;
  {
    RavYPerformanceScope scope;
    RavYPerformanceScopeGuard guard(scope);
    scope.Begin(&ProfilerRead(), width);
    st = RavEImageServerFilter::GetLine(m_lineBuffer.GetData());
  }
  if (st != 0) return st;
  RavZChannelInfo sw;
  GetSourceWhite(&sw);
  if (cm) {
    if (!cm->IsBuilt()) {
      st = cm->Build(GetProgressParent());
      if (st != 0) return st;
    }
    RavYPerformanceScope scope;
    RavYPerformanceScopeGuard guard(scope);
    if (format == 48) {
      scope.Begin(&ProfilerAfter48(), width);
      st = cm->ConvertAfter(reinterpret_cast<_RAVZPIXEL48*>(m_lineBuffer.GetData()), width, row, m_passRect.left);
    } else {
      scope.Begin(&ProfilerAfter64(), width);
      st = cm->ConvertAfter(reinterpret_cast<_RAVZPIXEL64*>(m_lineBuffer.GetData()), width, row, m_passRect.left);
    }
    if (st != 0) return st;
    if (m_outputMode == 16) {
      // The lines are now in the output range, so the output whites replace the source whites and
      // ConvertToOutput only clips. Scaling again from 4095 to 255 would turn a finished 255 into
      // 16 on the 48 to 32 road.
      sw.Set(m_white.ch[0], m_white.ch[1], m_white.ch[2], sw.ch[3]);
    }
  }
  RavYPerformanceScope scope;
  RavYPerformanceScopeGuard guard(scope);
  scope.Begin(&ProfilerConvert(), width);
  return ConvertToOutput(m_lineBuffer.GetData(), format, static_cast<uint8_t*>(line), width, sw);
}

int16_t RavEImageServerFilterBackEnd::CloseSequentialRead() {
  if (!IsEndOpenByCaller(m_backEndLock)) return -1;
  const int16_t st = RavEImageServerFilter::CloseSequentialRead();
  m_lineBuffer.Free();
  m_passRect.SetEmpty();
  --m_endOpenDepth;
  m_backEndLock.Unlock();
  return st;
}

void RavEImageServerFilterBackEnd::GetOutputWhite(RavZChannelInfo* out) {
  if (!out) return;
  RavZChannelInfo sw;
  GetSourceWhite(&sw);
  // The source white is sent as a single pixel through the conversion and the scaling, so the
  // answer follows the colour match.
  RavZVector3 white(sw.ch[0], sw.ch[1], sw.ch[2]);
  if (m_colorMatch) {
    RavZVector3 converted;
    m_colorMatch->ConvertColorOut(&converted, white);
    white = converted;
  }
  auto floorU16 = [](double v) -> uint16_t {
    // Written this way so that a NaN, for which every ordered comparison is false, gives 0 like a
    // negative value; casting it would be undefined.
    if (!(v > 0)) return 0;
    return v >= 65535.0 ? 65535 : static_cast<uint16_t>(std::floor(v));
  };
  const uint16_t pixel[4] = {floorU16(white.x), floorU16(white.y), floorU16(white.z), 65535};
  RavZChannelInfo from;
  // In mode 16 the converted value is already in the output range, so equal whites make ScaleLine
  // clip it. Otherwise it is scaled: without a conversion, a source white of 4095 comes out as 255
  // for an output white of 255.
  if (m_outputMode == 16) {
    from = m_white;
  } else {
    from = sw;
  }
  uint16_t result[4];
  ScaleLine(reinterpret_cast<const uint8_t*>(pixel), 64, reinterpret_cast<uint8_t*>(result), 64, 1, from, m_white);
  out->Set(result[0], result[1], result[2], result[3]);
}

int16_t RavEImageServerFilterBackEnd::SetOutputToneCurves(double gain, const RavZCurveRGB* curves, int32_t count) {
  if (!m_colorMatch) {
    RavZColorMatch defaults;
    // SetColorMatch copies, so a local default is enough. It also ends the following of a source,
    // and it leaves m_colorMatch null if the copy cannot be allocated.
    SetColorMatch(&defaults);
  }
  RavZColorMatch* cm = m_colorMatch;
  if (!cm) return -1;
  // Multiplies the gamma already held, so two calls with a gain of 2 raise it by 4 in all. This
  // stays in force even when the curves are reset below.
  cm->SetGamma(cm->GetGamma() * gain);
  if (!curves || count <= 0) {
    cm->ResetToneCurves();
  } else if (count == 1) {
    cm->SetToneCurves(&curves[0]);
  } else {
    // The first curve applies first: compose from the last towards it.
    RavZCurveRGB combined = curves[count - 1];
    // With three curves the third composes the second, and that result composes the first.
    for (int32_t i = count - 2; i >= 0; --i) combined = combined.Compose(curves[i]);
    cm->SetToneCurves(&combined);
  }
  return -1;
}
