/*
 * Changes the local brightness of pixels in two stages that pass an extra channel from one to the
 * other. RavFDevelopDGC writes a controlled lightness into channel 4; RavFDevelopAVGC averages how
 * far channel 3 stands above it and adds that mean to the colours. Open must succeed before
 * GetLine in both, because it allocates the base's line window and m_columns, where GetLine keeps
 * one sum per column so that a neighbourhood total takes only a few additions per pixel.
 */
#include "fastdevelop/RavFDevelopDGC.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "RavZ/foundation/RavZPixel64.h"

void RavFDevelopInitShared();

namespace {

// Lightness (3 R + 6 G + B) / 10.
inline uint32_t DgcLightness(const _RAVZPIXEL64& p) { return (3u * p.ch[2] + 6u * p.ch[1] + p.ch[0]) / 10u; }

}  // namespace

const RavFGammaLUT12& RavFDevelopSquareRootTable() {
  // Two chains on two threads may open DGC at once: the table is built
  // exactly once, and every reader waits for it.
  static RavFGammaLUT12 table;
  static std::once_flag once;
  std::call_once(once, [] { table.Set(0.5, 0.5, 0.5, 255, 255, 255); });
  return table;
}

int16_t RavFDevelopDGC::Init(int32_t* info) {
  if (info) info[0] = info[1] = 0;
  RavFDevelopInitShared();
  return 0;
}

int16_t RavFDevelopDGC::GetDefaultParam(void* param) {
  if (!param) return -1;
  _RavFDevelopDGCParam p{};
  p.strength = 255;
  std::memcpy(param, &p, sizeof p);
  return 0;
}

int16_t RavFDevelopDGC::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                             const void* param) {
  if (const int16_t st = CheckDescriptor(in); st != 0) return st;
  if (param)
    std::memcpy(&m_param, param, sizeof m_param);
  else
    GetDefaultParam(&m_param);
  m_info = *in;
  if (out) *out = *in;
  if (const int16_t st = AllocLines(in, source, 3); st != 0) return st;
  if (!m_columns.AllocWithRetry(in->width, true, -1)) return -1;
  return 0;
}

int16_t RavFDevelopDGC::Close() {
  m_columns.Free();
  return RavFBuffer::Close();
}

int16_t RavFDevelopDGC::GetLine(void* context, void* line) {
  unsigned char* lines[3];
  if (const int16_t st = GetSourceLines(context, lines); st != 0) return st;
  const _RAVZPIXEL64* rows[3];
  for (int k = 0; k < 3; ++k) rows[k] = reinterpret_cast<const _RAVZPIXEL64*>(lines[k]);
  const _RAVZPIXEL64* cur = rows[1];
  auto* out = static_cast<_RAVFPIXEL80*>(line);
  const int32_t w = m_info.width;
  const int64_t a = m_param.strength;
  // A strength of 0 or less skips the neighbourhood but still has to fill the fifth channel. Here
  // the edge columns get the plain lightness too, while in the path below they keep channel 3.
  if (a <= 0) {
    for (int32_t i = 0; i < w; ++i)
      out[i] = {{cur[i].ch[0], cur[i].ch[1], cur[i].ch[2], cur[i].ch[3], static_cast<uint16_t>(DgcLightness(cur[i]))}};
    return 0;
  }
  const uint16_t* t = RavFDevelopSquareRootTable().Channel(0);
  // Lightness above 4087 is not looked up but counts as 4087, the same number the product is
  // divided by below.
  auto root = [t](uint32_t l) -> int64_t { return l > 4087 ? 4087 : t[l]; };
  int32_t* col = m_columns.GetData();
  for (int32_t i = 0; i < w; ++i)
    col[i] = static_cast<int32_t>(root(DgcLightness(rows[0][i])) + root(DgcLightness(rows[1][i])) +
                                  root(DgcLightness(rows[2][i])));
  for (int32_t i = 0; i < w; ++i) {
    const _RAVZPIXEL64& c = cur[i];
    uint16_t fifth = c.ch[3];
    // The first and last columns lack a neighbour in col, so they pass on channel 3 itself, which
    // AVGC then sees as a difference of 0.
    if (i > 0 && i < w - 1) {
      const int64_t l = DgcLightness(c);
      const int64_t d = root(static_cast<uint32_t>(l));
      const int64_t s = int64_t{col[i - 1]} + col[i] + col[i + 1];
      // s - d leaves the roots of the eight neighbours. With all nine roots at 2000 this is 16000
      // * 2000 / 8 / 4087 = 978.
      const int64_t v = ((s - d) * d / 8) / 4087;
      fifth = static_cast<uint16_t>(std::clamp<int64_t>((v * a + (255 - a) * l) / 255, 0, 65535));
    }
    out[i] = {{c.ch[0], c.ch[1], c.ch[2], c.ch[3], fifth}};
  }
  return 0;
}

int16_t RavFDevelopAVGC::Init(int32_t* info) {
  if (info) info[0] = info[1] = 0;
  RavFDevelopInitShared();
  return 0;
}

int16_t RavFDevelopAVGC::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                              const void* /*param*/) {
  if (const int16_t st = CheckDescriptor(in); st != 0) return st;
  m_info = *in;
  if (out) *out = *in;
  if (const int16_t st = AllocLines(in, source, 5); st != 0) return st;
  if (!m_columns.AllocWithRetry(in->width, true, -1)) return -1;
  return 0;
}

int16_t RavFDevelopAVGC::Close() {
  m_columns.Free();
  return RavFBuffer::Close();
}

int16_t RavFDevelopAVGC::GetLine(void* context, void* line) {
  unsigned char* lines[5];
  if (const int16_t st = GetSourceLines(context, lines); st != 0) return st;
  const int32_t w = m_info.width;
  int64_t* col = m_columns.GetData();
  for (int32_t i = 0; i < w; ++i) {
    int64_t s = 0;
    for (int k = 0; k < 5; ++k) {
      const _RAVFPIXEL80& p = reinterpret_cast<const _RAVFPIXEL80*>(lines[k])[i];
      s += int64_t{p.ch[3]} - p.ch[4];
    }
    col[i] = s;
  }
  const auto* cur = reinterpret_cast<const _RAVFPIXEL80*>(lines[2]);
  auto* out = static_cast<_RAVZPIXEL64*>(line);
  // Sliding 5-column sum with the columns held to the line.
  auto at = [col, w](int32_t x) { return col[std::clamp(x, 0, w - 1)]; };
  // For pixel 0 the clamped index counts column 0 three times, then columns 1 and 2 where the line
  // has them.
  int64_t s = 0;
  for (int32_t x = -2; x <= 2; ++x) s += at(x);
  for (int32_t i = 0; i < w; ++i) {
    // The division truncates toward zero: a sum of -30 shifts the colours by -1, a sum of -24 not
    // at all.
    const int64_t c = s / 25;
    const _RAVFPIXEL80& p = cur[i];
    out[i].Set(static_cast<uint16_t>(std::clamp<int64_t>(p.ch[0] + c, 0, 65535)),
               static_cast<uint16_t>(std::clamp<int64_t>(p.ch[1] + c, 0, 65535)),
               static_cast<uint16_t>(std::clamp<int64_t>(p.ch[2] + c, 0, 65535)), p.ch[4]);
    // Moves the window from i - 2..i + 2 to i - 1..i + 3 for the next pixel. Both ends go through
    // the same clamp, so what is subtracted is exactly what was added earlier.
    s += at(i + 3) - at(i - 2);
  }
  return 0;
}
