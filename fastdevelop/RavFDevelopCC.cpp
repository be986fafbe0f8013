/*
 * Rebuilds the colour of each pixel from its neighbours, one output line per GetLine call. Open
 * stores the image size and has the base keep a window of three source lines; GetLine fetches that
 * window, mirrors it at the image border and converts luminance plus averaged differences back to
 * blue, green and red. m_row counts the lines delivered since Open and the border handling depends
 * on it, so lines must be taken in order from the top.
 */
#include "fastdevelop/RavFDevelopCC.h"

#include <algorithm>
#include <cmath>

#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZPixel48.h"

void RavFDevelopInitShared();

namespace {

// Colour differences of a pixel, each truncated toward zero.
struct CcDiff {
  int32_t cb;
  int32_t cr;
};
inline CcDiff CcOf(const _RAVZPIXEL48& p) {
  const double b = p.ch[0], g = p.ch[1], r = p.ch[2];
  return {static_cast<int32_t>(0.5 * b - (0.33126 * g + 0.16874 * r)),
          static_cast<int32_t>(0.5 * r - 0.41869 * g - 0.08131 * b)};
}
inline uint16_t CcOut(double v) { return static_cast<uint16_t>(std::clamp(RavZFloorSat32(v + 0.5), 0, 65535)); }

}  // namespace

int16_t RavFDevelopCC::Init(int32_t* info) {
  if (info) info[0] = info[1] = 0;
  RavFDevelopInitShared();
  return 0;
}

int16_t RavFDevelopCC::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                            const void* /*param*/) {
  if (const int16_t st = CheckDescriptor(in); st != 0) return st;
  // Mirroring reads column 1 at the left edge and column w - 2 at the right one, so a single
  // column would be read out of range.
  if (in->width < 2) return -1;
  m_info = *in;
  if (out) *out = *in;
  m_row = 0;
  return AllocLines(in, source, 3);
}

int16_t RavFDevelopCC::GetLine(void* context, void* line) {
  unsigned char* lines[3];
  if (const int16_t st = GetSourceLines(context, lines); st != 0) return st;
  const int32_t row = m_row++;
  const _RAVZPIXEL48* rows[3];
  for (int k = 0; k < 3; ++k) rows[k] = reinterpret_cast<const _RAVZPIXEL48*>(lines[k]);
  if (row == 0) rows[0] = rows[2];
  if (row == m_info.height - 1) rows[2] = reinterpret_cast<const _RAVZPIXEL48*>(lines[0]);
  // With one line there is nothing to mirror, so the centre line stands in for both neighbours.
  if (row == 0 && m_info.height == 1) rows[0] = rows[2] = rows[1];
  auto* out = static_cast<_RAVZPIXEL48*>(line);
  const int32_t w = m_info.width;
  for (int32_t i = 0; i < w; ++i) {
    const int32_t left = i == 0 ? 1 : i - 1;
    const int32_t right = i == w - 1 ? w - 2 : i + 1;
    const CcDiff centre = CcOf(rows[1][i]);
    const _RAVZPIXEL48* nb[8] = {&rows[0][left], &rows[0][i], &rows[0][right], &rows[1][left],
                                 &rows[1][right], &rows[2][left], &rows[2][i], &rows[2][right]};
    int64_t nearCb = 0, nearCr = 0, farCb = 0, farCr = 0;
    int32_t m = 0;
    for (const _RAVZPIXEL48* p : nb) {
      const CcDiff d = CcOf(*p);
      if (std::abs(d.cr - centre.cr) + std::abs(d.cb - centre.cb) > 169) {
        farCb += d.cb;
        farCr += d.cr;
      } else {
        nearCb += d.cb;
        nearCr += d.cr;
        ++m;
      }
    }
    // The divisor cannot be 0: the far sums are used only for m below 4. With m = 3 they are
    // divided by 5, and for a lone pixel with m = 0 by 8.
    const double cb = static_cast<double>(m >= 4 ? nearCb / m : farCb / (8 - m));
    const double cr = static_cast<double>(m >= 4 ? nearCr / m : farCr / (8 - m));
    const _RAVZPIXEL48& c = rows[1][i];
    const double y = static_cast<int32_t>(0.587 * c.ch[1] + 0.299 * c.ch[2] + 0.114 * c.ch[0]);
    out[i].ch[2] = CcOut(y + 1.402 * cr);
    out[i].ch[1] = CcOut(y - 0.34414 * cb - 0.71414 * cr);
    out[i].ch[0] = CcOut(y + 1.772 * cb);
  }
  return 0;
}
