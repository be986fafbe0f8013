/*
 * Smooths colour noise in lines pulled through a window of source rows, in two independent stages.
 * The separable stage gives the window its own LineFilter as source, so rows enter already
 * filtered horizontally and GetLine has only the vertical pass left; the chain's source and
 * context are kept in members for that callback. The other stage reads unfiltered rows and decides
 * pixel by pixel between replacing an outlier and taking a colour-weighted average. Both need a
 * successful Open before GetLine, since it sets the width, the window and the derived ranges.
 */
#include "fastdevelop/RavFNoiseCut.h"

#include <algorithm>
#include <cstring>

#include "RavE/demosaic_core/RavEUpdateTriple.h"

void RavFDevelopInitShared();

// The taps add up to 4109 but the sums are divided by 4096, so a flat area rises slightly: 1000
// becomes 1003 after the row pass and 1006 after the column pass.
const int32_t RavFDevelopOLNoiseCut::kTaps[11] = {112, -225, 348, -492, 564, 3495, 564, -492, 348, -225, 112};

namespace {

inline uint16_t NcClamp(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

}  // namespace

// ---------------------------------------------------------------- OLNoiseCut

int16_t RavFDevelopOLNoiseCut::Init(int32_t* info) {
  if (info) info[0] = info[1] = 0;
  RavFDevelopInitShared();
  return 0;
}

int16_t RavFDevelopOLNoiseCut::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                                    const void*) {
  if (const int16_t st = CheckDescriptor(in); st != 0) return st;
  m_info = *in;
  if (out) *out = *in;
  if (in->width < 1) return -1;
  // Holds one unfiltered line for LineFilter, which cannot work in place because each output reads
  // five source pixels on either side.
  if (!m_work.AllocWithRetry(in->width, true, -1)) return RAVZ_ST_ALLOC;
  m_chainSource = source;
  const int16_t st = AllocLines(in, &RavFDevelopOLNoiseCut::LineFilter, 11);
  if (st != 0) m_work.Free();
  return st;
}

int16_t RavFDevelopOLNoiseCut::Close() {
  m_work.Free();
  return RavFBuffer::Close();
}

int16_t RavFDevelopOLNoiseCut::End() {
  Close();
  return 0;
}

// The window's source: the next chain line, filtered along the row.
int16_t RavFDevelopOLNoiseCut::LineFilter(void* self, void* line) {
  auto* s = static_cast<RavFDevelopOLNoiseCut*>(self);
  _RAVZPIXEL64* src = s->m_work.GetData();
  if (const int16_t st = s->m_chainSource(s->m_context, src); st != 0) return st;
  auto* dst = static_cast<_RAVZPIXEL64*>(line);
  const int32_t w = s->m_info.width;
  // Below 11 pixels no position has five neighbours on both sides, so the line is copied.
  // Returning here also keeps w - 1 - i from going negative in the border loop on very short
  // lines.
  if (w <= 10) {
    std::memcpy(dst, src, sizeof(_RAVZPIXEL64) * static_cast<size_t>(w));
    return 0;
  }
  for (int32_t i = 0; i < 5; ++i) {
    dst[i] = src[i];
    dst[w - 1 - i] = src[w - 1 - i];
  }
  for (int32_t i = 5; i <= w - 6; ++i) {
    for (int32_t c = 0; c < 3; ++c) {
      // 32 bits are enough: the positive taps total 5543, and 5543 * 65535 is about 363 million. A
      // negative sum, possible beside a bright edge, ends as 0 in NcClamp.
      int32_t sum = 0;
      for (int32_t d = 0; d < 11; ++d) sum += kTaps[d] * src[i - 5 + d].ch[c];
      dst[i].ch[c] = NcClamp(sum / 4096);
    }
    dst[i].ch[3] = src[i].ch[3];
  }
  return 0;
}

