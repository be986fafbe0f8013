/*
 * Merges the two 16-bit samples S and R of each photosite into one value: S while it is low, R
 * scaled by a ratio gain once S reaches its threshold, and a ramp between. GetKernelSize derives
 * thresholds, ramp and output limits from the source's channel levels, and the first line may
 * replace them with measured ones. FilteringLine then finds the CFA phase and runs one of four
 * template variants, chosen by the EXR flag and the output format. The limits depend on the ratio
 * and output gains, so these must be set before SetSourceLevels runs.
 */
#include "RavE/preprocess/RavEISDevelopSR2Bayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavE/pipeline/RavEImageServerFilterCache.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/preprocess/RavESRMeasurement.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

constexpr uint64_t kSR2BayerMax32 = 0xFFFFFFFFu;

// Copying the bytes avoids any alignment or aliasing demand on the line buffers.
inline uint16_t SRLoad16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void SRStore16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// The colour code's channel: red 2, either green 1, blue 0.
inline int32_t SRChannelOf(int32_t code) { return code == 0 ? 2 : code == 3 ? 0 : 1; }

}  // namespace

// The gains carry 8 fraction bits. The fallback values give gGr = 16 * 256 = 4096, gR = 4225 and
// gB = 3626.
void RavEISDevelopSR2Bayer::SRRatio::Set(double redFactor, double blueFactor, double ratio) {
  // Non-finite values are treated as absent, like non-positive ones.
  if (!(ratio > 0) || !std::isfinite(ratio)) ratio = 16.0;
  if (!(redFactor > 0) || !std::isfinite(redFactor)) redFactor = 1.031545014966613;
  if (!(blueFactor > 0) || !std::isfinite(blueFactor)) blueFactor = 0.8853327193184435;
  gR = RavZRoundU32(ratio * redFactor * 256.0);
  gGr = gGb = RavZRoundU32(ratio * 256.0);
  gB = RavZRoundU32(ratio * blueFactor * 256.0);
}

RavEISDevelopSR2Bayer::RavEISDevelopSR2Bayer() {
  for (RavZReciprocal& r : m_recip) r.Set(1);
}

// Called here because this class's members are already destroyed by the time a base destructor
// runs.
RavEISDevelopSR2Bayer::~RavEISDevelopSR2Bayer() { StopAndWait(); }

int32_t RavEISDevelopSR2Bayer::GetBitsPerPixel() { return 8 * RavEPixelFormatBytes(m_outputFormat); }
int32_t RavEISDevelopSR2Bayer::GetBytesPerPixel() { return RavEPixelFormatBytes(m_outputFormat); }

int16_t RavEISDevelopSR2Bayer::SetOutputFormat(int32_t format) {
  if (format != RAVE_PIXEL_BAYER && format != RAVE_PIXEL_BAYER_SR) return -1;
  m_outputFormat = format;
  return 0;
}

int16_t RavEISDevelopSR2Bayer::SetGains(double red, double green, double blue) {
  // All three are checked before any is stored, so a refused call leaves the old gains in place.
  // The negated comparison also refuses NaN.
  for (double g : {red, green, blue})
    if (!(g > 0) || !std::isfinite(g)) return -1;
  m_gain[0] = red;
  m_gain[1] = green;
  m_gain[2] = blue;
  return 0;
}

void RavEISDevelopSR2Bayer::GetGains(double* red, double* green, double* blue) const {
  *red = m_gain[0];
  *green = m_gain[1];
  *blue = m_gain[2];
}

int16_t RavEISDevelopSR2Bayer::SetSRRatio(double redFactor, double blueFactor, double ratio, const uint16_t* levels) {
  // A null pointer or a first level of 0 keeps the previous levels, while the ratio is still
  // updated.
  if (levels && levels[0] != 0) std::copy(levels, levels + 4, m_ratio.levels);
  m_ratio.Set(redFactor, blueFactor, ratio);
  return 0;
}

