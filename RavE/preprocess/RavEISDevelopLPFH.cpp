/*
 * Splits a Bayer row into a colour and a green estimate per sample, using horizontal filters only.
 * GetKernelSize caches the source format and channel levels that FilteringLine relies on, so it
 * has to run first. FilteringLine handles one chunk of a row and writes records, preview pixels or
 * both.
 */
#include "RavE/preprocess/RavEISDevelopLPFH.h"

#include <algorithm>

#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavY/RavYPerformanceProfiler.h"

namespace {

// The even-distance low-pass (distances 0, 2, 4) and the odd-distance
// interpolation (1, 3) of v[0], both in 1/4096, truncated and clamped.
inline uint16_t EvenTaps(const uint16_t* v) {
  // The weights sum to 4096 (3270 + 1134 - 308), so flat areas keep their value; a lone 1000 among
  // zeros becomes 798.
  const int32_t s = 1635 * 2 * v[0] + 567 * (v[-2] + v[2]) - 154 * (v[-4] + v[4]);
  return RavEPreClampU16(s / 4096);
}
inline uint16_t OddTaps(const uint16_t* v) {
  // These weights also sum to 4096 (4612 - 516).
  const int32_t s = 2306 * (v[-1] + v[1]) - 258 * (v[-3] + v[3]);
  return RavEPreClampU16(s / 4096);
}

inline uint8_t Scale255(int32_t v, int32_t full) {
  // Guards the division; values above full are capped at 255.
  if (full <= 0) return 0;
  return static_cast<uint8_t>(std::min<int64_t>(int64_t{v} * 255 / full, 255));
}

}  // namespace

// Stops the work while the object is whole: after this destructor, virtual calls no longer reach
// this FilteringLine.
RavEISDevelopLPFH::~RavEISDevelopLPFH() { StopAndWait(); }

int16_t RavEISDevelopLPFH::SetSourceRaw(RavEImageServer* source) {
  if (source && source->GetPixelFormat() != RAVE_PIXEL_BAYER) return -1;
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

int16_t RavEISDevelopLPFH::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_DEVELOP_LPFH);
  // The 4 matches the reach of EvenTaps and the kernel width.
  RavEPreAddStageKey(key, key2, rect, local, 4);
  return status;
}

int16_t RavEISDevelopLPFH::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  m_format = GetSourcePixelFormat();
  GetChannelInfo(&m_channel);
  *kx = 4;
  *ky = 0;
  return 0;
}

int16_t RavEISDevelopLPFH::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux,
                                         int32_t chunk, int32_t chunks, const RavELinePosition& pos) {
  if (m_format != RAVE_PIXEL_BAYER || !rows || chunks < 1) return -1;
  RAVY_PERFORMANCE_SCOPE("RavEISDevelopLPFH::FilteringLine() : 処理時間");
  // Neighbouring chunks share their boundary, leaving no gap or overlap: 1000 samples in 3 chunks
  // split at 333 and 666.
  const int32_t begin = static_cast<int32_t>(int64_t{count} * chunk / chunks);
  const int32_t end = static_cast<int32_t>(int64_t{count} * (chunk + 1) / chunks);
  const int32_t code = RavEPreCFACode(GetSourceBayerPattern(), pos.x, pos.y);
  // Codes 0 and 3 put red or blue at the even positions.
  const int32_t colourParity = (code == 0 || code == 3) ? 0 : 1;
  const uint16_t* v = reinterpret_cast<const uint16_t*>(rows[0]);
  auto* out = reinterpret_cast<_RAVEPIXEL4035*>(dst);
  for (int32_t x = begin; x < end; ++x) {
    _RAVEPIXEL4035 rec;
    rec.sample = v[x];
    // x counts from the row's start, not the chunk's, so the parity holds in each chunk.
    if ((x & 1) == colourParity) {
      rec.colour = EvenTaps(v + x);
      rec.green = OddTaps(v + x);
    } else {
      rec.colour = 0;
      rec.green = EvenTaps(v + x);
    }
    if (out) out[x] = rec;
    if (aux) aux[x] = _RAVZPIXEL32{{Scale255(rec.sample, m_channel.ch[0]), Scale255(rec.green, m_channel.ch[1]), 0, 255}};
  }
  return 0;
}
