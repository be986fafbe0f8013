/*
 * Builds a sharpening or smoothing kernel from a radius and an amount and leaves the filtering to
 * RavFNxN. ChooseWindow derives the size and reach for both GetKernelRect and Open, so the
 * reported rectangle matches the kernel.
 */
#include "fastdevelop/RavFSharp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RavZ/foundation/RavZBuffer.h"

int16_t RavFSharp::Init(int32_t* info) {
  // The null keeps the base from reporting its own block size.
  RavFNxN::Init(nullptr);
  if (info) {
    info[0] = 0;
    info[1] = static_cast<int32_t>(sizeof(_RavFSharpParam));
  }
  return 0;
}

int16_t RavFSharp::GetDefaultParam(void* param) {
  if (!param) return 0;
  auto* p = static_cast<_RavFSharpParam*>(param);
  std::memset(p, 0, sizeof *p);
  p->radiusFactor = 96;
  p->amount = 85;
  p->subtract = 1;
  p->thinPlus = 1;
  p->thinMinus = 0;
  p->thinPlusMinN = 7;
  p->thinMinusMinN = 7;
  p->maxN = 21;
  p->fixedN = 0;
  p->fourthChannelRule = 0;
  return 0;
}

RavFSharp::Window RavFSharp::ChooseWindow(const _RavFSharpParam& p, const _RAVFIMAGEINFO* info) {
  const double ref = info ? std::max(info->refWidth, info->refHeight) : 0;
  // With factor 96 and a longer side of 2000, r is 11.7; subtracting then gives md = 6.86 and n =
  // 7. Without info r is 1.
  double r = p.radiusFactor * ref * 0.5 * std::ldexp(1.0, -13);
  if (r < 1.0) r = 1.0;
  Window w;
  w.largest = std::clamp(p.maxN, 3, 63);
  if (p.fixedN >= 3) {
    // Setting the low bit makes the size odd, so the kernel has a true centre: 4 becomes 5.
    w.n = std::min(w.largest, p.fixedN) | 1;
    w.limit = (w.n - 1) * 0.5;
  } else if (p.fixedN >= 1) {
    w.n = 3;
    w.limit = 1.0;
  } else {
    const double md = p.subtract ? r * 0.5 + 1 : 2 * r + 1;
    // Beyond 63 the largest N decides; keep the conversion in range.
    const int32_t m = md >= 64.0 ? 64 : static_cast<int32_t>(md);
    w.n = (m < 3 ? 3 : std::min(w.largest, m)) | 1;
    w.limit = r * 1.001;
  }
  return w;
}

void RavFSharp::GetKernelRect(RavZRect* result, const _RAVFIMAGEINFO* info, const void* param) {
  if (!result) return;
  _RavFSharpParam p;
  if (param)
    std::memcpy(&p, param, sizeof p);
  else
    GetDefaultParam(&p);
  int32_t n = 3;
  if (p.amount != 0 && p.radiusFactor >= 0) {
    const Window w = ChooseWindow(p, info);
    // The filter holds N to the largest N.
    n = std::min(w.n, w.largest);
  }
  result->Set(-(n / 2), -(n / 2), n - n / 2, n - n / 2);
}

int16_t RavFSharp::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                        const void* param) {
  Close();
  if (param)
    std::memcpy(&m_sharp, param, sizeof m_sharp);
  else
    GetDefaultParam(&m_sharp);
  // Falls back to the base's pass-through kernel. An amount of 0 must leave here because it
  // divides the centre weight below.
  if (m_sharp.amount == 0 || m_sharp.radiusFactor < 0) return RavFNxN::Open(in, out, source, nullptr);
  RavZBuffer<_RavFNxNParam> block;
  _RavFNxNParam* f = block.AllocWithRetry(1, true, -1);
  if (!f) return -1;
  RavFNxN::GetDefaultParam(f);
  const Window w = ChooseWindow(m_sharp, in);
  m_sharp.maxN = w.largest;
  f->maxN = w.largest;
  f->n = w.n;
  const int32_t n = w.n, half = n / 2;
  int64_t s = 0;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      int32_t weight = 0;
      if (i != half || j != half) {
        const double d = std::sqrt(static_cast<double>((j - half) * (j - half) + (i - half) * (i - half)));
        // Neighbours beyond the limit keep weight 0, which turns the square into a disc when the
        // limit is short enough.
        if (d <= w.limit) {
          // Thinning drops whole even rows, apart from the centre pixel, which is set afterwards.
          const bool even = (i & 1) == 0;
          if (m_sharp.subtract)
            weight = (m_sharp.thinMinus && n >= m_sharp.thinMinusMinN && even) ? 0 : -1;
          else
            weight = (m_sharp.thinPlus && n >= m_sharp.thinPlusMinN && even) ? 0 : 1;
        }
      }
      f->kernel[i][j] = weight;
      s += weight;
    }
  // A full 7 x 7 of -1 has s = -48; amount 85 gives a centre of 144, a total of 96 and so a
  // divisor of 96, which keeps flat areas unchanged.
  const int64_t centre = m_sharp.amount < 0 ? 1 : std::abs(s) * 256 / m_sharp.amount;
  f->kernel[half][half] = static_cast<int32_t>(centre);
  s += centre;
  // The total can cancel to 0, as with amount 256 when subtracting, and RavFNxN::Open refuses a
  // divisor below 1.
  f->divisor = s == 0 ? 1 : static_cast<int32_t>(std::abs(s));
  f->fourthChannelRule = m_sharp.fourthChannelRule;
  return RavFNxN::Open(in, out, source, f);
}