void RavEISDevelopSR2Bayer::GetPassLevels(uint32_t thr[4], uint32_t limit[4]) const {
  std::copy(m_thr, m_thr + 4, thr);
  std::copy(m_max, m_max + 4, limit);
}

void RavEISDevelopSR2Bayer::GetChannelInfo(RavZChannelInfo* out) {
  // Levels are ordered blue, green, red, but m_gain red, green, blue. A green level of 1000 with
  // gGr = 4096 and gain 1 reports 16000; results saturate at 65535.
  const uint16_t* L = m_ratio.levels;
  // 64-bit products: a ratio gain of 2^24 and more must not wrap.
  const uint64_t b = (uint64_t{L[0]} * m_ratio.gB) >> 8;
  const uint64_t g = (uint64_t{L[1]} * m_ratio.gGr) >> 8;
  const uint64_t r = (uint64_t{L[2]} * m_ratio.gR) >> 8;
  out->Set(RavZClampU16(static_cast<double>(b) * m_gain[2]), RavZClampU16(static_cast<double>(g) * m_gain[1]),
           RavZClampU16(static_cast<double>(r) * m_gain[0]), L[3]);
}

void RavEISDevelopSR2Bayer::SetSourceLevels(const uint16_t levels[4]) {
  for (int32_t i = 0; i < 4; ++i) m_thr[i] = levels[i];
  // The limits come from this stage's own reported channel values, so output never exceeds what
  // GetChannelInfo announces for the same settings.
  RavZChannelInfo own{};
  GetChannelInfo(&own);
  for (int32_t i = 0; i < 4; ++i) {
    m_max[i] = own.ch[i];
    // The ramp takes the top eighth below the threshold: 8000 gives a width of 1000 and a knee of
    // 7000.
    m_range[i] = m_thr[i] / 8;
    m_knee[i] = m_thr[i] - m_range[i];
  }
  // A level below 8 gives a width of 0: its reciprocal is stored as 0 and
  // the ramp is never entered (knee = thr).
  for (int32_t i = 0; i < 3; ++i) m_recip[i].Set(static_cast<int32_t>(m_range[i]));
  // 12 fraction bits: a gain of 1.0 becomes 4096, the value for which SRCombine skips the
  // multiplication.
  for (int32_t i = 0; i < 3; ++i) m_go[i] = RavZRoundU32(m_gain[i] * 4096.0);
}

int16_t RavEISDevelopSR2Bayer::SetSourceRaw(RavEImageServer* source) {
  if (source && source->GetPixelFormat() != RAVE_PIXEL_BAYER_SR) return -1;
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

int16_t RavEISDevelopSR2Bayer::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_DEVELOP_SR2BAYER);
  local.AddDouble(m_gain[0]);
  local.AddDouble(m_gain[1]);
  local.AddDouble(m_gain[2]);
  local.AddFlag(m_exr);
  local.AddInt32(static_cast<uint32_t>(m_mix));
  RavEPreAddStageKey(key, key2, rect, local, 2);
  return status;
}

int16_t RavEISDevelopSR2Bayer::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  if (GetSourcePixelFormat() != RAVE_PIXEL_BAYER_SR) return -1;
  RavZChannelInfo levels{};
  GetSourceChannelInfo(&levels);
  // Done at setup so that thresholds and limits reflect the current gains and source. The kernel
  // reach of 2 matches the farthest neighbour ParamsOf selects.
  SetSourceLevels(levels.ch);
  *kx = 2;
  *ky = 2;
  return 0;
}

void RavEISDevelopSR2Bayer::RefreshFromScan() {
  auto* measurement = dynamic_cast<RavESRMeasurement*>(FindUpstream(this, RAVE_CLASSID_FILTER_SCANMAX));
  if (!measurement) return;
  // The negative start values fail the test below if the measurement leaves them untouched.
  double red = -1, blue = -1, ratio = -1;
  if (measurement->GetSRRatio(&red, &blue, &ratio) != 0) return;
  // The ratio must be replaced before SetSourceLevels, which computes the limits from it.
  if (red > 0 && blue > 0 && ratio > 0) m_ratio.Set(red, blue, ratio);
  uint16_t levels[4] = {0, 0, 0, 0};
  if (measurement->GetMeasuredLevels(levels) == 0) SetSourceLevels(levels);
}