int16_t RavFDevelopOLNoiseCut::GetLine(void* context, void* line) {
  // Must be stored before GetSourceLines runs: the window gets this object as its context, and
  // LineFilter passes m_context on to the chain's source.
  m_context = context;
  unsigned char* raw[11];
  if (const int16_t st = GetSourceLines(this, raw); st != 0) return st;
  const _RAVZPIXEL64* rows[11];
  for (int32_t r = 0; r < 11; ++r) rows[r] = reinterpret_cast<const _RAVZPIXEL64*>(raw[r]);
  auto* dst = static_cast<_RAVZPIXEL64*>(line);
  const _RAVZPIXEL64* centre = rows[5];
  const int32_t w = m_info.width;
  if (w <= 10) {
    std::memcpy(dst, centre, sizeof(_RAVZPIXEL64) * static_cast<size_t>(w));
    return 0;
  }
  for (int32_t i = 0; i < 5; ++i) {
    dst[i] = centre[i];
    dst[w - 1 - i] = centre[w - 1 - i];
  }
  for (int32_t i = 5; i <= w - 6; ++i) {
    int32_t sum[3] = {0, 0, 0};
    for (int32_t d = 0; d < 11; ++d) {
      const _RAVZPIXEL64& p = rows[d][i];
      sum[0] += kTaps[d] * p.ch[0];
      sum[1] += kTaps[d] * p.ch[1];
      sum[2] += kTaps[d] * p.ch[2];
    }
    dst[i].ch[0] = NcClamp(sum[0] / 4096);
    dst[i].ch[1] = NcClamp(sum[1] / 4096);
    dst[i].ch[2] = NcClamp(sum[2] / 4096);
    dst[i].ch[3] = centre[i].ch[3];
  }
  return 0;
}

// ---------------------------------------------------------------- NoiseCut

int16_t RavFNoiseCut::Init(int32_t* info) {
  if (info) {
    info[0] = 0;
    info[1] = static_cast<int32_t>(sizeof(_RavFNoiseCutParam));
  }
  RavFDevelopInitShared();
  return 0;
}

int16_t RavFNoiseCut::GetDefaultParam(void* param) {
  if (param) *static_cast<_RavFNoiseCutParam*>(param) = {128, 30, 128, 0, 30};
  return 0;
}

int16_t RavFNoiseCut::End() {
  RavFBuffer::Close();
  return 0;
}

int16_t RavFNoiseCut::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                           const void* param) {
  if (const int16_t st = CheckDescriptor(in); st != 0) return st;
  if (param)
    std::memcpy(&m_param, param, sizeof m_param);
  else
    GetDefaultParam(&m_param);
  m_info = *in;
  if (out) *out = *in;
  // The default of 30 gives R = 1442 here and E = 480 on the next line, both truncated.
  m_R = static_cast<int32_t>(std::clamp<int64_t>(int64_t{m_param.colourRange} * 12261 / 255, 1, 12261));
  // The lower bound of 1 means that the centre pixel, at distance 0 from itself, never exceeds E.
  m_E = static_cast<int32_t>(std::clamp<int64_t>(int64_t{m_param.outlierRange} * 4087 / 255, 1, 4087));
  // GetLine divides by this for every smoothed pixel, so 0 must not get through.
  m_param.negativeDivisor = std::clamp(m_param.negativeDivisor, 1, 255);
  return AllocLines(in, source, 7);
}

