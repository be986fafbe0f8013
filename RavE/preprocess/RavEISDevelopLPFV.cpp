/*
 * Low-passes raw samples down the columns and mixes the result with the originals. GetKernelSize
 * has to run first: it asks for four rows on each side and stores the format and channel maxima
 * that FilteringLine reads, and until then m_format is 0 and lines are refused. FilteringLine
 * changes no member and writes only its own span of dst and aux, so chunks of one line can run
 * side by side.
 */
#include "RavE/preprocess/RavEISDevelopLPFV.h"

#include <algorithm>

#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavY/RavYPerformanceProfiler.h"

RavEISDevelopLPFV::~RavEISDevelopLPFV() { StopAndWait(); }

int16_t RavEISDevelopLPFV::SetStrength(int32_t s) {
  m_strength = std::clamp(s, 0, 256);
  return 0;
}

int16_t RavEISDevelopLPFV::SetSourceRaw(RavEImageServer* source) {
  if (source && source->GetPixelFormat() != RAVE_PIXEL_LPF) return -1;
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

int16_t RavEISDevelopLPFV::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_DEVELOP_LPFV);
  local.AddInt32(static_cast<uint32_t>(m_strength));
  RavEPreAddStageKey(key, key2, rect, local, 4);
  return status;
}

int16_t RavEISDevelopLPFV::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  m_format = GetSourcePixelFormat();
  GetChannelInfo(&m_channel);
  *kx = 0;
  *ky = 4;
  return 0;
}

int16_t RavEISDevelopLPFV::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux,
                                         int32_t chunk, int32_t chunks, const RavELinePosition& pos) {
  if (m_format != RAVE_PIXEL_LPF || !rows || chunks < 1) return -1;
  RAVY_PERFORMANCE_SCOPE("RavEISDevelopLPFV::FilteringLine() : 処理時間");
  // Neighbouring chunks use the same formula for their common boundary, so the line is covered
  // without gap or overlap: 10 pixels in 3 chunks give 0..2, 3..5 and 6..9.
  const int32_t begin = static_cast<int32_t>(int64_t{count} * chunk / chunks);
  const int32_t end = static_cast<int32_t>(int64_t{count} * (chunk + 1) / chunks);
  const int32_t code = RavEPreCFACode(GetSourceBayerPattern(), pos.x, pos.y);
  const int32_t colourParity = (code == 0 || code == 3) ? 0 : 1;
  const _RAVEPIXEL4035* r[9];
  for (int32_t k = -4; k <= 4; ++k) r[k + 4] = reinterpret_cast<const _RAVEPIXEL4035*>(rows[k]);
  const int32_t s = m_strength;
  auto* out = reinterpret_cast<uint16_t*>(dst);
  for (int32_t x = begin; x < end; ++x) {
    int32_t low;
    if ((x & 1) == colourParity) {
      // Red and blue: their own colour's low-pass in the rows of that colour.
      const int32_t sum = 1635 * 2 * r[4][x].colour + 567 * (r[2][x].colour + r[6][x].colour) -
                          154 * (r[0][x].colour + r[8][x].colour);
      low = sum / 4096;
    } else {
      // Green: the green plane of every row.
      const int64_t sum = int64_t{1635} * 2 * r[4][x].green + 2306 * (r[3][x].green + r[5][x].green) +
                          567 * (r[2][x].green + r[6][x].green) - 258 * (r[1][x].green + r[7][x].green) -
                          154 * (r[0][x].green + r[8][x].green);
      low = static_cast<int32_t>(sum / 8192);
    }
    // The negative taps can carry the result below 0: if only the two outermost rows hold 1000 and
    // the rest 0, a red site gives -308000 / 4096 = -75.
    low = RavEPreClampU16(low);
    const int32_t u = r[4][x].sample;
    // With s = 64, a sample of 1000 and a low-pass of 600 give (1000 x 192 + 600 x 64) / 256 =
    // 900.
    const uint16_t o = static_cast<uint16_t>((u * (256 - s) + low * s) / 256);
    if (out) out[x] = o;
    if (aux) {
      const uint8_t b = m_channel.ch[0] > 0 ? static_cast<uint8_t>(std::min<int64_t>(int64_t{o} * 255 / m_channel.ch[0], 255)) : 0;
      aux[x] = _RAVZPIXEL32{{b, b, b, 255}};
    }
  }
  return 0;
}