RavEISDevelopSR2Bayer::ColourParams RavEISDevelopSR2Bayer::ParamsOf(int32_t code) const {
  ColourParams p{};
  p.channel = SRChannelOf(code);
  // The neighbour's weight of 1 plus ownWeight equals 1 << shift, so the shift normalises the sum:
  // 4 for red and blue, 2 for green. Red and blue find their own colour two rows up and two
  // columns left. For green the diagonal neighbour is the other green, which is why the two green
  // gains swap roles; changing back alone would mix colours.
  switch (code) {
    case 0: p.shift = 2, p.back = 2, p.gNeighbour = m_ratio.gR, p.gOwn = m_ratio.gR, p.ownWeight = 3; break;
    case 3: p.shift = 2, p.back = 2, p.gNeighbour = m_ratio.gB, p.gOwn = m_ratio.gB, p.ownWeight = 3; break;
    case 1: p.shift = 1, p.back = 1, p.gNeighbour = m_ratio.gGb, p.gOwn = m_ratio.gGr, p.ownWeight = 1; break;
    default: p.shift = 1, p.back = 1, p.gNeighbour = m_ratio.gGr, p.gOwn = m_ratio.gGb, p.ownWeight = 1; break;
  }
  const int32_t c = p.channel;
  p.thr = m_thr[c];
  p.knee = m_knee[c];
  p.reciprocal = m_recip[c].GetReciprocal();
  p.go = m_go[2 - c];  // the output gains are kept red, green, blue
  p.limit = m_max[c];
  return p;
}

namespace {

// One photosite: cur points at its record, nb at the record of its
// neighbour up-left.  Returns the limited value; *q and *w receive the ratio
// and the weight.  Everything is 64-bit with the value saturated to 32 bits,
// which matches 32-bit arithmetic wherever that did not wrap.
template <bool kEXR, bool kSR>
inline uint32_t SRCombine(const RavEISDevelopSR2Bayer::ColourParams& p, const uint8_t* cur, const uint8_t* nb,
                          uint32_t mix, uint32_t* q, uint32_t* w) {
  const uint64_t S = SRLoad16(cur);
  const uint64_t R = SRLoad16(cur + 2);
  const uint64_t Rn = SRLoad16(nb + 2);
  const uint64_t own = (R * p.gOwn) >> 8;
  // Left unnormalised to keep precision until the final shift. For green with both gains 4096, R =
  // 100 and Rn = 110 give 1600 + 1760 = 3360, which the shift by 1 turns into 1680.
  const uint64_t rsum = ((Rn * p.gNeighbour) >> 8) + p.ownWeight * own;
  uint64_t v;
  uint64_t W;
  uint64_t Q = 256;
  // From the threshold up S is ignored altogether; the ratio stays at 256, meaning 1, and the EXR
  // mix does not apply.
  if (S >= p.thr) {
    v = rsum >> p.shift;
    W = 256;
  } else {
    if (S <= p.knee) {
      v = S;
      W = 0;
    } else {
      // Position on the ramp in 1/256, by reciprocal instead of division: knee 7000, width 1000
      // and S = 7500 give about 128.
      const uint64_t ramp =
          static_cast<uint32_t>(RavZMulShift32(p.reciprocal, static_cast<int32_t>((S - p.knee) << 8)));
      // The cap keeps 256 - wr from wrapping in unsigned arithmetic.
      const uint64_t wr = std::min<uint64_t>(ramp, 256);
      // With wr = 128, rsum = 16000, shift 1 and S = 7500: (1024000 + 960000) >> 8 = 7750, halfway
      // between 8000 and 7500.
      v = (((rsum * wr) >> p.shift) + (256 - wr) * S) >> 8;
      W = wr;
    }
    if constexpr (kEXR) {
      // v is shifted up to the scale of rsum so that one final shift removes both factors. With
      // mix 64, rsum = 16000, shift 1 and v = 7000: (1024000 + 192 * 14000) >> 9 = 7250.
      v = (rsum * mix + (256 - mix) * (v << p.shift)) >> (8 + p.shift);
      // The weight follows the same mix: with mix 64, 0 becomes 64 and 128 becomes 160, while 256
      // stays 256.
      W = ((W * (256 - mix)) >> 8) + mix;
    }
    // Scaled R over merged value in 1/256, taken before the output gain and limit. The 128 added
    // to both sides keeps the divisor above zero; own = 1600 and v = 1472 give 276.
    if constexpr (kSR) Q = std::min<uint64_t>(((own + 128) * 256) / (v + 128), 65535);
  }
  // Saturating first keeps the product with the 32-bit output gain within 64 bits.
  v = std::min(v, kSR2BayerMax32);
  if (p.go != 4096) v = std::min((v * p.go) >> 12, kSR2BayerMax32);
  // The limit originates from a 16-bit channel value, so the caller's narrowing store loses
  // nothing.
  v = std::min<uint64_t>(v, p.limit);
  *q = static_cast<uint32_t>(Q);
  *w = static_cast<uint32_t>(W);
  return static_cast<uint32_t>(v);
}

}  // namespace

