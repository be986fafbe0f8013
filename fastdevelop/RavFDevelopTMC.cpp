/*
 * Takes neighbour leakage out of raw lines, producing one output line per GetLine call from a
 * three-line window. Open has to run first: it tests the descriptor, copies the parameters, zeroes
 * the row counter and allocates the window. GetLine relies on that counter to mirror the window at
 * the top and bottom rows and, in mode 4, to find the green sites by parity.
 */
#include "fastdevelop/RavFDevelopTMC.h"

#include <algorithm>
#include <cstring>

#include "RavZ/foundation/RavZPixel48.h"

void RavFDevelopInitShared();

namespace {

inline uint16_t TmcClamp(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }
inline void TmcStore(_RAVZPIXEL48& p, uint16_t v) { p.ch[0] = p.ch[1] = p.ch[2] = v; }
// v x (k + 256) - k x n, over 256 (truncating toward zero).
inline uint16_t TmcLeak(int64_t v, int64_t n, int64_t k) { return TmcClamp((v * (k + 256) - k * n) / 256); }

}  // namespace

int16_t RavFDevelopTMC::Init(int32_t* info) {
  if (info) {
    info[0] = 1;
    info[1] = static_cast<int32_t>(sizeof(_RavFDevelopTMCParam));
  }
  RavFDevelopInitShared();
  return 0;
}

int16_t RavFDevelopTMC::GetDefaultParam(void* param) {
  if (!param) return -1;
  _RavFDevelopTMCParam p{};
  // Strength stays 0, so the default block passes channel 0 through unchanged.
  p.mode = 3;
  std::memcpy(param, &p, sizeof p);
  return 0;
}

int16_t RavFDevelopTMC::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                             const void* param) {
  if (const int16_t st = CheckDescriptor(in); st != 0) return st;
  if (param)
    std::memcpy(&m_param, param, sizeof m_param);
  else
    GetDefaultParam(&m_param);
  m_info = *in;
  if (out) *out = *in;
  m_row = 0;
  return AllocLines(in, source, 3);
}

int16_t RavFDevelopTMC::GetLine(void* context, void* line) {
  unsigned char* lines[3];
  if (const int16_t st = GetSourceLines(context, lines); st != 0) return st;
  const int32_t row = m_row++;
  const auto* up = reinterpret_cast<const _RAVZPIXEL48*>(lines[0]);
  const auto* cur = reinterpret_cast<const _RAVZPIXEL48*>(lines[1]);
  const auto* down = reinterpret_cast<const _RAVZPIXEL48*>(lines[2]);
  // The row missing above is replaced by row 1, which has the same parity and so the same site
  // colours; the last row mirrors likewise.
  if (row == 0) up = down;
  if (row == m_info.height - 1) down = reinterpret_cast<const _RAVZPIXEL48*>(lines[0]);
  auto* out = static_cast<_RAVZPIXEL48*>(line);
  const int32_t w = m_info.width;
  const int64_t k = m_param.strength;
  switch (m_param.mode) {
    case 0:
    case 1: {
      const _RAVZPIXEL48* n = m_param.mode == 0 ? up : down;
      // With k = 16, a site of 1000 beside one of 600 gives (1000 x 272 - 16 x 600) / 256 = 1025;
      // equal sites stay as they are.
      for (int32_t i = 0; i < w; ++i) TmcStore(out[i], TmcLeak(cur[i].ch[0], n[i].ch[0], k));
      break;
    }
    case 2:
      out[0] = cur[0];
      for (int32_t i = 1; i < w; ++i) TmcStore(out[i], TmcLeak(cur[i].ch[0], cur[i - 1].ch[0], k));
      break;
    case 3:
      for (int32_t i = 0; i + 1 < w; ++i) TmcStore(out[i], TmcLeak(cur[i].ch[0], cur[i + 1].ch[0], k));
      out[w - 1] = cur[w - 1];
      break;
    case 4: {
      // Green sites only; the coefficients swap between red and blue rows.
      const bool redRow = (row & 1) == 0;
      const int64_t horiz = redRow ? m_param.redCoef : m_param.blueCoef;
      const int64_t vert = redRow ? m_param.blueCoef : m_param.redCoef;
      for (int32_t i = 0; i < w; ++i) {
        const int64_t t = cur[i].ch[0];
        const bool green = ((row ^ i) & 1) != 0;
        if (!green || i == 0 || i == w - 1) {
          TmcStore(out[i], static_cast<uint16_t>(t));
          continue;
        }
        // The diagonal neighbour is green too. Near saturation the sums are unreliable, so the
        // mean of the two greens is stored instead.
        const int64_t q = up[i - 1].ch[0];
        const int64_t lr = int64_t{cur[i - 1].ch[0]} + cur[i + 1].ch[0];
        const int64_t ud = int64_t{up[i].ch[0]} + down[i].ch[0];
        int64_t v = (t + q) / 2;
        // With both coefficients 1024, t = 1000, lr = 2000 and ud = 1600 add 409600 / 16384 = 25.
        if (t <= 4055 && q <= 4055 && lr <= 8110 && ud <= 8110) v = t + (lr * horiz - ud * vert) / 16384;
        TmcStore(out[i], TmcClamp(v));
      }
      break;
    }
    default:
      return -1;
  }
  return 0;
}