int16_t RavFNoiseCut::GetLine(void* context, void* line) {
  unsigned char* raw[7];
  if (const int16_t st = GetSourceLines(context, raw); st != 0) return st;
  const int32_t w = m_info.width;
  const int32_t nch = m_info.pixelFormat == 64 ? 4 : 3;
  const auto* centreLine = reinterpret_cast<const uint16_t*>(raw[3]);
  auto* out = static_cast<uint16_t*>(line);
  const int64_t R = m_R, E = m_E, D = m_param.negativeDivisor;
  const int32_t amount = m_param.outlierAmount;
  const auto mix = static_cast<uint8_t>(m_param.mix & 0xFF);
  for (int32_t i = 0; i < w; ++i) {
    const uint16_t* c = centreLine + static_cast<size_t>(i) * nch;
    uint16_t* o = out + static_cast<size_t>(i) * nch;
    // Copying first settles the fourth channel and leaves the source colour in place when no
    // weight remains at the end.
    for (int32_t k = 0; k < nch; ++k) o[k] = c[k];
    const int32_t b0 = c[0], g0 = c[1], r0 = c[2];
    int64_t PB = 0, PG = 0, PR = 0, WP = 0, NB = 0, NG = 0, NR = 0, WN = 0;
    int64_t SB = 0, SG = 0, SR = 0, TB = 0, TG = 0, TR = 0, WT = 0, tmin = 12261;
    int32_t J = 0, K = 0;
    for (int32_t dy = -3; dy <= 3; ++dy) {
      const auto* row = reinterpret_cast<const uint16_t*>(raw[dy + 3]);
      for (int32_t dx = -3; dx <= 3; ++dx) {
        const uint16_t* p = row + static_cast<size_t>(std::clamp(i + dx, 0, w - 1)) * nch;
        const int32_t db = std::abs(p[0] - b0), dg = std::abs(p[1] - g0), dr = std::abs(p[2] - r0);
        // With R = 1442 an identical colour weighs 360 and a total difference of 2000 weighs -139;
        // differences within 3 of R truncate to 0 and drop out. Negative weights are added up with
        // their sign turned, so NB, NG, NR and WN are never negative.
        const int64_t wt = (R - db - dg - dr) / 4;
        if (wt > 0) {
          PB += wt * p[0];
          PG += wt * p[1];
          PR += wt * p[2];
          WP += wt;
        } else if (wt < 0) {
          NB -= wt * p[0];
          NG -= wt * p[1];
          NR -= wt * p[2];
          WN -= wt;
        }
        if (amount > 0) {
          const int32_t dmax = std::max({db, dg, dr});
          if (dmax > E) {
            // J counts over all 49 positions, while the sums below take only the inner 3 x 3, so
            // isolation is judged widely but the replacement comes from adjacent pixels.
            ++J;
            // The weight falls with distance: for E = 480 a distance of 481 gives 255 and one of
            // 4000 gives 35.
            const int64_t t = (E - dmax + 4087) / 16;
            if (t > 0 && dy >= -1 && dy <= 1 && dx >= -1 && dx <= 1) {
              SB += p[0];
              SG += p[1];
              SR += p[2];
              ++K;
              TB += t * p[0];
              TG += t * p[1];
              TR += t * p[2];
              WT += t;
              tmin = std::min(tmin, t);
            }
          }
        }
      }
    }
    // A J of 43 leaves at most six positions, the centre included, within E. The blend weight
    // starts at 0 there and grows with J; an amount of 30 reaches 50 at 48, the highest possible
    // count.
    if (amount > 0 && WT >= 1 && J >= 43) {
      const auto u = static_cast<uint8_t>(std::clamp<int64_t>(int64_t{J - 43} * amount / 3, 0, 255));
      // Taking the smallest weight off every neighbour removes the influence of the farthest. If
      // all weights are equal nothing is left, and the plain mean over K is used; K is at least 1
      // because WT is.
      const int64_t W2 = WT - tmin * K;
      int64_t tb, tg, tr;
      if (W2 < 1) {
        tb = SB / K;
        tg = SG / K;
        tr = SR / K;
      } else {
        tb = (TB - tmin * SB) / W2;
        tg = (TG - tmin * SG) / W2;
        tr = (TR - tmin * SR) / W2;
      }
      RavEUpdateTriple(NcClamp(tb), NcClamp(tg), NcClamp(tr), &o[0], &o[1], &o[2], u);
      continue;
    }
    // The negative lobe is held to a quarter of the positive weight and its colour sums shrink in
    // proportion: WP = 1000 and WN = 500 give q = 250 and halve NB, NG and NR. With D at least 1,
    // W is then positive whenever WP is.
    const int64_t q = WP / 4;
    if (q < WN) {
      NB = NB * q / WN;
      NG = NG * q / WN;
      NR = NR * q / WN;
      WN = q;
    }
    const int64_t W = WP - WN / D;
    if (W > 0)
      RavEUpdateTriple(NcClamp((PB - NB / D) / W), NcClamp((PG - NG / D) / W), NcClamp((PR - NR / D) / W), &o[0],
                       &o[1], &o[2], mix);
  }
  return 0;
}