template <bool kEXR, bool kSR>
void RavEISDevelopSR2Bayer::CalcLineT(uint8_t* dst, uint8_t** rows, int32_t count, int32_t phase) {
  constexpr int32_t inBytes = 6;
  constexpr int32_t outBytes = kSR ? 6 : 2;
  if (phase < 0 || phase > 3) {
    // No Bayer colour for the pixels: each takes its S sample as it is.
    const uint8_t* cur = rows[0];
    for (int32_t i = 0; i < count; ++i) {
      const uint16_t s = SRLoad16(cur + static_cast<ptrdiff_t>(i) * inBytes);
      uint8_t* o = dst + static_cast<ptrdiff_t>(i) * outBytes;
      SRStore16(o, s);
      if constexpr (kSR) {
        SRStore16(o + 2, 256);
        SRStore16(o + 4, 0);
      }
    }
    return;
  }
  const ColourParams pe = ParamsOf(phase);
  // Moving one column flips the low bit of the colour code: 0 pairs with 1, 2 with 3.
  const ColourParams po = ParamsOf(phase ^ 1);
  // The clamp keeps 256 - mix non-negative in the unsigned blend.
  const uint32_t mix = static_cast<uint32_t>(std::clamp(m_mix, 0, 256));
  const uint8_t* cur = rows[0];
  // The pointer already includes the step up and left, so adding the same byte offset as for cur
  // keeps both on matching photosites. Rows down to index -2 and two pixels left of the run must
  // be readable.
  const uint8_t* nbE = rows[-pe.back] - static_cast<ptrdiff_t>(pe.back) * inBytes;
  const uint8_t* nbO = rows[-po.back] - static_cast<ptrdiff_t>(po.back) * inBytes;
  auto one = [&](int32_t i, const ColourParams& p, const uint8_t* nb) {
    const ptrdiff_t a = static_cast<ptrdiff_t>(i) * inBytes;
    uint32_t q = 0, w = 0;
    const uint32_t v = SRCombine<kEXR, kSR>(p, cur + a, nb + a, mix, &q, &w);
    uint8_t* o = dst + static_cast<ptrdiff_t>(i) * outBytes;
    SRStore16(o, static_cast<uint16_t>(v));
    if constexpr (kSR) {
      SRStore16(o + 2, static_cast<uint16_t>(q));
      SRStore16(o + 4, static_cast<uint16_t>(w));
    }
  };
  int32_t i = 0;
  for (; i + 1 < count; i += 2) {
    one(i, pe, nbE);
    one(i + 1, po, nbO);
  }
  // An odd count leaves one pixel at an even index, hence the even parameters.
  if (i < count) one(i, pe, nbE);
}

void RavEISDevelopSR2Bayer::CalcLine(uint8_t* dst, uint8_t** rows, int32_t count, int32_t phase) {
  RAVY_PERFORMANCE_SCOPE("RavEISDevelopSR2Bayer::CalcLine() : 処理時間");
  if (m_outputFormat == RAVE_PIXEL_BAYER_SR)
    CalcLineT<false, true>(dst, rows, count, phase);
  else
    CalcLineT<false, false>(dst, rows, count, phase);
}

void RavEISDevelopSR2Bayer::CalcLineEXR(uint8_t* dst, uint8_t** rows, int32_t count, int32_t phase) {
  RAVY_PERFORMANCE_SCOPE("RavEISDevelopSR2Bayer::CalcLineEXR() : 処理時間");
  if (m_outputFormat == RAVE_PIXEL_BAYER_SR)
    CalcLineT<true, true>(dst, rows, count, phase);
  else
    CalcLineT<true, false>(dst, rows, count, phase);
}

int16_t RavEISDevelopSR2Bayer::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t,
                                             int32_t chunks, const RavELinePosition& pos) {
  // Placed before the destination test, so a first line without output still refreshes the levels
  // for the lines that follow.
  if (pos.firstLine) RefreshFromScan();
  if (!dst) return 0;
  if (!rows || count < 0) return -1;
  if (m_outputFormat != RAVE_PIXEL_BAYER && m_outputFormat != RAVE_PIXEL_BAYER_SR) return -1;
  const int32_t phase = RavEPreCFACode(GetSourceBayerPattern(), pos.x, pos.y);
  if (m_exr)
    CalcLineEXR(dst, rows, count, phase);
  else
    CalcLine(dst, rows, count, phase);
  // The preview is written only when one chunk covers the line and the output has three values per
  // pixel.
  if (m_outputFormat == RAVE_PIXEL_BAYER_SR && aux && chunks == 1) {
    for (int32_t i = 0; i < count; ++i) {
      // Byte 1 of the record is the high byte of the merged value in little-endian order.
      const uint8_t h = dst[static_cast<ptrdiff_t>(i) * 6 + 1];
      // An unknown phase gives -1, which leaves the three colour channels at 0.
      const int32_t code = phase < 0 || phase > 3 ? -1 : phase ^ (i & 1);
      _RAVZPIXEL32 px{{0, 0, 0, 255}};
      if (code == 0)
        px.ch[2] = h;
      else if (code == 3)
        px.ch[0] = h;
      else if (code == 1 || code == 2)
        px.ch[1] = h;
      aux[i] = px;
    }
  }
  return 0;
}

int16_t RavEISDevelopSR2Bayer::CalcGains(RavEImageServer* source, double* outRed, double* outGreen, double* outBlue,
                                         double totalRed, double totalGreen, double totalBlue) {
  uint16_t L[3] = {15553, 15553, 15553};
  if (source) {
    RavZChannelInfo info{};
    source->GetChannelInfo(&info);
    std::copy(info.ch, info.ch + 3, L);
  }
  // Halving stops at 0, so a negative total ends there (with gain 0, which
  // SetGains refuses) instead of halving forever.
  auto gainFor = [](uint16_t level, double total) {
    // Finds the first power of one half that brings the scaled level down to the total. Level
    // 15553 is about 0.237 of the range; for a total of 0.1, gain 0.5 still gives 0.119, so 0.25
    // is returned. A total at or above the level's fraction leaves the gain at 1.
    double gain = 1.0;
    while (gain > 0 && gain * level / 65535.0 > total) gain /= 2;
    return gain;
  };
  // The levels are in channel order, so red reads the last one; a null output is skipped.
  if (outRed) *outRed = gainFor(L[2], totalRed);
  if (outGreen) *outGreen = gainFor(L[1], totalGreen);
  if (outBlue) *outBlue = gainFor(L[0], totalBlue);
  return 0;
}
